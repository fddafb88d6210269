// What the Konami VRC boards share: the IRQ counter of the VRC4, VRC6 and
// VRC7 (a scanline prescaler or every CPU cycle, reloading from an 8-bit
// latch), and the rows of their registers.
#pragma once

#include <cstdint>

#include "cartridge/cart.h"

// Control write: mode, enable, prescaler restart; an enable loads the counter
// and keeps the counter still for the cycle the write ends.
void cyc_board_vrc_irq_control(uint8_t value);
// Acknowledge: the output drops, `irq_mode` bit 0 becomes the enable.
void cyc_board_vrc_irq_acknowledge();
// Once per CPU cycle.
void cyc_board_vrc_irq_tick();

// VRC2 / VRC4: decode and apply a register write of $8000-$FFFF; rebuild
// the banks, mirroring and WRAM access from the registers.
void cyc_board_vrc24_register(uint16_t address, uint8_t value);
void cyc_board_vrc24_prg_banks();

// VRC2: mapper 22, or 23 / 25 with submapper 3 (no IRQ, no PRG swap).
bool cyc_board_is_vrc2();

// The VRC rows (cyc_cart_vrc_fields) and the hash row of a sound block.
struct cyc_board_vrc_rows {
    cyc_cart_field rows[cyc_cart_vrc_field_count + 1];
};
constexpr cyc_board_vrc_rows cyc_board_vrc_rows_with(cyc_cart_field sound) {
    cyc_board_vrc_rows r{};
    for (uint32_t i = 0; i < cyc_cart_vrc_field_count; i++) r.rows[i] = cyc_cart_vrc_fields[i];
    r.rows[cyc_cart_vrc_field_count] = sound;
    return r;
}
