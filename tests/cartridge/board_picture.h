// The picture of a fixture ROM run on the whole machine: its digest, a PNG
// in the build folder to look at, and the first line that differs from an
// expected colour pattern.
#pragma once

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <string>

#include "machine/ppu_rom_harness.h"
#include "platform/digest.h"

// Loads a fixture ROM, powers the machine on and runs `frames` frames.
inline void board_picture_run(const char *rom, int frames) {
    std::string why;
    ASSERT_TRUE(harness_load(rom, &why)) << why;
    harness_power_on(0);
    harness_frames(frames);
}

inline std::string board_picture_digest() {
    static uint8_t bytes[256 * 240 * 2];
    for (int i = 0; i < 256 * 240; i++) {
        bytes[2 * i] = uint8_t(cyc_ppu_frame[i]);
        bytes[2 * i + 1] = uint8_t(cyc_ppu_frame[i] >> 8);
    }
    uint8_t digest[20];
    sha1_digest(bytes, sizeof bytes, digest);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : digest) s += {hex[b >> 4], hex[b & 15]};
    return s;
}

inline void board_picture_png(const char *name) {
    static uint8_t rgb[256 * 240 * 3];
    for (int i = 0; i < 256 * 240; i++) {
        uint32_t c = cyc_palette_argb[cyc_ppu_frame[i] & 0x1FF];
        rgb[3 * i] = uint8_t(c >> 16), rgb[3 * i + 1] = uint8_t(c >> 8),
                rgb[3 * i + 2] = uint8_t(c);
    }
    std::string path = std::string(TOBRIN_TEST_BIN) + "/" + name;
    EXPECT_NE(stbi_write_png(path.c_str(), 256, 240, 3, rgb, 256 * 3), 0) << path;
}

// The first line of `from`..`to` with a pixel whose colour is not
// expect(x, y), or -1.
template <typename F>
int board_picture_first_wrong_line(int from, int to, F expect) {
    for (int y = from; y <= to; y++)
        for (int x = 0; x < 256; x++)
            if ((cyc_ppu_frame[y * 256 + x] & 0x3F) != expect(x, y)) return y;
    return -1;
}

// The split fixtures (board_roms/split_common.inc): tile (row + column)
// AND 7 of set A above the split, whose tile k is colour k AND 3 ...
inline const uint8_t board_picture_palette[4] = {0x0F, 0x16, 0x2A, 0x12};
inline uint8_t split_top_colour(int x, int y) {
    return board_picture_palette[((y >> 3) + (x >> 3)) & 3];
}
// ... and below it set B (tile k is colour 3 - (k AND 3)), scrolled 4
// pixels to the left.
inline uint8_t split_bottom_colour(int x, int y) {
    return board_picture_palette[3 - (((y >> 3) + ((x + 4) >> 3)) & 3)];
}
