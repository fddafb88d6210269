// Sunsoft FME-7 with the 5B sound (mapper 69), Sunsoft-3 (67) and Sunsoft-4
// (68).
//
// Contents
//   [fme7]      command port, the $6000 register, the cycle counter, 5B ports
//   [sunsoft3]  2 KB CHR, the 16-bit counter written high byte first
//   [sunsoft4]  2 KB CHR, CHR-ROM nametables
#include <cstdio>

#include "cartridge/cart.h"

// Emulates three cartridge boards whose register writes choose PRG and CHR banks, mirroring and,
// on two of them, load a 16-bit interrupt counter that a tick handler steps. Their state lives in
// the shared record `cyc_cart`. The FME-7 and Sunsoft-4 handlers store a register first and then
// rebuild the mapping from the stored registers, and their resets run the same rebuild; the
// Sunsoft-3 handler maps banks straight from the written value. The FME-7 takes its writes in
// pairs, a command number before its parameter.
extern const cyc_board_ops cyc_board_fme7_start;      // cartridge/board_start.cpp
extern const cyc_board_ops cyc_board_sunsoft3_start;  //
extern const cyc_board_ops cyc_board_sunsoft4_start;  //

namespace {

constexpr uint32_t LAST = cyc_cart_bank_from_end(1);

// ---- [fme7] -------------------------------------------------------------------

}  // namespace

// Derives the whole mapping from the stored registers and changes none of them, so it can run
// again at any time, as it does on reset and after each bank or mirroring write.
void cyc_board_fme7_banks() {
    cyc_cart_record &c = cyc_cart;
    const cyc_board_fme7 &f = c.fme7;
    for (int i = 0; i < 8; i++) cyc_cart_set_chr_1k(i, f.fme7_chr[i]);
    // Entry 0 of `fme7_prg` is the $6000 register, so the three switchable slots start at entry 1.
    for (int i = 0; i < 3; i++) cyc_cart_set_prg_8k(i, f.fme7_prg[i + 1] & 0x3F);
    cyc_cart_set_prg_8k(3, LAST);
    c.mirroring = cyc_board_mirroring_vh01(f.fme7_mirror);
    // $6000-$7FFF: bit 6 picks RAM, bit 7 enables it; bits 0-5 the bank. A
    // board without PRG RAM has no bank to pick.
    const uint8_t r = f.fme7_prg[0];
    // The size test keeps the modulo from dividing by zero. Banks past the end wrap: r = 0xC5 with
    // 32 KB of RAM gives 5 * 8192 = 40960, which wraps to offset 8192.
    c.wram_off = c.wram_size ? ((r & 0x3Fu) * 8192u) % c.wram_size : 0;
    c.wram_readable = c.wram_writable = (r & 0xC0) == 0xC0;
}

namespace {

void fme7_reset() {
    cyc_board_fme7_banks();
}

bool fme7_read(uint16_t address, uint8_t *value) {
    const cyc_cart_record &c = cyc_cart;
    if (address < 0x6000) return false;
    const uint8_t r = c.fme7.fme7_prg[0];
    if (r & 0x40) return cyc_cart_wram_read(address, value);
    if (!cyc_cart_medium.prg) return false;
    // ROM is addressed in 4 KB pages, two to each 8 KB bank, with address bit 12 picking the half.
    // With r = 0x05 and address $7234 the page is 5 * 2 + 1 = 11. The mask wraps the page properly
    // only while `prg_pages` is a power of two.
    const uint32_t page = ((r & 0x3Fu) * 2 + ((address >> 12) & 1)) & (c.prg_pages - 1);
    *value = cyc_cart_medium.prg[page * 4096 + (address & 0xFFF)];
    return true;
}

void fme7_parameter(uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    cyc_board_fme7 &f = c.fme7;
    const uint8_t cmd = f.fme7_command;
    if (cmd < 8) {
        f.fme7_chr[cmd] = v;
    } else if (cmd < 12) {
        f.fme7_prg[cmd - 8] = v;
    } else if (cmd == 12) {
        f.fme7_mirror = v;
    } else {
        // Commands 13 to 15 belong to the interrupt. Any write to the control register also drops
        // a pending IRQ. The counter is loaded a byte at a time and the other byte is kept: 0x1234
        // becomes 0xAB34 when command 15 writes 0xAB.
        if (cmd == 13) {
            f.fme7_irq_ctrl = v;
            c.irq_out = 0;
        } else if (cmd == 14) {
            f.fme7_counter = (uint16_t)((f.fme7_counter & 0xFF00) | v);
        } else {
            f.fme7_counter = (uint16_t)((f.fme7_counter & 0x00FF) | v << 8);
        }
        // The interrupt registers do not affect the mapping, so the rebuild is skipped.
        return;
    }
    cyc_board_fme7_banks();
}

void fme7_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xE000) {
        case 0x8000:
            // The mask keeps the command within the range that `fme7_state_check` accepts.
            c.fme7.fme7_command = v & 0x0F;
            break;
        case 0xA000:
            fme7_parameter(v);
            break;
        case 0xC000:
            cyc_board_5b_audio_address(&c.s5b, v);
            break;
        default:  // $E000
            cyc_board_5b_audio_data(&c.s5b, v);
            break;
    }
}

// The counter runs while bit 7 is set; its wrap raises the IRQ when bit 0
// allows it. The 5B steps after it.
void fme7_tick() {
    cyc_cart_record &c = cyc_cart;
    cyc_board_fme7 &f = c.fme7;
    if (f.fme7_irq_ctrl & 0x80) {
        // Tested before the decrement, so the IRQ comes on the tick that takes 0 to 0xFFFF: a
        // counter of 2 raises it on the third tick. The counter goes on running afterwards, and
        // the line stays up until command 13 is written.
        if (f.fme7_counter == 0 && (f.fme7_irq_ctrl & 1)) c.irq_out = 1;
        f.fme7_counter--;
    }
    cyc_board_5b_audio_tick(&c.s5b);
}

double fme7_audio_level() {
    return cyc_board_5b_audio_output(&cyc_cart.s5b);
}

// The command register holds four bits.
bool fme7_state_check(const cyc_cart_record *state, char *why, size_t why_size) {
    // `fme7_parameter` would treat a larger command as 15 and load the counter's high byte. `why`
    // is filled in only on failure.
    if (state->fme7.fme7_command <= 15) return true;
    snprintf(why, why_size, "FME-7 command %u is above 15", state->fme7.fme7_command);
    return false;
}

constexpr uint8_t STATE = CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE;
constexpr uint8_t HASHED = CYC_FIELD_HASH | CYC_FIELD_LIVE;

// The 5B's running counters and dividers use HASHED, which leaves out the dump flag that STATE
// has.
const cyc_cart_field fme7_fields[] = {
    CYC_CART_BLOCK_FIELD("fme7.command", fme7.fme7_command, CYC_FMT_HEX2, STATE),
    CYC_CART_BLOCK_ARRAY("fme7.prg", fme7.fme7_prg, CYC_FMT_HEX2, STATE),
    CYC_CART_BLOCK_FIELD("fme7.mirror", fme7.fme7_mirror, CYC_FMT_DEC, STATE),
    CYC_CART_BLOCK_FIELD("fme7.irq_ctrl", fme7.fme7_irq_ctrl, CYC_FMT_HEX2, STATE),
    CYC_CART_BLOCK_FIELD("fme7.counter", fme7.fme7_counter, CYC_FMT_HEX4, STATE),
    CYC_CART_BLOCK_ARRAY("fme7.chr", fme7.fme7_chr, CYC_FMT_HEX2, STATE),
    CYC_CART_FIELD(wram_off, CYC_FMT_HEX6, STATE),
    CYC_CART_BLOCK_FIELD("5b.address", s5b.s5b_address, CYC_FMT_HEX2, STATE),
    CYC_CART_BLOCK_FIELD("5b.env", s5b.s5b_env_level, CYC_FMT_DEC, STATE),
    CYC_CART_BLOCK_FIELD("5b.env_up", s5b.s5b_env_up, CYC_FMT_DEC, STATE),
    CYC_CART_BLOCK_FIELD("5b.env_hold", s5b.s5b_env_hold, CYC_FMT_DEC, STATE),
    CYC_CART_BLOCK_FIELD("5b.env_count", s5b.s5b_env_count, CYC_FMT_DEC, STATE),
    CYC_CART_BLOCK_FIELD("5b.lfsr", s5b.s5b_lfsr, CYC_FMT_HEX6, STATE),
    CYC_CART_BLOCK_ARRAY("5b.reg", s5b.s5b_regs, CYC_FMT_HEX2, STATE),
    CYC_CART_BLOCK_FIELD("5b.div", s5b.s5b_div, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("5b.noise_half", s5b.s5b_noise_half, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("5b.noise_count", s5b.s5b_noise_count, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("5b.tone_out", s5b.s5b_tone_out, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_ARRAY("5b.tone_count", s5b.s5b_tone_count, CYC_FMT_DEC, HASHED),
};

// ---- [sunsoft3] ----------------------------------------------------------------

void sunsoft3_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xF800) {
        case 0x8000:
            c.irq_out = 0;
            break;
        case 0x8800:
        case 0x9800:
        case 0xA800:
        case 0xB800:
            // Address bits 12 and 13 give the slot: $8800 is slot 0 and $B800 is slot 3.
            cyc_cart_set_chr_2k((address >> 12) & 3, v);
            break;
        case 0xC800:
            // High byte first, then low, then high again.
            if (c.irq_mode == 0)
                c.irq_counter16 = (uint16_t)((c.irq_counter16 & 0x00FF) | v << 8);
            else
                c.irq_counter16 = (uint16_t)((c.irq_counter16 & 0xFF00) | v);
            c.irq_mode ^= 1;
            break;
        case 0xD800:
            // Makes the next $C800 write load the high byte, whatever the toggle was. This write
            // does not clear a pending IRQ; $8000 does.
            c.irq_mode = 0;
            c.irq_enable = (v >> 4) & 1;
            break;
        case 0xE800:
            c.mirroring = cyc_board_mirroring_vh01(v);
            break;
        case 0xF800:
            cyc_cart_set_prg_16k(0, v);
            break;
        default:
            break;
    }
}

void sunsoft3_tick() {
    cyc_cart_record &c = cyc_cart;
    if (!c.irq_enable) return;
    // One shot: reaching zero switches the counter off, yet the decrement below still runs, so it
    // rests at 0xFFFF until $D800 enables it again. A counter of 3 raises the IRQ on the fourth
    // tick.
    if (c.irq_counter16 == 0) {
        c.irq_enable = 0;
        c.irq_out = 1;
    }
    c.irq_counter16--;
}

// ---- [sunsoft4] ------------------------------------------------------------------
// reg[0..3]: the 2 KB CHR banks; reg[4], reg[5]: the nametable banks of
// $C000 and $D000.

}  // namespace

void cyc_board_sunsoft4_banks() {
    cyc_cart_record &c = cyc_cart;
    for (int i = 0; i < 4; i++) cyc_cart_set_chr_2k(i, c.reg[i]);
    // `prg` holds two things: the bank in bits 0-3 and the RAM enable in bit 4. A value of 0x13
    // selects bank 3 with RAM enabled.
    cyc_cart_set_prg_16k(0, c.prg & 0x0F);
    cyc_cart_set_prg_16k(1, LAST);
    c.mirroring = cyc_board_mirroring_vh01(c.ctrl);
    c.wram_readable = c.wram_writable = c.wram_present && (c.prg & 0x10);
}

namespace {

void sunsoft4_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xF000) {
        case 0x8000:
        case 0x9000:
        case 0xA000:
        case 0xB000:
            c.reg[(address >> 12) & 3] = v;
            break;
        case 0xC000:
            // Bit 7 is forced on, so nametable banks come from pages 128 to 255: writing 0x05
            // stores 0x85, page 133.
            c.reg[4] = v | 0x80;
            break;
        case 0xD000:
            c.reg[5] = v | 0x80;
            break;
        case 0xE000:
            c.ctrl = v;
            break;
        default:
            c.prg = v;
            break;
    }
    cyc_board_sunsoft4_banks();
}

// The CIRAM page a nametable quarter shows by the mirroring.
uint8_t ciram_page(int quarter) {
    // Mode 0 gives pages 0, 0, 1, 1 for the four quarters and mode 1 gives 0, 1, 0, 1; the
    // remaining modes show a single page throughout.
    switch (cyc_cart.mirroring) {
        case 0:
            return (uint8_t)(quarter >> 1);
        case 1:
            return (uint8_t)(quarter & 1);
        case 2:
            return 0;
        default:
            return 1;
    }
}

// With `ctrl` bit 4 the nametables come from CHR ROM: the $D000 bank where
// the quarter would show the upper CIRAM page, the $C000 bank elsewhere.
int sunsoft4_nametable_page(uint16_t address) {
    const cyc_cart_record &c = cyc_cart;
    // -1 tells both callers that CHR ROM does not supply this nametable, and they then return
    // false.
    if (!(c.ctrl & 0x10) || !cyc_cart_medium.chr) return -1;
    const int quarter = (address >> 10) & 3;
    const bool upper = c.header.four_screen ? quarter != 0 : ciram_page(quarter) != 0;
    return (upper ? c.reg[5] : c.reg[4]) & (int)(c.chr_pages - 1);
}

bool sunsoft4_nametable_read(uint16_t address, bool, uint8_t *value) {
    const int page = sunsoft4_nametable_page(address);
    if (page < 0) return false;
    *value = cyc_cart_medium.chr[(uint32_t)page * 1024 + (address & 0x3FF)];
    return true;
}

// ROM does not take writes.
bool sunsoft4_nametable_write(uint16_t address, uint8_t) {
    // Returning true claims the write without storing it.
    return sunsoft4_nametable_page(address) >= 0;
}

}  // namespace

// `extern` is needed here because a const at namespace scope is otherwise local to its file, and
// the mapper table takes this object's address.
extern const cyc_board_ops cyc_board_fme7 = {
    .name = "Sunsoft FME-7 / 5B",
    .base = &cyc_board_fme7_start,
    .reset = fme7_reset,
    .cpu_read = fme7_read,
    .reg_write = fme7_write,
    .tick = fme7_tick,
    .audio_level = fme7_audio_level,
    CYC_BOARD_FIELDS(fme7_fields),
    .state_check = fme7_state_check,
};

extern const cyc_board_ops cyc_board_sunsoft3 = {
    .name = "Sunsoft-3",
    .base = &cyc_board_sunsoft3_start,
    .reg_write = sunsoft3_write,
    .tick = sunsoft3_tick,
};

extern const cyc_board_ops cyc_board_sunsoft4 = {
    .name = "Sunsoft-4",
    .base = &cyc_board_sunsoft4_start,
    .reset = cyc_board_sunsoft4_banks,
    .reg_write = sunsoft4_write,
    .nametable_read = sunsoft4_nametable_read,
    .nametable_write = sunsoft4_nametable_write,
};
