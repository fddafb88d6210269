// A game module for tests, linked in place of the stand-in: options with and
// without values, an input rewrite, frame counters, view modes with a compose
// callback, a state section of its own, and isolated calls of a game routine
// at the frame end and inside every declared hook site.
#pragma once

#include <cstdint>

#include "driver/game_module.h"

struct test_module_record {
    // What the host called.
    uint32_t frames_begun;
    uint32_t frames_ended;
    uint32_t inputs;
    uint32_t options_applied;
    uint32_t state_loads;
    uint32_t window_events;
    int32_t last_event_player;
    uint64_t audio_samples;
    // Options as applied.
    bool flag;            // --test-flag
    int32_t level;        // --test-level 0..9
    bool swap_ab;         // --test-swap-ab: port 1's A and B trade places
    int32_t call_pc;      // --test-call: the routine called, or -1
    int32_t view_mode;    // --test-view, set_view_mode
    // The isolated calls made, and how many returned.
    uint32_t calls;
    uint32_t calls_returned;
    uint32_t hook_visits;
};
extern test_module_record test_module;
// Mutable, so that a test may change its audio rate.
extern game_module_descriptor test_module_descriptor;

// Back to the state before any option (the record too).
void test_module_reset();
// The module's "vtr.test" payload: "VTT1", frames ended, view mode, level.
enum : int { TEST_MODULE_SECTION_SIZE = 16 };
