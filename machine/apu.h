// The APU: channels, frame counter, DMA unit, controller ports, and the audio
// output (mixing, filters, sample ring).
//
// apu.cpp holds everything a program can observe through $4000-$4017, the IRQ
// line and DMA halts; apu_output.cpp turns the channel levels into 16-bit
// samples at the host's rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/apu_state.h"
#include "machine/bus.h"
#include "machine/machine_state.h"
#include "machine/speed.h"
#include "machine/trace.h"

extern const cyc_field_desc cyc_apu_fields[49];

// ---- Clocking ------------------------------------------------------------
void cyc_apu_reset();
void cyc_apu_soft_reset();  // the reset button's part of the APU
void cyc_apu_tick();
void cyc_apu_run_cycles(uint32_t n);
bool cyc_apu_quiet();
// With the frame interrupt enabled and nothing else astir: the cycles the
// APU can run before its frame counter raises the interrupt flag; 0 when it
// is about to, or when anything else could reach the CPU.
uint32_t cyc_apu_cycles_to_frame_irq();
// The same while an OAM DMA runs: the cycles the APU can run before any
// interrupt could rise, with the DMC idle so that no DMC DMA can come (all
// cycles when nothing can); 0 when anything else is astir.
uint32_t cyc_apu_cycles_for_oam_dma();

// ---- Registers and ports -------------------------------------------------
void apu_write(uint16_t address, uint8_t value);
uint8_t cyc_apu_read_status();
uint8_t cyc_apu_read_pad(int port);
void cyc_apu_set_buttons(int port, uint8_t buttons);

// ---- Interrupts and DMA --------------------------------------------------
void cyc_apu_update_irq_line();
// A DMA wants the current cycle: only read cycles can be taken.
inline bool cyc_apu_dma_pending() {
    const cyc_apu_state &a = cyc_apu;
    if (!cyc_bus.cpu_reading) return false;
    return a.oam_dma || (a.dmc_dma && (a.dmc_playing || a.implicit_abort));
}
void cyc_apu_dma_cycle();
// The DMA unit's per-cycle update (inline: every cycle end makes it). An
// implicit abort holds the CPU for one cycle only.
inline void cyc_apu_dma_cycle_end() {
    if (cyc_apu.dmc_dma && cyc_apu.implicit_abort) cyc_apu.implicit_abort = 0;
}
inline bool cyc_apu_oam_dma_active() {
    return cyc_apu.oam_dma != 0;
}

// ---- State and diagnostics -----------------------------------------------
void *cyc_apu_state_block(uint64_t *size);
// Whether `a` is a block the APU of `region` could have made: flags 0 or 1,
// padding zero, the timer periods the registers can set (from the region's
// tables, 11 bits), the sequencers' and the shifter's steps, the noise
// register's 15 bits and the sample lengths within what $4013 allows. A save
// state with anything else is refused rather than run.
bool cyc_apu_state_fits(const cyc_apu_state *a, int region);
void cyc_apu_dump_text(FILE *f);
uint64_t cyc_apu_hash(uint64_t seed);
// Pulse 1, pulse 2, triangle, noise (0..15) and DMC (0..127).
void cyc_apu_channel_levels(uint8_t out[5]);
// The channel timers of one CPU cycle (the first half of apu_sample).
void cyc_apu_run_timers();

// The saved form of the output stage: the save-state "AOUT" chunk.
struct cyc_audio_output_state {
    uint32_t version;  // 1
    uint32_t on;
    uint32_t profile;
    uint32_t box_count;
    uint32_t ring_write;
    uint32_t ring_read;
    double cycles_per_sample;
    double phase;
    double box_sum;
    double hp90_prev, hp90_out;
    double hp440_prev, hp440_out;
    double lp_out;
    double hp37_prev, hp37_out;
    int16_t ring[CYC_AUDIO_RING_SIZE];
};
static_assert(sizeof(cyc_audio_output_state) == 65640, "the AOUT chunk is 65,640 bytes");
static_assert(offsetof(cyc_audio_output_state, cycles_per_sample) == 24);
static_assert(offsetof(cyc_audio_output_state, hp37_out) == 96);
static_assert(offsetof(cyc_audio_output_state, ring) == 104);

extern float cyc_apu_pulse_table[31];
extern float cyc_apu_tnd_table[203];

void cyc_apu_output_enable(bool on, int rate);
void cyc_apu_set_profile(int setting);
int cyc_apu_effective_profile();
// Once per CPU cycle while output is on: channel timers, mix, decimation.
void apu_sample();
// The mix of the channels' levels as they stand, kept as the cached mix.
double cyc_apu_mix_levels();
void cyc_apu_filter_push(double x);
// Cycles until the next output sample, the sample's own cycle included.
uint32_t cyc_apu_output_cycles_to_sample();
// s cycles of the cached mix (no expansion sound), completing the samples
// that fall in them.
void cyc_apu_output_add_quiet(uint32_t s);
// One such cycle.
void cyc_apu_output_quiet_cycle();
uint64_t cyc_audio_ring_read(int16_t *out, uint64_t n);
uint64_t cyc_apu_output_save(uint8_t *dst, uint64_t cap);
// The same without the ring's samples: only the fields before them are
// written. The samples the ring holds, in the order the state keeps them.
void cyc_apu_output_save_fields(uint8_t *dst);
const int16_t *cyc_apu_output_samples();
bool cyc_apu_output_restore(const uint8_t *src, uint64_t len, bool apply);
// The same without the ring's samples: only the fields before them are
// read. With `apply`, *samples is where the state's samples go, for the
// caller to copy there (null: the state does not fit the running stage,
// whose ring was cleared).
bool cyc_apu_output_restore_fields(const uint8_t *src, uint64_t len, bool apply, int16_t **samples);
