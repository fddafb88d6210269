// The Nintendo boards at register level: MMC1 and its SxROM variants, MMC2 /
// MMC4 latches, MMC3 with its IRQ counter, TxSROM, TQROM and the Namco 108
// boards. Expected banks are worked out by hand from the register values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "platform/plat.h"

namespace {

// An image whose PRG bytes hold their 4 KB page number and CHR bytes their
// 1 KB page number; chr_kb 0 gives 8 KB of CHR RAM.
struct Board {
    std::vector<uint8_t> prg, chr;
    test_cart_image img;
    Board(int mapper, uint32_t prg_kb, uint32_t chr_kb, int submapper = 0) {
        prg.resize(prg_kb * 1024);
        for (size_t i = 0; i < prg.size(); i++) prg[i] = (uint8_t)(i / 4096);
        img.prg = prg.data();
        img.prg_size = (uint32_t)prg.size();
        if (chr_kb) {
            chr.resize(chr_kb * 1024);
            for (size_t i = 0; i < chr.size(); i++) chr[i] = (uint8_t)(i / 1024);
            img.chr = chr.data();
            img.chr_size = (uint32_t)chr.size();
        }
        img.mapper = mapper;
        img.submapper = submapper;
    }
    Board &ram(uint32_t bytes) {
        img.prg_ram = bytes;
        return *this;
    }
    void load() { test_cart_load(img); }
};

using pages = std::vector<uint32_t>;

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        cyc_bus = {};
        cyc_bus.cycles = 1000;
    }
    void TearDown() override { test_cart_unload(); }
};

// ---- MMC1 --------------------------------------------------------------------

// One register write through the serial port: five writes of one bit each,
// on cycles far enough apart to count.
void mmc1_set(uint16_t address, uint8_t value) {
    for (int i = 0; i < 5; i++) {
        cyc_bus.cycles += 10;
        cyc_cart_write(address, (uint8_t)((value >> i) & 1));
    }
}

TEST_F(BoardTest, mmc1_powers_on_with_the_last_16k_fixed_at_c000) {
    Board(1, 256, 8).load();
    EXPECT_EQ(cyc_cart.ctrl, 0x0C);
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 2, 3, 60, 61, 62, 63}));
    EXPECT_EQ(test_chr_pages(), (pages{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cyc_cart.mirroring, 2);
    EXPECT_EQ(cyc_cart.ppu_watch, 1);
}

struct Mmc1ModeCase {
    uint8_t ctrl;
    pages prg;
    pages chr;
    uint8_t mirroring;
};

TEST_F(BoardTest, mmc1_control_register_chooses_prg_chr_modes_and_mirroring) {
    // prg = 5, chr0 = 3, chr1 = 7 on 256 KB PRG and 128 KB CHR.
    const Mmc1ModeCase cases[] = {
        {0x00,
         {16, 17, 18, 19, 20, 21, 22, 23},
         {8, 9, 10, 11, 12, 13, 14, 15},
         2},  // 32 KB bank 2
        {0x05, {16, 17, 18, 19, 20, 21, 22, 23}, {8, 9, 10, 11, 12, 13, 14, 15}, 3},
        {0x0A, {0, 1, 2, 3, 20, 21, 22, 23}, {8, 9, 10, 11, 12, 13, 14, 15}, 1},      // first fixed
        {0x0F, {20, 21, 22, 23, 60, 61, 62, 63}, {8, 9, 10, 11, 12, 13, 14, 15}, 0},  // last fixed
        {0x1F, {20, 21, 22, 23, 60, 61, 62, 63}, {12, 13, 14, 15, 28, 29, 30, 31}, 0},  // 4 KB CHR
    };
    for (const Mmc1ModeCase &mc : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << int(mc.ctrl));
        Board(1, 256, 128).load();
        mmc1_set(0xE000, 5);
        mmc1_set(0xA000, 3);
        mmc1_set(0xC000, 7);
        mmc1_set(0x8000, mc.ctrl);
        EXPECT_EQ(test_prg_pages(), mc.prg);
        EXPECT_EQ(test_chr_pages(), mc.chr);
        EXPECT_EQ(cyc_cart.mirroring, mc.mirroring);
    }
}

TEST_F(BoardTest, mmc1_ignores_the_second_of_two_writes_on_consecutive_cycles) {
    Board(1, 256, 8).load();
    // INC $8000: the dummy write of the old value and the write of the new
    // one come on consecutive cycles; only the first shifts a bit.
    cyc_bus.cycles = 5000;
    cyc_cart_write(0x8000, 0x01);
    cyc_bus.cycles = 5001;
    cyc_cart_write(0x8000, 0x02);
    EXPECT_EQ(cyc_cart.shift_count, 1);
    EXPECT_EQ(cyc_cart.shift, 0x10);
    // Four more bits complete the register from the one that counted.
    for (int i = 0; i < 4; i++) {
        cyc_bus.cycles += 3;
        cyc_cart_write(0x8000, 0x00);
    }
    EXPECT_EQ(cyc_cart.ctrl, 0x01);
    EXPECT_EQ(cyc_cart.mirroring, 3);
}

// The same through the CPU: its read-modify-write cycles on the real bus.
TEST_F(BoardTest, mmc1_inc_8000_on_the_cpu_shifts_one_bit) {
    std::vector<uint8_t> image;
    char msg[256];
    ASSERT_TRUE(plat_read_file(MMC1_INC_ROM, image, msg, sizeof msg)) << msg;
    ASSERT_TRUE(cyc_machine_load_ines(image.data(), image.size()));
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    for (int f = 0; f < 3 && cyc_bus.ram[0xF0] != 1; f++) cyc_machine_run_frame();
    ASSERT_EQ(cyc_bus.ram[0xF0], 1);
    EXPECT_EQ(cyc_cart.ctrl, 0x00);
    EXPECT_EQ(cyc_cart.shift_count, 0);
}

TEST_F(BoardTest, mmc1_write_with_bit_7_clears_the_shift_register_and_fixes_the_last_bank) {
    Board(1, 256, 8).load();
    mmc1_set(0x8000, 0x00);  // 32 KB mode
    mmc1_set(0xE000, 0x04);
    EXPECT_EQ(test_prg_pages(), (pages{16, 17, 18, 19, 20, 21, 22, 23}));
    cyc_bus.cycles += 10;
    cyc_cart_write(0x8000, 1);
    cyc_bus.cycles += 10;
    cyc_cart_write(0x8000, 1);
    cyc_bus.cycles += 10;
    cyc_cart_write(0xC000, 0x80);
    EXPECT_EQ(cyc_cart.shift_count, 0);
    EXPECT_EQ(cyc_cart.shift, 0);
    EXPECT_EQ(cyc_cart.ctrl, 0x0C);
    EXPECT_EQ(test_prg_pages(), (pages{16, 17, 18, 19, 60, 61, 62, 63}));
    mmc1_set(0xE000, 0x01);  // a whole new value goes in after the reset
    EXPECT_EQ(test_prg_pages(), (pages{4, 5, 6, 7, 60, 61, 62, 63}));
}

TEST_F(BoardTest, surom_outer_bank_follows_a12_within_a_scanline) {
    Board(1, 512, 0).ram(8192).load();  // SUROM: 512 KB PRG, CHR RAM
    mmc1_set(0x8000, 0x1C);             // 4 KB CHR, last bank fixed
    mmc1_set(0xA000, 0x00);             // left pattern table: lower 256 KB
    mmc1_set(0xC000, 0x10);             // right pattern table: upper 256 KB
    mmc1_set(0xE000, 0x02);
    EXPECT_EQ(test_prg_pages(), (pages{8, 9, 10, 11, 60, 61, 62, 63}));
    EXPECT_FALSE(cyc_board_outer_bank_consistent());

    cyc_cart_ppu_bus_watch(0x1FF0);  // a sprite fetch from the right table
    EXPECT_EQ(cyc_cart.a12, 1);
    EXPECT_EQ(test_prg_pages(), (pages{72, 73, 74, 75, 124, 125, 126, 127}));
    EXPECT_EQ(cyc_cart.wram_readable, 1) << "only SNROM disables PRG RAM with CHR bit 4";

    cyc_cart_ppu_bus_watch(0x2123);  // the next nametable fetch
    EXPECT_EQ(test_prg_pages(), (pages{8, 9, 10, 11, 60, 61, 62, 63}));

    mmc1_set(0xC000, 0x00);  // both tables agree again
    EXPECT_TRUE(cyc_board_outer_bank_consistent());
}

struct WramBankCase {
    const char *board;
    uint32_t chr_kb;  // 0: CHR RAM
    uint32_t wram;
    uint8_t chr0;
    uint32_t wram_off;
    uint8_t enabled;
};

TEST_F(BoardTest, mmc1_prg_ram_bank_and_enable_follow_the_chr_register) {
    const WramBankCase cases[] = {
        {"SOROM bank from bit 3", 0, 16384, 0x08, 8192, 1},
        {"SOROM bank 0", 0, 16384, 0x17, 0, 1},
        {"SXROM bank from bits 2-3", 0, 32768, 0x0C, 24576, 1},
        {"SZROM bank from bit 4", 64, 16384, 0x10, 8192, 1},
        {"SNROM disabled by bit 4", 0, 8192, 0x10, 0, 0},
        {"SNROM enabled", 0, 8192, 0x0F, 0, 1},
    };
    for (const WramBankCase &wc : cases) {
        SCOPED_TRACE(wc.board);
        Board(1, 256, wc.chr_kb).ram(wc.wram).load();
        mmc1_set(0x8000, 0x0C);  // 8 KB CHR: chr0 is the register in use
        mmc1_set(0xA000, wc.chr0);
        EXPECT_EQ(cyc_cart.wram_off, wc.wram_off);
        EXPECT_EQ(cyc_cart.wram_readable, wc.enabled);
        cyc_cart_write(0x6010, 0x5A);
        uint8_t v = 0;
        EXPECT_EQ(cyc_cart_read(0x6010, &v), wc.enabled != 0);
        if (wc.enabled) {
            EXPECT_EQ(cyc_cart.wram[wc.wram_off + 0x10], 0x5A);
        }
    }
}

TEST_F(BoardTest, mmc1_prg_bit_4_disables_prg_ram_except_on_mmc1a) {
    Board b(1, 256, 8);
    b.ram(8192).load();
    mmc1_set(0xE000, 0x10);
    EXPECT_EQ(cyc_cart.wram_readable, 0);
    EXPECT_EQ(cyc_cart.wram_writable, 0);

    Board a(155, 256, 8);
    a.ram(8192).load();
    mmc1_set(0xE000, 0x10);
    EXPECT_EQ(cyc_cart.wram_readable, 1);
}

TEST_F(BoardTest, mmc1a_prg_bit_4_moves_the_fixed_banks_to_the_upper_128k) {
    Board(155, 256, 8).load();
    mmc1_set(0xE000, 0x1A);  // inner bank 10, fixed banks 8 and 15
    EXPECT_EQ(test_prg_pages(), (pages{40, 41, 42, 43, 60, 61, 62, 63}));
    mmc1_set(0x8000, 0x08);  // first bank fixed
    EXPECT_EQ(test_prg_pages(), (pages{32, 33, 34, 35, 40, 41, 42, 43}));
    mmc1_set(0x8000, 0x0C);
    mmc1_set(0xE000, 0x12);  // bit 3 clear: fixed banks 0 and 7
    EXPECT_EQ(test_prg_pages(), (pages{8, 9, 10, 11, 28, 29, 30, 31}));
}

TEST_F(BoardTest, mmc1_submappers_5_and_7_fix_prg_and_mirroring) {
    Board fixed(1, 256, 8, 5);
    fixed.load();
    mmc1_set(0xE000, 0x03);
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 2, 3, 4, 5, 6, 7}));

    Board hard(1, 256, 8, 7);
    hard.img.vertical = true;
    hard.load();
    mmc1_set(0x8000, 0x03);
    EXPECT_EQ(cyc_cart.mirroring, 1);
}

// ---- MMC2 / MMC4 ---------------------------------------------------------------

// A pattern fetch as the PPU makes it: the read, then its end.
void fetch(uint16_t address) {
    cyc_cart_chr_read(address);
    cyc_cart_ppu_read_done(false);
}

void mmc2_set_chr_registers() {
    cyc_cart_write(0xB000, 1);
    cyc_cart_write(0xC000, 2);
    cyc_cart_write(0xD000, 3);
    cyc_cart_write(0xE000, 4);
}

TEST_F(BoardTest, mmc2_powers_on_with_the_last_three_8k_banks_and_latches_set) {
    Board(9, 128, 128).load();
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 26, 27, 28, 29, 30, 31}));
    cyc_cart_write(0xA000, 0x15);  // 8 KB bank 5 at $8000
    EXPECT_EQ(test_prg_pages(), (pages{10, 11, 26, 27, 28, 29, 30, 31}));
    mmc2_set_chr_registers();
    EXPECT_EQ(test_chr_pages(), (pages{8, 9, 10, 11, 16, 17, 18, 19}));  // latches 1: R1, R3
    cyc_cart_write(0xF000, 0);
    EXPECT_EQ(cyc_cart.mirroring, 1);
    cyc_cart_write(0xF000, 1);
    EXPECT_EQ(cyc_cart.mirroring, 0);
}

TEST_F(BoardTest, mmc4_switches_16k_and_keeps_the_last_16k) {
    Board(10, 128, 128).load();
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 2, 3, 28, 29, 30, 31}));
    cyc_cart_write(0xA000, 5);
    EXPECT_EQ(test_prg_pages(), (pages{20, 21, 22, 23, 28, 29, 30, 31}));
}

struct LatchCase {
    int mapper;
    uint16_t address;
    pages chr;  // after the fetch has ended
};

TEST_F(BoardTest, mmc2_and_mmc4_latches_switch_on_their_trigger_fetches) {
    const pages start = {8, 9, 10, 11, 16, 17, 18, 19};
    const LatchCase cases[] = {
        {9, 0x0FD8, {4, 5, 6, 7, 16, 17, 18, 19}},
        {9, 0x0FD9, start},  // MMC2 compares the whole lower address
        {9, 0x0FE8, start},
        {9, 0x1FD9, {8, 9, 10, 11, 12, 13, 14, 15}},  // upper: any row of tile $FD
        {9, 0x1FE8, start},
        {9, 0x0FC8, start},
        {10, 0x0FD9, {4, 5, 6, 7, 16, 17, 18, 19}},  // MMC4: any row in both halves
        {10, 0x0FDF, {4, 5, 6, 7, 16, 17, 18, 19}},
        {10, 0x1FDA, {8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const LatchCase &lc : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mapper " << lc.mapper << " fetch " << std::hex << lc.address);
        Board(lc.mapper, 128, 128).load();
        mmc2_set_chr_registers();
        fetch(lc.address);
        EXPECT_EQ(test_chr_pages(), lc.chr);
        EXPECT_EQ(cyc_cart.pattern_pending, 0);
    }
}

TEST_F(BoardTest, mmc2_latch_changes_only_after_the_read_ends) {
    Board(9, 128, 128).load();
    mmc2_set_chr_registers();
    const pages before = test_chr_pages();
    EXPECT_EQ(cyc_cart_chr_read(0x0FD8), 11) << "the trigger fetch itself reads the old bank (R1)";
    EXPECT_EQ(cyc_cart.pattern_pending, 1);
    cyc_cart_chr_read(0x0FE8);  // a second read before the end keeps the first address
    EXPECT_EQ(cyc_cart.pattern_addr, 0x0FD8);
    cyc_cart_ppu_read_done(true);  // still reading
    EXPECT_EQ(test_chr_pages(), before);
    cyc_cart_ppu_read_done(false);
    EXPECT_EQ(cyc_cart_chr_read(0x0FD8), 7) << "reads after it see R0";
}

// ---- MMC3 ----------------------------------------------------------------------

void mmc3_reg(uint8_t index, uint8_t value, uint8_t mode = 0) {
    cyc_cart_write(0x8000, (uint8_t)(mode | index));
    cyc_cart_write(0x8001, value);
}

TEST_F(BoardTest, mmc3_powers_on_with_r7_1_and_the_last_banks_fixed) {
    Board(4, 128, 256).ram(8192).load();
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 2, 3, 28, 29, 30, 31}));
    EXPECT_EQ(test_chr_pages(), (pages{0, 1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(cyc_cart.mirroring, 1);
    EXPECT_EQ(cyc_cart.wram_readable, 1);
    EXPECT_EQ(cyc_cart.wram_writable, 1);
}

TEST_F(BoardTest, mmc3_bank_select_modes_swap_prg_and_chr_halves) {
    Board(4, 128, 256).load();
    const uint8_t values[8] = {0x10, 0x21, 0x40, 0x41, 0x42, 0x43, 5, 6};
    for (uint8_t i = 0; i < 8; i++) mmc3_reg(i, values[i]);
    EXPECT_EQ(test_prg_pages(), (pages{10, 11, 12, 13, 28, 29, 30, 31}));
    EXPECT_EQ(test_chr_pages(), (pages{0x10, 0x11, 0x20, 0x21, 0x40, 0x41, 0x42, 0x43}));
    cyc_cart_write(0x8000, 0xC0);
    EXPECT_EQ(test_prg_pages(), (pages{28, 29, 12, 13, 10, 11, 30, 31}));
    EXPECT_EQ(test_chr_pages(), (pages{0x40, 0x41, 0x42, 0x43, 0x10, 0x11, 0x20, 0x21}));
    mmc3_reg(6, 0x25, 0xC0);  // bank 37 wraps to 5 on 16 banks
    EXPECT_EQ(test_prg_pages(), (pages{28, 29, 12, 13, 10, 11, 30, 31}));
}

TEST_F(BoardTest, mmc3_mirroring_and_prg_ram_protection) {
    Board(4, 128, 256).ram(8192).load();
    cyc_cart_write(0xA000, 1);
    EXPECT_EQ(cyc_cart.mirroring, 0);
    cyc_cart_write(0xBFFE, 0);  // $A000 mirrored through $BFFE
    EXPECT_EQ(cyc_cart.mirroring, 1);

    uint8_t v = 0;
    cyc_cart_write(0xA001, 0xC0);  // enabled, write-protected
    cyc_cart_write(0x6000, 0x11);
    EXPECT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v, 0x00);
    cyc_cart_write(0xA001, 0x80);
    cyc_cart_write(0x6000, 0x22);
    EXPECT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v, 0x22);
    cyc_cart_write(0xA001, 0x00);
    EXPECT_FALSE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(cyc_cart.ram_protect, 0x00);
}

// The PPU's address bus as the A12 watch sees it, at a given CPU cycle.
void a12_at(uint64_t cycle, int level) {
    cyc_bus.cycles = cycle;
    cyc_cart_ppu_bus_watch(level ? 0x1FF0 : 0x2000);
}

// One scanline's clock: A12 low for 20 cycles, then high.
uint64_t scan_clock(uint64_t cycle) {
    a12_at(cycle, 0);
    a12_at(cycle + 20, 1);
    return cycle + 100;
}

class Mmc3Irq : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        Board(4, 128, 256).load();
    }
    void arm(uint8_t latch) {
        cyc_cart_write(0xC000, latch);
        cyc_cart_write(0xC001, 0);
        cyc_cart_write(0xE001, 0);
    }
};

// The fast paths take the edges that clock nothing themselves
// (cyc_cart_a12_counted_rise) and hand the board's watch only the rises that
// count: over any run of levels and cycles, the counter, A12 and the filter's
// fall cycle end as the watch alone leaves them.
TEST_F(Mmc3Irq, edges_taken_by_the_fast_paths_leave_the_board_as_its_watch_does) {
    uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int run = 0; run < 50; run++) {
        struct edge {
            uint64_t cycle;
            uint16_t address;
        };
        std::vector<edge> edges;
        uint64_t cycle = 1000;
        for (int i = 0; i < 200; i++) {
            cycle += next() % 6;  // steps of 0 to 5 cycles: both sides of the filter
            const uint16_t address = (next() & 1) ? uint16_t(0x1000 | (next() & 0xFFF)) : uint16_t(next() & 0x2FFF);
            edges.push_back({cycle, address});
        }
        arm(uint8_t(next() % 4 + 1));
        const cyc_cart_record start = cyc_cart;
        for (const edge &e : edges) {
            cyc_bus.cycles = e.cycle;
            cyc_cart_ppu_bus_watch(e.address);
        }
        const cyc_cart_record watched = cyc_cart;
        cyc_cart = start;
        for (const edge &e : edges) {
            if (!cyc_cart_a12_counted_rise(e.address, e.cycle)) continue;
            cyc_bus.cycles = e.cycle;
            cyc_cart_ppu_bus_watch(e.address);
        }
        EXPECT_EQ(cyc_cart.a12, watched.a12) << run;
        EXPECT_EQ(cyc_cart.a12_fall_cycle, watched.a12_fall_cycle) << run;
        EXPECT_EQ(cyc_cart.irq_counter, watched.irq_counter) << run;
        EXPECT_EQ(cyc_cart.irq_reload, watched.irq_reload) << run;
        EXPECT_EQ(cyc_cart.irq_out, watched.irq_out) << run;
    }
}

TEST_F(Mmc3Irq, rise_two_cycles_after_the_fall_is_ignored_but_sets_a12) {
    arm(5);
    a12_at(100, 1);
    EXPECT_EQ(cyc_cart.irq_counter, 5);
    a12_at(110, 0);
    EXPECT_EQ(cyc_cart.a12_fall_cycle, 110u);
    a12_at(112, 1);  // two cycles: filtered
    EXPECT_EQ(cyc_cart.a12, 1);
    EXPECT_EQ(cyc_cart.irq_counter, 5);
    a12_at(130, 1);  // still high: no edge either
    EXPECT_EQ(cyc_cart.irq_counter, 5);
    a12_at(140, 0);
    a12_at(143, 1);  // three cycles: clocked
    EXPECT_EQ(cyc_cart.irq_counter, 4);
}

TEST_F(Mmc3Irq, first_rise_after_power_on_needs_three_cycles) {
    arm(7);
    a12_at(2, 1);
    EXPECT_EQ(cyc_cart.irq_counter, 0);
    EXPECT_EQ(cyc_cart.irq_reload, 1);
    scan_clock(10);
    EXPECT_EQ(cyc_cart.irq_counter, 7);
}

TEST_F(Mmc3Irq, counter_reaching_zero_raises_the_irq_until_acknowledged) {
    arm(2);
    uint64_t t = scan_clock(1000);  // reload: 2
    t = scan_clock(t);              // 1
    EXPECT_FALSE(cyc_cart_irq_line());
    t = scan_clock(t);  // 0
    EXPECT_TRUE(cyc_cart_irq_line());
    t = scan_clock(t);  // reload: 2, the output stays
    EXPECT_EQ(cyc_cart.irq_counter, 2);
    EXPECT_TRUE(cyc_cart_irq_line());
    cyc_cart_write(0xE000, 0);
    EXPECT_FALSE(cyc_cart_irq_line());
    EXPECT_EQ(cyc_cart.irq_enable, 0);
    scan_clock(scan_clock(t));  // reaches 0 with the IRQ disabled
    EXPECT_EQ(cyc_cart.irq_counter, 0);
    EXPECT_FALSE(cyc_cart_irq_line());
}

TEST_F(Mmc3Irq, latch_zero_fires_on_every_clock) {
    arm(0);
    uint64_t t = 1000;
    for (int line = 0; line < 3; line++) {
        t = scan_clock(t);
        EXPECT_TRUE(cyc_cart_irq_line()) << line;
        cyc_cart_write(0xE000, 0);  // acknowledge
        cyc_cart_write(0xE001, 0);
        EXPECT_FALSE(cyc_cart_irq_line());
    }
}

TEST_F(Mmc3Irq, c001_makes_the_next_clock_load_the_latch) {
    arm(5);
    uint64_t t = scan_clock(scan_clock(1000));
    EXPECT_EQ(cyc_cart.irq_counter, 4);
    cyc_cart_write(0xC000, 9);  // the latch alone changes nothing yet
    t = scan_clock(t);
    EXPECT_EQ(cyc_cart.irq_counter, 3);
    cyc_cart_write(0xC001, 0);
    EXPECT_EQ(cyc_cart.irq_counter, 0);
    EXPECT_FALSE(cyc_cart_irq_line()) << "clearing the counter raises nothing";
    scan_clock(t);
    EXPECT_EQ(cyc_cart.irq_counter, 9);
    EXPECT_EQ(cyc_cart.irq_reload, 0);
    EXPECT_FALSE(cyc_cart_irq_line());
}

TEST_F(BoardTest, txsrom_nametables_follow_chr_register_bit_7) {
    Board(118, 128, 128).load();
    cyc_cart_write(0xA000, 1);  // no mirroring register on TxSROM
    EXPECT_EQ(cyc_cart.mirroring, 1);
    mmc3_reg(0, 0x80);
    mmc3_reg(1, 0x00);
    mmc3_reg(2, 0x80);
    mmc3_reg(3, 0x00);
    mmc3_reg(4, 0x00);
    mmc3_reg(5, 0x80);
    const uint16_t quarters[4] = {0x2000, 0x2400, 0x2800, 0x2C00};
    const uint16_t low_table[4] = {0x400, 0x400, 0, 0};  // R0, R0, R1, R1
    const uint16_t swapped[4] = {0x400, 0, 0, 0x400};    // R2, R3, R4, R5
    for (int q = 0; q < 4; q++)
        EXPECT_EQ(cyc_cart_nametable_select(quarters[q]), low_table[q]) << q;
    cyc_cart_write(0x8000, 0x80);
    for (int q = 0; q < 4; q++)
        EXPECT_EQ(cyc_cart_nametable_select(quarters[q] | 0x1FF), swapped[q]) << q;
}

TEST_F(BoardTest, tqrom_chr_value_bit_6_maps_writable_chr_ram) {
    // The board's 8 KB of CHR RAM after the 64 KB of CHR ROM.
    Board tqrom(119, 128, 64);
    tqrom.img.chr_ram = 8 * 1024;
    tqrom.load();
    EXPECT_EQ(cyc_cart.chr_ram_offset, 64u * 1024);
    EXPECT_EQ(cyc_cart.chr_ram_size, 8u * 1024);
    cyc_cart_medium.chr[65 * 1024 + 0x12] = 0xA7;
    mmc3_reg(2, 0x41);  // slot 4: CHR RAM page 1
    mmc3_reg(3, 0x05);  // slot 5: CHR ROM page 5
    mmc3_reg(4, 0x7F);  // slot 6: RAM page 7
    mmc3_reg(5, 0xBF);  // slot 7: bit 6 clear, ROM page $3F
    EXPECT_EQ(cyc_cart.chr_off[4], 65u * 1024);
    EXPECT_EQ(cyc_cart.chr_off[6], 71u * 1024);
    EXPECT_EQ(cyc_cart.chr_off[5], 5u * 1024);
    EXPECT_EQ(cyc_cart.chr_off[7], 63u * 1024);
    const uint8_t writable[8] = {0, 0, 0, 0, 1, 0, 1, 0};
    for (int s = 0; s < 8; s++) EXPECT_EQ(cyc_cart.chr_writable[s], writable[s]) << s;
    EXPECT_EQ(cyc_cart_chr_read(0x1012), 0xA7);
}

TEST_F(BoardTest, namco_108_decodes_only_8000_9fff_with_narrow_registers) {
    Board(206, 128, 128).load();
    cyc_cart_write(0x8000, 0xC6);  // bank select keeps bits 0-2 only: no mode bits
    cyc_cart_write(0x8001, 0xFF);  // R6 AND $0F
    EXPECT_EQ(cyc_cart.bank_select, 6);
    EXPECT_EQ(test_prg_pages(), (pages{30, 31, 2, 3, 28, 29, 30, 31}));
    cyc_cart_write(0x8000, 0);
    cyc_cart_write(0x8001, 0xFF);  // R0 AND $3F
    EXPECT_EQ(cyc_cart.reg[0], 0x3F);
    cyc_cart_write(0xA000, 1);  // nothing above $9FFF
    cyc_cart_write(0xE001, 0);
    EXPECT_EQ(cyc_cart.mirroring, 0);
    EXPECT_EQ(cyc_cart.irq_enable, 0);

    Board(206, 128, 128, 1).load();  // submapper 1: fixed 32 KB
    mmc3_reg(6, 3);
    EXPECT_EQ(test_prg_pages(), (pages{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(BoardTest, mappers_88_and_154_wire_a12_to_chr_a16) {
    Board(88, 128, 128).load();
    mmc3_reg(0, 0x7F);  // $3F after the mask: pages $3E, $3F in the lower table
    mmc3_reg(2, 0x05);  // upper table: page $45
    EXPECT_EQ(test_chr_pages(), (pages{0x3E, 0x3F, 0x00, 0x01, 0x45, 0x40, 0x40, 0x40}));

    Board(154, 128, 128).load();
    EXPECT_EQ(cyc_cart.mirroring, 2);
    cyc_cart_write(0xC000, 0x40);  // any address: bit 6 picks the page
    EXPECT_EQ(cyc_cart.mirroring, 3);
    cyc_cart_write(0x8000, 0x02);
    EXPECT_EQ(cyc_cart.mirroring, 2);
    mmc3_reg(2, 0x00);
    EXPECT_EQ(test_chr_pages()[4], 0x40u);
}

TEST_F(BoardTest, mapper_95_nametables_follow_bit_5_of_r0_and_r1) {
    Board(95, 128, 32).load();
    mmc3_reg(0, 0x20);
    mmc3_reg(1, 0x00);
    EXPECT_EQ(cyc_cart_nametable_select(0x2000), 0x400);
    EXPECT_EQ(cyc_cart_nametable_select(0x27FF), 0x400);
    EXPECT_EQ(cyc_cart_nametable_select(0x2800), 0);
    mmc3_reg(1, 0x21);
    EXPECT_EQ(cyc_cart_nametable_select(0x2C00), 0x400);
}

}  // namespace
