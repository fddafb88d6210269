// The cartridge record's bank primitives, the board reset, the dispatch's
// CPU and PPU side, and the discrete boards 0, 2, 3, 7 and 66.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/bus.h"
#include "machine/ramview.h"

namespace {

// PRG whose every byte holds its 4 KB page number, CHR its 1 KB page number.
std::vector<uint8_t> paged(uint32_t size, uint32_t page_size) {
    // Page numbers are stored plus one, so page 0 reads as 1 and can't be mistaken for zero
    // filling: with 4 KB pages, offset $5000 holds 5 + 1 = 6.
    std::vector<uint8_t> v(size);
    for (uint32_t i = 0; i < size; i++) v[i] = (uint8_t)(i / page_size + 1);
    return v;
}

// img holds raw pointers into prg and chr. A test may change single bytes of the vectors but must
// not resize them, nor copy a Cart, since the copy's img would still point into the first one's
// vectors.
struct Cart {
    std::vector<uint8_t> prg, chr;
    test_cart_image img;
    Cart(int mapper, uint32_t prg_size, uint32_t chr_size = 8192, int submapper = 0) {
        prg = paged(prg_size, 4096);
        img.prg = prg.data();
        img.prg_size = prg_size;
        if (chr_size) {
            chr = paged(chr_size, 1024);
            img.chr = chr.data();
            img.chr_size = chr_size;
        }
        img.mapper = mapper;
        img.submapper = submapper;
    }
    void load() { test_cart_load(img); }
};

// The cartridge, the bus and the watch table are globals shared by the tests, so each test starts
// from a zeroed bus and no watched bytes and ends with the cartridge unloaded.
// cyc_write_watch_callback is not reset here; a test that sets it has to put an empty one back
// itself.
class CartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(&cyc_bus, 0, sizeof(cyc_bus));
        memset(cyc_write_watch, 0, sizeof(cyc_write_watch));
        cyc_ramview_wram_watch = 0;
    }
    void TearDown() override { test_cart_unload(); }
};

// ---- Bank primitives -------------------------------------------------------

struct MaskCase {
    const char *name;
    uint32_t prg_size;
    void (*op)();
    std::vector<uint32_t> pages;
};

// A bank number is turned into 4 KB pages and masked with the page count less one, so the count
// has to be a power of two and 24 KB (6 pages) is rounded up to 8. In 128 KB there are 32 pages:
// 16 KB bank 255 begins at page 1020, and 1020 & 31 = 28.
TEST_F(CartTest, prg_banks_are_masked_with_the_page_count) {
    const MaskCase cases[] = {
        {"24k_image_has_8_pages", 24 * 1024, [] { cyc_cart_set_prg_32k(0); }, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"16k_bank_255_high_half_of_128k", 128 * 1024, [] { cyc_cart_set_prg_16k(1, 255); },
         {0, 1, 2, 3, 28, 29, 30, 31}},
        {"32k_bank_wraps", 32 * 1024, [] { cyc_cart_set_prg_32k(5); }, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"default_banks_128k", 128 * 1024, [] { cyc_cart_set_default_banks(); }, {0, 1, 2, 3, 28, 29, 30, 31}},
        {"default_banks_8k_mirror", 8 * 1024, [] { cyc_cart_set_default_banks(); }, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"8k_slot_3_last_bank", 64 * 1024, [] { cyc_cart_set_prg_8k(3, 0xFFFFFFFFu); }, {0, 1, 2, 3, 4, 5, 14, 15}},
    };
    // GxROM starts with the first 32 KB in order whatever the image's size
    // (NROM maps the end of a larger image at $FFFF).
    for (const MaskCase &mc : cases) {
        SCOPED_TRACE(mc.name);
        Cart cart(66, mc.prg_size);
        cart.load();
        // Runs on a freshly loaded board, so slots the call doesn't touch still show the start
        // banks: the 8 KB case changes only the last two entries, to 14 and 15.
        mc.op();
        EXPECT_EQ(test_prg_pages(), mc.pages);
    }
}

TEST_F(CartTest, image_of_24k_reads_zeros_in_the_missing_pages) {
    Cart cart(0, 24 * 1024);
    cart.load();
    EXPECT_EQ(cyc_cart.prg_pages, 8u);
    EXPECT_EQ(cyc_cart.prg_rom_size, 24u * 1024);
    EXPECT_EQ(cyc_cart_prg_byte(0xD000, 0x55), 6);  // page 5, the image's last
    // The second argument is the value an open-bus slot would give back. Getting 0 and not 0x55
    // shows that pages 6 and 7 are mapped and filled with zeros.
    EXPECT_EQ(cyc_cart_prg_byte(0xE000, 0x55), 0);
    EXPECT_EQ(cyc_cart_prg_byte(0xF000, 0x55), 0);
}

TEST_F(CartTest, chr_banks_are_masked_with_the_page_count) {
    Cart cart(0, 32 * 1024, 32 * 1024);
    cart.load();
    cyc_cart_set_chr_4k(1, 5);
    EXPECT_EQ(test_chr_pages(), (std::vector<uint32_t>{0, 1, 2, 3, 20, 21, 22, 23}));
    cyc_cart_set_chr_8k(7);  // 7 * 8 = 56, masked with 31
    EXPECT_EQ(test_chr_pages(), (std::vector<uint32_t>{24, 25, 26, 27, 28, 29, 30, 31}));
    // 2 KB slot 1 covers 1 KB slots 2 and 3, and bank 3 there is pages 6 and 7. In the next call
    // page 33 is masked with 31 and gives page 1, in slot 7 alone.
    cyc_cart_set_chr_2k(1, 3);
    cyc_cart_set_chr_1k(7, 33);
    EXPECT_EQ(test_chr_pages(), (std::vector<uint32_t>{24, 25, 6, 7, 28, 29, 30, 1}));
}

TEST_F(CartTest, prg_table_entry_flags_select_ram_and_open_bus) {
    Cart cart(0, 32 * 1024);
    cart.load();
    cyc_cart.wram[0x3123] = 0xAB;
    // An entry is a byte offset for a 4 KB slot plus flag bits. Slot 1 is $9000, so $9123 reads
    // work RAM at 0x3000 + 0x123 = 0x3123, the byte set above.
    cyc_cart.prg_off[1] = CYC_PRG_RAM | 0x3000;
    cyc_cart.prg_off[2] = CYC_PRG_OPEN_BUS;
    EXPECT_EQ(cyc_cart_prg_byte(0x9123, 0x40), 0xAB);
    EXPECT_EQ(cyc_cart_prg_byte(0xA123, 0x40), 0x40);
    EXPECT_TRUE(cyc_cart_addr_in_prg_rom(0x8000));
    EXPECT_FALSE(cyc_cart_addr_in_prg_rom(0x9000));
    EXPECT_FALSE(cyc_cart_addr_in_prg_rom(0xA000));
    EXPECT_FALSE(cyc_cart_addr_in_prg_rom(0x7FFF));
    EXPECT_GE(cyc_bus_prg_page(0x9000), 0x80000);
    EXPECT_GE(cyc_bus_prg_page(0xA000), 0x40000);
    EXPECT_EQ(cyc_bus_prg_page(0xF000), 7);
}

// ---- Mapper table and reset ------------------------------------------------

TEST_F(CartTest, mapper_table_has_80_rows_and_refuses_unknown_mappers) {
    EXPECT_EQ(cyc_cart_mapper_count, 80u);
    EXPECT_FALSE(cyc_cart_mapper_supported(30));
    for (int m : {0, 1, 2, 3, 4, 7, 20, 66, 552}) EXPECT_TRUE(cyc_cart_mapper_supported(m)) << m;
    ASSERT_NE(cyc_cart_find_mapper(4), nullptr);
    EXPECT_EQ(cyc_cart_find_mapper(4)->ppu_watch, 1);
    EXPECT_EQ(cyc_cart_find_mapper(2)->ppu_watch, 0);
}

// prg and chr are the pages expected after loading. mirroring is 0 for horizontal, 1 for vertical,
// and 2 or 3 for the lower or upper single screen.
struct ResetCase {
    int mapper;
    uint32_t prg_size;
    bool vertical;
    std::vector<uint32_t> prg;
    std::vector<uint32_t> chr;
    uint8_t mirroring;
};

TEST_F(CartTest, reset_sets_the_start_banks_of_each_board) {
    const std::vector<uint32_t> chr_linear = {0, 1, 2, 3, 4, 5, 6, 7};
    const ResetCase cases[] = {
        {0, 16 * 1024, false, {0, 1, 2, 3, 0, 1, 2, 3}, chr_linear, 0},
        {0, 32 * 1024, true, {0, 1, 2, 3, 4, 5, 6, 7}, chr_linear, 1},
        {2, 128 * 1024, false, {0, 1, 2, 3, 28, 29, 30, 31}, chr_linear, 0},
        {2, 128 * 1024, true, {0, 1, 2, 3, 28, 29, 30, 31}, chr_linear, 1},
        {3, 32 * 1024, false, {0, 1, 2, 3, 4, 5, 6, 7}, chr_linear, 0},
        {7, 256 * 1024, true, {0, 1, 2, 3, 4, 5, 6, 7}, chr_linear, 2},
        {66, 128 * 1024, false, {0, 1, 2, 3, 4, 5, 6, 7}, chr_linear, 0},
    };
    for (const ResetCase &rc : cases) {
        SCOPED_TRACE(testing::Message() << "mapper " << rc.mapper << " prg " << rc.prg_size);
        // 32 KB of CHR gives 32 pages, so finding 0 to 7 shows that bank 0 was chosen and is no
        // result of wrapping in an 8 KB image.
        Cart cart(rc.mapper, rc.prg_size, 32 * 1024);
        cart.img.vertical = rc.vertical;
        cart.load();
        EXPECT_EQ(test_prg_pages(), rc.prg);
        EXPECT_EQ(test_chr_pages(), rc.chr);
        // Mapper 7 gives 2 although its image says vertical, because the board picks a single
        // screen itself; the other boards here follow the image's setting.
        EXPECT_EQ(cyc_cart.mirroring, rc.mirroring);
        EXPECT_EQ(cyc_cart.cpu_tick, 0);
        EXPECT_EQ(cyc_cart.ppu_watch, 0);
        EXPECT_EQ(cyc_cart.wram_present, 0);
    }
}

// Volatile RAM comes first in wram and battery RAM after it. With 8 KB of each, 0x10 is cleared by
// a reset while 0x2010, which lies past 0x2000, is kept.
TEST_F(CartTest, reset_clears_board_registers_but_keeps_nvram_and_battery_exram) {
    Cart cart(0, 32 * 1024);
    cart.img.prg_ram = 8192;
    cart.img.prg_nvram = 8192;
    cart.img.battery = true;
    cart.load();
    EXPECT_EQ(cyc_cart.wram_present, 1);
    EXPECT_EQ(cyc_cart.wram_size, 16384u);
    cyc_cart.wram[0x10] = 1;
    cyc_cart.wram[0x2010] = 2;
    cyc_cart.exram[5] = 3;
    cyc_cart.latch = 9;
    cyc_cart.irq_out = 1;
    cyc_cart_reset();
    EXPECT_EQ(cyc_cart.wram[0x10], 0);
    EXPECT_EQ(cyc_cart.wram[0x2010], 2);
    EXPECT_EQ(cyc_cart.exram[5], 3);
    EXPECT_EQ(cyc_cart.latch, 0);
    EXPECT_FALSE(cyc_cart_irq_line());

    // Without a battery nothing is kept. Offset 0x2010 now lies past the 8 KB the image claims,
    // and the reset has to clear it as well.
    cart.img.battery = false;
    cart.img.prg_nvram = 0;
    cart.load();
    cyc_cart.wram[0x2010] = 2;
    cyc_cart.exram[5] = 3;
    cyc_cart_reset();
    EXPECT_EQ(cyc_cart.wram[0x2010], 0);
    EXPECT_EQ(cyc_cart.exram[5], 0);
}

TEST_F(CartTest, chr_ram_slots_are_writable_and_chr_rom_slots_are_not) {
    Cart rom(0, 32 * 1024);
    rom.load();
    for (uint8_t w : cyc_cart.chr_writable) EXPECT_EQ(w, 0);
    Cart ram(0, 32 * 1024, 0);
    ram.load();
    EXPECT_EQ(cyc_cart.chr_is_ram, 1);
    for (uint8_t w : cyc_cart.chr_writable) EXPECT_EQ(w, 1);
}

// ---- CPU side ----------------------------------------------------------------

TEST_F(CartTest, nrom_reads_below_8000_are_not_driven_without_prg_ram) {
    Cart cart(0, 32 * 1024);
    cart.load();
    uint8_t v = 0x5F;
    EXPECT_FALSE(cyc_cart_read(0x5000, &v));
    EXPECT_FALSE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v, 0x5F);
    cyc_cart_write(0x6000, 0x12);  // goes nowhere
    EXPECT_EQ(cyc_cart.wram[0], 0);

    cart.img.prg_ram = 8192;
    cart.load();
    cyc_cart_write(0x6000, 0x12);
    cyc_cart_write(0x7FFF, 0x34);
    EXPECT_FALSE(cyc_cart_read(0x5000, &v));
    EXPECT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v, 0x12);
    EXPECT_TRUE(cyc_cart_read(0x7FFF, &v));
    EXPECT_EQ(v, 0x34);
}

TEST_F(CartTest, prg_ram_larger_than_the_record_stays_inside_it) {
    Cart cart(0, 32 * 1024);
    cart.img.prg_ram = 256 * 1024;  // a header may claim more than the record holds
    cart.load();
    // $7FFF is 0x1FFF into the window at $6000, so the access would land at 0x1F000 + 0x1FFF =
    // 0x20FFF. It wraps by 0x20000 to 0xFFF instead of leaving the array.
    cyc_cart.wram_off = 0x1F000;
    cyc_cart_write(0x7FFF, 0x77);
    EXPECT_EQ(cyc_cart.wram[0xFFF], 0x77);
    uint8_t v = 0;
    EXPECT_TRUE(cyc_cart_read(0x7FFF, &v));
    EXPECT_EQ(v, 0x77);
}

// Global because the watch callback takes no user pointer through which a test could pass its own
// list; the test clears it first.
std::vector<std::pair<uint32_t, uint8_t>> watch_calls;
void record_watch(uint32_t index, uint8_t value) {
    watch_calls.push_back({index, value});
    // Indexes below 2048 are not PRG RAM, so that much is taken off to reach wram. The old byte
    // must still be in place while the callback runs.
    EXPECT_NE(cyc_cart.wram[index - 2048], value) << "the callback runs before the store";
}

TEST_F(CartTest, watched_prg_ram_byte_calls_back_only_on_change) {
    Cart cart(0, 32 * 1024);
    cart.img.prg_ram = 8192;
    cart.load();
    watch_calls.clear();
    cyc_write_watch_callback = record_watch;
    // PRG RAM writes are checked only when this switch is on and the byte's own flag is set. $6105
    // is offset 0x105, hence index 2048 + 0x105 = 2309.
    cyc_ramview_wram_watch = 1;
    cyc_write_watch[2048 + 0x105] = 1;
    cyc_cart_write(0x6105, 0x00);  // same value
    cyc_cart_write(0x6105, 0x42);
    cyc_cart_write(0x6106, 0x42);  // unwatched
    ASSERT_EQ(watch_calls.size(), 1u);
    EXPECT_EQ(watch_calls[0].first, 2048u + 0x105);
    EXPECT_EQ(watch_calls[0].second, 0x42);
    EXPECT_EQ(cyc_cart.wram[0x105], 0x42);

    cyc_ramview_wram_watch = 0;  // the RAM views do not watch PRG RAM
    cyc_cart_write(0x6105, 0x43);
    EXPECT_EQ(watch_calls.size(), 1u);
    cyc_write_watch_callback = [](uint32_t, uint8_t) {};
}

// ---- Discrete boards -----------------------------------------------------------

TEST_F(CartTest, uxrom_switches_the_low_16k_and_keeps_the_last_fixed) {
    Cart cart(2, 128 * 1024);
    cart.load();
    cyc_cart_write(0x8000, 5);
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{20, 21, 22, 23, 28, 29, 30, 31}));
    cyc_cart_write(0xFFFF, 0xFF);  // no conflict without submapper 2: bank 255 wraps to 7
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{28, 29, 30, 31, 28, 29, 30, 31}));
    EXPECT_EQ(cyc_cart.latch, 0xFF);
}

TEST_F(CartTest, uxrom_submapper_2_ands_the_value_with_the_rom_byte) {
    Cart cart(2, 128 * 1024, 8192, 2);
    // The ROM drives the bus during the write too, so the board sees 0xFF & 0x03 = 3 and maps
    // pages 12 to 15. The byte is patched before load(), which hands the image over.
    cart.prg[0x1C000 + 0x123] = 0x03;  // $C123 in the fixed last bank
    cart.load();
    cyc_cart_write(0xC123, 0xFF);
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{12, 13, 14, 15, 28, 29, 30, 31}));
}

TEST_F(CartTest, cnrom_switches_8k_chr_with_conflicts_on_submapper_2) {
    Cart plain(3, 32 * 1024, 32 * 1024);
    plain.load();
    cyc_cart_write(0x8000, 2);
    EXPECT_EQ(test_chr_pages(), (std::vector<uint32_t>{16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    Cart conflict(3, 32 * 1024, 32 * 1024, 2);
    conflict.prg[0x10] = 0x01;
    conflict.load();
    cyc_cart_write(0x8010, 0xFF);
    EXPECT_EQ(test_chr_pages(), (std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST_F(CartTest, axrom_selects_32k_bank_and_one_screen_page) {
    Cart cart(7, 256 * 1024);
    cart.load();
    cyc_cart_write(0x8000, 0x10);
    EXPECT_EQ(cyc_cart.mirroring, 3);
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    cyc_cart_write(0x8000, 0x0B);  // bank 3 (bits 0-2), lower page
    EXPECT_EQ(cyc_cart.mirroring, 2);
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{24, 25, 26, 27, 28, 29, 30, 31}));
}

TEST_F(CartTest, gxrom_selects_prg_from_bits_4_5_and_chr_from_bits_0_1) {
    Cart cart(66, 128 * 1024, 32 * 1024);
    cart.load();
    cyc_cart_write(0x8000, 0x21);
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(test_chr_pages(), (std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15}));
}

// NROM-368: a 48 KB image ends at $FFFF and shows its first 14 KB from
// $4800 up; below $4800 nothing answers.
TEST_F(CartTest, nrom_image_over_32k_maps_its_end_at_ffff_and_the_rest_from_4800) {
    // 48 KB is 12 pages and the last 8 fill $8000-$FFFF, so $8000 shows offset $4000, and a lower
    // address reads offset address - $4000: $6000 gives $2000, page 2, stored as 3.
    Cart cart(0, 48 * 1024);
    cart.load();
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9, 10, 11}));
    uint8_t v = 0x47;
    EXPECT_FALSE(cyc_cart_read(0x47FF, &v));
    EXPECT_EQ(v, 0x47);
    EXPECT_TRUE(cyc_cart_read(0x4800, &v));
    EXPECT_EQ(v, 1);  // image offset $0800, page 0
    EXPECT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v, 3);  // offset $2000
    EXPECT_TRUE(cyc_cart_read(0x7FFF, &v));
    EXPECT_EQ(v, 4);  // offset $3FFF, just before what $8000 shows
    // A 40 KB image: only $6000-$7FFF lies inside it.
    Cart smaller(0, 40 * 1024);
    // Here $8000 shows offset $2000, so $6000 is offset 0 and $5FFF would fall before the image's
    // start.
    smaller.load();
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(cyc_cart_read(0x5FFF, &v));
    EXPECT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v, 1);
}

TEST_F(CartTest, nrom_ignores_register_writes) {
    Cart cart(0, 32 * 1024);
    cart.load();
    cyc_cart_write(0x8000, 0xFF);
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cyc_cart.latch, 0);
}

// ---- PPU side --------------------------------------------------------------------

TEST_F(CartTest, pattern_reads_go_through_the_chr_table) {
    Cart cart(3, 32 * 1024, 32 * 1024);
    cart.load();
    EXPECT_EQ(cyc_cart_chr_read(0x0000), 1);
    EXPECT_EQ(cyc_cart_chr_read(0x1FFF), 8);
    cyc_cart_write(0x8000, 3);
    EXPECT_EQ(cyc_cart_chr_read(0x0400), 26);  // page 25
}

TEST_F(CartTest, mapper_185_hides_chr_until_two_ppu_data_reads) {
    Cart cart(185, 32 * 1024);
    cart.load();
    // While CHR is hidden, the low address byte comes back with bit 0 set: $0123 gives 0x23 and
    // $0124 gives 0x25.
    EXPECT_EQ(cyc_cart_chr_read(0x0123), 0x23);
    cyc_board_185_count_ppu_read();
    cyc_board_185_count_ppu_read();
    EXPECT_EQ(cyc_cart_chr_read(0x0124), 0x25);
    // The first two counted reads leave CHR hidden; after the third the real byte of page 0
    // appears, which is 1.
    cyc_board_185_count_ppu_read();
    EXPECT_EQ(cyc_cart_chr_read(0x0124), 1);
}

// ---- Dump and hash ----------------------------------------------------------------

TEST_F(CartTest, hash_follows_the_bank_registers) {
    Cart cart(2, 128 * 1024);
    cart.load();
    uint64_t h0 = cyc_cart_hash(7);
    EXPECT_EQ(cyc_cart_hash(7), h0);
    cyc_cart_write(0x8000, 1);
    uint64_t h1 = cyc_cart_hash(7);
    EXPECT_NE(h1, h0);
    cyc_cart_write(0x8000, 8);  // bank 8 wraps to the start banks; only the latch differs
    EXPECT_EQ(test_prg_pages(), (std::vector<uint32_t>{0, 1, 2, 3, 28, 29, 30, 31}));
    EXPECT_NE(cyc_cart_hash(7), h0) << "the latch is part of the hash";
}

TEST_F(CartTest, dump_lists_the_bank_tables_and_common_registers) {
    Cart cart(7, 256 * 1024);
    cart.load();
    // 0x12 has bit 4 set, hence mirroring 3, and selects 32 KB bank 2, whose offset 2 * 0x8000 =
    // 0x10000 appears in prg_off[0].
    cyc_cart_write(0x8000, 0x12);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    cyc_cart_dump_text(f);
    // buf and len are valid only once the stream is flushed or closed, so this comes before the
    // string is built; the buffer then has to be freed by the caller.
    fclose(f);
    std::string text(buf, len);
    free(buf);
    EXPECT_NE(text.find("cart.prg_off[0] 010000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cart.mirroring 03\n"), std::string::npos);
    EXPECT_NE(text.find("cart.latch 12\n"), std::string::npos);
    EXPECT_EQ(text.find("cart.vrc_chr"), std::string::npos);
}

}  // namespace
