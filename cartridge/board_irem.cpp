// Irem G-101 (mapper 32) and H3001 (mapper 65): 8 KB PRG banks with a swap
// bit, 1 KB CHR banks written straight into the CHR table; the H3001 adds a
// 16-bit cycle counter.
#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_g101_start;   // cartridge/board_start.cpp
extern const cyc_board_ops cyc_board_h3001_start;  //

namespace {

constexpr uint32_t SECOND_LAST = cyc_cart_bank_from_end(2), LAST = cyc_cart_bank_from_end(1);

}  // namespace

// ---- G-101 ----------------------------------------------------------------------
// reg[0]: the swappable 8 KB bank, reg[1]: $A000, ctrl: bit 0 mirroring,
// bit 1 PRG swap. Submapper 1 (Major League) has neither: one-screen upper.

void cyc_board_g101_banks() {
    cyc_cart_record &c = cyc_cart;
    const bool one_screen = c.header.submapper == 1;
    const bool swap = (c.ctrl & 2) && !one_screen;
    cyc_cart_set_prg_8k(swap ? 2 : 0, c.reg[0] & 0x1F);
    cyc_cart_set_prg_8k(swap ? 0 : 2, SECOND_LAST);
    cyc_cart_set_prg_8k(1, c.reg[1] & 0x1F);
    cyc_cart_set_prg_8k(3, LAST);
    c.mirroring = one_screen ? 3 : (c.ctrl & 1) ? 0 : 1;
}

namespace {

void g101_reset() {
    cyc_board_g101_banks();
    cyc_cart_set_chr_8k(0);
}

void g101_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xF000) {
        case 0x8000:
            c.reg[0] = v;
            break;
        case 0x9000:
            c.ctrl = v;
            break;
        case 0xA000:
            c.reg[1] = v;
            break;
        case 0xB000:
            cyc_cart_set_chr_1k(address & 7, v);
            return;
        default:
            return;
    }
    cyc_board_g101_banks();
}

}  // namespace

// ---- H3001 ----------------------------------------------------------------------
// reg[0]: the swappable 8 KB bank, reg[1]: $A000, ctrl bit 7: PRG swap,
// mirror_reg: mirroring.

void cyc_board_h3001_banks() {
    cyc_cart_record &c = cyc_cart;
    const bool swap = c.ctrl & 0x80;
    cyc_cart_set_prg_8k(swap ? 2 : 0, c.reg[0] & 0x7F);
    cyc_cart_set_prg_8k(swap ? 0 : 2, SECOND_LAST & 0x7F);
    cyc_cart_set_prg_8k(1, c.reg[1] & 0x7F);
    cyc_cart_set_prg_8k(3, LAST);
    const uint8_t m = c.mirror_reg;
    c.mirroring = m < 0x40 ? 1 : (m >= 0x80 && m < 0xC0) ? 0 : 2;
}

namespace {

void h3001_reset() {
    cyc_cart.reg[1] = 1;
    cyc_board_h3001_banks();
    cyc_cart_set_chr_8k(0);
}

void h3001_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xF000) {
        case 0x8000:
            c.reg[0] = v;
            break;
        case 0xA000:
            c.reg[1] = v;
            break;
        case 0xB000:
            cyc_cart_set_chr_1k(address & 7, v);
            return;
        case 0x9000:
            switch (address & 7) {
                case 0:
                    c.ctrl = v;
                    break;
                case 1:
                    c.mirror_reg = v;
                    break;
                case 3:
                    c.irq_enable = v >> 7;
                    c.irq_out = 0;
                    return;
                case 4:
                    c.irq_counter16 = c.irq_latch16;
                    c.irq_out = 0;
                    return;
                case 5:
                    c.irq_latch16 = (uint16_t)((c.irq_latch16 & 0x00FF) | v << 8);
                    return;
                case 6:
                    c.irq_latch16 = (uint16_t)((c.irq_latch16 & 0xFF00) | v);
                    return;
                default:
                    return;
            }
            break;
        default:
            return;
    }
    cyc_board_h3001_banks();
}

// A nonzero counter counts down while enabled; reaching 0 raises the IRQ.
void h3001_tick() {
    cyc_cart_record &c = cyc_cart;
    if (!c.irq_enable || c.irq_counter16 == 0) return;
    if (--c.irq_counter16 == 0) c.irq_out = 1;
}

}  // namespace

extern const cyc_board_ops cyc_board_g101 = {
    .name = "Irem G-101",
    .base = &cyc_board_g101_start,
    .reset = g101_reset,
    .reg_write = g101_write,
};

extern const cyc_board_ops cyc_board_h3001 = {
    .name = "Irem H3001",
    .base = &cyc_board_h3001_start,
    .reset = h3001_reset,
    .reg_write = h3001_write,
    .tick = h3001_tick,
};
