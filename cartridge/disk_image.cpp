#include "cartridge/disk_image.h"

#include <cstring>
#include <vector>

#include "cartridge/fds.h"
#include "cartridge/ines.h"
#include "platform/plat.h"

namespace {

const uint8_t disk_info_block[15] = {0x01, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*'};

// The QuickDisk layout: a file-amount block at byte 58 behind a disk-info
// block whose CRC follows it in the image.
bool quickdisk_layout(const uint8_t *f, size_t size) {
    if (size < 59 || f[58] != 2) return false;
    uint8_t mark = 0x80;
    uint16_t crc = cyc_fds_crc16(cyc_fds_crc16(0, &mark, 1), f, 56);
    return crc == (uint16_t)(f[56] | f[57] << 8);
}

}  // namespace

bool cyc_disk_name_is_quickdisk(const char *path) {
    const char *dot = path ? strrchr(path, '.') : nullptr;
    return dot && (!strcmp(dot, ".qd") || !strcmp(dot, ".QD"));
}

bool cyc_disk_image_recognised(const uint8_t *f, size_t size, bool quickdisk) {
    if (size >= 16 && !memcmp(f, "FDS\x1A", 4) && !quickdisk && f[4] != 0) return true;
    if (size >= sizeof disk_info_block && !memcmp(f, disk_info_block, sizeof disk_info_block)) {
        size_t side = quickdisk || quickdisk_layout(f, size) ? 65536 : 65500;
        if (size >= side) return true;
    }
    return quickdisk && size >= 65536;
}

bool cyc_cart_probe_file(const char *path) {
    if (!path || !path[0]) return false;
    plat_file_info info{};
    if (plat_stat(path, true, &info) != 0 || info.kind != PLAT_KIND_FILE) return false;
    std::vector<uint8_t> data;
    // A disk image holds a few sides of 64 KiB; anything far larger is not one.
    if (plat_read_file_max(path, 16u << 20, data) != PLAT_READ_OK || data.empty()) return false;
    cyc_cart_header header;
    if (cyc_cart_parse_image(data.data(), data.size(), &header)) return false;
    return cyc_disk_image_recognised(data.data(), data.size(), cyc_disk_name_is_quickdisk(path));
}
