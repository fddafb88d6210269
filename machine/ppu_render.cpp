// The PPU dot by dot: the half-dot dispatch called from the master clock with
// its four dot modes, the dot and scanline counters with the vertical-blank
// race and the odd-frame skip, the background fetches over the multiplexed
// bus, pixel composition and output, and the bulk advances the bus uses after
// batched cycles.
//
// The full model runs every step of every half-dot. The quiet mode (rendering
// off, nothing pending), the fast visible-line mode (rendering on, nothing
// unusual pending) and the idle mode (a quiet stretch of vertical blank) are
// shortcuts: each is entered only when its test proves that the full model
// would do nothing more than the shortcut does, so both reach the same state.
//
// Contents
//   [dispatch]    half-dot A and B, the mode tests
//   [counters]    dot advance and the second-half flag step
//   [fetch]       vertical increment, pattern address, background fetch, commit
//   [pixels]      composition and output
//   [halves]      the full, quiet and fast halves
//   [bulk]        the fast cycle, cycles to the next event, bulk and span advance
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "cartridge/cart.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu_eval.h"
#include "machine/ppu_internal.h"

uint8_t cyc_ppu_full_model_only;

static void full_first_half();
static void full_second_half();
static void quiet_first_half();
static void quiet_second_half();
static void fast_first_half();
static void fast_second_half();

// ---- [dispatch] --------------------------------------------------------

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

// The flags that must be at rest for the fast and the idle mode alike.
static bool nothing_pending() {
    const cyc_ppu_state &p = cyc_ppu;
    return cyc_ppu_access_idle && (!ppu_rendering() || p.render_count == 5) &&
           p.eval_bg == p.show_bg && p.instant_bg == p.show_bg && p.eval_spr == p.show_spr &&
           p.instant_spr == p.show_spr &&
           !(p.vblank_pending | p.vset | p.read2002 | p.palc_v_left | p.palc_disabled |
             p.oamc_pending | p.oamc_disabled_now | p.oamc_disabled | p.w2006_delay |
             p.w2005_delay | p.w2001_emph_delay | p.w2001_oam_delay | p.w2001_delay |
             p.skipped_dot) &&
           p.vset_latch1;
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

// In the line turn nothing changes the mode but the dot: only a register
// access ends it (and leaves the mode undecided).
static inline void turn_mode() {
    const cyc_ppu_state &p = cyc_ppu;
    if (p.dot >= 8 && p.dot <= 252) cyc_ppu_mode = MODE_FAST;
    else cyc_ppu_mode = p.scanline == 239 && p.dot == 340 ? MODE_FULL : MODE_TURN;
}

template <bool TURN>
static void full_first_half_t();
template <bool TURN>
static void full_second_half_t();
static bool idle_first_half();
static void idle_second_half();
static void turn_first_half();

// The mode of a PPU that has left the others: quiet while rendering is off
// and the access pipeline at rest, else full. The pipeline's idle flag is
// refreshed only by its busy halves, which the quiet halves never run, so it
// is brought up to date here (a write that needs no pipeline left it clear).
static inline uint8_t rest_mode() {
    if (!quiet_test()) return MODE_FULL;
    cyc_ppu_access_idle = 1;
    return MODE_QUIET;
}

// With cyc_ppu_full_model_only set the modes are decided exactly as usual
// (so the bus is granted the same batching budgets), but every half-dot runs
// the full model: tests compare the two.
void cyc_ppu_half_dot_a() {
    uint8_t mode = cyc_ppu_mode;
    if (mode == MODE_UNDECIDED || (cyc_region && cyc_ppu.scanline >= 264)) cyc_ppu_mode = mode = rest_mode();
    if (mode == MODE_QUIET) {
        if (cyc_ppu_full_model_only) full_first_half();
        else quiet_first_half();
    } else if (mode == MODE_FAST && cyc_ppu.dot < 253) {
        if (cyc_ppu_full_model_only) full_first_half();
        else fast_first_half();
    } else if (mode == MODE_TURN) {
        if (cyc_ppu_full_model_only) full_first_half();
        else turn_first_half();
        turn_mode();
    } else if (mode == MODE_IDLE && !cyc_ppu_full_model_only && idle_first_half()) {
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
        if (cyc_ppu_full_model_only) full_second_half();
        else quiet_second_half();
    } else if (mode == MODE_FAST) {
        if (cyc_ppu_full_model_only) full_second_half();
        else fast_second_half();
    } else if (mode == MODE_TURN) {
        if (cyc_ppu_full_model_only) full_second_half();
        else full_second_half_t<true>();
    } else if (mode == MODE_IDLE && !cyc_ppu_full_model_only) {
        idle_second_half();
    } else {
        full_second_half();
        decide_after_full();
    }
}

const uint8_t *cyc_ppu_bg_opaque_map() { return cyc_ppu_bg_opaque; }

// ---- [counters] --------------------------------------------------------

// The vertical-blank flag rises one half-dot after its set pulse; a $2002
// read landing on that same half-dot clears it again at once.
[[gnu::always_inline]] static inline void dot_flags() {
    cyc_ppu_state &p = cyc_ppu;
    p.vset_latch1 = !p.vset;
    if (p.vset && !p.vset_latch2) p.vblank = 1;
    if (p.read2002) {
        p.read2002 = 0;
        p.vblank = 0;
    }
    p.overflow_late = p.overflow;
}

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

// A hit found in a first half sets s0hit in the second half of the next dot.
[[gnu::always_inline]] static inline void s0hit_advance(uint8_t &s0hit, uint8_t &pending1, uint8_t &pending2) {
    if (pending2) {
        s0hit = 1;
        pending2 = 0;
    }
    if (pending1) {
        pending2 = 1;
        pending1 = 0;
    }
}

static inline void s0hit_pipeline() {
    cyc_ppu_state &p = cyc_ppu;
    s0hit_advance(p.s0hit, p.s0hit_pending1, p.s0hit_pending2);
}

static void second_half_flags() {
    cyc_ppu_state &p = cyc_ppu;
    p.vset = p.vblank_pending;
    p.vset_latch2 = !p.vset_latch1;
    p.vblank_pending = 0;
    p.s0hit_late = p.s0hit;
    s0hit_pipeline();
}

// A countdown that fires once on reaching zero.
static bool count_down(uint8_t &counter) { return counter != 0 && --counter == 0; }

// ---- [fetch] -----------------------------------------------------------

// The coarse X increment after a tile's fetches: past the last tile of a
// nametable, on to the first of the one beside it.
static inline uint16_t coarse_x_next(uint16_t v) {
    return uint16_t(((v & 0x1F) == 0x1F ? (v & 0xFFE0) ^ 0x400 : v + 1) & 0x7FFF);
}

// The attribute byte's quadrant for v: bit 1 picks the right half (shift
// 2), bit 6 the lower half (shift 4).
static inline uint8_t attribute_bits(uint8_t byte, uint16_t v) {
    return (byte >> ((v & 0x02) | ((v >> 4) & 0x04))) & 3;
}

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

// FAST: a fast second half. The fast mode ends at dot 253, before the sprite
// fetches, so a tile number always comes from the bus.
template <bool FAST>
[[gnu::always_inline]] static inline void commit_step() {
    cyc_ppu_state &p = cyc_ppu;
    const uint8_t commit = p.commit;
    if (commit & 1) {
        const bool sprite_tile = !FAST && p.dot >= 256 && p.dot <= 320;
        const uint8_t tile = sprite_tile ? p.load_tile : uint8_t(p.vbus);
        p.par_chr = uint16_t((p.par_chr & 0x100F) | (tile << 4));
    }
    if (commit & 2) p.attribute = attribute_bits(p.fetch_data, p.v);
    if (commit & 4) p.lo_plane = p.fetch_data;
    if (commit & 8) {
        p.hi_plane = p.fetch_data;
        p.bg_lo = uint16_t((p.bg_lo & 0xFF00) | p.lo_plane);
        p.bg_hi = uint16_t((p.bg_hi & 0xFF00) | p.hi_plane);
        p.attr_latch = p.attribute;
        p.v = coarse_x_next(p.v);
    }
    p.commit = 0;
}

// ---- [pixels] ----------------------------------------------------------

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
static void write_line_info() {
    const cyc_ppu_state &p = cyc_ppu;
    cyc_ppu_line_info &row = cyc_ppu_scanline_info[p.scanline];
    row.v = p.v;
    row.fine_x = p.fine_x;
    row.ctrl = uint8_t(p.sprite16 << 5 | p.bg_table << 4 | p.sprite_table << 3);
    row.mask = uint8_t(p.emphasis << 5 | p.show_spr << 4 | p.show_bg << 3 | p.show_spr8 << 2 |
                       p.show_bg8 << 1 | p.greyscale);
    row.pad = 0;
}

static void shift_colors() {
    cyc_ppu_state &p = cyc_ppu;
    p.color[3] = p.color[2];
    p.color[2] = p.color[1];
    p.color[1] = p.color[0];
    if (uint8_t *b = cyc_ppu_bg_capture) {
        b[3] = b[2];
        b[2] = b[1];
        b[1] = b[0];
    }
}

// ---- [halves] ----------------------------------------------------------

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

    if (dot == 1 && visible) write_line_info();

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

template <typename T>
static inline T load_bytes(const void *from) {
    T v;
    memcpy(&v, from, sizeof v);
    return v;
}

template <typename T>
static inline void store_bytes(void *to, T v) {
    memcpy(to, &v, sizeof v);
}

// The background shifters: the high plane fills with 1s, the low with 0s,
// the attribute shifters with the latch's two bits. bg_lo, bg_hi, attr_lo and
// attr_hi lie side by side, so the four shift as one 64-bit word: the bit
// each one shifts out lands in bit 0 of the next, where its fill replaces it.
[[gnu::always_inline]] static inline uint64_t shifted_background(uint64_t shifters, uint8_t attr_latch) {
    const uint64_t fill = 1ull << 16 | uint64_t(attr_latch & 1) << 32 | uint64_t(attr_latch & 2) << 47;
    return ((shifters << 1) & ~0x0001000100010001ull) | fill;
}

[[gnu::always_inline]] static inline void shift_background() {
    cyc_ppu_state &p = cyc_ppu;
    static_assert(offsetof(cyc_ppu_state, attr_hi) == offsetof(cyc_ppu_state, bg_lo) + 6);
    store_bytes(&p.bg_lo, shifted_background(load_bytes<uint64_t>(&p.bg_lo), p.attr_latch));
}

// The second-half countdown of the secondary-OAM reset.
static inline void oam2_reset_step() {
    cyc_ppu_state &p = cyc_ppu;
    if (count_down(p.oam2_reset)) {
        p.oam2_addr = 0;
        p.oam2_full = 0;
    }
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
            if (dot == 1) write_line_info();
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

// ---- The fast halves: the middle of a visible line with rendering on and
// nothing pending. Dots 9..253 only, so no counter wraps, no left-column
// clipping, no skipped dot, no glitch and no register access can occur; the
// eight sprite units are handled eight bytes at a time.

// The sprite output of a span advance, worked out before its dots run: entry
// k is the pixel of the span's k-th dot, unit << 2 | pattern value, 0 none.
static uint8_t span_sprites[256];
static uint32_t span_index;
// The sprite output the span's dots read: span_sprites, or a row of zeros
// when no unit shows a pixel in the span.
static const uint8_t no_sprites[256] = {};
static const uint8_t *span_row = span_sprites;

static const uint64_t bytes_01 = 0x0101010101010101ull;
static const uint64_t bytes_7f = 0x7F7F7F7F7F7F7F7Full;
static const uint64_t bytes_80 = 0x8080808080808080ull;

// Bit 7 of every byte of x that is zero.
static inline uint64_t zero_bytes(uint64_t x) { return ~(((x & bytes_7f) + bytes_7f) | x) & bytes_80; }

// PLAIN: nothing outside the PPU follows its dots closely: no light gun, no
// composer capture, an NTSC PPU, and a board whose PPU reads are plain
// lookups (cyc_board_plain_ppu_reads), which the fast path then makes itself.
static inline bool fast_plain() {
    return !cyc_zapper.port && !cyc_ppu_bg_capture && cyc_region == 0 && cyc_board_plain_ppu_reads();
}

template <bool PLAIN>
static inline uint8_t fast_read() {
    if constexpr (PLAIN) return ppu_plain_read();
    else return cyc_ppu_mem_access();
}

// What the fast halves read but never change. While the PPU stays in the
// fast mode no register access is under way and no $2000, $2001 or $2005
// write is pending, and the line does not end, so these hold for a whole CPU
// cycle or span: they are read once for it rather than on every dot.
struct fast_view {
    uint32_t row;        // the line's first pixel in the frame and the opaque map
    uint32_t bg_bit;     // 15 - fine_x: the bit of the background shifters shown
    uint16_t bg_table;   // bg_table << 12
    uint16_t emphasis;   // the emphasis bits as output, << 6
    uint8_t grey_mask;   // greyscale keeps the colour's column bits only
    uint8_t show_bg, show_spr;
};

static inline fast_view fast_view_now() {
    const cyc_ppu_state &p = cyc_ppu;
    fast_view w;
    w.row = uint32_t(p.scanline) * 256;
    w.bg_bit = 15u - p.fine_x;
    w.bg_table = uint16_t(p.bg_table << 12);
    uint8_t e = p.emphasis;
    // The 2C07 swaps the red and green emphasis bits.
    if (cyc_region) e = uint8_t((e & 4) | ((e & 1) << 1) | ((e >> 1) & 1));
    w.emphasis = uint16_t(e << 6);
    w.grey_mask = p.greyscale ? 0x30 : 0xFF;
    w.show_bg = p.show_bg;
    w.show_spr = p.show_spr;
    return w;
}

// The background pixel shown from the four shifters (one word, as they lie
// in the state block): its pattern value, and its palette (bp) when opaque.
// One shift by the fine X bit brings the shown bit of bg_lo to bit 0, of
// bg_hi to 16, and (the attribute shifters being 8 bits behind) of attr_lo to
// 24 and of attr_hi to 40.
[[gnu::always_inline]] static inline uint32_t shown_background(uint64_t shifters, const fast_view &w,
                                                               uint32_t &bp) {
    const uint64_t shown = shifters >> w.bg_bit;
    uint32_t bg = 0;
    bp = 0;
    if (w.show_bg) {
        bg = uint32_t(shown & 1) | uint32_t((shown >> 15) & 2);
        if (bg) bp = uint32_t((shown >> 24) & 1) | uint32_t((shown >> 39) & 2);
    }
    return bg;
}

// The background fetch of dots 1..256 with rendering on: the address phase
// (ale) on even steps, the data phase (rd) on odd ones.
template <bool PLAIN>
[[gnu::always_inline]] static inline void fast_bg_fetch(uint16_t dot, const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    const uint16_t m = p.octal_latch;
    switch ((dot - 1) & 7) {
    case 0: p.vbus = (p.v & 0xFFF) | 0x2000; break;
    case 1:
        p.vbus = uint16_t((p.v & 0xF00) | m | 0x2000);
        p.fetch_data = fast_read<PLAIN>();
        p.commit |= 1;
        return;
    case 2: p.vbus = ppu_attribute_address(p.v); break;
    case 3:
        p.vbus = uint16_t((p.v & 0xC00) | m | 0x2300);
        p.fetch_data = fast_read<PLAIN>();
        p.commit |= 2;
        return;
    case 4:
        p.par_chr = uint16_t((p.par_chr & 0x0FF0) | ((p.v >> 12) & 7) | w.bg_table);
        p.vbus = p.par_chr;
        break;
    case 5:
        p.vbus = uint16_t((p.par_chr & 0xFF00) | m);
        p.fetch_data = fast_read<PLAIN>();
        p.commit |= 4;
        return;
    case 6:
        p.par_chr = uint16_t((p.par_chr & 0x0FF0) | 8 | ((p.v >> 12) & 7) | w.bg_table);
        p.vbus = p.par_chr;
        break;
    default:
        p.vbus = uint16_t((p.par_chr & 0xFF00) | m);
        p.fetch_data = fast_read<PLAIN>();
        p.commit |= 8;
        return;
    }
    p.octal_latch = uint8_t(p.vbus);
}

// The colour pipelines' shift, then composition, the sprite-unit step
// (unless SPAN) and output of one dot. The shift comes after the background
// fetch here, which neither reads nor writes the pipelines.
template <bool SPAN, bool PLAIN>
[[gnu::always_inline]] static inline void fast_pixel(uint16_t dot, const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    uint32_t bp;
    const uint32_t bg = shown_background(load_bytes<uint64_t>(&p.bg_lo), w, bp);
    cyc_ppu_bg_opaque[w.row + dot - 1] = bg != 0;
    uint32_t index = bp << 2 | bg;
    int unit = -1;
    uint32_t sp = 0;
    uint64_t x = 0, lo = 0, hi = 0, waiting = 0;
    bool busy = false;
    if constexpr (SPAN) {
        const uint8_t e = span_row[span_index++];
        if (e) {
            unit = e >> 2;
            sp = e & 3;
        }
    } else {
        x = load_bytes<uint64_t>(p.spr_x);
        lo = load_bytes<uint64_t>(p.spr_lo);
        hi = load_bytes<uint64_t>(p.spr_hi);
        busy = (x | lo | hi) != 0;
        waiting = zero_bytes(x);
        if (busy && w.show_spr) {
            // The first unit whose counter has run out with an opaque pixel;
            // its bit 7 is bit 8 * unit + 7 of the pattern words.
            const uint64_t opaque = waiting & (lo | hi);
            if (opaque) {
                const int b = __builtin_ctzll(opaque);
                unit = b >> 3;
                sp = uint32_t((hi >> b) & 1) << 1 | uint32_t((lo >> b) & 1);
            }
        }
    }
    if (unit >= 0) {
        if (unit == 0 && p.can_s0hit && p.cur_has_s0 && bg != 0) {
            p.s0hit_pending1 = 1;
            p.can_s0hit = 0;
        }
        const uint8_t attr = p.spr_attr[unit];
        if (bg == 0 || !(attr & 0x20)) index = ((attr & 3) | 4) << 2 | sp;
    }
    // color[0] is this dot's colour, color[3] the one output now.
    const uint32_t colors = load_bytes<uint32_t>(p.color) << 8 | (p.palette[index] & 0x3F);
    store_bytes(p.color, colors);
    if constexpr (!PLAIN) {
        if (uint8_t *b = cyc_ppu_bg_capture) {
            b[3] = b[2];
            b[2] = b[1];
            b[1] = b[0];
            b[0] = p.palette[bp << 2 | bg] & 0x3F;
        }
    }
    if (!SPAN && busy) {
        // Units whose counter has run out shift their pattern; the others
        // count down.
        const uint64_t shifting = (waiting >> 7) * 0xFF;
        store_bytes(p.spr_lo, (lo & ~shifting) | ((lo << 1) & ~bytes_01 & shifting));
        store_bytes(p.spr_hi, (hi & ~shifting) | ((hi << 1) & ~bytes_01 & shifting));
        store_bytes(p.spr_x, x - (bytes_01 & ~shifting));
    }
    const uint32_t index_out = w.row + dot - 4;
    const uint16_t pixel = uint16_t(w.emphasis | (uint8_t(colors >> 24) & w.grey_mask));
    cyc_ppu_frame[index_out] = pixel;
    if constexpr (!PLAIN) {
        if (cyc_ppu_bg_capture && cyc_ppu_bg_store) cyc_ppu_bg_store(index_out, w.emphasis >> 6, p.greyscale != 0);
        if (cyc_zapper.port) cyc_bus_zapper_sense(dot - 4, p.scanline, pixel);
    }
}

template <bool SPAN, bool PLAIN>
[[gnu::always_inline]] static inline void fast_first_half_body(const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    if (!PLAIN && cyc_zapper.port) cyc_zapper.light_clock++;
    const uint16_t dot = ++p.dot;
    p.overflow_late = p.overflow;
    // A status read in this mode left the vertical-blank flag clear.
    p.read2002 = 0;
    p.blnk_latch = 0;
    p.pal_enable = 0;
    const uint8_t rd = (dot - 1) & 1;
    p.rd = rd;
    if (!PLAIN && cyc_board_follows_read_strobe()) cyc_cart_ppu_read_done(rd);
    p.oam_latch = p.oam_buffer;
    p.ale = !rd;
    p.copy_v = 0;
    if (p.oam2_reset) p.oam2_reset--;
    ppu_eval_fast(dot);
    if (dot == 63) p.oam2_reset = 3;
    fast_bg_fetch<PLAIN>(dot, w);
    fast_pixel<SPAN, PLAIN>(dot, w);
    if (p.io_bus && ++p.io_decay_clock == p.io_decay_next) cyc_ppu_decay_expire();
}

static void fast_first_half() {
    const fast_view w = fast_view_now();
    if (fast_plain()) fast_first_half_body<false, true>(w);
    else fast_first_half_body<false, false>(w);
}

[[gnu::always_inline]] static inline void fast_second_half_body() {
    cyc_ppu_state &p = cyc_ppu;
    shift_background();
    oam2_reset_step();
    if (p.commit) commit_step<true>();
    p.oam_buffer = p.oam_buffer_in;
    p.s0hit_late = p.s0hit;
    p.vset_latch2 = 0;
    s0hit_pipeline();
    p.ale = 0;
    p.wr = 0;
}

static void fast_second_half() { fast_second_half_body(); }

// ---- [bulk] ------------------------------------------------------------

static inline void watch_bus() {
    if (cyc_cart.ppu_watch) cyc_cart_ppu_bus_watch(cyc_ppu.vbus);
}

static inline void nmi_input() { cyc_cpu_set_nmi_line(cyc_ppu_nmi_output() ? 1 : 0); }

// The half-dots of master ticks 1..11, with the NMI input and the IRQ line
// (both tick 4) updated where that tick falls between them.
template <bool PLAIN>
static void fast_ticks(uint32_t align) {
    const fast_view w = fast_view_now();
    const auto A = [&w]() __attribute__((always_inline)) {
        fast_first_half_body<false, PLAIN>(w);
        watch_bus();
    };
    const auto B = fast_second_half_body;
    const auto inputs = [] {
        nmi_input();
        cyc_apu_update_irq_line();
    };
    switch (align & 3) {
    case 0: B(), inputs(), A(), B(), A(), B(); break;
    case 1: B(), A(), inputs(), B(), A(), B(), A(); break;
    case 2: A(), inputs(), B(), A(), B(), A(); break;
    default: A(), B(), inputs(), A(), B(), A(), B(); break;
    }
}

bool cyc_ppu_fast_cycle(uint32_t align) {
    if (cyc_ppu_mode != MODE_FAST || cyc_ppu.dot >= 250 || cyc_ppu_full_model_only) return false;
    if (fast_plain()) fast_ticks<true>(align);
    else fast_ticks<false>(align);
    return true;
}

// Any stretch of ticks within one cycle: a register access splits a cycle's
// ticks around its effect.
template <bool PLAIN>
static void fast_tick_range(uint32_t align, uint32_t from, uint32_t to) {
    const fast_view w = fast_view_now();
    for (uint32_t t = from; t < to; t++) {
        if (t == 4) {
            nmi_input();
            cyc_apu_update_irq_line();
        }
        const uint32_t s = (t + align) & 3;
        if (s == 0) {
            fast_first_half_body<false, PLAIN>(w);
            watch_bus();
        } else if (s == 2) {
            fast_second_half_body();
        }
    }
}

bool cyc_ppu_fast_ticks(uint32_t align, uint32_t from, uint32_t to) {
    if (cyc_ppu_mode != MODE_FAST || cyc_ppu.dot >= 250 || cyc_ppu_full_model_only) return false;
    if (fast_plain()) fast_tick_range<true>(align, from, to);
    else fast_tick_range<false>(align, from, to);
    return true;
}

uint8_t cyc_ppu_a12_turn_off;

// The A12 rises a board may count in one line's end, a rise counting only
// after A12 stayed low for three CPU cycles. Between two pattern fetches A12
// is low for the four dots of the nametable fetches only, so with 8x8
// sprites, all from one table, the one rise is where the sprite fetches and
// the background's meet (the first sprite's pattern, or the next line's
// first tile). With 8x16 sprites they switch between the tables at most
// once a sprite, a rise counting only after a whole sprite fetched from
// $0000; then the background fetches may rise once more: eight is more than
// a line can make.
static uint32_t turn_a12_rises() { return cyc_ppu.sprite16 ? 8 : 1; }

// The end of a visible line and the start of the next one run the full
// model, but nothing in them can reach the CPU: no flag it could see changes
// without a register read (which ends a budget), and no interrupt can rise:
// either no board counts A12 rises, or the one that does cannot reach its
// IRQ with the rises of one line's end, which its A12 watch then sees at
// their dots as the halves run. The stretch reaches to where the fast mode
// would end on the next visible line. A capture scanline stops the run loop
// as a line begins, so it keeps these stretches off.
static bool line_turn_quiet() {
    const cyc_ppu_state &p = cyc_ppu;
    return p.scanline < 240 && ppu_rendering() && nothing_pending() &&
           (!cyc_board_counts_a12() || (!cyc_ppu_a12_turn_off && cyc_cart_a12_irq_quiet(turn_a12_rises()))) &&
           cyc_capture_scanline < 0 &&
           (cyc_ppu_mode == MODE_FAST || cyc_ppu_mode == MODE_FULL || cyc_ppu_mode == MODE_TURN);
}

uint8_t cyc_ppu_blank_edges_off;

// The last dot, counted from dot 0 of line 0, that the idle mode may reach:
// the end of line 240, before the vertical blank begins, or the end of line
// 260, where the odd-frame flag toggles, before the pre-render line; the end
// of its own line while the run loop waits for a capture scanline.
static uint32_t idle_limit() {
    const cyc_ppu_state &p = cyc_ppu;
    const uint32_t line =
        p.scanline == 240 || cyc_capture_scanline >= 0 || cyc_ppu_blank_edges_off ? p.scanline : 260u;
    return line * 341u + 340u;
}

// Cycles the idle mode may take from here.
static uint32_t idle_room() {
    const cyc_ppu_state &p = cyc_ppu;
    return cyc_ppu_mode == MODE_IDLE ? (idle_limit() - (p.scanline * 341u + p.dot)) / 3 : 0;
}

// The edges of the vertical blank: the end of line 239 with line 240 up to
// its end, and the end of line 260 with the pre-render line and line 0 up to
// dot 249. Their dots run as they would cycle by cycle (the idle mode, line
// spans and line turns where those hold), but nothing in them reaches the
// CPU: the vertical-blank flag only falls, the sprite flags change where
// only a status read sees them, and no interrupt can rise, a board that
// counts A12 rises being as far from its IRQ as for a line turn. A capture
// scanline stops the run loop as its line begins, so it keeps these off.
static bool blank_edge_quiet() {
    const cyc_ppu_state &p = cyc_ppu;
    return cyc_region == 0 && !cyc_ppu_blank_edges_off && (p.scanline == 239 || p.scanline == 240 ||
                                                            p.scanline == 260 || p.scanline == 261) &&
           ppu_rendering() && nothing_pending() && cyc_capture_scanline < 0 &&
           (!cyc_board_counts_a12() || (!cyc_ppu_a12_turn_off && cyc_cart_a12_irq_quiet(turn_a12_rises())));
}

static uint32_t blank_edge_cycles() {
    const cyc_ppu_state &p = cyc_ppu;
    if (!blank_edge_quiet()) return 0;
    const uint32_t end = p.scanline <= 240 ? 240u * 341u + 340u : 262u * 341u + 249u;
    return (end - (p.scanline * 341u + p.dot)) / 3;
}

uint8_t cyc_ppu_quiet_lines_off;

// Rendering off on the visible lines (the quiet mode, nothing pending): the
// PPU fetches nothing and only outputs the backdrop, so nothing it does
// reaches the CPU before the vertical blank begins: no sprite flag, no
// interrupt, and its bus holds v, which only a register access moves. A
// board that watches that bus must have seen it already, which leaves the
// MMC3 with A12 where v holds it: a constant address clocks nothing. The
// stretch ends with line 240, or with its own line while the run loop
// waits for a capture scanline.
static uint32_t quiet_room() {
    const cyc_ppu_state &p = cyc_ppu;
    if (cyc_ppu_mode != MODE_QUIET || cyc_ppu_quiet_lines_off || cyc_region != 0 || p.scanline > 240 ||
        !nothing_pending())
        return 0;
    const bool a12_to_change = p.vbus != p.v || cyc_cart.a12 != ((p.v >> 12) & 1);
    if (cyc_board_counts_a12() ? a12_to_change : cyc_cart.ppu_watch != 0) return 0;
    const uint32_t line = cyc_capture_scanline >= 0 ? p.scanline : 240u;
    return (line * 341u + 340u - (p.scanline * 341u + p.dot)) / 3;
}

uint32_t cyc_ppu_cycles_to_event() {
    const cyc_ppu_state &p = cyc_ppu;
    if (const uint32_t cycles = idle_room()) return cycles;
    if (const uint32_t cycles = quiet_room()) return cycles;
    // The MMC3 counts A12 rises that background fetches from $1000 make.
    if (cyc_board_counts_a12() && p.bg_table && !cyc_cart.a12) return 0;
    if (cyc_ppu_mode == MODE_FAST && p.dot < 249) {
        const uint32_t cycles = (249u - p.dot) / 3;
        if (cycles != 0 || !line_turn_quiet()) return cycles;
    }
    if (line_turn_quiet()) {
        if (p.dot + 3 <= 249) return (249u - p.dot) / 3;
        // Dot 249 of the next line, if it is a visible one.
        if (p.scanline < 239) return (341u + 249u - p.dot) / 3;
    }
    return blank_edge_cycles();
}

// The half-dots of c CPU cycles from master tick 1 on, in the order of the
// alignment. The MMC3's A12 watch reads the CPU cycle count, so for a board
// that counts A12 rises the count is raised where master tick 0 falls and
// restored afterwards (the flush adds the cycles).
template <typename FA, typename FB>
[[gnu::always_inline]] static inline void run_cycles(uint32_t c, uint32_t align, FA A, FB B) {
    if (cyc_board_counts_a12()) {
        const uint64_t cycles = cyc_bus.cycles;
        for (uint32_t i = 0; i < c; i++) {
            switch (align & 3) {
            case 0: B(), A(), B(), A(), B(), cyc_bus.cycles++, A(); break;
            case 1: B(), A(), B(), A(), B(), A(), cyc_bus.cycles++; break;
            case 2: A(), B(), A(), B(), A(), cyc_bus.cycles++, B(); break;
            default: A(), B(), A(), B(), A(), B(), cyc_bus.cycles++; break;
            }
        }
        cyc_bus.cycles = cycles;
        return;
    }
    const uint32_t dots = 3 * c;
    if ((align & 3) < 2) {
        for (uint32_t i = 0; i < dots; i++) B(), A();
    } else {
        for (uint32_t i = 0; i < dots; i++) A(), B();
    }
}

// Vertical blank with nothing pending: n dots only move the counters.
static void idle_advance(uint32_t n) {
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
    idle_advance(1);
    return true;
}

static void idle_second_half() {
    cyc_ppu_state &p = cyc_ppu;
    p.s0hit_late = p.s0hit;
    p.ale = 0;
    p.wr = 0;
}

// The dots of a span with the span first half. For a board that counts A12
// rises each half is a call of its own; otherwise the two halves run inline
// in one loop.
template <bool PLAIN>
[[gnu::noinline]] static void span_first_half(const fast_view &w) {
    fast_first_half_body<true, PLAIN>(w);
    watch_bus();
}

template <bool PLAIN>
static void span_dots(uint32_t c, uint32_t align) {
    const fast_view w = fast_view_now();
    if (cyc_board_counts_a12()) {
        run_cycles(c, align, [&w] { span_first_half<PLAIN>(w); }, fast_second_half);
        return;
    }
    run_cycles(c, align, [&w]() __attribute__((always_inline)) {
        fast_first_half_body<true, PLAIN>(w);
        watch_bus();
    }, fast_second_half_body);
}

// ---- The line span: the dots of a span worked out a tile group at a time.
// Under the same conditions as the plain span (a PPU whose pattern and
// nametable reads are plain lookups, nothing outside it following its dots)
// the whole dots of a span are split into what does not interact: the sprite
// evaluation runs over them first, then the background fetches, composition
// and output run in registers, eight dots of a tile group laid out by phase.
// The halves of the span's first and last dot that stand alone run through
// the fast halves as before.

uint8_t cyc_ppu_line_spans_off;
uint8_t cyc_ppu_tile_groups_off;

namespace {

// The background and pixel side of the fast halves, held in registers.
struct line_regs {
    uint64_t shifters;  // bg_lo, bg_hi, attr_lo, attr_hi as one word
    uint16_t v, vbus, par_chr;
    uint8_t octal, fetch_data, lo_plane, hi_plane, attribute, attr_latch;
    uint8_t can_s0hit, pending1, pending2, s0hit, s0hit_late;
};

// The palette index each whole dot of a line span composed, by dot.
uint8_t line_index[344];

// What a plain PPU read needs, read once for the span.
struct line_reads {
    const uint8_t *nametable;
    const uint8_t *chr;
    const uint32_t *chr_off;
    uint32_t chr_modulo;         // nonzero: CHR RAM indexes wrap at this size
    uint16_t page[4];            // the CIRAM page of each nametable quarter
    const uint8_t *quarter[4];   // the CIRAM bytes of each nametable quarter
    const uint8_t *bank[8];      // the pattern bytes of each 1 KB window
    bool wraps;                  // some window's CHR RAM indexes wrap: read through chr_off
};

// A pattern window without CHR reads zeros.
const uint8_t no_chr[1024] = {};

// The CIRAM page of each nametable quarter, by mirroring.
const uint16_t mirror_pages[4][4] = {
    {0, 0, 0x400, 0x400}, {0, 0x400, 0, 0x400}, {0, 0, 0, 0}, {0x400, 0x400, 0x400, 0x400}};

line_reads line_reads_now() {
    const cyc_cart_record &c = cyc_cart;
    line_reads r;
    r.nametable = cyc_ppu.nametable;
    r.chr = cyc_cart_medium.chr;
    r.chr_off = c.chr_off;
    r.chr_modulo = (c.chr_is_ram && c.chr_size != 0) ? c.chr_size : 0;
    const uint16_t *pages = mirror_pages[c.mirroring < 3 ? c.mirroring : 3];
    for (int q = 0; q < 4; q++) {
        r.page[q] = pages[q];
        r.quarter[q] = r.nametable + pages[q];
    }
    r.wraps = false;
    for (int k = 0; k < 8; k++) {
        r.bank[k] = r.chr ? r.chr + c.chr_off[k] : no_chr;
        if (r.chr_modulo && (c.chr_off[k] | 0x3FFu) >= r.chr_modulo) r.wraps = true;
    }
    return r;
}

// ppu_plain_read on the registers: the data phase with the low address byte
// from the octal latch.
[[gnu::always_inline]] inline uint8_t line_read(line_regs &g, const line_reads &r) {
    uint8_t byte;
    if (g.vbus & 0x2000) {
        byte = r.nametable[r.page[(g.vbus >> 10) & 3] | (g.vbus & 0x300) | g.octal];
    } else if (r.chr) {
        const uint16_t a = uint16_t((g.vbus & 0x1F00) | g.octal);
        uint32_t i = r.chr_off[a >> 10] | (a & 0x3FFu);
        if (r.chr_modulo) i %= r.chr_modulo;
        byte = r.chr[i];
    } else {
        byte = 0;
    }
    g.vbus = uint16_t((g.vbus & 0xFF00) | byte);
    return byte;
}

// The first half of a dot of phase PH = (dot - 1) & 7: its background fetch.
template <int PH>
[[gnu::always_inline]] inline void line_fetch(line_regs &g, const line_reads &r, const fast_view &w) {
    const uint16_t m = g.octal;
    if constexpr (PH == 0) {
        g.vbus = uint16_t((g.v & 0xFFF) | 0x2000);
        g.octal = uint8_t(g.vbus);
    } else if constexpr (PH == 1) {
        g.vbus = uint16_t((g.v & 0xF00) | m | 0x2000);
        g.fetch_data = line_read(g, r);
    } else if constexpr (PH == 2) {
        g.vbus = ppu_attribute_address(g.v);
        g.octal = uint8_t(g.vbus);
    } else if constexpr (PH == 3) {
        g.vbus = uint16_t((g.v & 0xC00) | m | 0x2300);
        g.fetch_data = line_read(g, r);
    } else if constexpr (PH == 4 || PH == 6) {
        g.par_chr = uint16_t((g.par_chr & 0x0FF0) | (PH == 6 ? 8 : 0) | ((g.v >> 12) & 7) | w.bg_table);
        g.vbus = g.par_chr;
        g.octal = uint8_t(g.vbus);
    } else {
        g.vbus = uint16_t((g.par_chr & 0xFF00) | m);
        g.fetch_data = line_read(g, r);
    }
}

// The second half of such a dot after the shifters moved: the fetched byte
// is taken, and the last phase reloads the shifters.
template <int PH>
[[gnu::always_inline]] inline void line_commit(line_regs &g) {
    if constexpr (PH == 1) {
        g.par_chr = uint16_t((g.par_chr & 0x100F) | (uint8_t(g.vbus) << 4));
    } else if constexpr (PH == 3) {
        g.attribute = attribute_bits(g.fetch_data, g.v);
    } else if constexpr (PH == 5) {
        g.lo_plane = g.fetch_data;
    } else if constexpr (PH == 7) {
        g.hi_plane = g.fetch_data;
        g.shifters = (g.shifters & ~0x00FF00FFull) | g.lo_plane | uint64_t(g.hi_plane) << 16;
        g.attr_latch = g.attribute;
        g.v = coarse_x_next(g.v);
    }
}

// One whole dot (first half, then second half) of phase PH = (dot - 1) & 7.
template <int PH>
[[gnu::always_inline]] inline void line_dot(line_regs &g, const line_reads &r, const fast_view &w, uint32_t dot,
                                            const uint8_t *sprites, const uint8_t *attr) {
    line_fetch<PH>(g, r, w);

    // Composition.
    uint32_t bp;
    const uint32_t bg = shown_background(g.shifters, w, bp);
    cyc_ppu_bg_opaque[w.row + dot - 1] = bg != 0;
    uint32_t index = bp << 2 | bg;
    if (const uint8_t e = *sprites) {
        const uint32_t unit = e >> 2;
        if (unit == 0 && g.can_s0hit && bg != 0) {
            g.pending1 = 1;
            g.can_s0hit = 0;
        }
        if (bg == 0 || !(attr[unit] & 0x20)) index = ((attr[unit] & 3) | 4) << 2 | (e & 3);
    }
    line_index[dot] = uint8_t(index);

    g.shifters = shifted_background(g.shifters, g.attr_latch);
    line_commit<PH>(g);
    g.s0hit_late = g.s0hit;
    s0hit_advance(g.s0hit, g.pending1, g.pending2);
}

// Byte k of spread[b] is bit 7 - k of b: the eight dots of a tile group
// take the bits of a pattern byte from the left.
struct spread_table {
    uint64_t bytes[256];
    constexpr spread_table() : bytes() {
        for (int b = 0; b < 256; b++)
            for (int k = 0; k < 8; k++)
                if (b & (0x80 >> k)) bytes[b] |= uint64_t(1) << (8 * k);
    }
};
constexpr spread_table spread;

// The bits a tile group shows from a 16-bit shifter whose low byte fills in
// behind it: dot k of the group shows bit 15 - fine_x of the shifter moved
// left k times, that is bit 15 - fine_x - k of it as it stands.
[[gnu::always_inline]] inline uint32_t group_window(uint32_t word16, uint32_t fine_x) {
    return (word16 >> (8 - fine_x)) & 0xFF;
}

// The nametable byte at an address of $2000-$2FFF.
[[gnu::always_inline]] inline uint8_t line_nt(const line_reads &r, uint16_t a) {
    return r.nametable[r.page[(a >> 10) & 3] | (a & 0x3FF)];
}

// The CHR byte at a pattern address, as line_read reads it.
[[gnu::always_inline]] inline uint8_t line_chr(const line_reads &r, uint16_t a) {
    if (r.wraps) return r.chr[(r.chr_off[(a >> 10) & 7] | (a & 0x3FFu)) % r.chr_modulo];
    return r.bank[(a >> 10) & 7][a & 0x3FF];
}

// The shifters moved m places (1..8) within a tile group: each 16-bit
// shifter takes its fill in behind, the attribute shifters the latch's bits.
[[gnu::always_inline]] inline uint64_t shifted_lanes(uint64_t shifters, uint32_t m, uint8_t attr_latch) {
    const uint64_t low = ((1ull << m) - 1) * 0x0001000100010001ull;
    const uint64_t fill = 0xFFFFull << 16 | ((attr_latch & 1) ? 0xFFFFull << 32 : 0) |
                          ((attr_latch & 2) ? 0xFFFFull << 48 : 0);
    return ((shifters << m) & ~low) | (fill & low);
}

// The opaque flags and palette indexes of `count` dots from `dot` on within
// one tile group (`opaque` one byte a dot, 1 or 0, `index` the background's
// palette index a byte): the span's sprite pixels go over them, the indexes
// to line_index (eight bytes, those past `count` being scratch), the flags to
// the map. Returns the position of a sprite-0 hit among them, -1 for none.
[[gnu::always_inline]] inline int group_finish(uint8_t &can_s0hit, const fast_view &w, uint32_t dot, uint32_t count,
                                               const uint8_t *sprites, const uint8_t *attr, uint64_t opaque,
                                               uint64_t index) {
    // Fewer than eight: the bytes past `count` are written back as they
    // were while the eight lie within the line.
    uint8_t *map = &cyc_ppu_bg_opaque[w.row + dot - 1];
    if (count == 8) {
        memcpy(map, &opaque, 8);
    } else if (dot + 7 <= 256) {
        const uint64_t keep = ~0ull << (8 * count);
        uint64_t bytes;
        memcpy(&bytes, map, 8);
        bytes = (bytes & keep) | (opaque & ~keep);
        memcpy(map, &bytes, 8);
    } else {
        for (uint32_t k = 0; k < count; k++) map[k] = uint8_t(opaque >> (8 * k));
    }
    int hit = -1;
    uint64_t group_sprites;
    memcpy(&group_sprites, sprites, 8);
    if (count < 8) group_sprites &= (1ull << (8 * count)) - 1;
    while (group_sprites) {
        const int k = __builtin_ctzll(group_sprites) >> 3;
        group_sprites &= ~(uint64_t(0xFF) << (8 * k));
        const uint8_t e = sprites[k];
        const uint32_t unit = e >> 2;
        const uint64_t bg = (index >> (8 * k)) & 3;
        if (unit == 0 && can_s0hit && bg != 0) {
            hit = k;
            can_s0hit = 0;
        }
        if (bg == 0 || !(attr[unit] & 0x20)) {
            const uint64_t sprite_index = ((attr[unit] & 3) | 4) << 2 | (e & 3);
            index = (index & ~(uint64_t(0xFF) << (8 * k))) | sprite_index << (8 * k);
        }
    }
    memcpy(&line_index[dot], &index, 8);
    return hit;
}

// The eight palette indexes of a tile, one byte a pixel from the left:
// pattern value, and the palette's two bits where the pixel is opaque.
[[gnu::always_inline]] inline uint64_t tile_word(uint32_t lo, uint32_t hi, uint32_t palette_lo,
                                                 uint32_t palette_hi) {
    const uint64_t opaque = spread.bytes[lo | hi];
    return spread.bytes[lo] | spread.bytes[hi] << 1 |
           ((spread.bytes[palette_lo] << 2 | spread.bytes[palette_hi] << 3) & (opaque * 0x0C));
}

// The pixels of `count` dots from `dot` on within one tile group, with no
// sprite-0 hit in the pipeline, from the shifters as they stand and the
// span's sprite pixels over them (group_finish).
[[gnu::always_inline]] inline int group_pixels(line_regs &g, const fast_view &w, uint32_t dot, uint32_t count,
                                               const uint8_t *sprites, const uint8_t *attr, uint32_t fine_x) {
    const uint64_t s = g.shifters;
    uint64_t opaque = 0, index = 0;
    if (w.show_bg) {
        const uint32_t lo8 = group_window(uint32_t(s & 0xFFFF), fine_x);
        const uint32_t hi8 = group_window(uint32_t((s >> 16) & 0xFFFF), fine_x);
        const uint32_t fill_lo = (g.attr_latch & 1) ? 0xFF : 0, fill_hi = (g.attr_latch & 2) ? 0xFF : 0;
        const uint32_t alo8 = group_window(uint32_t((s >> 24) & 0xFF00) | fill_lo, fine_x);
        const uint32_t ahi8 = group_window(uint32_t((s >> 40) & 0xFF00) | fill_hi, fine_x);
        opaque = spread.bytes[lo8 | hi8];
        index = tile_word(lo8, hi8, alo8, ahi8);
    }
    return group_finish(g.can_s0hit, w, dot, count, sprites, attr, opaque, index);
}

// The tile words of the shifters at the start of a tile group: `cur` from
// their high bytes with the attribute shifters' low bytes, `next` from their
// low bytes with the latch's bits, which fill in behind.
[[gnu::always_inline]] inline void shifter_words(const line_regs &g, uint64_t &cur, uint64_t &next) {
    const uint64_t s = g.shifters;
    cur = tile_word(uint32_t(s >> 8) & 0xFF, uint32_t(s >> 24) & 0xFF, uint32_t(s >> 32) & 0xFF,
                    uint32_t(s >> 48) & 0xFF);
    next = tile_word(uint32_t(s) & 0xFF, uint32_t(s >> 16) & 0xFF, (g.attr_latch & 1) ? 0xFF : 0,
                     (g.attr_latch & 2) ? 0xFF : 0);
}

// A hit found at position `hit` of `count` dots moves down the pipeline in
// the dots after.
[[gnu::always_inline]] inline void group_s0hit(line_regs &g, int hit, uint32_t count) {
    g.s0hit_late = g.s0hit;
    if (hit >= 0) {
        g.pending1 = 1;
        for (int k = hit; k < int(count); k++) {
            g.s0hit_late = g.s0hit;
            s0hit_advance(g.s0hit, g.pending1, g.pending2);
        }
    }
}

// The attribute shifters' fill over a tile group, by the latch's two bits.
const uint64_t latch_fill[4] = {0, 0xFFull << 32, 0xFFull << 48, 0xFFull << 32 | 0xFFull << 48};

// What the fetches of a span's tile groups share: v's fine Y and coarse Y
// stay while the span runs (only coarse X moves), so the pattern row and the
// attribute row with its shift for the quarter of the block are fixed.
struct group_rows {
    uint16_t pattern;    // fine Y | background table
    uint16_t attribute;  // $3C0 | the attribute row
    uint32_t attr_y;     // the shift of the block's lower half
    uint32_t shift;      // 8 * fine X: the first pixel's byte in the tile words
    uint64_t show;       // the background shows: all ones, else zero
};

[[gnu::always_inline]] inline group_rows group_rows_now(const line_regs &g, const fast_view &w, uint32_t fine_x) {
    group_rows k;
    k.pattern = uint16_t(((g.v >> 12) & 7) | w.bg_table);
    k.attribute = uint16_t(0x3C0 | ((g.v >> 4) & 0x38));
    k.attr_y = (g.v >> 4) & 4;
    k.shift = 8 * fine_x;
    k.show = w.show_bg ? ~0ull : 0;
    return k;
}

// Whole tile groups (dots 8k + 1 .. 8k + 8) from `dot` on while they last
// (up to dot `last`) and no sprite-0 hit is in the pipeline, one past the
// group where one is found: what the eight line_dot steps of each do, worked
// out at once. The pixels of a group come from the tile words of the
// shifters as they stand at its start (`cur` for their high bytes, `next`
// for their low ones), with the span's sprite pixels over them; the
// shifters move eight places and reload; the fetches leave the bus, latch
// and pattern address as the last group's last phases do. Returns the dot
// after the last group.
[[gnu::always_inline]] inline uint32_t line_groups(line_regs &g, const line_reads &r, uint32_t dot, uint32_t last,
                                                   const uint8_t *sprites, const uint8_t *attr, const fast_view &w,
                                                   const group_rows &k) {
    uint64_t cur, next;
    shifter_words(g, cur, next);
    uint64_t shifters = g.shifters;
    uint16_t v = g.v, par;
    uint8_t latch = g.attr_latch, can_s0hit = g.can_s0hit, lo, hi;
    int hit;
    do {
        // The background fetches.
        const uint8_t *quarter = r.quarter[(v >> 10) & 3];
        const uint8_t tile = quarter[v & 0x3FF];
        const uint8_t attr_byte = quarter[k.attribute | ((v >> 2) & 7)];
        par = uint16_t(tile << 4 | k.pattern);
        const uint8_t *bank = r.bank[(par >> 10) & 7];
        lo = bank[par & 0x3FF];
        hi = bank[(par & 0x3FF) | 8];

        // Byte j of the window is the group's pixel j: byte j + fine X of
        // the two words, cur first (next moved in two steps: no shift by 64
        // when fine X is 0).
        const uint64_t window = (cur >> k.shift | (next << 1) << (63 - k.shift)) & k.show;
        const uint64_t opaque = (window | window >> 1) & bytes_01;
        hit = group_finish(can_s0hit, w, dot, 8, sprites, attr, opaque, window);

        // Eight shifts, then the reload of the last one: each shifter's low
        // byte moves up, the pattern shifters' fill of 0s and 1s is replaced
        // by the fetched bytes, the attribute shifters fill with the latch's
        // bits.
        const uint8_t attribute = (attr_byte >> ((v & 0x02) | k.attr_y)) & 3;
        shifters = ((shifters << 8) & 0xFF00FF00FF00FF00ull) | lo | uint64_t(hi) << 16 | latch_fill[latch];
        latch = attribute;
        v = coarse_x_next(v);
        cur = next;
        next = spread.bytes[lo] | spread.bytes[hi] << 1 | spread.bytes[lo | hi] * (uint64_t(attribute) << 2);
        dot += 8;
        sprites += 8;
    } while (hit < 0 && dot + 7 <= last);
    g.shifters = shifters;
    g.v = v;
    g.attribute = g.attr_latch = latch;
    g.can_s0hit = can_s0hit;
    g.lo_plane = lo;
    g.hi_plane = hi;
    g.fetch_data = hi;
    g.par_chr = uint16_t(par | 8);
    g.octal = uint8_t(par | 8);
    g.vbus = uint16_t(((par | 8) & 0xFF00) | hi);
    group_s0hit(g, hit, 8);
    return dot;
}

// The fetch and its taking of a dot of phase `phase` short of the last,
// whose reload waits for the shifters to move.
[[gnu::always_inline]] inline void line_fetch_any(uint32_t phase, line_regs &g, const line_reads &r,
                                                  const fast_view &w) {
    switch (phase) {
    case 0: line_fetch<0>(g, r, w); break;
    case 1: line_fetch<1>(g, r, w), line_commit<1>(g); break;
    case 2: line_fetch<2>(g, r, w); break;
    case 3: line_fetch<3>(g, r, w), line_commit<3>(g); break;
    case 4: line_fetch<4>(g, r, w); break;
    case 5: line_fetch<5>(g, r, w), line_commit<5>(g); break;
    case 6: line_fetch<6>(g, r, w); break;
    default: line_fetch<7>(g, r, w); break;
    }
}

// Dots of phases k0 .. k0 + count - 1 of one tile group (fewer than eight),
// with no sprite-0 hit in the pipeline: the fetches dot by dot, the pixels
// from the shifters as they stand, the shifters moved `count` places and
// reloaded when the group's last dot is among them.
[[gnu::always_inline]] inline void line_part(line_regs &g, const line_reads &r, const fast_view &w, uint32_t dot,
                                             uint32_t k0, uint32_t count, const uint8_t *sprites,
                                             const uint8_t *attr, uint32_t fine_x) {
    const int hit = group_pixels(g, w, dot, count, sprites, attr, fine_x);
    for (uint32_t k = k0; k < k0 + count; k++) line_fetch_any(k, g, r, w);
    g.shifters = shifted_lanes(g.shifters, count, g.attr_latch);
    if (k0 + count == 8) line_commit<7>(g);
    group_s0hit(g, hit, count);
}

template <int PH>
[[gnu::always_inline]] inline void line_dot_any(int phase, line_regs &g, const line_reads &r, const fast_view &w,
                                                uint32_t dot, const uint8_t *sprites, const uint8_t *attr) {
    if (phase == PH) line_dot<PH>(g, r, w, dot, sprites, attr);
    else if constexpr (PH < 7) line_dot_any<PH + 1>(phase, g, r, w, dot, sprites, attr);
}

// Pairs of whole dots (odd, then even) of the evaluation in its usual
// course, from the odd dot `dot` on while they last (up to dot `last`), with
// no secondary-OAM reset counting down: the clear writing $FF, the search
// passing sprites that are not on the line (also in the overflow search of
// a full secondary OAM), or the search after it wrapped. The pairs stop
// before a sprite in range, the events of dots 1, 63, 65 and 66, or a
// corrupted step. Returns the dot after the last pair run (`dot` for none).
[[gnu::always_inline]] inline uint32_t eval_pairs(uint32_t dot, uint32_t last) {
    cyc_ppu_state &p = cyc_ppu;
    uint32_t d = dot;
    if (dot >= 3 && dot + 1 <= 62) {
        // Every even dot writes the $FF the odd one read to secondary OAM.
        const uint32_t end = last < 62 ? last : 62;
        uint8_t addr = p.oam2_addr, full = p.oam2_full;
        for (; d + 1 <= end; d += 2) {
            p.oam2[addr] = 0xFF;
            if (!full && ++addr == 32) {
                addr = 0;
                full = 1;
            }
        }
        p.oam2_addr = addr;
        p.oam2_full = full;
        p.oam_buffer_in = p.oam_buffer = p.oam_latch = 0xFF;
    } else if (dot >= 67 && dot + 1 <= 256 && !p.eval_odd_corrupt && (p.eval_wrapped || p.eval_tick == 0)) {
        const uint32_t end = last < 256 ? last : 256;
        const uint8_t *oam = p.oam;
        const uint16_t line = p.scanline & 0xFF, h = ppu_sprite_height();
        const bool nine = p.eval_nine, full = p.oam2_full;
        uint8_t a = p.oam_addr, wrapped = p.eval_wrapped, y = 0, y_stored = 0;
        uint16_t row = 0;
        bool searched = false;
        if (!wrapped && !full && !nine) {
            // The usual course: sprites that are not on the line pass two
            // dots each until one is, or the index wraps.
            // Sprite i of the pass (its address a for the first, a & $FC
            // + 4i after) is checked at dots d + 2i, d + 2i + 1, while
            // dots last, before the index wraps.
            const auto on_line = [line, h](uint8_t y) { return uint16_t(line - y) < h; };
            const uint32_t left = 64u - (a >> 2u);
            const uint32_t pairs = d + 1 <= end ? (end - d + 1) / 2 : 0;
            const uint32_t n = pairs < left ? pairs : left;
            uint32_t i = 0;
            if (n != 0 && !on_line(oam[a])) {
                const uint8_t *y = oam + (a & 0xFC);
                i = 1;
                while (i + 4 <= n &&
                       !(on_line(y[4 * i]) | on_line(y[4 * i + 4]) | on_line(y[4 * i + 8]) | on_line(y[4 * i + 12])))
                    i += 4;
                while (i < n && !on_line(y[4 * i])) i++;
            }
            int passed = -1;
            if (i != 0) {
                passed = i == 1 ? a : (a & 0xFC) + 4 * int(i - 1);
                a = uint8_t((a & 0xFC) + 4 * i);
                d += 2 * i;
                if (i == left) wrapped = 1;
            }
            if (passed >= 0) {
                y = y_stored = oam[passed];
                row = uint16_t(line - y);
                searched = true;
            }
        }
        for (; d + 1 <= end; d += 2) {
            const uint8_t next_y = oam[a];
            if (wrapped) {
                a = uint8_t((a + 4) & 0xFC);
            } else {
                const uint16_t r = uint16_t(line - next_y);
                if (!nine && r < h) break;
                row = r;
                y_stored = next_y;
                searched = true;
                const uint8_t before = a;
                // With secondary OAM full the search steps the sprite and
                // the byte index together: the hardware's overflow bug.
                if (full && !nine)
                    a = uint8_t(a + ((a & 3) == 3 ? 1 : 5));
                else
                    a = uint8_t((a + 4) & 0xFC);
                if (a < before && a < 4) wrapped = 1;
            }
            y = next_y;
        }
        if (d == dot) return dot;
        p.oam_addr = a;
        p.eval_wrapped = wrapped;
        if (searched) {
            p.sprite_row = row;
            if (!full) p.oam2[p.oam2_addr] = y_stored;
        }
        // The last even dot latched the odd dot's read.
        p.oam_latch = y;
        p.oam_buffer_in = p.oam_buffer = p.oam2[p.oam2_addr];
    } else {
        return dot;
    }
    p.overflow_late = p.overflow;
    p.dot = uint16_t(d - 1);
    return d;
}

// The sprite evaluation side of whole dots first..last: what the fast halves
// do to the evaluation, the OAM latches and the secondary-OAM reset.
[[gnu::noinline]] void line_evaluation(uint32_t first, uint32_t last) {
    cyc_ppu_state &p = cyc_ppu;
    for (uint32_t dot = first; dot <= last; dot++) {
        if ((dot & 1) && dot < last && !p.oam2_reset && !cyc_ppu_tile_groups_off) {
            const uint32_t after = eval_pairs(dot, last);
            if (after != dot) {
                dot = after - 1;
                continue;
            }
        }
        p.dot = uint16_t(dot);
        p.overflow_late = p.overflow;
        p.oam_latch = p.oam_buffer;
        if (p.oam2_reset) p.oam2_reset--;
        ppu_eval_fast(uint16_t(dot));
        if (dot == 63) p.oam2_reset = 3;
        oam2_reset_step();
        p.oam_buffer = p.oam_buffer_in;
    }
}

// The pixels of the 32 palette entries as output (emphasis and greyscale
// applied), and of every pair of them as two side by side, kept while
// palette RAM and those bits stay as they were.
struct out_table {
    uint64_t palette[4];
    uint32_t key;  // emphasis | grey mask << 16 | 1 << 24 once filled
    uint16_t pixel[32];
    uint32_t pair[1024];  // entry a | b << 5: pixel a, then pixel b
};
out_table out_pixels;

const out_table &out_pixels_now(const fast_view &w) {
    const cyc_ppu_state &p = cyc_ppu;
    out_table &o = out_pixels;
    uint64_t palette[4];
    memcpy(palette, p.palette, sizeof palette);
    const uint32_t key = w.emphasis | uint32_t(w.grey_mask) << 16 | 1u << 24;
    if (key != o.key || ((palette[0] ^ o.palette[0]) | (palette[1] ^ o.palette[1]) | (palette[2] ^ o.palette[2]) |
                         (palette[3] ^ o.palette[3])) != 0) {
        memcpy(o.palette, palette, sizeof palette);
        o.key = key;
        for (int i = 0; i < 32; i++) o.pixel[i] = uint16_t(w.emphasis | (p.palette[i] & 0x3F & w.grey_mask));
        for (int i = 0; i < 1024; i++) o.pair[i] = uint32_t(o.pixel[i & 31]) | uint32_t(o.pixel[i >> 5]) << 16;
    }
    return o;
}

// The output side of whole dots first..last, after their palette indexes
// are in line_index: dot d outputs, at x = d - 4, the colour composed three
// dots before, the first three from the colour pipeline as the span found
// it; the pipeline is left with the colours of the last four dots.
[[gnu::always_inline]] inline void line_output(uint32_t first, uint32_t last, const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    const out_table &o = out_pixels_now(w);
    const uint16_t *__restrict pixel = o.pixel;
    const uint32_t *__restrict pair = o.pair;
    uint16_t *__restrict frame = &cyc_ppu_frame[w.row];
    const uint8_t *__restrict index = line_index;
    uint32_t d = first;
    for (; d <= last && d < first + 3; d++)
        frame[d - 4] = uint16_t(w.emphasis | (p.color[2 - (d - first)] & w.grey_mask));
    for (; d + 7 <= last; d += 8) {
        // Indexes are below 32: two side by side make a pair's entry.
        uint64_t eight;
        memcpy(&eight, &index[d - 3], 8);
        const uint64_t pairs = (eight & 0x001F001F001F001Full) | ((eight >> 3) & 0x03E003E003E003E0ull);
        for (int k = 0; k < 4; k++) store_bytes(&frame[d - 4 + 2 * k], pair[(pairs >> (16 * k)) & 0x3FF]);
    }
    for (; d <= last; d++) frame[d - 4] = pixel[index[d - 3]];
    uint8_t colors[4];
    for (uint32_t j = 0; j < 4; j++) {
        const uint32_t e = last - j;
        colors[j] = e >= first ? uint8_t(p.palette[line_index[e]] & 0x3F) : p.color[first - 1 - e];
    }
    memcpy(p.color, colors, sizeof colors);
}

// Whole dots first..last (each first half, then second half) of the fast
// mode, with the span's sprite output from `sprites`.
[[gnu::noinline]] void line_dots(uint32_t first, uint32_t last, const uint8_t *sprites, const fast_view &view) {
    cyc_ppu_state &p = cyc_ppu;
    // A copy of its own, which the stores of bytes cannot be taken to change.
    const fast_view w = view;
    if (first > last) return;
    line_evaluation(first, last);

    line_regs g;
    memcpy(&g.shifters, &p.bg_lo, sizeof g.shifters);
    g.v = p.v;
    g.vbus = p.vbus;
    g.par_chr = p.par_chr;
    g.octal = p.octal_latch;
    g.fetch_data = p.fetch_data;
    g.lo_plane = p.lo_plane;
    g.hi_plane = p.hi_plane;
    g.attribute = p.attribute;
    g.attr_latch = p.attr_latch;
    // A hit needs unit 0 to hold sprite 0; in the middle of a line that does
    // not change.
    g.can_s0hit = p.can_s0hit && p.cur_has_s0;
    const uint8_t can_without_s0 = p.can_s0hit && !p.cur_has_s0;
    g.pending1 = p.s0hit_pending1;
    g.pending2 = p.s0hit_pending2;
    g.s0hit = p.s0hit;
    g.s0hit_late = p.s0hit_late;
    const line_reads r = line_reads_now();
    const uint8_t *attr = p.spr_attr;

    // Tile group by tile group: whole groups laid out at once, the parts of
    // groups at the span's ends with their fetches dot by dot, and dot by dot
    // wherever a sprite-0 hit is on its way down the pipeline.
    const uint32_t fine_x = p.fine_x;
    const bool groups = !cyc_ppu_tile_groups_off;
    const auto part = [&](uint32_t dot, uint32_t count) __attribute__((always_inline)) {
        const uint32_t k0 = (dot - 1) & 7;
        if (count == 8) cyc_ppu_raster_tiles++;
        if ((g.pending1 | g.pending2) || !groups) {
            for (uint32_t k = 0; k < count; k++)
                line_dot_any<0>(int(k0 + k), g, r, w, dot + k, sprites + (dot + k - first), attr);
        } else {
            line_part(g, r, w, dot, k0, count, sprites + (dot - first), attr, fine_x);
        }
    };
    uint32_t dot = first;
    if ((dot - 1) & 7) {
        const uint32_t count = 8 - ((dot - 1) & 7) < last - dot + 1 ? 8 - ((dot - 1) & 7) : last - dot + 1;
        part(dot, count);
        dot += count;
    }
    // Runs of whole groups take their pixels from tile words, worked out from
    // the shifters once a run and from each group's fetched bytes after; CHR
    // RAM whose indexes wrap takes the way of the parts of groups.
    const group_rows rows = group_rows_now(g, w, fine_x);
    uint32_t tiles = 0;
    while (dot + 7 <= last) {
        if ((g.pending1 | g.pending2) || !groups || r.wraps) {
            part(dot, 8);
            dot += 8;
            continue;
        }
        const uint32_t after = line_groups(g, r, dot, last, sprites + (dot - first), attr, w, rows);
        tiles += (after - dot) / 8;
        dot = after;
    }
    cyc_ppu_raster_tiles += tiles;
    if (dot <= last) part(dot, last - dot + 1);
    line_output(first, last, w);

    memcpy(&p.bg_lo, &g.shifters, sizeof g.shifters);
    p.v = g.v;
    p.vbus = g.vbus;
    p.par_chr = g.par_chr;
    p.octal_latch = g.octal;
    p.fetch_data = g.fetch_data;
    p.lo_plane = g.lo_plane;
    p.hi_plane = g.hi_plane;
    p.attribute = g.attribute;
    p.attr_latch = g.attr_latch;
    p.can_s0hit = g.can_s0hit | can_without_s0;
    p.s0hit_pending1 = g.pending1;
    p.s0hit_pending2 = g.pending2;
    p.s0hit = g.s0hit;
    p.s0hit_late = g.s0hit_late;
    // What every whole dot leaves behind.
    p.dot = uint16_t(last);
    p.blnk_latch = 0;
    p.pal_enable = 0;
    p.rd = (last - 1) & 1;
    p.ale = 0;
    p.wr = 0;
    p.copy_v = 0;
    p.commit = 0;
    p.vset_latch2 = 0;
    p.read2002 = 0;
    cyc_ppu_decay_advance(last - first + 1);
}

}  // namespace

// The line span applies: a plain PPU, and a board that either does not watch
// the PPU bus or counts A12 rises that this span cannot make (background
// patterns at $0000 with A12 already low: no address of the span has A12 set).
static bool line_span_ok() {
    if (cyc_ppu_line_spans_off || !fast_plain()) return false;
    if (!cyc_cart.ppu_watch) return true;
    return cyc_board_counts_a12() && !cyc_ppu.bg_table && !cyc_cart.a12;
}

// The dots of a span, as span_dots runs them: for alignments 0 and 1 each
// CPU cycle starts with a second half, so the span opens with the second
// half of the current dot and closes with the first half of its last dot.
static void span_line(uint32_t c, uint32_t align) {
    cyc_ppu_state &p = cyc_ppu;
    const fast_view w = fast_view_now();
    const uint32_t n = 3 * c;
    const bool halves_apart = (align & 3) < 2;
    if (halves_apart) fast_second_half_body();
    const uint32_t first = uint32_t(p.dot) + 1;
    const uint32_t whole = halves_apart ? n - 1 : n;
    line_dots(first, first + whole - 1, span_row + span_index, w);
    span_index += whole;
    if (halves_apart) {
        fast_first_half_body<true, true>(w);
        watch_bus();
    }
}

// Two cycles or more of a visible line in fast mode: the eight sprite
// units are worked out for the whole span at once instead of dot by dot.
static void span_advance(uint32_t c, uint32_t align) {
    cyc_ppu_state &p = cyc_ppu;
    const uint32_t n = 3 * c;
    uint64_t lo, hi;
    memcpy(&lo, p.spr_lo, 8);
    memcpy(&hi, p.spr_hi, 8);
    uint8_t x_after[8], lo_after[8], hi_after[8];
    {
        // Each counter less the span's dots, down to zero: the even and the
        // odd bytes in 16-bit lanes, where bit 8 tells that no borrow went
        // past the byte.
        uint64_t x;
        memcpy(&x, p.spr_x, 8);
        const uint64_t lanes = 0x00FF00FF00FF00FFull, nine = 0x0100010001000100ull;
        const uint64_t sub = n * 0x0001000100010001ull;
        const uint64_t even = ((x & lanes) | nine) - sub, odd = (((x >> 8) & lanes) | nine) - sub;
        const uint64_t after = (even & ((even & nine) >> 8) * 0xFF) | (odd & ((odd & nine) >> 8) * 0xFF) << 8;
        memcpy(x_after, &after, 8);
    }
    memcpy(lo_after, &lo, 8);
    memcpy(hi_after, &hi, 8);
    // The units with pattern bits left; those whose counter runs out in the
    // span shift them out and show their pixels, the last unit first: a
    // lower unit's pixel wins.
    uint64_t busy = ~zero_bytes(lo | hi) & bytes_80;
    span_row = no_sprites;
    while (busy) {
        const int b = 63 - __builtin_clzll(busy);
        busy &= ~(1ull << b);
        const int i = b >> 3;
        const uint32_t ux = p.spr_x[i];
        if (ux >= n) continue;
        const uint32_t d = n - ux;
        const uint8_t ulo = p.spr_lo[i], uhi = p.spr_hi[i];
        lo_after[i] = d >= 8 ? 0 : uint8_t(ulo << d);
        hi_after[i] = d >= 8 ? 0 : uint8_t(uhi << d);
        if (!p.show_spr) continue;
        if (span_row == no_sprites) {
            memset(span_sprites, 0, n);
            span_row = span_sprites;
        }
        const uint32_t m = d < 8 ? d : 8;
        for (uint32_t j = 0; j < m; j++) {
            const uint8_t v = uint8_t(((uhi >> (7 - j)) & 1) << 1 | ((ulo >> (7 - j)) & 1));
            if (v) span_sprites[ux + j] = uint8_t(i << 2 | v);
        }
    }
    span_index = 0;
    if (line_span_ok()) span_line(c, align);
    else if (fast_plain()) span_dots<true>(c, align);
    else span_dots<false>(c, align);
    memcpy(p.spr_x, x_after, 8);
    memcpy(p.spr_lo, lo_after, 8);
    memcpy(p.spr_hi, hi_after, 8);
    cyc_ppu_sprite_spans.spans++;
    cyc_ppu_sprite_spans.dots += n;
}

// The halves of a stretch across a line's end: the fast halves where the
// fast mode holds, else the full ones specialised for the stretch. What
// decide_after_full would decide there follows from the dot alone.

static void turn_half_a() {
    if (cyc_ppu_mode == MODE_FAST && cyc_ppu.dot < 253) {
        fast_first_half();
    } else {
        turn_first_half();
        turn_mode();
    }
    watch_bus();
}

static void turn_half_b() {
    if (cyc_ppu_mode == MODE_FAST) {
        fast_second_half();
    } else {
        full_second_half_t<true>();
        turn_mode();
    }
}

// A whole dot (first half, then second half) of such a stretch in the
// sprite fetches, dots 260..320: the full halves of the stretch with what
// the dot decides laid out. No background shift, no copy into v, no pixel
// composed or output (the last one left the pipeline at dot 259), and the
// evaluation is on, so the fetch of the dot's phase runs.
template <int PH>
[[gnu::always_inline]] static inline void turn_sprite_dot() {
    cyc_ppu_state &p = cyc_ppu;
    if (cyc_zapper.port) cyc_zapper.light_clock++;
    p.dot++;
    dot_flags();
    // The access pipeline is at rest and the line is not blank; the phase
    // decides the strobes.
    p.blnk_latch = 0;
    p.pal_enable = 0;
    p.rd = PH & 1;
    ppu_tell_read_strobe();
    p.ale = !(PH & 1);
    p.oam_latch = p.oam_buffer;
    p.copy_v = 0;
    if (p.oam2_reset) p.oam2_reset--;
    ppu_sprite_fetch_phase<PH>();
    shift_colors();
    cyc_ppu_decay_tick();
    watch_bus();

    oam2_reset_step();
    if (p.commit) commit_step<false>();
    p.oam_buffer = p.oam_buffer_in;
    second_half_flags();
    p.ale = 0;
    p.wr = 0;
}

// cyc_ppu_sprite_turn_off keeps every dot of a stretch on the halves above,
// for comparison.
uint8_t cyc_ppu_sprite_turn_off;

// A stretch may take the eight dots of one sprite's fetch at once: from
// `first`, the first dot of a sprite's eight (265, 273, ... 313, the whole
// of them in the stretch's laid-out dots), on a PPU whose reads are plain
// lookups and whose board follows no read strobe.
static bool sprite_slot_ok(uint32_t first) {
    const cyc_ppu_state &p = cyc_ppu;
    return first >= 265 && first <= 313 && ((first - 1) & 7) == 0 && cyc_ppu_mode != MODE_FAST &&
           !cyc_ppu_sprite_turn_off && fast_plain() && !cyc_board_follows_read_strobe() && !p.oam2_reset &&
           !(p.s0hit_pending1 | p.s0hit_pending2 | p.commit);
}

// A watch that follows A12 alone (a board that counts A12 rises) says so
// with a member `a12_only`: the second dot of a fetch keeps the address's
// high byte, so it cannot move A12, and neither it nor the byte read there
// is handed to such a watch.
template <typename WATCH>
constexpr bool watch_a12_only = requires { std::remove_cvref_t<WATCH>::a12_only; };

// A fetch as a board's watch sees it over two dots: the address, then its
// high byte with the byte read in the low one.
template <typename WATCH>
[[gnu::always_inline]] static inline void watch_fetch(WATCH &watch, uint32_t dot, uint16_t addr, uint8_t data) {
    watch(dot, addr);
    if constexpr (!watch_a12_only<WATCH>) watch(dot + 1, uint16_t((addr & 0xFF00) | data));
}

// One sprite's fetch of a run of them (turn_sprite_slots): the unit's
// registers and what the next sprite's fetch takes over (`st`). v does not
// move in the sprite fetches, so the nametable byte `nt` at v is read once.
struct sprite_run {
    uint16_t par_chr;
    uint8_t oam2_addr, oam2_full;
    uint8_t hi_raw;
};

template <bool WATCHING, typename WATCH>
[[gnu::always_inline]] static inline void sprite_slot_fetch(const line_reads &r, WATCH &watch, uint32_t first,
                                                            uint16_t first_nt, uint16_t nt_addr, uint8_t nt,
                                                            bool last, sprite_run &st) {
    cyc_ppu_state &p = cyc_ppu;
    const int unit = ((first - 1) >> 3) & 7;
    uint8_t addr[5];
    uint8_t a = st.oam2_addr, full = st.oam2_full;
    if (!full && a <= 27) {
        for (int k = 0; k <= 4; k++) addr[k] = uint8_t(a + k);
        a = uint8_t(a + 4);
    } else {
        addr[0] = a;
        for (int k = 1; k <= 4; k++) {
            if (!full && ++a == 32) {
                a = 0;
                full = 1;
            }
            addr[k] = a;
        }
    }
    const uint8_t y = p.oam2[addr[0]], tile = p.oam2[addr[1]], attr = p.oam2[addr[2]], x = p.oam2[addr[3]];
    const uint16_t row_r = uint16_t((p.scanline & 0xFF) - y);
    const bool vflip = attr & 0x80;
    const uint16_t row = vflip ? uint16_t(~row_r) : row_r;
    uint16_t par = uint16_t((st.par_chr & 0x100F) | (tile << 4));
    if (p.sprite16)
        par = uint16_t((((vflip ? 1 : 0) ^ ((row_r >> 3) & 1)) << 4) | (row & 7) | ((tile & 1) << 12) | (par & 0x0FE8));
    else
        par = uint16_t((par & 0x0FF8) | (row & 7) | (p.sprite_table << 12));
    const uint16_t lo_addr = par & 0x1FF7, hi_addr = uint16_t(lo_addr | 8);
    const bool on_line = row_r < ppu_sprite_height();
    // Off the line the pattern bytes reach only a watch of the whole bus
    // and, for the run's last sprite, the bus.
    constexpr bool BYTES = WATCHING && !watch_a12_only<WATCH>;
    uint8_t lo_raw = 0, hi_raw = 0;
    if (BYTES || on_line) lo_raw = line_chr(r, lo_addr);
    if (BYTES || on_line || last) hi_raw = line_chr(r, hi_addr);
    if constexpr (WATCHING) {
        watch(first, first_nt);
        if constexpr (BYTES) {
            const uint16_t nt_mixed = uint16_t((nt_addr & 0xFF00) | (first_nt & 0xFF));
            const uint8_t nt_first = nt_mixed == nt_addr ? nt : line_nt(r, nt_mixed);
            watch(first + 1, uint16_t((nt_addr & 0xFF00) | nt_first));
        }
        watch_fetch(watch, first + 2, nt_addr, nt);
        watch_fetch(watch, first + 4, lo_addr, lo_raw);
        watch_fetch(watch, first + 6, hi_addr, hi_raw);
    }
    const bool hflip = attr & 0x40;
    p.spr_lo[unit] = on_line ? (hflip ? ppu_reverse_bits(lo_raw) : lo_raw) : 0;
    p.spr_hi[unit] = on_line ? (hflip ? ppu_reverse_bits(hi_raw) : hi_raw) : 0;
    p.spr_attr[unit] = attr;
    p.spr_x[unit] = x;
    if (last) {
        p.load_attr = attr;
        p.load_tile = tile;
        p.sprite_row = row_r;
        p.oam_buffer_in = p.oam_buffer = p.oam_latch = x;
    }
    st.par_chr = hi_addr;
    st.hi_raw = hi_raw;
    st.oam2_addr = addr[4];
    st.oam2_full = full;
}

// The strobes of a data phase and the flags that whole dots of a plain PPU
// with nothing pending leave at rest.
[[gnu::always_inline]] static inline void whole_dots_at_rest() {
    cyc_ppu_state &p = cyc_ppu;
    p.overflow_late = p.overflow;
    p.read2002 = 0;
    p.blnk_latch = 0;
    p.pal_enable = 0;
    p.rd = 1;
    p.ale = 0;
    p.wr = 0;
    p.copy_v = 0;
    p.vset_latch2 = 0;
}

// `count` sprites' fetches of eight dots each from the next dot on (the
// first of them one of 257, 265, ... 313), laid out as the whole dots of
// turn_sprite_dot leave them. Secondary OAM steps after phases 0, 1, 2 and
// 7, and what each phase takes is the byte its previous phase read: the Y,
// the tile, the attributes and the X. The two nametable fetches read the
// same byte; the tile reaches the pattern address when the second is taken.
// The colour pipeline holds one colour since the line's last pixel.
// `watch(dot, vbus)` is handed the bus address of each dot's first half.
// `first_nt`, the address of the first sprite's phase 0, is v's nametable
// byte except for sprite 0, whose first fetch comes before the horizontal
// copy into v: phase 1 then reads with its low byte from the latch and its
// high byte from the new v.
template <bool WATCHING, typename WATCH>
[[gnu::always_inline]] static inline void turn_sprite_slots(const line_reads &r, WATCH watch, uint16_t first_nt,
                                                            uint32_t count) {
    cyc_ppu_state &p = cyc_ppu;
    const uint16_t nt_addr = uint16_t((p.v & 0xFFF) | 0x2000);
    const uint8_t nt = line_nt(r, nt_addr);
    sprite_run st;
    st.par_chr = p.par_chr;
    st.oam2_addr = p.oam2_addr;
    st.oam2_full = p.oam2_full;
    st.hi_raw = 0;
    uint32_t first = p.dot + 1u;
    for (uint32_t k = 0; k < count; k++, first += 8) {
        sprite_slot_fetch<WATCHING>(r, watch, first, k == 0 ? first_nt : nt_addr, nt_addr, nt, k + 1 == count, st);
    }
    p.par_chr = st.par_chr;
    p.vbus = uint16_t((st.par_chr & 0xFF00) | st.hi_raw);
    p.octal_latch = uint8_t(st.par_chr);
    p.fetch_data = nt;
    p.oam2_addr = st.oam2_addr;
    p.oam2_full = st.oam2_full;
    p.oam_addr = 0;
    p.cur_has_s0 = p.next_has_s0;
    // What every whole dot of the stretch leaves behind.
    p.dot = uint16_t(first - 1);
    if (p.read2002) p.vblank = 0;  // a status read still under way clears the flag
    whole_dots_at_rest();
    p.vset_latch1 = 1;
    p.s0hit_late = p.s0hit;
    p.color[1] = p.color[2] = p.color[3] = p.color[0];
    if (uint8_t *b = cyc_ppu_bg_capture) b[1] = b[2] = b[3] = b[0];
    cyc_ppu_decay_advance(8 * count);
}

static void turn_whole_dot() {
    const uint32_t next = cyc_ppu.dot + 1u;
    if (cyc_ppu_mode != MODE_FAST && next >= 260 && next <= 320 && !cyc_ppu_sprite_turn_off) {
        // The mode stays full.
        switch ((next - 1) & 7) {
        case 0: turn_sprite_dot<0>(); break;
        case 1: turn_sprite_dot<1>(); break;
        case 2: turn_sprite_dot<2>(); break;
        case 3: turn_sprite_dot<3>(); break;
        case 4: turn_sprite_dot<4>(); break;
        case 5: turn_sprite_dot<5>(); break;
        case 6: turn_sprite_dot<6>(); break;
        default: turn_sprite_dot<7>(); break;
        }
        return;
    }
    turn_half_a();
    turn_half_b();
}

// ---- The line end at once: from dot 244 or later of a visible line to dot
// 8 of the next (also visible) one, the whole dots of a stretch laid out by
// what they do, on a plain PPU; a stretch too short for it takes blocks of
// them (a sprite's fetch, a tile, the line's last dots, the next line's
// first eight). Only the board's watch follows them, handed the bus address
// of every first half at its dot.

uint8_t cyc_ppu_line_end_off;

// The step begins after dot 253, 254, 255 or 256 (in the fast mode from dot
// 244 on, the first a stretch can start from), or after a sprite's eight
// dots (264, 272, ... 320), where nothing of the dots before it is still
// under way but the secondary-OAM reset of dot 255 and sprite-0 hits of dots
// up to 255.
static bool line_end_ok() {
    const cyc_ppu_state &p = cyc_ppu;
    const uint32_t dot = p.dot;
    return ((dot >= 253 && dot <= 256) || (dot >= 244 && dot < 253 && cyc_ppu_mode == MODE_FAST) ||
            (dot >= 264 && dot <= 320 && (dot & 7) == 0)) &&
           p.scanline < 239 &&
           (cyc_ppu_mode == MODE_FAST || cyc_ppu_mode == MODE_TURN) && !cyc_ppu_line_end_off &&
           !cyc_ppu_sprite_turn_off && cyc_capture_scanline < 0 && fast_plain() &&
           !cyc_board_follows_read_strobe() && ppu_rendering() && nothing_pending() && !(p.commit | p.copy_v) &&
           (dot < 256 || !(p.oam2_reset | p.s0hit_pending1 | p.s0hit_pending2));
}

// The whole dots of the step from here.
static uint32_t line_end_dots() { return 341u + 8u - cyc_ppu.dot; }

// The pixel of dots 1..8, composed as the fast halves compose it, with the
// left column's clipping in `w` (a layer shows there only with its column
// flag) and no output for the dots before the line's first pixel.
[[gnu::always_inline]] static inline void line_start_pixel(uint16_t dot, const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    uint32_t bp;
    const uint32_t bg = shown_background(load_bytes<uint64_t>(&p.bg_lo), w, bp);
    cyc_ppu_bg_opaque[w.row + dot - 1] = bg != 0;
    uint32_t index = bp << 2 | bg;
    const uint64_t x = load_bytes<uint64_t>(p.spr_x), lo = load_bytes<uint64_t>(p.spr_lo),
                   hi = load_bytes<uint64_t>(p.spr_hi);
    if ((x | lo | hi) != 0) {
        const uint64_t waiting = zero_bytes(x);
        const uint64_t opaque = waiting & (lo | hi);
        if (w.show_spr && opaque) {
            const int b = __builtin_ctzll(opaque);
            const int unit = b >> 3;
            const uint32_t sp = uint32_t((hi >> b) & 1) << 1 | uint32_t((lo >> b) & 1);
            if (unit == 0 && p.can_s0hit && p.cur_has_s0 && bg != 0) {
                p.s0hit_pending1 = 1;
                p.can_s0hit = 0;
            }
            const uint8_t attr = p.spr_attr[unit];
            if (bg == 0 || !(attr & 0x20)) index = ((attr & 3) | 4) << 2 | sp;
        }
        const uint64_t shifting = (waiting >> 7) * 0xFF;
        store_bytes(p.spr_lo, (lo & ~shifting) | ((lo << 1) & ~bytes_01 & shifting));
        store_bytes(p.spr_hi, (hi & ~shifting) | ((hi << 1) & ~bytes_01 & shifting));
        store_bytes(p.spr_x, x - (bytes_01 & ~shifting));
    }
    const uint32_t colors = load_bytes<uint32_t>(p.color) << 8 | (p.palette[index] & 0x3F);
    store_bytes(p.color, colors);
    if (dot >= 4)
        cyc_ppu_frame[w.row + dot - 4] = uint16_t(w.emphasis | (uint8_t(colors >> 24) & w.grey_mask));
}

// The first half of dots 254..256 on a plain PPU: the fast half, with the
// secondary-OAM reset set at dot 255 and no sprite-0 hit at dot 256 (x 255).
[[gnu::always_inline]] static inline void end_pixel_first_half(const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    const uint32_t dot = p.dot + 1u;
    const uint8_t can = p.can_s0hit;
    if (dot == 256) p.can_s0hit = 0;
    fast_first_half_body<false, true>(w);
    if (dot == 256) p.can_s0hit = can;
    if (dot == 255) p.oam2_reset = 3;
}

// The view of dots 1..8: a layer shows only with its left-column flag.
static inline fast_view line_start_view() {
    const cyc_ppu_state &p = cyc_ppu;
    fast_view clip = fast_view_now();
    clip.show_bg = p.show_bg && p.show_bg8;
    clip.show_spr = p.show_spr && p.show_spr8;
    return clip;
}

// What opens a first half of a line turn's laid-out dots on a plain PPU:
// the dot, the flags no access is under way to hold, the phase's strobes,
// OAM's latch and the reset countdown. Returns the dot.
[[gnu::always_inline]] static inline uint16_t turn_half_open() {
    cyc_ppu_state &p = cyc_ppu;
    const uint16_t dot = ++p.dot;
    p.overflow_late = p.overflow;
    p.read2002 = 0;
    p.blnk_latch = 0;
    p.pal_enable = 0;
    p.rd = (dot - 1) & 1;
    p.ale = !p.rd;
    p.oam_latch = p.oam_buffer;
    p.copy_v = 0;
    if (p.oam2_reset) p.oam2_reset--;
    return dot;
}

// The first half of dots 1..8 on a plain PPU: the clear of secondary OAM,
// the third tile's fetch and the line's first pixels.
[[gnu::always_inline]] static inline void line_start_first_half(const fast_view &clip) {
    const uint16_t dot = turn_half_open();
    if (dot == 1) write_line_info();
    ppu_eval_clear<true>(false);
    fast_bg_fetch<true>(dot, clip);
    line_start_pixel(dot, clip);
    cyc_ppu_decay_tick();
}

// The first half of dots 321..340 on a plain PPU: the next line's first two
// tiles and the nametable byte fetched twice, secondary OAM read at its
// address, its reset set at dot 339.
static void background_first_half() {
    cyc_ppu_state &p = cyc_ppu;
    const uint16_t dot = turn_half_open();
    const uint8_t rd = p.rd;
    p.oam_buffer_in = p.oam2[p.oam2_addr];
    if (dot == 339) p.oam2_reset = 3;
    shift_colors();
    if (dot <= 336) {
        fast_view w;
        w.bg_table = uint16_t(p.bg_table << 12);
        fast_bg_fetch<true>(dot, w);
    } else {
        if (rd) p.octal_latch = uint8_t(p.vbus);
        if (dot != 340) p.vbus = uint16_t((p.v & 0xFFF) | 0x2000);
        if (rd) p.fetch_data = ppu_plain_read();
        if (dot == 338) p.commit |= 1;
        if (!rd) p.octal_latch = uint8_t(p.vbus);
    }
    cyc_ppu_decay_tick();
}

// The first half of a line turn: laid out for the dots of the line's last
// pixels, of the background's fetches alone and of the next line's start on
// a plain PPU, else the full model's.
static void turn_first_half() {
    const uint32_t dot = cyc_ppu.dot + 1u;
    if (cyc_ppu_line_end_off || !fast_plain() || cyc_board_follows_read_strobe()) full_first_half_t<true>();
    else if (dot >= 254 && dot <= 256) end_pixel_first_half(fast_view_now());
    else if (dot >= 321 && dot <= 340) background_first_half();
    else if (dot >= 1 && dot <= 8) line_start_first_half(line_start_view());
    else full_first_half_t<true>();
}

// What the whole dots of a line turn from dot 321 to dot 0 leave behind on
// a plain PPU with nothing pending, beyond their fetches: the strobes of a
// data phase, the flags at rest, one colour in the pipeline.
[[gnu::always_inline]] static inline void turn_dots_settle(uint32_t dots) {
    cyc_ppu_state &p = cyc_ppu;
    whole_dots_at_rest();
    p.vset = 0;
    p.s0hit_late = p.s0hit;
    p.color[1] = p.color[2] = p.color[3] = p.color[0];
    cyc_ppu_decay_advance(dots);
}

// A tile's four fetches at v, two dots each from dot `first` on, as the
// board's watch sees them.
struct tile_fetch {
    uint16_t v, par_hi;
    uint8_t lo, hi, attr_byte;
};

template <bool WATCHING, typename WATCH>
[[gnu::always_inline]] static inline tile_fetch fetch_tile(const line_reads &r, WATCH &watch, uint32_t first,
                                                           uint16_t bg_table) {
    tile_fetch t;
    const uint16_t v = t.v = cyc_ppu.v;
    const uint16_t nt = uint16_t((v & 0xFFF) | 0x2000);
    const uint8_t tile = line_nt(r, nt);
    const uint16_t at = ppu_attribute_address(v);
    t.attr_byte = line_nt(r, at);
    const uint16_t par_lo = uint16_t(tile << 4 | ((v >> 12) & 7) | bg_table);
    t.par_hi = uint16_t(par_lo | 8);
    t.lo = line_chr(r, par_lo);
    t.hi = line_chr(r, t.par_hi);
    if constexpr (WATCHING) {
        watch_fetch(watch, first, nt, tile);
        watch_fetch(watch, first + 2, at, t.attr_byte);
        watch_fetch(watch, first + 4, par_lo, t.lo);
        watch_fetch(watch, first + 6, t.par_hi, t.hi);
    }
    return t;
}

// The fetched tile taken in after the shifters' eighth move (`shifters`,
// their low bytes still to be loaded): its bytes and attribute in the
// latches, the bus as the last fetch leaves it, v on to the next tile.
[[gnu::always_inline]] static inline void take_tile(const tile_fetch &t, uint64_t shifters) {
    cyc_ppu_state &p = cyc_ppu;
    store_bytes(&p.bg_lo, (shifters & ~0x00FF00FFull) | t.lo | uint64_t(t.hi) << 16);
    p.attribute = p.attr_latch = attribute_bits(t.attr_byte, t.v);
    p.lo_plane = t.lo;
    p.hi_plane = t.hi;
    p.v = coarse_x_next(t.v);
    p.par_chr = t.par_hi;
    p.vbus = uint16_t((t.par_hi & 0xFF00) | t.hi);
    p.octal_latch = uint8_t(t.par_hi);
    p.fetch_data = t.hi;
}

// One of the next line's first two tiles (dots 321..328 or 329..336) on a
// plain PPU, fetched in eight dots, the shifters moving eight places before
// the reload; secondary OAM is read at its address.
template <bool WATCHING, typename WATCH>
[[gnu::always_inline]] static inline void turn_tile(const line_reads &r, WATCH &watch, uint16_t bg_table) {
    cyc_ppu_state &p = cyc_ppu;
    const uint32_t first = p.dot + 1u;
    const tile_fetch t = fetch_tile<WATCHING>(r, watch, first, bg_table);
    const uint8_t attr_latch = p.attr_latch;
    const uint64_t fills = uint64_t(0xFF) << 16 | uint64_t((attr_latch & 1) ? 0xFF : 0) << 32 |
                           uint64_t((attr_latch & 2) ? 0xFF : 0) << 48;
    take_tile(t, ((load_bytes<uint64_t>(&p.bg_lo) << 8) & 0xFF00FF00FF00FF00ull) | fills);
    p.oam_buffer_in = p.oam_buffer = p.oam_latch = p.oam2[p.oam2_addr];
    p.dot = uint16_t(first + 7);
    turn_dots_settle(8);
}

// Dots 337..340 and dot 0 of the next (visible) line on a plain PPU: the
// nametable byte fetched twice, the first reaching the pattern address;
// secondary OAM's reset set at dot 339 comes at dot 340. On dot 0 the latch
// takes the byte, the pattern address of the fetched tile goes out, and
// secondary OAM steps. The watch takes dot 0 as 341.
template <bool WATCHING, typename WATCH>
[[gnu::always_inline]] static inline void turn_tail(const line_reads &r, WATCH &watch, uint16_t bg_table) {
    cyc_ppu_state &p = cyc_ppu;
    const uint16_t v = p.v;
    const uint16_t nt = uint16_t((v & 0xFFF) | 0x2000);
    const uint8_t tile = line_nt(r, nt);
    if constexpr (WATCHING) {
        watch_fetch(watch, 337, nt, tile);
        watch_fetch(watch, 339, nt, tile);
    }
    p.fetch_data = tile;
    p.oam_buffer_in = p.oam_buffer = p.oam_latch = p.oam2[p.oam2_addr];
    p.oam2_full = 0;
    p.scanline++;
    p.dot = 0;
    p.octal_latch = tile;
    p.par_chr = uint16_t(tile << 4 | ((v >> 12) & 7) | bg_table);
    p.vbus = p.par_chr;
    watch(341, p.vbus);
    p.oam2_addr = 1;
    turn_dots_settle(5);
}

// Each byte of x less n (at most 255), down to zero: the even and the odd
// bytes in 16-bit lanes, where bit 8 tells that no borrow went past the
// byte.
static inline uint64_t bytes_down_to_zero(uint64_t x, uint32_t n) {
    const uint64_t lanes = 0x00FF00FF00FF00FFull, nine = 0x0100010001000100ull;
    const uint64_t sub = n * 0x0001000100010001ull;
    const uint64_t even = ((x & lanes) | nine) - sub, odd = (((x >> 8) & lanes) | nine) - sub;
    return (even & ((even & nine) >> 8) * 0xFF) | (odd & ((odd & nine) >> 8) * 0xFF) << 8;
}

// Dots 1..8 of a visible line on a plain PPU, from dot 0, as
// line_start_first_half and the second halves leave them dot by dot, with
// secondary OAM's reset at rest and its address not wrapped: secondary OAM's
// first four bytes cleared, the third tile fetched and loaded after the
// shifters' eighth move, the pixels composed with the left column's
// clipping. The watch takes the dots from `base` + 1 on.
template <bool WATCHING, typename WATCH>
[[gnu::always_inline]] static inline void line_start_dots(const line_reads &r, WATCH &watch, uint32_t base) {
    cyc_ppu_state &p = cyc_ppu;
    const fast_view clip = line_start_view();
    write_line_info();

    // The third tile's fetch.
    const tile_fetch t = fetch_tile<WATCHING>(r, watch, base + 1, clip.bg_table);

    // The pixels: the shifters move after each dot's pixel, the sprite
    // units count down or shift, a sprite-0 hit takes two second halves to
    // reach the flag.
    uint64_t shifters = load_bytes<uint64_t>(&p.bg_lo);
    const uint8_t attr_latch = p.attr_latch;
    uint64_t x = load_bytes<uint64_t>(p.spr_x), slo = load_bytes<uint64_t>(p.spr_lo),
             shi = load_bytes<uint64_t>(p.spr_hi);
    uint32_t colors = load_bytes<uint32_t>(p.color);
    uint8_t can = p.can_s0hit, pending1 = p.s0hit_pending1, pending2 = p.s0hit_pending2, s0hit = p.s0hit;
    uint8_t s0hit_late = p.s0hit_late;
    const bool s0_unit = p.cur_has_s0;
    // Units without pattern bits only count down.
    const bool sprites = (slo | shi) != 0;
    for (uint32_t dot = 1; dot <= 8; dot++) {
        uint32_t bp;
        const uint32_t bg = shown_background(shifters, clip, bp);
        cyc_ppu_bg_opaque[clip.row + dot - 1] = bg != 0;
        uint32_t index = bp << 2 | bg;
        if (sprites && (x | slo | shi) != 0) {
            const uint64_t waiting = zero_bytes(x);
            const uint64_t opaque = waiting & (slo | shi);
            if (clip.show_spr && opaque) {
                const int b = __builtin_ctzll(opaque);
                const int unit = b >> 3;
                const uint32_t sp = uint32_t((shi >> b) & 1) << 1 | uint32_t((slo >> b) & 1);
                if (unit == 0 && can && s0_unit && bg != 0) {
                    pending1 = 1;
                    can = 0;
                }
                const uint8_t attr = p.spr_attr[unit];
                if (bg == 0 || !(attr & 0x20)) index = ((attr & 3) | 4) << 2 | sp;
            }
            const uint64_t shifting = (waiting >> 7) * 0xFF;
            slo = (slo & ~shifting) | ((slo << 1) & ~bytes_01 & shifting);
            shi = (shi & ~shifting) | ((shi << 1) & ~bytes_01 & shifting);
            x = x - (bytes_01 & ~shifting);
        }
        colors = colors << 8 | (p.palette[index] & 0x3F);
        if (dot >= 4)
            cyc_ppu_frame[clip.row + dot - 4] = uint16_t(clip.emphasis | (uint8_t(colors >> 24) & clip.grey_mask));
        shifters = shifted_background(shifters, attr_latch);
        s0hit_late = s0hit;
        s0hit_advance(s0hit, pending1, pending2);
    }
    if (!sprites) x = bytes_down_to_zero(x, 8);
    store_bytes(p.spr_x, x);
    store_bytes(p.spr_lo, slo);
    store_bytes(p.spr_hi, shi);
    store_bytes(p.color, colors);
    p.can_s0hit = can;
    p.s0hit_pending1 = pending1;
    p.s0hit_pending2 = pending2;
    p.s0hit = s0hit;
    p.s0hit_late = s0hit_late;

    // The tile's bytes reach the shifters after their eighth move; v steps.
    take_tile(t, shifters);

    // Secondary OAM: its address reset at dot 1, then 0xFF written to each
    // of its first four bytes.
    memset(p.oam2, 0xFF, 4);
    p.oam2_addr = 4;
    p.eval_tick = 0;
    p.eval_wrapped = 0;
    p.oam_buffer_in = p.oam_buffer = p.oam_latch = 0xFF;

    // What the whole dots leave behind.
    p.dot = 8;
    whole_dots_at_rest();
    cyc_ppu_decay_advance(8);
}

// The dots from after dot 244 or later (line_end_ok) to dot 8 of the next
// line. `watch(dot, vbus)` takes the dots of the next line as 341 and on.
template <bool WATCHING, typename WATCH>
static void line_end(WATCH watch) {
    cyc_ppu_state &p = cyc_ppu;
    const fast_view w = fast_view_now();
    const line_reads r = line_reads_now();

    // Dots up to 256: the fast halves, with the line end's own steps.
    const uint32_t from = p.dot;
    for (uint32_t dot = from + 1; dot <= 256; dot++) {
        end_pixel_first_half(w);
        watch(dot, p.vbus);
        fast_second_half_body();
    }

    // Dots 257..264, sprite 0: v's vertical increment as dot 257 begins, its
    // horizontal copy as dot 258 begins, the line's last three pixels output
    // and the background's last shift (dot 257).
    if (from <= 256) {
        ppu_vertical_increment();
        const uint16_t first_nt = uint16_t((p.v & 0xFFF) | 0x2000);
        p.v = (p.v & 0x7BE0) | (p.t & 0x041F);
        for (uint32_t k = 0; k < 3; k++) {
            shift_colors();
            cyc_ppu_frame[w.row + 253 + k] = uint16_t(w.emphasis | (p.color[3] & w.grey_mask));
        }
        shift_background();
        p.dot = 256;
        turn_sprite_slots<WATCHING>(r, watch, first_nt, 8);
    } else if (p.dot < 320) {
        turn_sprite_slots<WATCHING>(r, watch, uint16_t((p.v & 0xFFF) | 0x2000), (320u - p.dot) / 8);
    }

    // Dots 321..336, the next line's first two tiles, dots 337..340 and
    // dot 0 of the next line.
    turn_tile<WATCHING>(r, watch, w.bg_table);
    turn_tile<WATCHING>(r, watch, w.bg_table);
    turn_tail<WATCHING>(r, watch, w.bg_table);

    // Dots 1..8.
    if (p.oam2_reset) {
        const fast_view clip = line_start_view();
        for (uint32_t k = 1; k <= 8; k++) {
            line_start_first_half(clip);
            watch(341 + p.dot, p.vbus);
            fast_second_half_body();
        }
    } else {
        line_start_dots<WATCHING>(r, watch, 341);
    }
    cyc_ppu_mode = MODE_FAST;
    cyc_ppu_line_ends++;
}

// The whole dots a laid-out block of a line turn takes from here, with
// `room` whole dots left in the stretch, or 0: a tile of the next line's
// first two (from dot 320 or 328), dots 337..340 with the next line's dot 0
// (from 336), or the next line's dots 1..8 (from its dot 0, past line 0's
// skipped dot), on a plain PPU in the turn's mode with nothing under way.
static uint32_t turn_block_dots(uint32_t room) {
    const cyc_ppu_state &p = cyc_ppu;
    const uint32_t dot = p.dot;
    uint32_t n;
    if (dot == 320 || dot == 328) n = room >= 8 && p.scanline <= 239 ? 8 : 0;
    else if (dot == 336) n = room >= 5 && p.scanline < 239 ? 5 : 0;
    else if (dot == 0) n = room >= 8 && p.scanline >= 1 && p.scanline <= 239 && !p.oam2_full ? 8 : 0;
    else return 0;
    return n != 0 && cyc_ppu_mode == MODE_TURN && !cyc_ppu_line_end_off && !cyc_ppu_sprite_turn_off &&
                   cyc_capture_scanline < 0 && fast_plain() && !cyc_board_follows_read_strobe() && ppu_rendering() &&
                   nothing_pending() &&
                   !(p.commit | p.copy_v | p.oam2_reset | p.s0hit_pending1 | p.s0hit_pending2)
               ? n
               : 0;
}

// The watch of laid-out dots for a board that counts A12 rises: only a rise
// that counts reaches the board's watch, at its dot and cycle (turn_stretch's
// count from `cycles`: `half` halves run, `first` the first laid-out dot).
struct a12_stretch_watch {
    static constexpr bool a12_only = true;
    const uint64_t &cycles;
    const uint32_t &half, &first, &early;
    void operator()(uint32_t dot, uint16_t vbus) const {
        if (((vbus >> 12) & 1) == cyc_cart.a12) return;
        const uint64_t now = cycles + (half + 2 * (dot - first) + early) / 6;
        if (!cyc_cart_a12_counted_rise(vbus, now)) return;
        cyc_bus.cycles = now;
        cyc_ppu.dot = uint16_t(dot > 340 ? dot - 341 : dot);
        cyc_cart_ppu_bus_watch(vbus);
    }
};

// c CPU cycles of a stretch across a line's end, the halves in the order of
// the alignment as run_cycles lays them out, grouped into whole dots. For a
// board that counts A12 rises the CPU cycle count is set before each first
// half, where its watch reads it: as run_cycles counts, master tick 0 falls
// before the sixth half of a cycle at alignments 0 and 2, after it at 1 and
// 3, and only a second half ever lies between a tick 0 and the first half
// that follows it.
static void turn_stretch(uint32_t c, uint32_t align) {
    const bool halves_apart = (align & 3) < 2;
    const bool a12 = cyc_board_counts_a12();
    const uint64_t cycles = cyc_bus.cycles;
    const uint32_t early = (align & 1) ? 0 : 1;
    uint32_t half = 0;  // the halves run so far
    const auto count = [&] {
        if (a12) cyc_bus.cycles = cycles + (half + early) / 6;
    };
    // The watch of laid-out dots from `first` on sees the dot it runs in
    // (the next line's as 341 and on) and its cycle. A board that counts A12
    // rises acts only where A12 changes.
    uint32_t first = 0;
    const auto watch = [&](uint32_t dot, uint16_t vbus) {
        cyc_ppu.dot = uint16_t(dot > 340 ? dot - 341 : dot);
        cyc_cart_ppu_bus_watch(vbus);
    };
    const a12_stretch_watch a12_watch{cycles, half, first, early};
    uint32_t whole = 3 * c;
    if (halves_apart) {
        turn_half_b();
        whole--;
        half = 1;
    }
    for (uint32_t i = 0; i < whole; i++, half += 2) {
        // Laid-out steps begin only at these dots.
        const uint32_t at = cyc_ppu.dot;
        if (!((at >= 244 && at <= 256) || (at >= 264 && at <= 336 && (at & 7) == 0) || at == 0)) {
            count();
            turn_whole_dot();
            continue;
        }
        if (whole - i >= line_end_dots() && line_end_ok()) {
            const uint32_t n = line_end_dots();
            first = cyc_ppu.dot + 1u;
            if (a12) line_end<true>(a12_watch);
            else if (cyc_cart.ppu_watch) line_end<true>(watch);
            else line_end<false>([](uint32_t, uint16_t) {});
            i += n - 1;
            half += 2 * (n - 1);
            continue;
        }
        if (const uint32_t n = turn_block_dots(whole - i)) {
            // A laid-out block of the line turn's later dots.
            const line_reads r = line_reads_now();
            const uint16_t bg_table = uint16_t(cyc_ppu.bg_table << 12);
            const uint32_t dot = cyc_ppu.dot;
            first = dot + 1u;
            if (a12) {
                if (dot == 0) line_start_dots<true>(r, a12_watch, 0);
                else if (dot == 336) turn_tail<true>(r, a12_watch, bg_table);
                else turn_tile<true>(r, a12_watch, bg_table);
            } else if (cyc_cart.ppu_watch) {
                if (dot == 0) line_start_dots<true>(r, watch, 0);
                else if (dot == 336) turn_tail<true>(r, watch, bg_table);
                else turn_tile<true>(r, watch, bg_table);
            } else {
                const auto none = [](uint32_t, uint16_t) {};
                if (dot == 0) line_start_dots<false>(r, none, 0);
                else if (dot == 336) turn_tail<false>(r, none, bg_table);
                else turn_tile<false>(r, none, bg_table);
            }
            if (dot == 0) cyc_ppu_mode = MODE_FAST;
            i += n - 1;
            half += 2 * (n - 1);
            continue;
        }
        if (whole - i >= 8 && sprite_slot_ok(cyc_ppu.dot + 1u)) {
            const line_reads r = line_reads_now();
            const uint16_t nt = uint16_t((cyc_ppu.v & 0xFFF) | 0x2000);
            first = cyc_ppu.dot + 1u;
            if (a12) turn_sprite_slots<true>(r, a12_watch, nt, 1);
            else if (cyc_cart.ppu_watch) turn_sprite_slots<true>(r, watch, nt, 1);
            else turn_sprite_slots<false>(r, [](uint32_t, uint16_t) {}, nt, 1);
            i += 7;
            half += 14;
            continue;
        }
        count();
        turn_whole_dot();
    }
    if (halves_apart) {
        count();
        turn_half_a();
    }
    cyc_bus.cycles = cycles;
}

// A stretch of the line turn (turn_cycles) from here stays on visible
// lines: on line 239 it may not reach the next line.
static bool turn_in_line() {
    const cyc_ppu_state &p = cyc_ppu;
    if (p.scanline < 239) return true;
    return p.scanline == 239 && (p.dot < 9 || (cyc_ppu_mode != MODE_FAST && p.dot <= 252));
}

// Cycles of a stretch from here to where a span can take over again: dot 9
// of the next line.
static uint32_t turn_cycles() {
    const uint32_t dot = cyc_ppu.dot;
    // The full mode in the middle of a line turns fast after one half.
    if (cyc_ppu_mode != MODE_FAST && dot >= 8 && dot <= 252) return 1;
    const uint32_t dots = dot >= 9 ? 341u - dot + 9u : 9u - dot;
    return (dots + 2) / 3;
}

// A span costs the sprite output worked out in advance; from two CPU cycles
// on (six dots) that is cheaper than the fast halves dot by dot, which is
// what the short flushes of a program polling a register mostly are.
static const uint32_t span_cycles_min = 2;

// Cycles of the fast mode that a span may take from here: it ends where the
// mode does.
static uint32_t span_room() {
    return cyc_ppu_mode == MODE_FAST && cyc_ppu.dot < 249 ? (249u - cyc_ppu.dot) / 3 : 0;
}

// Only called within a budget of cyc_ppu_cycles_to_event, so the PPU is in
// the idle mode and stays in it, or on a visible line where it stays in the
// fast mode, or in a stretch across the end of a line (for a board that
// counts A12 rises, one that cannot raise its IRQ) or an edge of the
// vertical blank, whose dots run in pieces: spans where the fast mode holds,
// the idle mode, the line turn, and the rest cycle by cycle.
void cyc_ppu_bulk_advance(uint32_t cpu_cycles, uint32_t align) {
    if (!cyc_ppu_full_model_only) {
        if (cpu_cycles <= idle_room()) {
            idle_advance(3 * cpu_cycles);
            return;
        }
        if (cpu_cycles <= quiet_room()) {
            // Rendering off: the quiet halves, as the bus would run them.
            run_cycles(cpu_cycles, align, cyc_ppu_half_dot_a, cyc_ppu_half_dot_b);
            return;
        }
        if (cpu_cycles >= span_cycles_min && cpu_cycles <= span_room()) {
            span_advance(cpu_cycles, align);
            return;
        }
        // A board that counts A12 rises reads the CPU cycle count as its
        // watch sees them: each piece starts at its own cycle, and the count
        // is restored at the end (the flush adds the cycles).
        const bool a12 = cyc_board_counts_a12();
        if (!a12 || line_turn_quiet() || blank_edge_quiet()) {
            const uint64_t cycles = cyc_bus.cycles;
            while (cpu_cycles != 0) {
                const uint32_t room = span_room();
                uint32_t c;
                if (room >= span_cycles_min && (c = room < cpu_cycles ? room : cpu_cycles) >= span_cycles_min) {
                    span_advance(c, align);
                } else if ((c = idle_room()) != 0) {
                    if (c > cpu_cycles) c = cpu_cycles;
                    idle_advance(3 * c);
                } else if (turn_in_line() && nothing_pending()) {
                    c = room >= span_cycles_min ? cpu_cycles : turn_cycles();
                    if (c > cpu_cycles) c = cpu_cycles;
                    turn_stretch(c, align);
                } else {
                    // The edges of the vertical blank, cycle by cycle.
                    c = 1;
                    run_cycles(1, align, cyc_ppu_half_dot_a, cyc_ppu_half_dot_b);
                }
                cpu_cycles -= c;
                if (a12) cyc_bus.cycles += c;
            }
            cyc_bus.cycles = cycles;
            return;
        }
    }
    run_cycles(cpu_cycles, align, cyc_ppu_half_dot_a, cyc_ppu_half_dot_b);
}
