// What the PPU's own files share: small predicates over the state block and
// the steps that the dot logic and the sprite side both use.
#pragma once

#include <cstdint>

#include "machine/bus.h"
#include "machine/ppu.h"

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

// Some sprite unit still has a counter running or pattern bits to shift.
inline bool ppu_sprite_units_busy() {
    for (int i = 0; i < 8; i++)
        if (cyc_ppu.spr_x[i] | cyc_ppu.spr_lo[i] | cyc_ppu.spr_hi[i]) return true;
    return false;
}

// ppu.cpp
void ppu_pattern_store(uint16_t address, uint8_t value);
void ppu_apply_2005(uint8_t d);
void ppu_tell_read_strobe();

// ppu_render.cpp
void ppu_vertical_increment();
void ppu_bg_fetch_step();
// The pattern address of the low (plane 0) or high plane byte in `par_chr`.
void ppu_pattern_plane(bool high);
