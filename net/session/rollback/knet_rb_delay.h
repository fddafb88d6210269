// The input delay a rollback match needs for a round trip: the table the
// host's PLAY uses to choose the delay from the room's latencies, and the
// pacing to raise a delay that the match's own round trip shows too small.
#pragma once

#include <cstdint>

inline int32_t knet_rb_delay_for_round_trip(int32_t rtt_ms) {
    static const struct {
        int32_t below, delay;
    } rows[] = {{50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
    for (const auto &r : rows)
        if (rtt_ms < r.below) return r.delay;
    // Beyond the table the delay covers the transit one way in whole ticks
    // of the console (16.639 ms) and two more: a row sent on the console's
    // clock then comes a tick or two before its tick when the seats run in
    // step, and a late wake-up does not make a misprediction of it. Under
    // 150 ms each way 10 ticks left half a tick, and the seats predicted.
    const int64_t transit = (int64_t)rtt_ms * 1000 / 2 / 16639;
    const int64_t delay = transit + 2;
    return delay < 10 ? 10 : delay > 20 ? 20 : (int32_t)delay;
}
