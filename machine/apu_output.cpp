// Audio output: the APU's channel levels and the cartridge's expansion level
// become 16-bit samples at the host's rate.
//
// [tables]   the two non-linear mixing tables
// [enable]   enable, profile choice, filter coefficients
// [sample]   per-cycle mix, box averaging, the output stage, the ring
// [ring]     draining the ring
// [state]    the saved form ("AOUT") and its validation
//
// Every CPU cycle adds one mix value to a box; when the fractional phase
// passes the cycles of one output sample, the box average goes through the
// console model's filters (NES: 90 Hz and 440 Hz high-pass, 14 kHz low-pass;
// Famicom: 37 Hz high-pass), is scaled and clamped, and lands in the ring.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "cartridge/cart.h"
#include "machine/apu.h"
#include "machine/bus.h"

float cyc_apu_pulse_table[31];
float cyc_apu_tnd_table[203];

static const double rc90 = 0.0017683882565766166;
static const double rc440 = 0.0003617157797543079;
static const double rc14k = 0.000011368210220849678;
static const double rc37 = 0.004301484948429608;

// Saved filter states and the box sum beyond these magnitudes cannot come
// from any real mix; a state holding them is damaged.
static const double state_limit = 1000000.0;

// ---- [tables] --------------------------------------------------------------

static void apu_build_mix_tables() {
    cyc_apu_pulse_table[0] = 0.0f;
    for (int n = 1; n < 31; n++) cyc_apu_pulse_table[n] = (float)(95.52 / (8128.0 / n + 100.0));
    cyc_apu_tnd_table[0] = 0.0f;
    for (int n = 1; n < 203; n++) cyc_apu_tnd_table[n] = (float)(163.67 / (24329.0 / n + 100.0));
}

// ---- [enable] --------------------------------------------------------------

static double apu_cpu_clock() {
    return (cyc_region & 1) ? 1662607.03125 : 1789772.6666666667;
}

int cyc_apu_effective_profile() {
    if (cyc_apu_profile_setting == 1 || cyc_apu_profile_setting == 2) return (int)cyc_apu_profile_setting;
    return cyc_cart_has_expansion_audio() ? 2 : 1;
}

void cyc_apu_set_profile(int setting) {
    // Anything but nes or famicom means automatic, so that the profile in
    // use is always one a saved state can carry.
    cyc_apu_profile_setting = (setting == 1 || setting == 2) ? (uint32_t)setting : 0;
    if (cyc_audio_output.on) cyc_audio_output.profile = (uint32_t)cyc_apu_effective_profile();
}

void cyc_apu_output_enable(bool on, int rate) {
    cyc_audio_output_stage *o = &cyc_audio_output;
    cyc_apu_mix_dirty = 1;
    cyc_apu_mix.quiet_left = 0;
    if (!on || rate <= 0) {
        o->on = 0;
        return;
    }
    o->on = 1;
    o->cycles_per_sample = apu_cpu_clock() / rate;
    o->phase = 0.0;
    o->box_sum = 0.0;
    o->box_count = 0;
    o->profile = (uint32_t)cyc_apu_effective_profile();
    const double dt = 1.0 / rate;
    o->a90 = rc90 / (dt + rc90);
    o->a440 = rc440 / (dt + rc440);
    o->b14k = dt / (dt + rc14k);
    o->a37 = rc37 / (dt + rc37);
    apu_build_mix_tables();
}

// ---- [sample] --------------------------------------------------------------

static void apu_ring_push(int16_t v) {
    cyc_audio_ring_buffer *r = &cyc_audio_ring;
    const uint32_t next = (r->write_index + 1) & (CYC_AUDIO_RING_SIZE - 1);
    if (next == r->read_index) r->read_index = (r->read_index + 1) & (CYC_AUDIO_RING_SIZE - 1);
    r->samples[r->write_index] = v;
    r->write_index = next;
}

void cyc_apu_filter_push(double x) {
    cyc_audio_output_stage *o = &cyc_audio_output;
    o->hp90_out = (o->hp90_out + x - o->hp90_prev) * o->a90;
    o->hp90_prev = x;
    o->hp440_out = (o->hp440_out + o->hp90_out - o->hp440_prev) * o->a440;
    o->hp440_prev = o->hp90_out;
    o->hp37_out = (o->hp37_out + x - o->hp37_prev) * o->a37;
    o->hp37_prev = x;
    o->lp_out = o->lp_out + (o->hp440_out - o->lp_out) * o->b14k;
    const double y = (o->profile == 2 ? o->hp37_out : o->lp_out) * 30000.0;
    const double c = y > 32767.0 ? 32767.0 : (y < -32768.0 ? -32768.0 : y);
    apu_ring_push((int16_t)c);
}

// The box is full: its average becomes the next sample. Kept out of line, so
// that the paths adding to the box do not hold the filters' state.
[[gnu::noinline]] static void apu_sample_complete() {
    cyc_audio_output_stage *o = &cyc_audio_output;
    o->phase -= o->cycles_per_sample;
    const double x = o->box_sum / o->box_count;
    o->box_sum = 0.0;
    o->box_count = 0;
    cyc_apu_filter_push(x);
}

double cyc_apu_mix_levels() {
    uint8_t l[5];
    cyc_apu_channel_levels(l);
    // Single-precision sum, as the mix has always been built.
    const float m = cyc_apu_pulse_table[l[0] + l[1]] + cyc_apu_tnd_table[3 * l[2] + 2 * l[3] + l[4]];
    cyc_apu_last_mix = (double)m;
    cyc_apu_last_dmc_level = l[4];
    cyc_apu_mix_dirty = 0;
    return cyc_apu_last_mix;
}

void apu_sample() {
    cyc_apu_run_timers();
    cyc_audio_output_stage *o = &cyc_audio_output;
    const double mix =
        cyc_apu_mix_dirty || cyc_apu.dmc_level != cyc_apu_last_dmc_level ? cyc_apu_mix_levels() : cyc_apu_last_mix;
    o->box_sum += cyc_cart_expansion_audio_sample() + mix;
    o->box_count++;
    o->phase += 1.0;
    if (o->phase >= o->cycles_per_sample) apu_sample_complete();
}

// Counted the way the per-cycle path counts, one 1.0 at a time, so that a
// bulk span and single cycles round identically.
uint32_t cyc_apu_output_cycles_to_sample() {
    const cyc_audio_output_stage *o = &cyc_audio_output;
    double phase = o->phase;
    uint32_t k = 0;
    do {
        phase += 1.0;
        k++;
    } while (phase < o->cycles_per_sample);
    return k;
}

void cyc_apu_output_quiet_cycle() {
    cyc_audio_output_stage *o = &cyc_audio_output;
    o->box_sum += cyc_apu_last_mix;
    o->box_count++;
    o->phase += 1.0;
    if (o->phase >= o->cycles_per_sample) apu_sample_complete();
}

// x lies on the grid of 2^-bits (and is small enough to be scaled exactly).
static bool apu_on_grid(double x, double scale) {
    const double t = x * scale;
    return t >= 0.0 && t < 9007199254740992.0 && t == (double)(int64_t)t;
}

// The sample period and the mix last found on their grids: most blocks come
// with the same two, whose test need not be made again.
static struct {
    double cps, mix;
} apu_grid_known = {-1.0, -1.0};

void cyc_apu_output_add_quiet(uint32_t s) {
    cyc_audio_output_stage *o = &cyc_audio_output;
    const double mix = cyc_apu_last_mix;
    const double cps = o->cycles_per_sample;
    // A mix is a single-precision sum of levels of at least 2^-8, so it lies
    // on the grid of 2^-31, and a box of under 64 of them adds up without
    // rounding: k cycles add mix * k. The phase starts each sample below 1 on
    // the grid of 2^-47 and stays under 64, where adding 1.0 never rounds:
    // k cycles add k. Otherwise the cycles are added one by one.
    // Once a box holds so, it does after each step below, and a new box
    // starts on the grids with its phase below 1.
    const double g31 = 2147483648.0, g47 = 140737488355328.0;
    if (s > 2 && o->phase < cps && o->box_sum < 64.0 && o->box_count < 64 && apu_on_grid(o->phase, g47) &&
        apu_on_grid(o->box_sum, g31)) {
        if (cps != apu_grid_known.cps || mix != apu_grid_known.mix) {
            if (!(cps >= 1.0 && cps < 63.0 && apu_on_grid(cps, g47) && apu_on_grid(mix, g31))) goto cycles;
            apu_grid_known = {cps, mix};
        }
        for (;;) {
            // The cycles up to the sample's own, included: cps - phase is
            // exact on the grid, and k its ceiling.
            const double d = cps - o->phase;
            uint32_t k = (uint32_t)d;
            if ((double)k < d) k++;
            if (s < k) {
                o->box_sum += mix * s;
                o->box_count += s;
                o->phase += s;
                return;
            }
            o->box_sum += mix * k;
            o->box_count += k;
            o->phase += k;
            s -= k;
            apu_sample_complete();
            if (s == 0) return;
        }
    }
cycles:
    for (uint32_t i = 0; i < s; i++) cyc_apu_output_quiet_cycle();
}

// ---- [ring] ----------------------------------------------------------------

uint64_t cyc_audio_ring_read(int16_t *out, uint64_t n) {
    cyc_audio_ring_buffer *r = &cyc_audio_ring;
    uint64_t copied = 0;
    while (copied < n && r->read_index != r->write_index) {
        out[copied++] = r->samples[r->read_index];
        r->read_index = (r->read_index + 1) & (CYC_AUDIO_RING_SIZE - 1);
    }
    return copied;
}

// ---- [state] ---------------------------------------------------------------

namespace {

// The state's fields before its ring: all that a restore checks, and all it
// takes besides the samples. A save and a restore touch the ring's 64 KB
// once, not through a copy of the whole state.
struct output_head {
    uint32_t version, on, profile, box_count, ring_write, ring_read;
    double cycles_per_sample, phase, box_sum;
    double hp90_prev, hp90_out;
    double hp440_prev, hp440_out;
    double lp_out;
    double hp37_prev, hp37_out;
};
static_assert(sizeof(output_head) == offsetof(cyc_audio_output_state, ring));
static_assert(offsetof(output_head, cycles_per_sample) == offsetof(cyc_audio_output_state, cycles_per_sample));
static_assert(offsetof(output_head, hp37_out) == offsetof(cyc_audio_output_state, hp37_out));

bool apu_filter_ok(double v) {
    return std::isfinite(v) && std::fabs(v) <= state_limit;
}

bool apu_output_state_valid(const output_head *s) {
    const cyc_audio_output_stage *o = &cyc_audio_output;
    if (s->version != 1 || s->on > 1) return false;
    if (!(s->profile == 1 || s->profile == 2 || (s->on == 0 && s->profile == 0))) return false;
    const double cps = s->cycles_per_sample;
    if (!std::isfinite(cps) || cps < 0.0 || (s->on == 1 && cps < 1.0)) return false;
    if (!std::isfinite(s->phase) || s->phase < 0.0) return false;
    if (cps != 0.0 ? s->phase >= cps : s->phase != 0.0) return false;
    if (!std::isfinite(s->box_sum) || std::fabs(s->box_sum) > (s->box_count + 1.0) * state_limit) return false;
    if ((double)s->box_count > std::ceil(cps)) return false;
    if (s->ring_write >= CYC_AUDIO_RING_SIZE || s->ring_read >= CYC_AUDIO_RING_SIZE) return false;
    const double filters[7] = {s->hp90_prev, s->hp90_out, s->hp440_prev, s->hp440_out,
                               s->lp_out,    s->hp37_prev, s->hp37_out};
    for (double v : filters)
        if (!apu_filter_ok(v)) return false;
    // A state taken at another sample rate would replay at the wrong pitch.
    if (o->on && s->on == 1 && cps != o->cycles_per_sample) return false;
    return true;
}

}  // namespace

void cyc_apu_output_save_fields(uint8_t *dst) {
    const cyc_audio_output_stage *o = &cyc_audio_output;
    output_head s;
    memset(&s, 0, sizeof s);
    s.version = 1;
    s.on = o->on;
    s.profile = o->profile;
    s.box_count = o->box_count;
    s.ring_write = cyc_audio_ring.write_index;
    s.ring_read = cyc_audio_ring.read_index;
    s.cycles_per_sample = o->cycles_per_sample;
    s.phase = o->phase;
    s.box_sum = o->box_sum;
    s.hp90_prev = o->hp90_prev;
    s.hp90_out = o->hp90_out;
    s.hp440_prev = o->hp440_prev;
    s.hp440_out = o->hp440_out;
    s.lp_out = o->lp_out;
    s.hp37_prev = o->hp37_prev;
    s.hp37_out = o->hp37_out;
    memcpy(dst, &s, sizeof s);
}

const int16_t *cyc_apu_output_samples() { return cyc_audio_ring.samples; }

uint64_t cyc_apu_output_save(uint8_t *dst, uint64_t cap) {
    if (dst && cap >= sizeof(cyc_audio_output_state)) {
        cyc_apu_output_save_fields(dst);
        memcpy(dst + offsetof(cyc_audio_output_state, ring), cyc_audio_ring.samples, sizeof cyc_audio_ring.samples);
    }
    return sizeof(cyc_audio_output_state);
}

bool cyc_apu_output_restore_fields(const uint8_t *src, uint64_t len, bool apply, int16_t **samples) {
    if (samples) *samples = nullptr;
    if (!src || len != sizeof(cyc_audio_output_state)) return false;
    output_head s;
    memcpy(&s, src, sizeof s);
    if (!apu_output_state_valid(&s)) return false;
    if (!apply) return true;
    cyc_audio_output_stage *o = &cyc_audio_output;
    if (s.on != o->on || s.cycles_per_sample != o->cycles_per_sample) {
        // The saved stage does not fit the running one: start from silence.
        o->phase = o->box_sum = 0.0;
        o->box_count = 0;
        o->hp90_prev = o->hp90_out = o->hp440_prev = o->hp440_out = 0.0;
        o->lp_out = o->hp37_prev = o->hp37_out = 0.0;
        memset(&cyc_audio_ring, 0, sizeof cyc_audio_ring);
    } else {
        cyc_audio_ring.write_index = s.ring_write;
        cyc_audio_ring.read_index = s.ring_read;
        if (samples) *samples = cyc_audio_ring.samples;
        o->phase = s.phase;
        o->box_sum = s.box_sum;
        o->box_count = s.box_count;
        o->hp90_prev = s.hp90_prev;
        o->hp90_out = s.hp90_out;
        o->hp440_prev = s.hp440_prev;
        o->hp440_out = s.hp440_out;
        o->lp_out = s.lp_out;
        o->hp37_prev = s.hp37_prev;
        o->hp37_out = s.hp37_out;
    }
    // A loaded state: the quiet span worked out before it no longer holds.
    cyc_apu_mix_dirty = 1;
    cyc_apu_mix.quiet_left = 0;
    return true;
}

bool cyc_apu_output_restore(const uint8_t *src, uint64_t len, bool apply) {
    int16_t *samples = nullptr;
    if (!cyc_apu_output_restore_fields(src, len, apply, &samples)) return false;
    if (samples) memcpy(samples, src + offsetof(cyc_audio_output_state, ring), sizeof cyc_audio_ring.samples);
    return true;
}
