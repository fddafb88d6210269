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
    return 10;
}
