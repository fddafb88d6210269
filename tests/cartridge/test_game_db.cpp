// The game database converter keeps the rows of the corrected mappers, in file
// order, in the table format the cartridge code reads.
#include <gtest/gtest.h>

#include "cartridge/ines.h"

extern const cyc_cart_db_row sample_db[];
extern const uint32_t sample_db_count;

TEST(GameDbConverter, converts_rows_and_drops_other_mappers) {
    ASSERT_EQ(sample_db_count, 3u);
    const cyc_cart_db_row &a = sample_db[0];
    EXPECT_EQ(a.crc, 0x0A0B0C0Du);
    EXPECT_EQ(a.mapper, 1);
    EXPECT_EQ(a.alt_mapper, 1);  // no alternative: the row's own mapper
    EXPECT_EQ(a.submapper, 5);
    EXPECT_EQ(a.mirroring, 0);
    EXPECT_EQ(a.has_ram, 1);
    EXPECT_EQ(a.prg_ram, 0);
    EXPECT_EQ(a.prg_nvram, 8192);
    EXPECT_EQ(a.prg_size, 32768u);
    EXPECT_EQ(a.chr_size, 8192u);
    const cyc_cart_db_row &b = sample_db[1];
    EXPECT_EQ(b.crc, 0x0A0B0C0Eu);
    EXPECT_EQ(b.mapper, 210);
    EXPECT_EQ(b.alt_mapper, 19);
    EXPECT_EQ(b.mirroring, 2);
    EXPECT_EQ(b.has_ram, 0);
    const cyc_cart_db_row &c = sample_db[2];
    EXPECT_EQ(c.mapper, 185);
    EXPECT_EQ(c.mirroring, 1);
    EXPECT_EQ(c.four_screen, 1);
}

// The built-in rows: the MMC1 A12 test ROM, an SNROM whose iNES 1.0 header
// states no PRG RAM size, gets its 8 KB of work RAM.
TEST(GameDbConverter, built_in_table_holds_the_board_test_corrections) {
    ASSERT_EQ(cyc_cart_db_count, 1u);
    const cyc_cart_db_row &r = cyc_cart_db[0];
    EXPECT_EQ(r.crc, 0x75679C5Fu);
    EXPECT_EQ(r.mapper, 1);
    EXPECT_EQ(r.has_ram, 1);
    EXPECT_EQ(r.prg_ram, 8192);
    EXPECT_EQ(r.prg_nvram, 0);
    EXPECT_EQ(r.prg_size, 131072u);
    EXPECT_EQ(r.chr_size, 0u);
}
