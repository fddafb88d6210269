// Reading and identifying the image a build is made for.
#include <cstdarg>
#include <cstdio>

#include "cartridge/identity.h"
#include "platform/digest.h"
#include "platform/plat.h"
#include "tools/translate/translate.h"

bool tr_load_image(const char *path, tr_image *img, char *msg, size_t msg_cap) {
    if (!plat_read_file(path, img->bytes, msg, msg_cap)) return false;
    const uint8_t *b = img->bytes.data();
    size_t n = img->bytes.size();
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
