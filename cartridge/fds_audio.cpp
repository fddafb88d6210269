// The disk system's sound channel: a 64-step wavetable voice with a volume
// envelope, and a frequency modulator with its own envelope and table, run
// once per CPU cycle. Its registers are in the record's disk block; the
// output stage's filter and the step counters stay here.
#include <cmath>
#include <cstring>

#include "cartridge/cart.h"
#include "cartridge/event_kinds.h"
#include "cartridge/fds.h"

namespace {

uint8_t &held_level = cyc_fds_output.held_level;
uint8_t &low_pass = cyc_fds_output.low_pass;
double &filtered = cyc_fds_output.filtered;
uint32_t &wave_steps = cyc_fds_output.wave_steps;
uint32_t &mod_steps = cyc_fds_output.mod_steps;

// The multipliers are scaled so that 36 at the full gain of 32 gives 1152, the divisor in
// cyc_fds_audio_update_level. A sample of 63 at full gain thus comes out as 63, 42, 29 or 24 for
// master volumes 0 to 3.
constexpr int volume_multiplier[4] = {36, 24, 17, 14};
constexpr int mod_step[8] = {0, 1, 2, 4, 0, -4, -2, -1};  // 4: reset

inline cyc_fds_sound &snd() {
    return cyc_fds_regs_block().sound;
}

// CPU cycles between two gain steps. At master speed 232, speed 0 gives 1856 cycles and speed 63
// gives 118784, which is why the timers need more than 16 bits.
int32_t envelope_period(uint8_t speed) {
    return (int32_t)(speed + 1) * snd().master_speed * 8;
}

// Keeps the low seven bits as a signed number from -64 to 63, so the modulation counter wraps
// around instead of saturating: 63 + 1 becomes -64, and $7F becomes -1.
int8_t wrap7(int v) {
    v &= 0x7F;
    return (int8_t)(v >= 64 ? v - 128 : v);
}

// One cycle of an envelope that runs: at the end of its period the gain
// steps towards 32 or 0 (event fds.env `which` on a change). True when the
// period ended.
bool step_envelope(uint8_t off, uint8_t rising, uint8_t speed, int32_t *timer, uint8_t *gain, int which) {
    // The test for `off` comes first, so a switched-off envelope's timer stands still.
    if (off || --*timer > 0) return false;
    *timer = envelope_period(speed);
    const uint8_t before = *gain;
    if (rising) {
        // A gain written directly can be as high as 63. Above 32 a rising envelope leaves it
        // alone, while a falling one still counts it down.
        if (*gain < 32) ++*gain;
    } else if (*gain > 0) {
        --*gain;
    }
    if (*gain != before) cyc_fds_event_sink(CYC_EV_FDS_ENV, which, *gain, 0);
    return true;
}

}  // namespace

// Sets only the master speed, the filter and the step counters; the other sound registers and the
// two profile flags keep their values.
void cyc_fds_audio_reset() {
    snd().master_speed = 232;
    filtered = 0.0;
    wave_steps = mod_steps = 0;
}

void cyc_fds_audio_set_profile(int profile) {
    // held_level selects a different order of work throughout the channel: the level freezes while
    // wave RAM is open for writing, a halt rewinds the wave at the register write, and pitch
    // writes recompute the modulation at once.
    held_level = profile == 1 || profile == 2;
    low_pass = profile == 2;
}

// Turns counter, gain and pitch into the signed amount that the tick adds to the pitch. With
// counter 10, gain 5 and pitch $100, the product 50 gives 3 remainder 2, which is raised to 5; 5 *
// 256 / 64 then gives mod_out 20.
void cyc_fds_audio_mod_update(uint16_t pitch) {
    cyc_fds_sound &s = snd();
    int product = s.mod_counter * s.mod_gain;
    int t = product >> 4;  // floor of the division by 16
    if ((product & 0x0F) && !(t & 0x80)) t += s.mod_counter < 0 ? -1 : 2;
    // Folds the factor into -64..191. At -64 the result is exactly minus the pitch, which brings
    // the wave to a stop.
    if (t >= 192)
        t -= 256;
    else if (t < -64)
        t += 256;
    int x = t * pitch;
    int out = x >> 6;  // floor of the division by 64
    // Bit 5 is half of the divisor 64, so this rounds to nearest: 96 / 64 becomes 2.
    if (x & 0x20) out++;
    s.mod_out = out;
}

void cyc_fds_audio_update_level() {
    cyc_fds_sound &s = snd();
    if (held_level && s.wave_write) return;
    // Direct writes can set a gain up to 63, but anything over 32 sounds like 32. Sample 40 at
    // master volume 1 and gain 16 gives 40 * 24 * 16 / 1152, cut down to 13.
    int gain = s.vol_gain < 32 ? s.vol_gain : 32;
    s.level = (uint8_t)(s.wave[s.wave_pos & 63] * volume_multiplier[s.master_vol & 3] * gain / 1152);
}

void cyc_fds_audio_write(uint16_t address, uint8_t value) {
    cyc_fds_sound &s = snd();
    if (address >= 0x4040 && address <= 0x407F) {
        // Wave RAM takes writes only while $4089 bit 7 is set; otherwise the write is dropped.
        if (s.wave_write) s.wave[address & 63] = value & 63;
        return;
    }
    if (address < 0x4080 || address > 0x408A) return;
    s.regs[address - 0x4080] = value;
    switch (address) {
        case 0x4080:
            s.vol_inc = (value >> 6) & 1;
            s.vol_off = (value >> 7) & 1;
            s.vol_speed = value & 63;
            s.vol_timer = envelope_period(s.vol_speed);
            // With the envelope off, the speed field is the gain itself and applies at once.
            if (s.vol_off) s.vol_gain = s.vol_speed;
            if (held_level) cyc_fds_audio_mod_update(s.wave_freq);
            break;
        case 0x4082:
            // The pitch has 12 bits, low byte here and high four bits in $4083: $34 and then $02
            // give $234.
            s.wave_freq = (uint16_t)((s.wave_freq & 0xF00) | value);
            if (held_level) cyc_fds_audio_mod_update(s.wave_freq);
            break;
        case 0x4083:
            s.env_disabled = (value >> 6) & 1;
            s.halt = (value >> 7) & 1;
            // In this mode the tick does not rewind a halted wave, so the rewind has to happen
            // here.
            if (held_level && s.halt) s.wave_pos = 0;
            // Disabled envelopes do not count, so reloading both timers makes them begin with a
            // whole period once they are enabled again.
            if (s.env_disabled) {
                s.vol_timer = envelope_period(s.vol_speed);
                s.mod_timer = envelope_period(s.mod_speed);
            }
            s.wave_freq = (uint16_t)((s.wave_freq & 0x0FF) | (value & 15) << 8);
            if (held_level) cyc_fds_audio_mod_update(s.wave_freq);
            break;
        case 0x4084:
            s.mod_inc = (value >> 6) & 1;
            s.mod_off = (value >> 7) & 1;
            s.mod_speed = value & 63;
            s.mod_timer = envelope_period(s.mod_speed);
            if (s.mod_off) s.mod_gain = s.mod_speed;
            cyc_fds_audio_mod_update(s.wave_freq);
            break;
        case 0x4085:
            s.mod_counter = wrap7(value);
            cyc_fds_audio_mod_update(s.wave_freq);
            break;
        case 0x4086:
            s.mod_freq = (uint16_t)((s.mod_freq & 0xF00) | value);
            break;
        case 0x4087:
            s.mod_disabled = (value >> 7) & 1;
            s.mod_freq = (uint16_t)((s.mod_freq & 0x0FF) | (value & 15) << 8);
            // The next table step after the modulator restarts then needs a full 65536 to
            // accumulate.
            if (s.mod_disabled) s.mod_acc = 0;
            break;
        case 0x4088:
            // The table is written at the same position the tick plays from, so writes count only
            // while the modulator is stopped. Each write fills two neighbouring entries, and 32
            // writes go once round the 64.
            if (s.mod_disabled) {
                s.mod_table[s.mod_pos & 63] = value & 7;
                s.mod_table[(s.mod_pos + 1) & 63] = value & 7;
                s.mod_pos = (uint8_t)((s.mod_pos + 2) & 63);
            }
            break;
        case 0x4089:
            s.wave_write = (value >> 7) & 1;
            s.master_vol = value & 3;
            break;
        case 0x408A:
            // Running timers keep their count; the new speed enters at their next reload.
            s.master_speed = value;
            break;
        default:
            break;
    }
}

// Returns 1 if the address is readable here, else 0 with *value untouched. The top two bits of
// *value are kept from the caller, so it must be set beforehand. With wave RAM closed, every wave
// address reads the sample being played.
int cyc_fds_audio_read(uint16_t address, uint8_t *value) {
    const cyc_fds_sound &s = snd();
    uint8_t v;
    if (address >= 0x4040 && address <= 0x407F)
        v = s.wave_write ? s.wave[address & 63] : s.wave[s.wave_pos & 63];
    else if (address == 0x4090)
        v = s.vol_gain;
    else if (address == 0x4092)
        v = s.mod_gain;
    else
        return 0;
    *value = (uint8_t)((*value & 0xC0) | (v & 0x3F));
    return 1;
}

// The order matters: envelopes, modulator, level, then wave position. The level is taken before
// the position moves, so a new sample is first heard one cycle later.
void cyc_fds_audio_tick() {
    cyc_fds_sound &s = snd();
    const uint16_t pitch = s.wave_freq;
    if (!s.halt && !s.env_disabled && s.master_speed != 0) {
        step_envelope(s.vol_off, s.vol_inc, s.vol_speed, &s.vol_timer, &s.vol_gain, 0);
        if (step_envelope(s.mod_off, s.mod_inc, s.mod_speed, &s.mod_timer, &s.mod_gain, 1))
            cyc_fds_audio_mod_update(pitch);
    }
    // The table steps when the 16-bit accumulator overflows, so a frequency of $100 steps every
    // 256 cycles. A halted wave does not stop this.
    if (!s.mod_disabled && s.mod_freq != 0) {
        uint32_t acc = (uint32_t)s.mod_acc + s.mod_freq;
        s.mod_acc = (uint16_t)acc;
        if (acc > 0xFFFF) {
            uint8_t entry = s.mod_table[s.mod_pos & 63] & 7;
            s.mod_counter = entry == 4 ? 0 : wrap7(s.mod_counter + mod_step[entry]);
            mod_steps++;
            s.mod_pos = (uint8_t)((s.mod_pos + 1) & 63);
            cyc_fds_audio_mod_update(pitch);
        }
    }
    // Can be zero or negative when the modulation outweighs the pitch; the wave then holds its
    // position.
    const int f = s.mod_out + pitch;
    if (held_level) {
        cyc_fds_audio_update_level();
        if (s.halt || f <= 0) return;
    } else {
        // Here halt rewinds the wave on every cycle, and an open wave RAM stops the position but
        // not the level. With held_level it is the other way round.
        if (s.halt) {
            s.wave_pos = 0;
            cyc_fds_audio_update_level();
            return;
        }
        cyc_fds_audio_update_level();
        if (f <= 0 || s.wave_write) return;
    }
    uint32_t acc = (uint32_t)s.wave_acc + (uint32_t)f;
    s.wave_acc = (uint16_t)acc;
    if (acc > 0xFFFF) {
        s.wave_pos = (uint8_t)((s.wave_pos + 1) & 63);
        wave_steps++;
    }
}

// The filtered path advances its state on each call, so its cutoff holds only when it is called
// once per CPU cycle.
double cyc_fds_audio_output() {
    const uint8_t level = snd().level;
    if (!low_pass) return level * 0.004;
    // A 2 kHz one-pole low-pass at the CPU rate.
    static const double a = 1.0 - std::exp(-0.007021210485778172);
    filtered += (level * 0.00566917917977328 - filtered) * a;
    return filtered;
}

void cyc_fds_audio_flush_events() {
    // One event sums up the steps since the last flush; only the modulator's count is capped to 16
    // bits.
    if (wave_steps || mod_steps)
        cyc_fds_event_sink(CYC_EV_FDS_AUDIO, (int)(mod_steps > 0xFFFF ? 0xFFFF : mod_steps), wave_steps, 0);
    wave_steps = mod_steps = 0;
}

void cyc_fds_audio_dump_text(FILE *f) {
    const cyc_fds_sound &s = snd();
    fprintf(f, "fds.vol speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u\n", s.vol_speed, s.vol_gain, s.vol_off,
            s.vol_inc, s.wave_freq, (unsigned)s.vol_timer);
    fprintf(f,
            "fds.mod speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u counter=%d disabled=%u pos=%u acc=%04X "
            "out=%d\n",
            s.mod_speed, s.mod_gain, s.mod_off, s.mod_inc, s.mod_freq, (unsigned)s.mod_timer, s.mod_counter,
            s.mod_disabled, s.mod_pos, s.mod_acc, s.mod_out);
    fprintf(f, "fds.sound master_speed=%02X env_disabled=%u halt=%u master_vol=%u wave_write=%u pos=%u acc=%04X out=%u\n",
            s.master_speed, s.env_disabled, s.halt, s.master_vol, s.wave_write, s.wave_pos, s.wave_acc, s.level);
    fputs("fds.wave", f);
    for (uint8_t w : s.wave) fprintf(f, " %02X", w);
    fputs("\nfds.mod_table ", f);
    for (uint8_t m : s.mod_table) fprintf(f, "%u", m);
    fputc('\n', f);
}

// Writes a fixed little-endian layout that does not depend on the struct's padding; `out` must
// hold 171 bytes. The master speed appears twice, at 10 and 21, and bytes 101 to 104 stay zero.
size_t cyc_fds_audio_state_bytes(uint8_t *out) {
    const cyc_fds_sound &s = snd();
    memset(out, 0, 171);
    auto put16 = [out](int at, uint32_t v) {
        out[at] = (uint8_t)v;
        out[at + 1] = (uint8_t)(v >> 8);
    };
    auto put32 = [out](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(v >> (8 * i));
    };
    out[0] = s.vol_speed;
    out[1] = s.vol_gain;
    out[2] = s.vol_off;
    out[3] = s.vol_inc;
    put16(4, s.wave_freq);
    put32(6, (uint32_t)s.vol_timer);
    out[10] = s.master_speed;
    out[11] = s.mod_speed;
    out[12] = s.mod_gain;
    out[13] = s.mod_off;
    out[14] = s.mod_inc;
    put16(15, s.mod_freq);
    put32(17, (uint32_t)s.mod_timer);
    out[21] = s.master_speed;
    out[22] = (uint8_t)s.mod_counter;
    out[23] = s.mod_disabled;
    out[24] = s.mod_pos;
    put16(25, s.mod_acc);
    memcpy(out + 27, s.mod_table, 64);
    put32(91, (uint32_t)s.mod_out);
    out[95] = s.wave_write;
    out[96] = s.env_disabled;
    out[97] = s.halt;
    out[98] = s.master_vol;
    put16(99, s.wave_acc);
    out[105] = s.wave_pos;
    out[106] = s.level;
    memcpy(out + 107, s.wave, 64);
    return 171;
}
