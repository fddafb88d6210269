// The APU's and its audio output's state: the block the save state stores,
// the mix kept between level changes, the output stage and its sample ring.
// The live ones are sections of the machine record (machine/machine_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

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

struct cyc_audio_ring_buffer {
    int16_t samples[CYC_AUDIO_RING_SIZE];
    uint32_t write_index;  // next slot to write
    uint32_t read_index;   // next slot to read; empty when equal
};
