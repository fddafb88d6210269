// Fixture ROMs assembled from the listings in ppu_roms/: two pictures whose
// output frames must stay the same (each run also writes a PNG into the build
// folder for a look), and the two corruption effects at every CPU/PPU
// alignment.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "platform/digest.h"
#include "ppu_rom_harness.h"

namespace {

// Powers on with the fixture and runs until it sets $00F0 (or `frames`).
void run_fixture(const char *rom, uint8_t align, int frames) {
    std::string why;
    ASSERT_TRUE(harness_load(rom, &why)) << why;
    harness_power_on(align);
    for (int f = 0; f < frames && cyc_bus.ram[0xF0] != 1; f++) harness_frames(1);
}

std::string frame_sha1() {
    uint8_t bytes[sizeof cyc_ppu_frame];
    for (size_t i = 0; i < 256 * 240; i++) {
        bytes[2 * i] = uint8_t(cyc_ppu_frame[i]);
        bytes[2 * i + 1] = uint8_t(cyc_ppu_frame[i] >> 8);
    }
    uint8_t digest[20];
    sha1_digest(bytes, sizeof bytes, digest);
    std::string hex;
    char two[3];
    for (uint8_t b : digest) {
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

void write_png(const char *name) {
    static uint8_t rgb[256 * 240 * 3];
    for (int i = 0; i < 256 * 240; i++) {
        uint32_t c = cyc_palette_argb[cyc_ppu_frame[i] & 0x1FF];
        rgb[3 * i] = uint8_t(c >> 16);
        rgb[3 * i + 1] = uint8_t(c >> 8);
        rgb[3 * i + 2] = uint8_t(c);
    }
    std::string path = std::string(TOBRIN_TEST_BIN) + "/" + name;
    EXPECT_NE(stbi_write_png(path.c_str(), 256, 240, 3, rgb, 256 * 3), 0) << path;
}

TEST(PpuPicture, TilesPalettesAndSpritesDrawTheKnownFrame) {
    run_fixture(PPU_PICTURE_ROM, 0, 10);
    write_png("ppu_picture.png");
    EXPECT_EQ(frame_sha1(), "f4125aedd8eda417259f9e8822e08e889d381087");
}

TEST(PpuPicture, ManySpritesPerLineShowOnlyTheFirstEight) {
    run_fixture(PPU_SPRITES_MANY_ROM, 0, 10);
    write_png("ppu_sprites_many.png");
    EXPECT_EQ(frame_sha1(), "aa67a5c695e09fb4d4b4612afd21ef1e1fb9a00d");
    // Twelve sprites on the band's lines raise the overflow flag until the
    // pre-render line.
    EXPECT_EQ(cyc_ppu.overflow, 1);
}

// The switch-on about a line later reaches the evaluation on an even dot at
// alignment 0 only (at 3 the same write lands a dot later, on an odd dot,
// where OAM is addressed by OAMADDR): one row becomes a copy of row 0 there,
// none at the other alignments.
TEST(PpuCorruptionFixture, OamRowIsOverwrittenWhereTheSwitchOnMovesTheRow) {
    for (uint8_t align : {0, 1, 2, 3}) {
        run_fixture(PPU_OAM_CORRUPT_ROM, align, 20);
        ASSERT_EQ(cyc_bus.ram[0xF0], 1) << int(align);
        int changed_rows = 0;
        for (int row = 0; row < 32; row++) {
            bool changed = false, copy_of_row0 = true;
            for (int i = 0; i < 8; i++) {
                int index = row * 8 + i;
                uint8_t written = (index & 3) == 2 ? (index & 0xE3) : index;
                uint8_t row0 = (i & 3) == 2 ? (i & 0xE3) : i;
                uint8_t seen = cyc_bus.ram[0x300 + index];
                if (seen != written) changed = true;
                if (seen != row0) copy_of_row0 = false;
            }
            if (changed) {
                changed_rows++;
                EXPECT_TRUE(copy_of_row0) << "row " << row << " at alignment " << int(align);
            }
        }
        EXPECT_EQ(changed_rows, align == 0 ? 1 : 0) << int(align);
    }
}

TEST(PpuCorruptionFixture, PaletteMergesOnlyAtAlignment2) {
    const uint8_t written[16] = {0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0};
    for (uint8_t align : {0, 1, 2, 3}) {
        run_fixture(PPU_PALETTE_CORRUPT_ROM, align, 20);
        ASSERT_EQ(cyc_bus.ram[0xF0], 1) << int(align);
        int changed = 0;
        for (int i = 0; i < 16; i++)
            if ((cyc_bus.ram[0x300 + i] & 0x3F) != written[i]) changed++;
        if (align == 2)
            EXPECT_GT(changed, 0);
        else
            EXPECT_EQ(changed, 0) << int(align);
    }
}

// The row the re-enable overwrites is the secondary-OAM address as the
// second dot after the switch-off begins: in the clear (dots 1-64) it steps
// every second dot; in the evaluation it counts the bytes copied, a sprite
// half copied counting whole (none yet: row 0 over itself, nothing to see);
// in the sprite fetches it steps on dots 1, 2, 3 of every eight. The same
// row at every alignment. Switched on again in the vertical blank, the row is
// overwritten as the pre-render line begins. Switched on again 108 dots
// later in the line, alignments 1 and 2 copy nothing, and 0 and 3 copy only
// where the switch-on reaches a dot that takes its OAM row from the
// secondary address: an even dot of the evaluation (65-256), or any dot from
// 257 on (here: written at an odd dot of the evaluation or after dot 256).
// Off at dot 269 or 270, it comes back in the next line's clear (dots 36 and
// 37), whose $FF writes take no OAM row: nothing is copied. Line 120 holds
// nine sprites from rows 7, 8, 28, 29 and 30: row 0 over one of those
// leaves it too few for the overflow flag.
TEST(PpuCorruptionFixture, OamRowFollowsTheSecondaryAddressAtEveryAlignment) {
    enum { vblank, midline_copies, midline_keeps };
    const struct {
        int dot, row, on;
    } steps[] = {
        {12, 6, midline_keeps},   {13, 7, midline_copies},  {14, 7, midline_keeps},
        {15, 8, midline_copies},  {16, 8, midline_keeps},   {17, 9, midline_copies},
        {13, 7, vblank},          {16, 8, vblank},          {17, 9, vblank},
        {90, -1, vblank},         {109, 4, vblank},         {150, 8, vblank},
        {150, 8, midline_copies}, {257, 2, vblank},         {266, 7, vblank},
        {269, 7, vblank},         {270, 7, vblank},         {271, 8, vblank},
        {269, 7, midline_keeps},  {270, 7, midline_keeps},
    };
    for (uint8_t align : {0, 1, 2, 3}) {
        run_fixture(PPU_OAM_ROWS_ROM, align, 300);
        ASSERT_EQ(cyc_bus.ram[0xF0], 1) << int(align);
        for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
            const auto &s = steps[i];
            const bool kept =
                s.on == midline_keeps || (s.on == midline_copies && (align == 1 || align == 2));
            const int row = kept ? -1 : s.row;
            // The first byte that differs, $FF for none.
            const uint8_t byte = cyc_bus.ram[0x300 + 2 * i];
            const int seen = byte == 0xFF ? -1 : byte >> 3;
            EXPECT_EQ(seen, row) << "dot " << s.dot << (s.on == vblank ? " in vblank" : " mid-line")
                                 << " at alignment " << int(align);
            const bool fewer = row == 7 || row == 8 || (row >= 28 && row <= 30);
            EXPECT_EQ(cyc_bus.ram[0x301 + 2 * i], fewer ? 0x00 : 0x20)
                << "overflow, dot " << s.dot << " at alignment " << int(align);
        }
    }
}

// Rendering switched off in the secondary-OAM clear (dots 1-64), where the
// secondary address steps every second dot: the row the switch-off leaves
// it at is (dot + 1) / 2 at every alignment. Nine sprites lie on line 127
// (rows 0-4) and nine on line 230 (rows 4-8).
//
// The overflow test's sequence: off at line 126, dots 7-21 (rows 4-11), and
// on again 18 dots further on in line 138's clear. The clear writes its $FF
// to secondary OAM without taking an OAM row, so a switch-on there moves no
// row and copies nothing, at any alignment: line 230 keeps its nine sprites
// and the flag, clear at line 228 (line 127 was never looked at), is set in
// the vertical blank. The console passes that test at every alignment; row
// 0 over rows 4-8 would take a sprite off line 230 and leave the flag clear.
//
// Off at line 138, dots 30-40, on again in the vertical blank: the row
// (15-20) is overwritten as the pre-render line begins, at every alignment;
// line 127's nine sprites (rows 0-4) are untouched, and the flag rises on
// that line (clear at line 125, set at line 129).
TEST(PpuCorruptionFixture, SwitchingOffInTheClearLeavesItsRowForTheSwitchOn) {
    for (uint8_t align : {0, 1, 2, 3}) {
        run_fixture(PPU_OAM_CLEAR_ROM, align, 250);
        ASSERT_EQ(cyc_bus.ram[0xF0], 1) << int(align);
        const uint8_t *r = &cyc_bus.ram[0x300];
        for (int dot = 7; dot <= 21; dot++, r += 4) {
            EXPECT_EQ(r[0], 0xFF) << "later line, dot " << dot << " at alignment " << int(align);
            EXPECT_EQ(r[1], 0x00) << "line 228, dot " << dot << " at alignment " << int(align);
            EXPECT_EQ(r[3], 0x20) << "vertical blank, dot " << dot << " at alignment " << int(align);
        }
        for (int dot = 30; dot <= 40; dot++, r += 4) {
            const int seen = r[0] == 0xFF ? -1 : r[0] >> 3;
            EXPECT_EQ(seen, (dot + 1) / 2)
                << "vertical blank, dot " << dot << " at alignment " << int(align);
            EXPECT_EQ(r[1], 0x00) << "line 125, dot " << dot << " at alignment " << int(align);
            EXPECT_EQ(r[2], 0x20) << "line 129, dot " << dot << " at alignment " << int(align);
        }
    }
}

}  // namespace
