// Rollback replay figures: a program, not a test. The demo cartridge runs as
// a match runs it (translated, tracing on); then, many times over for each length N of
// 1, 4, 8, 16 and 32 frames, the snapshot ring's oldest snapshot is restored
// and N frames replayed with a digest and a snapshot after each, as an
// episode does. Printed per N: the replay's time (median, and the fastest
// and slowest replay), how many times faster than real time it runs, and
// its parts: the frames and the saves with their digests (means; a digest
// packs the blob, which the snapshot after it then takes), and the median
// load and snapshot (the ring keeps each blob packed). Targets: an 8-frame replay
// within 8 ms, and the snapshot ring's save (a capture) and load (a
// restore) within 30 us each.
//
// Under callgrind only the 8-frame replays are counted, so Ir / repeats is
// the instruction cost of one, free of machine noise:
//   valgrind --tool=callgrind --collect-atstart=no bench_rollback 5
//
//   bench_rollback [repeats]   (default 20)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/build_info.h"
#include "driver/netplay/netplay_internal.h"
#include "driver/state.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/trace.h"
#include "net/session/nes/cycle_rollback.h"
#include "net/session/rollback/knet_snap.h"
#include "platform/plat.h"
#include "state_machine.h"

namespace {

double ms_since(uint64_t t0) { return (double)(plat_monotonic_ns() - t0) / 1e6; }

// The pad of frame f: something changes every few frames.
uint8_t pad_of(uint32_t f) { return (uint8_t)((f / 7) % 3 == 0 ? 0x81 : (f / 5) % 2 ? 0x42 : 0); }

constexpr uint32_t BASE_TICK = 1000;  // the tick of the snapshot every replay restores

}  // namespace

int main(int argc, char **argv) {
    int repeats = argc > 1 ? atoi(argv[1]) : 20;
    if (repeats < 1) repeats = 1;
    const std::vector<uint8_t> image = state_read_image(DEMO_ROM);
    if (image.empty() || !state_boot(image, 1)) {
        fprintf(stderr, "bench_rollback: cannot run %s\n", DEMO_ROM);
        return 2;
    }
    // The translated code of the demo runs, as in the program.
    char msg[160];
    if (!cyc_native_install_tables(&cyc_build_native_tables, msg, sizeof msg)) {
        fprintf(stderr, "bench_rollback: %s\n", msg);
        return 2;
    }
    nes_netplay_install_machine();
    cyc_trace_enabled = 1;
    for (uint32_t f = 0; f < 120; f++) {
        cyc_machine_set_pad(0, pad_of(f));
        cyc_machine_run_frame();
    }
    cycle_rollback_invalidate();
    knet_snap_ring *ring = knet_snap_create(64);
    if (!ring || !knet_snap_capture(ring, BASE_TICK, &cycle_rollback_snap_host)) return 2;
    uint64_t size = 0;
    knet_snap_find(ring, BASE_TICK, &size);
    size_t blob_size = 0;
    cycle_rollback_save(&blob_size);
    const double frame_ms = 1000.0 / 60.0988;
    printf("bench_rollback: demo cartridge, state blob %zu bytes (%llu in the ring), %d replays per length\n", blob_size,
           (unsigned long long)size, repeats);
    bool met = true;
    for (uint32_t n : {1u, 4u, 8u, 16u, 32u}) {
        double run = 0, digest = 0;
        std::vector<double> replays, loads, snaps;
        if (n == 8) CALLGRIND_TOGGLE_COLLECT;
        for (int r = 0; r < repeats; r++) {
            const uint64_t t_replay = plat_monotonic_ns();
            uint64_t t0 = plat_monotonic_ns();
            if (knet_snap_restore(ring, BASE_TICK, &cycle_rollback_snap_host) != 1) return 2;
            loads.push_back(ms_since(t0));
            for (uint32_t i = 0; i < n; i++) {
                cycle_rollback_invalidate();
                t0 = plat_monotonic_ns();
                cyc_machine_set_pad(0, pad_of(120 + i));
                cyc_machine_run_frame();
                run += ms_since(t0);
                // The after-tick digest makes the blob that the snapshot
                // then copies, as in a match.
                t0 = plat_monotonic_ns();
                cycle_rollback_master_digest();
                digest += ms_since(t0);
                t0 = plat_monotonic_ns();
                knet_snap_capture(ring, BASE_TICK + 1 + i, &cycle_rollback_snap_host);
                snaps.push_back(ms_since(t0));
            }
            replays.push_back(ms_since(t_replay));
            knet_snap_drop_after(ring, BASE_TICK);
        }
        if (n == 8) CALLGRIND_TOGGLE_COLLECT;
        const auto median_of = [](std::vector<double> &v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double median = median_of(replays);
        run /= repeats, digest /= repeats;
        const double snap_us = median_of(snaps) * 1000.0, load_us = median_of(loads) * 1000.0;
        printf("N=%-2u replay %7.2f ms (%.2f .. %.2f)  %5.1fx real time  frames %6.2f ms  load %6.1f us  "
               "saves+digests %6.2f ms  snapshot %6.1f us\n",
               n, median, replays.front(), replays.back(), n * frame_ms / median, run, load_us, digest, snap_us);
        if (n == 8 && median > 8.0) met = false;
        if (snap_us > 30.0 || load_us > 30.0) met = false;
    }
    // The snapshot's save and load back to back, with the caches warm:
    // within a replay the frames between two of them push the blobs out.
    std::vector<double> saves, loads;
    for (int r = 0; r < 200; r++) {
        cycle_rollback_save(nullptr);  // the blob made before the clock starts; the snapshot packs it
        uint64_t t0 = plat_monotonic_ns();
        knet_snap_capture(ring, BASE_TICK + 1, &cycle_rollback_snap_host);
        saves.push_back(ms_since(t0));
        t0 = plat_monotonic_ns();
        if (knet_snap_restore(ring, BASE_TICK, &cycle_rollback_snap_host) != 1) return 2;
        loads.push_back(ms_since(t0));
    }
    std::sort(saves.begin(), saves.end());
    std::sort(loads.begin(), loads.end());
    printf("back to back: snapshot %.1f us, load %.1f us (medians of 200)\n", saves[100] * 1000.0, loads[100] * 1000.0);
    cycle_rollback_timing_line("bench");
    printf("targets (8 frames within 8 ms, a snapshot's save and load within 30 us each): %s\n",
           met ? "met" : "missed");
    knet_snap_free(ring);
    return 0;
}
