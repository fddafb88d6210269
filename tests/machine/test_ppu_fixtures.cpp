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

TEST(PpuCorruptionFixture, OamRowIsOverwrittenAtAlignments0And3Only) {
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
        EXPECT_EQ(changed_rows, (align == 0 || align == 3) ? 1 : 0) << int(align);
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
// row at every alignment; switched on again in the same line, alignments 1
// and 2 cancel the copy. Line 120 holds nine sprites from rows 7, 8, 28, 29
// and 30: row 0 over one of those leaves it too few for the overflow flag.
TEST(PpuCorruptionFixture, OamRowFollowsTheSecondaryAddressAtEveryAlignment) {
    const struct {
        int dot, row;
        bool midline;
    } steps[] = {
        {12, 6, true},   {13, 7, true},   {14, 7, true},   {15, 8, true},   {16, 8, true},
        {17, 9, true},   {13, 7, false},  {16, 8, false},  {17, 9, false},  {90, -1, false},
        {109, 4, false}, {150, 8, false}, {150, 8, true},  {257, 2, false}, {266, 7, false},
        {269, 7, false}, {270, 7, false}, {271, 8, false}, {269, 7, true},  {270, 7, true},
    };
    for (uint8_t align : {0, 1, 2, 3}) {
        run_fixture(PPU_OAM_ROWS_ROM, align, 300);
        ASSERT_EQ(cyc_bus.ram[0xF0], 1) << int(align);
        for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
            const auto &s = steps[i];
            const bool cancelled = s.midline && (align == 1 || align == 2);
            const int row = cancelled ? -1 : s.row;
            // The first byte that differs, $FF for none.
            const uint8_t byte = cyc_bus.ram[0x300 + 2 * i];
            const int seen = byte == 0xFF ? -1 : byte >> 3;
            EXPECT_EQ(seen, row) << "dot " << s.dot << (s.midline ? " mid-line" : " in vblank")
                                 << " at alignment " << int(align);
            const bool fewer = row == 7 || row == 8 || (row >= 28 && row <= 30);
            EXPECT_EQ(cyc_bus.ram[0x301 + 2 * i], fewer ? 0x00 : 0x20)
                << "overflow, dot " << s.dot << " at alignment " << int(align);
        }
    }
}

}  // namespace
