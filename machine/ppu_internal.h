// What the PPU's own files share: small predicates over the state block and
// the steps that the dot logic and the sprite side both use.
#pragma once

#include <cstdint>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/ppu.h"

// The dot modes of cyc_ppu_mode.
enum : uint8_t { MODE_UNDECIDED = 0, MODE_QUIET = 1, MODE_FULL = 2, MODE_FAST = 3, MODE_IDLE = 4, MODE_TURN = 5 };

// Rendering is on when either layer is shown.
inline bool ppu_rendering() { return cyc_ppu.show_bg || cyc_ppu.show_spr; }

inline uint16_t ppu_prerender_line() { return cyc_region ? 311 : 261; }

// PAL keeps refreshing OAM on these lines of its long vertical blank.
inline bool ppu_pal_refresh_line() {
    return cyc_region && cyc_ppu.scanline >= 265 && cyc_ppu.scanline <= 310;
}

// Visible lines and the pre-render line fetch.
inline bool ppu_fetch_line() {
    return cyc_ppu.scanline < 240 || cyc_ppu.scanline == ppu_prerender_line();
}

// The fetch and evaluation logic runs on the once-per-dot copies of the show
// flags, and on PAL refresh lines regardless.
inline bool ppu_evaluating() {
    return cyc_ppu.eval_bg || cyc_ppu.eval_spr || ppu_pal_refresh_line();
}

// Palette RAM index of a $3Fxx address: $3F10/$14/$18/$1C mirror $3F00/...
inline uint8_t ppu_palette_index(uint16_t address) {
    return uint8_t((address & 3) ? (address & 0x1F) : (address & 0x0F));
}

// Sprite height.
inline uint16_t ppu_sprite_height() { return cyc_ppu.sprite16 ? 16 : 8; }

// The attribute byte's address for the tile at v: its nametable, and the
// block of four by four tiles that holds it.
inline uint16_t ppu_attribute_address(uint16_t v) {
    return uint16_t(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
}

// Some sprite unit still has a counter running or pattern bits to shift.
inline bool ppu_sprite_units_busy() {
    for (int i = 0; i < 8; i++)
        if (cyc_ppu.spr_x[i] | cyc_ppu.spr_lo[i] | cyc_ppu.spr_hi[i]) return true;
    return false;
}

// ppu.cpp
void ppu_pattern_store(uint16_t address, uint8_t value);
// A $2004 write outside the rendered lines, as the register write makes it
// but for the mode, which the caller keeps: the byte at the OAM address,
// which steps, and the I/O latch driven. ppu_oam_stores_done once after a
// run of them.
void ppu_oam_store(uint8_t value);
void ppu_oam_stores_done();
void ppu_apply_2005(uint8_t d);
void ppu_access_busy_a(uint8_t blank, uint8_t dodd, uint8_t fetch_rd);
void ppu_access_busy_b();

// ppu_dot.cpp
void ppu_vertical_increment();

// Boards that follow the end of PPU reads: the MMC5 always, others while a
// pattern fetch waits for its read to end.
inline void ppu_tell_read_strobe() {
    if (cyc_board_follows_read_strobe()) cyc_cart_ppu_read_done(cyc_ppu.rd);
}

// The register-access pipeline's half A (the dot has already advanced). The
// pipeline is at rest in almost every dot: that case is decided here.
inline void ppu_access_half_a(uint8_t blank) {
    cyc_ppu_state &p = cyc_ppu;
    const uint8_t dodd = (p.dot - 1) & 1;
    const uint8_t fetch_rd = !blank && dodd;
    p.blnk_latch = blank;
    p.pal_enable = blank && (p.vbus & 0x3F00) == 0x3F00;
    if (!cyc_ppu_access_idle) {
        ppu_access_busy_a(blank, dodd, fetch_rd);
        return;
    }
    p.rd = fetch_rd;
    ppu_tell_read_strobe();
    p.ale = !blank && !dodd;
}

inline void ppu_access_half_b() {
    cyc_ppu_state &p = cyc_ppu;
    if (!cyc_ppu_access_idle) {
        ppu_access_busy_b();
        return;
    }
    p.ale = 0;
    p.wr = 0;
}

// The pattern address in `par_chr`: the background's outside dots 256..320,
// the sprite in hand's at those dots.
inline void ppu_pattern_address() {
    cyc_ppu_state &p = cyc_ppu;
    uint16_t row, table;
    if (p.dot >= 256 && p.dot <= 320) {
        uint16_t r = p.sprite_row;
        bool vflip = p.load_attr & 0x80;
        row = vflip ? uint16_t(~r) : r;
        if (p.sprite16) {
            p.par_chr = uint16_t((((vflip ? 1 : 0) ^ ((r >> 3) & 1)) << 4) | (row & 7) |
                                 ((p.load_tile & 1) << 12) | (p.par_chr & 0x0FE8));
            return;
        }
        table = p.sprite_table;
    } else {
        table = p.bg_table;
        row = p.v >> 12;
    }
    p.par_chr = uint16_t((p.par_chr & 0x0FF8) | (row & 7) | (table << 12));
}

// The pattern address of the low (plane 0) or high plane byte in `par_chr`.
inline void ppu_pattern_plane(bool high) {
    ppu_pattern_address();
    if (high)
        cyc_ppu.par_chr |= 8;
    else
        cyc_ppu.par_chr &= 0x1FF7;
}

// The data phase of a fetch on a board whose PPU reads are plain lookups
// (cyc_board_plain_ppu_reads), with rd set and wr clear: what
// cyc_ppu_mem_access does for it, without the board's hooks.
inline uint8_t ppu_plain_read() {
    cyc_ppu_state &p = cyc_ppu;
    const cyc_cart_record &c = cyc_cart;
    uint8_t byte;
    if (p.vbus & 0x2000) {
        uint16_t page;
        switch (c.mirroring) {
        case 0: page = (p.vbus >> 1) & 0x400; break;
        case 1: page = p.vbus & 0x400; break;
        case 2: page = 0; break;
        default: page = 0x400; break;
        }
        byte = p.nametable[page | (p.vbus & 0x300) | p.octal_latch];
    } else if (const uint8_t *chr = cyc_cart_medium.chr) {
        const uint16_t a = uint16_t((p.vbus & 0x1F00) | p.octal_latch);
        uint32_t i = c.chr_off[a >> 10] | (a & 0x3FFu);
        if (c.chr_is_ram && c.chr_size != 0) i %= c.chr_size;
        byte = chr[i];
    } else {
        byte = 0;
    }
    p.vbus = uint16_t((p.vbus & 0xFF00) | byte);
    return byte;
}

// Background fetch over the multiplexed bus: an address phase puts the low
// address byte into the octal latch (ale), the data phase (rd) reads with the
// high byte on the bus and the low byte from the latch.
inline void ppu_bg_fetch_step() {
    cyc_ppu_state &p = cyc_ppu;
    uint16_t phase = (p.dot >= 257 && p.dot <= 320) ? 1 : ((p.dot - 1) & 7);
    if (p.ale && p.rd) p.octal_latch = uint8_t(p.vbus);
    uint8_t m = p.octal_latch;
    switch (phase) {
    case 0:
        p.vbus = (p.v & 0xFFF) | 0x2000;
        break;
    case 1:
        p.vbus = (p.v & 0xF00) | m | 0x2000;
        p.fetch_data = cyc_ppu_mem_access();
        p.commit |= 1;
        break;
    case 2:
        p.vbus = ppu_attribute_address(p.v);
        break;
    case 3:
        p.vbus = (p.v & 0xC00) | m | 0x2300;
        p.fetch_data = cyc_ppu_mem_access();
        p.commit |= 2;
        break;
    case 4:
        ppu_pattern_plane(false);
        p.vbus = p.par_chr;
        break;
    case 5:
        p.vbus = (p.par_chr & 0xFF00) | m;
        p.fetch_data = cyc_ppu_mem_access();
        p.commit |= 4;
        break;
    case 6:
        ppu_pattern_plane(true);
        p.vbus = p.par_chr;
        break;
    default:
        p.vbus = (p.par_chr & 0xFF00) | m;
        p.fetch_data = cyc_ppu_mem_access();
        p.commit |= 8;
        break;
    }
    if (p.ale && !p.rd) p.octal_latch = uint8_t(p.vbus);
}
