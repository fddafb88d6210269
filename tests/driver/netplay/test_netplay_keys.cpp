// The NES side's default session keys: what each writes and which values
// each takes.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "driver/presentation.h"
#include "driver/session_text.h"
#include "machine/machine.h"
#include "net/session/netplay.h"

namespace {

// Looks the key up by its exact name and returns null when it is not registered.
const nes_session_key *key(const char *name) {
    int n = 0;
    const nes_session_key *keys = nes_session_keys(&n);
    for (int i = 0; i < n; i++)
        if (!strcmp(keys[i].name, name)) return &keys[i];
    return nullptr;
}

// Asks the key's getter for its current value. The key must be registered, as the result of the
// lookup is used directly.
std::string value_of(const char *name) {
    char buf[NES_SESSION_VALUE_BYTES];
    key(name)->getter(buf, sizeof buf);
    return buf;
}

struct Keys : testing::Test {
    void SetUp() override {
        // Registering the defaults keeps keys that are already there, so leftovers of another test
        // have to be cleared first.
        nes_session_clear_keys();
        nes_netplay_register_session_keys();
    }
    // Takes back what an applied value changed, such as a forced width, before the next test.
    void TearDown() override { nes_session_reset_all(); }
};

TEST_F(Keys, input_takes_only_its_own_layout_and_profile) {
    ASSERT_NE(key("input"), nullptr);
    std::string own = value_of("input");
    EXPECT_EQ(own, "2:03ff:cycle-lle-c1");
    EXPECT_EQ(key("input")->apply(own.c_str()), 1);
    // The comparison is exact: upper-case hex, another profile, a trailing space and an empty
    // value are each refused.
    for (const char *v : {"2:03FF:cycle-lle-c1", "2:03ff:cycle-hle-c1", "2:03ff:cycle-lle-c1 ", ""})
        EXPECT_EQ(key("input")->apply(v), 0) << v;
}

TEST_F(Keys, timing_needs_the_machines_region_and_a_count_in_range) {
    EXPECT_EQ(value_of("timing"), std::to_string(cyc_machine_region()) + ":0");
    // Covers trailing text, another region, a count too high, a missing colon, a missing count and
    // a region that is no number.
    for (const char *v : {"0:0x", "1:0", "0:263", "0", "0:", "x:0"}) EXPECT_EQ(key("timing")->apply(v), 0) << v;
}

TEST_F(Keys, vw_forces_even_widths_and_its_reset_restores_the_presentation) {
    // 257 is odd; 254 and 866 are even but outside the range. A sign or trailing text is refused
    // too.
    for (const char *v : {"257", "254", "866", "512x", "", "+512", "0512x"}) EXPECT_EQ(key("vw")->apply(v), 0) << v;
    cyc_presentation_set_mode(0);
    cyc_presentation_force_width(300);
    // The forced width is a request until apply_pending takes it up, so the width to restore is
    // read after that call.
    cyc_presentation_apply_pending();
    int32_t before = cyc_presentation_width();
    ASSERT_EQ(key("vw")->apply("512"), 1);
    EXPECT_EQ(value_of("vw"), "512");
    // A second value over the first: the reset must go back to the width from before 512, not to
    // 512.
    ASSERT_EQ(key("vw")->apply("640"), 1);
    EXPECT_EQ(cyc_presentation_width(), 640);
    nes_session_reset_all();
    EXPECT_EQ(cyc_presentation_width(), before);
    EXPECT_EQ(cyc_presentation_mode(), 0u);
}

TEST_F(Keys, a_game_modules_timing_and_vw_are_kept) {
    // SetUp has registered the defaults, so they are cleared to let the module's keys come first.
    nes_session_clear_keys();
    auto get = [](char *out, int size) { snprintf(out, (size_t)size, "mine"); };
    auto take = [](const char *) { return 1; };
    nes_session_register_key("timing", get, take, nullptr);
    nes_session_register_key("vw", get, take, nullptr);
    nes_netplay_register_session_keys();
    EXPECT_EQ(value_of("timing"), "mine");
    EXPECT_EQ(value_of("vw"), "mine");
    // The default keys whose names are still free are added all the same.
    EXPECT_NE(key("input"), nullptr);
}

}  // namespace
