// The spans of the fast mode: two CPU cycles or more of a visible line in
// the fast mode, taken at once. The eight sprite units are worked out for
// the whole span first; then its dots run through the fast halves (the plain
// span), or, on a plain PPU, as a line span: the sprite evaluation over the
// span's dots, then the background fetches, composition and output in
// registers, a tile group at a time.
//
// Contents
//   [plain]       the span's dots through the fast halves
//   [line]        the line span: evaluation, tile groups, output
//   [advance]     the span's sprite output and the choice of the way
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/ppu.h"
#include "machine/ppu_eval.h"
#include "machine/ppu_internal.h"
#include "machine/ppu_render_internal.h"

// ---- [plain] ----------------------------------------------------------

// The sprite output of a span advance, worked out before its dots run: entry
// k is the pixel of the span's k-th dot, unit << 2 | pattern value, 0 none.
static uint8_t span_sprites[256];
uint32_t ppu_span_index;
// The sprite output the span's dots read: span_sprites, or a row of zeros
// when no unit shows a pixel in the span.
static const uint8_t no_sprites[256] = {};
const uint8_t *ppu_span_row = span_sprites;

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
        run_cycles(c, align, [&w] { span_first_half<PLAIN>(w); }, ppu_fast_second_half);
        return;
    }
    run_cycles(c, align, [&w]() __attribute__((always_inline)) {
        fast_first_half_body<true, PLAIN>(w);
        watch_bus();
    }, fast_second_half_body);
}

// ---- [line] -----------------------------------------------------------

// The line span: the dots of a span worked out a tile group at a time.
// Under the same conditions as the plain span (a PPU whose pattern and
// nametable reads are plain lookups, nothing outside it following its dots)
// the whole dots of a span are split into what does not interact: the sprite
// evaluation runs over them first, then the background fetches, composition
// and output run in registers, eight dots of a tile group laid out by phase.
// The halves of the span's first and last dot that stand alone run through
// the fast halves as before.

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

// A pattern window without CHR reads zeros.
const uint8_t no_chr[1024] = {};

// The CIRAM page of each nametable quarter, by mirroring.
const uint16_t mirror_pages[4][4] = {
    {0, 0, 0x400, 0x400}, {0, 0x400, 0, 0x400}, {0, 0, 0, 0}, {0x400, 0x400, 0x400, 0x400}};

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

// The bits a tile group shows from a 16-bit shifter whose low byte fills in
// behind it: dot k of the group shows bit 15 - fine_x of the shifter moved
// left k times, that is bit 15 - fine_x - k of it as it stands.
[[gnu::always_inline]] inline uint32_t group_window(uint32_t word16, uint32_t fine_x) {
    return (word16 >> (8 - fine_x)) & 0xFF;
}

// The shifters moved m places (1..8) within a tile group: each 16-bit
// shifter takes its fill in behind, the attribute shifters the latch's bits.
[[gnu::always_inline]] inline uint64_t shifted_lanes(uint64_t shifters, uint32_t m, uint8_t attr_latch) {
    const uint64_t low = ((1ull << m) - 1) * 0x0001000100010001ull;
    const uint64_t fill = 0xFFFFull << 16 | ((attr_latch & 1) ? 0xFFFFull << 32 : 0) |
                          ((attr_latch & 2) ? 0xFFFFull << 48 : 0);
    return ((shifters << m) & ~low) | (fill & low);
}

// The span's sprite pixels over the palette indexes of a tile group (a
// byte a dot) where `group_sprites`, its sprite bytes of the dots taken,
// has any. Returns the position of a sprite-0 hit among them, -1 for none.
[[gnu::always_inline]] inline int sprites_over(uint8_t &can_s0hit, const uint8_t *sprites, const uint8_t *attr,
                                               uint64_t group_sprites, uint64_t &index) {
    int hit = -1;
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
    return hit;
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
    uint64_t group_sprites;
    memcpy(&group_sprites, sprites, 8);
    if (count < 8) group_sprites &= (1ull << (8 * count)) - 1;
    const int hit = sprites_over(can_s0hit, sprites, attr, group_sprites, index);
    memcpy(&line_index[dot], &index, 8);
    return hit;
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
        opaque = ppu_spread.bytes[lo8 | hi8];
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
    uint16_t v = g.v, par;
    uint8_t latch = g.attr_latch, can_s0hit = g.can_s0hit, lo = 0, hi = 0;
    const uint32_t start = dot;
    uint8_t *const map_row = &cyc_ppu_bg_opaque[w.row];
    size_t d = dot;
    int hit = -1;
    // The fetches of a group at v (nametables and patterns stay as they are
    // while the span runs, so a group's may be made again).
    const auto fetch = [&r, &k](uint16_t at, uint16_t &pattern, uint8_t &plane_lo, uint8_t &plane_hi)
                           __attribute__((always_inline)) {
        const uint8_t *quarter = r.quarter[(at >> 10) & 3];
        pattern = uint16_t(quarter[at & 0x3FF] << 4 | k.pattern);
        const uint8_t *bank = r.bank[(pattern >> 10) & 7];
        plane_lo = bank[pattern & 0x3FF];
        plane_hi = bank[(pattern & 0x3FF) | 8];
    };
    const auto attribute_at = [&r, &k](uint16_t at) __attribute__((always_inline)) {
        const uint8_t byte = r.quarter[(at >> 10) & 3][k.attribute | ((at >> 2) & 7)];
        return uint8_t((byte >> ((at & 0x02) | k.attr_y)) & 3);
    };
    do {
        // The background fetches.
        fetch(v, par, lo, hi);

        // Byte j of the window is the group's pixel j: byte j + fine X of
        // the two words, cur first (next moved in two steps: no shift by 64
        // when fine X is 0).
        const uint64_t window = (cur >> k.shift | (next << 1) << (63 - k.shift)) & k.show;
        // The group's flags to the map, its sprite pixels over its indexes
        // and those to line_index (as group_finish, with whole groups).
        const uint64_t opaque = (window | window >> 1) & bytes_01;
        memcpy(&map_row[d - 1], &opaque, 8);
        uint64_t index = window, group_sprites;
        memcpy(&group_sprites, sprites, 8);
        if (group_sprites) hit = sprites_over(can_s0hit, sprites, attr, group_sprites, index);
        memcpy(&line_index[d], &index, 8);

        // Eight shifts, then the reload of the last one: each shifter's low
        // byte moves up, the pattern shifters' fill of 0s and 1s is replaced
        // by the fetched bytes, the attribute shifters fill with the latch's
        // bits.
        const uint8_t attribute = attribute_at(v);
        latch = attribute;
        v = coarse_x_next(v);
        cur = next;
        next = ppu_spread.bytes[lo] | ppu_spread.bytes[hi] << 1 |
               ppu_spread.bytes[lo | hi] * (uint64_t(attribute) << 2);
        d += 8;
        sprites += 8;
    } while (hit < 0 && d + 7 <= last);
    dot = uint32_t(d);
    // Each reload moves the shifters' low bytes up and replaces them: they
    // are left with the last two groups' bytes, and the attribute shifters'
    // fill with the latch each took. The loop keeps only the last group's;
    // the one before is fetched again, at v two coarse steps back.
    const uint32_t groups = (dot - start) / 8;
    const auto coarse_x_before = [](uint16_t at) {
        return uint16_t((at & 0x1F) == 0 ? (at | 0x1F) ^ 0x400 : at - 1);
    };
    const uint16_t v_before = coarse_x_before(coarse_x_before(v));
    const uint8_t taken_latch = groups > 1 ? attribute_at(v_before) : g.attr_latch;
    uint64_t low = g.shifters & 0x00FF00FF00FF00FFull;
    if (groups > 1) {
        uint16_t pattern;
        uint8_t before_lo, before_hi;
        fetch(v_before, pattern, before_lo, before_hi);
        const uint8_t before_latch = groups > 2 ? attribute_at(coarse_x_before(v_before)) : g.attr_latch;
        low = before_lo | uint64_t(before_hi) << 16 | latch_fill[before_latch];
    }
    g.shifters = low << 8 | lo | uint64_t(hi) << 16 | latch_fill[taken_latch];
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
        if (!full && addr < 32 && d + 1 <= end) {
            // The pairs write from the address on, up to the end of
            // secondary OAM; there it wraps, full, and stays at 0.
            const uint32_t k = (end - d + 1) / 2, room = 32u - addr;
            memset(p.oam2 + addr, 0xFF, k < room ? k : room);
            if (k >= room) {
                if (k > room) p.oam2[0] = 0xFF;
                addr = 0;
                full = 1;
            } else {
                addr = uint8_t(addr + k);
            }
            d += 2 * k;
        }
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
#if defined(__SSE2__)
                // Sixteen sprites a step: their Y bytes gathered into one
                // vector, on the line where Y <= line and line - Y < h.
                const __m128i dword_low = _mm_set1_epi32(0xFF), at_line = _mm_set1_epi8(char(line)),
                              height = _mm_set1_epi8(char(h - 1)), zero = _mm_setzero_si128();
                while (i + 16 <= n) {
                    const __m128i *q = (const __m128i *)(y + 4 * i);
                    const __m128i ys = _mm_packus_epi16(
                        _mm_packs_epi32(_mm_and_si128(_mm_loadu_si128(q), dword_low),
                                        _mm_and_si128(_mm_loadu_si128(q + 1), dword_low)),
                        _mm_packs_epi32(_mm_and_si128(_mm_loadu_si128(q + 2), dword_low),
                                        _mm_and_si128(_mm_loadu_si128(q + 3), dword_low)));
                    const __m128i off = _mm_or_si128(_mm_subs_epu8(ys, at_line),
                                                     _mm_subs_epu8(_mm_subs_epu8(at_line, ys), height));
                    const uint32_t on = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(off, zero));
                    if (on) {
                        i += uint32_t(__builtin_ctz(on));
                        break;
                    }
                    i += 16;
                }
#endif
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
            if (wrapped) {
                // The rest of the pairs only read Y and step the index a
                // sprite at a time: the last pair reads where k - 1 steps
                // left it.
                const uint32_t k = (end - d + 1) / 2;
                const uint8_t base = uint8_t(a & 0xFC);
                y = oam[k == 1 ? a : uint8_t(base + 4 * (k - 1))];
                a = uint8_t(base + 4 * k);
                d += 2 * k;
                break;
            }
            const uint8_t next_y = oam[a];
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
        if ((dot & 1) && dot < last && !p.oam2_reset && !cyc_switch(CYC_SWITCH_PPU_TILE_GROUPS_OFF)) {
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
        // A row of 32 pairs a second pixel: the inner loop goes by vectors.
        for (int b = 0; b < 32; b++) {
            const uint32_t high = uint32_t(o.pixel[b]) << 16;
            uint32_t *__restrict row = &o.pair[32 * b];
            for (int a = 0; a < 32; a++) row[a] = uint32_t(o.pixel[a]) | high;
        }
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
    const line_reads r = ppu_line_reads_now();
    const uint8_t *attr = p.spr_attr;

    // Tile group by tile group: whole groups laid out at once, the parts of
    // groups at the span's ends with their fetches dot by dot, and dot by dot
    // wherever a sprite-0 hit is on its way down the pipeline.
    const uint32_t fine_x = p.fine_x;
    const bool groups = !cyc_switch(CYC_SWITCH_PPU_TILE_GROUPS_OFF);
    const auto part = [&](uint32_t dot, uint32_t count) __attribute__((always_inline)) {
        const uint32_t k0 = (dot - 1) & 7;
        if (count == 8) cyc_stats.ppu_raster_tiles++;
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
    cyc_stats.ppu_raster_tiles += tiles;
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

// The cartridge's CIRAM pages and pattern windows as they stand.
line_reads ppu_line_reads_now() {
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

// ---- [advance] --------------------------------------------------------

// The line span applies: a plain PPU, and a board that either does not watch
// the PPU bus or counts A12 rises that this span cannot make (background
// patterns at $0000 with A12 already low: no address of the span has A12 set).
static bool line_span_ok() {
    if (cyc_switch(CYC_SWITCH_PPU_LINE_SPANS_OFF) || !fast_plain()) return false;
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
    line_dots(first, first + whole - 1, ppu_span_row + ppu_span_index, w);
    ppu_span_index += whole;
    if (halves_apart) {
        fast_first_half_body<true, true>(w);
        watch_bus();
    }
}

// The sprite units over the next n dots of a visible line, worked out at
// once: the row of their output (ppu_span_row, no_sprites when no unit shows
// a pixel there) and the registers they are left with.
struct unit_regs {
    uint8_t x[8], lo[8], hi[8];
};

static unit_regs span_sprite_row(uint32_t n) {
    cyc_ppu_state &p = cyc_ppu;
    uint64_t lo, hi;
    memcpy(&lo, p.spr_lo, 8);
    memcpy(&hi, p.spr_hi, 8);
    unit_regs after;
    {
        // Each counter less the span's dots, down to zero: the even and the
        // odd bytes in 16-bit lanes, where bit 8 tells that no borrow went
        // past the byte.
        uint64_t x;
        memcpy(&x, p.spr_x, 8);
        const uint64_t lanes = 0x00FF00FF00FF00FFull, nine = 0x0100010001000100ull;
        const uint64_t sub = n * 0x0001000100010001ull;
        const uint64_t even = ((x & lanes) | nine) - sub, odd = (((x >> 8) & lanes) | nine) - sub;
        const uint64_t x_after = (even & ((even & nine) >> 8) * 0xFF) | (odd & ((odd & nine) >> 8) * 0xFF) << 8;
        memcpy(after.x, &x_after, 8);
    }
    memcpy(after.lo, &lo, 8);
    memcpy(after.hi, &hi, 8);
    // The units with pattern bits left; those whose counter runs out in the
    // span shift them out and show their pixels, the last unit first: a
    // lower unit's pixel wins.
    uint64_t busy = ~zero_bytes(lo | hi) & bytes_80;
    ppu_span_row = no_sprites;
    while (busy) {
        const int b = 63 - __builtin_clzll(busy);
        busy &= ~(1ull << b);
        const int i = b >> 3;
        const uint32_t ux = p.spr_x[i];
        if (ux >= n) continue;
        const uint32_t d = n - ux;
        const uint8_t ulo = p.spr_lo[i], uhi = p.spr_hi[i];
        after.lo[i] = d >= 8 ? 0 : uint8_t(ulo << d);
        after.hi[i] = d >= 8 ? 0 : uint8_t(uhi << d);
        if (!p.show_spr) continue;
        if (ppu_span_row == no_sprites) {
            memset(span_sprites, 0, n);
            ppu_span_row = span_sprites;
        }
        const uint32_t m = d < 8 ? d : 8;
        for (uint32_t j = 0; j < m; j++) {
            const uint8_t v = uint8_t(((uhi >> (7 - j)) & 1) << 1 | ((ulo >> (7 - j)) & 1));
            if (v) span_sprites[ux + j] = uint8_t(i << 2 | v);
        }
    }
    return after;
}

static void set_units(const unit_regs &after) {
    cyc_ppu_state &p = cyc_ppu;
    memcpy(p.spr_x, after.x, 8);
    memcpy(p.spr_lo, after.lo, 8);
    memcpy(p.spr_hi, after.hi, 8);
}

// Two cycles or more of a visible line in fast mode: the eight sprite
// units are worked out for the whole span at once instead of dot by dot.
void ppu_span_advance(uint32_t c, uint32_t align) {
    const uint32_t n = 3 * c;
    const unit_regs after = span_sprite_row(n);
    ppu_span_index = 0;
    if (line_span_ok()) span_line(c, align);
    else if (fast_plain()) span_dots<true>(c, align);
    else span_dots<false>(c, align);
    set_units(after);
    cyc_stats.ppu_sprite_spans.spans++;
    cyc_stats.ppu_sprite_spans.dots += n;
}

// n whole dots of the fast mode from a whole dot on (the first dots of a
// line end, up to dot 254), as a line span takes them, where one may.
bool ppu_span_whole_dots(uint32_t n) {
    if (n == 0 || !line_span_ok()) return false;
    const unit_regs after = span_sprite_row(n);
    const uint32_t first = uint32_t(cyc_ppu.dot) + 1;
    line_dots(first, first + n - 1, ppu_span_row, fast_view_now());
    set_units(after);
    return true;
}
