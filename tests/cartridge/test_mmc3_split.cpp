// The MMC3 split-screen fixture (board_roms/mmc3_split.s) on the whole
// machine: the scanline IRQ switches the background's tile set and scroll at
// a fixed line. Each run writes the picture as a PNG into the build folder.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "machine/ppu_rom_harness.h"

namespace {

const uint8_t palette0[4] = {0x0F, 0x16, 0x2A, 0x12};

// Colour of pixel (x, y) above the split: tile (row + column) AND 7 of set A,
// whose tile k is colour k AND 3.
uint8_t top_colour(int x, int y) {
    return palette0[((y >> 3) + (x >> 3)) & 3];
}

// Below it: set B (tile k is colour 3 - (k AND 3)), scrolled 4 pixels left.
uint8_t bottom_colour(int x, int y) {
    return palette0[3 - (((y >> 3) + ((x + 4) >> 3)) & 3)];
}

std::string frame_digest() {
    uint8_t bytes[256 * 240 * 2];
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

void save_png(const char *name) {
    static uint8_t rgb[256 * 240 * 3];
    for (int i = 0; i < 256 * 240; i++) {
        uint32_t c = cyc_palette_argb[cyc_ppu_frame[i] & 0x1FF];
        rgb[3 * i] = uint8_t(c >> 16), rgb[3 * i + 1] = uint8_t(c >> 8),
                rgb[3 * i + 2] = uint8_t(c);
    }
    std::string path = std::string(TOBRIN_TEST_BIN) + "/" + name;
    EXPECT_NE(stbi_write_png(path.c_str(), 256, 240, 3, rgb, 256 * 3), 0) << path;
}

// Lines whose every pixel differs from `expect`, in order.
int first_wrong_line(int from, int to, uint8_t (*expect)(int, int)) {
    for (int y = from; y <= to; y++)
        for (int x = 0; x < 256; x++)
            if ((cyc_ppu_frame[y * 256 + x] & 0x3F) != expect(x, y)) return y;
    return -1;
}

void run_split(int frames) {
    std::string why;
    ASSERT_TRUE(harness_load(MMC3_SPLIT_ROM, &why)) << why;
    harness_power_on(0);
    harness_frames(frames);
}

TEST(Mmc3Split, IrqOnLine118SwitchesTileSetAndScroll) {
    run_split(8);
    save_png("mmc3_split.png");
    // Latch 119 is loaded by the pre-render line's clock and reaches 0 on
    // line 118's; the handler's writes land at the end of that line, so line
    // 119 is the seam and every later line shows the new set and scroll.
    EXPECT_EQ(first_wrong_line(0, 118, top_colour), -1);
    EXPECT_EQ(first_wrong_line(120, 239, bottom_colour), -1);
    // The seam itself: its first two tiles were fetched before the bank
    // switch, the rest after it.
    EXPECT_EQ(frame_digest(), "9bba94e4dca2412a12ca35ef56e546b77e9982f1");
}

// The frames alternate in length (the odd-frame skip), which moves the
// handler's writes within the seam line by a dot; every other line stays.
TEST(Mmc3Split, OnlyTheSeamLineAlternatesBetweenFrames) {
    run_split(8);
    std::vector<uint16_t> even(cyc_ppu_frame, cyc_ppu_frame + 256 * 240);
    harness_frames(1);
    std::vector<uint16_t> odd(cyc_ppu_frame, cyc_ppu_frame + 256 * 240);
    harness_frames(1);
    EXPECT_TRUE(std::equal(even.begin(), even.end(), cyc_ppu_frame));
    for (int y = 0; y < 240; y++) {
        bool same =
            std::equal(even.begin() + y * 256, even.begin() + (y + 1) * 256, odd.begin() + y * 256);
        EXPECT_EQ(same, y != 119) << "line " << y;
    }
}

}  // namespace
