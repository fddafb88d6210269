// Internal to the PPU's dot files (ppu_dot.cpp, ppu_span.cpp, ppu_turn.cpp,
// ppu_batch.cpp); nothing else includes it. The steps of a dot that the full
// model and the batched paths share, kept here as static inline functions so
// that every hot path still inlines them, and the few functions one of those
// files calls in another.
//
// Contents
//   [calls]       what one dot file calls in another
//   [modes]       the flags at rest, the line turn's mode
//   [counters]    the per-dot flag steps and countdowns
//   [fetch]       coarse X, attribute bits, the fetched bytes' commit
//   [shifters]    the colour pipeline and the background shifters
//   [fast]        the fast halves' view, fetch, pixel and bodies, tile words
//   [runs]        the bus watch, the idle limit, half-dots of whole cycles
//   [reads]       the plain reads of a span or a laid-out stretch
#pragma once

#include <cstdint>
#include <cstring>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu_eval.h"
#include "machine/ppu_internal.h"

struct line_reads;

// ---- [calls] ----------------------------------------------------------

// ppu_dot.cpp: the fast halves, the line turn's full halves, the scanline-
// info row of a visible line at its dot 1, and n dots of the idle mode.
void ppu_fast_first_half();
void ppu_fast_second_half();
void ppu_turn_full_first_half();
void ppu_turn_full_second_half();
void ppu_write_line_info();
void ppu_idle_advance(uint32_t n);

// ppu_span.cpp: a span of the fast mode, and what a plain read needs, read
// once for a span or a stretch.
void ppu_span_advance(uint32_t c, uint32_t align);
bool ppu_span_whole_dots(uint32_t n);
line_reads ppu_line_reads_now();

// ppu_turn.cpp: the first half of the line turn's mode, and a stretch across
// a line's end.
void ppu_turn_first_half();
void ppu_turn_stretch(uint32_t c, uint32_t align);

// ---- [modes] ----------------------------------------------------------

// The flags that must be at rest for the fast and the idle mode alike.
static inline bool nothing_pending() {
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

// In the line turn nothing changes the mode but the dot: only a register
// access ends it (and leaves the mode undecided).
static inline void turn_mode() {
    const cyc_ppu_state &p = cyc_ppu;
    if (p.dot >= 8 && p.dot <= 252) cyc_ppu_mode = MODE_FAST;
    else cyc_ppu_mode = p.scanline == 239 && p.dot == 340 ? MODE_FULL : MODE_TURN;
}

// ---- [counters] -------------------------------------------------------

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

static inline void second_half_flags() {
    cyc_ppu_state &p = cyc_ppu;
    p.vset = p.vblank_pending;
    p.vset_latch2 = !p.vset_latch1;
    p.vblank_pending = 0;
    p.s0hit_late = p.s0hit;
    s0hit_pipeline();
}

// A countdown that fires once on reaching zero.
static inline bool count_down(uint8_t &counter) { return counter != 0 && --counter == 0; }

// ---- [fetch] ----------------------------------------------------------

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

// ---- [shifters] -------------------------------------------------------

static inline void shift_colors() {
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

// ---- [fast] -----------------------------------------------------------

// The fast halves: the middle of a visible line with rendering on and
// nothing pending. Dots 9..253 only, so no counter wraps, no left-column
// clipping, no skipped dot, no glitch and no register access can occur; the
// eight sprite units are handled eight bytes at a time.

// The sprite output the dots of a span read (ppu_span.cpp): entry k is the
// pixel of the span's k-th dot, unit << 2 | pattern value, 0 none.
extern const uint8_t *ppu_span_row;
extern uint32_t ppu_span_index;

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
        const uint8_t e = ppu_span_row[ppu_span_index++];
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

// Byte k of ppu_spread.bytes[b] is bit 7 - k of b: the eight dots of a
// tile group take the bits of a pattern byte from the left.
struct ppu_spread_table {
    uint64_t bytes[256];
    constexpr ppu_spread_table() : bytes() {
        for (int b = 0; b < 256; b++)
            for (int k = 0; k < 8; k++)
                if (b & (0x80 >> k)) bytes[b] |= uint64_t(1) << (8 * k);
    }
};
inline constexpr ppu_spread_table ppu_spread;

// The eight palette indexes of a tile, one byte a pixel from the left:
// pattern value, and the palette's two bits where the pixel is opaque.
[[gnu::always_inline]] static inline uint64_t tile_word(uint32_t lo, uint32_t hi, uint32_t palette_lo,
                                                        uint32_t palette_hi) {
    const uint64_t opaque = ppu_spread.bytes[lo | hi];
    return ppu_spread.bytes[lo] | ppu_spread.bytes[hi] << 1 |
           ((ppu_spread.bytes[palette_lo] << 2 | ppu_spread.bytes[palette_hi] << 3) & (opaque * 0x0C));
}

// ---- [runs] -----------------------------------------------------------

static inline void watch_bus() {
    if (cyc_cart.ppu_watch) cyc_cart_ppu_bus_watch(cyc_ppu.vbus);
}

// The last dot, counted from dot 0 of line 0, that the idle mode may reach:
// the end of line 240, before the vertical blank begins, or the end of line
// 260, where the odd-frame flag toggles, before the pre-render line; the end
// of its own line while the run loop waits for a capture scanline.
static inline uint32_t idle_limit() {
    const cyc_ppu_state &p = cyc_ppu;
    const uint32_t line =
        p.scanline == 240 || cyc_capture_scanline >= 0 || cyc_switch(CYC_SWITCH_PPU_BLANK_EDGES_OFF)
            ? p.scanline
            : 260u;
    return line * 341u + 340u;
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

// ---- [reads] ----------------------------------------------------------

// What a plain PPU read needs, read once for a span or a stretch.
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

// The nametable byte at an address of $2000-$2FFF.
[[gnu::always_inline]] static inline uint8_t line_nt(const line_reads &r, uint16_t a) {
    return r.nametable[r.page[(a >> 10) & 3] | (a & 0x3FF)];
}

// The CHR byte at a pattern address, as a line span's line_read reads it.
[[gnu::always_inline]] static inline uint8_t line_chr(const line_reads &r, uint16_t a) {
    if (r.wraps) return r.chr[(r.chr_off[(a >> 10) & 7] | (a & 0x3FFu)) % r.chr_modulo];
    return r.bank[(a >> 10) & 7][a & 0x3FF];
}
