// The PPU's registers, memories and state: reset, the CPU-visible registers
// with their latencies and glitches, the PPU's own bus, the register-access
// pipeline that turns $2007 accesses into bus cycles, the decay of the I/O
// latch, the field table with its dump and hash, and the output palette.
//
// Contents
//   [state]     the block, the field table, module outputs
//   [reset]     power-on state
//   [bus]       nametable index, one PPU bus access, pattern writes
//   [decay]     the I/O latch decay
//   [registers] $2000-$2007 reads and writes
//   [pipeline]  the $2007 access pipeline, halves A and B
//   [dump]      field dump and hash
//   [palette]   the 512-colour palette generator
#include "machine/ppu.h"

#include <cmath>
#include <cstring>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/bus_access.h"
#include "machine/ppu_internal.h"

// ---- [state] ---------------------------------------------------------------

uint32_t cyc_palette_argb[512];

#define PPU_FIELD(name) {#name, offsetof(cyc_ppu_state, name), sizeof(cyc_ppu_state::name)}

const cyc_field_desc cyc_ppu_fields[109] = {
    PPU_FIELD(scanline),
    PPU_FIELD(dot),
    PPU_FIELD(odd_frame),
    PPU_FIELD(skipped_dot),
    PPU_FIELD(nmi_enable),
    PPU_FIELD(inc32),
    PPU_FIELD(sprite16),
    PPU_FIELD(sprite_table),
    PPU_FIELD(bg_table),
    PPU_FIELD(greyscale),
    PPU_FIELD(emphasis),
    PPU_FIELD(show_bg8),
    PPU_FIELD(show_spr8),
    PPU_FIELD(show_bg),
    PPU_FIELD(show_spr),
    PPU_FIELD(eval_bg),
    PPU_FIELD(eval_spr),
    PPU_FIELD(instant_bg),
    PPU_FIELD(instant_spr),
    PPU_FIELD(render_count),
    PPU_FIELD(w2001_value),
    PPU_FIELD(w2001_delay),
    PPU_FIELD(w2001_emph_delay),
    PPU_FIELD(w2001_oam_delay),
    PPU_FIELD(w2001_was_rendering),
    PPU_FIELD(w2005_value),
    PPU_FIELD(w2005_delay),
    PPU_FIELD(w2006_delay),
    PPU_FIELD(copy_v),
    PPU_FIELD(w2006_value),
    PPU_FIELD(w2006_old_v),
    PPU_FIELD(v),
    PPU_FIELD(t),
    PPU_FIELD(fine_x),
    PPU_FIELD(addr_latch),
    PPU_FIELD(vblank),
    PPU_FIELD(s0hit),
    PPU_FIELD(s0hit_late),
    PPU_FIELD(s0hit_pending1),
    PPU_FIELD(s0hit_pending2),
    PPU_FIELD(can_s0hit),
    PPU_FIELD(overflow),
    PPU_FIELD(overflow_late),
    PPU_FIELD(vset),
    PPU_FIELD(vset_latch1),
    PPU_FIELD(vset_latch2),
    PPU_FIELD(vblank_pending),
    PPU_FIELD(read2002),
    PPU_FIELD(io_bus),
    PPU_FIELD(io_decay_clock),
    PPU_FIELD(io_decay_deadline),
    PPU_FIELD(read_buffer),
    PPU_FIELD(oam_addr),
    PPU_FIELD(vbus),
    PPU_FIELD(octal_latch),
    PPU_FIELD(ale),
    PPU_FIELD(rd),
    PPU_FIELD(wr),
    PPU_FIELD(rd_sr),
    PPU_FIELD(wr_sr),
    PPU_FIELD(rl),
    PPU_FIELD(wl),
    PPU_FIELD(pd_rb),
    PPU_FIELD(rd_ale),
    PPU_FIELD(wr_ale),
    PPU_FIELD(db_par),
    PPU_FIELD(tstep_latch),
    PPU_FIELD(blnk_latch),
    PPU_FIELD(pal_enable),
    PPU_FIELD(write_data),
    PPU_FIELD(par_chr),
    PPU_FIELD(fetch_data),
    PPU_FIELD(commit),
    PPU_FIELD(lo_plane),
    PPU_FIELD(hi_plane),
    PPU_FIELD(attribute),
    PPU_FIELD(attr_latch),
    PPU_FIELD(bg_lo),
    PPU_FIELD(bg_hi),
    PPU_FIELD(attr_lo),
    PPU_FIELD(attr_hi),
    PPU_FIELD(oam2),
    PPU_FIELD(oam2_addr),
    PPU_FIELD(oam2_full),
    PPU_FIELD(oam2_reset),
    PPU_FIELD(eval_tick),
    PPU_FIELD(eval_wrapped),
    PPU_FIELD(eval_nine),
    PPU_FIELD(eval_odd_corrupt),
    PPU_FIELD(sprite_row),
    PPU_FIELD(oam_buffer_in),
    PPU_FIELD(oam_buffer),
    PPU_FIELD(oam_latch),
    PPU_FIELD(spr_lo),
    PPU_FIELD(spr_hi),
    PPU_FIELD(spr_attr),
    PPU_FIELD(spr_x),
    PPU_FIELD(load_tile),
    PPU_FIELD(load_attr),
    PPU_FIELD(next_has_s0),
    PPU_FIELD(cur_has_s0),
    PPU_FIELD(oamc_disabled),
    PPU_FIELD(oamc_disabled_now),
    PPU_FIELD(oamc_pending),
    PPU_FIELD(oamc_index),
    PPU_FIELD(oamc_reenabled),
    PPU_FIELD(palc_disabled),
    PPU_FIELD(palc_v_left),
    PPU_FIELD(color),
};

#undef PPU_FIELD

const char *cyc_ppu_model_name() { return "LLE"; }

// ---- [reset] ---------------------------------------------------------------

static const uint8_t power_up_palette[32] = {
    0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20, 0x00, 0x08, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
};

void cyc_ppu_reset() {
    cyc_ppu_state &p = cyc_ppu;
    cyc_stats.ppu_sprite_spans = {};
    cyc_stats.ppu_raster_tiles = 0;
    cyc_stats.ppu_line_ends = 0;
    // Everything is zero but the pattern in CIRAM, secondary OAM, the palette,
    // the decay's "no deadline" and the odd-frame flag.
    memset(&p, 0, sizeof p);
    p.io_decay_next = ~uint64_t(0);
    for (uint32_t i = 0; i < 2048; i++)
        p.nametable[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
    memset(p.oam2, 0xFF, sizeof p.oam2);
    cyc_ppu_access_idle = 0;
    cyc_ppu_mode = 0;
    p.odd_frame = 1;
    memcpy(p.palette, power_up_palette, sizeof p.palette);
    memset(cyc_ppu_frame, 0, sizeof cyc_ppu_frame);
    memset(cyc_ppu_scanline_info, 0, sizeof cyc_ppu_scanline_info);
    memset(cyc_ppu_bg_opaque, 0, sizeof cyc_ppu_bg_opaque);
}

// ---- [bus] -------------------------------------------------------------

uint16_t cyc_ppu_nametable_index() {
    const cyc_ppu_state &p = cyc_ppu;
    uint16_t page;
    if (cyc_board_steers_ciram()) {
        page = cyc_cart_nametable_select((p.vbus & 0x3F00) | p.octal_latch);
    } else if (cyc_cart.header.four_screen) {
        page = p.vbus & 0x0C00;
    } else {
        switch (cyc_cart.mirroring) {
        case 0: page = (p.vbus >> 1) & 0x400; break;
        case 1: page = p.vbus & 0x400; break;
        case 2: page = 0; break;
        default: page = 0x400; break;
        }
    }
    return uint16_t(page | (p.vbus & 0x300) | p.octal_latch);
}

// Where a pattern-space write lands: a CIRAM page shown in a pattern slot, or
// the board's CHR when that slot is writable.
void ppu_pattern_store(uint16_t a, uint8_t value) {
    uint32_t slot = (a >> 10) & 7;
    if (cyc_cart.chr_ciram_mask & (1u << slot)) {
        cyc_ppu.nametable[(cyc_cart.chr_off[slot] | (a & 0x3FF)) & 0xFFF] = value;
        return;
    }
    uint8_t *chr = cyc_cart_medium.chr;
    if (!cyc_cart.chr_writable[slot] || !chr) return;
    uint32_t index = cyc_cart.chr_off[slot] | (a & 0x3FF);
    if (cyc_cart.chr_is_ram && cyc_cart.chr_size != 0) index %= cyc_cart.chr_size;
    chr[index] = value;
}

uint8_t cyc_ppu_mem_access() {
    cyc_ppu_state &p = cyc_ppu;
    // Most reads are fetches on a board with plain lookups.
    if (p.rd && !p.wr && cyc_board_plain_ppu_reads()) return ppu_plain_read();
    uint8_t byte;
    if (p.vbus & 0x2000) {
        byte = uint8_t(p.vbus);
        if (!cyc_cart_nametable_read((p.vbus & 0x3F00) | p.octal_latch, p.rd, &byte))
            byte = p.nametable[cyc_ppu_nametable_index()];
    } else {
        uint16_t a = (p.vbus & 0x1F00) | p.octal_latch;
        uint32_t slot = a >> 10;
        if (cyc_cart.chr_ciram_mask & (1u << slot)) {
            uint8_t *cell = &p.nametable[(cyc_cart.chr_off[slot] | (a & 0x3FF)) & 0xFFF];
            byte = p.rd ? *cell : uint8_t(p.vbus);
            if (p.wr) *cell = uint8_t(p.vbus);
        } else {
            byte = p.rd ? cyc_cart_chr_read(a) : uint8_t(p.vbus);
            if (p.wr) ppu_pattern_store(a, uint8_t(p.vbus));
        }
    }
    p.vbus = uint16_t((p.vbus & 0xFF00) | byte);
    return byte;
}

// ---- [decay] -----------------------------------------------------------

// Each bit of the I/O latch fades to 0 this many counted dots after it was
// last driven (about 600 ms).
static const uint64_t decay_dots = 1786830;

static void decay_find_next() {
    cyc_ppu_state &p = cyc_ppu;
    uint64_t next = ~uint64_t(0);
    for (int b = 0; b < 8; b++)
        if (p.io_decay_deadline[b] > p.io_decay_clock && p.io_decay_deadline[b] < next)
            next = p.io_decay_deadline[b];
    p.io_decay_next = next;
}

void cyc_ppu_decay_expire() {
    cyc_ppu_state &p = cyc_ppu;
    for (int b = 0; b < 8; b++)
        if (p.io_decay_deadline[b] == p.io_decay_clock) p.io_bus &= uint8_t(~(1u << b));
    decay_find_next();
}

void cyc_ppu_decay_refresh(uint8_t mask) {
    cyc_ppu_state &p = cyc_ppu;
    for (int b = 0; b < 8; b++)
        if (mask & (1u << b)) p.io_decay_deadline[b] = p.io_decay_clock + decay_dots;
    decay_find_next();
}

void cyc_ppu_decay_advance_past(uint32_t dots) {
    cyc_ppu_state &p = cyc_ppu;
    uint64_t n = dots;
    while (p.io_bus != 0) {
        if (p.io_decay_next == ~uint64_t(0) || n < p.io_decay_next - p.io_decay_clock) {
            p.io_decay_clock += n;
            return;
        }
        n -= p.io_decay_next - p.io_decay_clock;
        p.io_decay_clock = p.io_decay_next;
        cyc_ppu_decay_expire();
    }
}

// ---- [registers] -------------------------------------------------------

// Register reads and writes place their effect later in the CPU cycle. PAL
// stretches the 7-tick offset to 9; the bus does that.
static void run_ticks(int n) { cyc_bus_run_ticks(n); }

// A status read on a visible line, in the fast mode or a line turn, leaves
// the mode as it is: the vertical-blank flag it clears is already clear, so
// its only mark on the dots is the read flag, which the next first half
// drops in either mode.

static bool status_read_keeps_mode() {
    const cyc_ppu_state &p = cyc_ppu;
    return (cyc_ppu_mode == MODE_FAST || cyc_ppu_mode == MODE_TURN) && p.scanline < 240 && !p.vblank &&
           !cyc_switch(CYC_SWITCH_PPU_STATUS_READ_REDECIDES);
}

// $2002: the vertical-blank flag as it stands at the access, the sprite
// flags as the later sampling point sees them.
static uint8_t status_read() {
    cyc_ppu_state &p = cyc_ppu;
    const uint8_t vblank = p.vblank;
    p.read2002 = 1;
    // The sprite flags reach the data bus through latches that the PPU
    // loads in second half-dots, so the read sees them as they stood after
    // the last second half before its sampling point 7 ticks on. Sampling
    // the overflow copy straight after a first half instead (alignments 2
    // and 3) let one read show an overflow found a dot after a sprite-0
    // hit without the hit, which the console never shows.
    const int left = cyc_bus_run_ticks_to_half_b(7);
    const uint8_t sprite_flags = uint8_t(p.s0hit_late << 6 | p.overflow_late << 5);
    cyc_bus_run_ticks_left(left);
    const uint8_t value = uint8_t(vblank << 7 | sprite_flags | (p.io_bus & 0x1F));
    p.addr_latch = 0;
    p.io_bus = value;
    cyc_ppu_decay_refresh(0xE0);
    return value;
}

// At most seven sprites in range of a line's evaluation: it never fills the
// secondary OAM, so it never searches for a ninth. Kept for the line and the
// next (OAM does not change while they are drawn: a DMA lasts longer than a
// line, and an OAM data or $2000 write forgets them); a loaded state
// forgets them.
static cyc_ppu_line_count (&line_sprites)[2] = cyc_machine.ppu_line_sprites;

static bool few_sprites_on(uint16_t line) {
    const cyc_ppu_state &p = cyc_ppu;
    cyc_ppu_line_count &c = line_sprites[line & 1];
    if (!c.valid || c.line != line || cyc_bus.cycles - c.cycle >= 2 * 114) {
        const uint16_t h = ppu_sprite_height();
        uint32_t count = 0;
        for (int i = 0; i < 64; i++) count += uint16_t((line & 0xFF) - p.oam[4 * i]) < h;
        c = {true, count <= 7, line, cyc_bus.cycles};
    }
    return c.few;
}

static void forget_sprite_counts() { line_sprites[0].valid = line_sprites[1].valid = false; }

// No sprite-0 hit on this line before the sampling point `at` (a dot of
// this line): it is in, this line cannot make it, its pixels are done, unit
// 0 has no opaque pixel left, or its counter holds it back beyond the point
// (it shows its first pixel in the dot after it runs out, and the flag
// follows two dots later).
static bool no_hit_before(uint32_t at) {
    const cyc_ppu_state &p = cyc_ppu;
    if (p.s0hit != p.s0hit_late || p.s0hit_pending1 || p.s0hit_pending2) return false;
    if (p.s0hit || !p.can_s0hit || !p.cur_has_s0 || p.dot > 256) return true;
    if (cyc_switch(CYC_SWITCH_BUS_STATUS_READS_BEYOND_LINE_OFF) || p.skipped_dot) return false;
    return (p.spr_lo[0] | p.spr_hi[0]) == 0 || at + 2 <= p.dot + uint32_t(p.spr_x[0]);
}

// No overflow on this line before the sampling point `at`: it is in, the
// evaluation has not begun by then, it has passed every sprite or ended, or
// it cannot find a ninth.
static bool no_overflow_before(uint32_t at) {
    const cyc_ppu_state &p = cyc_ppu;
    if (p.overflow != p.overflow_late) return false;
    return p.overflow || at < 64 || p.dot > 256 || (p.dot > 65 && p.eval_wrapped) || few_sprites_on(p.scanline);
}

// A sampling point at dot `at` of the next visible line: this line's search
// is over, so whether that line can make a sprite-0 hit is known (the sprite
// its search found first), and that line's own search begins at dot 65.
static bool next_line_known(uint32_t at) {
    const cyc_ppu_state &p = cyc_ppu;
    if (cyc_switch(CYC_SWITCH_BUS_STATUS_READS_BEYOND_LINE_OFF) || p.scanline >= 239 ||
        p.dot <= 66 || at > 340)
        return false;
    if (!(p.s0hit || !p.can_s0hit || !p.next_has_s0)) return false;
    return p.overflow || at < 64 || few_sprites_on(uint16_t(p.scanline + 1));
}

// A sampling point `dots` dots on in the vertical blank's idle mode, before
// the pre-render line clears the flags (or, on the line after the picture,
// before the flag rises): read after the flag was, the sprite flags stand
// and the read leaves the vertical-blank flag clear.
static bool blank_read_known(uint32_t dots) {
    const cyc_ppu_state &p = cyc_ppu;
    if (cyc_switch(CYC_SWITCH_BUS_STATUS_READS_BEYOND_LINE_OFF) || cyc_ppu_mode != MODE_IDLE ||
        p.vblank || p.scanline < 240 || p.scanline > 260 || p.s0hit != p.s0hit_late ||
        p.overflow != p.overflow_late)
        return false;
    const uint32_t end = (p.scanline == 240 ? 240u : 260u) * 341u + 340u;
    return p.scanline * 341u + p.dot + dots <= end;
}

bool cyc_ppu_status_read_ahead(uint32_t dots, uint8_t *value) {
    const cyc_ppu_state &p = cyc_ppu;
    const uint32_t at = p.dot + dots;
    if (blank_read_known(dots)) {
        // Nothing else here changes what the read sees.
    } else {
        // On this visible line, or the next, in the fast mode or its turn.
        if (!status_read_keeps_mode()) return false;
        // A board that counts A12 rises stamps each edge with the CPU cycle
        // count, which a read's own ticks see one lower than the cycles
        // around it: the reads the flush does not make must lie where no
        // edge falls, among the background's fetches from $0000.
        if (cyc_board_counts_a12() && (p.bg_table || at > 256)) return false;
        if (at > 340 && !next_line_known(at - 341)) return false;
        if (!no_hit_before(at) || !no_overflow_before(at)) return false;
    }
    const uint8_t flags = uint8_t(p.s0hit << 6 | p.overflow << 5);
    if ((p.io_bus & 0xE0) != flags) return false;
    // The other bits as they stand: none decays before the read.
    if (!cyc_ppu_decay_holds(2u * 341 + dots)) return false;
    *value = uint8_t(flags | (p.io_bus & 0x1F));
    return true;
}

bool cyc_ppu_decay_holds(uint32_t dots) {
    const cyc_ppu_state &p = cyc_ppu;
    return !p.io_bus || p.io_decay_next == ~uint64_t(0) || p.io_decay_next - p.io_decay_clock > dots;
}

void cyc_ppu_status_read_marks(uint32_t halves) {
    cyc_ppu_state &p = cyc_ppu;
    p.addr_latch = 0;
    // The latch's clock as the read refreshed its flag bits: it has counted
    // the first halves since, while the latch held anything.
    const uint64_t clock = p.io_decay_clock;
    if (p.io_bus) p.io_decay_clock -= halves;
    cyc_ppu_decay_refresh(0xE0);
    p.io_decay_clock = clock;
    decay_find_next();
}

uint8_t cyc_ppu_read_register(uint16_t address) {
    cyc_ppu_state &p = cyc_ppu;
    if ((address & 7) == 2 && status_read_keeps_mode()) return status_read();
    cyc_ppu_mode = 0;
    uint8_t value;
    switch (address & 7) {
    case 2:
        value = status_read();
        break;
    case 4:
        run_ticks(7);
        if ((ppu_rendering() && p.scanline < 240) || ppu_pal_refresh_line())
            value = p.oam_latch;
        else
            value = p.oam[p.oam_addr];
        p.io_bus = value;
        cyc_ppu_decay_refresh(0xFF);
        break;
    case 7:
        cyc_board_185_count_ppu_read();
        if ((p.vbus & 0x3FFF) < 0x3F00)
            value = p.read_buffer;
        else
            value = uint8_t((p.palette[ppu_palette_index(p.v)] & (p.greyscale ? 0x30 : 0x3F)) |
                            (p.io_bus & 0xC0));
        p.io_bus = value;
        cyc_ppu_decay_refresh(0xFF);
        run_ticks(7);
        p.rd_sr = 1;
        cyc_ppu_access_idle = 0;
        break;
    default:
        value = p.io_bus;
        break;
    }
    cyc_ppu_mode = 0;
    return value;
}

// The $2005 update, made at once with the old data bus and again with the
// written value when its delay runs out.
void ppu_apply_2005(uint8_t d) {
    cyc_ppu_state &p = cyc_ppu;
    if (p.addr_latch == 0) {
        p.fine_x = d & 7;
        p.t = uint16_t((p.t & 0x7FE0) | (d >> 3));
    } else {
        p.t = uint16_t((p.t & 0x0C1F) | ((d & 7) << 12) | ((d & 0xF8) << 2));
    }
}

static void write_2001(uint8_t w, uint8_t old_bus) {
    cyc_ppu_state &p = cyc_ppu;
    uint8_t align = cyc_bus.align;
    bool was = ppu_rendering();
    bool fetch_line = p.scanline <= 240 || p.scanline == ppu_prerender_line();
    // The layers follow in the second first half-dot after the write at every
    // alignment: the PPU takes the write at its next clock edge and the enable
    // then passes one more latch. (An extra dot at alignment 2 made the
    // odd-frame skip disagree with the console there.)
    p.w2001_delay = 2;
    // Switching rendering off leaves the secondary-OAM address (the row the
    // next enable overwrites) where it stands as the second dot after the
    // write begins, at every alignment and in every part of the line. The
    // clear and the evaluation read it through the flag set below, in a dot
    // where it does not move; the sprite fetches, where it moves on three
    // dots of every eight, through the flag this countdown raises one dot on.
    p.w2001_oam_delay = 1;
    p.w2001_was_rendering = was;
    // The evaluation logic sees the new enables at once; the layers follow
    // after the delay.
    p.instant_bg = (w >> 3) & 1;
    p.instant_spr = (w >> 4) & 1;
    if (was && (w & 0x18) == 0 && fetch_line) {
        p.oamc_disabled_now = 1;
        if ((p.dot & 7) < 2 && p.dot <= 250 && (p.v & 0x3FFF) >= 0x3C00) p.palc_disabled = 1;
    }
    // Switched back on in a line whose sprite logic runs, the PPU moves the
    // OAM row it addresses from OAMADDR's (row 0 here) to the one the
    // secondary address was left at. At alignments 1 and 2 the move falls
    // between two accesses and copies nothing; at 0 and 3 it falls inside
    // one and copies row 0 over that row, but only on a dot that takes its
    // OAM row from the secondary address: an even dot of the evaluation
    // (65..256) or any dot of the fetches and after, never a dot of the
    // clear (1..64), whose $FF needs no OAM row (the first evaluation dot
    // decides: 1 cancels, 2 asks that dot). Either way the secondary
    // address runs on from there and is back in step by the next line, so
    // nothing stays pending for the pre-render line, whose start copies the
    // row only after a switch-on in the vertical blank.
    if (!was && (w & 0x18) != 0 && fetch_line && p.oamc_pending) {
        if (align == 1 || align == 2)
            p.oamc_reenabled = 1;
        else if (p.scanline != 240)
            p.oamc_reenabled = 2;
    }
    // At alignments 0 and 3 the greyscale and blue-emphasis latches catch the
    // data bus before the written value settles on it.
    if (align == 0 || align == 3) {
        p.greyscale = old_bus & 1;
        p.emphasis = uint8_t((p.emphasis & 3) | ((old_bus >> 7) << 2));
    }
    p.emphasis = uint8_t((p.emphasis & 4) | ((w >> 5) & 3));
    p.w2001_emph_delay = 2;
    p.w2001_value = w;
}

// A byte stored through $2004 at the OAM address, which steps: an attribute
// byte keeps no bits 2 to 4.
static void oam_put(cyc_ppu_state &p, uint8_t w) {
    p.oam[p.oam_addr] = (p.oam_addr & 3) == 2 ? (w & 0xE3) : w;
    p.oam_addr++;
}

void cyc_ppu_write_register(uint16_t address, uint8_t w) {
    cyc_ppu_state &p = cyc_ppu;
    cyc_ppu_mode = 0;
    // The bus stores the written value only after this returns.
    uint8_t old_bus = cyc_bus.data_bus;
    p.io_bus = w;
    cyc_ppu_decay_refresh(0xFF);
    switch (address & 7) {
    case 0:
        // For two master ticks the nametable bits of t follow the old bus.
        p.t = uint16_t((p.t & 0x73FF) | ((old_bus & 3) << 10));
        run_ticks(2);
        p.nmi_enable = (w >> 7) & 1;
        p.inc32 = (w >> 2) & 1;
        p.sprite16 = (w >> 5) & 1;
        forget_sprite_counts();
        p.sprite_table = (w >> 3) & 1;
        p.bg_table = (w >> 4) & 1;
        p.t = uint16_t((p.t & 0x73FF) | ((w & 3) << 10));
        break;
    case 1:
        write_2001(w, old_bus);
        break;
    case 2:
        break;
    case 3:
        p.oam_addr = w;
        break;
    case 4:
        if (ppu_pal_refresh_line() ||
            (ppu_rendering() && (p.scanline < 240 || p.scanline >= ppu_prerender_line()))) {
            p.oam_addr = uint8_t((p.oam_addr + 4) & 0xFC);
        } else {
            oam_put(p, w);
            forget_sprite_counts();
        }
        break;
    case 5:
        p.w2005_delay = (cyc_region == 0 && cyc_bus.align == 2) ? 2 : 1;
        p.w2005_value = w;
        ppu_apply_2005(old_bus);
        break;
    case 6:
        if (p.addr_latch == 0) {
            p.t = uint16_t((p.t & 0x00FF) | ((w & 0x3F) << 8));
            p.addr_latch = 1;
        } else {
            p.t = uint16_t((p.t & 0x7F00) | w);
            if (cyc_ppu_write_observer && !cyc_isolated.active)
                cyc_ppu_write_observer(6, p.t & 0x3FFF, w, p.inc32 ? 32 : 1);
            p.w2006_value = p.t;
            p.w2006_old_v = p.v;
            p.w2006_delay = (cyc_region == 0 && cyc_bus.align == 2) ? 5 : 4;
            p.addr_latch = 0;
        }
        break;
    case 7:
        if (cyc_ppu_write_observer && !cyc_isolated.active)
            cyc_ppu_write_observer(7, p.v & 0x3FFF, w, p.inc32 ? 32 : 1);
        p.write_data = w;
        run_ticks(7);
        p.wr_sr = 1;
        cyc_ppu_access_idle = 0;
        break;
    }
    cyc_ppu_mode = 0;
}

void ppu_oam_store(uint8_t w) {
    cyc_ppu_state &p = cyc_ppu;
    p.io_bus = w;
    cyc_ppu_decay_refresh(0xFF);
    oam_put(p, w);
}

void ppu_oam_stores_done() { forget_sprite_counts(); }

void cyc_ppu_redecide_mode() {
    cyc_ppu_access_idle = 0;
    cyc_ppu_mode = 0;
    forget_sprite_counts();
}

// ---- [pipeline] --------------------------------------------------------

// Half A of an access under way (the pipeline at rest is handled inline by
// ppu_access_half_a).
void ppu_access_busy_a(uint8_t blank, uint8_t dodd, uint8_t fetch_rd) {
    cyc_ppu_state &p = cyc_ppu;
    p.rl[0] = p.rd_sr;
    p.rl[2] = !p.rl[1];
    p.rl[4] = !p.rl[3];
    if (p.rl[3] == 0 && p.rl[1] != 0) {
        p.pd_rb = 1;
        p.rd_ale = 0;
        p.rd = 1;
    } else if (p.rl[3] != 0 && p.rl[1] == 0) {
        p.pd_rb = 0;
        p.rd_ale = 1;
        p.rd = fetch_rd;
    } else {
        p.pd_rb = 0;
        p.rd_ale = 0;
        p.rd = fetch_rd;
    }
    ppu_tell_read_strobe();
    p.wl[0] = p.wr_sr;
    p.wl[2] = !p.wl[1];
    p.wl[4] = !p.wl[3];
    p.wr_ale = p.wl[3] != 0 && p.wl[1] == 0;
    p.tstep_latch = p.db_par;
    p.ale = p.rd_ale || p.wr_ale || (!blank && !dodd);
    if ((p.rd_ale || p.wr_ale) && p.rd == 0) {
        p.vbus = p.v;
        p.octal_latch = uint8_t(p.v);
    }
}

void ppu_access_busy_b() {
    cyc_ppu_state &p = cyc_ppu;
    if (p.tstep_latch || p.pd_rb) {
        if (p.blnk_latch)
            p.v = uint16_t((p.v + (p.inc32 ? 32 : 1)) & 0x7FFF);
        else
            ppu_vertical_increment();
    }
    p.ale = p.rd_ale || p.wr_ale;
    if (p.pd_rb) {
        p.read_buffer = cyc_ppu_mem_access();
        if (p.ale) p.octal_latch = uint8_t(p.vbus);
    }
    p.rl[1] = !p.rl[0];
    p.rl[3] = !p.rl[2];
    if (p.rl[2]) p.rd_sr = 0;
    p.wl[1] = !p.wl[0];
    p.wl[3] = !p.wl[2];
    if (p.wl[2]) p.wr_sr = 0;
    p.db_par = p.wl[0] == 0 && p.wl[2] != 0;
    p.wr = p.db_par && !p.pal_enable;
    if (p.db_par) {
        uint16_t a = p.vbus & 0x3FFF;
        if (a >= 0x3F00) {
            p.palette[ppu_palette_index(p.vbus)] = p.write_data & 0x3F;
        } else if (a & 0x2000) {
            if (!cyc_cart_nametable_write((p.vbus & 0x3F00) | p.octal_latch, p.write_data))
                p.nametable[cyc_ppu_nametable_index()] = p.write_data;
        } else if (p.wr) {
            ppu_pattern_store((p.vbus & 0x1F00) | p.octal_latch, p.write_data);
        }
    }
    cyc_ppu_access_idle = !p.rl[0] && !p.rl[2] && !p.rl[4] && !p.wl[0] && !p.wl[2] && !p.wl[4] &&
                          !p.rd_sr && !p.wr_sr && !p.pd_rb && !p.rd_ale && !p.wr_ale && !p.db_par &&
                          !p.tstep_latch && p.rl[1] && p.rl[3] && p.wl[1] && p.wl[3];
}

// ---- [dump] ------------------------------------------------------------

void cyc_ppu_dump_fields(FILE *f) {
    cyc_dump_fields(f, "ppu.", &cyc_ppu, cyc_ppu_fields, 109);
}

uint64_t cyc_ppu_hash_fields(uint64_t h) {
    return cyc_hash_fields(h, &cyc_ppu, cyc_ppu_fields, 109);
}

// ---- [palette] ---------------------------------------------------------

// An NTSC composite model: the colour's square wave sampled at twelve
// phases, attenuated where an emphasis bit is active, then decoded as YUV.
void cyc_palette_build() {
    static const double lows[4] = {0.35, 0.518, 0.962, 1.55};
    static const double highs[4] = {1.094, 1.506, 1.962, 1.962};
    for (int i = 0; i < 512; i++) {
        int hue = i & 15, level = (i >> 4) & 3, e = i >> 6;
        double low = lows[level], high = highs[level];
        if (hue == 0) low = high;
        if (hue == 13) high = low;
        if (hue >= 14) low = high = 0.518;
        double y = 0, u = 0, v = 0;
        for (int j = 0; j < 12; j++) {
            double s = (hue + j) % 12 < 6 ? high : low;
            if (((e & 1) && j % 12 < 6) || ((e & 2) && (j + 4) % 12 < 6) || ((e & 4) && (j + 8) % 12 < 6))
                s *= 0.746;
            double sn = (s - 0.518) / 1.444;
            double angle = (j - 0.5) * M_PI / 6;
            y += sn;
            u += std::cos(angle) * sn;
            v -= std::sin(angle) * sn;
        }
        y /= 12;
        u /= 6;
        v /= 6;
        double rgb[3] = {y + 1.14 * v, y - 0.395 * u - 0.581 * v, y + 2.032 * u};
        uint32_t c[3];
        for (int k = 0; k < 3; k++) {
            if (rgb[k] <= 0)
                c[k] = 0;
            else if (rgb[k] >= 1)
                c[k] = 255;
            else
                c[k] = uint32_t(rgb[k] * 255 + 0.5);
        }
        cyc_palette_argb[i] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    }
}
