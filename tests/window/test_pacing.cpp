// Pacing, present decisions and the audio queue's rules on a fake clock.
#include <gtest/gtest.h>

#include <vector>

#include "window/pacing.h"

namespace {

// A clock that advances by `step` ticks per reading and by the asked time
// per sleep, counting both.
struct fake_clock {
    uint64_t t = 1000000;
    uint64_t step = 1;
    int reads = 0;
    std::vector<uint32_t> sleeps;
    cyc_pace_clock clock() {
        return {this,
                [](void *u) {
                    auto *c = (fake_clock *)u;
                    c->reads++;
                    return c->t += c->step;
                },
                [](void *u, uint32_t ms) {
                    auto *c = (fake_clock *)u;
                    c->sleeps.push_back(ms);
                    c->t += ms * 1000ull;
                },
                1000000};  // microseconds
    }
};

TEST(WindowPacing, SleepsCoarselyThenSpinsToTheDeadline) {
    fake_clock f;
    cyc_pace_clock c = f.clock();
    cyc_pacing p;
    cyc_pacing_start(&p, c.frequency, 0.0166393, f.t);
    EXPECT_EQ(p.period, 16639u);
    uint64_t start = p.deadline;
    cyc_pacing_wait(&p, &c, false);
    EXPECT_EQ(p.deadline, start + 16639);
    ASSERT_EQ(f.sleeps.size(), 1u);
    EXPECT_EQ(f.sleeps[0], 15u);  // 16 ms to go, one less slept
    EXPECT_GE(f.t, p.deadline);
    EXPECT_LT(f.t - p.deadline, 2u);

    // Under a millisecond to go: no sleep, only the spin.
    f.sleeps.clear();
    f.t = p.deadline + p.period - 900;
    cyc_pacing_wait(&p, &c, false);
    EXPECT_TRUE(f.sleeps.empty());
    EXPECT_GE(f.t, p.deadline);
}

TEST(WindowPacing, DeadlinesAccumulateWithoutDrift) {
    fake_clock f;
    cyc_pace_clock c = f.clock();
    cyc_pacing p;
    cyc_pacing_start(&p, c.frequency, 0.0199972, f.t);
    uint64_t start = p.deadline;
    for (int i = 0; i < 3000; i++) {
        f.t += 3000;  // each frame's work
        cyc_pacing_wait(&p, &c, false);
    }
    EXPECT_EQ(p.deadline - start, 3000u * 19997u);
}

TEST(WindowPacing, LateLoopCatchesUpButReanchorsAfterAQuarterSecond) {
    fake_clock f;
    cyc_pace_clock c = f.clock();
    cyc_pacing p;
    cyc_pacing_start(&p, c.frequency, 0.0166393, f.t);
    // 0.2 s late: the deadline stays behind so that frames catch up.
    uint64_t d = p.deadline;
    f.t += 200000;
    cyc_pacing_wait(&p, &c, false);
    EXPECT_EQ(p.deadline, d + p.period);
    EXPECT_TRUE(f.sleeps.empty());
    // A second behind: start over from now instead of a burst of frames.
    f.t += 1000000;
    cyc_pacing_wait(&p, &c, false);
    EXPECT_EQ(p.deadline, f.t);
    // Free-running: the deadline follows the clock.
    f.t += 5;
    cyc_pacing_wait(&p, &c, true);
    EXPECT_EQ(p.deadline, f.t);
}

TEST(WindowPacing, VsyncSkipsLateFramesButShowsOneInSixPeriods) {
    cyc_pacing p;
    cyc_pacing_start(&p, 1000000, 0.0166393, 0);
    p.deadline = 1000000;
    p.last_present = 1000000 - 16639;
    cyc_present_inputs in = {};
    in.vsync_on = true;
    EXPECT_TRUE(cyc_pacing_present_due(&p, p.deadline + p.period - 1, &in));  // under a period late
    EXPECT_FALSE(cyc_pacing_present_due(&p, p.deadline + p.period, &in));     // a period late
    p.last_present = p.deadline - 5 * p.period;
    EXPECT_TRUE(cyc_pacing_present_due(&p, p.deadline + p.period, &in));  // six periods since the last
    // A frame due for a periodic capture shows however late it is, and in
    // every other state that would skip it.
    p.last_present = p.deadline;
    for (int i = 0; i < 3; i++) {
        cyc_present_inputs capture = in;
        capture.capture_due = true;
        capture.free_running = i == 1;
        capture.disk_fast = i == 2;
        EXPECT_TRUE(cyc_pacing_present_due(&p, p.deadline + p.period, &capture)) << i;
    }
    // Without VSync, with the menu or paused, every frame shows.
    p.last_present = p.deadline;
    for (int i = 0; i < 3; i++) {
        cyc_present_inputs other = in;
        if (i == 0) other.vsync_on = false;
        if (i == 1) other.menu_visible = true;
        if (i == 2) other.paused = true;
        EXPECT_TRUE(cyc_pacing_present_due(&p, p.deadline + 3 * p.period, &other));
    }
    // Free-running with VSync still on shows nothing; without it, all.
    in.free_running = true;
    EXPECT_FALSE(cyc_pacing_present_due(&p, p.deadline, &in));
    in.vsync_on = false;
    EXPECT_TRUE(cyc_pacing_present_due(&p, p.deadline, &in));
    // A fast disk load shows one frame per period.
    in.disk_fast = true;
    EXPECT_FALSE(cyc_pacing_present_due(&p, p.last_present + p.period - 1, &in));
    EXPECT_TRUE(cyc_pacing_present_due(&p, p.last_present + p.period, &in));
    EXPECT_FALSE(cyc_pacing_vsync_wanted(true, true));
    EXPECT_TRUE(cyc_pacing_vsync_wanted(true, false));
}

TEST(WindowAudio, QueueRules) {
    cyc_audio_gate g = {};
    g.device_open = g.audio_enabled = true;
    g.rate = 48000;
    g.queued_bytes = 9599;
    EXPECT_TRUE(cyc_audio_queue_allowed(&g));
    g.queued_bytes = 9600;  // a tenth of a second of mono 16-bit samples
    EXPECT_FALSE(cyc_audio_queue_allowed(&g));
    g.rate = 44101;  // rate / 10 first
    g.queued_bytes = 8819;
    EXPECT_TRUE(cyc_audio_queue_allowed(&g));
    g.queued_bytes = 0;
    for (int i = 0; i < 6; i++) {
        cyc_audio_gate o = g;
        if (i == 0) o.catch_up = true;
        if (i == 1) o.device_open = false;
        if (i == 2) o.fast = true;
        if (i == 3) o.menu_visible = true;
        if (i == 4) o.paused = true;
        if (i == 5) o.audio_enabled = false;
        EXPECT_FALSE(cyc_audio_queue_allowed(&o)) << i;
    }
}

TEST(WindowAudio, VolumeTruncatesTowardZero) {
    int16_t s[] = {-3, 3, -32768, 32767, 1, -1};
    cyc_audio_scale(s, 6, 50);
    const int16_t want[] = {-1, 1, -16384, 16383, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(s[i], want[i]);
    int16_t t[] = {1234};
    cyc_audio_scale(t, 1, 100);
    EXPECT_EQ(t[0], 1234);
    cyc_audio_scale(t, 1, 0);
    EXPECT_EQ(t[0], 0);
}

}  // namespace
