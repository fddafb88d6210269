// Fixture ROMs of the latch boards on the whole machine, where the picture
// is the proof: Oeka Kids' CHR following the nametable fetches, and the
// LROG017's CHR RAM beside its CHR ROM bank with four nametables. Each run
// writes its picture as a PNG into the build folder.
#include <gtest/gtest.h>

#include "board_picture.h"

namespace {

// Band b of eight tile rows (the nametable's quarter b) takes its tiles from
// CHR bank b: tile (column AND 3) of bank b is colour (column + b) AND 3.
TEST(LatchPictures, oeka_kids_chr_follows_the_nametable_quarters) {
    board_picture_run(OEKA_KIDS_ROM, 6);
    board_picture_png("oeka_kids.png");
    EXPECT_EQ(board_picture_first_wrong_line(0, 239,
                                             [](int x, int y) {
                                                 const int band = y >> 6, col = x >> 3;
                                                 return board_picture_palette[(col + band) & 3];
                                             }),
              -1);
    EXPECT_EQ(board_picture_digest(), "381ecf015f389a3474da69466c8af16f8b6f1fa8");
}

// Scrolled by (128, 120): the top left quarter is nametable 0 (ROM tile 1
// of bank 1, colour 2, not overwritten), the top right nametable 1 (ROM tile
// 2, colour 1), the bottom left nametable 2 (RAM tile $81, colour 3), the
// bottom right nametable 3 (RAM tile $82, colour 1 then 2 in each tile).
TEST(LatchPictures, lrog017_chr_ram_and_four_nametables) {
    board_picture_run(LROG017_ROM, 4);
    board_picture_png("lrog017.png");
    EXPECT_EQ(board_picture_first_wrong_line(0, 239,
                                             [](int x, int y) {
                                                 const int quarter = (y >= 120) * 2 + (x >= 128);
                                                 const int colour[4] = {2, 1, 3, (x & 7) < 4 ? 1 : 2};
                                                 return board_picture_palette[colour[quarter]];
                                             }),
              -1);
    EXPECT_EQ(board_picture_digest(), "61a76edf712473f9c82035e2470d779ac1abfc56");
}

}  // namespace
