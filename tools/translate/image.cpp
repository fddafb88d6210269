// Reading and identifying the image a build is made for.
#include <cstdarg>
#include <cstdio>

#include "cartridge/disk_image.h"
#include "cartridge/fds.h"
#include "cartridge/fds_bios.h"
#include "cartridge/identity.h"
#include "platform/digest.h"
#include "platform/plat.h"
#include "tools/translate/translate.h"

namespace {

// A disk program: the identity of its BIOS and of the disk header; the image
// keeps its own CRC and digest for the mod catalog and the launcher.
bool load_disk(const char *bios_path, tr_image *img, char *msg, size_t msg_cap) {
    std::vector<uint8_t> bios;
    if (!plat_read_file(bios_path, bios, msg, msg_cap)) return false;
    if (bios.size() != cyc_fds_bios_size) {
        snprintf(msg, msg_cap, "%s is %zu bytes, not an 8,192-byte disk system BIOS", bios_path, bios.size());
        return false;
    }
    const uint8_t *b = img->bytes.data();
    size_t n = img->bytes.size();
    img->bios_path = bios_path;
    img->header = cyc_fds_disk_header();
    img->prg_hash = cyc_cart_fnv1a32(cyc_cart_fnv1a32_basis, bios.data(), bios.size());
    img->metadata_hash = cyc_cart_header_hash(&img->header);
    img->image_crc = n > 16 ? crc32_buffer(b + 16, n - 16) : 0;
    uint8_t sha256[32];
    sha256_digest(b, n, sha256);
    digest_hex(sha256, 32, img->image_sha256);
    return true;
}

// The file name of `path` without its extension ("demo" for .../demo.nes).
std::string image_title(const char *path) {
    std::string name = path;
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? "game" : name;
}

}  // namespace

bool tr_load_image(const char *path, tr_image *img, char *msg, size_t msg_cap, const char *bios_path) {
    if (!plat_read_file(path, img->bytes, msg, msg_cap)) return false;
    img->title = image_title(path);
    const uint8_t *b = img->bytes.data();
    size_t n = img->bytes.size();
    if (bios_path) {
        if (cyc_cart_parse_image(b, n, &img->header) ||
            !cyc_disk_image_recognised(b, n, cyc_disk_name_is_quickdisk(path))) {
            snprintf(msg, msg_cap, "%s is not a disk image (a BIOS is given only with one)", path);
            return false;
        }
        return load_disk(bios_path, img, msg, msg_cap);
    }
    if (!cyc_cart_parse_image(b, n, &img->header)) {
        snprintf(msg, msg_cap, "%s is not an iNES / NES 2.0 cartridge image the runtime can load",
                 path);
        return false;
    }
    if (!cyc_cart_validate_board(&img->header)) {
        snprintf(msg, msg_cap, "%s describes a board configuration the runtime refuses (mapper %u)",
                 path, img->header.mapper);
        return false;
    }
    img->prg_hash =
        cyc_cart_fnv1a32(cyc_cart_fnv1a32_basis, b + img->header.data_offset, img->header.prg_size);
    img->metadata_hash = cyc_cart_header_hash(&img->header);
    img->image_crc = crc32_update(0, b + 16, n - 16);
    size_t offset = image_data_offset(b, n);
    uint8_t sha256[32];
    sha256_digest(b + offset, n - offset, sha256);
    digest_hex(sha256, 32, img->image_sha256);
    return true;
}

void tr_appendf(std::string *out, const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *out += buf;
}
