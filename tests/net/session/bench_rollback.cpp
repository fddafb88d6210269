// Rollback replay figures: a program, not a test. The demo cartridge runs as
// a match runs it (tracing on); then, many times over for each length N of
// 1, 4, 8, 16 and 32 frames, a snapshot is loaded and N frames replayed with
// a snapshot and a digest after each, as an episode does. Printed per N: the
// replay's time, how many times faster than real time it runs, and the share
// of the load, the snapshots and the digests in it. Target: four times real
// time or better, an 8-frame replay within two frame periods (33 ms), and the
// load, snapshot and digest share under 25 %.
//   bench_rollback [repeats]   (default 20)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/state.h"
#include "machine/machine.h"
#include "machine/trace.h"
#include "net/session/nes/cycle_rollback.h"
#include "net/session/nes/netplay_internal.h"
#include "net/session/rollback/knet_snap.h"
#include "platform/plat.h"
#include "state_machine.h"

namespace {

double ms_since(uint64_t t0) { return (double)(plat_monotonic_ns() - t0) / 1e6; }

// The pad of frame f: something changes every few frames.
uint8_t pad_of(uint32_t f) { return (uint8_t)((f / 7) % 3 == 0 ? 0x81 : (f / 5) % 2 ? 0x42 : 0); }

}  // namespace

int main(int argc, char **argv) {
    int repeats = argc > 1 ? atoi(argv[1]) : 20;
    if (repeats < 1) repeats = 1;
    const std::vector<uint8_t> image = state_read_image(DEMO_ROM);
    if (image.empty() || !state_boot(image, 1)) {
        fprintf(stderr, "bench_rollback: cannot run %s\n", DEMO_ROM);
        return 2;
    }
    nes_netplay_install_machine();
    cyc_trace_enabled = 1;
    for (uint32_t f = 0; f < 120; f++) {
        cyc_machine_set_pad(0, pad_of(f));
        cyc_machine_run_frame();
    }
    cycle_rollback_invalidate();
    size_t size = 0;
    const uint8_t *current = cycle_rollback_save(&size);
    if (!current) return 2;
    std::vector<uint8_t> snapshot(current, current + size);
    knet_snap_ring *ring = knet_snap_create(64);
    const double frame_ms = 1000.0 / 60.0988;
    printf("bench_rollback: demo cartridge, state blob %zu bytes, %d replays per length\n", size, repeats);
    bool met = true;
    for (uint32_t n : {1u, 4u, 8u, 16u, 32u}) {
        double load = 0, run = 0, snap = 0, digest = 0;
        uint64_t t_all = plat_monotonic_ns();
        for (int r = 0; r < repeats; r++) {
            uint64_t t0 = plat_monotonic_ns();
            if (!cycle_rollback_load(snapshot.data(), snapshot.size())) return 2;
            load += ms_since(t0);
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
                knet_snap_capture(ring, i, &cycle_rollback_snap_host);
                snap += ms_since(t0);
            }
        }
        double total = ms_since(t_all) / repeats;
        load /= repeats, run /= repeats, snap /= repeats, digest /= repeats;
        double speed = n * frame_ms / total;
        double share = (load + snap + digest) / total * 100.0;
        printf("N=%-2u replay %7.2f ms  %5.1fx real time  frames %6.2f ms  load %5.2f ms  save+digest %6.2f ms  "
               "snapshot copy %5.2f ms  load/snapshot/digest share %4.1f %%\n",
               n, total, speed, run, load, digest, snap, share);
        if (speed < 4.0 || share > 25.0 || (n == 8 && total > 2 * frame_ms)) met = false;
    }
    cycle_rollback_timing_line("bench");
    printf("targets (4x real time, 8 frames within 33 ms, share under 25 %%): %s\n", met ? "met" : "missed");
    knet_snap_free(ring);
    return 0;
}
