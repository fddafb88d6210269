// Speed of the machine in four configurations, on whole ROMs from power-on:
//
//   1 interpreter, every shortcut off (PPU full model, APU single ticks)
//   2 interpreter with the shortcuts (dot modes, fast cycles, batched cycles)
//   3 native code, unbatched
//   4 native code, batched (bulk PPU and APU advances)
//
// bench_speed_<name> carries the translation of one ROM, which is its native
// code (and its default ROM); bench_speed has none and runs the known-fetch
// stand-in of speed_harness.h on any ROM.
//
// Not a test: it prints frames per second. For a figure free of machine
// noise, run one configuration under callgrind; only the timed frames are
// collected, so Ir / frames is the cost of a frame:
//
//   valgrind --tool=callgrind --collect-atstart=no bench_speed --config 2 --frames 60 <rom>
//
// --trace keeps the trace hash as an online match does (every cycle and
// instruction folded); --silent runs without an audio output, as a headless
// run without a WAV file.
//
// Usage: bench_speed [--frames N] [--warmup N] [--config 1..4] [--trace] [--silent] [rom.nes...]
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "speed_harness.h"

namespace {

struct config {
    const char *name;
    speed_switches switches;
    speed_engine engine;
};

config configs[4] = {
    {"interpreter, shortcuts off", speed_all_off, SPEED_INTERPRETER},
    {"interpreter, shortcuts on", {false, false, true, false, false, false}, SPEED_INTERPRETER},
    {"native, unbatched", {false, false, true, true, false, false}, SPEED_KNOWN_FETCH},
    {"native, batched", speed_all_on, SPEED_KNOWN_FETCH},
};

bool parse_count(const char *text, long long *out) { return plat_parse_int(text, 1, 1000000, out); }

// Frames per second of one configuration on one ROM; -1 when it cannot run.
double measure(const std::string &rom, const config &c, int warmup, int frames, double *cycles_per_frame,
               double *native_share) {
    std::string why;
    speed_apply(c.switches);
    if (!speed_use_engine(c.engine) || !speed_start(rom, 0, &why)) {
        fprintf(stderr, "%s: %s\n", rom.c_str(), why.c_str());
        return -1;
    }
    for (int i = 0; i < warmup; i++) cyc_machine_run_frame();
    const uint64_t c0 = cyc_bus.cycles, n0 = cyc_stats.native_cycles;
    const uint64_t t0 = plat_monotonic_ns();
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < frames; i++) cyc_machine_run_frame();
    CALLGRIND_TOGGLE_COLLECT;
    const uint64_t t1 = plat_monotonic_ns();
    *cycles_per_frame = double(cyc_bus.cycles - c0) / frames;
    *native_share = double(cyc_stats.native_cycles - n0) / double(cyc_bus.cycles - c0);
    speed_apply(speed_all_on);
    speed_use_engine(SPEED_INTERPRETER);
    return frames / ((t1 - t0) / 1e9);
}

}  // namespace

int main(int argc, char **argv) {
    long long frames = 600, warmup = 60, only = 0;
    bool traced = false, silent = false;
    std::vector<std::string> roms;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) {
            if (!parse_count(argv[++i], &frames)) return 2;
        } else if (!strcmp(argv[i], "--warmup") && i + 1 < argc) {
            if (!plat_parse_int(argv[++i], 0, 1000000, &warmup)) return 2;
        } else if (!strcmp(argv[i], "--config") && i + 1 < argc) {
            if (!plat_parse_int(argv[++i], 1, 4, &only)) return 2;
        } else if (!strcmp(argv[i], "--trace")) {
            traced = true;
        } else if (!strcmp(argv[i], "--silent")) {
            silent = true;
        } else if (argv[i][0] == '-') {
            fprintf(stderr,
                    "usage: bench_speed [--frames N] [--warmup N] [--config 1..4] [--trace] [--silent] [rom.nes...]\n");
            return 2;
        } else {
            roms.push_back(argv[i]);
        }
    }
    if (speed_has_translation()) {
        configs[2] = {"translated, unbatched", {false, false, true, true, false, false}, SPEED_TRANSLATED};
        configs[3] = {"translated, batched", speed_all_on, SPEED_TRANSLATED};
    } else {
        configs[2].name = "known-fetch, unbatched";
        configs[3].name = "known-fetch, batched";
    }
    for (config &c : configs) {
        c.switches.traced = traced;
        c.switches.silent = silent;
    }
    if (roms.empty()) {
#ifdef SPEED_ROM
        roms.push_back(SPEED_ROM);
#else
        roms.push_back(DEMO_ROM);
        roms.push_back(std::string(TOBRIN_SHARED_ROMS) + "/AccuracyCoin/AccuracyCoin.nes");
#endif
    }
    for (const std::string &rom : roms) {
        printf("%s (%lld frames after %lld%s%s)\n", rom.c_str(), frames, warmup, traced ? ", traced" : "",
               silent ? ", silent" : "");
        double base = 0;
        for (int k = 0; k < 4; k++) {
            if (only && only != k + 1) continue;
            double cpf = 0, native_share = 0;
            double fps = measure(rom, configs[k], int(warmup), int(frames), &cpf, &native_share);
            if (fps < 0) break;
            if (k == 0) base = fps;
            printf("  %d %-28s %9.1f fps", k + 1, configs[k].name, fps);
            if (base > 0 && k > 0) printf("  x%.2f", fps / base);
            printf("  (%.0f CPU cycles a frame, %.0f%% native)\n", cpf, native_share * 100);
        }
    }
    return 0;
}
