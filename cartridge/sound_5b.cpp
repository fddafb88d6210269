// Sunsoft 5B sound: three square tones, a 17-bit noise and one envelope,
// all stepped every 16 CPU cycles.
#include <cmath>
#include <cstring>

#include "cartridge/expansion_audio.h"

// Runs three square tones that share one noise source and one envelope, all driven by sixteen
// registers. A write first latches an address, then stores data there. Each tick feeds a divider
// that steps the tone, envelope and noise counters, and the output call mixes the current state
// without changing it. Reset has to come first: it fills the volume table and seeds the noise
// register.
double cyc_board_5b_volume[32];

static void build_volume_table() {
    // Entry 31 is 10^0 = 1 once built, so it doubles as the "already filled" mark.
    if (cyc_board_5b_volume[31] != 0) return;
    cyc_board_5b_volume[0] = cyc_board_5b_volume[1] = 0;
    for (int j = 2; j < 32; j++) cyc_board_5b_volume[j] = std::pow(10.0, (j - 31) * 1.5 / 20);
}

void cyc_board_5b_audio_reset(cyc_board_5b_audio *a) {
    build_volume_table();
    memset(a, 0, sizeof *a);
    // An all-zero register would feed back only zeros and the noise would never start.
    a->s5b_lfsr = 1;
}

void cyc_board_5b_audio_address(cyc_board_5b_audio *a, uint8_t value) { a->s5b_address = value; }

void cyc_board_5b_audio_data(cyc_board_5b_audio *a, uint8_t value) {
    if (a->s5b_address > 15) return;
    a->s5b_regs[a->s5b_address] = value;
    if (a->s5b_address == 13) {  // a new shape restarts the envelope
        a->s5b_env_count = 0;
        a->s5b_env_up = (value >> 2) & 1;
        a->s5b_env_hold = 0;
        a->s5b_env_level = a->s5b_env_up ? 0 : 31;
    }
}

static void envelope_step(cyc_board_5b_audio *a) {
    uint32_t period = a->s5b_regs[11] | a->s5b_regs[12] << 8;
    // Comparing with >= lets a period lowered below the running count take effect at the next
    // step.
    if (++a->s5b_env_count < (period ? period : 1)) return;
    a->s5b_env_count = 0;
    if (a->s5b_env_hold) return;
    if (a->s5b_env_up && a->s5b_env_level <= 30) {
        a->s5b_env_level++;
        return;
    }
    if (!a->s5b_env_up && a->s5b_env_level != 0) {
        a->s5b_env_level--;
        return;
    }
    uint8_t shape = a->s5b_regs[13];
    bool alternate = shape & 2;
    if (!(shape & 8)) {  // no continue: silent from here on
        a->s5b_env_level = 0;
        a->s5b_env_hold = 1;
    } else if (shape & 1) {
        a->s5b_env_hold = 1;
        // The held end level: shapes 9 and 15 stay at 0, 11 and 13 at 31.
        a->s5b_env_level = (a->s5b_env_up != 0) == alternate ? 0 : 31;
    } else if (alternate) {
        // Only the direction flips here, so each peak and trough lasts two envelope periods.
        a->s5b_env_up ^= 1;
    } else {
        a->s5b_env_level = a->s5b_env_up ? 0 : 31;
    }
}

void cyc_board_5b_audio_tick(cyc_board_5b_audio *a) {
    if (++a->s5b_div < 16) return;
    a->s5b_div = 0;
    for (int ch = 0; ch < 3; ch++) {
        uint32_t period = a->s5b_regs[2 * ch] | (a->s5b_regs[2 * ch + 1] & 0x0F) << 8;
        if (++a->s5b_tone_count[ch] >= (period ? period : 1)) {
            a->s5b_tone_count[ch] = 0;
            a->s5b_tone_out ^= (uint8_t)(1u << ch);
        }
    }
    envelope_step(a);
    // Noise counts on every second step, half the rate of the tone counters.
    a->s5b_noise_half ^= 1;
    if (a->s5b_noise_half) return;
    uint32_t period = a->s5b_regs[6] & 0x1F;
    if (++a->s5b_noise_count >= (period ? period : 1)) {
        a->s5b_noise_count = 0;
        uint32_t l = a->s5b_lfsr;
        a->s5b_lfsr = (l >> 1) | (((l ^ (l >> 3)) & 1) << 16);
    }
}

double cyc_board_5b_audio_output(const cyc_board_5b_audio *a) {
    uint8_t mixer = a->s5b_regs[7];
    double sum = 0;
    for (int ch = 0; ch < 3; ch++) {
        // A set mixer bit holds its source high; with both set, the channel outputs a steady
        // level.
        bool tone = (mixer & (1u << ch)) || (a->s5b_tone_out & (1u << ch));
        bool noise = (mixer & (8u << ch)) || (a->s5b_lfsr & 1);
        if (!(tone && noise)) continue;
        uint8_t vol = a->s5b_regs[8 + ch];
        // Fixed volumes use the odd entries: 15 reads 31, 1 reads 3, and 0 is silent.
        int index = (vol & 0x10) ? (a->s5b_env_level & 31) : (vol & 0x0F) ? (vol & 0x0F) * 2 + 1 : 0;
        sum += cyc_board_5b_volume[index];
    }
    return sum * 0.1488;
}

void cyc_board_5b_audio_dump(FILE *f, const cyc_board_5b_audio *a) {
    fprintf(f, "cart.5b.address %02X\n", a->s5b_address);
    fprintf(f, "cart.5b.env %u up=%u hold=%u count=%u\n", a->s5b_env_level, a->s5b_env_up, a->s5b_env_hold,
            a->s5b_env_count);
    fprintf(f, "cart.5b.lfsr %05X\n", a->s5b_lfsr);
    for (unsigned i = 0; i < 16; i++) fprintf(f, "cart.5b.reg%X %02X\n", i, a->s5b_regs[i]);
}
