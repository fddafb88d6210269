// Tick admission and after-tick with toy machines over links wired in
// memory: lockstep rows, holds that leave the tick alone, the snapshot
// interval, seats outside the mask, the forced misprediction with and
// without lockstep, and the forced boot fork.
#include <gtest/gtest.h>

#include "net/session/rb_kit.h"

namespace {

// The rows each seat ran are the inputs its owner gave D ticks earlier
// (neutral before that), and every seat's machine went through the same
// states.
void expect_same_match(const rb_group &g, uint32_t ticks, int32_t delay, input_fn fn) {
    for (uint32_t t = 0; t < ticks; t++) {
        for (size_t i = 0; i < g.seats.size(); i++) {
            const toy_machine &m = g.seats[i]->toy;
            ASSERT_EQ(m.after[t], g.seats[0]->toy.after[t]) << "seat " << i << " tick " << t;
            for (int s = 0; s < (int)g.seats.size(); s++) {
                uint16_t want = t < (uint32_t)delay ? 0 : fn(s, t - (uint32_t)delay);
                ASSERT_EQ(m.row(t, s).buttons, want) << "seat " << i << " row " << s << " tick " << t;
                ASSERT_EQ(m.row(t, s).present, 1);
                ASSERT_EQ(m.row(t, s).tick, t);
            }
        }
    }
}

}  // namespace

TEST(RbAdmit, two_seats_in_lockstep_run_the_same_rows_and_states) {
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(300));
    expect_same_match(g, 300, 6, varying_input);
    for (rb_seat *s : g.seats) {
        EXPECT_EQ(knet_rb_invents(s->driver), 0u);
        EXPECT_EQ(s->toy.replay, 0);
        EXPECT_EQ(s->toy.publishes, knet_rb_sim(s->driver));
    }
}

TEST(RbAdmit, a_hold_leaves_the_tick_where_it_was) {
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(g.start());
    rb_seat &a = *g.seats[0];
    // Before the link runs nothing is admitted.
    EXPECT_EQ(knet_rb_admit(a.driver), 0);
    EXPECT_EQ(knet_rb_sim(a.driver), 0u);
    ASSERT_TRUE(g.run(20));
    // Seat 1 goes silent: seat 0 plays the rows it holds, then waits.
    g.net.drop = [](int from, int, const uint8_t *, size_t) { return from == 1; };
    for (int i = 0; i < 50; i++) {
        g.pump();
        a.step();
    }
    uint32_t held = knet_rb_sim(a.driver);
    EXPECT_GE(held, 20u);
    EXPECT_LE(held, 20u + 6 + 1);
    for (int i = 0; i < 50; i++) {
        g.pump();
        EXPECT_EQ(knet_rb_admit(a.driver), 0);
    }
    EXPECT_EQ(knet_rb_sim(a.driver), held);
    EXPECT_EQ(a.toy.publishes, held);
    g.net.drop = nullptr;
    ASSERT_TRUE(g.run(60));
    expect_same_match(g, 60, 6, varying_input);
}

TEST(RbAdmit, snapshots_follow_the_interval) {
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    g.env.set("TOY_RB_SNAP_INTERVAL", "4");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(41));
    std::vector<uint32_t> ticks;
    for (const auto &[t, state] : g.seats[0]->toy.snaps) ticks.push_back(t);
    std::vector<uint32_t> want;
    for (uint32_t t = 0; t <= 40; t += 4) want.push_back(t);
    EXPECT_EQ(ticks, want);
    // The snapshot of tick T is the state before T ran.
    EXPECT_EQ(g.seats[0]->toy.snaps[8], g.seats[0]->toy.after[7]);
}

TEST(RbAdmit, a_seat_outside_the_mask_plays_neutral_rows_and_never_holds) {
    // Three seats of which seat 2 sits out; only seats 0 and 1 have links.
    rb_group g(3, varying_input, 6, 0b011, 2);
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(200));
    for (rb_seat *s : g.seats) {
        for (uint32_t t = 0; t < 200; t++) {
            ASSERT_EQ(s->toy.row(t, 2).buttons, 0) << t;
            ASSERT_EQ(s->toy.row(t, 2).predicted, 0) << t;
        }
        EXPECT_EQ(s->toy.count, 3);
    }
    for (uint32_t t = 0; t < 200; t++) ASSERT_EQ(g.seats[0]->toy.after[t], g.seats[1]->toy.after[t]);
}

TEST(RbAdmit, a_forced_misprediction_under_lockstep_is_cancelled_every_time) {
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    g.env.set("TOY_RB_FORCE_MISPREDICT", "3");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(90));
    expect_same_match(g, 90, 6, varying_input);
    for (rb_seat *s : g.seats) {
        size_t forced = s->toy.lines_with("rbe: forced late row slot=");
        EXPECT_GE(forced, 29u);
        EXPECT_EQ(s->toy.lines_with("rbe: injected mispredict cancelled slot=" +
                                    std::to_string(1 - s->slot) + " sim="),
                  forced);
        EXPECT_NE(s->toy.lines_with("— lockstep forbids invent"), 0u);
        EXPECT_EQ(knet_rb_invents(s->driver), 0u);
    }
}

TEST(RbAdmit, a_forced_misprediction_corrupts_every_third_remote_row) {
    rb_group g(2, constant_input);
    g.env.set("TOY_RB_FORCE_MISPREDICT", "3");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(120));
    for (rb_seat *s : g.seats) {
        int other = 1 - s->slot;
        size_t corrupted = 0;
        for (uint32_t t = 6; t < 120; t++) {
            uint16_t real = constant_input(other, 0);
            const knet_rb_row &r = s->toy.row(t, other);
            if (r.buttons == (real ^ 64)) {
                corrupted++;
                EXPECT_EQ(r.predicted, 1);
            } else {
                EXPECT_EQ(r.buttons, real) << t;
            }
        }
        size_t forced = s->toy.lines_with("rbe: forced late row slot=");
        EXPECT_GE(corrupted, 30u);
        EXPECT_LE(corrupted, forced);
        EXPECT_GE(knet_rb_invents(s->driver), corrupted);
    }
}

TEST(RbAdmit, the_boot_fork_switch_alters_the_digest_of_tick_zero_only) {
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    g.env.set("TOY_RB_FORCE_BOOT_FORK", "1");
    ASSERT_TRUE(g.start());
    rb_seat &a = *g.seats[0];
    g.net.record = true;
    ASSERT_TRUE(g.run(3));
    EXPECT_EQ(a.toy.lines_with("rbe: forced boot fork — publishing "), 1u);
    std::map<uint32_t, uint32_t> sent;
    for (const auto &[from, bytes] : g.net.sent) {
        knet_msg m;
        if (from == 0 && knet_wire_decode(bytes.data(), bytes.size(), KNET_MAGIC, &m) == 0 &&
            m.type == KNET_MSG_TICK_DIGEST)
            sent[m.tick] = m.digest;
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0], toy_machine::digest_of(a.toy.after[0]));
    EXPECT_EQ(sent[1], toy_machine::digest_of(a.toy.after[1]));
    EXPECT_EQ(sent[2], toy_machine::digest_of(a.toy.after[2]));
}
