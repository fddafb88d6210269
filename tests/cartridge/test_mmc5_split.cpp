// The MMC5 split-screen fixture (board_roms/mmc5_split.s) on the whole
// machine: extended attributes, the vertical split from ExRAM and the
// scanline IRQ that scrolls the lower part. Each run writes the picture as a
// PNG into the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board_picture.h"

namespace {

const uint8_t palettes[4][4] = {
    {0x0F, 0x16, 0x2A, 0x12}, {0x0F, 0x27, 0x19, 0x14}, {0x0F, 0x06, 0x0A, 0x02}, {0x0F, 0x36, 0x3A, 0x32}};

constexpr int IRQ_LINE = 120;

// The ExRAM byte the ROM writes for row r, column c.
int exram_byte(int r, int c) {
    return ((r >> 2) & 3) << 6 | (((c >> 1) + r) & 63);
}

// The colour of pixel (x, y) with the background scrolled `scroll` pixels.
uint8_t expected(int x, int y, int scroll) {
    const int r = y / 8;
    if (x < 64) {
        // The split: the tile from ExRAM (the split's rows follow the
        // lines, from 0), in CHR bank 2, with palette 1.
        const int tile = exram_byte(r, x / 8);
        return palettes[1][(tile + 2) & 3];
    }
    const int c = ((x + scroll) / 8) & 31;
    const int e = exram_byte(r, c);
    const int colour = (((r + c) & 7) + (e & 3)) & 3;
    return palettes[e >> 6][colour];
}

// The first pixel of lines from..to that differs from the expected picture.
std::string first_wrong(int from, int to, int scroll, int from_x = 0) {
    for (int y = from; y <= to; y++)
        for (int x = from_x; x < 256; x++)
            if ((cyc_ppu_frame[y * 256 + x] & 0x3F) != expected(x, y, scroll)) {
                char at[32];
                snprintf(at, sizeof at, "(%d, %d)", x, y);
                return at;
            }
    return "";
}

void run_split(int frames) {
    std::string why;
    ASSERT_TRUE(harness_load(MMC5_SPLIT_ROM, &why)) << why;
    harness_power_on(0);
    harness_frames(frames);
}

TEST(Mmc5Split, ExtendedAttributesSplitAndTheIrqScroll) {
    run_split(8);
    board_picture_png("mmc5_split.png");
    // Line 0's first two tiles are fetched on the pre-render line, before
    // the chip is in the frame: they show the nametable as it is.
    EXPECT_EQ(first_wrong(0, 0, 0, 16), "");
    EXPECT_EQ(first_wrong(1, IRQ_LINE, 0), "");
    EXPECT_EQ(first_wrong(IRQ_LINE + 1, 239, 16), "");
    EXPECT_EQ(board_picture_digest(), "65643959d9852a1ef8bc6872995f9c5d9e200a5d");
}

// Where the IRQ flag rises: on the read after the third identical name
// fetch, the attribute fetch of the compare line's first tile.
const cyc_board_ops *board;
int rise_line = -1, rise_dot = -1;

bool watching_read(uint16_t address, bool strobe, uint8_t *value) {
    const bool before = cyc_cart.mmc5.irq_pending;
    const bool served = board->nametable_read(address, strobe, value);
    if (!before && cyc_cart.mmc5.irq_pending && rise_line < 0) {
        rise_line = cyc_ppu.scanline;
        rise_dot = cyc_ppu.dot;
    }
    return served;
}

TEST(Mmc5Split, TheIrqRisesEarlyInTheCompareLine) {
    run_split(8);
    static cyc_board_ops kept;
    kept = cyc_board;
    board = &kept;
    cyc_board.nametable_read = watching_read;
    rise_line = rise_dot = -1;
    harness_frames(1);
    cyc_board = kept;
    EXPECT_EQ(rise_line, IRQ_LINE);
    EXPECT_EQ(rise_dot, 4);
}

}  // namespace
