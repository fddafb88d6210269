// Namco 163 sound: up to eight wavetable channels in the chip's RAM, one
// updated every 15 CPU cycles; only the channel updated last sounds.
#include <cmath>

#include "cartridge/expansion_audio.h"

void cyc_board_n163_audio_tick(uint8_t ram[128], uint8_t *div, uint8_t *channel, int16_t *out) {
    if (++*div < 15) return;
    *div = 0;
    int c = *channel & 7;
    uint8_t *ch = &ram[0x40 + 8 * c];
    uint32_t freq = ch[0] | ch[2] << 8 | (ch[4] & 3u) << 16;
    uint32_t phase = ch[1] | ch[3] << 8 | (uint32_t)ch[5] << 16;
    uint32_t length = (256u - (ch[4] & 0xFC)) << 16;
    phase = (phase + freq) % length;
    ch[1] = (uint8_t)phase;
    ch[3] = (uint8_t)(phase >> 8);
    ch[5] = (uint8_t)(phase >> 16);
    uint32_t k = ((phase >> 16) + ch[6]) & 0xFF;
    uint8_t byte = ram[k >> 1];
    int sample = (k & 1) ? byte >> 4 : byte & 0x0F;
    *out = (int16_t)((sample - 8) * (ch[7] & 0x0F));
    int active = ((ram[127] >> 4) & 7) + 1;
    *channel = (uint8_t)(c - 1 >= 8 - active ? c - 1 : 7);
}

double cyc_board_n163_audio_level(int16_t out, uint8_t submapper) {
    double db;
    switch (submapper) {
    case 0: case 1: case 3: db = 12.0; break;
    case 4: db = 16.5; break;
    case 5: db = 18.75; break;
    default: return 0.0;  // 2: no sound; unknown submappers likewise
    }
    return out * std::pow(10.0, db / 20) * 0.1488 / 225;
}
