// Speed of the FM sound core as the VRC7 board runs it: six channels
// playing with vibrato, one update per sample at 49,716 Hz. Prints samples
// per second and the multiple of real time (the goal is at least 50).
//
//   bench_opll [seconds of audio, default 120]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cartridge/opll.h"

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 120.0;
    if (seconds <= 0) seconds = 120.0;
    const uint32_t rate = 49716;
    opll_core *c = opll_create(3579545, rate);
    if (!c) {
        fprintf(stderr, "bench_opll: no memory\n");
        return 1;
    }
    opll_set_chip_type(c, 1);
    opll_reset(c);
    opll_select_patch_set(c, 1);
    opll_set_mask(c, 0x3FC0);
    c->inp_step = c->out_step;

    static const uint8_t instruments[6] = {1, 3, 6, 10, 12, 15};
    static const uint16_t fnums[6] = {0x120, 0x0AC, 0x1C0, 0x156, 0x0E4, 0x101};
    long total = (long)(seconds * rate);
    long per_note = rate / 4;
    int64_t checksum = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < total; i++) {
        if (i % per_note == 0) {
            int k = (int)((i / per_note) % 6);
            for (int ch = 0; ch < 6; ch++) {
                int n = (ch + k) % 6;
                opll_write_register(c, 0x30 + ch, (uint8_t)(instruments[n] << 4 | (ch & 3)));
                opll_write_register(c, 0x10 + ch, fnums[n] & 0xFF);
                opll_write_register(c, 0x20 + ch, (uint8_t)(0x10 | (3 + ch % 3) << 1 | fnums[n] >> 8));
            }
        } else if (i % per_note == per_note / 2) {
            for (int ch = 0; ch < 6; ch++) opll_write_register(c, 0x20 + ch, c->reg[0x20 + ch] & ~0x10);
        }
        checksum += opll_calc(c);
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double per_second = total / elapsed;
    printf("opll: %ld samples in %.3f s: %.0f samples/s, %.1f x real time at %u Hz (checksum %lld)\n", total,
           elapsed, per_second, per_second / rate, rate, (long long)checksum);
    opll_destroy(c);
    return 0;
}
