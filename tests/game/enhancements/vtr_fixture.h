// Shared by the game module's tests: every setting back to its initial
// value between tests.
#pragma once

#include <gtest/gtest.h>

#include "game/enhancements/vtr_internal.h"

// Puts the module's settings back to fixed starting values before and after each VtrTest case, so
// none leaks into the next, and gives tests option sets they can copy and compare byte for byte.
inline void vtr_test_reset() {
    vtr_session_forget();
    vtr_settings_reset_defaults();
    vtr_weapon_cycle_set(false);
    vtr_coop_set_wait_both(0);
    vtr_coop_enable(false, 0);
    vtr_coop_reset();
    vtr_coop_set_view(0);
    vtr_controls_reset_block();
    vtr_shadn_enable(false, 1, 1);
    vtr_view_set_noflicker(false);
    vtr_view_set_aspect(false, "");
    vtr_shadn_reset();
}

struct VtrTest : ::testing::Test {
    void SetUp() override { vtr_test_reset(); }
    void TearDown() override { vtr_test_reset(); }
};

inline bool operator==(const vtr_option_set &a, const vtr_option_set &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Dereferenced before s goes out of scope, so the caller gets a copy of its own.
inline vtr_option_set vtr_current() {
    vtr_option_set s;
    return *vtr_options_current(&s);
}
