// Replay recording's cost, measured (a program, not a test): a window
// session on the demo cartridge through the window's frame calls, recorded
// into a scratch folder, with the recorder's own summary at the end and the
// parts of its cost timed alone.
//
//   bench_replay [FRAMES]    (default 36000: ten minutes of play)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "driver/replay.h"
#include "driver/state.h"
#include "machine/blocks.h"
#include "machine/machine.h"
#include "platform/plat.h"
#include "replay_harness.h"

namespace {

double ms_since(uint64_t start) {
    return (double)(SDL_GetPerformanceCounter() - start) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

}  // namespace

int main(int argc, char **argv) {
    const long frames = argc > 1 ? atol(argv[1]) : 36000;
    char folder[] = "/tmp/tobrin-bench-replay-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("TOBRIN_REPLAY_DIR", folder, 1);
    if (!harness_boot(harness_read_image(DEMO_ROM))) {
        fprintf(stderr, "cannot boot %s\n", DEMO_ROM);
        return 1;
    }
    // The parts alone, on the booted machine.
    for (int i = 0; i < 120; i++) cyc_machine_run_frame();
    const int reps = 200;
    uint64_t t = SDL_GetPerformanceCounter();
    uint64_t sink = 0;
    for (int i = 0; i < reps; i++) sink += cyc_machine_memory_hash();
    const double mem = ms_since(t) * 1000.0 / reps;
    t = SDL_GetPerformanceCounter();
    for (int i = 0; i < reps; i++) sink += cyc_machine_timing_hash();
    const double timing = ms_since(t) * 1000.0 / reps;
    size_t length = 0;
    t = SDL_GetPerformanceCounter();
    for (int i = 0; i < reps; i++) {
        uint8_t *state = nullptr;
        char message[200];
        if (!cyc_state_save_buffer(&state, &length, message, sizeof message)) return 1;
        free(state);
    }
    const double save = ms_since(t) / reps;
    printf("parts: memory hash %.1f us, timing hash %.1f us, checkpoint serialisation %.3f ms (%zu bytes)%s\n", mem,
           timing, save, length, sink == 1 ? " " : "");

    if (!cyc_replay_init("bench")) return 1;
    for (long i = 0; i < frames; i++) {
        const uint8_t pad = i % 97 < 10 ? 0x80 : i % 61 < 20 ? 0x02 : i % 53 < 5 ? 0x40 : 0;
        harness_frame(pad);
    }
    cyc_replay_stop();
    plat_remove_tree(folder);
    return 0;
}
