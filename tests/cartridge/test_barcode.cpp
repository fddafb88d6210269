// The Datach barcode encoder: the module stream a digit string becomes.
#include <gtest/gtest.h>

#include <string>

#include "cartridge/barcode.h"

namespace {

std::string modules(const cyc_board_datach_barcode &b) {
    std::string s;
    for (uint32_t i = 0; i < b.length; i++) s += (char)('0' + b.bits[i]);
    return s;
}

TEST(Barcode, Ean13Stream) {
    cyc_board_datach_barcode b{};
    ASSERT_TRUE(cyc_board_datach_barcode_encode(&b, "4901234567894", 1000, 5000));
    EXPECT_EQ(b.length, 160u);
    EXPECT_EQ(b.cycles_per_bit, 1000u);
    EXPECT_EQ(b.start_cycle, 5000u);
    std::string s = modules(b);
    // Spaces are 1, bars 0: lead-in, start guard; the first digit 4 (ABAABB)
    // puts the 9 in set A and the 0 in set B.
    EXPECT_EQ(s.substr(0, 33), std::string(33, '1'));
    EXPECT_EQ(s.substr(33, 3), "010");
    EXPECT_EQ(s.substr(36, 7), "1110100");  // 9 in set A (0001011)
    EXPECT_EQ(s.substr(43, 7), "1011000");  // 0 in set B (0100111)
    EXPECT_EQ(s.substr(78, 5), "10101");    // centre guard
    EXPECT_EQ(s.substr(83, 7), "0110001");  // 5 in set C (1001110)
    EXPECT_EQ(s.substr(125, 3), "010");
    EXPECT_EQ(s.substr(128), std::string(32, '1'));
}

TEST(Barcode, Ean8AndUpcA) {
    cyc_board_datach_barcode b{};
    ASSERT_TRUE(cyc_board_datach_barcode_encode(&b, "96385074", 1, 0));
    EXPECT_EQ(b.length, 132u);
    std::string s = modules(b);
    EXPECT_EQ(s.substr(33, 3), "010");
    EXPECT_EQ(s.substr(36, 7), "1110100");  // 9 in set A
    EXPECT_EQ(s.substr(64, 5), "10101");
    EXPECT_EQ(s.substr(97, 3), "010");

    // Twelve digits read as thirteen with a leading 0.
    cyc_board_datach_barcode upc{}, ean{};
    ASSERT_TRUE(cyc_board_datach_barcode_encode(&upc, "036000291452", 7, 0));
    ASSERT_TRUE(cyc_board_datach_barcode_encode(&ean, "0036000291452", 7, 0));
    EXPECT_EQ(modules(upc), modules(ean));
}

TEST(Barcode, RefusalsKeepThePreviousBarcode) {
    cyc_board_datach_barcode b{};
    ASSERT_TRUE(cyc_board_datach_barcode_encode(&b, "4901234567894", 1000, 5000));
    std::string before = modules(b);
    const struct {
        const char *digits;
        uint32_t cycles;
    } refused[] = {
        {"4901234567895", 1000},  // last digit changed: check fails
        {"490123456789", 1000},   // twelve digits whose check fails
        {"490123456789A", 1000},  // not a digit
        {"49012345678", 1000},    // eleven digits
        {"4901234567894", 0},
        {"4901234567894", 1000001},
        {nullptr, 1000},
    };
    for (auto &r : refused) {
        EXPECT_FALSE(cyc_board_datach_barcode_encode(&b, r.digits, r.cycles, 0)) << (r.digits ? r.digits : "null");
        EXPECT_EQ(modules(b), before);
        EXPECT_EQ(b.start_cycle, 5000u);
    }
}

TEST(Barcode, ReaderShowsTheModuleOfTheCycle) {
    cyc_board_datach_barcode b{};
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 0), 0);  // no barcode
    ASSERT_TRUE(cyc_board_datach_barcode_encode(&b, "96385074", 10, 100));
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 99), 0);
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 100), 1);
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 100 + 33 * 10), 0);      // start guard bar
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 100 + 34 * 10 - 1), 0);
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 100 + 34 * 10), 1);
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 100 + 131 * 10), 1);     // last lead-out module
    EXPECT_EQ(cyc_board_datach_barcode_bit(&b, 100 + 132 * 10), 0);     // after the end
}

}  // namespace
