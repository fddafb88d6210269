// The PPU's state: the block the save state stores with its memories, the
// rows kept per visible line and the speed paths' view of it. The live ones
// are sections of the machine record (machine/machine_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The state block, stored byte for byte (with the memories behind it) as the
// save-state "PPU " chunk. Every field is unsigned; the two pad bytes are zero.
struct cyc_ppu_state {
    uint16_t scanline;  // 0..261 NTSC, 0..311 PAL (240 repeats during extra lines)
    uint16_t dot;       // 0..340
    uint8_t odd_frame;
    uint8_t skipped_dot;  // from the skipped dot of an odd frame until dot 2
    uint8_t nmi_enable;
    uint8_t inc32;
    uint8_t sprite16;
    uint8_t sprite_table;
    uint8_t bg_table;
    uint8_t greyscale;  // effective $2001 bit 0
    uint8_t emphasis;   // effective $2001 bits 5-7 >> 5
    uint8_t show_bg8, show_spr8;
    uint8_t show_bg, show_spr;
    uint8_t eval_bg, eval_spr;        // show flags as the fetch logic sees them this dot
    uint8_t instant_bg, instant_spr;  // show flags before the last $2001 write, new value when due
    uint8_t render_count;             // dots since rendering came on, saturating at 5
    uint8_t w2001_value;
    uint8_t w2001_delay, w2001_emph_delay, w2001_oam_delay;
    uint8_t w2001_was_rendering;
    uint8_t w2005_value, w2005_delay;
    uint8_t w2006_delay;
    uint8_t copy_v;  // a delayed $2006 copy happened in this dot
    uint8_t pad0;    // zero
    uint16_t w2006_value;
    uint16_t w2006_old_v;
    uint16_t v, t;
    uint8_t fine_x;
    uint8_t addr_latch;
    uint8_t vblank;
    uint8_t s0hit;
    uint8_t s0hit_late;  // as $2002 reports it
    uint8_t s0hit_pending1, s0hit_pending2;
    uint8_t can_s0hit;
    uint8_t overflow, overflow_late;
    uint8_t vset, vset_latch1, vset_latch2;
    uint8_t vblank_pending;
    uint8_t read2002;
    uint8_t io_bus;  // the I/O data latch: open bus of register reads
    uint64_t io_decay_clock;
    uint64_t io_decay_deadline[8];
    uint64_t io_decay_next;  // neither dumped nor hashed
    uint8_t read_buffer;
    uint8_t oam_addr;
    uint16_t vbus;  // 14-bit PPU bus; its low byte is the data in a data phase
    uint8_t octal_latch;
    uint8_t ale, rd, wr;
    uint8_t rd_sr, wr_sr;
    uint8_t rl[5], wl[5];  // request pipelines; stages 1 and 3 are inverted copies
    uint8_t pd_rb;
    uint8_t rd_ale, wr_ale;
    uint8_t db_par;
    uint8_t tstep_latch;
    uint8_t blnk_latch;
    uint8_t pal_enable;
    uint8_t write_data;
    uint16_t par_chr;  // pattern address register
    uint8_t fetch_data;
    uint8_t commit;  // bit 0 tile, 1 attribute, 2 low plane, 3 high plane
    uint8_t lo_plane, hi_plane, attribute, attr_latch;
    uint16_t bg_lo, bg_hi, attr_lo, attr_hi;
    uint8_t oam2[32];
    uint8_t oam2_addr, oam2_full, oam2_reset;
    uint8_t eval_tick, eval_wrapped, eval_nine, eval_odd_corrupt;
    uint8_t pad1;  // zero
    uint16_t sprite_row;
    uint8_t oam_buffer_in, oam_buffer, oam_latch;
    uint8_t spr_lo[8], spr_hi[8], spr_attr[8], spr_x[8];
    uint8_t load_tile, load_attr;
    uint8_t next_has_s0, cur_has_s0;
    uint8_t oamc_disabled, oamc_disabled_now, oamc_pending, oamc_index, oamc_reenabled;
    uint8_t palc_disabled, palc_v_left;
    uint8_t color[4];  // this dot's colour and the three before
    // The memories, stored with the block as one run.
    uint8_t oam[256];
    uint8_t palette[32];
    uint8_t nametable[4096];  // CIRAM; 2048 used unless the board is four-screen
};
static_assert(offsetof(cyc_ppu_state, io_decay_clock) == 56, "PPU block layout");
static_assert(offsetof(cyc_ppu_state, color) == 268, "PPU block layout");
static_assert(offsetof(cyc_ppu_state, oam) == 272, "the memories follow the 272-byte block");
static_assert(sizeof(cyc_ppu_state) == 4656, "the PPU chunk is 4656 bytes");

// One row per visible line, written at dot 1; stored as the "PICL" chunk.
struct cyc_ppu_line_info {
    uint16_t v;
    uint8_t fine_x;
    uint8_t ctrl;  // sprite16 << 5 | bg_table << 4 | sprite_table << 3
    uint8_t mask;  // emphasis << 5 | show_spr << 4 | show_bg << 3 | show_spr8 << 2 | show_bg8 << 1 | greyscale
    uint8_t pad;   // zero
};
static_assert(sizeof(cyc_ppu_line_info) == 6, "scanline rows are 6 bytes");

// The speed paths' view of the PPU, decided from its state: never stored, a
// state load decides it again (cyc_ppu_redecide_mode).
struct cyc_ppu_speed_state {
    uint8_t mode;         // 0 undecided, 1 quiet, 2 full, 3 fast visible line, 4 idle, 5 line turn
    uint8_t access_idle;  // register-access pipeline at rest
};

// Optional observer of $2006 / $2007 writes: (register, address, value, step).
typedef void (*cyc_ppu_write_observer_fn)(uint32_t reg, uint32_t address, uint32_t value,
                                          uint32_t increment);

// The sprites in range of a line as the evaluation will find them: at most
// seven (kept for a line and the next).
struct cyc_ppu_line_count {
    bool valid;
    bool few;
    uint16_t line;
    uint64_t cycle;
};
