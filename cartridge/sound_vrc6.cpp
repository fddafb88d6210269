// Konami VRC6 sound: two pulses with eight duty settings and a saw.
#include <cstring>

#include "cartridge/expansion_audio.h"

// Keeps three registers per channel and counts each channel's timer down on every tick. A timer
// that runs out reloads from its period and moves the channel one step on, if enabled. The level
// call then sums the two pulses and the saw from the stored steps and accumulator. Reset must run
// before the first tick.
void cyc_board_vrc6_audio_reset(cyc_board_vrc6_audio *a) {
    memset(a, 0, sizeof *a);
    a->vrc6_step[0] = a->vrc6_step[1] = 15;
}

void cyc_board_vrc6_audio_write(cyc_board_vrc6_audio *a, int index, uint8_t value) {
    if (index < 0 || index > 8) return;
    a->vrc6_regs[index] = value;
    if (index % 3 == 2 && !(value & 0x80)) {  // disabling restarts the channel
        int ch = index / 3;
        if (ch < 2) {
            a->vrc6_step[ch] = 15;
        } else {
            a->vrc6_step[2] = 0;
            a->vrc6_acc = 0;
        }
    }
}

void cyc_board_vrc6_audio_control(cyc_board_vrc6_audio *a, uint8_t value) { a->vrc6_ctrl = value & 7; }

void cyc_board_vrc6_audio_tick(cyc_board_vrc6_audio *a) {
    if (a->vrc6_ctrl & 1) return;  // halted
    // Bit 2 wins over bit 1: period 0xABC becomes 0xA with shift 8, 0xAB with shift 4.
    int h = (a->vrc6_ctrl & 4) ? 8 : (a->vrc6_ctrl & 2) ? 4 : 0;
    for (int ch = 0; ch < 3; ch++) {
        if (a->vrc6_timer[ch] != 0) {
            a->vrc6_timer[ch]--;
            continue;
        }
        const uint8_t *r = &a->vrc6_regs[3 * ch];
        // Reloading at zero makes a period of p last p + 1 ticks, and disabled channels reload
        // too.
        a->vrc6_timer[ch] = (uint16_t)((r[1] | (r[2] & 0x0F) << 8) >> h);
        if (!(r[2] & 0x80)) continue;
        if (ch < 2) {
            a->vrc6_step[ch] = (a->vrc6_step[ch] - 1) & 15;
        } else {
            uint8_t s = a->vrc6_step[2];
            if (s >= 13) {
                a->vrc6_step[2] = 0;
                a->vrc6_acc = 0;
            } else {
                a->vrc6_step[2] = s + 1;
                // Odd steps 1 to 11 add the rate, six times per 14-step cycle; rates above 42
                // overflow the 8-bit accumulator and wrap.
                if (s & 1) a->vrc6_acc = (uint8_t)(a->vrc6_acc + (a->vrc6_regs[6] & 0x3F));
            }
        }
    }
}

static int pulse_output(const cyc_board_vrc6_audio *a, int ch) {
    const uint8_t *r = &a->vrc6_regs[3 * ch];
    if (!(r[2] & 0x80)) return 0;
    // Duty d is high for steps d down to 0, so 3 gives 4 of 16; bit 7 forces high.
    bool high = (r[0] & 0x80) || ((r[0] >> 4) & 7) >= a->vrc6_step[ch];
    return high ? r[0] & 0x0F : 0;
}

double cyc_board_vrc6_audio_level(const cyc_board_vrc6_audio *a) {
    // The saw needs no enable check, as disabling it clears the accumulator.
    int s = (a->vrc6_acc >> 3) + pulse_output(a, 0) + pulse_output(a, 1);
    return -(s * 0.00992);
}

void cyc_board_vrc6_audio_dump(FILE *f, const cyc_board_vrc6_audio *a) {
    fprintf(f, "cart.vrc6.control %u\n", a->vrc6_ctrl);
    fprintf(f, "cart.vrc6.accumulator %u\n", a->vrc6_acc);
    for (unsigned ch = 0; ch < 3; ch++) {
        const uint8_t *r = &a->vrc6_regs[3 * ch];
        fprintf(f, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", ch, r[0], r[1], r[2], a->vrc6_timer[ch],
                a->vrc6_step[ch]);
    }
}
