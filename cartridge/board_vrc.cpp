// Konami VRC1 (mapper 75), VRC2 / VRC4 (21, 22, 23, 25) and VRC3 (73), with
// the IRQ counter the VRC4, VRC6 and VRC7 share.
//
// The VRC2 and VRC4 boards wire the chip's two register-select inputs to
// different CPU address pins. Each mapper has a pair A and (except mapper 22)
// a pair B; the submapper says which pair the board uses, and submapper 0
// (unknown) decodes both, so that either board's writes land.
//
// Contents
//   [irq]     the VRC4 / VRC6 / VRC7 counter
//   [vrc24]   VRC2 / VRC4 registers, banks and $6000-$7FFF
//   [vrc3]    VRC3
//   [vrc1]    VRC1
#include "cartridge/board_vrc.h"

#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_vrc1_start;  // cartridge/board_start.cpp
extern const cyc_board_ops cyc_board_vrc2a_start;
extern const cyc_board_ops cyc_board_vrc2b4ef_start;
extern const cyc_board_ops cyc_board_vrc3_start;
extern const cyc_board_ops cyc_board_vrc4ac_start;

namespace {

constexpr uint32_t SECOND_LAST = cyc_cart_bank_from_end(2), LAST = cyc_cart_bank_from_end(1);

}  // namespace

// ---- [irq] ------------------------------------------------------------------

void cyc_board_vrc_irq_control(uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    c.irq_out = 0;
    c.irq_mode = value & 7;
    c.irq_enable = (value >> 1) & 1;
    c.irq_prescaler = 341;
    if (c.irq_enable) {
        c.irq_counter = c.irq_latch;
        // The tick that ends the writing cycle runs with the next cycle's
        // number (master tick 0 of the cycle after the access).
        c.write_cycle = cyc_board_cpu_cycles() + 1;
    }
}

void cyc_board_vrc_irq_acknowledge() {
    cyc_cart.irq_out = 0;
    cyc_cart.irq_enable = cyc_cart.irq_mode & 1;
}

// Scanline mode divides the CPU clock by 341/3 with a prescaler that loses 3
// a cycle: clocks come 114, 114, 113 cycles apart, three per 341.
void cyc_board_vrc_irq_tick() {
    cyc_cart_record &c = cyc_cart;
    if (!c.irq_enable || cyc_board_cpu_cycles() == c.write_cycle) return;
    if (!(c.irq_mode & 4)) {
        const int16_t before = c.irq_prescaler;
        c.irq_prescaler = (int16_t)(before - 3);
        if (before > 3) return;
        c.irq_prescaler = (int16_t)(c.irq_prescaler + 341);
    }
    if (c.irq_counter == 0xFF) {
        c.irq_counter = c.irq_latch;
        c.irq_out = 1;
    } else {
        c.irq_counter++;
    }
}

// ---- [vrc24] ----------------------------------------------------------------

bool cyc_board_is_vrc2() {
    const cyc_cart_header &h = cyc_cart.header;
    const int m = cyc_cart.mapper;
    return m == 22 || ((m == 23 || m == 25) && h.submapper == 3);
}

namespace {

// The register select (0-3) of an address, from the pins the board wires.
int vrc24_select(uint16_t a) {
    auto bit = [a](int pin) { return (a >> pin) & 1; };
    const cyc_cart_header &h = cyc_cart.header;
    int pair_a, pair_b;
    switch (cyc_cart.mapper) {
        case 21:
            pair_a = bit(1) | bit(2) << 1;
            pair_b = bit(6) | bit(7) << 1;
            break;
        case 23:
            pair_a = bit(0) | bit(1) << 1;
            pair_b = bit(2) | bit(3) << 1;
            break;
        case 25:
            pair_a = bit(1) | bit(0) << 1;
            pair_b = bit(3) | bit(2) << 1;
            break;
        default:  // 22: pair A only
            return bit(1) | bit(0) << 1;
    }
    switch (h.submapper) {
        case 1:
        case 3:
            return pair_a;
        case 2:
            return pair_b;
        default:
            return pair_a | pair_b;
    }
}

}  // namespace

void cyc_board_vrc24_prg_banks() {
    cyc_cart_record &c = cyc_cart;
    const bool vrc2 = cyc_board_is_vrc2();
    const bool swap = !vrc2 && (c.ctrl & 2);
    cyc_cart_set_prg_8k(0, swap ? SECOND_LAST : c.reg[0]);
    cyc_cart_set_prg_8k(1, c.reg[1]);
    cyc_cart_set_prg_8k(2, swap ? c.reg[0] : SECOND_LAST);
    cyc_cart_set_prg_8k(3, LAST);
    // VRC2a drops CHR A10: its registers count 512-byte units.
    const int shift = c.mapper == 22 ? 1 : 0;
    for (int i = 0; i < 8; i++) cyc_cart_set_chr_1k(i, (uint32_t)(c.vrc_chr[i] >> shift));
    c.mirroring = cyc_board_mirroring_vh01(vrc2 ? c.mirror_reg & 1 : c.mirror_reg);
    const uint8_t wram = c.wram_present && (vrc2 || (c.ctrl & 1));
    c.wram_readable = c.wram_writable = wram;
}

void cyc_board_vrc24_register(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    const int s = vrc24_select(address);
    const bool vrc2 = cyc_board_is_vrc2();
    switch (address & 0xF000) {
        case 0x8000:
            c.reg[0] = value & 0x1F;
            break;
        case 0xA000:
            c.reg[1] = value & 0x1F;
            break;
        case 0x9000:
            if (s == 0 || vrc2)
                c.mirror_reg = value;
            else if (s == 2)
                c.ctrl = value & 3;
            break;
        case 0xF000:
            if (vrc2) break;
            if (s == 0) c.irq_latch = (uint8_t)((c.irq_latch & 0xF0) | (value & 0x0F));
            if (s == 1) c.irq_latch = (uint8_t)((c.irq_latch & 0x0F) | (value & 0x0F) << 4);
            if (s == 2) cyc_board_vrc_irq_control(value);
            if (s == 3) cyc_board_vrc_irq_acknowledge();
            break;
        default: {  // $B000-$E000: two CHR registers each, written in nibbles
            const int i = (((address >> 12) - 11) * 2 + s / 2) & 7;
            uint16_t &r = c.vrc_chr[i];
            if (s & 1)
                r = (uint16_t)((r & 0x0F) | (value & (vrc2 ? 0x0F : 0x1F)) << 4);
            else
                r = (uint16_t)((r & ~0x0Fu) | (value & 0x0F));
            break;
        }
    }
    cyc_board_vrc24_prg_banks();
}

namespace {

void vrc24_reset() {
    cyc_cart.reg[1] = 1;
    cyc_cart.irq_prescaler = 341;
    cyc_board_vrc24_prg_banks();
}

// $6000-$7FFF: a VRC2 without WRAM has a one-bit latch at $6000-$6FFF; a
// VRC4 with 2 KB of WRAM leaves $7000-$7FFF open.
enum class low_area { wram, latch, open };
low_area vrc24_low(uint16_t address) {
    const cyc_cart_record &c = cyc_cart;
    if (cyc_board_is_vrc2() && !c.wram_present)
        return address < 0x7000 ? low_area::latch : low_area::open;
    if (c.wram_present && c.wram_size == 2048 && address >= 0x7000) return low_area::open;
    return low_area::wram;
}

bool vrc24_read(uint16_t address, uint8_t *value) {
    if (address < 0x6000) return false;
    switch (vrc24_low(address)) {
        case low_area::latch:
            *value = (uint8_t)((cyc_board_data_bus() & 0xFE) | (cyc_cart.latch & 1));
            return true;
        case low_area::open:
            return false;
        default:
            return cyc_cart_wram_read(address, value);
    }
}

void vrc24_write(uint16_t address, uint8_t value) {
    if (address >= 0x8000) {
        cyc_board_vrc24_register(address, value);
        return;
    }
    if (address < 0x6000) return;
    switch (vrc24_low(address)) {
        case low_area::latch:
            cyc_cart.latch = value & 1;
            break;
        case low_area::open:
            break;
        default:
            cyc_cart_wram_write(address, value);
            break;
    }
}

// A VRC2 has no IRQ counter, so no per-cycle tick.
void vrc24_bind(cyc_board_ops *ops, const cyc_cart_header *h) {
    if (h->mapper == 22 || ((h->mapper == 23 || h->mapper == 25) && h->submapper == 3))
        ops->tick = nullptr;
}

constexpr cyc_board_ops vrc24(const char *name, const cyc_board_ops *base) {
    return {.name = name,
            .base = base,
            .bind = vrc24_bind,
            .reset = vrc24_reset,
            .cpu_read = vrc24_read,
            .cpu_write = vrc24_write,
            .tick = cyc_board_vrc_irq_tick,
            .fields = cyc_cart_vrc_fields,
            .field_count = cyc_cart_vrc_field_count};
}

// ---- [vrc3] -----------------------------------------------------------------

void vrc3_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xF000) {
        case 0x8000:
        case 0x9000:
        case 0xA000:
        case 0xB000: {
            const int shift = ((address >> 12) - 8) * 4;
            c.irq_latch16 =
                (uint16_t)((c.irq_latch16 & ~(0xFu << shift)) | (value & 0xFu) << shift);
            break;
        }
        case 0xC000:
            c.irq_out = 0;
            c.irq_mode = value & 7;
            c.irq_enable = (value >> 1) & 1;
            if (c.irq_enable) {
                c.irq_counter16 = c.irq_latch16;
                c.write_cycle = cyc_board_cpu_cycles() + 1;
            }
            break;
        case 0xD000:
            cyc_board_vrc_irq_acknowledge();
            break;
        case 0xF000:
            cyc_cart_set_prg_16k(0, value & 7);
            break;
        default:
            break;
    }
}

// 16 bits, or (mode bit 2) the low 8 alone: the high byte then keeps its
// value through the reloads.
void vrc3_tick() {
    cyc_cart_record &c = cyc_cart;
    if (!c.irq_enable || cyc_board_cpu_cycles() == c.write_cycle) return;
    const uint16_t mask = (c.irq_mode & 4) ? 0x00FF : 0xFFFF;
    if ((c.irq_counter16 & mask) == mask) {
        c.irq_out = 1;
        c.irq_counter16 = (uint16_t)((c.irq_counter16 & ~mask) | (c.irq_latch16 & mask));
    } else {
        c.irq_counter16++;
    }
}

// ---- [vrc1] -----------------------------------------------------------------

// The 4 KB CHR banks take their fifth bit from the control register.
void vrc1_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xF000) {
        case 0x8000:
            cyc_cart_set_prg_8k(0, value & 0x0F);
            break;
        case 0x9000:
            c.ctrl = value;
            c.mirroring = (value & 1) ? 0 : 1;
            break;
        case 0xA000:
            cyc_cart_set_prg_8k(1, value & 0x0F);
            break;
        case 0xC000:
            cyc_cart_set_prg_8k(2, value & 0x0F);
            break;
        case 0xE000:
            c.chr0 = value & 0x0F;
            break;
        case 0xF000:
            c.chr1 = value & 0x0F;
            break;
        default:
            break;
    }
    cyc_cart_set_chr_4k(0, c.chr0 + ((c.ctrl & 2) ? 16u : 0u));
    cyc_cart_set_chr_4k(1, c.chr1 + ((c.ctrl & 4) ? 16u : 0u));
}

}  // namespace

extern constinit const cyc_board_ops cyc_board_vrc4ac = vrc24("VRC4a/c", &cyc_board_vrc4ac_start);
extern constinit const cyc_board_ops cyc_board_vrc2a = vrc24("VRC2a", &cyc_board_vrc2a_start);
extern constinit const cyc_board_ops cyc_board_vrc2b4ef =
    vrc24("VRC2b / VRC2c / VRC4b/d/e/f", &cyc_board_vrc2b4ef_start);

extern constinit const cyc_board_ops cyc_board_vrc3 = {
    .name = "VRC3",
    .base = &cyc_board_vrc3_start,
    .reg_write = vrc3_write,
    .tick = vrc3_tick,
};

extern constinit const cyc_board_ops cyc_board_vrc1 = {
    .name = "VRC1",
    .base = &cyc_board_vrc1_start,
    .reg_write = vrc1_write,
};
