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

}  // namespace
