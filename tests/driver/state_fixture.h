// Save-state tests in the test's own process: states taken and compared
// round trips.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state_machine.h"

inline std::vector<uint8_t> state_save() {
    uint8_t *data = nullptr;
    size_t length = 0;
    char message[256] = "";
    EXPECT_TRUE(cyc_state_save_buffer(&data, &length, message, sizeof message)) << message;
    std::vector<uint8_t> out(data, data + length);
    free(data);
    return out;
}

// Runs `after` frames from a state taken now, loads the state and runs them
// again: the hash lines and the machine must be the same both times.
inline void state_expect_round_trip(int after, uint8_t pad = 0) {
    const uint32_t frame = cyc_frame_count;
    const std::vector<uint8_t> state = state_save();
    const std::vector<state_line> first = state_run(after, pad);
    const std::vector<uint8_t> first_bytes = state_machine_bytes();
    char message[256] = "";
    ASSERT_TRUE(cyc_state_load_buffer(state.data(), state.size(), message, sizeof message)) << message;
    EXPECT_EQ(cyc_frame_count, frame);
    const std::vector<state_line> second = state_run(after, pad);
    EXPECT_EQ(first, second);
    EXPECT_EQ(state_first_difference(first_bytes, state_machine_bytes()), -1);
}
