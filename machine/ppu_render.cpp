// The PPU dot by dot: the half-dot dispatch called from the master clock, the
// dot and scanline counters with the vertical-blank race and the odd-frame
// skip, the background fetches over the multiplexed bus, pixel composition
// and output, and the bulk advance the bus uses after batched cycles.
//
// Every half-dot runs the full model. The faster dot modes (quiet, fast
// visible line, idle) are shortcuts that must reach the same state; until
// they exist the mode is always full and the bus gets no batching budget.
//
// Contents
//   [dispatch]    half-dot A and B, the mode, the bus-side entry points
//   [counters]    dot advance and the second-half flag step
//   [fetch]       vertical increment, pattern address, background fetch, commit
//   [pixels]      composition and output
//   [halves]      the full first and second half
#include <cstring>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu_internal.h"

static void full_first_half();
static void full_second_half();

// ---- [dispatch] --------------------------------------------------------

void cyc_ppu_half_dot_a() {
    cyc_ppu_mode = 2;
    full_first_half();
    if (cyc_cart.ppu_watch) cyc_cart_ppu_bus_watch(cyc_ppu.vbus);
}

void cyc_ppu_half_dot_b() {
    cyc_ppu_mode = 2;
    full_second_half();
}

// The fast visible-line cycle needs the fast mode, which is never entered.
bool cyc_ppu_fast_cycle(uint32_t) { return false; }

// No stretch of dots is known to be free of events, so the bus batches nothing.
uint32_t cyc_ppu_cycles_to_event() { return 0; }

void cyc_ppu_bulk_advance(uint32_t cpu_cycles, uint32_t align) {
    if (cyc_cart.mapper == 4) {
        // The board's A12 watch reads the CPU cycle count: raise it where
        // master tick 0 falls, and restore it afterwards (the flush adds it).
        uint64_t cycles = cyc_bus.cycles;
        for (uint32_t c = 0; c < cpu_cycles; c++) {
            switch (align & 3) {
            case 0:
                cyc_ppu_half_dot_b(), cyc_ppu_half_dot_a(), cyc_ppu_half_dot_b();
                cyc_ppu_half_dot_a(), cyc_ppu_half_dot_b();
                cyc_bus.cycles++;
                cyc_ppu_half_dot_a();
                break;
            case 1:
                cyc_ppu_half_dot_b(), cyc_ppu_half_dot_a(), cyc_ppu_half_dot_b();
                cyc_ppu_half_dot_a(), cyc_ppu_half_dot_b(), cyc_ppu_half_dot_a();
                cyc_bus.cycles++;
                break;
            case 2:
                cyc_ppu_half_dot_a(), cyc_ppu_half_dot_b(), cyc_ppu_half_dot_a();
                cyc_ppu_half_dot_b(), cyc_ppu_half_dot_a();
                cyc_bus.cycles++;
                cyc_ppu_half_dot_b();
                break;
            default:
                cyc_ppu_half_dot_a(), cyc_ppu_half_dot_b(), cyc_ppu_half_dot_a();
                cyc_ppu_half_dot_b(), cyc_ppu_half_dot_a(), cyc_ppu_half_dot_b();
                cyc_bus.cycles++;
                break;
            }
        }
        cyc_bus.cycles = cycles;
        return;
    }
    uint32_t dots = 3 * cpu_cycles;
    bool b_first = (align & 3) < 2;
    for (uint32_t i = 0; i < dots; i++) {
        if (b_first) {
            cyc_ppu_half_dot_b();
            cyc_ppu_half_dot_a();
        } else {
            cyc_ppu_half_dot_a();
            cyc_ppu_half_dot_b();
        }
    }
}

const uint8_t *cyc_ppu_bg_opaque_map() { return cyc_ppu_bg_opaque; }

// ---- [counters] --------------------------------------------------------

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
    // The vertical-blank flag rises one half-dot after its set pulse; a $2002
    // read landing on that same half-dot clears it again at once.
    p.vset_latch1 = !p.vset;
    if (p.vset && !p.vset_latch2) p.vblank = 1;
    if (p.read2002) {
        p.read2002 = 0;
        p.vblank = 0;
    }
    p.overflow_late = p.overflow;
}

static void second_half_flags() {
    cyc_ppu_state &p = cyc_ppu;
    p.vset = p.vblank_pending;
    p.vset_latch2 = !p.vset_latch1;
    p.vblank_pending = 0;
    p.s0hit_late = p.s0hit;
    if (p.s0hit_pending2) {
        p.s0hit = 1;
        p.s0hit_pending2 = 0;
    }
    if (p.s0hit_pending1) {
        p.s0hit_pending2 = 1;
        p.s0hit_pending1 = 0;
    }
}

// A countdown that fires once on reaching zero.
static bool count_down(uint8_t &counter) { return counter != 0 && --counter == 0; }

// ---- [fetch] -----------------------------------------------------------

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

static void ppu_pattern_address() {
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

void ppu_pattern_plane(bool high) {
    ppu_pattern_address();
    if (high)
        cyc_ppu.par_chr |= 8;
    else
        cyc_ppu.par_chr &= 0x1FF7;
}

// Background fetch over the multiplexed bus: an address phase puts the low
// address byte into the octal latch (ale), the data phase (rd) reads with the
// high byte on the bus and the low byte from the latch.
void ppu_bg_fetch_step() {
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
        p.vbus = uint16_t(0x23C0 | (p.v & 0x0C00) | ((p.v >> 4) & 0x38) | ((p.v >> 2) & 7));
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

static void commit_step() {
    cyc_ppu_state &p = cyc_ppu;
    if (p.commit & 1) {
        uint8_t tile = (p.dot >= 256 && p.dot <= 320) ? p.load_tile : uint8_t(p.vbus);
        p.par_chr = uint16_t((p.par_chr & 0x100F) | (tile << 4));
    }
    if (p.commit & 2) {
        int s = ((p.v & 0x02) ? 2 : 0) + ((p.v & 0x40) ? 4 : 0);
        p.attribute = (p.fetch_data >> s) & 3;
    }
    if (p.commit & 4) p.lo_plane = p.fetch_data;
    if (p.commit & 8) {
        p.hi_plane = p.fetch_data;
        p.bg_lo = uint16_t((p.bg_lo & 0xFF00) | p.lo_plane);
        p.bg_hi = uint16_t((p.bg_hi & 0xFF00) | p.hi_plane);
        p.attr_latch = p.attribute;
        if ((p.v & 0x1F) == 0x1F)
            p.v = (p.v & 0xFFE0) ^ 0x400;
        else
            p.v++;
        p.v &= 0x7FFF;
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

static void full_first_half() {
    cyc_ppu_state &p = cyc_ppu;
    const bool ntsc = cyc_region == 0;
    const uint16_t pre = ppu_prerender_line();
    const bool was_rendering = ppu_rendering();

    if (count_down(p.w2005_delay)) {
        ppu_apply_2005(p.w2005_value);
        p.addr_latch ^= 1;
    }

    if (ppu_fetch_line() && was_rendering && p.render_count >= 1) {
        if (p.dot == 256) {
            ppu_vertical_increment();
        } else if (p.dot == 257) {
            p.v = (p.v & 0x7BE0) | (p.t & 0x041F);
        } else if (p.scanline == pre && p.dot >= 280 && p.dot <= 304) {
            p.v = (p.t & 0x7BE0) | (p.v & 0x041F);
        }
    }

    dot_advance();

    // The skipped-dot flag ends at dot 2 even when rendering went off in
    // between, so that it never outlives the line.
    if (ntsc && p.scanline == 0) {
        if (p.odd_frame && was_rendering && p.dot == 0) {
            p.dot = 1;
            p.skipped_dot = 1;
        } else if (p.dot == 2) {
            p.skipped_dot = 0;
        }
    }

    if (p.dot == 1 && p.scanline < 240) {
        cyc_ppu_line_info &row = cyc_ppu_scanline_info[p.scanline];
        row.v = p.v;
        row.fine_x = p.fine_x;
        row.ctrl = uint8_t(p.sprite16 << 5 | p.bg_table << 4 | p.sprite_table << 3);
        row.mask = uint8_t(p.emphasis << 5 | p.show_spr << 4 | p.show_bg << 3 | p.show_spr8 << 2 |
                           p.show_bg8 << 1 | p.greyscale);
        row.pad = 0;
    }

    const uint8_t align = cyc_bus.align;
    if (align != 1) {
        p.eval_bg = p.show_bg;
        p.eval_spr = p.show_spr;
    }

    cyc_ppu_access_half_a(!ppu_rendering() || (p.scanline >= 240 && p.scanline < pre));

    p.oam_latch = p.oam_buffer;

    p.copy_v = 0;
    if (count_down(p.w2006_delay)) {
        uint16_t old_v = p.v;
        p.copy_v = 1;
        p.v = p.t;
        p.vbus = p.t;
        if ((old_v & 0x3FFF) >= 0x3F00 && (p.v & 0x3FFF) < 0x3F00 && p.scanline < 240 &&
            p.dot <= 256 && (old_v & 0x0F) != 0)
            p.palc_v_left = 1;
    }

    if (p.oam2_reset) p.oam2_reset--;

    if (ppu_fetch_line()) {
        cyc_ppu_eval_dot();
        if (ppu_evaluating() && (p.dot == 63 || p.dot == 255 || p.dot == 339)) p.oam2_reset = 3;
    } else if (ppu_pal_refresh_line()) {
        if (p.dot <= 64)
            cyc_ppu_eval_clear(false);
        else if (p.dot <= 256)
            cyc_ppu_eval_step(false);
        else if (p.dot <= 320)
            p.oam_addr = 0;
    }

    if (align == 1) {
        p.eval_bg = p.show_bg;
        p.eval_spr = p.show_spr;
    }

    if (ppu_rendering()) {
        if (p.render_count < 5) p.render_count++;
    } else {
        p.vbus = p.v;
        p.render_count = 0;
    }

    if (count_down(p.w2001_delay)) {
        uint8_t w = p.w2001_value;
        p.show_bg8 = (w >> 1) & 1;
        p.show_spr8 = (w >> 2) & 1;
        p.show_bg = p.instant_bg = (w >> 3) & 1;
        p.show_spr = p.instant_spr = (w >> 4) & 1;
    }
    if (count_down(p.w2001_oam_delay)) {
        if (p.w2001_was_rendering && (p.w2001_value & 0x18) == 0 && ppu_fetch_line() && !p.oamc_pending)
            p.oamc_disabled = 1;
    }
    if (count_down(p.w2001_emph_delay)) {
        p.emphasis = p.w2001_value >> 5;
        p.greyscale = p.w2001_value & 1;
    }

    shift_colors();

    if (ppu_fetch_line() || (p.scanline == 240 && p.dot == 0)) {
        const uint16_t dot = p.dot;
        if ((dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336)) {
            if (ppu_evaluating()) ppu_bg_fetch_step();
        } else if (dot == 0 || dot >= 337) {
            if (ppu_evaluating()) {
                if (p.rd) p.octal_latch = uint8_t(p.vbus);
                if (dot == 0) {
                    ppu_pattern_plane(false);
                    if (p.scanline != pre) p.vbus = p.par_chr;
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
            if (p.scanline < 240) compose_pixel();
            if (ppu_fetch_line()) cyc_ppu_sprite_shift();
        }
        if (p.scanline < 240) output_pixel();
    }

    if (p.pd_rb) {
        p.read_buffer = cyc_ppu_mem_access();
        if (p.ale) p.octal_latch = uint8_t(p.vbus);
    }

    cyc_ppu_decay_tick();
}

static void full_second_half() {
    cyc_ppu_state &p = cyc_ppu;
    if (ppu_fetch_line() && ppu_rendering() &&
        ((p.dot >= 1 && p.dot <= 257) || (p.dot >= 321 && p.dot <= 336))) {
        p.bg_lo = uint16_t(p.bg_lo << 1);
        p.bg_hi = uint16_t(p.bg_hi << 1 | 1);
        p.attr_lo = uint16_t(p.attr_lo << 1 | (p.attr_latch & 1));
        p.attr_hi = uint16_t(p.attr_hi << 1 | ((p.attr_latch >> 1) & 1));
    }
    if (count_down(p.oam2_reset)) {
        p.oam2_addr = 0;
        p.oam2_full = 0;
    }
    if (p.commit) commit_step();
    if (ppu_evaluating() || ppu_rendering()) p.oam_buffer = p.oam_buffer_in;
    second_half_flags();
    cyc_ppu_access_half_b();
}
