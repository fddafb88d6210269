// Tick admission and after-tick with toy machines over links wired in
// memory: lockstep rows, holds that leave the tick alone, the snapshot
// interval, seats outside the mask, the forced misprediction with and
// without lockstep, and the forced boot fork.
#include <gtest/gtest.h>

#include <algorithm>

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

// Seat 0 alone reads its keys under another prefix, with the boot-fork
// switch on.
struct boot_fork_at_seat_0 {
    explicit boot_fork_at_seat_0(rb_group &g) {
        g.seats[0]->cfg.env_prefix = "TOY_RB0";
        setenv("TOY_RB0_FORCE_BOOT_FORK", "1", 1);
    }
    ~boot_fork_at_seat_0() { unsetenv("TOY_RB0_FORCE_BOOT_FORK"); }
};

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

TEST(RbAdmit, a_forced_misprediction_corrupts_the_invented_row_and_an_episode_repairs_it) {
    rb_group g(2, constant_input);
    g.env.set("TOY_RB_FORCE_MISPREDICT", "3");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(120));
    for (rb_seat *s : g.seats) {
        int other = 1 - s->slot;
        size_t corrupted = 0;
        // A corrupted row repeats the row before it with one bit flipped.
        for (uint32_t t = 1; t < s->toy.live.size() / 8; t++) {
            uint16_t real = t < 6 ? 0 : constant_input(other, 0);
            const knet_rb_row &r = s->toy.live[(size_t)t * 8 + (size_t)other];
            if (!r.present || r.buttons == real) continue;
            corrupted++;
            EXPECT_EQ(r.predicted, 1) << t;
            EXPECT_EQ(r.buttons ^ 64, s->toy.live[(size_t)(t - 1) * 8 + (size_t)other].buttons) << t;
        }
        EXPECT_GE(corrupted, 1u);
        EXPECT_LE(corrupted, s->toy.lines_with("rbe: forced late row slot="));
        EXPECT_GE(knet_rb_episodes(s->driver), 1u);
        // What finally ran below the confirmed tick is the real input.
        for (uint32_t t = 6; t <= knet_rb_confirmed(s->driver); t++)
            EXPECT_EQ(s->toy.row(t, other).buttons, constant_input(other, 0)) << t;
    }
}

TEST(RbAdmit, the_boot_fork_switch_alters_the_digest_of_tick_zero_and_both_seats_refuse) {
    rb_group g(2, varying_input);
    g.env.set("KNET_RB_LOCKSTEP", "1");
    boot_fork_at_seat_0 fork(g);
    ASSERT_TRUE(g.start());
    rb_seat &a = *g.seats[0];
    g.net.record = true;
    EXPECT_FALSE(g.run(3, 3000));
    EXPECT_EQ(a.toy.lines_with("rbe: forced boot fork — publishing "), 1u);
    std::map<uint32_t, uint32_t> sent;
    for (const auto &[from, bytes] : g.net.sent) {
        knet_msg m;
        if (from == 0 && knet_wire_decode(bytes.data(), bytes.size(), KNET_MAGIC, &m) == 0 &&
            m.type == KNET_MSG_TICK_DIGEST)
            sent[m.tick] = m.digest;
    }
    ASSERT_EQ(sent.count(0), 1u);
    EXPECT_NE(sent[0], toy_machine::digest_of(a.toy.after[0]));
    for (rb_seat *s : g.seats) {
        EXPECT_EQ(s->toy.lines_with("RB BOOT DIGEST MISMATCH"), 1u);
        EXPECT_EQ(s->toy.lines_with("toy_rb: RB match refused (boot_digest_mismatch) at sim=1"), 1u);
        EXPECT_STREQ(knet_rb_refusal(s->driver), "boot_digest_mismatch");
        // Only the published master differs: no part of the state does.
        EXPECT_STREQ(knet_rb_boot_partition(s->driver), "other");
        EXPECT_EQ(s->toy.lines_with("first difference in other"), 1u);
        EXPECT_EQ(s->toy.returns, 1u);
        EXPECT_EQ(knet_rb_sim(s->driver), 1u);
        EXPECT_EQ(knet_rb_admit(s->driver), 0);
    }
}

// Seats whose machines start from different states refuse the match, and
// say which part of the state differs: the peer's parts travel beside its
// tick-0 digest.
TEST(RbAdmit, a_boot_that_differs_names_the_part_that_differs) {
    rb_group g(2, varying_input);
    g.env.set("KNET_RB_LOCKSTEP", "1");
    for (rb_seat *s : g.seats) {
        s->cfg.part_names[0] = "cpu_wram";
        s->cfg.part_names[1] = "ppu";
        s->cfg.part_names[2] = "apu_io_mods";
    }
    g.seats[1]->toy.state ^= 1;
    ASSERT_TRUE(g.start());
    EXPECT_FALSE(g.run(3, 3000));
    for (rb_seat *s : g.seats) {
        EXPECT_STREQ(knet_rb_refusal(s->driver), "boot_digest_mismatch");
        EXPECT_STREQ(knet_rb_boot_partition(s->driver), "cpu_wram");
        EXPECT_EQ(s->toy.lines_with("boot parts (seat "), 1u);
        EXPECT_EQ(s->toy.returns, 1u);
    }
}

TEST(RbAdmit, the_boot_digest_agrees_or_is_allowed_to_differ) {
    {
        rb_group g(2, varying_input);
        g.env.set("TOY_RB_LOCKSTEP", "1");
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(g.run(5));
        for (rb_seat *s : g.seats) EXPECT_EQ(s->toy.lines_with("toy_rb: RB boot digest agreed ("), 1u);
    }
    rb_group g(2, varying_input);
    g.env.set("KNET_RB_LOCKSTEP", "1");
    boot_fork_at_seat_0 fork(g);
    g.env.set("KNET_RB_ALLOW_BOOT_FORK", "1");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(5));
    for (rb_seat *s : g.seats) {
        EXPECT_EQ(s->toy.lines_with("RB BOOT DIGEST MISMATCH"), 1u);
        EXPECT_EQ(s->toy.lines_with("  KNET_RB_ALLOW_BOOT_FORK=1 — continuing anyway"), 1u);
        EXPECT_EQ(knet_rb_refusal(s->driver), nullptr);
    }
}

TEST(RbAdmit, a_boot_digest_that_never_comes_starts_the_match_unverified_after_four_seconds) {
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(g.start());
    g.net.drop = [](int from, int, const uint8_t *bytes, size_t n) {
        knet_msg m;
        return from == 1 && knet_wire_decode(bytes, n, KNET_MAGIC, &m) == 0 &&
               m.type == KNET_MSG_TICK_DIGEST;
    };
    rb_seat &a = *g.seats[0];
    uint64_t start = g.clock.now;
    uint64_t moved = 0;
    for (int i = 0; i < 6000 && knet_rb_sim(a.driver) < 2; i++) {
        g.pump();
        for (rb_seat *s : g.seats) s->step();
        if (knet_rb_sim(a.driver) < 2) moved = g.clock.now - start;
    }
    EXPECT_EQ(knet_rb_sim(a.driver), 2u);
    EXPECT_GE(moved, 3990u);
    EXPECT_EQ(a.toy.lines_with("RB boot digest wait — ours="), 1u);
    EXPECT_EQ(a.toy.lines_with("RB boot digest TIMED OUT after 4000 ms — starting UNVERIFIED (seats 2 never sent tick 0)"), 1u);
    EXPECT_EQ(g.seats[1]->toy.lines_with("RB boot digest agreed"), 1u);
}

TEST(RbAdmit, owed_corrections_are_retried_within_the_seal_span_and_lost_beyond_it) {
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    g.set_snap_depth(80);  // snapshots that reach past the seal span
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(200));
    knet_rb_driver *d = g.seats[0]->driver;
    toy_machine &toy = g.seats[0]->toy;
    d->corrections[136 % 128] = {136, 1};  // 64 behind sim 200
    ASSERT_TRUE(g.run(201));
    EXPECT_EQ(toy.lines_with("RB correction retried tick=136 slot=1"), 1u);
    // Seat 1 stops at 201 and never answers: the episode times out.
    EXPECT_EQ(toy.lines_with("rbe: RESIM episode #1 initiator slot=1 mismatch=136 load=136 target=199 "
                             "(rewind 64 frames, replay 64)"),
              1u);
    EXPECT_EQ(toy.lines_with("RB abort epoch=8 load=136 target=199 class=1 — timed out waiting for peer POST"), 1u);
    d->cooldown_until = 0;
    d->corrections[136 % 128].seat = -1;
    d->corrections[136 % 128] = {136, 1};  // now 65 behind
    ASSERT_TRUE(g.run(202));
    EXPECT_EQ(toy.lines_with("RB correction LOST tick=136 slot=1 — replaying it now would re-run 136..200, "
                             "more than the 64-row seal mask carries."),
              1u);
    // One that is never looked at again ages out of the history.
    d->retry_until = 1000;
    d->corrections[150 % 128] = {150, 1};
    ASSERT_TRUE(g.run(278));
    EXPECT_EQ(toy.lines_with("RB correction LOST tick=150"), 0u);
    ASSERT_TRUE(g.run(279));  // sim 279: tick 150 is 129 behind
    EXPECT_EQ(toy.lines_with("RB correction LOST tick=150 slot=1 — it aged out of the input history"), 1u);
}

TEST(RbAdmit, a_corrupted_prediction_is_found_promoted_and_owed) {
    rb_group g(2, constant_input);
    g.env.set("TOY_RB_FORCE_MISPREDICT", "5");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(300));
    for (rb_seat *s : g.seats) {
        EXPECT_GT(knet_rb_promotes(s->driver), 0u);
        EXPECT_GT(s->pacing_mispredicts(), 0u);
        EXPECT_GT(knet_rb_episodes(s->driver), 0u);
    }
}

TEST(RbAdmit, both_seats_drain_with_markers_and_a_silent_peer_times_out_after_ten_seconds) {
    {
        rb_group g(2, varying_input);
        g.env.set("TOY_RB_LOCKSTEP", "1");
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(g.run(30));
        knet_rb_request_quiesce(g.seats[0]->driver);
        EXPECT_EQ(knet_rb_quiesce_state(g.seats[0]->driver), 1u);
        for (int i = 0; i < 200; i++) {
            g.pump();
            for (rb_seat *s : g.seats) s->step();
        }
        for (rb_seat *s : g.seats) EXPECT_EQ(knet_rb_quiesce_state(s->driver), 2u);
        EXPECT_EQ(g.seats[0]->toy.lines_with("RB quiesce requested at sim=30 (host request) — stage=idle"), 1u);
        EXPECT_EQ(g.seats[1]->toy.lines_with("(the peer is draining) — stage=idle"), 1u);
        EXPECT_EQ(g.seats[1]->toy.lines_with("RB quiesce: seat 0 will open no more episodes"), 1u);
        EXPECT_EQ(g.seats[0]->toy.lines_with("— no episode open here and every peer has promised to open none. "
                                             "Opened here: 0 as initiator, 0 as follower; corrections not "
                                             "opened while draining: 0; still owed: 0; peers acknowledged 2 of 2"),
                  1u);
    }
    rb_group g(2, varying_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(30));
    g.net.drop = [](int, int, const uint8_t *, size_t) { return true; };
    rb_seat &a = *g.seats[0];
    knet_rb_request_quiesce(a.driver);
    uint64_t start = g.clock.now;
    while (knet_rb_quiesce_state(a.driver) == 1 && g.clock.now - start < 20000) {
        g.pump(10);
        a.step();
    }
    EXPECT_EQ(knet_rb_quiesce_state(a.driver), 3u);
    EXPECT_GE(g.clock.now - start, 10000u);
    EXPECT_EQ(a.toy.lines_with("RB quiesce TIMED OUT after "), 1u);
    EXPECT_EQ(a.toy.lines_with("peer markers held 0 of 2, acknowledged 0. The episode ledger is NOT guaranteed"), 1u);
}

// A seat held at its prediction window (the other seat stopped) keeps
// giving its input on the console's clock, up to four ticks ahead of its
// tick (two past where it predicts late rows), each row the input of D ticks
// before it; under lockstep it gives only what its own ticks reached.
TEST(RbAdmit, a_held_seat_keeps_sending_its_rows_on_the_consoles_clock) {
    for (bool lockstep : {false, true}) {
        SCOPED_TRACE(lockstep ? "lockstep" : "rollback");
        rb_group g(2, varying_input);
        if (lockstep) g.env.set("TOY_RB_LOCKSTEP", "1");
        ASSERT_TRUE(g.start());
        rb_seat &a = *g.seats[0];
        ASSERT_TRUE(g.run(20));
        g.net.record = true;
        for (int i = 0; i < 400; i++) {
            g.pump();
            a.step();
        }
        uint32_t held = knet_rb_sim(a.driver);
        EXPECT_EQ(knet_rb_admit(a.driver), 0);
        uint32_t last = held + 6;  // the delay
        if (!lockstep) last += RBE_LATE_SLACK + 2;
        knet_input_sample x;
        for (uint32_t t = held; t <= last; t++) {
            ASSERT_EQ(knet_link_get_sample(a.link, 0, t, &x), 1) << t;
            uint16_t buttons = (uint16_t)(x.data[0] | x.data[1] << 8);
            EXPECT_EQ(buttons, varying_input(0, t - 6)) << t;
        }
        EXPECT_EQ(knet_link_get_sample(a.link, 0, last + 1, &x), 0);
        uint32_t newest_sent = 0;
        for (const knet_msg &m : g.net.sent_inputs(0))
            for (int i = 0; i < m.row_count; i++) newest_sent = std::max(newest_sent, m.rows[i].tick);
        EXPECT_EQ(newest_sent, last);
        // Seat 1 comes back: both play on to one match.
        g.net.record = false;
        ASSERT_TRUE(g.run(held + 40));
        expect_same_match(g, held + 40, 6, varying_input);
    }
}

// A delay raised during a match takes the prediction window with it (D + 4,
// never below where it started), unless a key fixes the window: a window
// below the delay would freeze a seat at every row the raise put ahead.
TEST(RbAdmit, the_prediction_window_follows_a_raised_delay_unless_fixed) {
    for (const char *fixed : {"", "6"}) {
        SCOPED_TRACE(std::string("PREDICTION=") + fixed);
        rb_group g(2, varying_input);
        if (*fixed) g.env.set("TOY_RB_PREDICTION", fixed);
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(g.run(10));
        const int32_t start = g.seats[0]->driver->prediction;
        ASSERT_TRUE(knet_link_request_delay(g.seats[0]->link, 10));
        ASSERT_TRUE(g.run(60));
        for (rb_seat *s : g.seats) {
            EXPECT_EQ(knet_link_input_delay(s->link), 10u);
            EXPECT_EQ(s->driver->prediction, *fixed ? start : 14);
        }
    }
}
