// Images for the cartridge tests, built in memory.
#pragma once

#include <cstdint>
#include <vector>

struct test_image_spec {
    bool nes2 = false;
    uint16_t mapper = 0;
    uint8_t submapper = 0;
    uint8_t prg16 = 2;   // PRG in 16 KB units (header byte 4)
    uint8_t chr8 = 1;    // CHR in 8 KB units (header byte 5)
    uint8_t flags6 = 0;  // low nibble of byte 6: vertical, battery, trainer, four-screen
    uint8_t byte8 = 0;   // iNES 1.0 PRG RAM units
    uint8_t byte10 = 0, byte11 = 0, byte12 = 0;  // NES 2.0 RAM shifts and timing
    long extra = 0;      // bytes appended (positive) or cut (negative) after PRG + CHR
};

inline std::vector<uint8_t> test_image(const test_image_spec &s) {
    std::vector<uint8_t> f(16, 0);
    f[0] = 'N', f[1] = 'E', f[2] = 'S', f[3] = 0x1A;
    f[4] = s.prg16;
    f[5] = s.chr8;
    f[6] = (uint8_t)((s.mapper & 0x0F) << 4 | (s.flags6 & 0x0F));
    f[7] = (uint8_t)(s.mapper & 0xF0);
    if (s.nes2) {
        f[7] |= 0x08;
        f[8] = (uint8_t)(((s.mapper >> 8) & 0x0F) | s.submapper << 4);
        f[10] = s.byte10;
        f[11] = s.byte11;
        f[12] = s.byte12;
    } else {
        f[8] = s.byte8;
    }
    size_t body = (s.flags6 & 4 ? 512 : 0) + s.prg16 * 16384u + s.chr8 * 8192u;
    long size = (long)body + s.extra;
    for (long i = 0; i < size; i++) f.push_back((uint8_t)(i * 7 + (i >> 8) + 1));
    return f;
}
