// Cycle counters of the boards, counted in CPU cycles through the real bus:
// each test writes the registers on bus cycles and counts the idle cycles
// after the last write until the board's IRQ output rises.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge/cart.h"
#include "cartridge/image_builder.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"

namespace {

void load(const test_image_spec &spec) {
    const std::vector<uint8_t> image = test_image(spec);
    ASSERT_TRUE(cyc_machine_load_ines(image.data(), image.size()));
    cyc_machine_power_on(0);
}

test_image_spec board(uint16_t mapper, uint8_t prg16 = 16, uint8_t chr8 = 16) {
    test_image_spec s;
    s.nes2 = true;
    s.mapper = mapper;
    s.prg16 = prg16;
    s.chr8 = chr8;
    return s;
}

// One CPU write cycle on the bus.
void bus_write(uint16_t address, uint8_t value) {
    cyc_bus_cycle_begin(address, CYC_KIND_WRITE);
    cyc_bus_write(address, value);
    cyc_bus_cycle_end(0);
}

// One CPU read cycle of zero page.
void bus_idle() {
    cyc_bus_cycle_begin(0x0000, CYC_KIND_READ);
    cyc_bus_read(0x0000);
    cyc_bus_cycle_end(0);
}

// Idle cycles until the IRQ output rises (-1 when it does not within `limit`).
int cycles_to_irq(int limit) {
    for (int n = 0; n <= limit; n++) {
        if (cyc_cart_irq_line()) return n;
        bus_idle();
    }
    return -1;
}

// ---- Sunsoft -------------------------------------------------------------------

TEST(BoardIrq, fme7_counter_raises_the_irq_on_its_wrap) {
    for (uint16_t n : {0, 1, 5, 300}) {
        SCOPED_TRACE(n);
        load(board(69));
        bus_write(0x8000, 14);
        bus_write(0xA000, (uint8_t)n);
        bus_write(0x8000, 15);
        bus_write(0xA000, (uint8_t)(n >> 8));
        bus_write(0x8000, 13);
        bus_write(0xA000, 0x81);
        // The writing cycle's own tick counts: n more cycles reach the wrap.
        EXPECT_EQ(cycles_to_irq(1000), n);
        EXPECT_EQ(cyc_cart.fme7.fme7_counter, 0xFFFF);
        bus_write(0xA000, 0x81);  // command 13 acknowledges
        EXPECT_FALSE(cyc_cart_irq_line());
    }
}

TEST(BoardIrq, fme7_counts_without_raising_when_bit_0_is_clear) {
    load(board(69));
    bus_write(0x8000, 14);
    bus_write(0xA000, 3);
    bus_write(0x8000, 13);
    bus_write(0xA000, 0x80);
    EXPECT_EQ(cycles_to_irq(20), -1);
    EXPECT_EQ(cyc_cart.fme7.fme7_counter, (uint16_t)(3 - 22));
    bus_write(0xA000, 0x01);  // stopped
    const uint16_t now = cyc_cart.fme7.fme7_counter;
    bus_idle();
    EXPECT_EQ(cyc_cart.fme7.fme7_counter, now);
}

TEST(BoardIrq, sunsoft3_counter_wraps_once_and_disables_itself) {
    load(board(67));
    bus_write(0xC800, 0x00);
    bus_write(0xC800, 0x0A);
    bus_write(0xD800, 0x10);
    EXPECT_EQ(cycles_to_irq(100), 10);
    EXPECT_EQ(cyc_cart.irq_enable, 0);
    EXPECT_EQ(cyc_cart.irq_counter16, 0xFFFF);
    bus_idle();
    EXPECT_EQ(cyc_cart.irq_counter16, 0xFFFF);
    bus_write(0x8000, 0);
    EXPECT_FALSE(cyc_cart_irq_line());
}

// ---- Irem H3001 -------------------------------------------------------------------

TEST(BoardIrq, h3001_counter_stops_at_zero) {
    load(board(65));
    bus_write(0x9005, 0x00);
    bus_write(0x9006, 0x08);
    bus_write(0x9004, 0);
    bus_write(0x9003, 0x80);
    // Reloaded to 8 two writes before: the enable's own tick takes 8 to 7.
    EXPECT_EQ(cycles_to_irq(100), 7);
    EXPECT_EQ(cyc_cart.irq_counter16, 0);
    bus_idle();
    EXPECT_EQ(cyc_cart.irq_counter16, 0);
    bus_write(0x9004, 0);  // reload acknowledges
    EXPECT_FALSE(cyc_cart_irq_line());
    EXPECT_EQ(cycles_to_irq(100), 7);
}

// ---- NTDEC 2722 ------------------------------------------------------------------

TEST(BoardIrq, ntdec_counts_4096_cycles_after_the_write) {
    load(board(40, 4, 1));
    bus_write(0xA000, 0);
    EXPECT_EQ(cycles_to_irq(5000), 4096);
    bus_idle();
    EXPECT_EQ(cyc_cart.irq_counter16, 4096);
    bus_write(0xA000, 0);  // already on: no restart
    EXPECT_TRUE(cyc_cart_irq_line());
    bus_write(0x8000, 0);
    EXPECT_FALSE(cyc_cart_irq_line());
    EXPECT_EQ(cyc_cart.irq_counter16, 0);
}

// ---- Jaleco SS88006 ----------------------------------------------------------------

TEST(BoardIrq, ss88006_counts_in_the_chosen_width_and_keeps_the_bits_above) {
    struct {
        uint8_t control;
        uint16_t counter, after;  // after the IRQ's own cycle
    } widths[] = {
        {0x01, 0x0005, 0xFFFF}, {0x03, 0x1005, 0x1FFF}, {0x05, 0x1205, 0x12FF},
        {0x09, 0x1235, 0x123F}, {0x0F, 0x1235, 0x123F},  // the narrowest width wins
    };
    for (const auto &w : widths) {
        SCOPED_TRACE(testing::Message() << "control " << (int)w.control);
        load(board(18));
        for (int i = 0; i < 4; i++)
            bus_write((uint16_t)(0xE000 + i), (uint8_t)(w.counter >> (4 * i)));
        bus_write(0xF000, 0);
        bus_write(0xF001, w.control);
        EXPECT_EQ(cycles_to_irq(100), 5);
        EXPECT_EQ(cyc_cart.ss88006.ss_counter, w.after);
        bus_write(0xF001, w.control);  // acknowledges, keeps counting
        EXPECT_FALSE(cyc_cart_irq_line());
    }
}

// ---- A12 counters -------------------------------------------------------------------

// A PPU A12 fall and, four cycles later, a rise that counts.
void a12_clock() {
    cyc_cart_ppu_bus_watch(0x0000);
    for (int i = 0; i < 4; i++) bus_idle();
    cyc_cart_ppu_bus_watch(0x1000);
}

TEST(BoardIrq, tc0690_raises_22_cycles_after_the_counter_reaches_zero) {
    load(board(48));
    bus_write(0xC000, (uint8_t)~1);  // latch 1
    bus_write(0xC001, 0);
    bus_write(0xC002, 0);
    a12_clock();  // loads 1
    a12_clock();  // reaches 0
    EXPECT_EQ(cyc_cart.irq_counter, 0);
    EXPECT_EQ(cycles_to_irq(100), 22);
    bus_write(0xC003, 0);
    EXPECT_FALSE(cyc_cart_irq_line());
    // $C003 also drops a delay under way.
    bus_write(0xC002, 0);
    a12_clock();  // reloads 1
    a12_clock();
    bus_idle();
    bus_write(0xC003, 0);
    bus_write(0xC002, 0);
    EXPECT_EQ(cycles_to_irq(100), -1);
}

TEST(BoardIrq, rambo1_scanline_mode_raises_two_cycles_after_the_clock) {
    load(board(64));
    bus_write(0xC000, 1);
    bus_write(0xC001, 0);
    bus_write(0xE001, 0);
    a12_clock();  // loads 1
    EXPECT_EQ(cycles_to_irq(10), -1);
    a12_clock();  // 0
    EXPECT_EQ(cycles_to_irq(10), 2);
    bus_write(0xE000, 0);
    EXPECT_FALSE(cyc_cart_irq_line());
}

TEST(BoardIrq, rambo1_cycle_mode_clocks_every_fourth_cycle_and_ignores_a12) {
    load(board(64));
    bus_write(0xC000, 2);
    bus_write(0xC001, 1);  // cycle mode: the prescaler starts at this write's tick
    bus_write(0xE001, 0);
    // Clocks at ticks 4, 8, 12 and 16 after the $C001 write load 3 (2 with
    // bit 0) and count 2, 1, 0; the output rises one cycle after the last.
    EXPECT_EQ(cycles_to_irq(100), 15);
    EXPECT_EQ(cyc_cart.irq_counter, 0);
    bus_write(0xE000, 0);
    bus_write(0xE001, 0);
    a12_clock();
    a12_clock();
    // Ten cycles since the IRQ: two clocks (reload to 2, then 1), none from A12.
    EXPECT_EQ(cyc_cart.rambo1.rambo_prescaler, 3);
    EXPECT_EQ(cyc_cart.irq_counter, 1);
}

// ---- Bandai ---------------------------------------------------------------------------

// The counter starts with the cycle after the $x00A write and raises the
// IRQ when it wraps from 0.
TEST(BoardIrq, bandai_counter_in_both_windows) {
    test_image_spec s = board(16);
    s.submapper = 4;  // FCG: the counter is written directly
    load(s);
    bus_write(0x600B, 5);
    bus_write(0x600C, 0);
    bus_write(0x600A, 1);
    EXPECT_EQ(cycles_to_irq(100), 6);
    EXPECT_EQ(cyc_cart.irq_counter16, 0xFFFF);
    bus_write(0x600A, 0);
    EXPECT_FALSE(cyc_cart_irq_line());

    s.submapper = 5;  // LZ93D50: the bytes go to the latch
    load(s);
    bus_write(0x800B, 5);
    bus_write(0x800C, 0);
    EXPECT_EQ(cyc_cart.irq_counter16, 0);
    bus_write(0x800A, 1);
    EXPECT_EQ(cycles_to_irq(100), 6);
}

TEST(BoardIrq, bandai_800a_copies_the_latch_and_600a_does_not) {
    load(board(16));  // mapper 16 without a submapper: both windows
    bus_write(0x800B, 7);
    bus_write(0x600B, 3);
    bus_write(0x600A, 1);
    EXPECT_EQ(cycles_to_irq(100), 4);
    bus_write(0x800A, 1);
    EXPECT_FALSE(cyc_cart_irq_line());
    EXPECT_EQ(cycles_to_irq(100), 8);
}

TEST(BoardIrq, fme7_without_prg_ram_keeps_nothing) {
    test_image_spec s = board(69);
    s.byte10 = 0;  // NES 2.0: no PRG RAM
    load(s);
    ASSERT_EQ(cyc_cart.wram_size, 0u);
    for (uint8_t r : {0xC0, 0xC1, 0xFF}) {
        bus_write(0x8000, 8);
        bus_write(0xA000, r);
        bus_write(0x6000, 0x5A);
        bus_write(0x7FFF, 0x5A);
        EXPECT_EQ(cyc_cart.wram_off, 0u);
        cyc_bus.data_bus = 0x33;
        uint8_t v = 0x33;
        EXPECT_FALSE(cyc_cart_read(0x6000, &v));
        EXPECT_EQ(v, 0x33);
    }
    for (uint8_t b : cyc_cart.wram) ASSERT_EQ(b, 0);
}

}  // namespace
