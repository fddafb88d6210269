// FM sound core (see opll.h).
//
// Contents
//   [tables]     shared tables and the built-in instrument sets
//   [resampler]  16-tap windowed-sinc rate converter
//   [registers]  register writes, instruments, key status, rhythm mode
//   [slots]      derived-value updates, envelope and phase steps
//   [output]     operators, rhythm sounds, the per-sample update, calc
//   [lifecycle]  create, reset, destroy, saved state
#include "cartridge/opll.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- [tables] ---------------------------------------------------------------

// First quarter of the sine in log-attenuation form:
// round(-log2(sin((2i + 1) * pi / 1024)) * 256).
static const uint16_t sine_quarter[256] = {
    2137, 1731, 1543, 1419, 1326, 1252, 1190, 1137, 1091, 1050, 1013, 979, 949, 920, 894, 869,
    846, 825, 804, 785, 767, 749, 732, 717, 701, 687, 672, 659, 646, 633, 621, 609,
    598, 587, 576, 566, 556, 546, 536, 527, 518, 509, 501, 492, 484, 476, 468, 461,
    453, 446, 439, 432, 425, 418, 411, 405, 399, 392, 386, 380, 375, 369, 363, 358,
    352, 347, 341, 336, 331, 326, 321, 316, 311, 307, 302, 297, 293, 289, 284, 280,
    276, 271, 267, 263, 259, 255, 251, 248, 244, 240, 236, 233, 229, 226, 222, 219,
    215, 212, 209, 205, 202, 199, 196, 193, 190, 187, 184, 181, 178, 175, 172, 169,
    167, 164, 161, 159, 156, 153, 151, 148, 146, 143, 141, 138, 136, 134, 131, 129,
    127, 125, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96,
    94, 92, 91, 89, 87, 85, 83, 82, 80, 78, 77, 75, 74, 72, 70, 69,
    67, 66, 64, 63, 62, 60, 59, 57, 56, 55, 53, 52, 51, 49, 48, 47,
    46, 45, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30,
    29, 28, 27, 26, 25, 24, 23, 23, 22, 21, 20, 20, 19, 18, 17, 17,
    16, 15, 15, 14, 13, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8, 7,
    7, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2,
    2, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Key-scale level in dB of the f-number's top four bits.
static const double key_scale_db[16] = {0,     18,    24,    27.75, 30,    32.25, 33.75, 35.25,
                                        36,    37.5,  38.25, 39,    39.75, 40.5,  41.25, 42};

// Twice the ML factor, so that ML 0 can mean one half: ML 1 gives 2 (x1) and ML 10 and 11 both
// give 20 (x10). phase_step's final shift by 2 takes out this doubling together with that of the
// f-number.
static const uint32_t multiplier[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Pitch vibrato by (fnum >> 6) & 7 and (pm phase >> 10) & 7.
static const int8_t pm_table[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 1, 0, 0, 0, -1, 0},   {0, 1, 2, 1, 0, -1, -2, -1},
    {0, 1, 3, 1, 0, -1, -3, -1}, {0, 2, 4, 2, 0, -2, -4, -2}, {0, 2, 5, 2, 0, -2, -5, -2},
    {0, 3, 6, 3, 0, -3, -6, -3}, {0, 3, 7, 3, 0, -3, -7, -3},
};

// Envelope increments over eight steps, one row per eg_rate_l: the rows hold 4, 5, 6 and 7 ones,
// so the low rate bits raise the speed by eighths. The odd columns are all 1 and the rows differ
// in the even columns alone; the fastest rates rely on this when they index with (cnt >> 1) & 6.
static const uint8_t eg_step_rows[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

// Amplitude vibrato: a triangle of 210 steps (see build_am_table).
static uint8_t am_table[210];

// Instrument registers: byte 0 / 1 modulator / carrier AM PM EG KR ML;
// byte 2 modulator KL TL; byte 3 carrier KL, carrier WS, modulator WS, FB;
// bytes 4 / 5 AR DR, bytes 6 / 7 SL RR. Of sets 0 and 2 only instrument 1
// and the rhythm instruments are known; the rest stay silent (the VRC7
// board selects set 1 before it makes any sound).
const uint8_t opll_instrument_bytes[3][19][8] = {
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17},
        {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},
        {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27},
        {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12},
        {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12},
        {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27},
        {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
        {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4},
        {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07},
        {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17},
        {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01},
        {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02},
        {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},
        {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},
        {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02},
        {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6},
        {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},
        {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
    {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x62, 0x21, 0x1A, 0x07, 0xF0, 0x6F, 0x00, 0x16},
        {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D},
        {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
};

// Unpacks one eight-byte instrument into p[0] (modulator) and p[1] (carrier). The carrier has
// neither TL nor FB in the bytes; both stay 0 from the memset, and its level comes from the slot's
// volume instead.
void opll_patch_from_bytes(const uint8_t b[8], opll_patch p[2]) {
    memset(p, 0, 2 * sizeof(opll_patch));
    for (int i = 0; i < 2; i++) {
        p[i].AM = (b[i] >> 7) & 1;
        p[i].PM = (b[i] >> 6) & 1;
        p[i].EG = (b[i] >> 5) & 1;
        p[i].KR = (b[i] >> 4) & 1;
        p[i].ML = b[i] & 15;
        p[i].AR = (b[4 + i] >> 4) & 15;
        p[i].DR = b[4 + i] & 15;
        p[i].SL = (b[6 + i] >> 4) & 15;
        p[i].RR = b[6 + i] & 15;
    }
    p[0].KL = (b[2] >> 6) & 3;
    p[0].TL = b[2] & 63;
    p[1].KL = (b[3] >> 6) & 3;
    p[1].WS = (b[3] >> 4) & 1;
    p[0].WS = (b[3] >> 3) & 1;
    p[0].FB = b[3] & 7;
}

// One copy serves all cores. The slot and output code reads it directly, so opll_build_tables must
// have run before a sample is computed; opll_create sees to that.
static opll_tables tables;
static bool tables_built = false;
// Stands in for a slot whose patch index is OPLL_NO_PATCH, so that patch_of can return a reference
// in either case.
static const opll_patch zero_patch = {};

// Values 0 to 12 for eight entries each (104), three entries of 13, 12 down to 1 for eight each
// (96), then zeros: 104 + 3 + 96 = 203, so seven zeros complete the 210. Together with the first
// eight they form the trough when the index wraps.
static void build_am_table() {
    int n = 0;
    for (int v = 0; v <= 12; v++)
        for (int k = 0; k < 8; k++) am_table[n++] = (uint8_t)v;
    for (int k = 0; k < 3; k++) am_table[n++] = 13;
    for (int v = 12; v >= 1; v--)
        for (int k = 0; k < 8; k++) am_table[n++] = (uint8_t)v;
    while (n < 210) am_table[n++] = 0;
}

// Fills the shared tables on the first call; later calls return the same pointer at once.
const opll_tables *opll_build_tables() {
    if (tables_built) return &tables;
    opll_tables &t = tables;
    // The second quarter is the first one mirrored, so entries 255 and 256 are equal and the peak
    // (attenuation 0) lies between them.
    for (int i = 0; i < 256; i++) {
        t.fullsin[i] = sine_quarter[i];
        t.fullsin[256 + i] = sine_quarter[255 - i];
    }
    // The negative half repeats the magnitudes and carries its sign in bit 15, which
    // opll_to_linear tests after adding the attenuation.
    for (int i = 0; i < 512; i++) t.fullsin[512 + i] = (uint16_t)(0x8000 | t.fullsin[i]);
    // 0xFFF is the silent half of the half-sine: its upper bits make opll_to_linear shift right by
    // at least 15, which leaves 0 of an 11-bit mantissa.
    for (int i = 0; i < 512; i++) {
        t.halfsin[i] = t.fullsin[i];
        t.halfsin[512 + i] = 0xFFF;
    }
    // Only the fraction above 1.0 is stored; opll_to_linear adds the leading 1024 back.
    for (int i = 0; i < 256; i++) t.exp[i] = (uint16_t)std::lround((std::exp2(i / 256.0) - 1) * 1024);
    // The index is blk_fnum >> 5: three block bits, then the top four f-number bits. Entries count
    // 0.375 dB units, so one step of level adds 2 (0.75 dB). KL 3 applies the whole key-scale
    // level, 2 a half and 1 a quarter. At block 7 with f-number bits 15, d is 42: KL 3 adds 112,
    // KL 1 adds (42 >> 2) / 0.375 = 26. Sums may pass 127; opll_to_linear clamps them.
    for (int idx = 0; idx < 128; idx++) {
        int block = idx >> 4;
        int d = (int)(key_scale_db[idx & 15] - 6.0 * (7 - block));
        for (int level = 0; level < 64; level++)
            for (int kl = 0; kl < 4; kl++) {
                uint32_t v = 2 * (uint32_t)level;
                if (kl != 0 && d > 0) v += (uint32_t)((d >> (3 - kl)) / 0.375);
                t.tll[idx][level][kl] = v;
            }
    }
    // Indexed by blk_fnum >> 8, the block and the top f-number bit. With KR set the envelope
    // speeds up over the full 0..15, without it only over 0..3.
    for (int idx = 0; idx < 16; idx++) {
        t.rks[idx][1] = (uint32_t)idx;
        t.rks[idx][0] = (uint32_t)(idx >> 2);
    }
    build_am_table();
    // Instrument i occupies patches 2i (modulator) and 2i + 1 (carrier), the numbering
    // opll_set_instrument relies on.
    for (int set = 0; set < 3; set++)
        for (int i = 0; i < 19; i++) opll_patch_from_bytes(opll_instrument_bytes[set][i], &t.patches[set][2 * i]);
    tables_built = true;
    return &tables;
}

// ---- [resampler] ------------------------------------------------------------

struct opll_resampler {
    int channels;
    double timer;  // fractional position 0..1
    double ratio;  // input rate / output rate
    // One side of the symmetric kernel, 256 entries per input sample over 8 samples, scaled by
    // 4096.
    int16_t sinc[2048];
    int16_t buf[2][16];  // last 16 inputs per channel, oldest first
};

// Builds the kernel as a sinc times a Blackman window, which is 1 at x = 0 and reaches 0 at x = 8.
// When the input rate is the higher one, x is divided by the ratio, which widens the sinc and
// lowers its cutoff to suit the output rate; dividing the result by the ratio as well keeps the
// gain near 1. Returns null when memory runs out; the zeroed allocation starts with a silent
// history.
static opll_resampler *opll_resampler_create(double fi, double fo, int channels) {
    opll_resampler *r = (opll_resampler *)calloc(1, sizeof(opll_resampler));
    if (!r) return nullptr;
    r->channels = channels;
    r->ratio = fi / fo;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 2048; i++) {
        double x = i / 256.0;
        if (fi > fo) x /= r->ratio;
        double w = 0.42 - 0.5 * std::cos(2 * pi * (x / 16 + 0.5)) + 0.08 * std::cos(4 * pi * (x / 16 + 0.5));
        double s = x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
        double e = w * s * 4096;
        if (fi > fo) e /= r->ratio;
        r->sinc[i] = (int16_t)std::trunc(e);
    }
    return r;
}

static void opll_resampler_destroy(opll_resampler *r) { free(r); }

// Drops the oldest input and appends the new one at index 15, the order opll_resampler_get's
// weights assume.
static void resampler_put(opll_resampler *r, int ch, int16_t v) {
    memmove(&r->buf[ch][0], &r->buf[ch][1], 15 * sizeof(int16_t));
    r->buf[ch][15] = v;
}

// Call once per output sample, after its inputs have been put: each call moves the fractional
// position on by the ratio and keeps the fraction. The output point lies between inputs 7 and 8 of
// the history, so input k is weighted by its distance k - 7 - timer.
static int16_t opll_resampler_get(opll_resampler *r, int ch) {
    double t = r->timer + r->ratio;
    r->timer = t - std::floor(t);
    int32_t sum = 0;
    for (int k = 0; k < 16; k++) {
        int idx = std::abs((int)std::trunc((k - 7 - r->timer) * 256));
        // At timer 0, input 15 is exactly 8 samples away, which gives index 2048, one past the
        // table.
        if (idx > 2047) idx = 2047;
        sum += r->sinc[idx] * r->buf[ch][k];
    }
    return (int16_t)(sum >> 12);
}

// Restarts the sample clock and replaces the resampler, which also discards its history. The chip
// makes clock / 72 samples a second; an output rate equal to that figure rounded down or to
// nearest is served without conversion. With a clock of 3579545 the figure is 49715.9, so both
// 49715 and 49716 go without a resampler.
static void opll_reset_rate_conversion(opll_core *c) {
    c->out_time = 0;
    c->inp_step = c->rate;
    c->out_step = c->clock / 72.0;
    if (c->resampler) {
        opll_resampler_destroy(c->resampler);
        c->resampler = nullptr;
    }
    double native = c->clock / 72.0;
    if (c->rate != (uint32_t)std::floor(native) && c->rate != (uint32_t)std::floor(native + 0.5))
        c->resampler = opll_resampler_create(native, c->rate, 2);
}

// ---- [registers] ------------------------------------------------------------

static opll_slot &modulator_of(opll_core *c, int ch) { return c->slot[2 * ch]; }
// Channel ch owns the slot pair 2ch and 2ch + 1, so channel 8 ends at slot 17. The even/odd split
// also gives the default slot types.
static opll_slot &carrier_of(opll_core *c, int ch) { return c->slot[2 * ch + 1]; }

// Slots keep an index rather than a pointer, so a changed register or patch set is seen through
// the same slot without relinking it.
static const opll_patch &patch_of(const opll_core *c, const opll_slot &s) {
    return s.patch < OPLL_NO_PATCH ? c->patch[s.patch] : zero_patch;
}

// Points both slots at instrument i (0 is the user instrument, 16 to 18 the rhythm ones) and
// requests every cached value again, since wave, level, key scaling and rates all derive from the
// patch.
static void opll_set_instrument(opll_core *c, int ch, int i) {
    c->patch_number[ch] = i;
    modulator_of(c, ch).patch = (uint8_t)(2 * i);
    carrier_of(c, ch).patch = (uint8_t)(2 * i + 1);
    modulator_of(c, ch).update_requests |= OPLL_UPDATE_ALL;
    carrier_of(c, ch).update_requests |= OPLL_UPDATE_ALL;
}

// Flag a slot of every channel that plays the user instrument.
static void flag_user_channels(opll_core *c, int carrier, uint32_t flags) {
    // In rhythm mode channels 6 to 8 carry instruments 16 to 18, so they are passed over here
    // whatever their registers hold.
    for (int ch = 0; ch < 9; ch++)
        if (c->patch_number[ch] == 0) c->slot[2 * ch + carrier].update_requests |= flags;
}

// blk_fnum holds the f-number in bits 0-8 and the block in bits 9-11: block 4 with f-number 0x122
// gives 0x922. The value passed must fit 9 bits or it would spill into the block.
static void set_fnum(opll_slot &s, uint16_t fnum) {
    s.fnum = fnum;
    s.blk_fnum = (uint16_t)((s.blk_fnum & ~0x1FF) | fnum);
}

static void set_blk(opll_slot &s, uint8_t blk) {
    s.blk = blk;
    s.blk_fnum = (uint16_t)((blk << 9) | (s.blk_fnum & 0x1FF));
}

// Builds one bit per slot from the registers and acts only on bits that differ from the last call,
// so rewriting a register with its key bit still set does not restart the note. A channel's key
// bit covers both of its slots.
static void opll_update_key_status(opll_core *c) {
    uint32_t now = 0;
    for (int ch = 0; ch < 9; ch++)
        if (c->reg[0x20 + ch] & 0x10) now |= 3u << (2 * ch);
    // The register bit decides, not the rhythm-mode flag: with the VRC7's
    // chip type $0E never starts rhythm mode but its key bits still count.
    uint8_t r = c->reg[0x0E];
    // These bits are ORed over the keys of channels 6 to 8. The bass drum needs both slots 12 and
    // 13; hi-hat, snare, tom and cymbal each use a single slot, 14 to 17.
    if (r & 0x20) {
        if (r & 0x10) now |= 3u << 12;
        if (r & 0x01) now |= 1u << 14;
        if (r & 0x08) now |= 1u << 15;
        if (r & 0x04) now |= 1u << 16;
        if (r & 0x02) now |= 1u << 17;
    }
    uint32_t changed = now ^ c->key_status;
    for (int i = 0; i < 18; i++) {
        if (!(changed & (1u << i))) continue;
        opll_slot &s = c->slot[i];
        // A new key starts in DAMP, which first runs the old sound down; envelope_step then begins
        // the attack.
        if (now & (1u << i)) {
            s.key_flag = 1;
            s.eg_state = OPLL_DAMP;
            s.update_requests |= OPLL_UPDATE_RATE;
        } else {
            s.key_flag = 0;
            // A modulator keeps its envelope state at key-off.
            if (s.type & 1) {
                s.eg_state = OPLL_RELEASE;
                s.update_requests |= OPLL_UPDATE_RATE;
            }
        }
    }
    c->key_status = now;
}

// Acts only when the mode bit changes, so repeated $0E writes do not reload the instruments.
static void opll_update_rhythm_mode(opll_core *c) {
    uint8_t want = (c->reg[0x0E] >> 5) & 1;
    if (want == c->rhythm_mode) return;
    if (want) {
        // Type 3 has bit 0 set, so these slots take their level from volume and enter release at
        // key-off like a carrier. Being unequal to 1, it also keeps slots 15 and 17 from resetting
        // the phase of the slot before them.
        for (int i = 14; i < 18; i++) c->slot[i].type = 3;
        // The phases of slots 14 and 17 together form short_noise, so neither may be reset by its
        // own key-on.
        c->slot[14].pg_keep = 1;
        c->slot[17].pg_keep = 1;
        opll_set_instrument(c, 6, 16);
        opll_set_instrument(c, 7, 17);
        opll_set_instrument(c, 8, 18);
        // The four-bit volume is scaled to the 64-level index of the tll table: 15 becomes 60, or
        // 45 dB.
        c->slot[14].volume = (c->reg[0x37] >> 4) << 2;
        c->slot[16].volume = (c->reg[0x38] >> 4) << 2;
    } else {
        c->slot[14].type = 0;
        c->slot[15].type = 1;
        c->slot[16].type = 0;
        c->slot[17].type = 1;
        c->slot[14].pg_keep = 0;
        c->slot[17].pg_keep = 0;
        // Writes to $36-$38 in rhythm mode select no instrument, so the choice is taken from the
        // stored registers now. Carrier volumes need no such reload, as those writes set them in
        // both modes.
        opll_set_instrument(c, 6, c->reg[0x36] >> 4);
        opll_set_instrument(c, 7, c->reg[0x37] >> 4);
        opll_set_instrument(c, 8, c->reg[0x38] >> 4);
    }
    for (int i = 12; i < 18; i++) c->slot[i].update_requests |= OPLL_UPDATE_ALL;
    c->rhythm_mode = want;
}

void opll_write_register(opll_core *c, uint32_t r, uint8_t v) {
    if (r >= 64) return;
    // $19-$1F, $29-$2F and $39-$3F mirror $10-$16, $20-$26 and $30-$36.
    if ((r >= 0x19 && r <= 0x1F) || (r >= 0x29 && r <= 0x2F) || (r >= 0x39 && r <= 0x3F)) r -= 9;
    // Stored before the switch because the rhythm, key and pitch code reads c->reg, not v.
    c->reg[r & 63] = v;  // (the mask keeps the compiler sure of the bound)
    // Instrument 0 is edited in place. AM, PM, ML and FB are read from the patch on every sample;
    // wave, tll, rks and the envelope rates are cached in the slot, so changing their sources must
    // raise an update request.
    opll_patch *user = c->patch;
    switch (r) {
    case 0x00:
    case 0x01: {
        opll_patch &p = user[r];
        p.AM = (v >> 7) & 1;
        p.PM = (v >> 6) & 1;
        p.EG = (v >> 5) & 1;
        p.KR = (v >> 4) & 1;
        p.ML = v & 15;
        flag_user_channels(c, (int)r, OPLL_UPDATE_RKS | OPLL_UPDATE_RATE);
        break;
    }
    case 0x02:
        user[0].KL = (v >> 6) & 3;
        user[0].TL = v & 63;
        flag_user_channels(c, 0, OPLL_UPDATE_TLL);
        break;
    case 0x03:
        user[1].KL = (v >> 6) & 3;
        user[0].FB = v & 7;
        user[1].WS = (v >> 4) & 1;
        user[0].WS = (v >> 3) & 1;
        // Only the carrier's KL lives in this byte, so only the carrier needs its level rebuilt.
        flag_user_channels(c, 0, OPLL_UPDATE_WAVE);
        flag_user_channels(c, 1, OPLL_UPDATE_WAVE | OPLL_UPDATE_TLL);
        break;
    case 0x04:
    case 0x05:
        user[r - 4].AR = (v >> 4) & 15;
        user[r - 4].DR = v & 15;
        flag_user_channels(c, (int)(r - 4), OPLL_UPDATE_RATE);
        break;
    case 0x06:
    case 0x07:
        user[r - 6].SL = (v >> 4) & 15;
        user[r - 6].RR = v & 15;
        flag_user_channels(c, (int)(r - 6), OPLL_UPDATE_RATE);
        break;
    case 0x0E:
        // The register is already stored, so for chip type 1 the key bits take effect at the next
        // $20-$28 write, and the $36-$38 handler still sees bit 5.
        if (c->chip_type == 1) break;
        // The mode goes first because the key-off handling depends on the slot types it sets.
        opll_update_rhythm_mode(c);
        opll_update_key_status(c);
        break;
    case 0x0F:
        // Bit 0 forces full envelope level, bit 1 holds both vibrato phases at 0, bit 2 clears the
        // slot phases and bit 3 speeds up the vibrato.
        c->test_flag = v;
        break;
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14:
    case 0x15: case 0x16: case 0x17: case 0x18: {
        int ch = (int)r - 0x10;
        uint16_t fnum = (uint16_t)(((c->reg[0x20 + ch] & 1) << 8) | v);
        for (int k = 0; k < 2; k++) {
            opll_slot &s = c->slot[2 * ch + k];
            set_fnum(s, fnum);
            s.update_requests |= OPLL_UPDATE_TLL | OPLL_UPDATE_RKS | OPLL_UPDATE_RATE;
        }
        break;
    }
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24:
    case 0x25: case 0x26: case 0x27: case 0x28: {
        int ch = (int)r - 0x20;
        // Bit 0 is the f-number's ninth bit, bits 1-3 the block and bit 4 the key. With $10 =
        // 0x22, writing 0x19 to $20 gives f-number 0x122, block 4, key on.
        uint16_t fnum = (uint16_t)(c->reg[0x10 + ch] | ((v & 1) << 8));
        for (int k = 0; k < 2; k++) {
            opll_slot &s = c->slot[2 * ch + k];
            set_fnum(s, fnum);
            set_blk(s, (uint8_t)((v >> 1) & 7));
            s.update_requests |= OPLL_UPDATE_TLL | OPLL_UPDATE_RKS | OPLL_UPDATE_RATE;
        }
        opll_slot &car = carrier_of(c, ch), &mod = modulator_of(c, ch);
        car.sus_flag = (v >> 5) & 1;
        car.update_requests |= OPLL_UPDATE_RATE;
        if (mod.type & 1) {  // HH and TOM in rhythm mode
            mod.sus_flag = (v >> 5) & 1;
            mod.update_requests |= OPLL_UPDATE_RATE;
        }
        opll_update_key_status(c);
        break;
    }
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34:
    case 0x35: case 0x36: case 0x37: case 0x38: {
        int ch = (int)r - 0x30;
        // While the rhythm bit is set, channels 6 to 8 keep their fixed instruments; the low
        // nibble still sets the carrier's volume below.
        if (!(c->reg[0x0E] & 0x20) || ch < 6) {
            opll_set_instrument(c, ch, v >> 4);
        } else if (ch == 7 || ch == 8) {
            // HH / TOM volume in the high nibble; $36 holds no instrument.
            opll_slot &s = modulator_of(c, ch);
            s.volume = (v >> 4) << 2;
            s.update_requests |= OPLL_UPDATE_TLL;
        }
        opll_slot &car = carrier_of(c, ch);
        car.volume = (v & 15) << 2;
        car.update_requests |= OPLL_UPDATE_TLL;
        break;
    }
    default:
        break;
    }
}

// ---- [slots] ----------------------------------------------------------------

static void opll_slot_update(opll_core *c, opll_slot &s) {
    // Rebuilds only the cached values that were requested; opll_update_slots calls it ahead of the
    // envelope and phase steps, so they see the new ones.
    const opll_patch &p = patch_of(c, s);
    uint32_t req = s.update_requests;
    if (req & OPLL_UPDATE_WAVE) s.wave = p.WS ? OPLL_WAVE_HALF : OPLL_WAVE_FULL;
    if (req & OPLL_UPDATE_TLL) {
        // Carriers and type 3 slots use the channel volume, plain modulators the instrument's TL.
        uint32_t level = (s.type & 1) ? (uint32_t)s.volume : p.TL;
        s.tll = (uint16_t)tables.tll[s.blk_fnum >> 5][level & 63][p.KL];
    }
    if (req & OPLL_UPDATE_RKS) s.rks = (uint8_t)tables.rks[s.blk_fnum >> 8][p.KR];
    if (req & (OPLL_UPDATE_RKS | OPLL_UPDATE_RATE)) {
        uint32_t r = 0;
        // A plain modulator whose key is off gets rate 0, which freezes its envelope; carriers and
        // rhythm slots go on to release.
        if ((s.type & 1) || s.key_flag) {
            switch (s.eg_state) {
            case OPLL_ATTACK: r = p.AR; break;
            case OPLL_DECAY: r = p.DR; break;
            case OPLL_SUSTAIN: r = p.EG ? 0 : p.RR; break;
            case OPLL_RELEASE: r = s.sus_flag ? 5 : p.EG ? p.RR : 7; break;
            case OPLL_DAMP: r = 12; break;
            }
        }
        if (r == 0) {
            // A stopped envelope keeps its requests: the slot is looked at
            // again on the next sample, with the same result.
            s.eg_rate_h = s.eg_rate_l = 0;
            s.eg_shift = 0;
            return;
        }
        // The key scaling adds whole rates through its upper bits and quarter rates through its
        // lower two. AR 8 with rks 9 gives high rate 10 and low rate 1; the shift is then 13 - 10
        // = 3, a period of 8 samples. The fastest rates take shift 0 and are looked at on every
        // sample.
        uint32_t h = r + (s.rks >> 2u);
        s.eg_rate_h = (uint8_t)(h > 15 ? 15 : h);
        s.eg_rate_l = s.rks & 3;
        bool shifted = s.eg_state == OPLL_ATTACK ? (s.eg_rate_h >= 1 && s.eg_rate_h <= 11) : s.eg_rate_h <= 12;
        s.eg_shift = shifted ? 13u - s.eg_rate_h : 0;
    }
    s.update_requests = 0;
}

// Gives the amount to add to the attenuation. Up to rate 12 the row advances once per 2^eg_shift
// samples: high rate 10 with low rate 1 adds 5 in 64 samples. Rate 13 walks the row sample by
// sample, rate 14 adds 1 or 2 each time and rate 15 always 2.
static uint32_t opll_decay_step(const opll_slot &s, uint32_t cnt) {
    const uint8_t *row = eg_step_rows[s.eg_rate_l];
    switch (s.eg_rate_h) {
    case 0: return 0;
    case 13: return row[((cnt >> 1) & 6) | (cnt & 1)];
    case 14: return row[(cnt >> 1) & 6] + 1u;
    case 15: return 2;
    default: return row[(cnt >> s.eg_shift) & 7];
    }
}

// Moves eg_out, an attenuation from 0 (loudest) to 127 (silent), then checks for a change of
// state. A rate requested by that change is worked out on the next sample.
static void envelope_step(opll_core *c, opll_slot &s) {
    const opll_patch &p = patch_of(c, s);
    uint32_t cnt = c->eg_counter & 0xFFFF;
    uint32_t m = (1u << s.eg_shift) - 1;
    const uint8_t *row = eg_step_rows[s.eg_rate_l];

    if (s.eg_state == OPLL_ATTACK) {
        // Ignoring the low two counter bits lets an attack move on up to four samples in a row
        // within each period.
        if (s.eg_out != 0 && s.eg_rate_h != 0 && (cnt & m & ~3u) == 0) {
            uint32_t step = 0;
            switch (s.eg_rate_h) {
            case 12: step = 4 - row[(cnt >> 1) & 6]; break;
            case 13: step = 3 - row[(cnt >> 1) & 6]; break;
            case 14: step = 2 - row[(cnt >> 1) & 6]; break;
            case 15: break;
            default: step = row[(cnt >> s.eg_shift) & 7] ? 4 : 0; break;
            }
            // The step shrinks as the level nears full, which curves the attack: with step 4, 100
            // becomes 100 - 6 - 1 = 93. Since eg_out is at least 1 and step at least 1 here, the
            // result cannot pass below 0.
            if (step) s.eg_out = s.eg_out - (s.eg_out >> step) - 1;
        }
    } else if (s.eg_rate_h != 0 && (cnt & m) == 0) {
        uint32_t v = s.eg_out + opll_decay_step(s, cnt);
        s.eg_out = v > 127 ? 127 : v;
    }

    switch (s.eg_state) {
    case OPLL_ATTACK:
        if (s.eg_out == 0) {
            s.eg_state = OPLL_DECAY;
            s.update_requests |= OPLL_UPDATE_RATE;
        }
        break;
    case OPLL_DECAY:
        // SL counts bands of 8 units (3 dB). Decay adds at most 2 per sample, so it cannot jump
        // over a band and miss the equality.
        if ((s.eg_out >> 3) == p.SL) {
            s.eg_state = OPLL_SUSTAIN;
            s.update_requests |= OPLL_UPDATE_RATE;
        }
        break;
    case OPLL_DAMP:
        if (s.eg_out > 122 && (cnt & m) == 0) {
            // An attack rate of 15 or more skips the attack and starts decay at full level; the
            // attack branch has no step for rate 15.
            if (p.AR + (s.rks >> 2u) >= 15) {
                s.eg_state = OPLL_DECAY;
                s.eg_out = 0;
            } else {
                s.eg_state = OPLL_ATTACK;
            }
            // Restarting the wave waits until the old sound has died down, which avoids a jump in
            // it. A normal carrier restarts its modulator as well, so the pair begins each note in
            // step.
            if ((s.type & 1) && !s.pg_keep) s.pg_phase = 0;
            if (s.type == 1) {
                opll_slot &mod = c->slot[s.number - 1];
                if (!mod.pg_keep) mod.pg_phase = 0;
            }
            s.update_requests |= OPLL_UPDATE_RATE;
        }
        break;
    default:
        break;
    }
    if (c->test_flag & 1) s.eg_out = 0;
}

static void phase_step(opll_core *c, opll_slot &s) {
    const opll_patch &p = patch_of(c, s);
    // The top three f-number bits set the vibrato depth, and the table is read one entry further
    // every 1024 samples. The offset is at most 7 against a doubled f-number of at least 64, so
    // the sum stays positive.
    int32_t pm = p.PM ? pm_table[(s.fnum >> 6) & 7][(c->pm_phase >> 10) & 7] : 0;
    if (c->test_flag & 4) s.pg_phase = 0;
    // With f-number 290, block 4 and ML 1: 580 x 2 = 1160, << 4 = 18560, >> 2 = 4640. A cycle is
    // 2^19, so at about 49716 samples a second this is 440 Hz.
    uint32_t inc = ((uint32_t)((int32_t)(s.fnum & 0x1FF) * 2 + pm) * multiplier[p.ML]) << s.blk >> 2;
    s.pg_phase = (s.pg_phase + inc) & 0x7FFFF;
    // The top 10 of the 19 phase bits index the 1024-entry wave tables.
    s.pg_out = s.pg_phase >> 9;
}

static void opll_update_slots(opll_core *c) {
    c->eg_counter++;
    for (opll_slot &s : c->slot) {
        if (s.update_requests) opll_slot_update(c, s);
        envelope_step(c, s);
        phase_step(c, s);
    }
}

// ---- [output] ---------------------------------------------------------------

static const uint16_t *wave_of(const opll_slot &s) {
    return s.wave == OPLL_WAVE_HALF ? tables.halfsin : tables.fullsin;
}

// Adds attenuation to the log-wave value and converts to linear. One unit is 16/256 of an octave,
// about 0.375 dB. The low 8 bits pick the mantissa, the next 5 the right shift, bit 15 the sign;
// the sums stay far below bit 15, so the sign survives. At w = 0 without attenuation the result is
// 2 x (1018 + 1024) = 4084; the complement makes the negative peak -4086.
static int16_t opll_to_linear(uint16_t w, const opll_slot &s, uint32_t am) {
    if (s.eg_out > 123) return 0;
    uint32_t att = s.eg_out + s.tll + am;
    if (att > 127) att = 127;
    uint16_t x = (uint16_t)(w + att * 16);
    int32_t y = (tables.exp[255 - (x & 255)] + 1024) >> ((x >> 8) & 31);
    if (x & 0x8000) y = ~y;
    return (int16_t)(2 * y);
}

static uint32_t am_of(const opll_core *c, const opll_slot &s) {
    return patch_of(c, s).AM ? c->lfo_am : 0;
}

static int32_t opll_calc_modulator(opll_core *c, opll_slot &s) {
    uint32_t fb = patch_of(c, s).FB;
    // Feedback is taken from the sum of the last two outputs, before they are shifted along. FB 7
    // shifts by 2 and FB 1 by 8, so two outputs of 4084 move the phase by 2042 or 31 steps. The
    // mask at the lookup wraps negative offsets.
    int32_t f = fb ? (s.output[0] + s.output[1]) >> (9 - fb) : 0;
    s.output[1] = s.output[0];
    s.output[0] = opll_to_linear(wave_of(s)[(s.pg_out + f) & 1023], s, am_of(c, s));
    return s.output[0];
}

static int32_t opll_calc_carrier(opll_core *c, opll_slot &s, int32_t m) {
    s.output[1] = s.output[0];
    s.output[0] = opll_to_linear(wave_of(s)[(s.pg_out + 2 * ((m >> 1) & 0x1FF)) & 1023], s, am_of(c, s));
    return s.output[0];
}

static int32_t channel_carrier(opll_core *c, int ch) {
    int32_t m = opll_calc_modulator(c, modulator_of(c, ch));
    return opll_calc_carrier(c, carrier_of(c, ch), m);
}

static void melodic_channel(opll_core *c, int ch) {
    if (c->mask & (1u << ch)) return;  // a masked channel holds its last output
    // The negation comes before the halving: a carrier output of 4084 is stored as -2042. Rhythm
    // outputs are stored neither negated nor halved.
    c->ch_out[ch] = (int16_t)(-channel_carrier(c, ch) >> 1);
}

static int16_t rhythm_sound(const opll_slot &s, uint32_t index) {
    return opll_to_linear(wave_of(s)[index & 1023], s, 0);
}

// Steps a shift register whose feedback needs a nonzero state; from 0 it would stay at 0, hence
// the seed of 1 in opll_reset. The three calls per sample make 18 steps, placed so that the snare
// and hi-hat see the state after the first 14.
static void noise_steps(opll_core *c, int n) {
    for (int i = 0; i < n; i++) {
        if (c->noise & 1) c->noise ^= 0x800200;
        c->noise >>= 1;
    }
}

static void opll_update_output(opll_core *c) {
    if (c->test_flag & 2) {
        c->pm_phase = 0;
        c->am_phase = 0;
    } else {
        c->pm_phase += (c->test_flag & 8) ? 1024 : 1;
        c->am_phase = (int32_t)((uint32_t)c->am_phase + ((c->test_flag & 8) ? 64u : 1u));
    }
    // Indexed from the unsigned phase: the signed counter goes negative
    // after 2^31 steps (hours of play, minutes with test bit 3).
    c->lfo_am = am_table[((uint32_t)c->am_phase >> 6) % 210];

    // Read before opll_update_slots, so the metallic noise bit is formed from the previous
    // sample's phases of slots 14 and 17.
    uint32_t h = c->slot[14].pg_out, cy = c->slot[17].pg_out;
    c->short_noise = (uint8_t)((((h >> 7) ^ (h >> 2)) | ((cy >> 3) ^ (cy >> 5)) | ((h >> 3) ^ (cy >> 5))) & 1);

    opll_update_slots(c);

    for (int ch = 0; ch < 6; ch++) melodic_channel(c, ch);

    if (!c->rhythm_mode) {
        melodic_channel(c, 6);
    } else if (!(c->mask & (1u << 13))) {
        c->ch_out[9] = (int16_t)channel_carrier(c, 6);
    }
    noise_steps(c, 14);

    if (!c->rhythm_mode) {
        melodic_channel(c, 7);
    } else {
        uint32_t nb = c->noise & 1;
        if (!(c->mask & (1u << 9))) {
            // The noise bits pick fixed points of the wave: short_noise selects the half, thus the
            // sign, and the LFSR bit the point within it.
            static const uint16_t hh_index[2][2] = {{208, 52}, {564, 720}};
            c->ch_out[10] = rhythm_sound(c->slot[14], hh_index[c->short_noise & 1][nb]);
        }
        if (!(c->mask & (1u << 12))) {
            const opll_slot &sd = c->slot[15];
            // Phase bit 8 and the noise bit choose a quarter of the wave: index 256 is the
            // positive peak, 768 the negative one, while 0 and 512 lie next to the zero crossings.
            uint32_t sel = (sd.pg_out & 0x100) ? 2 + nb : 1 - nb;
            c->ch_out[11] = rhythm_sound(sd, 256 * sel);
        }
    }
    noise_steps(c, 2);

    if (!c->rhythm_mode) {
        melodic_channel(c, 8);
    } else {
        if (!(c->mask & (1u << 11))) c->ch_out[12] = rhythm_sound(c->slot[16], c->slot[16].pg_out);
        if (!(c->mask & (1u << 10))) c->ch_out[13] = rhythm_sound(c->slot[17], c->short_noise ? 768 : 256);
    }
    noise_steps(c, 2);
}

// Runs the chip until its clock has covered one output sample. At native rate 49715.9 and output
// rate 44100 the first call runs two chip samples, the second one, averaging 1.127. When the
// output rate is higher, a call may run none; mix_out then repeats its value, or the resampler
// interpolates further along the same history.
int16_t opll_calc(opll_core *c) {
    while (c->out_time < c->out_step) {
        c->out_time += c->inp_step;
        opll_update_output(c);
        int32_t s = 0;
        for (int16_t v : c->ch_out) s += v;
        if (c->resampler)
            resampler_put(c->resampler, 0, (int16_t)s);
        else
            c->mix_out[0] = (int16_t)s;
    }
    c->out_time -= c->out_step;
    if (c->resampler) c->mix_out[0] = opll_resampler_get(c->resampler, 0);
    return c->mix_out[0];
}

// ---- [lifecycle] ------------------------------------------------------------

opll_core *opll_create(uint32_t clock, uint32_t rate) {
    opll_build_tables();
    opll_core *c = (opll_core *)calloc(1, sizeof(opll_core));
    if (!c) return nullptr;
    c->clock = clock;
    c->rate = rate;
    opll_reset(c);
    double native = clock / 72.0;
    bool needs_resampler = rate != (uint32_t)std::floor(native) && rate != (uint32_t)std::floor(native + 0.5);
    // opll_reset returns nothing, so a failed resampler allocation is noticed by repeating the
    // test that decides whether one is needed.
    if (needs_resampler && !c->resampler) {
        free(c);
        return nullptr;
    }
    opll_set_chip_type(c, 0);
    opll_select_patch_set(c, 0);
    return c;
}

void opll_destroy(opll_core *c) {
    if (!c) return;
    opll_resampler_destroy(c->resampler);
    free(c);
}

// Returns the core to silence and rebuilds the rate conversion, but keeps the chip type, clock,
// rate and instruments 1 to 18. The zero writes to $00-$07 clear the user instrument.
void opll_reset(opll_core *c) {
    if (!c) return;
    c->address = 0;
    c->pm_phase = 0;
    c->am_phase = 0;
    c->mask = 0;
    c->key_status = 0;
    c->rhythm_mode = 0;
    c->eg_counter = 0;
    c->noise = 1;
    opll_reset_rate_conversion(c);
    for (int i = 0; i < 18; i++) {
        opll_slot &s = c->slot[i];
        memset(&s, 0, sizeof s);
        s.number = (uint8_t)i;
        s.type = (uint8_t)(i & 1);
        s.patch = OPLL_NO_PATCH;
        s.wave = OPLL_WAVE_FULL;
        s.eg_state = OPLL_RELEASE;
        s.eg_out = 127;
    }
    for (int ch = 0; ch < 9; ch++) opll_set_instrument(c, ch, 0);
    // Going through opll_write_register keeps the pitch, volume, instrument and test flag derived
    // from the registers in agreement with them.
    for (uint32_t r = 0; r < 64; r++) opll_write_register(c, r, 0);
    for (int i = 0; i < 16; i++) {
        c->pan[i] = 3;
        c->pan_fine[i][0] = c->pan_fine[i][1] = 1.0f;
    }
    memset(c->ch_out, 0, sizeof c->ch_out);
}

// Replaces the whole patch array, user instrument included. No update is requested here, so slots
// keep their cached wave, level and rates until something else requests them.
void opll_select_patch_set(opll_core *c, uint8_t set) {
    memcpy(c->patch, tables.patches[set % 3], sizeof c->patch);
}

void opll_set_chip_type(opll_core *c, uint8_t type) { c->chip_type = type; }

// Bits 0-8 silence updates of the melodic channels; in rhythm mode bit 9 is the hi-hat, 10 the
// cymbal, 11 the tom, 12 the snare and 13 the bass drum. Returns the previous mask, or 0 for a
// null core.
uint32_t opll_set_mask(opll_core *c, uint32_t mask) {
    if (!c) return 0;
    uint32_t old = c->mask;
    c->mask = mask;
    return old;
}

// A raw copy of the front of opll_core, so the order and size of its fields are the state format.
// The resampler's position and history live in their own allocation and are not part of it.
void opll_save_state(const opll_core *c, void *dst) { memcpy(dst, c, OPLL_STATE_SIZE); }

void opll_load_state(opll_core *c, const void *src) { memcpy(c, src, OPLL_STATE_SIZE); }
