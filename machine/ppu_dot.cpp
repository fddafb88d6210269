// The PPU dot by dot: the half-dot dispatch called from the master clock with
// its dot modes, the dot and scanline counters with the vertical-blank race
// and the odd-frame skip, the vertical increment, pixel composition and
// output, and the halves of the full, quiet, fast and idle modes.
//
// The full model runs every step of every half-dot. The quiet mode (rendering
// off, nothing pending), the fast visible-line mode (rendering on, nothing
// unusual pending) and the idle mode (a quiet stretch of vertical blank) are
// shortcuts: each is entered only when its test proves that the full model
// would do nothing more than the shortcut does, so both reach the same state.
// The steps these halves share with the batched paths (the fetch and commit
// steps, the fast halves' bodies) are in ppu_render_internal.h; the line
// turn's halves are in ppu_turn.cpp, the line spans in ppu_span.cpp and the
// bulk advances the bus uses after batched cycles in ppu_batch.cpp.
//
// Contents
//   [dispatch]    half-dot A and B, the mode tests
//   [counters]    dot advance
//   [fetch]       vertical increment
//   [pixels]      composition and output
//   [halves]      the full and quiet halves
//   [fast]        the fast halves as the dispatch calls them
//   [idle]        the idle mode: vertical blank dot by dot and in bulk
#include <cstring>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu_eval.h"
#include "machine/ppu_internal.h"
#include "machine/ppu_render_internal.h"

static void full_first_half();
static void full_second_half();
static void quiet_first_half();
static void quiet_second_half();

// ---- [dispatch] -------------------------------------------------------

// Rendering off and nothing in flight: no register access, delay, glitch or
// evaluation can act, so a half-dot only moves counters and backdrop pixels.
static bool quiet_test() {
    const cyc_ppu_state &p = cyc_ppu;
    if (ppu_pal_refresh_line()) return false;
    return !(p.rl[0] | p.rl[2] | p.rl[4] | p.wl[0] | p.wl[2] | p.wl[4] | p.rd_sr | p.wr_sr | p.pd_rb |
             p.rd_ale | p.wr_ale | p.db_par | p.tstep_latch | p.commit | p.palc_v_left |
             p.palc_disabled | p.oamc_disabled_now | p.oamc_disabled | p.w2006_delay |
             p.w2005_delay | p.w2001_emph_delay | p.w2001_oam_delay | p.w2001_delay |
             p.skipped_dot | p.instant_bg | p.instant_spr | p.eval_bg | p.eval_spr | p.show_bg |
             p.show_spr) &&
           p.rl[1] && p.rl[3] && p.wl[1] && p.wl[3];
}

// The middle of a visible line with rendering on: no counter wraps, no copy
// of t into v, no left-column clipping, no flag race.
static bool fast_test() {
    const cyc_ppu_state &p = cyc_ppu;
    return p.scanline < 240 && p.dot >= 8 && p.dot <= 252 && ppu_rendering() && nothing_pending();
}

// An NTSC vertical blank, from the line after the last visible one to the
// pre-render line: nothing is fetched, composed or output, so dots only
// count (how far, idle_limit).
static bool idle_test() {
    const cyc_ppu_state &p = cyc_ppu;
    return cyc_region == 0 && p.scanline >= 240 && p.scanline <= 260 && nothing_pending() &&
           p.oam_buffer == p.oam_buffer_in &&
           !(p.s0hit_pending1 | p.s0hit_pending2 | p.commit | p.oam2_reset | p.vset_latch2) &&
           !cyc_cart.pattern_pending;
}

// The end of a visible line and the start of the next (the line turn): an
// NTSC PPU rendering with nothing pending, short of the last dot of line
// 239, after which the vertical blank begins.
static bool turn_test() {
    const cyc_ppu_state &p = cyc_ppu;
    return cyc_region == 0 && p.scanline < 240 && !(p.scanline == 239 && p.dot == 340) && ppu_rendering() &&
           nothing_pending();
}

static inline void decide_after_full() {
    if (idle_test()) cyc_ppu_mode = MODE_IDLE;
    else if (!ppu_rendering()) cyc_ppu_mode = MODE_UNDECIDED;
    else if (fast_test()) cyc_ppu_mode = MODE_FAST;
    else if (turn_test()) cyc_ppu_mode = MODE_TURN;
}

template <bool TURN>
static void full_first_half_t();
template <bool TURN>
static void full_second_half_t();
static bool idle_first_half();
static void idle_second_half();

// The mode of a PPU that has left the others: quiet while rendering is off
// and the access pipeline at rest, else full. The pipeline's idle flag is
// refreshed only by its busy halves, which the quiet halves never run, so it
// is brought up to date here (a write that needs no pipeline left it clear).
static inline uint8_t rest_mode() {
    if (!quiet_test()) return MODE_FULL;
    cyc_ppu_access_idle = 1;
    return MODE_QUIET;
}

// With CYC_SWITCH_PPU_FULL_MODEL_ONLY set the modes are decided exactly as usual
// (so the bus is granted the same batching budgets), but every half-dot runs
// the full model: tests compare the two.
void cyc_ppu_half_dot_a() {
    uint8_t mode = cyc_ppu_mode;
    if (mode == MODE_UNDECIDED || (cyc_region && cyc_ppu.scanline >= 264)) cyc_ppu_mode = mode = rest_mode();
    if (mode == MODE_QUIET) {
        if (cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) full_first_half();
        else quiet_first_half();
    } else if (mode == MODE_FAST && cyc_ppu.dot < 253) {
        if (cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) full_first_half();
        else ppu_fast_first_half();
    } else if (mode == MODE_TURN) {
        if (cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) full_first_half();
        else ppu_turn_first_half();
        turn_mode();
    } else if (mode == MODE_IDLE && !cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY) && idle_first_half()) {
        // The mode stays.
    } else {
        full_first_half();
        cyc_ppu_mode = MODE_FULL;
        decide_after_full();
    }
    if (cyc_cart.ppu_watch) cyc_cart_ppu_bus_watch(cyc_ppu.vbus);
}

void cyc_ppu_half_dot_b() {
    uint8_t mode = cyc_ppu_mode;
    if (mode == MODE_UNDECIDED) cyc_ppu_mode = mode = rest_mode();
    if (mode == MODE_QUIET) {
        if (cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) full_second_half();
        else quiet_second_half();
    } else if (mode == MODE_FAST) {
        if (cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) full_second_half();
        else ppu_fast_second_half();
    } else if (mode == MODE_TURN) {
        if (cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) full_second_half();
        else full_second_half_t<true>();
    } else if (mode == MODE_IDLE && !cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) {
        idle_second_half();
    } else {
        full_second_half();
        decide_after_full();
    }
}

const uint8_t *cyc_ppu_bg_opaque_map() { return cyc_ppu_bg_opaque; }

// ---- [counters] -------------------------------------------------------

static void dot_advance() {
    cyc_ppu_state &p = cyc_ppu;
    if (cyc_zapper.port) cyc_zapper.light_clock++;
    if (++p.dot > 340) {
        p.dot = 0;
        if (p.scanline == 240 && cyc_extra_lines.line < cyc_extra_lines.count) {
            cyc_extra_lines.line++;
            cyc_extra_lines.active = 1;
        } else {
            cyc_extra_lines.line = 0;
            cyc_extra_lines.active = 0;
            p.scanline = p.scanline == ppu_prerender_line() ? 0 : uint16_t(p.scanline + 1);
            if (int32_t(p.scanline) == cyc_capture_scanline) {
                cyc_stop_flag = 1;
                cyc_capture_hit = 1;
            }
        }
    }
    // The line events fall on dots 0, 1 and 340 only.
    if (p.dot <= 1 || p.dot == 340) {
        if (p.scanline == 241) {
            if (p.dot == 0) {
                p.vblank_pending = 1;
            } else if (p.dot == 1) {
                cyc_frame_done = 1;
                cyc_stop_flag = 1;
            }
        }
        if (p.scanline == (cyc_region ? 310 : 260) && p.dot == 340) p.odd_frame ^= 1;
        if (p.scanline == ppu_prerender_line() && p.dot == 1) {
            p.vblank = p.s0hit = p.overflow = p.s0hit_late = 0;
            p.can_s0hit = 1;
        }
    }
    dot_flags();
}

// ---- [fetch] ----------------------------------------------------------

void ppu_vertical_increment() {
    cyc_ppu_state &p = cyc_ppu;
    // A $2006 copy in the same dot fights the increment: the bus sees the
    // AND of the new and the old address.
    if (p.copy_v) {
        p.v = p.w2006_value & p.w2006_old_v & 0x7FFF;
        return;
    }
    uint16_t v = p.v;
    if ((v & 0x7000) != 0x7000) {
        v += 0x1000;
    } else {
        v &= 0x0FFF;
        uint16_t coarse_y = (v >> 5) & 31;
        if (coarse_y == 29) {
            coarse_y = 0;
            v ^= 0x0800;
        } else if (coarse_y == 31) {
            coarse_y = 0;
        } else {
            coarse_y++;
        }
        v = uint16_t((v & ~0x03E0) | (coarse_y << 5));
    }
    p.v = v & 0x7FFF;
}

// ---- [pixels] ---------------------------------------------------------

// The colour of the backdrop while rendering is off: the palette entry $3Fxx
// when v points there, else entry 0.
static uint8_t blank_index() {
    const cyc_ppu_state &p = cyc_ppu;
    return (p.v & 0x3F1F) >= 0x3F00 ? ppu_palette_index(p.v) : 0;
}

static void compose_pixel() {
    cyc_ppu_state &p = cyc_ppu;
    uint16_t dot = p.dot;
    uint8_t bg = 0, bp = 0;
    if (p.show_bg && (dot > 8 || p.show_bg8)) {
        int k = 15 - p.fine_x;
        bg = uint8_t(((p.bg_hi >> k) & 1) << 1 | ((p.bg_lo >> k) & 1));
        if (bg) {
            int a = 7 - p.fine_x;
            bp = uint8_t(((p.attr_hi >> a) & 1) << 1 | ((p.attr_lo >> a) & 1));
        }
    }
    cyc_ppu_bg_opaque[p.scanline * 256 + dot - 1] = bg != 0;
    uint8_t pix = bg, pal = bp;
    if (p.show_spr && (dot > 8 || p.show_spr8)) {
        if (ppu_sprite_units_busy()) {
            for (int i = 0; i < 8; i++) {
                if (p.spr_x[i] != 0 && !p.skipped_dot) continue;
                uint8_t sp = uint8_t(((p.spr_hi[i] >> 7) & 1) << 1 | ((p.spr_lo[i] >> 7) & 1));
                if (sp == 0) continue;
                if (i == 0 && p.can_s0hit && p.cur_has_s0 && p.show_bg && bg != 0) {
                    if ((p.show_spr8 || dot > 8) && dot < 256) {
                        p.s0hit_pending1 = 1;
                        p.can_s0hit = 0;
                    }
                }
                if (bg == 0 || !(p.spr_attr[i] & 0x20)) {
                    pix = sp;
                    pal = uint8_t((p.spr_attr[i] & 3) | 4);
                }
                break;
            }
        }
    }
    bool on = ppu_rendering();
    uint8_t index = on ? uint8_t(pal << 2 | pix) : blank_index();
    if (p.palc_disabled || p.palc_v_left) {
        p.palc_disabled = 0;
        p.palc_v_left = 0;
        cyc_ppu_palette_corrupt(pix);
    }
    p.color[0] = p.palette[index] & 0x3F;
    if (cyc_ppu_bg_capture) cyc_ppu_bg_capture[0] = p.palette[on ? (bp << 2 | bg) : index] & 0x3F;
}

static void output_pixel() {
    cyc_ppu_state &p = cyc_ppu;
    int x = p.dot - 4;
    if (x < 0 || x > 255) return;
    uint8_t c = p.color[3];
    if (p.greyscale) c &= 0x30;
    uint8_t e = p.emphasis;
    // The 2C07 swaps the red and green emphasis bits.
    if (cyc_region) e = uint8_t((e & 4) | ((e & 1) << 1) | ((e >> 1) & 1));
    uint32_t index = uint32_t(p.scanline) * 256 + uint32_t(x);
    uint16_t pixel = uint16_t(e << 6 | c);
    cyc_ppu_frame[index] = pixel;
    if (cyc_ppu_bg_capture && cyc_ppu_bg_store) cyc_ppu_bg_store(index, e, p.greyscale != 0);
    if (cyc_zapper.port) cyc_bus_zapper_sense(x, p.scanline, pixel);
}

// The scanline-info row of a visible line, at its dot 1.
void ppu_write_line_info() {
    const cyc_ppu_state &p = cyc_ppu;
    cyc_ppu_line_info &row = cyc_ppu_scanline_info[p.scanline];
    row.v = p.v;
    row.fine_x = p.fine_x;
    row.ctrl = uint8_t(p.sprite16 << 5 | p.bg_table << 4 | p.sprite_table << 3);
    row.mask = uint8_t(p.emphasis << 5 | p.show_spr << 4 | p.show_bg << 3 | p.show_spr8 << 2 |
                       p.show_bg8 << 1 | p.greyscale);
    row.pad = 0;
}

// ---- [halves] ---------------------------------------------------------

// TURN: the end of a visible line or the start of the next one in a batched
// stretch (line_turn_quiet): NTSC, rendering on, a visible line, nothing
// pending, no capture scanline. The tests those facts decide drop out at
// compile time; the dots run as in the full model.
template <bool TURN>
static void full_first_half_t() {
    cyc_ppu_state &p = cyc_ppu;
    const bool ntsc = TURN || cyc_region == 0;
    const uint16_t pre = ppu_prerender_line();
    const bool was_rendering = TURN || ppu_rendering();
    // The countdowns of register writes (steps of their own below): in most
    // dots none runs, and no write can start one within a half-dot.
    const bool counting =
        !TURN && (p.w2005_delay | p.w2006_delay | p.w2001_delay | p.w2001_oam_delay | p.w2001_emph_delay) != 0;

    if (counting && count_down(p.w2005_delay)) {
        ppu_apply_2005(p.w2005_value);
        p.addr_latch ^= 1;
    }

    // The copies into v of dots 256..304 on fetch lines, by the dot before
    // it advances.
    if (was_rendering && p.dot >= 256 && p.dot <= 304 && (TURN || (p.render_count >= 1 && ppu_fetch_line()))) {
        if (p.dot == 256) {
            ppu_vertical_increment();
        } else if (p.dot == 257) {
            p.v = (p.v & 0x7BE0) | (p.t & 0x041F);
        } else if (p.scanline == pre && p.dot >= 280) {
            p.v = (p.t & 0x7BE0) | (p.v & 0x041F);
        }
    }

    dot_advance();

    // The odd-frame skip is decided where the console makes it, as dot 339
    // of the pre-render line ends: on rendering as it stood at the start of
    // dot 340, which is what the once-per-dot copies hold here (they were
    // last taken in dot 340, before its $2001 countdown). An enable that
    // lands in dot 340 no longer shortens the frame.
    // The skipped-dot flag ends at dot 2 even when rendering went off in
    // between, so that it never outlives the line.
    if (ntsc && p.scanline == 0) {
        if (p.odd_frame && (p.eval_bg || p.eval_spr) && p.dot == 0) {
            p.dot = 1;
            p.skipped_dot = 1;
        } else if (p.dot == 2) {
            p.skipped_dot = 0;
        }
    }

    // The line and the dot no longer change in this half.
    const uint16_t scanline = p.scanline;
    const uint16_t dot = p.dot;
    const bool visible = TURN || scanline < 240;
    const bool fetch = visible || scanline == pre;

    if (dot == 1 && visible) ppu_write_line_info();

    const uint8_t align = cyc_bus.align;
    if (align != 1) {
        p.eval_bg = p.show_bg;
        p.eval_spr = p.show_spr;
    }

    if constexpr (TURN) {
        // The access pipeline is at rest and the line is not blank.
        const uint8_t rd = (dot - 1) & 1;
        p.blnk_latch = 0;
        p.pal_enable = 0;
        p.rd = rd;
        ppu_tell_read_strobe();
        p.ale = !rd;
    } else {
        ppu_access_half_a(!ppu_rendering() || (scanline >= 240 && scanline < pre));
    }

    p.oam_latch = p.oam_buffer;

    p.copy_v = 0;
    if (counting && count_down(p.w2006_delay)) {
        uint16_t old_v = p.v;
        p.copy_v = 1;
        p.v = p.t;
        p.vbus = p.t;
        if ((old_v & 0x3FFF) >= 0x3F00 && (p.v & 0x3FFF) < 0x3F00 && visible && dot <= 256 &&
            (old_v & 0x0F) != 0)
            p.palc_v_left = 1;
    }

    if (p.oam2_reset) p.oam2_reset--;

    if (TURN) {
        // No OAM corruption is under way and the evaluation is on.
        if (dot <= 64) ppu_eval_clear<true>(false);
        else if (dot <= 256) ppu_eval_step<true>(false);
        else if (dot <= 320) cyc_ppu_sprite_fetch();
        else p.oam_buffer_in = p.oam2[p.oam2_addr];
        if (dot == 63 || dot == 255 || dot == 339) p.oam2_reset = 3;
    } else if (fetch) {
        cyc_ppu_eval_dot();
        if ((dot == 63 || dot == 255 || dot == 339) && ppu_evaluating()) p.oam2_reset = 3;
    } else if (ppu_pal_refresh_line()) {
        if (dot <= 64)
            cyc_ppu_eval_clear(false);
        else if (dot <= 256)
            cyc_ppu_eval_step(false);
        else if (dot <= 320)
            p.oam_addr = 0;
    }

    if (align == 1) {
        p.eval_bg = p.show_bg;
        p.eval_spr = p.show_spr;
    }

    if (TURN) {
        // render_count stays at 5.
    } else if (ppu_rendering()) {
        if (p.render_count < 5) p.render_count++;
    } else {
        p.vbus = p.v;
        p.render_count = 0;
    }

    if (counting) {
        if (count_down(p.w2001_delay)) {
            uint8_t w = p.w2001_value;
            p.show_bg8 = (w >> 1) & 1;
            p.show_spr8 = (w >> 2) & 1;
            p.show_bg = p.instant_bg = (w >> 3) & 1;
            p.show_spr = p.instant_spr = (w >> 4) & 1;
        }
        if (count_down(p.w2001_oam_delay)) {
            if (p.w2001_was_rendering && (p.w2001_value & 0x18) == 0 && fetch && !p.oamc_pending)
                p.oamc_disabled = 1;
        }
        if (count_down(p.w2001_emph_delay)) {
            p.emphasis = p.w2001_value >> 5;
            p.greyscale = p.w2001_value & 1;
        }
    }

    shift_colors();

    if (fetch || (scanline == 240 && dot == 0)) {
        const bool evaluating = TURN || ppu_evaluating();
        if ((dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336)) {
            if (evaluating) ppu_bg_fetch_step();
        } else if (dot == 0 || dot >= 337) {
            if (evaluating) {
                if (p.rd) p.octal_latch = uint8_t(p.vbus);
                if (dot == 0) {
                    ppu_pattern_plane(false);
                    if (scanline != pre) p.vbus = p.par_chr;
                } else if (dot == 337 || dot == 339) {
                    p.vbus = (p.v & 0xFFF) | 0x2000;
                } else if (dot == 338) {
                    p.vbus = (p.v & 0xFFF) | 0x2000;
                    p.fetch_data = cyc_ppu_mem_access();
                    p.commit |= 1;
                } else {
                    p.fetch_data = cyc_ppu_mem_access();
                }
                if (p.ale && !p.rd) p.octal_latch = uint8_t(p.vbus);
            }
        }
        if (dot >= 1 && dot <= 256) {
            if (visible) compose_pixel();
            cyc_ppu_sprite_shift();
        }
        if (visible) output_pixel();
    }

    if (!TURN && p.pd_rb) {
        p.read_buffer = cyc_ppu_mem_access();
        if (p.ale) p.octal_latch = uint8_t(p.vbus);
    }

    cyc_ppu_decay_tick();
}

template <bool TURN>
static void full_second_half_t() {
    cyc_ppu_state &p = cyc_ppu;
    if ((TURN || ppu_rendering()) && ((p.dot >= 1 && p.dot <= 257) || (p.dot >= 321 && p.dot <= 336)) &&
        (TURN || ppu_fetch_line()))
        shift_background();
    oam2_reset_step();
    if (p.commit) commit_step<false>();
    if (TURN || ppu_evaluating() || ppu_rendering()) p.oam_buffer = p.oam_buffer_in;
    second_half_flags();
    if constexpr (TURN) {
        p.ale = 0;
        p.wr = 0;
    } else {
        ppu_access_half_b();
    }
}

static void full_first_half() { full_first_half_t<false>(); }
static void full_second_half() { full_second_half_t<false>(); }

// The halves specialised for a line turn, for the turn's own first halves
// and the stretches across a line's end (ppu_turn.cpp).
void ppu_turn_full_first_half() { full_first_half_t<true>(); }
void ppu_turn_full_second_half() { full_second_half_t<true>(); }

// Rendering off and nothing pending: what is left of the full first half.
static void quiet_first_half() {
    cyc_ppu_state &p = cyc_ppu;
    dot_advance();
    const uint16_t dot = p.dot;
    p.blnk_latch = 1;
    p.rd = 0;
    p.pal_enable = (p.vbus & 0x3F00) == 0x3F00;
    ppu_tell_read_strobe();
    p.oam_latch = p.oam_buffer;
    p.ale = 0;
    p.copy_v = 0;
    if (p.oam2_reset) p.oam2_reset--;
    const bool fetch = ppu_fetch_line();
    if (fetch && dot >= 257) {
        if (dot <= 320) p.cur_has_s0 = p.next_has_s0;
        p.oam_buffer_in = p.oam[p.oam_addr];
        if (dot == 339) memset(p.spr_x, 0, sizeof p.spr_x);
    }
    p.render_count = 0;
    p.vbus = p.v;
    shift_colors();
    if (fetch && dot >= 1 && dot <= 256) {
        if (p.scanline < 240) {
            if (dot == 1) ppu_write_line_info();
            cyc_ppu_bg_opaque[p.scanline * 256 + dot - 1] = 0;
            uint8_t c = p.palette[blank_index()] & 0x3F;
            p.color[0] = c;
            if (cyc_ppu_bg_capture) cyc_ppu_bg_capture[0] = c;
        }
        for (int i = 0; i < 8; i++)
            if (p.spr_x[i]) p.spr_x[i]--;
    }
    if (p.scanline < 240) output_pixel();
    cyc_ppu_decay_tick();
}

static void quiet_second_half() {
    cyc_ppu_state &p = cyc_ppu;
    oam2_reset_step();
    second_half_flags();
    p.ale = 0;
    p.wr = 0;
}

// ---- [fast] -----------------------------------------------------------

void ppu_fast_first_half() {
    const fast_view w = fast_view_now();
    if (fast_plain()) fast_first_half_body<false, true>(w);
    else fast_first_half_body<false, false>(w);
}

void ppu_fast_second_half() { fast_second_half_body(); }

// ---- [idle] -----------------------------------------------------------

// Vertical blank with nothing pending: n dots only move the counters.
void ppu_idle_advance(uint32_t n) {
    cyc_ppu_state &p = cyc_ppu;
    const uint32_t at = p.scanline * 341u + p.dot, end = at + n;
    if (at < 260u * 341u + 340u && end >= 260u * 341u + 340u) p.odd_frame ^= 1;
    p.scanline = uint16_t(end / 341);
    p.dot = uint16_t(end % 341);
    if (cyc_zapper.port) cyc_zapper.light_clock += n;
    p.overflow_late = p.overflow;
    p.s0hit_late = p.s0hit;
    p.blnk_latch = 1;
    p.copy_v = 0;
    p.pal_enable = (p.vbus & 0x3F00) == 0x3F00;
    p.rd = p.wr = p.ale = 0;
    p.oam_latch = p.oam_buffer;
    if (ppu_rendering()) {
        p.render_count = 5;
    } else {
        p.vbus = p.v;
        p.render_count = 0;
    }
    if (n >= 3) {
        p.color[1] = p.color[2] = p.color[3] = p.color[0];
        if (uint8_t *b = cyc_ppu_bg_capture) b[1] = b[2] = b[3] = b[0];
    } else {
        for (uint32_t i = 0; i < n; i++) shift_colors();
    }
    cyc_ppu_decay_advance(n);
}

// The halves of the idle mode dot by dot: a first half moves the counters
// only, short of the idle limit, where the full model runs; a second half
// has only the sprite-0 flag's copy and the strobes' end to do.
static bool idle_first_half() {
    const cyc_ppu_state &p = cyc_ppu;
    if (p.scanline * 341u + p.dot >= idle_limit()) return false;
    ppu_idle_advance(1);
    return true;
}

static void idle_second_half() {
    cyc_ppu_state &p = cyc_ppu;
    p.s0hit_late = p.s0hit;
    p.ale = 0;
    p.wr = 0;
}
