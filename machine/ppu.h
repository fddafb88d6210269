// The PPU (2C02 NTSC, 2C07 PAL) as a latch-level model: its state block and
// memories, the CPU-visible registers, its own multiplexed memory bus with the
// external address latch, the register-access pipeline, the dot logic with
// the background pipeline, sprite evaluation and the sprite units, and the
// corruption effects of switching rendering off in mid-line.
//
// The half-dots are called from the master clock of the bus: every dot is a
// first half (A) and a second half (B), and their order of steps is what
// makes the timing right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/machine_state.h"
#include "machine/ppu_state.h"
#include "machine/speed.h"
#include "machine/trace.h"

extern const cyc_field_desc cyc_ppu_fields[109];

extern uint32_t cyc_palette_argb[512];


// ---- Registers, memory, state (ppu.cpp) ----------------------------------
void cyc_ppu_reset();
uint8_t cyc_ppu_read_register(uint16_t address);
// What a $2002 read would return `dots` dots from now (its sampling point
// included) without the dots run, when that is known: in the fast mode of a
// visible line that lasts that long, with sprite flags that cannot change
// before then and an I/O latch that neither decays nor changes under the
// read, so that a run of such reads leaves nothing but the last one's marks.
bool cyc_ppu_status_read_ahead(uint32_t dots, uint8_t *value);
void cyc_ppu_write_register(uint16_t address, uint8_t value);
uint8_t cyc_ppu_mem_access();
uint16_t cyc_ppu_nametable_index();
void cyc_ppu_decay_refresh(uint8_t mask);
// The deadline of one or more latch bits has come: they fade to 0.
void cyc_ppu_decay_expire();
// One counted dot of the I/O latch decay: the clock runs while a bit is set.
inline void cyc_ppu_decay_tick() {
    cyc_ppu_state &p = cyc_ppu;
    if (p.io_bus != 0 && ++p.io_decay_clock == p.io_decay_next) cyc_ppu_decay_expire();
}
void cyc_ppu_decay_advance_past(uint32_t dots);
// Counted dots at once; past a deadline, the bits due fade on the way.
inline void cyc_ppu_decay_advance(uint32_t dots) {
    cyc_ppu_state &p = cyc_ppu;
    if (p.io_bus == 0) return;
    if (dots < p.io_decay_next - p.io_decay_clock) p.io_decay_clock += dots;
    else cyc_ppu_decay_advance_past(dots);
}
void cyc_ppu_redecide_mode();
void cyc_palette_build();
const char *cyc_ppu_model_name();
void cyc_ppu_dump_fields(FILE *f);
uint64_t cyc_ppu_hash_fields(uint64_t h);

// The level the PPU drives onto the CPU's NMI input.
inline bool cyc_ppu_nmi_output() { return cyc_ppu.nmi_enable && cyc_ppu.vblank; }

// ---- Dots and timing (ppu_dot.cpp, ppu_batch.cpp) -------------------------
void cyc_ppu_half_dot_a();
void cyc_ppu_half_dot_b();
bool cyc_ppu_fast_cycle(uint32_t align);
// The half-dots of NTSC master ticks from..to-1 (to <= 12) of one cycle in
// the fast mode, the NMI input and IRQ line at tick 4 among them; false, and
// nothing run, when the fast mode does not hold for them.
bool cyc_ppu_fast_ticks(uint32_t align, uint32_t from, uint32_t to);
uint32_t cyc_ppu_cycles_to_event();
// Cycles from here that the idle mode holds for (0: none).
uint32_t cyc_ppu_idle_cycles();
// `pairs` read and write cycles of an OAM DMA within cyc_ppu_idle_cycles,
// from the access point of the first read to that of the read after the
// last write: the bytes at `src` written to $2004 at their cycles.
void cyc_ppu_oam_dma_pairs(const uint8_t *src, uint32_t pairs);
void cyc_ppu_bulk_advance(uint32_t cpu_cycles, uint32_t align);
const uint8_t *cyc_ppu_bg_opaque_map();

// ---- Sprites and corruption (ppu_sprites.cpp) -----------------------------
void cyc_ppu_eval_dot();
void cyc_ppu_eval_clear(bool pre);
void cyc_ppu_eval_step(bool pre);
void cyc_ppu_sprite_fetch();
void cyc_ppu_sprite_shift();
void cyc_ppu_palette_corrupt(uint8_t pixel);
