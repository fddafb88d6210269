// Sound chips on cartridges: Konami VRC6 (two pulses and a saw), Namco 163
// (wavetable channels in the chip's RAM) and Sunsoft 5B (three tones, noise
// and an envelope), with the level each hands to the mixer. The VRC7's FM
// core is cartridge/opll.h.
//
// Each chip keeps its state in a block of the cartridge record, stored byte
// for byte, so the blocks are file formats. The chips step once per CPU
// cycle of their boards; dividers keep the costly work rare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Konami VRC6 -----------------------------------------------------------
struct cyc_board_vrc6_audio {
    uint8_t vrc6_regs[9];     // $9000-$9002 pulse 1, $A000-$A002 pulse 2, $B000-$B002 saw
    uint8_t vrc6_ctrl;        // $9003 & 7: bit 0 halt, bit 1 period >> 4, bit 2 period >> 8
    uint8_t vrc6_step[3];     // pulse duty steps 15..0, saw step 0..13
    uint8_t vrc6_acc;         // saw accumulator
    uint16_t vrc6_timer[3];
};
static_assert(sizeof(cyc_board_vrc6_audio) == 20, "the VRC6 audio block is 20 bytes");
static_assert(offsetof(cyc_board_vrc6_audio, vrc6_timer) == 14);

void cyc_board_vrc6_audio_reset(cyc_board_vrc6_audio *a);
// Register `index` 0..8 (channel * 3 + register), as the board decodes it.
void cyc_board_vrc6_audio_write(cyc_board_vrc6_audio *a, int index, uint8_t value);
void cyc_board_vrc6_audio_control(cyc_board_vrc6_audio *a, uint8_t value);
void cyc_board_vrc6_audio_tick(cyc_board_vrc6_audio *a);
double cyc_board_vrc6_audio_level(const cyc_board_vrc6_audio *a);
void cyc_board_vrc6_audio_dump(FILE *f, const cyc_board_vrc6_audio *a);

// ---- Namco 163 ---------------------------------------------------------------
// The sound lives in the chip's 128 bytes of RAM: channel c uses $40 + 8c to
// $47 + 8c; byte 127 bits 4-6 hold the number of active channels less one.
// The board's block keeps the divider, the channel being updated and its
// last sample.
// The Namco 163 / 175 / 340 block of the cartridge record.
struct cyc_board_n163 {
    uint8_t n163_regs[16];  // R0-R15 as written
    uint8_t n175_wram;      // Namco 175: the $C000 WRAM enable
    uint8_t sound_addr;     // sound RAM address of the $4800 port, 0..127
    uint8_t sound_autoinc;  // the port advances the address after each access
    uint8_t sound_div;      // counts CPU cycles to 15
    uint8_t sound_channel;  // channel updated next (7 at reset)
    uint8_t pad0;           // zero
    uint16_t n163_irq;      // bit 15 enable, bits 0-14 the count
    int16_t sound_out;      // last channel sample
};
static_assert(sizeof(cyc_board_n163) == 26, "the Namco 163 block is 26 bytes");
static_assert(offsetof(cyc_board_n163, n163_irq) == 22);

void cyc_board_n163_audio_tick(uint8_t ram[128], uint8_t *div, uint8_t *channel, int16_t *out);
// The level of the last sample; the board's loudness depends on the
// submapper (2: no sound).
double cyc_board_n163_audio_level(int16_t out, uint8_t submapper);

// ---- Sunsoft 5B --------------------------------------------------------------
struct cyc_board_5b_audio {
    uint8_t s5b_regs[16];       // 0-5 tone periods, 6 noise, 7 mixer, 8-10 volumes,
                                // 11-12 envelope period, 13 envelope shape
    uint8_t s5b_address;        // $C000 latch
    uint8_t s5b_div;            // counts CPU cycles to 16
    uint8_t s5b_noise_half;     // halves the noise rate
    uint8_t s5b_noise_count;
    uint8_t s5b_tone_out;       // bits 0-2: square outputs A, B, C
    uint8_t s5b_env_level;      // 0..31
    uint8_t s5b_env_up;
    uint8_t s5b_env_hold;
    uint16_t s5b_tone_count[3];
    uint16_t s5b_env_count;
    uint32_t s5b_lfsr;          // 17 bits
};
static_assert(sizeof(cyc_board_5b_audio) == 36, "the 5B block is 36 bytes");
static_assert(offsetof(cyc_board_5b_audio, s5b_tone_count) == 24);
static_assert(offsetof(cyc_board_5b_audio, s5b_lfsr) == 32);

// 1.5 dB per step, entry 31 = 1.0, entries 0 and 1 silent: built by the
// first 5B reset of the process.
extern double cyc_board_5b_volume[32];

void cyc_board_5b_audio_reset(cyc_board_5b_audio *a);
void cyc_board_5b_audio_address(cyc_board_5b_audio *a, uint8_t value);  // $C000-$DFFF
void cyc_board_5b_audio_data(cyc_board_5b_audio *a, uint8_t value);     // $E000-$FFFF
void cyc_board_5b_audio_tick(cyc_board_5b_audio *a);
double cyc_board_5b_audio_output(const cyc_board_5b_audio *a);
void cyc_board_5b_audio_dump(FILE *f, const cyc_board_5b_audio *a);

// ---- Konami VRC7 -------------------------------------------------------------
// The board's side of the FM core: the registers as written (the core is
// rebuilt from them after a state load), the sample clock and the last sample.
struct cyc_board_vrc7_audio {
    uint8_t vrc7_regs[64];
    uint8_t vrc7_address;
    uint8_t pad0[7];         // zero
    uint64_t vrc7_phase;     // FM sample clock
    int16_t vrc7_output;     // the last FM sample
    uint8_t pad1[6];         // zero
};
static_assert(sizeof(cyc_board_vrc7_audio) == 88, "the VRC7 block is 88 bytes");
static_assert(offsetof(cyc_board_vrc7_audio, vrc7_phase) == 72);
static_assert(offsetof(cyc_board_vrc7_audio, vrc7_output) == 80);

// The board's FM core (cartridge/opll.h), created by every reset on mapper
// 85: `fresh` at reset, not fresh on a rising $E000 bit 6 (the core is set
// up again, its vibrato phase kept). A failed allocation ends the program
// ("Unable to allocate VRC7 sound core", status 1).
void cyc_board_vrc7_audio_create(bool fresh);
bool cyc_board_vrc7_has_core();
// The sound ports at $9010 / $9030 (A5 set: data), ignored while `ctrl`
// bit 6 silences the chip.
void cyc_board_vrc7_audio_write(uint16_t address, uint8_t value);
// Every CPU cycle (not on submapper 1): one FM sample per 36 cycles.
void cyc_board_vrc7_audio_tick();
double cyc_board_vrc7_audio_level();
// After a state load: the core follows from the register mirror.
void cyc_board_vrc7_audio_rebuild();
// Snapshots: the whole core, 0 bytes without one.
size_t cyc_board_vrc7_audio_state_size();
void cyc_board_vrc7_audio_save(void *dst);
void cyc_board_vrc7_audio_restore(const void *src);
void cyc_board_vrc7_audio_dump(FILE *f);
uint64_t cyc_board_vrc7_audio_fold(uint64_t f);  // state-hash fold
// Tests put an allocator that fails here.
struct opll_core;
extern opll_core *(*cyc_board_vrc7_core_alloc)(uint32_t clock, uint32_t rate);
// Frees the core; the next reset of a VRC7 board makes a new one.
void cyc_board_vrc7_audio_free();
