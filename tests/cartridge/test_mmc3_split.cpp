// The MMC3 split-screen fixture (board_roms/mmc3_split.s) on the whole
// machine: the scanline IRQ switches the background's tile set and scroll at
// a fixed line. Each run writes the picture as a PNG into the build folder.
#include <gtest/gtest.h>

#include "board_picture.h"

#include <algorithm>
#include <vector>

namespace {

void run_split(int frames) {
    std::string why;
    ASSERT_TRUE(harness_load(MMC3_SPLIT_ROM, &why)) << why;
    harness_power_on(0);
    harness_frames(frames);
}

TEST(Mmc3Split, IrqOnLine118SwitchesTileSetAndScroll) {
    run_split(8);
    board_picture_png("mmc3_split.png");
    // Latch 119 is loaded by the pre-render line's clock and reaches 0 on
    // line 118's; the handler's writes land at the end of that line, so line
    // 119 is the seam and every later line shows the new set and scroll.
    EXPECT_EQ(board_picture_first_wrong_line(0, 118, split_top_colour), -1);
    EXPECT_EQ(board_picture_first_wrong_line(120, 239, split_bottom_colour), -1);
    // The seam itself: its first two tiles were fetched before the bank
    // switch, the rest after it.
    EXPECT_EQ(board_picture_digest(), "9bba94e4dca2412a12ca35ef56e546b77e9982f1");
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
