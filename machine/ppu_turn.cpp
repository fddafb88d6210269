// The line turn: the end of a visible line and the start of the next, where
// the fast mode does not hold, run as a stretch of a batch. Its halves are
// the fast ones where the fast mode holds and the full ones specialised for
// the turn elsewhere; on a plain PPU whole dots are laid out by what they
// do: a sprite's eight fetch dots at once, the whole line end from dot 244
// to dot 8 of the next line, or blocks of it (a tile, the line's last dots,
// the next line's first eight). Only the board's watch follows them, handed
// the bus address of every first half at its dot.
//
// Contents
//   [halves]      the turn's halves and its whole dots in the sprite fetches
//   [sprites]     a sprite's fetch laid out, runs of them
//   [line end]    the line end at once, the turn's own first halves, tiles
//   [stretch]     the blocks of a stretch and the stretch itself
#include <cstring>
#include <type_traits>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/ppu.h"
#include "machine/ppu_eval.h"
#include "machine/ppu_internal.h"
#include "machine/ppu_render_internal.h"

// ---- [halves] ---------------------------------------------------------

// The halves of a stretch across a line's end: the fast halves where the
// fast mode holds, else the full ones specialised for the stretch. What
// decide_after_full would decide there follows from the dot alone.

static void turn_half_a() {
    if (cyc_ppu_mode == MODE_FAST && cyc_ppu.dot < 253) {
        ppu_fast_first_half();
    } else {
        ppu_turn_first_half();
        turn_mode();
    }
    watch_bus();
}

static void turn_half_b() {
    if (cyc_ppu_mode == MODE_FAST) {
        ppu_fast_second_half();
    } else {
        ppu_turn_full_second_half();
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

// CYC_SWITCH_PPU_SPRITE_TURN_OFF keeps every dot of a stretch on the halves above,
// for comparison.

// ---- [sprites] --------------------------------------------------------

// A stretch may take the eight dots of one sprite's fetch at once: from
// `first`, the first dot of a sprite's eight (265, 273, ... 313, the whole
// of them in the stretch's laid-out dots), on a PPU whose reads are plain
// lookups and whose board follows no read strobe.
static bool sprite_slot_ok(uint32_t first) {
    const cyc_ppu_state &p = cyc_ppu;
    return first >= 265 && first <= 313 && ((first - 1) & 7) == 0 && cyc_ppu_mode != MODE_FAST &&
           !cyc_switch(CYC_SWITCH_PPU_SPRITE_TURN_OFF) && fast_plain() &&
           !cyc_board_follows_read_strobe() && !p.oam2_reset &&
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
    st.oam2_addr = addr[4];
    st.oam2_full = full;
    if (!WATCHING && !last && row_r >= ppu_sprite_height()) {
        // A sprite off the line leaves an empty unit; its pattern addresses
        // reach only the bus, and only the last sprite's stay there (no
        // pattern address depends on the one before).
        p.spr_lo[unit] = p.spr_hi[unit] = 0;
        p.spr_attr[unit] = attr;
        p.spr_x[unit] = x;
        return;
    }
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
    uint32_t first = p.dot + 1u, taken = 0;
    if constexpr (WATCHING && watch_a12_only<WATCH>) {
        // With 8x8 sprites every pattern fetch has the sprite table's A12,
        // which the first sprite leaves on the bus. After it each sprite's
        // nametable fetch brings A12 down and its pattern fetch four dots
        // later up again, too soon to count: only the last sprite's fall
        // and rise stay in the board's watch.
        if (!p.sprite16 && count > 1) {
            sprite_slot_fetch<true>(r, watch, first, first_nt, nt_addr, nt, false, st);
            for (uint32_t k = 1; k < count; k++) {
                first += 8;
                sprite_slot_fetch<false>(r, watch, first, nt_addr, nt_addr, nt, k + 1 == count, st);
            }
            watch(first, nt_addr);
            watch(first + 4, uint16_t(st.par_chr & 0x1FF7));
            taken = count;
            first += 8;
        }
    }
    for (uint32_t k = taken; k < count; k++, first += 8) {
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
    if (cyc_ppu_mode != MODE_FAST && next >= 260 && next <= 320 && !cyc_switch(CYC_SWITCH_PPU_SPRITE_TURN_OFF)) {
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

// ---- [line end] -------------------------------------------------------

// The line end at once: from dot 244 or later of a visible line to dot
// 8 of the next (also visible) one, the whole dots of a stretch laid out by
// what they do, on a plain PPU; a stretch too short for it takes blocks of
// them (a sprite's fetch, a tile, the line's last dots, the next line's
// first eight). Only the board's watch follows them, handed the bus address
// of every first half at its dot.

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
           (cyc_ppu_mode == MODE_FAST || cyc_ppu_mode == MODE_TURN) && !cyc_switch(CYC_SWITCH_PPU_LINE_END_OFF) &&
           !cyc_switch(CYC_SWITCH_PPU_SPRITE_TURN_OFF) && cyc_capture_scanline < 0 && fast_plain() &&
           !cyc_board_follows_read_strobe() && ppu_rendering() && nothing_pending() && !(p.commit | p.copy_v) &&
           (dot < 256 || !(p.oam2_reset | p.s0hit_pending1 | p.s0hit_pending2));
}

// The whole dots of the step from here.
static uint32_t line_end_dots() { return 341u + 8u - cyc_ppu.dot; }

// One dot of the eight sprite units held in registers (x counters and
// pattern words a byte a unit): the first unit whose counter has run out
// with an opaque pixel puts it over the background in `index` (and starts a
// sprite-0 hit where `hit_allowed`, unit 0 shows over an opaque background
// and no hit came yet), then the units that ran out shift their pattern and
// the others count down.
[[gnu::always_inline]] static inline void sprite_units_dot(uint64_t &x, uint64_t &lo, uint64_t &hi, bool show_spr,
                                                           uint32_t bg, bool hit_allowed, uint8_t &can,
                                                           uint8_t &pending1, uint32_t &index) {
    const cyc_ppu_state &p = cyc_ppu;
    const uint64_t waiting = zero_bytes(x);
    const uint64_t opaque = waiting & (lo | hi);
    if (show_spr && opaque) {
        const int b = __builtin_ctzll(opaque);
        const int unit = b >> 3;
        const uint32_t sp = uint32_t((hi >> b) & 1) << 1 | uint32_t((lo >> b) & 1);
        if (unit == 0 && can && hit_allowed && bg != 0) {
            pending1 = 1;
            can = 0;
        }
        const uint8_t attr = p.spr_attr[unit];
        if (bg == 0 || !(attr & 0x20)) index = ((attr & 3) | 4) << 2 | sp;
    }
    const uint64_t shifting = (waiting >> 7) * 0xFF;
    lo = (lo & ~shifting) | ((lo << 1) & ~bytes_01 & shifting);
    hi = (hi & ~shifting) | ((hi << 1) & ~bytes_01 & shifting);
    x = x - (bytes_01 & ~shifting);
}

// The pixel of dots 1..8, composed as the fast halves compose it, with the
// left column's clipping in `w` (a layer shows there only with its column
// flag) and no output for the dots before the line's first pixel.
[[gnu::always_inline]] static inline void line_start_pixel(uint16_t dot, const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    uint32_t bp;
    const uint32_t bg = shown_background(load_bytes<uint64_t>(&p.bg_lo), w, bp);
    cyc_ppu_bg_opaque[w.row + dot - 1] = bg != 0;
    uint32_t index = bp << 2 | bg;
    uint64_t x = load_bytes<uint64_t>(p.spr_x), lo = load_bytes<uint64_t>(p.spr_lo), hi = load_bytes<uint64_t>(p.spr_hi);
    if ((x | lo | hi) != 0) {
        sprite_units_dot(x, lo, hi, w.show_spr, bg, p.cur_has_s0, p.can_s0hit, p.s0hit_pending1, index);
        store_bytes(p.spr_lo, lo);
        store_bytes(p.spr_hi, hi);
        store_bytes(p.spr_x, x);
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
    if (dot == 1) ppu_write_line_info();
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
void ppu_turn_first_half() {
    const uint32_t dot = cyc_ppu.dot + 1u;
    if (cyc_switch(CYC_SWITCH_PPU_LINE_END_OFF) || !fast_plain() || cyc_board_follows_read_strobe())
        ppu_turn_full_first_half();
    else if (dot >= 254 && dot <= 256) end_pixel_first_half(fast_view_now());
    else if (dot >= 321 && dot <= 340) background_first_half();
    else if (dot >= 1 && dot <= 8) line_start_first_half(line_start_view());
    else ppu_turn_full_first_half();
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

// The sprite units, the last colours of the pixel pipeline and the sprite-0
// pipeline, held in registers through a run of whole dots and stored back
// after it.
struct dot_regs {
    uint64_t x, lo, hi;
    uint32_t colors;
    uint8_t can, pending1, pending2, s0hit, s0hit_late;
};

[[gnu::always_inline]] static inline dot_regs load_dot_regs() {
    const cyc_ppu_state &p = cyc_ppu;
    return {load_bytes<uint64_t>(p.spr_x),
            load_bytes<uint64_t>(p.spr_lo),
            load_bytes<uint64_t>(p.spr_hi),
            load_bytes<uint32_t>(p.color),
            p.can_s0hit,
            p.s0hit_pending1,
            p.s0hit_pending2,
            p.s0hit,
            p.s0hit_late};
}

[[gnu::always_inline]] static inline void store_dot_regs(const dot_regs &u) {
    cyc_ppu_state &p = cyc_ppu;
    store_bytes(p.spr_x, u.x);
    store_bytes(p.spr_lo, u.lo);
    store_bytes(p.spr_hi, u.hi);
    store_bytes(p.color, u.colors);
    p.can_s0hit = u.can;
    p.s0hit_pending1 = u.pending1;
    p.s0hit_pending2 = u.pending2;
    p.s0hit = u.s0hit;
    p.s0hit_late = u.s0hit_late;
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
    ppu_write_line_info();

    // The third tile's fetch.
    const tile_fetch t = fetch_tile<WATCHING>(r, watch, base + 1, clip.bg_table);

    // The pixels: the shifters move after each dot's pixel, the sprite
    // units count down or shift, a sprite-0 hit takes two second halves to
    // reach the flag.
    uint64_t shifters = load_bytes<uint64_t>(&p.bg_lo);
    const uint8_t attr_latch = p.attr_latch;
    dot_regs u = load_dot_regs();
    const bool s0_unit = p.cur_has_s0;
    // Units without pattern bits only count down.
    const bool sprites = (u.lo | u.hi) != 0;
    // No unit with pattern bits runs out in these dots, and no sprite-0 hit
    // is on its way: the pixels are the background's, read from the
    // shifters as they stand (the moves bring in no bit shown before dot
    // 9 but the attribute shifters' fill), and the units only count down.
    const uint64_t showing = zero_bytes(u.x & 0xF8F8F8F8F8F8F8F8ull) & ~zero_bytes(u.lo | u.hi);
    if (!showing && !(u.pending1 | u.pending2)) {
        const uint32_t fine_x = p.fine_x;
        uint32_t lo8 = 0, hi8 = 0, alo8 = 0, ahi8 = 0;
        if (clip.show_bg) {
            const uint32_t fill_lo = (attr_latch & 1) ? 0xFF : 0, fill_hi = (attr_latch & 2) ? 0xFF : 0;
            lo8 = (uint32_t(p.bg_lo) >> (8 - fine_x)) & 0xFF;
            hi8 = (uint32_t(p.bg_hi) >> (8 - fine_x)) & 0xFF;
            alo8 = ((uint32_t(p.attr_lo & 0xFF) << 8 | fill_lo) >> (8 - fine_x)) & 0xFF;
            ahi8 = ((uint32_t(p.attr_hi & 0xFF) << 8 | fill_hi) >> (8 - fine_x)) & 0xFF;
        }
        store_bytes(&cyc_ppu_bg_opaque[clip.row], ppu_spread.bytes[lo8 | hi8]);
        // Dots 4..8 output the colours of dots 1..5; those of dots 5..8 stay
        // in the pipeline.
        const uint64_t index = tile_word(lo8, hi8, alo8, ahi8);
        uint8_t c[8];
        for (uint32_t k = 0; k < 8; k++) c[k] = uint8_t(p.palette[(index >> (8 * k)) & 0xFF] & 0x3F);
        for (uint32_t k = 0; k < 5; k++)
            cyc_ppu_frame[clip.row + k] = uint16_t(clip.emphasis | (c[k] & clip.grey_mask));
        u.colors = uint32_t(c[4]) << 24 | uint32_t(c[5]) << 16 | uint32_t(c[6]) << 8 | c[7];
        shifters = ((shifters << 8) & 0xFF00FF00FF00FF00ull) | uint64_t(0xFF) << 16 |
                   uint64_t((attr_latch & 1) ? 0xFF : 0) << 32 | uint64_t((attr_latch & 2) ? 0xFF : 0) << 48;
        u.s0hit_late = u.s0hit;
        u.x = bytes_down_to_zero(u.x, 8);
    } else {
        for (uint32_t dot = 1; dot <= 8; dot++) {
            uint32_t bp;
            const uint32_t bg = shown_background(shifters, clip, bp);
            cyc_ppu_bg_opaque[clip.row + dot - 1] = bg != 0;
            uint32_t index = bp << 2 | bg;
            if (sprites && (u.x | u.lo | u.hi) != 0)
                sprite_units_dot(u.x, u.lo, u.hi, clip.show_spr, bg, s0_unit, u.can, u.pending1,
                                 index);
            u.colors = u.colors << 8 | (p.palette[index] & 0x3F);
            if (dot >= 4)
                cyc_ppu_frame[clip.row + dot - 4] =
                    uint16_t(clip.emphasis | (uint8_t(u.colors >> 24) & clip.grey_mask));
            shifters = shifted_background(shifters, attr_latch);
            u.s0hit_late = u.s0hit;
            s0hit_advance(u.s0hit, u.pending1, u.pending2);
        }
        if (!sprites) u.x = bytes_down_to_zero(u.x, 8);
    }
    store_dot_regs(u);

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

// The whole dots from here to 256 on a plain PPU, from dot 254 or earlier
// with secondary OAM's reset at rest, as end_pixel_first_half and the fast
// second halves leave them: dot by dot the evaluation's step, the
// background fetch, the pixel with the sprite units and the sprite-0
// pipeline in registers (no hit at dot 256), the board's watch, the shift
// and the fetched byte taken. The reset set at dot 255 fires as dot 256
// ends (the evaluation does not read it).
template <bool WATCHING, typename WATCH>
[[gnu::always_inline]] static inline void end_pixel_dots(WATCH &watch, const fast_view &w) {
    cyc_ppu_state &p = cyc_ppu;
    const uint32_t from = p.dot;
    dot_regs u = load_dot_regs();
    uint8_t overflow_late = p.overflow_late;
    const bool s0_unit = p.cur_has_s0;
    // Units without pattern bits only count down.
    const bool sprites = (u.lo | u.hi) != 0;
    for (uint32_t dot = from + 1u; dot <= 256; dot++) {
        p.dot = uint16_t(dot);
        overflow_late = p.overflow;
        p.oam_latch = p.oam_buffer;
        ppu_eval_step<true>(false);
        p.oam_buffer = p.oam_buffer_in;
        fast_bg_fetch<true>(uint16_t(dot), w);
        uint32_t bp;
        const uint32_t bg = shown_background(load_bytes<uint64_t>(&p.bg_lo), w, bp);
        cyc_ppu_bg_opaque[w.row + dot - 1] = bg != 0;
        uint32_t index = bp << 2 | bg;
        // No sprite-0 hit at dot 256 (x 255).
        if (sprites && (u.x | u.lo | u.hi) != 0)
            sprite_units_dot(u.x, u.lo, u.hi, w.show_spr, bg, s0_unit && dot != 256, u.can,
                             u.pending1, index);
        u.colors = u.colors << 8 | (p.palette[index] & 0x3F);
        cyc_ppu_frame[w.row + dot - 4] =
            uint16_t(w.emphasis | (uint8_t(u.colors >> 24) & w.grey_mask));
        if constexpr (WATCHING) watch(dot, p.vbus);
        shift_background();
        if (p.commit) commit_step<true>();
        u.s0hit_late = u.s0hit;
        s0hit_advance(u.s0hit, u.pending1, u.pending2);
    }
    if (!sprites) u.x = bytes_down_to_zero(u.x, 256 - from);
    store_dot_regs(u);
    p.oam2_addr = 0;
    p.oam2_full = 0;
    whole_dots_at_rest();
    p.overflow_late = overflow_late;
    cyc_ppu_decay_advance(256 - from);
}

// The dots from after dot 244 or later (line_end_ok) to dot 8 of the next
// line. `watch(dot, vbus)` takes the dots of the next line as 341 and on.
template <bool WATCHING, typename WATCH>
static void line_end(WATCH watch) {
    cyc_ppu_state &p = cyc_ppu;
    const fast_view w = fast_view_now();
    const line_reads r = ppu_line_reads_now();

    // Dots up to 256: those up to 254 as a line span where one may (where a
    // board watches the bus, the span makes no address the watch acts on),
    // the rest laid out dot by dot, or, with secondary OAM's reset under
    // way, the fast halves with the line end's own steps.
    const uint32_t from = p.dot;
    if (from + 6 <= 254) ppu_span_whole_dots(254 - from);
    if (p.dot < 255 && !p.oam2_reset) {
        end_pixel_dots<WATCHING>(watch, w);
    } else {
        for (uint32_t dot = p.dot + 1u; dot <= 256; dot++) {
            end_pixel_first_half(w);
            watch(dot, p.vbus);
            fast_second_half_body();
        }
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
    cyc_stats.ppu_line_ends++;
}

// ---- [stretch] --------------------------------------------------------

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
    return n != 0 && cyc_ppu_mode == MODE_TURN && !cyc_switch(CYC_SWITCH_PPU_LINE_END_OFF) &&
                   !cyc_switch(CYC_SWITCH_PPU_SPRITE_TURN_OFF) && cyc_capture_scanline < 0 &&
                   fast_plain() && !cyc_board_follows_read_strobe() && ppu_rendering() &&
                   nothing_pending() &&
                   !(p.commit | p.copy_v | p.oam2_reset | p.s0hit_pending1 | p.s0hit_pending2)
               ? n
               : 0;
}

// The watch of laid-out dots for a board that counts A12 rises: only a rise
// that counts reaches the board's watch, at its dot and cycle (ppu_turn_stretch's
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
void ppu_turn_stretch(uint32_t c, uint32_t align) {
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
            const line_reads r = ppu_line_reads_now();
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
            const line_reads r = ppu_line_reads_now();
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

