// Fixture ROMs of the Sunsoft and Tengen boards on the whole machine: screen
// splits by the RAMBO-1 scanline IRQ and the FME-7 cycle counter, and a
// picture drawn from Sunsoft-4 CHR-ROM nametables. Each run writes its
// picture as a PNG into the build folder.
#include <gtest/gtest.h>

#include "board_picture.h"

namespace {

TEST(BoardPictures, rambo1_scanline_irq_splits_at_line_118) {
    board_picture_run(RAMBO1_SPLIT_ROM, 8);
    board_picture_png("rambo1_split.png");
    // As on the MMC3 with the same latch: the counter loaded at the
    // pre-render line reaches 0 on line 118; the output rises two cycles
    // later and the handler's writes land late in that line.
    EXPECT_EQ(board_picture_first_wrong_line(0, 118, split_top_colour), -1);
    EXPECT_EQ(board_picture_first_wrong_line(120, 239, split_bottom_colour), -1);
    EXPECT_EQ(board_picture_digest(), "5f592a3d6d60c0c20e9a3de0fa5af8e060f51524");
}

TEST(BoardPictures, fme7_cycle_counter_splits_the_screen) {
    board_picture_run(FME7_SPLIT_ROM, 8);
    board_picture_png("fme7_split.png");
    // The counter starts about 60 cycles into the NMI handler: 16,000
    // cycles later the PPU is on line 121, the seam.
    EXPECT_EQ(board_picture_first_wrong_line(0, 239, split_top_colour), 121);
    EXPECT_EQ(board_picture_first_wrong_line(122, 239, split_bottom_colour), -1);
    EXPECT_EQ(board_picture_digest(), "6581732e741c18e1a9b21219bd31981b44bcdc06");
}

// Left half: page 8's tile (row + column + 16) AND 3; right half: page 9's
// tile 3 - (row AND 3). The program's nametable writes went nowhere.
TEST(BoardPictures, sunsoft4_nametables_from_chr_rom) {
    board_picture_run(SUNSOFT4_NAMETABLES_ROM, 4);
    board_picture_png("sunsoft4_nametables.png");
    EXPECT_EQ(board_picture_first_wrong_line(
                  0, 239,
                  [](int x, int y) {
                      const int row = y >> 3, col = x >> 3;
                      return x < 128 ? board_picture_palette[(row + col + 16) & 3]
                                     : board_picture_palette[3 - (row & 3)];
                  }),
              -1);
    EXPECT_EQ(board_picture_digest(), "2f0568ecc24e46d35872de46f0b05d51ef59f55f");
}

}  // namespace
