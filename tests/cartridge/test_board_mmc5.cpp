// MMC5: PRG and CHR banking, PRG RAM and its protection, nametable sources,
// and the frame tracking driven through the board's doorways the way the PPU
// and the bus call them.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"

namespace {

using entries = std::vector<uint32_t>;
// Checks the MMC5 board by its effects, reading and writing as the CPU and PPU would, and by its
// fields in cyc_cart.mmc5. The fixture loads a cart with 64 KB of RAM before each test and
// restores the board services afterwards. Bank tests write registers and compare offsets. Frame
// tests switch rendering on through $2001, play prerender and then whole lines, because the board
// finds a line's start from a run of identical name fetches. Timer and sound tests advance with
// cyc_cart_tick instead.
constexpr uint32_t KB = 1024;
constexpr uint32_t OPEN = CYC_PRG_OPEN_BUS;

// The offset of one 4 KB half of an 8 KB bank: rom8(31, 1) is 31 * 8 + 4 = 252 KB, the last page
// of the 256 KB ROM.
uint32_t rom8(uint32_t bank, int half) {
    return bank * 8 * KB + (uint32_t)half * 4 * KB;
}
uint32_t ram(uint32_t offset) {
    return CYC_PRG_RAM | offset;
}

uint64_t cycles;
uint8_t data_bus;

struct Mmc5 : ::testing::Test {
    std::vector<uint8_t> prg = std::vector<uint8_t>(256 * KB);  // 32 banks of 8 KB
    std::vector<uint8_t> chr = std::vector<uint8_t>(512 * KB);
    // Copied when the fixture is built, before SetUp changes the services, so that TearDown can
    // put the earlier ones back.
    cyc_board_host keep = cyc_board_services;

    void load(uint32_t prg_ram, uint32_t prg_nvram) {
        test_cart_image img;
        img.prg = prg.data();
        img.prg_size = (uint32_t)prg.size();
        img.chr = chr.data();
        img.chr_size = (uint32_t)chr.size();
        img.mapper = 5;
        img.prg_ram = prg_ram;
        img.prg_nvram = prg_nvram;
        test_cart_load(img);
    }
    void SetUp() override {
        cycles = 1000;
        cyc_board_services.cpu_cycles = &cycles;
        cyc_board_services.data_bus = &data_bus;
        // A byte cannot number 512 pages, so pages 256-511 repeat 0-255. The pattern is written
        // before load, so the cart is loaded with it in place.
        for (size_t i = 0; i < chr.size(); i++) chr[i] = (uint8_t)(i / KB);
        load(64 * KB, 0);
    }
    void TearDown() override {
        test_cart_unload();
        cyc_board_services = keep;
    }
    static void w(uint16_t a, uint8_t v) { cyc_cart_write(a, v); }
    static entries prg_entries() { return entries(cyc_cart.prg_off, cyc_cart.prg_off + 8); }
    // The 1 KB CHR page a pattern read sees, read through the board.
    static uint32_t chr_page(uint16_t a) {
        uint8_t v = cyc_cart_chr_read(a);
        cyc_cart_ppu_read_done(false);
        // The byte shows only the low eight bits of the page, so page 261 reads as 5. It proves
        // that read and address agree, and the address then supplies the full number.
        EXPECT_EQ(v, (uint8_t)(cyc_board_mmc5_chr_address(a) / KB));
        return cyc_board_mmc5_chr_address(a) / KB;
    }
};

// ---- PRG ---------------------------------------------------------------------

TEST_F(Mmc5, ram_banks_by_prg_ram_size_and_chip_split) {
    // Bit 2 of the bank picks the chip and the lower bits the 8 KB bank in it. With 32 + 32 KB,
    // bank 1 has bit 2 clear and means the NVRAM, which starts at 32 KB: 32 + 8 = 40 KB. Bank 6
    // has it set, and 6 AND 3 = 2 gives 16 KB in the volatile chip. A single 64 KB chip uses three
    // bits, so 9 wraps to 1.
    struct {
        const char *name;
        uint32_t ram, nvram;
        uint8_t bank;
        uint32_t entry;
    } cases[] = {
        {"no RAM", 0, 0, 0, OPEN},
        {"8 KB, bit 2 clear", 8 * KB, 0, 3, ram(0)},
        {"8 KB, bit 2 set", 8 * KB, 0, 4, OPEN},
        {"16 KB, first chip", 16 * KB, 0, 3, ram(0)},
        {"16 KB, second chip", 0, 16 * KB, 5, ram(8 * KB)},
        {"32 KB, bank 3", 32 * KB, 0, 3, ram(24 * KB)},
        {"32 KB, bit 2 set", 32 * KB, 0, 6, OPEN},
        {"64 KB, bank 5", 64 * KB, 0, 5, ram(40 * KB)},
        {"64 KB, bank 9 wraps", 64 * KB, 0, 9, ram(8 * KB)},
        // Two chips: the battery-backed one sits behind the volatile one.
        {"8 + 8 KB, NVRAM", 8 * KB, 8 * KB, 1, ram(8 * KB)},
        {"8 + 8 KB, RAM", 8 * KB, 8 * KB, 5, ram(0)},
        {"32 + 32 KB, NVRAM bank 1", 32 * KB, 32 * KB, 1, ram(40 * KB)},
        {"32 + 32 KB, RAM bank 2", 32 * KB, 32 * KB, 6, ram(16 * KB)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.ram, c.nvram);
        EXPECT_EQ(cyc_board_mmc5_ram_offset(c.bank), c.entry);
        // The same bank through $5114 in mode 3 fills the $8000 window.
        w(0x5114, c.bank);
        EXPECT_EQ(cyc_cart.prg_off[0], c.entry);
        EXPECT_EQ(cyc_cart.prg_off[1], c.entry == OPEN ? OPEN : c.entry + 4 * KB);
        EXPECT_EQ(cyc_cart_addr_in_prg_rom(0x8000), false);
    }
}

TEST_F(Mmc5, prg_modes_map_rom_and_ram_windows) {
    // Bit 7 of a bank register picks ROM, and larger windows drop low bank bits. Mode 0 takes $87
    // AND $7C = 4, so 8 KB banks 4-7. Mode 1 makes banks even: $85 becomes 4, and $0B becomes 10
    // although its bit 7 is clear, since the last window is always ROM. $03 in $5115 is RAM, bank
    // 2 after rounding, at 16 KB.
    struct {
        const char *name;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        entries expect;
    } cases[] = {
        {"power-on: mode 3, $80 $81 $82, last bank", {},
         {rom8(0, 0), rom8(0, 1), rom8(1, 0), rom8(1, 1), rom8(2, 0), rom8(2, 1), rom8(31, 0),
          rom8(31, 1)}},
        {"mode 0: 32 KB from $5117 AND $7C", {{0x5100, 0}, {0x5117, 0x87}},
         {rom8(4, 0), rom8(4, 1), rom8(5, 0), rom8(5, 1), rom8(6, 0), rom8(6, 1), rom8(7, 0),
          rom8(7, 1)}},
        {"mode 1: ROM halves", {{0x5100, 1}, {0x5115, 0x85}, {0x5117, 0x0B}},
         {rom8(4, 0), rom8(4, 1), rom8(5, 0), rom8(5, 1), rom8(10, 0), rom8(10, 1), rom8(11, 0),
          rom8(11, 1)}},
        {"mode 1: RAM in the first half", {{0x5100, 1}, {0x5115, 0x03}},
         {ram(16 * KB), ram(20 * KB), ram(24 * KB), ram(28 * KB), rom8(30, 0), rom8(30, 1),
          rom8(31, 0), rom8(31, 1)}},
        {"mode 2: RAM at $C000, the last window always ROM",
         {{0x5100, 2}, {0x5115, 0x82}, {0x5116, 0x05}, {0x5117, 0x03}},
         {rom8(2, 0), rom8(2, 1), rom8(3, 0), rom8(3, 1), ram(40 * KB), ram(44 * KB), rom8(3, 0),
          rom8(3, 1)}},
        {"mode 3: four 8 KB windows", {{0x5114, 0x01}, {0x5115, 0x9F}, {0x5116, 0x80}},
         {ram(8 * KB), ram(12 * KB), rom8(31, 0), rom8(31, 1), rom8(0, 0), rom8(0, 1),
          rom8(31, 0), rom8(31, 1)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(64 * KB, 0);
        for (auto [a, v] : c.writes) w(a, v);
        EXPECT_EQ(prg_entries(), c.expect);
    }
}

TEST_F(Mmc5, prg_ram_writes_need_the_protect_pair_2_1) {
    w(0x5114, 0x00);  // RAM bank 0 at $8000
    w(0x5113, 0x01);  // RAM bank 1 at $6000
    struct {
        uint8_t p0, p1;
        bool writes;
    } cases[] = {{1, 2, false}, {2, 2, false}, {2, 1, true}, {3, 1, false}, {0x06, 0x05, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.p0) << "," << int(c.p1));
        // Both bytes are cleared so that a refused write shows as 0. With bank 0 at $8000 and bank
        // 1 at $6000, $8123 lands at offset $0123 and $6123 at $2000 + $0123 = $2123. Only the low
        // two bits of each protect register count, so 6 and 5 act as 2 and 1.
        cyc_cart.wram[0x0123] = cyc_cart.wram[0x2123] = 0;
        w(0x5102, c.p0);
        w(0x5103, c.p1);
        w(0x8123, 0x5A);
        w(0x6123, 0xA5);
        EXPECT_EQ(cyc_cart.wram[0x0123], c.writes ? 0x5A : 0);
        EXPECT_EQ(cyc_cart.wram[0x2123], c.writes ? 0xA5 : 0);
    }
    uint8_t v = 0;
    EXPECT_TRUE(cyc_cart_read(0x6123, &v));
    EXPECT_EQ(v, 0xA5);
    // A ROM window ignores writes whatever the protection.
    w(0x5114, 0x80);
    // The last case left RAM writes enabled, so only the ROM window can be what turns this write
    // away.
    w(0x8123, 0x11);
    EXPECT_EQ(cyc_cart.wram[0x0123], 0x5A);
}

TEST_F(Mmc5, open_bus_ram_is_not_driven) {
    load(8 * KB, 0);
    // With 8 KB of RAM a bank with bit 2 set selects no chip. The 0x47 put in v beforehand shows
    // that an undriven read leaves it alone.
    w(0x5113, 0x04);
    uint8_t v = 0x47;
    EXPECT_FALSE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v, 0x47);
    w(0x5113, 0x00);
    EXPECT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_TRUE(cyc_cart_read(0x5C00, &v)) << "ExRAM starts in mode 3";
    w(0x5104, 0x01);
    EXPECT_FALSE(cyc_cart_read(0x5C00, &v)) << "ExRAM in mode 0-1 is not readable";
    EXPECT_FALSE(cyc_cart_read(0x5800, &v));
}

// ---- CHR ---------------------------------------------------------------------

TEST_F(Mmc5, chr_page_sizes_and_upper_bits) {
    // The page is the register times the window size, plus the offset inside the window: $5127 = 2
    // with 8 KB windows puts $0C00 at 2 * 8 + 3 = 19. In 1 KB mode $5130 adds 256 pages per step,
    // so 1 and 5 make 261, while 3 and $FF make 1023, which wraps to 511 in a 512-page ROM.
    struct {
        const char *name;
        uint8_t mode, upper;
        uint16_t reg;
        uint8_t value;
        uint16_t address;
        uint32_t page;
    } cases[] = {
        {"8 KB: $5127", 0, 0, 0x5127, 2, 0x0C00, 19},
        {"4 KB: $5123 for $0000", 1, 0, 0x5123, 3, 0x0400, 13},
        {"4 KB: $5127 for $1000", 1, 0, 0x5127, 5, 0x1400, 21},
        {"2 KB: $5121", 2, 0, 0x5121, 7, 0x0400, 15},
        {"1 KB: $5126", 3, 0, 0x5126, 0x40, 0x1800, 0x40},
        {"1 KB with $5130 = 1", 3, 1, 0x5120, 5, 0x0000, 261},
        {"wraps at the CHR size", 3, 3, 0x5122, 0xFF, 0x0800, 1023 & 511},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w(0x5101, c.mode);
        w(0x5130, c.upper);
        w(c.reg, c.value);
        EXPECT_EQ(chr_page(c.address), c.page);
    }
}

// ---- Frame tracking ------------------------------------------------------------

// The reads the PPU makes for one rendered line of tile row `row`: 32 tiles,
// eight sprite slots, the first two tiles of the next line and the two dummy
// name fetches, which repeat the next line's first fetch.
std::vector<uint16_t> line_reads(int row) {
    // The mask wraps tiles 32 and 33 to columns 0 and 1 of the same row. Row -1 counts as tile row
    // 0, because C++ division rounds toward zero.
    auto name = [](int r, int t) { return (uint16_t)(0x2000 + (r / 8) * 32 + (t & 31)); };
    std::vector<uint16_t> a;
    // Starts at 2 because a line's first two tiles are read at the end of the line before. Each
    // tile takes four reads: name, attribute and two pattern planes eight bytes apart, 128 in all.
    for (int t = 2; t < 34; t++) {
        a.push_back(name(row, t));
        a.push_back(0x23C0);
        a.push_back(0x1000);
        a.push_back(0x1008);
    }
    for (int s = 0; s < 8; s++) {
        // Each slot makes only two equal name reads before its pattern reads, so sprites cannot
        // produce the run of three that starts a line.
        a.push_back(0x20FF);
        a.push_back(0x20FF);
        a.push_back(0x0000);
        a.push_back(0x0008);
    }
    for (int t = 0; t < 2; t++) {
        a.push_back(name(row + 1, t));
        a.push_back(0x23C0);
        a.push_back(0x1000);
        a.push_back(0x1008);
    }
    // Together with the first read of the next line these make three equal fetches. A line is 128
    // + 32 + 8 + 2 = 170 reads, and tests below index into that layout.
    a.push_back(name(row + 1, 2));
    a.push_back(name(row + 1, 2));
    return a;
}

void read(uint16_t a) {
    uint8_t b = 0;
    if (a & 0x2000)
        cyc_cart_nametable_read(a, true, &b);
    else
        cyc_cart_chr_read(a);
    cyc_cart_ppu_read_done(true);
    cyc_cart_ppu_read_done(false);
}

// The pre-render line's tail: the reads of dots 321-340.
void prerender() {
    // The last ten reads are two tiles of four reads and the two repeated name fetches. Passing
    // row -1 makes them belong to row 0, the line about to start.
    std::vector<uint16_t> a = line_reads(-1);
    for (size_t i = a.size() - 10; i < a.size(); i++) read(a[i]);
}
void render_line(int row) {
    for (uint16_t a : line_reads(row)) read(a);
}

TEST_F(Mmc5, three_identical_name_fetches_start_the_frame_and_its_lines) {
    const cyc_board_mmc5 &m = cyc_cart.mmc5;
    w(0x2001, 0x18);
    prerender();
    EXPECT_EQ(m.in_frame, 0);
    EXPECT_EQ(m.repeats, 2);
    read(0x2002);  // line 0's first fetch: the third identical one
    EXPECT_EQ(m.repeats, 3);
    EXPECT_EQ(m.in_frame, 0);
    read(0x23C0);
    EXPECT_EQ(m.in_frame, 1);
    EXPECT_EQ(m.line, 0);
    EXPECT_EQ(m.fetch, 1);
    for (int i = 2; i < (int)line_reads(0).size(); i++) read(line_reads(0)[i]);
    render_line(1);
    EXPECT_EQ(m.line, 1);
    render_line(2);
    EXPECT_EQ(m.line, 2);
}

TEST_F(Mmc5, scanline_irq_rises_on_the_compare_line_and_5204_clears_only_pending) {
    const cyc_board_mmc5 &m = cyc_cart.mmc5;
    w(0x2001, 0x18);
    w(0x5203, 3);
    w(0x5204, 0x80);
    prerender();
    for (int row = 0; row < 3; row++) render_line(row);
    EXPECT_FALSE(cyc_cart_irq_line());
    const std::vector<uint16_t> l3 = line_reads(3);
    read(l3[0]);
    EXPECT_FALSE(cyc_cart_irq_line()) << "the third identical fetch only arms the line";
    read(l3[1]);
    EXPECT_EQ(m.line, 3);
    EXPECT_TRUE(cyc_cart_irq_line());
    uint8_t v = 0;
    ASSERT_TRUE(cyc_cart_read(0x5204, &v));
    // Bit 7 is the pending IRQ and bit 6 the in-frame flag. Reading clears bit 7 alone, which
    // lowers the IRQ line and makes the second read return 0x40.
    EXPECT_EQ(v, 0xC0);
    EXPECT_FALSE(cyc_cart_irq_line());
    EXPECT_EQ(m.in_frame, 1);
    ASSERT_TRUE(cyc_cart_read(0x5204, &v));
    EXPECT_EQ(v, 0x40);
    // Disabled, the flag still rises but the line stays low.
    w(0x5204, 0);
    w(0x5203, 4);
    for (size_t i = 2; i < l3.size(); i++) read(l3[i]);
    render_line(4);
    EXPECT_EQ(m.irq_pending, 1);
    EXPECT_FALSE(cyc_cart_irq_line());
}

TEST_F(Mmc5, the_frame_ends_after_three_idle_cycles_or_at_the_nmi_vector) {
    const cyc_board_mmc5 &m = cyc_cart.mmc5;
    w(0x2001, 0x18);
    w(0x5201, 16);
    prerender();
    render_line(0);
    ASSERT_EQ(m.in_frame, 1);
    cyc_cart_tick();
    cyc_cart_tick();
    EXPECT_EQ(m.in_frame, 1);
    // Three ticks in a row without a PPU read end the frame. This read restarts that count, so the
    // frame survives four ticks in all and ends on the fifth.
    read(0x2000);  // a read keeps it in the frame
    cyc_cart_tick();
    cyc_cart_tick();
    EXPECT_EQ(m.in_frame, 1);
    cyc_cart_tick();
    EXPECT_EQ(m.in_frame, 0);
    EXPECT_EQ(m.split_y, 16);
    // $FFFF lies outside the PPU's 14-bit address space, so the first fetch of the next frame
    // cannot pass for a repeat of an old one.
    EXPECT_EQ(m.last_nt, 0xFFFF);

    prerender();
    render_line(0);
    render_line(1);
    ASSERT_EQ(m.in_frame, 1);
    cyc_cart_read_snoop(0xFFFA, 0x00);
    EXPECT_EQ(m.in_frame, 0);
    EXPECT_EQ(m.line, 0);
    EXPECT_EQ(m.split_y, 16);
    // Other reads of the vector page leave it alone.
    prerender();
    render_line(0);
    cyc_cart_read_snoop(0xFFFC, 0x00);
    EXPECT_EQ(m.in_frame, 1);
}

TEST_F(Mmc5, exram_writes_outside_the_frame_store_zero_in_modes_0_and_1) {
    struct {
        uint8_t mode;
        bool in_frame;
        uint8_t stored;
    } cases[] = {{0, false, 0}, {1, false, 0}, {1, true, 0x77}, {2, false, 0x77}, {3, false, 0x11}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.in_frame ? " in" : " out"));
        load(64 * KB, 0);
        // The seed keeps the three outcomes apart: 0x11 means the byte was left alone, as in mode
        // 3, 0x77 that the write was stored, and 0 that zero went in instead.
        cyc_cart.exram[5] = 0x11;
        w(0x2001, 0x18);
        if (c.in_frame) {
            prerender();
            render_line(0);
        }
        w(0x5104, c.mode);
        w(0x5C05, 0x77);
        EXPECT_EQ(cyc_cart.exram[5], c.stored);
        uint8_t v = 0;
        EXPECT_EQ(cyc_cart_read(0x5C05, &v), c.mode >= 2);
    }
}

// Which CHR register set a pattern read uses: with 8x16 sprites the
// background's fetches in the frame take set B and the sprites' set A, and a
// read outside rendering ($2007) the set written last; with 8x8 sprites set
// B is ignored and every read takes A, whichever set was written last.
TEST_F(Mmc5, chr_register_set_by_sprite_size_fetch_and_last_write) {
    enum where_t { VBLANK, BG_FETCH, SPRITE_FETCH, RENDERING_OFF };
    const char *const where_name[] = {"$2007 in vertical blank", "background fetch",
                                      "sprite fetch", "$2007 with rendering off in the frame"};
    const struct {
        bool tall;    // 8x16 sprites
        bool b_last;  // $5128-$512B written after $5120-$5127
        where_t where;
        char set;
    } cases[] = {
        {false, false, VBLANK, 'A'},       {false, true, VBLANK, 'A'},
        {false, false, BG_FETCH, 'A'},     {false, true, BG_FETCH, 'A'},
        {false, false, SPRITE_FETCH, 'A'}, {false, true, SPRITE_FETCH, 'A'},
        {false, false, RENDERING_OFF, 'A'}, {false, true, RENDERING_OFF, 'A'},
        {true, false, VBLANK, 'A'},        {true, true, VBLANK, 'B'},
        {true, false, BG_FETCH, 'B'},      {true, true, BG_FETCH, 'B'},
        {true, false, SPRITE_FETCH, 'A'},  {true, true, SPRITE_FETCH, 'A'},
        {true, false, RENDERING_OFF, 'A'}, {true, true, RENDERING_OFF, 'B'},
    };
    // Asks for the address without making a read, so the fetch position where the loop stopped
    // stays as it is.
    auto page_now = [](uint16_t a) { return cyc_board_mmc5_chr_address(a) / KB; };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tall ? "8x16" : "8x8") << " sprites, "
                                        << (c.b_last ? "B" : "A") << " written last, "
                                        << where_name[c.where]);
        load(64 * KB, 0);
        w(0x5101, 3);  // 1 KB pages: A is $5120-$5127 = 10-17, B $5128-$512B = 20-23
        w(0x2000, c.tall ? 0x20 : 0x00);
        auto write_a = [] {
            for (int i = 0; i < 8; i++) w((uint16_t)(0x5120 + i), (uint8_t)(10 + i));
        };
        auto write_b = [] {
            for (int i = 0; i < 4; i++) w((uint16_t)(0x5128 + i), (uint8_t)(20 + i));
        };
        if (c.b_last) {
            write_a();
            write_b();
        } else {
            write_b();
            write_a();
        }
        w(0x2001, 0x18);
        uint32_t low = 0, high = 0;  // the pages of $0400 and $1400
        if (c.where == VBLANK) {
            low = chr_page(0x0400);
            high = chr_page(0x1400);
        } else {
            prerender();
            const std::vector<uint16_t> l0 = line_reads(0);
            // Counts of reads in the layout of line_reads: 128 ends with the last background
            // tile's patterns, 129 adds the first fetch of the first sprite slot, and 64 stops
            // after 16 tiles. A change to that layout has to be carried over here.
            const int n = c.where == BG_FETCH ? 128 : c.where == SPRITE_FETCH ? 129 : 64;
            for (int i = 0; i < n; i++) read(l0[i]);
            EXPECT_EQ(cyc_cart.mmc5.in_frame, 1);
            if (c.where == RENDERING_OFF) {
                w(0x2001, 0x00);
                low = chr_page(0x0400);
                high = chr_page(0x1400);
                EXPECT_EQ(cyc_cart.mmc5.in_frame, 1);
            } else {
                EXPECT_EQ(cyc_cart.mmc5.bg_fetch, c.where == BG_FETCH) << int(cyc_cart.mmc5.fetch);
                low = page_now(0x0400);
                high = page_now(0x1400);
            }
        }
        // Set A gives $0400 register 1 and $1400 register 5; set B gives both
        // register 9 ($5129), its four pages serving each pattern table.
        EXPECT_EQ(low, c.set == 'A' ? 11u : 21u);
        EXPECT_EQ(high, c.set == 'A' ? 15u : 21u);
    }
}

TEST_F(Mmc5, nametable_quarters_take_ciram_exram_or_fill) {
    w(0x5105, 0xE4);  // quarter 0: CIRAM 0, 1: CIRAM 1, 2: ExRAM, 3: fill
    w(0x5106, 0x33);
    // Two attribute bits, repeated for the four quadrants of an attribute byte: 2 becomes 10101010
    // in binary, the 0xAA read at $2FC0 below.
    w(0x5107, 0x02);
    w(0x5104, 0x00);
    cyc_cart.exram[0x010] = 0x9C;
    EXPECT_EQ(cyc_cart_nametable_select(0x2010), 0);
    EXPECT_EQ(cyc_cart_nametable_select(0x2410), 0x400);
    uint8_t v = 0;
    EXPECT_FALSE(cyc_cart_nametable_read(0x2010, false, &v));
    EXPECT_FALSE(cyc_cart_nametable_read(0x2410, false, &v));
    EXPECT_TRUE(cyc_cart_nametable_read(0x2810, false, &v));
    EXPECT_EQ(v, 0x9C);
    EXPECT_TRUE(cyc_cart_nametable_read(0x2C10, false, &v));
    EXPECT_EQ(v, 0x33);
    EXPECT_TRUE(cyc_cart_nametable_read(0x2FC0, false, &v));
    EXPECT_EQ(v, 0xAA);
    // Writes: CIRAM left to the PPU, ExRAM stored, fill dropped.
    EXPECT_FALSE(cyc_cart_nametable_write(0x2411, 1));
    EXPECT_TRUE(cyc_cart_nametable_write(0x2811, 0x42));
    EXPECT_EQ(cyc_cart.exram[0x011], 0x42);
    EXPECT_TRUE(cyc_cart_nametable_write(0x2C12, 0x43));
    EXPECT_NE(cyc_cart.exram[0x012], 0x43);
    // ExRAM as plain RAM reads 0 as a nametable and takes no PPU writes.
    w(0x5104, 0x02);
    EXPECT_TRUE(cyc_cart_nametable_read(0x2810, false, &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(cyc_cart_nametable_write(0x2811, 0x55));
    EXPECT_EQ(cyc_cart.exram[0x011], 0x42);
}

TEST_F(Mmc5, split_tiles_come_from_exram_rows_of_the_split_scroll) {
    w(0x5104, 0x00);
    w(0x5200, 0x84);  // split left of tile 4
    w(0x5201, 8);     // starts at row 8: tile row 1
    w(0x5202, 0x03);
    for (int i = 0; i < 960; i++) cyc_cart.exram[i] = (uint8_t)(i & 0xFF);
    cyc_cart.exram[0x3C0] = 0xE4;  // attribute of tiles 0-3 of rows 0-3: quadrant values 0..3
    w(0x2001, 0x18);
    prerender();
    const std::vector<uint16_t> l0 = line_reads(0);
    read(l0[0]);  // tile 2, the third identical fetch
    uint8_t v = 0;
    // The tile fetch itself.
    ASSERT_TRUE(cyc_cart_nametable_read(0x2002, false, &v));
    EXPECT_EQ(v, 32 + 2) << "row 1, tile 2";
    EXPECT_EQ(cyc_cart.mmc5.in_split, 1);
    // Its pattern comes from the split bank.
    EXPECT_EQ(cyc_board_mmc5_chr_address(0x0010) / KB, 3u * 4);
    read(l0[1]);
    // A tile takes four reads and the line starts at tile 2, so read 8 is the name fetch of tile
    // 4, the first one right of the split.
    for (int i = 2; i < 9; i++) read(l0[i]);  // to tile 4
    EXPECT_EQ(cyc_cart.mmc5.in_split, 0);
    EXPECT_FALSE(cyc_cart_nametable_read(0x2004, false, &v));
}

TEST_F(Mmc5, the_timer_counts_from_the_cycle_after_its_write) {
    w(0x5209, 3);
    EXPECT_EQ(cyc_cart.mmc5.timer_run, 1);
    uint8_t v = 0;
    for (int i = 0; i < 3; i++) {
        // The clock moves before each tick, so the first tick falls in the cycle after the write.
        // A count of 3 stays quiet for three ticks and raises the IRQ on the fourth; reading $5209
        // then returns bit 7 and lowers the line.
        cycles++;
        cyc_cart_tick();
        EXPECT_FALSE(cyc_cart_irq_line()) << i;
    }
    cycles++;
    cyc_cart_tick();
    EXPECT_TRUE(cyc_cart_irq_line());
    ASSERT_TRUE(cyc_cart_read(0x5209, &v));
    EXPECT_EQ(v, 0x80);
    EXPECT_FALSE(cyc_cart_irq_line());
    ASSERT_TRUE(cyc_cart_read(0x5209, &v));
    EXPECT_EQ(v, 0x00);
}

TEST_F(Mmc5, multiplier_and_cl3_reads) {
    w(0x5205, 0xC3);
    w(0x5206, 0x7E);
    uint8_t lo = 0, hi = 0;
    ASSERT_TRUE(cyc_cart_read(0x5205, &lo));
    ASSERT_TRUE(cyc_cart_read(0x5206, &hi));
    EXPECT_EQ(lo | hi << 8, 0xC3 * 0x7E);
    w(0x5207, 0x40);
    w(0x5208, 0xC0);
    // The low six bits come back as passed in here. Of the two bits written to $5208, bit 7 reads
    // back as 1, while bit 6, which is set in $5207, reads as 0: 0x15 becomes 0x95.
    uint8_t v = 0x15;
    ASSERT_TRUE(cyc_cart_read(0x5208, &v));
    EXPECT_EQ(v, 0x95);
}

// ---- Sound ---------------------------------------------------------------------

TEST_F(Mmc5, pulse_period_length_and_pcm) {
    const cyc_board_mmc5 &m = cyc_cart.mmc5;
    // The channel is enabled first, because a $5003 write loads the length counter only while the
    // channel is on.
    w(0x5015, 0x01);
    w(0x5000, 0xBF);  // duty 2, halt off? bit 5 set: length halted
    w(0x5002, 0x40);
    w(0x5003, 0x00);  // period $040, length index 0: 10
    EXPECT_EQ(m.pulse[0].length, 10);
    // One duty step every 2 (P + 1) cycles.
    int changes = 0;
    uint8_t step = m.pulse[0].step;
    // Period $40 gives one step every 2 * 65 = 130 cycles, so these 1040 cycles hold eight steps,
    // a full round of the duty sequence.
    for (int i = 0; i < 16 * 0x41; i++) {
        cycles++;
        cyc_cart_tick();
        if (m.pulse[0].step != step) changes++, step = m.pulse[0].step;
    }
    EXPECT_EQ(changes, 8);
    // The length counter, unhalted, runs out after ten frame clocks.
    w(0x5000, 0x9F);
    w(0x5003, 0x00);
    // The length counter is clocked once in 7457 ticks. Reloaded to 10 by the $5003 write, it
    // stands at 1 after nine clocks and reaches 0 on the tenth.
    for (int i = 0; i < 9 * 7457; i++) cyc_cart_tick();
    EXPECT_EQ(m.pulse[0].length, 1);
    for (int i = 0; i < 7457; i++) cyc_cart_tick();
    EXPECT_EQ(m.pulse[0].length, 0);
    uint8_t v = 0;
    ASSERT_TRUE(cyc_cart_read(0x5015, &v));
    EXPECT_EQ(v, 0);
    // PCM: write mode.
    w(0x5011, 0x40);
    EXPECT_EQ(m.pcm_level, 0x40);
    // The first pulse has run out and the second was never enabled, so the PCM level alone makes
    // the sample, with its sign inverted.
    EXPECT_NEAR(cyc_cart_expansion_audio_sample(), -0x40 * 0.004420049150665695, 1e-12);
    w(0x5010, 0x80);
    w(0x5011, 0x00);
    EXPECT_TRUE(cyc_cart_irq_line());
    ASSERT_TRUE(cyc_cart_read(0x5010, &v));
    EXPECT_EQ(v, 0x81);
    EXPECT_FALSE(cyc_cart_irq_line());
    // Read mode: PRG reads of $8000-$BFFF feed the level.
    w(0x5010, 0x81);
    // $9000 and $A000 lie in the watched range and $C000 lies above it. The 0 read from $A000 does
    // not become the level: it raises the IRQ and leaves $22 standing.
    cyc_cart_read_snoop(0x9000, 0x22);
    EXPECT_EQ(m.pcm_level, 0x22);
    cyc_cart_read_snoop(0xC000, 0x33);
    EXPECT_EQ(m.pcm_level, 0x22);
    cyc_cart_read_snoop(0xA000, 0x00);
    EXPECT_EQ(m.pcm_level, 0x22);
    EXPECT_TRUE(cyc_cart_irq_line());
}

TEST_F(Mmc5, a_state_with_an_index_out_of_range_is_refused) {
    static cyc_cart_record s;
    s = cyc_cart;
    char why[80] = "";
    EXPECT_TRUE(cyc_board.state_check(&s, why, sizeof why));
    // The untouched copy has just passed, so a refusal comes from the field changed here. The
    // values lie one past their ranges: CHR modes run 0-3, a 1 KB table ends at $3FF and a duty
    // sequence has steps 0-7. Copying cyc_cart again before each change keeps it to one bad field
    // at a time.
    s.mmc5.chr_mode = 4;
    EXPECT_FALSE(cyc_board.state_check(&s, why, sizeof why));
    EXPECT_STREQ(why, "MMC5 chr_mode out of range");
    s = cyc_cart;
    s.mmc5.split_nt = 0x400;
    EXPECT_FALSE(cyc_board.state_check(&s, why, sizeof why));
    s = cyc_cart;
    s.mmc5.pulse[1].step = 8;
    EXPECT_FALSE(cyc_board.state_check(&s, why, sizeof why));
}

}  // namespace
