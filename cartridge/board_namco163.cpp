// Namco 163 (mapper 19) and its plainer relatives 175 and 340 (mapper 210,
// submappers 1 and 2): registers by address bits 11-14, 8 KB PRG banks, 1 KB
// CHR banks. The 163 adds CHR values that show CIRAM pages, nametables from
// CHR ROM, a 15-bit IRQ counter, WRAM write protection and a wavetable
// sound chip whose 128 bytes of RAM sit behind the $4800 port.
//
// Contents
//   [banks]      registers and bank rebuild
//   [163 ports]  $4800-$5FFF, $6000-$7FFF
//   [nametables] CIRAM or CHR ROM per quarter
//   [ticks]      IRQ counter and sound
#include <cstdio>

#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_namco163_start;  // cartridge/board_start.cpp
extern const cyc_board_ops cyc_board_namco175_start;

namespace {

constexpr uint32_t LAST = cyc_cart_bank_from_end(1);

cyc_board_n163 &n163_board() {
    return cyc_cart.n163;
}
bool is_163() {
    return cyc_cart.mapper == 19;
}

}  // namespace

// ---- [banks] ----------------------------------------------------------------

void cyc_board_n163_banks() {
    cyc_cart_record &c = cyc_cart;
    const uint8_t *r = n163_board().n163_regs;
    for (int i = 0; i < 3; i++) cyc_cart_set_prg_8k(i, r[12 + i] & 0x3F);
    cyc_cart_set_prg_8k(3, LAST);
    c.chr_ciram_mask = 0;
    for (int i = 0; i < 8; i++) {
        // On the 163 a value of $E0 and up shows a CIRAM page, unless R13
        // bit 6 (slots 0-3) or bit 7 (slots 4-7) keeps that half on ROM.
        const bool ciram_allowed = !(r[13] & (i < 4 ? 0x40 : 0x80));
        if (is_163() && r[i] >= 0xE0 && ciram_allowed) {
            c.chr_off[i] = (r[i] & 1u) << 10;
            c.chr_writable[i] = 1;
            c.chr_ciram_mask |= (uint8_t)(1u << i);
        } else {
            cyc_cart_set_chr_1k(i, r[i]);
            c.chr_writable[i] = 0;
        }
    }
    if (is_163()) return;
    if (c.header.submapper == 2) {
        // Namco 340: mirroring from R12 bits 6-7.
        static constexpr uint8_t map[4] = {2, 1, 3, 0};
        c.mirroring = map[r[12] >> 6];
    }
    c.wram_readable = c.wram_writable = c.wram_present && (n163_board().n175_wram & 1);
}

namespace {

void namco_reset() {
    n163_board().sound_channel = 7;
    cyc_board_n163_banks();
}

void namco_register(uint16_t address, uint8_t value) {
    cyc_board_n163 &b = n163_board();
    const int index = (address >> 11) & 15;
    if (index >= 8 && index < 12 && !is_163() && cyc_cart.header.submapper == 1) {
        // Namco 175: $C000-$C7FF enables WRAM; the rest of $C000-$DFFF is
        // not decoded.
        if (index == 8) b.n175_wram = value;
    } else if (index == 15) {
        if (!is_163()) return;
        b.n163_regs[15] = value;
        b.sound_addr = value & 0x7F;
        b.sound_autoinc = value >> 7;
    } else {
        b.n163_regs[index] = value;
    }
    cyc_board_n163_banks();
}

// ---- [163 ports] --------------------------------------------------------------

// The sound RAM port: the address advances after each access when asked to,
// and stops at the last byte.
uint8_t &sound_cell() {
    return cyc_cart.exram[n163_board().sound_addr & 0x7F];
}
void sound_port_advance() {
    cyc_board_n163 &b = n163_board();
    if (b.sound_autoinc && b.sound_addr < 127) b.sound_addr++;
}

bool n163_read(uint16_t address, uint8_t *value) {
    cyc_board_n163 &b = n163_board();
    if (address >= 0x4800 && address < 0x5000) {
        *value = sound_cell();
        sound_port_advance();
        return true;
    }
    if (address >= 0x5000 && address < 0x6000) {
        *value = (uint8_t)(address < 0x5800 ? b.n163_irq : b.n163_irq >> 8);
        return true;
    }
    return cyc_cart_wram_read(address, value);
}

// WRAM writes land only while R15 is $40-$4F with the 2 KB quarter's bit
// clear.
bool wram_write_allowed(uint16_t address) {
    const uint8_t r15 = n163_board().n163_regs[15];
    return (r15 & 0xF0) == 0x40 && !(r15 & (1u << ((address >> 11) & 3)));
}

void n163_write(uint16_t address, uint8_t value) {
    cyc_board_n163 &b = n163_board();
    if (address >= 0x8000) {
        namco_register(address, value);
    } else if (address >= 0x6000) {
        if (wram_write_allowed(address)) cyc_cart_wram_write(address, value);
    } else if (address >= 0x5800) {
        b.n163_irq = (uint16_t)((b.n163_irq & 0x00FF) | value << 8);
        cyc_cart.irq_out = 0;
    } else if (address >= 0x5000) {
        b.n163_irq = (uint16_t)((b.n163_irq & 0xFF00) | value);
        cyc_cart.irq_out = 0;
    } else if (address >= 0x4800) {
        sound_cell() = value;
        sound_port_advance();
    }
}

void n175_write(uint16_t address, uint8_t value) {
    if (address >= 0x8000)
        namco_register(address, value);
    else
        cyc_cart_wram_write(address, value);
}

// ---- [nametables] ---------------------------------------------------------------
// Quarter q follows R(8 + q): $E0 and up a CIRAM page, else a page of CHR
// ROM that takes no writes.

uint8_t quarter_value(uint16_t address) {
    return n163_board().n163_regs[8 + ((address >> 10) & 3)];
}

uint16_t n163_nametable_select(uint16_t address) {
    return (uint16_t)((quarter_value(address) & 1) << 10);
}

bool n163_nametable_read(uint16_t address, bool, uint8_t *value) {
    const uint8_t v = quarter_value(address);
    if (v >= 0xE0) return false;
    const cyc_cart_record &c = cyc_cart;
    if (cyc_cart_medium.chr && c.chr_pages)
        *value = cyc_cart_medium.chr[(v & (c.chr_pages - 1)) * 1024 | (address & 0x3FFu)];
    return true;
}

bool n163_nametable_write(uint16_t address, uint8_t) {
    return quarter_value(address) < 0xE0;
}

// ---- [ticks] ----------------------------------------------------------------------

void n163_tick() {
    cyc_board_n163 &b = n163_board();
    const uint16_t count = b.n163_irq & 0x7FFF;
    if ((b.n163_irq & 0x8000) && count < 0x7FFF) {
        b.n163_irq++;
        if (count + 1 == 0x7FFF) cyc_cart.irq_out = 1;
    }
    // $E000 bit 6 silences the sound.
    if (!(b.n163_regs[12] & 0x40))
        cyc_board_n163_audio_tick(cyc_cart.exram, &b.sound_div, &b.sound_channel, &b.sound_out);
}

double n163_level() {
    const cyc_board_n163 &b = n163_board();
    if (b.n163_regs[12] & 0x40) return 0.0;
    return cyc_board_n163_audio_level(b.sound_out, cyc_cart.header.submapper);
}

// A loaded state's sound port and channel must lie within the chip.
bool namco_state_check(const cyc_cart_record *state, char *why, size_t why_size) {
    const cyc_board_n163 &b = state->n163;
    if (b.sound_addr <= 127 && b.sound_channel <= 7) return true;
    snprintf(why, why_size, "Namco 163 sound address %u or channel %u out of range",
             b.sound_addr, b.sound_channel);
    return false;
}

const cyc_cart_field namco_fields[] = {CYC_CART_BYTES(n163, CYC_FIELD_HASH | CYC_FIELD_LIVE)};

}  // namespace

extern constinit const cyc_board_ops cyc_board_namco163 = {
    .name = "Namco 163",
    .base = &cyc_board_namco163_start,
    .reset = namco_reset,
    .cpu_read = n163_read,
    .cpu_write = n163_write,
    .tick = n163_tick,
    .nametable_select = n163_nametable_select,
    .nametable_read = n163_nametable_read,
    .nametable_write = n163_nametable_write,
    .audio_level = n163_level,
    CYC_BOARD_FIELDS(namco_fields),
    .state_check = namco_state_check,
};

extern constinit const cyc_board_ops cyc_board_namco175 = {
    .name = "Namco 175 / 340",
    .base = &cyc_board_namco175_start,
    .reset = namco_reset,
    .cpu_write = n175_write,
    CYC_BOARD_FIELDS(namco_fields),
    .state_check = namco_state_check,
};
