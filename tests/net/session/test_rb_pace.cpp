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
    // The clock crosses its sign bit and its wrap three seconds in, while
    // the seats play.
    for (const kit_origin &o : kit_clock_origins(3000)) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(c.latency) + " +- " +
                         std::to_string(c.jitter) + " ms");
            pace_pair p(c.latency, c.jitter, c.fn, c.load, 0, 0, o.ms);
            testing::internal::CaptureStderr();  // the simulators' reports
            double rate = p.first_ticks_per_second(600, 60000);
            testing::internal::GetCapturedStderr();
            EXPECT_GE(rate, 59.0);
            EXPECT_LE(rate, 61.0);
            EXPECT_EQ(knet_rb_desyncs(p.a.seat.driver) + knet_rb_desyncs(p.b.seat.driver), 0u);
            EXPECT_GT(p.agreed_through(), 500u);
        }
    }
}

// Two programs boot one after the other (the guest's loop starts when the
// boot packet comes, the host's once it is acknowledged) and a window's first
// frame may come later still: the host's 150 ms after the guest's, as two
// windows showed. The seat that started ahead then predicted its head start
// at every tick, and with the programs' test pads replayed an episode every
// 40 ticks: 41 ticks a second under 150 ms each way. The seat ahead must
// come in step, and the delay must cover the link with a tick to spare, at
// 150 and at 200 ms each way, idle and loaded.
TEST(RbPace, seats_that_start_apart_come_in_step_over_a_long_link) {
    struct {
        uint32_t latency;
        double least;
        pace_load load;
    } const cases[] = {
        {150, 57.0, {0, 0}},
        {150, 57.0, {500, 3000}},
        {200, 55.0, {0, 0}},
        {200, 55.0, {500, 3000}},
    };
    // The phase hold comes a few seconds in: past the clock's sign bit, and
    // past its wrap.
    for (const kit_origin &o : kit_clock_origins(2000)) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(c.latency) + " ms, frames of " +
                         std::to_string(c.load.frame_us) + " us");
            pace_pair p(c.latency, 0, pace_test_pad, c.load, 0, 150, o.ms);
            testing::internal::CaptureStderr();  // the simulators' reports
            double rate = p.first_ticks_per_second(600, 60000);
            testing::internal::GetCapturedStderr();
            EXPECT_GE(rate, c.least);
            EXPECT_EQ(knet_rb_episodes(p.a.seat.driver) + knet_rb_episodes(p.b.seat.driver), 0u);
            EXPECT_EQ(knet_rb_desyncs(p.a.seat.driver) + knet_rb_desyncs(p.b.seat.driver), 0u);
            EXPECT_GT(p.agreed_through(), 500u);
        }
    }
}

// Input that changes from the first tick: the delay that covers the link
// used to come only once the pacing had measured the round trip, a few
// hundred ms into the match, and the rows before it were mispredicted
// (under 200 ms each way six episodes in the first 600 ticks, 47 ticks a
// second). The host asks for that delay at the boot, where the round trip
// is measured already, and the seat that started ahead comes in step before
// the input changes much.
TEST(RbPace, input_that_changes_from_the_first_tick_keeps_the_pace_over_a_long_link) {
    struct {
        uint32_t latency;
        pace_load load;
    } const cases[] = {
        {150, {0, 0}},
        {150, {500, 3000}},
        {200, {0, 0}},
        {200, {500, 3000}},
    };
    for (const kit_origin &o : kit_clock_origins(2000)) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(c.latency) + " ms, frames of " +
                         std::to_string(c.load.frame_us) + " us");
            pace_pair p(c.latency, 0, pace_sparse_input, c.load, 0, 150, o.ms);
            testing::internal::CaptureStderr();  // the simulators' reports
            double rate = p.first_ticks_per_second(600, 60000);
            testing::internal::GetCapturedStderr();
            EXPECT_GE(rate, 55.0);
            EXPECT_EQ(knet_rb_desyncs(p.a.seat.driver) + knet_rb_desyncs(p.b.seat.driver), 0u);
            EXPECT_GT(p.agreed_through(), 500u);
        }
    }
}
