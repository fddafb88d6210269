// Tengen RAMBO-1 (mapper 64) and 800037 (158, CIRAM from CHR bit 7): MMC3-like
// banks with three 8 KB PRG registers and a 1 KB CHR mode, and an IRQ counter
// clocked by A12 rises or by every fourth CPU cycle, raising its output a
// cycle or two after it reaches zero.
#include <cstdio>

#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_rambo1_start;         // cartridge/board_start.cpp
extern const cyc_board_ops cyc_board_tengen_800037_start;  //

namespace {

constexpr uint32_t LAST = cyc_cart_bank_from_end(1);

// The output rises this many CPU cycles after a clock that leaves 0.
constexpr uint8_t A12_DELAY = 2, CYCLE_DELAY = 1;

}  // namespace

void cyc_board_rambo1_banks() {
    cyc_cart_record &c = cyc_cart;
    cyc_board_rambo1 &t = c.rambo1;
    const uint8_t *r = t.rambo_regs;
    const bool prg_swap = c.bank_select & 0x40;
    cyc_cart_set_prg_8k(prg_swap ? 2 : 0, r[6]);
    cyc_cart_set_prg_8k(1, r[7]);
    cyc_cart_set_prg_8k(prg_swap ? 0 : 2, r[15]);
    cyc_cart_set_prg_8k(3, LAST);

    const int k = (c.bank_select & 0x80) ? 4 : 0;
    uint8_t slot[8];
    if (c.bank_select & 0x20) {
        slot[k + 0] = r[0];
        slot[k + 1] = r[8];
        slot[k + 2] = r[1];
        slot[k + 3] = r[9];
    } else {
        slot[k + 0] = r[0] & 0xFE;
        slot[k + 1] = r[0] | 1;
        slot[k + 2] = r[1] & 0xFE;
        slot[k + 3] = r[1] | 1;
    }
    for (int i = 0; i < 4; i++) slot[(k ^ 4) + i] = r[2 + i];
    for (int i = 0; i < 8; i++) {
        cyc_cart_set_chr_1k(i, slot[i]);
        t.rambo_nt[i] = slot[i] >> 7;
    }
}

// One clock of the counter; `delay` is the wait before the output rises.
void cyc_board_rambo1_irq_clock(uint8_t delay) {
    cyc_cart_record &c = cyc_cart;
    cyc_board_rambo1 &t = c.rambo1;
    if (c.irq_reload) {
        // After a $C001 write a nonzero latch loads with bit 0 set.
        c.irq_counter = c.irq_latch ? (uint8_t)(c.irq_latch | 1) : 0;
    } else if (c.irq_counter != 0) {
        c.irq_counter--;
    } else {
        c.irq_counter = c.irq_latch;
    }
    c.irq_reload = 0;
    if (c.irq_counter == 0 && c.irq_enable && t.rambo_irq_delay == 0 && !c.irq_out)
        t.rambo_irq_delay = delay;
}

namespace {

void rambo1_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    cyc_board_rambo1 &t = c.rambo1;
    switch (address & 0xE001) {
        case 0x8000:
            c.bank_select = v;
            break;
        case 0x8001:
            t.rambo_regs[c.bank_select & 0x0F] = v;
            break;
        case 0xA000:
            c.mirror_reg = v;
            if (c.mapper == 64) c.mirroring = (v & 1) ? 0 : 1;
            return;
        case 0xC000:
            c.irq_latch = v;
            return;
        case 0xC001:
            c.irq_reload = 1;
            t.rambo_cycle_mode = v & 1;
            t.rambo_prescaler = 0;
            return;
        case 0xE000:
            c.irq_enable = c.irq_out = 0;
            t.rambo_irq_delay = 0;
            return;
        default:  // $E001
            c.irq_enable = 1;
            return;
    }
    cyc_board_rambo1_banks();
}

// A12 rises clock the counter in scanline mode only; the level is followed
// in both modes.
void rambo1_ppu_watch(uint16_t address) {
    if (cyc_board_a12_rise(address) && !cyc_cart.rambo1.rambo_cycle_mode)
        cyc_board_rambo1_irq_clock(A12_DELAY);
}

void rambo1_tick() {
    cyc_cart_record &c = cyc_cart;
    cyc_board_rambo1 &t = c.rambo1;
    if (t.rambo_irq_delay != 0 && --t.rambo_irq_delay == 0) c.irq_out = 1;
    if (t.rambo_cycle_mode && ++t.rambo_prescaler == 4) {
        t.rambo_prescaler = 0;
        cyc_board_rambo1_irq_clock(CYCLE_DELAY);
    }
}

uint16_t tengen_800037_nametable_select(uint16_t address) {
    return cyc_cart.rambo1.rambo_nt[(address >> 10) & 3] ? 0x400 : 0;
}

// The delay never exceeds the longer wait, the prescaler counts to 4.
bool rambo1_state_check(const cyc_cart_record *state, char *why, size_t why_size) {
    const cyc_board_rambo1 &t = state->rambo1;
    if (t.rambo_irq_delay <= A12_DELAY && t.rambo_prescaler < 4 && t.rambo_cycle_mode <= 1)
        return true;
    snprintf(why, why_size, "RAMBO-1 counter state out of range (delay %u, prescaler %u, mode %u)",
             t.rambo_irq_delay, t.rambo_prescaler, t.rambo_cycle_mode);
    return false;
}

constexpr uint8_t HASHED = CYC_FIELD_HASH | CYC_FIELD_LIVE;

const cyc_cart_field rambo1_fields[] = {
    CYC_CART_BLOCK_ARRAY("rambo1.regs", rambo1.rambo_regs, CYC_FMT_HEX2, HASHED),
    CYC_CART_BLOCK_FIELD("rambo1.cycle_mode", rambo1.rambo_cycle_mode, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("rambo1.prescaler", rambo1.rambo_prescaler, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("rambo1.irq_delay", rambo1.rambo_irq_delay, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_ARRAY("rambo1.nt", rambo1.rambo_nt, CYC_FMT_DEC, HASHED),
    CYC_CART_FIELD(a12_fall_cycle, CYC_FMT_DEC, HASHED),
};

}  // namespace

extern const cyc_board_ops cyc_board_rambo1 = {
    .name = "Tengen RAMBO-1",
    .base = &cyc_board_rambo1_start,
    .reset = cyc_board_rambo1_banks,
    .reg_write = rambo1_write,
    .tick = rambo1_tick,
    .ppu_watch = rambo1_ppu_watch,
    CYC_BOARD_FIELDS(rambo1_fields),
    .state_check = rambo1_state_check,
};

extern const cyc_board_ops cyc_board_tengen_800037 = {
    .name = "Tengen 800037",
    .base = &cyc_board_tengen_800037_start,
    .reset = cyc_board_rambo1_banks,
    .reg_write = rambo1_write,
    .tick = rambo1_tick,
    .ppu_watch = rambo1_ppu_watch,
    .nametable_select = tengen_800037_nametable_select,
    CYC_BOARD_FIELDS(rambo1_fields),
    .state_check = rambo1_state_check,
};
