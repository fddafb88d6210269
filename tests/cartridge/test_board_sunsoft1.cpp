// Sunsoft-1: the CHR register at $6000-$7FFF, and nothing anywhere else.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"

namespace {

using pages = std::vector<uint32_t>;

// Checks the bank tables of mapper 184 after power-on and after register writes. Each test gets
// its own zero-filled 32 KB PRG and CHR images, held as members so that the buffers outlast SetUp,
// and compares whole page lists, so a change in an unrelated slot fails too.
struct Sunsoft1 : ::testing::Test {
    std::vector<uint8_t> prg = std::vector<uint8_t>(32 * 1024);
    std::vector<uint8_t> chr = std::vector<uint8_t>(32 * 1024);
    void SetUp() override {
        test_cart_image img;
        img.prg = prg.data();
        img.prg_size = (uint32_t)prg.size();
        img.chr = chr.data();
        img.chr_size = (uint32_t)chr.size();
        img.mapper = 184;
        test_cart_load(img);
    }
    void TearDown() override { test_cart_unload(); }
};

TEST_F(Sunsoft1, powers_on_with_the_upper_slot_in_the_upper_half) {
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(test_chr_pages(), (pages{0, 1, 2, 3, 16, 17, 18, 19}));
}

TEST_F(Sunsoft1, the_register_picks_both_4k_chr_banks) {
    struct {
        uint16_t address;
        uint8_t value;
        uint32_t low, high;  // 4 KB banks
    } cases[] = {
        {0x6000, 0x00, 0, 4},
        {0x7FFF, 0x05, 5, 4},
        {0x6123, 0x37, 7, 7},  // bit 6 and bit 3 are not decoded
        {0x7000, 0xF9, 1, 7},
    };
    // $F9 gives low bank 1 from bits 0-2, and high bank 7 from bits 4-5 (3) plus the fixed 4.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        cyc_cart_write(c.address, c.value);
        // A 4 KB bank spans four 1 KB pages: bank 7 is pages 28 to 31.
        uint32_t l = c.low * 4, h = c.high * 4;
        EXPECT_EQ(test_chr_pages(), (pages{l, l + 1, l + 2, l + 3, h, h + 1, h + 2, h + 3}));
    }
}

TEST_F(Sunsoft1, writes_elsewhere_change_nothing) {
    cyc_cart_write(0x6000, 0x12);
    const pages chr = test_chr_pages();
    // $35 would select banks 5 and 7 instead of the 2 and 5 set by $12, so a write decoded here
    // would show.
    for (uint16_t a : {0x4020, 0x5FFF, 0x8000, 0xC000, 0xFFFF}) cyc_cart_write(a, 0x35);
    EXPECT_EQ(test_chr_pages(), chr);
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 2, 3, 4, 5, 6, 7}));
    // The preset value shows that an undriven read leaves the byte untouched.
    uint8_t v = 0x5A;
    EXPECT_FALSE(cyc_cart_read(0x6000, &v));  // no PRG RAM
    EXPECT_EQ(v, 0x5A);
}

}  // namespace
