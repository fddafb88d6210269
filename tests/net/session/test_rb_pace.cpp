// The pace of a rollback match under a slow link: two seats paced as the
// game window paces them, on a clock moved by hand, through the link
// simulator on both receiving sides (see pace_kit.h). The run is the same
// every time, so the rate is a plain count of ticks against that clock.
#include <gtest/gtest.h>

#include "net/session/pace_kit.h"

// Each seat used to wait tick by tick for the other's late rows and to send
// its own next row only once its tick ran, so that the two waits fed each
// other: 58.4 ticks a second at 40 +- 10 ms on a loaded machine with
// changing input, 51.3 at 80 +- 20 ms with still input. The seats must keep
// the console's 60.1 (less the start, where the first rows take a round
// trip), and end on one timeline.
TEST(RbPace, a_slow_link_keeps_the_consoles_rate) {
    struct {
        uint32_t latency, jitter;
        input_fn fn;
        pace_load load;
    } const cases[] = {
        {40, 10, pace_sparse_input, {500, 3000}},
        {40, 10, constant_input, {500, 6000}},
        {80, 20, constant_input, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.latency) + " +- " + std::to_string(c.jitter) + " ms");
        pace_pair p(c.latency, c.jitter, c.fn, c.load);
        testing::internal::CaptureStderr();  // the simulators' reports
        double rate = p.first_ticks_per_second(600, 60000);
        testing::internal::GetCapturedStderr();
        EXPECT_GE(rate, 59.0);
        EXPECT_LE(rate, 61.0);
        EXPECT_EQ(knet_rb_desyncs(p.a.seat.driver) + knet_rb_desyncs(p.b.seat.driver), 0u);
        EXPECT_GT(p.agreed_through(), 500u);
    }
}
