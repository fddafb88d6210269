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

#include "machine/bus.h"
#include "machine/speed.h"
#include "machine/trace.h"

// One length-counter unit (pulse 1, pulse 2, triangle, noise).
struct cyc_apu_length {
    uint8_t counter;
    uint8_t halt;
    uint8_t reload_pending;
    uint8_t reload_value;
    uint8_t enabled;
};

// Timer, duty sequencer, envelope and sweep of one pulse channel.
struct cyc_apu_pulse {
    uint16_t period;  // 11 bits
    uint16_t timer;
    uint8_t step;  // duty step 0..7
    uint8_t env_start;
    uint8_t env_divider;
    uint8_t env_decay;
    uint8_t sweep_divider;
    uint8_t sweep_reload;
};

// Stored byte for byte as the save-state "APU " chunk (little-endian). The
// first 94 bytes are the fields of cyc_apu_fields (dumped and hashed); the
// channel internals after them are neither.
struct cyc_apu_state {
    uint8_t put;              // the next tick is a put cycle
    uint8_t five_step;        // $4017 bit 7
    uint8_t irq_inhibit;      // $4017 bit 6
    int8_t reset_delay;       // ticks until the frame counter restarts; <0 none
    uint16_t counter;         // CPU cycles into the frame sequence
    uint8_t quarter;          // a quarter-frame clock is pending
    uint8_t half;             // a half-frame clock is pending
    uint8_t frame_irq;        // $4015 bit 6
    uint8_t frame_irq_clear;  // a $4015 read clears the flag on the next put cycle
    uint8_t frame_irq_out;    // the frame interrupt's output to the IRQ line
    cyc_apu_length len[4];    // pulse 1, pulse 2, triangle, noise
    uint8_t reg[16];          // last values written to $4000-$400F
    uint8_t dmc_irq_enable;
    uint8_t dmc_loop;
    uint8_t dmc_irq;  // $4015 bit 7
    uint16_t dmc_rate;
    uint16_t dmc_timer;  // counts down by 2 on get cycles
    uint8_t dmc_level;   // 0..127
    uint8_t pad0;        // zero
    uint16_t dmc_sample_addr;
    uint16_t dmc_sample_len;
    uint16_t dmc_bytes;  // sample bytes still to fetch
    uint16_t dmc_addr;   // next sample byte
    uint8_t dmc_buffer;
    uint8_t dmc_bits;  // bits left in the output shifter
    uint8_t dmc_silent;
    uint8_t dmc_have_buffer;
    uint8_t dmc_shifter;
    uint8_t dmc_out_silent;
    uint8_t dmc_playing;
    uint8_t dmc_enable;  // $4015 bit 4 as last written
    uint8_t dmc_enable_delay;
    uint8_t dmc_start_delay;
    uint8_t dmc_dma_cooldown;
    uint8_t implicit_abort;
    uint8_t implicit_abort_armed;
    uint8_t dmc_dma;       // a DMC DMA is requested
    uint8_t dmc_dma_halt;  // its halt cycle is still to come
    uint8_t oam_dma;       // an OAM DMA is running
    uint8_t oam_dma_first;
    uint8_t oam_dma_halt;
    uint8_t oam_dma_aligned;  // a byte read on a get cycle waits for the put cycle
    uint8_t oam_dma_page;
    uint8_t oam_dma_index;
    uint8_t oam_dma_value;
    uint8_t strobe;          // $4016 bit 0
    uint8_t strobed;         // latched while strobe is high
    uint8_t shift[2];        // bit 7 is the next bit read
    uint8_t shift_delay[2];  // ticks until a read shifts the register
    uint8_t buttons[2];      // A B Select Start Up Down Left Right, bit 7 first
    cyc_apu_pulse pulse[2];
    uint16_t tri_period;
    uint16_t tri_timer;
    uint8_t tri_step;  // 0..31
    uint8_t tri_linear;
    uint8_t tri_linear_reload;
    uint8_t tri_output;  // 0..15
    uint16_t noise_period;
    uint16_t noise_timer;
    uint16_t noise_lfsr;  // 15 bits
    uint8_t noise_env_start;
    uint8_t noise_env_divider;
    uint8_t noise_env_decay;
    uint8_t spare;  // zero
};
static_assert(sizeof(cyc_apu_state) == 132, "the APU chunk is 132 bytes");
static_assert(offsetof(cyc_apu_state, counter) == 4);
static_assert(offsetof(cyc_apu_state, len) == 11);
static_assert(offsetof(cyc_apu_state, reg) == 31);
static_assert(offsetof(cyc_apu_state, dmc_rate) == 50);
static_assert(offsetof(cyc_apu_state, dmc_sample_addr) == 56);
static_assert(offsetof(cyc_apu_state, dmc_buffer) == 64);
static_assert(offsetof(cyc_apu_state, dmc_playing) == 70);
static_assert(offsetof(cyc_apu_state, oam_dma) == 79);
static_assert(offsetof(cyc_apu_state, strobe) == 86);
static_assert(offsetof(cyc_apu_state, buttons) == 92);
static_assert(offsetof(cyc_apu_state, pulse) == 94);
static_assert(offsetof(cyc_apu_state, tri_period) == 114);
static_assert(offsetof(cyc_apu_state, noise_period) == 122);
static_assert(offsetof(cyc_apu_state, noise_env_start) == 128);

extern cyc_apu_state cyc_apu;
extern const cyc_field_desc cyc_apu_fields[49];

// The output stage's mix of the channel levels, kept while no level can have
// changed. Never stored: a state load marks it dirty.
// While a quiet span is known, single ticks run it cheaply: the span's
// cycles left and the frame-counter value the next such tick expects (a
// write, a read, a DMA cycle or a state load ends the span).
struct cyc_apu_mix_cache {
    double last_mix;
    uint8_t dirty;           // a level may have changed: mix again on the next output cycle
    uint8_t last_dmc_level;  // the DMC level the mix was made with
    uint16_t quiet_counter;  // the frame counter the quiet span goes on from
    uint32_t quiet_left;     // cycles of the quiet span still to run; 0 none
};
static_assert(sizeof(cyc_apu_mix_cache) == 16);
extern cyc_apu_mix_cache cyc_apu_mix;
inline uint8_t &cyc_apu_mix_dirty = cyc_apu_mix.dirty;
inline double &cyc_apu_last_mix = cyc_apu_mix.last_mix;
inline uint8_t &cyc_apu_last_dmc_level = cyc_apu_mix.last_dmc_level;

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

// ---- Audio output ----------------------------------------------------------
enum : uint32_t { CYC_AUDIO_RING_SIZE = 32768 };

// The output stage, one instance.
struct cyc_audio_output_stage {
    uint8_t on;
    uint32_t profile;  // in use: 1 nes, 2 famicom; 0 before the first enable
    double cycles_per_sample;
    double phase;
    double box_sum;
    uint32_t box_count;
    double hp90_prev, hp90_out;
    double hp440_prev, hp440_out;
    double lp_out;
    double hp37_prev, hp37_out;
    double a90, a440, b14k, a37;
};
extern cyc_audio_output_stage cyc_audio_output;

struct cyc_audio_ring_buffer {
    int16_t samples[CYC_AUDIO_RING_SIZE];
    uint32_t write_index;  // next slot to write
    uint32_t read_index;   // next slot to read; empty when equal
};
extern cyc_audio_ring_buffer cyc_audio_ring;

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

extern uint32_t cyc_apu_profile_setting;  // 0 auto, 1 nes, 2 famicom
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
bool cyc_apu_output_restore(const uint8_t *src, uint64_t len, bool apply);
// The same without the ring's samples: only the fields before them are
// read. With `apply`, *samples is where the state's samples go, for the
// caller to copy there (null: the state does not fit the running stage,
// whose ring was cleared).
bool cyc_apu_output_restore_fields(const uint8_t *src, uint64_t len, bool apply, int16_t **samples);
