// Sprite evaluation, the overflow search and the corruption effects, driven
// half-dot by half-dot.
#include <gtest/gtest.h>

#include <string>

#include "ppu_fixture.h"

static void fill_oam_offscreen() {
    for (int i = 0; i < 256; i++) cyc_ppu.oam[i] = 0xFF;
}

static void set_sprite(int n, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
    cyc_ppu.oam[4 * n + 0] = y;
    cyc_ppu.oam[4 * n + 1] = tile;
    cyc_ppu.oam[4 * n + 2] = attr;
    cyc_ppu.oam[4 * n + 3] = x;
}

static void power_rendering(uint8_t align = 0, uint8_t mask = 0x18) {
    ppu_test_power(align);
    fill_oam_offscreen();
    cyc_ppu_write_register(0x2001, mask);
    ppu_test_dots(4);
}

TEST(PpuSpriteEval, CopiesSpritesInRangeIntoSecondaryOam) {
    power_rendering();
    set_sprite(0, 10, 0x11, 0x02, 0x30);
    set_sprite(3, 5, 0x22, 0x41, 0x40);
    set_sprite(4, 20, 0x33, 0x00, 0x50);  // not on line 12
    ppu_test_run_to(12, 256);
    const uint8_t expect[8] = {10, 0x11, 0x02, 0x30, 5, 0x22, 0x41, 0x40};
    for (int i = 0; i < 8; i++) EXPECT_EQ(cyc_ppu.oam2[i], expect[i]) << i;
    for (int i = 8; i < 32; i++) EXPECT_EQ(cyc_ppu.oam2[i], 0xFF) << i;
    EXPECT_EQ(cyc_ppu.next_has_s0, 1);
    EXPECT_EQ(cyc_ppu.overflow, 0);
    // The fetches load the units and hand over sprite 0's presence.
    ppu_test_run_to(12, 320);
    EXPECT_EQ(cyc_ppu.spr_x[0], 0x30);
    EXPECT_EQ(cyc_ppu.spr_attr[1], 0x41);
    EXPECT_EQ(cyc_ppu.cur_has_s0, 1);
    EXPECT_EQ(cyc_ppu.spr_x[2], 0xFF);
}

TEST(PpuSpriteEval, NinthSpriteInRangeSetsOverflow) {
    power_rendering();
    for (int n = 0; n < 9; n++) set_sprite(n + 2, 30, 0, 0, 0);
    ppu_test_run_to(31, 256);
    EXPECT_EQ(cyc_ppu.overflow, 1);
    EXPECT_EQ(cyc_ppu.next_has_s0, 0);
    // Cleared at dot 1 of the pre-render line.
    ppu_test_run_to(261, 1);
    EXPECT_EQ(cyc_ppu.overflow, 0);
}

TEST(PpuSpriteEval, OverflowSearchStepsDiagonallyAndFindsFalseHits) {
    // Eight sprites fill secondary OAM on line 50. From sprite 8 on, the
    // search adds 5: sprite 8's Y (200, out of range), then sprite 9's tile
    // byte, which is 49 and counts as a Y in range.
    power_rendering();
    for (int n = 0; n < 8; n++) set_sprite(n, 50, 0, 0, 0);
    set_sprite(8, 200, 0, 0, 0);
    set_sprite(9, 200, 49, 0, 0);
    ppu_test_run_to(50, 256);
    EXPECT_EQ(cyc_ppu.overflow, 1);
    // The same tile byte one sprite later is never looked at.
    power_rendering();
    for (int n = 0; n < 8; n++) set_sprite(n, 50, 0, 0, 0);
    set_sprite(8, 200, 0, 0, 0);
    set_sprite(10, 200, 49, 0, 0);
    ppu_test_run_to(50, 256);
    EXPECT_EQ(cyc_ppu.overflow, 0);
}

TEST(PpuSpriteEval, PreRenderLineWritesNothingToSecondaryOam) {
    power_rendering();
    set_sprite(0, 0, 0x11, 0, 0);
    ppu_test_run_to(261, 0);
    for (int i = 0; i < 32; i++) cyc_ppu.oam2[i] = uint8_t(i);
    ppu_test_run_to(261, 256);
    for (int i = 0; i < 32; i++) EXPECT_EQ(cyc_ppu.oam2[i], i) << i;
    EXPECT_EQ(cyc_ppu.oam_addr, 0);
}

TEST(PpuSpriteEval, OamAddrIsZeroAfterTheSpriteFetches) {
    power_rendering();
    ppu_test_run_to(20, 0);
    cyc_ppu_write_register(0x2003, 0x35);
    ppu_test_run_to(20, 320);
    EXPECT_EQ(cyc_ppu.oam_addr, 0);
}

// Rendering goes off at (line, dot) and comes back on the next line at
// `on_dot`.
static void toggle_rendering(uint8_t align, int line, int dot, int on_dot = 100) {
    power_rendering(align);
    for (int i = 0; i < 256; i++) cyc_ppu.oam[i] = uint8_t(i);
    ppu_test_run_to(line, dot);
    cyc_ppu_write_register(0x2001, 0x00);
    ppu_test_run_to(line + 1, on_dot);
    cyc_ppu_write_register(0x2001, 0x18);
    ppu_test_run_to(line + 3, 0);
}

static int corrupted_row() {
    int row = -1;
    for (int r = 0; r < 32; r++)
        for (int i = 0; i < 8; i++)
            if (cyc_ppu.oam[8 * r + i] != uint8_t(8 * r + i)) row = r;
    return row;
}

// Switched back on in a visible line, rendering moves the OAM row the PPU
// addresses from OAMADDR's to the secondary address's. Only at alignments 0
// and 3 does the move fall inside an access, and only a dot that takes its
// row from the secondary address (an even dot of the evaluation, any dot
// from 257 on) moves at all: there row 0 is copied over the row the
// switch-off left the secondary address at. On an odd dot of 1-256, and on
// any dot of the clear (1-64), whose $FF writes take no OAM row, nothing is
// copied, and nothing stays pending for the pre-render line.
TEST(PpuOamCorruption, ReenablingCopiesRowZeroOnlyOnASecondaryOamDotAtAlignments0And3) {
    // The write at dot n reaches the evaluation in dot n + 1.
    const struct {
        int on_dot;
        bool copies;  // at alignments 0 and 3
    } cases[] = {{21, false}, {63, false},  {65, true},  {99, true}, {100, false},
                 {101, true}, {102, false}, {300, true}, {301, true}};
    for (const auto &c : cases) {
        for (uint8_t align : {0, 1, 2, 3}) {
            toggle_rendering(align, 30, 100, c.on_dot);
            const int row = corrupted_row();
            const bool copies = c.copies && (align == 0 || align == 3);
            if (copies) {
                ASSERT_GT(row, 0) << int(align) << " " << c.on_dot;
                for (int i = 0; i < 8; i++) EXPECT_EQ(cyc_ppu.oam[8 * row + i], i) << int(align);
            } else {
                EXPECT_EQ(row, -1) << int(align) << " " << c.on_dot;
            }
            EXPECT_EQ(cyc_ppu.oamc_pending, 0) << int(align) << " " << c.on_dot;
        }
    }
}

// Switching rendering off only arms the corruption: nothing is copied while
// rendering stays off, whatever the dot of the write and the alignment (the
// evaluation takes the written enables at once, not after the $2001 delay).
TEST(PpuOamCorruption, NothingIsCopiedWhileRenderingStaysOff) {
    for (uint8_t align : {0, 1, 2, 3}) {
        for (int dot : {20, 21, 100, 101, 330, 331}) {
            power_rendering(align);
            for (int i = 0; i < 256; i++) cyc_ppu.oam[i] = uint8_t(i);
            ppu_test_run_to(30, dot);
            cyc_ppu_write_register(0x2001, 0x00);
            ppu_test_run_to(32, 0);
            EXPECT_EQ(corrupted_row(), -1) << int(align) << " " << dot;
            EXPECT_EQ(cyc_ppu.oamc_pending, 1) << int(align) << " " << dot;
        }
    }
}

TEST(PpuOamCorruption, SwitchingOffInVblankCorruptsNothing) {
    toggle_rendering(0, 245, 100);
    EXPECT_EQ(corrupted_row(), -1);
}

TEST(PpuPaletteCorruption, HappensOnlyAtAlignment2) {
    for (uint8_t align : {0, 1, 2, 3}) {
        power_rendering(align, 0x08);
        cyc_ppu.palette[0] = 0x3F;
        cyc_ppu.palette[1] = 0x00;
        ppu_test_run_to(40, 16);
        // Fine Y 3 and nametable 3 put v at or above $3C00; the backdrop pixel
        // at entry 1 merges with entry 0.
        cyc_ppu.v = 0x3C01;
        cyc_ppu_write_register(0x2001, 0x00);
        EXPECT_EQ(cyc_ppu.palc_disabled, 1) << int(align);
        ppu_test_dot();
        EXPECT_EQ(cyc_ppu.palc_disabled, 0) << int(align);
        EXPECT_EQ(cyc_ppu.palette[1], align == 2 ? 0x3F : 0x00) << int(align);
    }
}

TEST(PpuPaletteCorruption, NeedsTheWriteEarlyInATileAndVAtTheTop) {
    struct Case {
        int dot;
        uint16_t v;
        bool triggers;
    } cases[] = {{16, 0x3C01, true}, {17, 0x3C01, true}, {18, 0x3C01, false}, {16, 0x3801, false}};
    for (const Case &c : cases) {
        power_rendering(2, 0x08);
        ppu_test_run_to(40, c.dot);
        cyc_ppu.v = c.v;
        cyc_ppu_write_register(0x2001, 0x00);
        EXPECT_EQ(cyc_ppu.palc_disabled, c.triggers) << c.dot << " " << c.v;
    }
}

TEST(PpuPaletteCorruption, TransparentPixelMergesWithTheBackdrop) {
    ppu_test_power(2);
    uint8_t P[16] = {0x0F, 0x01, 0x02, 0x03, 0x30, 0x11, 0x12, 0x13,
                           0x20, 0x21, 0x22, 0x23, 0x10, 0x31, 0x32, 0x33};
    memcpy(cyc_ppu.palette, P, 16);
    cyc_ppu.v = 0x3F06;
    cyc_ppu_palette_corrupt(0);
    // Byte 6 becomes the bitwise majority of P0, P4 and P6.
    EXPECT_EQ(cyc_ppu.palette[6], (0x30 & 0x12) | (0x0F & (0x30 | 0x12)));
    P[6] = cyc_ppu.palette[6];
    EXPECT_EQ(memcmp(cyc_ppu.palette, P, 16), 0);
}

TEST(PpuPaletteCorruption, PixelValuesPickTheirRows) {
    ppu_test_power(2);
    uint8_t P[16];
    for (int i = 0; i < 16; i++) P[i] = uint8_t(0x3F - i);
    struct Case {
        uint8_t k, e;
        int index;
        uint8_t value;
    } cases[] = {
        // k = 1, e = 0: [0] = P0 | (P1 & P13), [12] = P13
        {1, 0, 0, uint8_t(P[0] | (P[1] & P[13]))},
        {1, 0, 12, P[13]},
        // k = 2, e = 1: [1] = P14 | (P3 & (P1 | P2))
        {2, 1, 1, uint8_t(P[14] | (P[3] & (P[1] | P[2])))},
        // k = 3, e = 4: [0] = P0 & (~P15 | P1 | P2 | P3 | $07), masked to 6 bits
        {3, 4, 0, uint8_t(P[0] & (~P[15] | P[1] | P[2] | P[3] | 0x07) & 0x3F)},
        // k = 3, e = 12: [8] = P8 & (P11 | $2F)
        {3, 12, 8, uint8_t(P[8] & (P[11] | 0x2F))},
    };
    for (const Case &c : cases) {
        memcpy(cyc_ppu.palette, P, 16);
        cyc_ppu.v = uint16_t(0x3F00 | c.e);
        cyc_ppu_palette_corrupt(c.k);
        EXPECT_EQ(cyc_ppu.palette[c.index], c.value) << int(c.k) << " " << int(c.e);
    }
}

// With the background at $0000 and 8x8 sprites at $1000, dots 257..260 of a
// fetch line put nametable addresses on the bus and the first address with
// A12 set is the sprite's low-plane pattern address, in the first half of dot
// 261; A12 falls again with the next sprite's nametable address at dot 265.
// The MMC3 counts scanlines on this rise.
TEST(PpuSpriteFetch, SpritePatternAddressRaisesA12InTheFirstHalfOfDot261) {
    for (int line : {20, 261}) {
        power_rendering();
        cyc_ppu_write_register(0x2000, 0x08);
        ppu_test_run_to(line, 256);
        std::string a12;
        for (int dot = 257; dot <= 266; dot++) {
            cyc_ppu_half_dot_a();  // the board watches the address after this half
            a12 += (cyc_ppu.vbus & 0x1000) ? '1' : '0';
            cyc_ppu_half_dot_b();
        }
        EXPECT_EQ(a12, "0000111100") << line;
    }
}

// Background tile 1 everywhere and sprite 0 on line 21 at x, both solid.
static void setup_sprite0(uint16_t x, uint8_t mask) {
    ppu_test_power();
    fill_oam_offscreen();
    for (int row = 0; row < 8; row++) ppu_test_chr[16 + row] = 0xFF;
    for (int i = 0; i < 960; i++) cyc_ppu.nametable[i] = 1;
    set_sprite(0, 20, 1, 0, uint8_t(x));
    cyc_ppu_write_register(0x2001, mask);
}

// The dot of line 21 after which $2002 would see the hit (s0hit_late), or -1.
// A hit becomes possible on the pre-render line, so the frame after it counts.
static int sprite0_flag_dot() {
    ppu_test_run_to(261, 1);
    ppu_test_run_to(21, 0);
    while (cyc_ppu.scanline == 21) {
        ppu_test_dot();
        if (cyc_ppu.s0hit_late) return cyc_ppu.dot;
    }
    return -1;
}

TEST(PpuSpriteZero, HitReachesStatusThreeDotsAfterItsPixel) {
    struct Case {
        int x;
        uint8_t mask;
        int dot;  // -1: no hit
    } cases[] = {
        // Pixel x is composed at dot x + 1; s0hit rises in the second half of
        // the next dot and $2002 sees it one dot later.
        {30, 0x1E, 33},
        {0, 0x1E, 3},
        {255, 0x1E, -1},  // no hit at x = 255
        {254, 0x1E, 257},
        {0, 0x18, -1},    // x 0..7 hidden by both clips
        {0, 0x1A, -1},    // sprite clip alone
        {0, 0x1C, -1},    // background clip alone
        {3, 0x1C, 11},    // first unclipped pixel is x = 8
    };
    for (const Case &c : cases) {
        setup_sprite0(uint16_t(c.x), c.mask);
        EXPECT_EQ(sprite0_flag_dot(), c.dot) << c.x << " " << int(c.mask);
    }
}

TEST(PpuSpriteZero, OnlyOneHitPerFrameUntilThePreRenderLine) {
    setup_sprite0(30, 0x1E);
    ASSERT_EQ(sprite0_flag_dot(), 33);
    EXPECT_EQ(cyc_ppu.can_s0hit, 0);
    ppu_test_run_to(261, 1);
    EXPECT_EQ(cyc_ppu.s0hit, 0);
    EXPECT_EQ(cyc_ppu.can_s0hit, 1);
}

TEST(PpuSpriteUnits, RenderingOffCountsDownWithoutShifting) {
    ppu_test_power();
    ppu_test_run_to(30, 0);
    cyc_ppu.spr_x[2] = 3;
    cyc_ppu.spr_lo[2] = 0x81;
    cyc_ppu.spr_x[5] = 0;
    cyc_ppu.spr_hi[5] = 0x40;
    ppu_test_dots(5);
    EXPECT_EQ(cyc_ppu.spr_x[2], 0);
    EXPECT_EQ(cyc_ppu.spr_lo[2], 0x81);
    EXPECT_EQ(cyc_ppu.spr_hi[5], 0x40);
}

TEST(PpuSpriteUnits, RenderingOnShiftsOnlyUnitsWhoseCounterIsZero) {
    power_rendering();
    ppu_test_run_to(30, 0);
    cyc_ppu.spr_x[2] = 3;
    cyc_ppu.spr_lo[2] = 0x81;
    cyc_ppu.spr_x[5] = 0;
    cyc_ppu.spr_hi[5] = 0x40;
    ppu_test_dots(5);
    EXPECT_EQ(cyc_ppu.spr_x[2], 0);
    EXPECT_EQ(cyc_ppu.spr_lo[2], 0x81 << 2 & 0xFF);
    EXPECT_EQ(cyc_ppu.spr_hi[5], 0x00);
}
