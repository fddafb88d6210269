// The FM sound core of the VRC7 board: a two-operator FM synthesiser with
// the YM2413 (OPLL) register interface. Nine melodic channels, fifteen
// built-in instruments plus one user instrument, a rhythm section of five
// percussion sounds, amplitude and pitch vibrato and a 23-bit noise
// generator. It runs at its native rate (clock / 72) and can resample to
// any output rate with a 16-tap windowed-sinc interpolator.
//
// The core is self-contained and deterministic: no machine dependencies,
// integer synthesis on tables built once per process.
//
// Saved state: everything before `resampler` in `opll_core` is plain data
// (no addresses: a slot names its patch and wave table by index), so a copy
// of those OPLL_STATE_SIZE bytes restores into any other core of the same
// clock and rate, even one created after the first was freed.
#pragma once

#include <cstddef>
#include <cstdint>

// One operator's instrument parameters.
struct opll_patch {
    uint32_t TL;  // modulator total level 0..63
    uint32_t FB;  // feedback 0..7
    uint32_t EG;  // sustained envelope
    uint32_t ML;  // frequency multiplier index 0..15
    uint32_t AR, DR, SL, RR;
    uint32_t KR;  // key-scale rate
    uint32_t KL;  // key-scale level 0..3
    uint32_t AM;  // amplitude vibrato
    uint32_t PM;  // pitch vibrato
    uint32_t WS;  // waveform: 0 sine, 1 half sine
};

enum : uint8_t { OPLL_WAVE_FULL = 0, OPLL_WAVE_HALF = 1 };
// The patch index a slot holds from reset until its channel takes an
// instrument: an all-zero patch outside the core.
constexpr uint8_t OPLL_NO_PATCH = 38;

enum : uint8_t { OPLL_ATTACK, OPLL_DECAY, OPLL_SUSTAIN, OPLL_RELEASE, OPLL_DAMP };

// Pending recalculations of a slot's derived values.
enum : uint32_t {
    OPLL_UPDATE_WAVE = 1,
    OPLL_UPDATE_TLL = 2,
    OPLL_UPDATE_RKS = 4,
    OPLL_UPDATE_RATE = 8,
    OPLL_UPDATE_ALL = 15
};

// One operator. Channel c owns slot 2c (modulator) and 2c + 1 (carrier).
struct opll_slot {
    uint8_t number;  // 0..17
    uint8_t type;    // bit 0 carrier, bit 1 single-slot rhythm operator
    uint8_t patch;   // index into `opll_core::patch`, or OPLL_NO_PATCH
    uint8_t wave;    // OPLL_WAVE_FULL / OPLL_WAVE_HALF
    int32_t output[2];   // latest and previous output
    uint32_t pg_phase;   // 19-bit phase accumulator
    uint32_t pg_out;     // pg_phase >> 9, a wave-table index
    uint8_t pg_keep;     // phase not reset at key-on (HH, CYM)
    uint8_t pad0;
    uint16_t blk_fnum;   // block << 9 | f-number
    uint16_t fnum;       // 9 bits
    uint8_t blk;         // 3 bits
    uint8_t eg_state;    // OPLL_ATTACK .. OPLL_DAMP
    int32_t volume;      // channel volume x 4 (carriers, rhythm single slots)
    uint8_t key_flag;
    uint8_t sus_flag;
    uint16_t tll;        // total plus key-scale level, 0.375 dB units
    uint8_t rks;         // key-scale rate
    uint8_t eg_rate_h;   // 0..15
    uint8_t eg_rate_l;   // 0..3
    uint8_t pad1;
    uint32_t eg_shift;   // envelope counter shift for this rate
    uint32_t eg_out;     // attenuation 0..127 (127 silent)
    uint32_t update_requests;  // OPLL_UPDATE_* bits
};
static_assert(sizeof(opll_slot) == 52, "opll_slot has no implicit padding");

struct opll_resampler;

struct opll_core {
    uint32_t clock;       // Hz
    uint32_t rate;        // output rate
    uint8_t chip_type;    // 1: VRC7 (register $0E is ignored)
    uint8_t pad0[3];
    uint32_t address;     // register address latch
    double inp_step;      // rate converter: added per internal update
    double out_step;      // subtracted per output sample
    double out_time;
    uint8_t reg[64];      // register file after folding
    uint8_t test_flag;    // register $0F
    uint8_t pad1[3];
    uint32_t key_status;  // one bit per slot
    uint8_t rhythm_mode;
    uint8_t pad2[3];
    uint32_t eg_counter;
    uint32_t pm_phase;
    int32_t am_phase;
    uint8_t lfo_am;       // current amplitude-vibrato attenuation
    uint8_t pad3[3];
    uint32_t noise;       // 23-bit generator
    uint8_t short_noise;
    uint8_t pad4[3];
    int32_t patch_number[9];  // instrument per channel
    opll_slot slot[18];
    // Instrument i occupies 2i (modulator) and 2i + 1 (carrier): 0 user,
    // 1..15 built in, 16..18 rhythm (BD, HH + SD, TOM + CYM).
    opll_patch patch[38];
    uint8_t pan[16];          // unused by the mono output
    float pan_fine[16][2];    // unused by the mono output
    uint32_t mask;            // bit n melodic channel n; 9 HH, 10 CYM, 11 TOM, 12 SD, 13 BD
    int16_t ch_out[14];       // 0..8 melodic, 9 BD, 10 HH, 11 SD, 12 TOM, 13 CYM
    int16_t mix_out[2];       // entry 0 used
    uint32_t pad5;
    opll_resampler *resampler;  // null at the native rate; not saved state
};

constexpr size_t OPLL_STATE_SIZE = offsetof(opll_core, resampler);
static_assert(OPLL_STATE_SIZE == 3272, "opll_core has no implicit padding");

// Tables shared by every core, built once by the first `opll_create`.
struct opll_tables {
    uint16_t fullsin[1024];  // log-attenuation sine, bit 15 the sign
    uint16_t halfsin[1024];  // first half as fullsin, second half silent
    uint16_t exp[256];       // round((2^(i/256) - 1) * 1024)
    uint32_t tll[128][64][4];   // [blk_fnum >> 5][level][KL]
    uint32_t rks[16][2];        // [blk_fnum >> 8][KR]
    opll_patch patches[3][38];  // the three built-in instrument sets
};
const opll_tables *opll_build_tables();

// The 8-byte instrument registers of the three built-in sets (19 each).
extern const uint8_t opll_instrument_bytes[3][19][8];
void opll_patch_from_bytes(const uint8_t bytes[8], opll_patch pair[2]);

// ---- Operations -----------------------------------------------------------
// Null when memory is short.
opll_core *opll_create(uint32_t clock, uint32_t rate);
void opll_destroy(opll_core *core);
void opll_reset(opll_core *core);  // accepts null
void opll_select_patch_set(opll_core *core, uint8_t set);
void opll_set_chip_type(opll_core *core, uint8_t type);
uint32_t opll_set_mask(opll_core *core, uint32_t mask);  // previous mask; 0 for null
void opll_write_register(opll_core *core, uint32_t reg, uint8_t value);
int16_t opll_calc(opll_core *core);

// Saved state: OPLL_STATE_SIZE bytes, holding no address.
void opll_save_state(const opll_core *core, void *dst);
void opll_load_state(opll_core *core, const void *src);
