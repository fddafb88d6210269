// The translation of the designed pages as the build makes it: the build
// record with the plan's hook sites, and the dispatch tables with the entry
// sets that plan_pages.s is designed to give.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/build_info.h"
#include "platform/digest.h"
#include "driver/hooks.h"
#include "machine/native.h"

namespace {

// Lists in ascending order the addresses whose bit is set in a page's entry bitmap, as seen
// through one 4 KiB window, so expected lists must ascend too. Bits run from the lowest of each
// byte: in window 4, offset 0x3FF is bit 7 of byte 0x7F and gives 0xC3FF.
std::vector<uint16_t> bits_of(uint32_t page, uint32_t window) {
    std::vector<uint16_t> pcs;
    const cyc_native_row &row = cyc_build_native_tables.pages[page][window];
    if (!row.bitmap) return pcs;
    for (uint32_t o = 0; o < 0x1000; o++)
        if ((row.bitmap[o >> 3] >> (o & 7)) & 1)
            pcs.push_back(uint16_t(0x8000 + window * 0x1000 + o));
    return pcs;
}

}  // namespace

TEST(TranslatedPages, record_declares_the_plans_sites_with_the_owner_pages_bytes) {
    // Stops the test here on a wrong count, since s[0] to s[2] are read below.
    ASSERT_EQ(cyc_build_info.hook_site_count, 3u);
    const cyc_hook_site *s = cyc_build_info.hook_sites;
    // 6502 code of two, two and one bytes, hence page 2's entries at 0x8000, 0x8002 and 0x8004 in
    // the next test. The 0xFF bytes after it count in the checksum too.
    const uint8_t page2[8] = {0xA9, 0x02, 0x85, 0x10, 0x60, 0xFF, 0xFF, 0xFF};
    const uint8_t page0[8] = {0xE0, 0x10, 0xD0, 0xFB, 0x20, 0x00, 0xC0, 0xD0};
    const uint8_t page14[8] = {0x6C, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_STREQ(s[0].name, "t.entry");
    EXPECT_EQ(s[0].pc, 0x8000);
    EXPECT_EQ(s[0].check_length, 8);
    EXPECT_EQ(s[0].check_value, crc32_buffer(page2, 8));
    EXPECT_EQ(s[1].check_value, crc32_buffer(page0, 8));
    EXPECT_EQ(s[2].name, nullptr);
    EXPECT_EQ(s[2].check_value, crc32_buffer(page14, 8));
}

TEST(TranslatedPages, tables_hold_the_designed_entry_sets) {
    char msg[256];
    // A failure here need not stop the test: the checks below read the build's tables directly.
    EXPECT_TRUE(cyc_native_install_tables(&cyc_build_native_tables, msg, sizeof msg)) << msg;
    EXPECT_EQ(bits_of(0, 0),
              (std::vector<uint16_t>{0x8000, 0x8002, 0x8005, 0x8007, 0x8010, 0x8020, 0x8022, 0x8024,
                                     0x8025, 0x8027, 0x8030, 0x8031, 0x8033, 0x8035, 0x8038, 0x803A,
                                     0x8FFC, 0x8FFE, 0x8FFF}));
    EXPECT_EQ(bits_of(2, 0), (std::vector<uint16_t>{0x8000, 0x8002, 0x8004}));
    EXPECT_EQ(bits_of(12, 4),
              (std::vector<uint16_t>{0xC000, 0xC001, 0xC3FF, 0xC401, 0xCFFD, 0xCFFF}));
    // 0xD000 is no entry because it holds the last byte of the instruction that starts at 0xCFFF.
    EXPECT_EQ(bits_of(13, 5), std::vector<uint16_t>{0xD001});
    EXPECT_EQ(bits_of(14, 6), (std::vector<uint16_t>{0xE000, 0xE020}));
    // Checks the pointer itself, as bits_of gives an empty list for an all-zero bitmap as well.
    EXPECT_EQ(cyc_build_native_tables.pages[15][7].bitmap, nullptr);
    EXPECT_EQ(cyc_build_native_tables.pages[1][1].bitmap, nullptr);

    // Slots only where a quarter has entries.
    const cyc_native_fn *slots = cyc_build_native_tables.pages[0][0].slots;
    // A quarter is 0x400 bytes; page 0's entries lie at offsets 0x000 to 0x038 and 0xFFC to 0xFFF,
    // so only quarters 0 and 3 are filled.
    EXPECT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_NE(slots[3], nullptr);

    // The two straddling instructions: $8FFF into page 1, $CFFF into page 13.
    const cyc_native_straddle_entry &a = cyc_build_native_tables.straddle[0][0][1];
    // Counted from the start of page 0: page 1 * 0x1000, and likewise 0xD000 for page 13.
    EXPECT_EQ(a.next_offset, 0x1000u);
    EXPECT_EQ(a.next_count, 2);
    EXPECT_EQ(a.present, 1);
    EXPECT_EQ(a.next_bytes[0], 0x34);
    EXPECT_EQ(a.next_bytes[1], 0x12);
    const cyc_native_straddle_entry &b = cyc_build_native_tables.straddle[12][4][1];
    EXPECT_EQ(b.next_offset, 0xD000u);
    EXPECT_EQ(b.next_count, 1);
    EXPECT_EQ(b.next_bytes[0], 0x03);
    const cyc_native_straddle_entry none{};
    EXPECT_EQ(memcmp(&cyc_build_native_tables.straddle[15][7][0], &none, 8), 0);
    EXPECT_EQ(memcmp(&cyc_build_native_tables.straddle[15][7][1], &none, 8), 0);
    EXPECT_TRUE(cyc_native_install_tables(nullptr, msg, sizeof msg));
}
