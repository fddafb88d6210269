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
