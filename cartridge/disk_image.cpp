// Disk images: recognising the three layouts, and building the raw side a
// drive reads from the blocks of an image side.
#include "cartridge/disk_image.h"

#include <cstring>
#include <vector>

#include "cartridge/fds.h"
#include "cartridge/ines.h"
#include "platform/plat.h"

namespace {

const uint8_t disk_info_block[15] = {0x01, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*'};

constexpr uint32_t side_bytes = 65500, quickdisk_side_bytes = 65536;
constexpr uint32_t lead_in = 3537, block_gap = 122;

// The QuickDisk layout: a file-amount block at byte 58 behind a disk-info
// block whose CRC follows it in the image.
bool quickdisk_layout(const uint8_t *f, size_t size) {
    if (size < 59 || f[58] != 2) return false;
    uint8_t mark = 0x80;
    uint16_t crc = cyc_fds_crc16(cyc_fds_crc16(0, &mark, 1), f, 56);
    return crc == (uint16_t)(f[56] | f[57] << 8);
}

// Writes what fits and counts everything, so one walk both measures and
// builds.
struct side_writer {
    uint8_t *out;
    size_t capacity;
    size_t length = 0;
    void put(uint8_t b) {
        if (out && length < capacity) out[length] = b;
        length++;
    }
    void zeros(size_t n) {
        for (size_t i = 0; i < n; i++) put(0);
    }
};

}  // namespace

uint16_t cyc_fds_crc16(uint16_t crc, const uint8_t *bytes, size_t length) {
    for (size_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    }
    return crc;
}

bool cyc_fds_parse_image(const uint8_t *f, size_t size, bool force_quickdisk, cyc_fds_image_layout *l) {
    memset(l, 0, sizeof *l);
    l->data = f;
    l->size = size;
    if (!f || size == 0) {
        l->status = 1;
        return false;
    }
    uint64_t expected = 0;
    if (!force_quickdisk && size >= 16 && !memcmp(f, "FDS\x1A", 4)) {
        l->format = CYC_FDS_FORMAT_HEADERED;
        l->header_size = 16;
        l->side_size = side_bytes;
        l->side_count = f[4];
        expected = 16 + (uint64_t)l->side_count * side_bytes;
    } else if (force_quickdisk ||
               (size >= sizeof disk_info_block && !memcmp(f, disk_info_block, sizeof disk_info_block))) {
        bool quickdisk = force_quickdisk || quickdisk_layout(f, size);
        l->format = quickdisk ? CYC_FDS_FORMAT_QUICKDISK : CYC_FDS_FORMAT_RAW;
        l->side_size = quickdisk ? quickdisk_side_bytes : side_bytes;
        l->side_count = (uint32_t)(size / l->side_size);
        expected = (uint64_t)l->side_count * l->side_size;
    } else {
        l->status = 2;
        return false;
    }
    l->short_image = size < expected;
    l->long_image = size > expected;
    if (l->side_count == 0) {
        l->status = 2;
        return false;
    }
    return true;
}

size_t cyc_fds_build_side(const cyc_fds_image_layout *l, uint32_t side, int profile, bool fixed_crc,
                          uint8_t *out, size_t capacity) {
    if (!l || !l->data || side >= l->side_count) return 0;
    const bool mesen = profile == 0;
    const bool quickdisk = l->format == CYC_FDS_FORMAT_QUICKDISK;
    const int64_t S = l->side_size;
    const int64_t base = (int64_t)l->header_size + (int64_t)side * S;
    const int64_t image_size = (int64_t)l->size;
    // Source byte j of the side. "mesen" reads on into the next side; the
    // others see zeros past the side; past the image every profile sees 0.
    auto source = [&](int64_t j) -> uint8_t {
        if (!mesen && j >= S) return 0;
        int64_t at = base + j;
        return at >= 0 && at < image_size ? l->data[at] : 0;
    };

    side_writer w{out, capacity};
    w.zeros(lead_in);
    int64_t j = 0;
    while (j < S) {
        const uint8_t code = source(j);
        int64_t block = 0;
        switch (code) {
            case 1: block = 56; break;
            case 2: block = 2; break;
            case 3: block = 16; break;
            case 4: {
                // The file size stands in bytes 13-14 of the file header just
                // before; an image whose first block is a file has none.
                const int64_t at = j - (quickdisk ? 5 : 3);
                if (base + at >= 0) block = (int64_t)(source(at) | source(at + 1) << 8) + 1;
                break;
            }
            default: break;
        }
        if (block == 0) {
            if (!mesen) {
                w.put(0x80);
                for (; j < S; j++) w.put(source(j));
            }
            break;
        }
        const int64_t span = block + (quickdisk ? 2 : 0);
        if (mesen ? base + j + span - 1 >= image_size : j + span >= S) break;
        w.put(0x80);
        for (int64_t k = 0; k < span; k++) w.put(source(j + k));
        if (!quickdisk) {
            if (fixed_crc) {
                w.put(0x4D);
                w.put(0x62);
            } else {
                uint16_t crc = 0x8408;
                for (int64_t k = 0; k < block; k++) {
                    const uint8_t b = source(j + k);
                    crc = cyc_fds_crc16(crc, &b, 1);
                }
                w.put((uint8_t)crc);
                w.put((uint8_t)(crc >> 8));
            }
        }
        w.zeros(block_gap);
        j += span;
    }
    if (w.length < (size_t)S) w.zeros((size_t)S - w.length);
    return w.length;
}

bool cyc_disk_name_is_quickdisk(const char *path) {
    const char *dot = path ? strrchr(path, '.') : nullptr;
    return dot && (!strcmp(dot, ".qd") || !strcmp(dot, ".QD"));
}

bool cyc_disk_image_recognised(const uint8_t *f, size_t size, bool quickdisk) {
    cyc_fds_image_layout layout;
    return cyc_fds_parse_image(f, size, quickdisk, &layout);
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
