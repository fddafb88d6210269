// The sprite evaluation's clear and evaluation steps, shared by the full
// model (ppu_sprites.cpp) and the fast halves, the line spans and the line
// turn (ppu_dot.cpp, ppu_span.cpp, ppu_turn.cpp), which inline them into
// their dots.
#pragma once

#include "machine/ppu.h"
#include "machine/ppu_internal.h"

// The secondary-OAM address steps; past the last byte it wraps and the
// secondary OAM counts as full.
[[gnu::always_inline]] inline void ppu_oam2_advance() {
    cyc_ppu_state &p = cyc_ppu;
    if (++p.oam2_addr == 32) {
        p.oam2_addr = 0;
        p.oam2_full = 1;
    }
}

// Rendering went off mid-line: remember where secondary OAM stood so that the
// next evaluation with rendering on copies row 0 over that row.
inline void ppu_oamc_record() {
    cyc_ppu_state &p = cyc_ppu;
    p.oamc_index = p.oam2_addr;
    p.oamc_disabled = 0;
    p.oamc_disabled_now = 0;
    p.oamc_pending = 1;
}

// FAST: the middle of a visible line with rendering on and nothing pending
// (the PPU's fast mode): not the pre-render line, not a PAL refresh line, the
// evaluation on, no OAM corruption under way. The tests those facts decide
// drop out at compile time.
template <bool FAST>
[[gnu::always_inline]] inline void ppu_eval_clear(bool pre) {
    cyc_ppu_state &p = cyc_ppu;
    const uint16_t dot = p.dot;
    const bool evaluating = FAST || ppu_evaluating();
    if (dot & 1) {
        if (!evaluating) return;
        p.oam_buffer_in = pre ? p.oam2[p.oam2_addr] : 0xFF;
        if (dot == 1) {
            p.eval_tick = 0;
            p.eval_wrapped = 0;
            p.oam2_addr = 0;
        }
        if (!FAST && (p.oamc_disabled || p.oamc_disabled_now)) ppu_oamc_record();
        return;
    }
    if (dot == 0) {
        if (evaluating && !p.oam2_full) ppu_oam2_advance();
        return;
    }
    if (!evaluating) {
        if (p.oamc_disabled || p.oamc_disabled_now) ppu_oamc_record();
        return;
    }
    if (!pre) p.oam2[p.oam2_addr] = p.oam_buffer;
    if (FAST) {
        if (!p.oam2_full) ppu_oam2_advance();
        return;
    }
    bool disabled_now = p.oamc_disabled_now;
    if (p.oamc_disabled) {
        ppu_oamc_record();
        disabled_now = false;
    }
    if (!p.oam2_full) ppu_oam2_advance();
    if (disabled_now && dot == 64) {
        p.oamc_disabled = 0;
        p.oamc_disabled_now = 0;
        p.oamc_pending = 1;
    }
}

template <bool FAST>
[[gnu::always_inline]] inline void ppu_eval_step(bool pre) {
    cyc_ppu_state &p = cyc_ppu;
    const uint16_t dot = p.dot;
    const bool refresh = !FAST && ppu_pal_refresh_line();
    if (dot == 65 && (FAST || ppu_evaluating())) {
        p.eval_nine = 0;
        p.eval_odd_corrupt = 0;
        p.eval_wrapped = 0;
    }
    if (!FAST && !p.instant_bg && !p.instant_spr && !p.oamc_disabled_now && !refresh) return;

    if (dot & 1) {
        p.oam_buffer_in = p.oam[p.oam_addr];
        if (!FAST && p.oamc_disabled_now) {
            p.oamc_disabled = 0;
            if (!pre) p.oam_addr++;
            p.eval_odd_corrupt = 1;
        }
        return;
    }

    const bool odd_corrupt_on_entry = p.eval_odd_corrupt;
    const bool adv = !p.eval_odd_corrupt && !pre;
    bool took_wrapped = false;
    if (p.eval_wrapped) {
        took_wrapped = true;
        if (adv) p.oam_addr = uint8_t((p.oam_addr + 4) & 0xFC);
        p.oam_buffer_in = p.oam2[p.oam2_addr];
    } else {
        const uint8_t a = p.oam_addr;
        const uint16_t h = ppu_sprite_height();
        if (!p.oam2_full && !pre) p.oam2[p.oam2_addr] = p.oam_buffer;
        const uint8_t b = p.oam2[p.oam2_addr];
        const uint8_t tick = p.eval_tick;
        if (tick == 0) {
            uint16_t y = refresh ? p.scanline : (p.scanline & 0xFF);
            p.sprite_row = uint16_t(y - p.oam_buffer);
            if (!p.eval_nine && !pre && p.sprite_row < h) {
                if (!p.oam2_full) {
                    if (!p.eval_odd_corrupt) {
                        p.oam_addr++;
                        ppu_oam2_advance();
                    }
                    if (dot == 66) p.next_has_s0 = 1;
                } else {
                    p.oam_addr++;
                    p.eval_nine = 1;
                    p.overflow = 1;
                }
                p.eval_tick = 1;
            } else {
                if (dot == 66) p.next_has_s0 = 0;
                if (adv) {
                    // With secondary OAM full the search steps the sprite and
                    // the byte index together: the hardware's overflow bug.
                    if (p.oam2_full && !p.eval_nine)
                        p.oam_addr = uint8_t(p.oam_addr + ((p.oam_addr & 3) == 3 ? 1 : 5));
                    else
                        p.oam_addr = uint8_t((p.oam_addr + 4) & 0xFC);
                }
            }
        } else {
            if (tick == 3) {
                int r = int(p.scanline) - int(p.oam_buffer);
                if (r >= 0 && r < h) {
                    if (adv) p.oam_addr = uint8_t(p.oam_addr + (p.oam2_full ? 4 : 1));
                } else if (p.oam2_full || adv) {
                    p.oam_addr = uint8_t((p.oam_addr + 1) & 0xFC);
                }
            } else if (adv) {
                p.oam_addr++;
            }
            p.eval_tick = (tick + 1) & 3;
            if (!p.oam2_full && !pre) ppu_oam2_advance();
        }
        p.eval_odd_corrupt = 0;
        if (p.oam_addr < a && p.oam_addr < 4) p.eval_wrapped = 1;
        p.oam_buffer_in = b;
    }

    if (FAST) return;
    if (p.oamc_disabled_now) {
        p.oamc_disabled = 0;
        p.oamc_pending = 1;
        if ((p.oam2_addr & 3) != 0 && !p.eval_wrapped && !pre) {
            p.oam2_addr = uint8_t((p.oam2_addr & 0xFC) + 4);
            if (p.oam2_addr == 32) {
                p.oam2_addr = 0;
                p.oam2_full = 1;
            }
        }
        if (dot == 256)
            p.oamc_index = (took_wrapped && odd_corrupt_on_entry) ? 0 : 1;
        else
            p.oamc_index = p.oam2_addr;
    }
    p.oamc_disabled_now = 0;
}

// The clear or evaluation step of a dot in the fast visible-line mode.
[[gnu::always_inline]] inline void ppu_eval_fast(uint16_t dot) {
    if (dot <= 64) ppu_eval_clear<true>(false);
    else ppu_eval_step<true>(false);
}

// ---- The sprite fetches of dots 257..320 while evaluating: phase PH =
// (dot - 1) & 7 of the eight dots that load one output unit.

inline uint8_t ppu_reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

// One pattern byte of the sprite in hand; rows outside the sprite (empty
// secondary-OAM slots hold $FF) give 0.
[[gnu::always_inline]] inline uint8_t ppu_sprite_pattern_byte(int unit) {
    cyc_ppu_state &p = cyc_ppu;
    p.vbus = (p.par_chr & 0xFF00) | p.octal_latch;
    uint8_t byte = cyc_ppu_mem_access();
    if (p.spr_attr[unit] & 0x40) byte = ppu_reverse_bits(byte);
    return p.sprite_row < ppu_sprite_height() ? byte : 0;
}

template <int PH>
[[gnu::always_inline]] inline void ppu_sprite_fetch_phase() {
    cyc_ppu_state &p = cyc_ppu;
    const int unit = ((p.dot - 1) >> 3) & 7;
    p.oam_addr = 0;
    p.cur_has_s0 = p.next_has_s0;
    if (p.oamc_disabled) ppu_oamc_record();
    if (p.rd) p.octal_latch = uint8_t(p.vbus);
    p.oam_buffer_in = p.oam2[p.oam2_addr];
    if constexpr (PH == 0) {
        p.vbus = (p.v & 0xFFF) | 0x2000;
        if (!p.oam2_full) ppu_oam2_advance();
    } else if constexpr (PH == 1) {
        p.sprite_row = uint16_t((p.scanline & 0xFF) - p.oam_buffer);
        ppu_bg_fetch_step();
        if (!p.oam2_full) ppu_oam2_advance();
    } else if constexpr (PH == 2) {
        p.load_tile = p.oam_buffer;
        p.vbus = (p.v & 0xFFF) | 0x2000;
        if (!p.oam2_full) ppu_oam2_advance();
    } else if constexpr (PH == 3) {
        p.spr_attr[unit] = p.load_attr = p.oam_buffer;
        ppu_bg_fetch_step();
    } else if constexpr (PH == 4) {
        p.spr_x[unit] = p.oam_buffer;
        ppu_pattern_plane(false);
        p.vbus = p.par_chr;
    } else if constexpr (PH == 5) {
        ppu_pattern_plane(false);
        p.spr_lo[unit] = ppu_sprite_pattern_byte(unit);
    } else if constexpr (PH == 6) {
        ppu_pattern_plane(true);
        p.vbus = p.par_chr;
    } else {
        ppu_pattern_plane(true);
        p.spr_hi[unit] = ppu_sprite_pattern_byte(unit);
        if (!p.oam2_full) ppu_oam2_advance();
    }
    if (p.ale && !p.rd) p.octal_latch = uint8_t(p.vbus);
}
