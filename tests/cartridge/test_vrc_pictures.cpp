// Pictures of the VRC4 and Namco 163 fixtures (board_roms/) on the whole
// machine: the VRC4's scanline IRQ splits the screen between two tile sets;
// the Namco 163 draws from a nametable in CHR ROM with tiles from CHR ROM
// and from a CIRAM page. Each run writes its picture as a PNG into the
// build folder.
#include <gtest/gtest.h>

#include <string>

#include "cartridge/board_picture.h"
#include "machine/ppu_rom_harness.h"

namespace {

const uint8_t *const palette0 = board_picture_palette;

TEST(VrcNamcoPictures, vrc4_scanline_irq_splits_the_screen) {
    board_picture_run(VRC4_SPLIT_ROM, 8);
    board_picture_png("vrc4_split.png");
    int seam = -1;
    for (int y = 0; y < 240 && seam < 0; y++)
        for (int x = 0; x < 256; x++)
            if ((cyc_ppu_frame[y * 256 + x] & 0x3F) != split_top_colour(x, y)) {
                seam = y;
                break;
            }
    // Latch 117 counts 139 prescaler clocks (341 / 3 CPU cycles each) from
    // the NMI's enable: 20 lines of vertical blank, the pre-render line and
    // 118 visible lines. The handler's writes land during line 119, the
    // seam; every later line shows the new set and scroll.
    EXPECT_EQ(seam, 119);
    EXPECT_EQ(board_picture_first_wrong_line(seam + 1, 239, split_bottom_colour), -1);
    EXPECT_EQ(board_picture_digest(), "5c5bcb64358181190ae0469af0ab135b714e2e55");
}

// Rows 0-14 from CHR page 0, rows 15-29 from CIRAM page 1 (reversed colours).
uint8_t n163_expected(int x, int y) {
    const int k = ((y >> 3) + (x >> 3)) & 3;
    return palette0[y < 120 ? k : 3 - k];
}

TEST(VrcNamcoPictures, namco163_chr_rom_nametable_and_ciram_tiles) {
    board_picture_run(N163_PICTURE_ROM, 4);
    board_picture_png("n163_picture.png");
    EXPECT_EQ(board_picture_first_wrong_line(0, 239, n163_expected), -1);
    EXPECT_EQ(board_picture_digest(), "0c305b9d5dac88c41590b8b96e53fa7ab34a8258");
}

}  // namespace
