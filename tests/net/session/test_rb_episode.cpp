// Rollback episodes between drivers with toy machines over memory links:
// opening and following, arbitration, NACKs, deferred follows, the stages
// with both replay shapes, tip-extend, aborts and forks.
#include <gtest/gtest.h>

#include "net/session/rb_kit.h"
#include "net/session/rollback/knet_rb_internal.h"

namespace {

void expect_equal_states(rb_group &g, uint32_t ticks) {
    for (rb_seat *s : g.seats)
        for (uint32_t t = 0; t < ticks; t++)
            ASSERT_EQ(s->toy.after[t], g.seats[0]->toy.after[t]) << "seat " << s->slot << " tick " << t;
}

// Like rb_group::run, with the links pumped before every seat's step, so
// that a seat's input reaches the others within the same iteration.
bool run_close(rb_group &g, uint32_t ticks, int limit = 200000) {
    for (int i = 0; i < limit; i++) {
        g.clock.now += 1;
        bool done = true;
        for (rb_seat *s : g.seats) {
            for (rb_seat *o : g.seats) knet_link_pump(o->link);
            if (knet_rb_sim(s->driver) < ticks) s->step();
            done = done && knet_rb_sim(s->driver) >= ticks;
        }
        if (done) return true;
    }
    return false;
}

}  // namespace

TEST(RbEpisode, forced_mispredictions_are_repaired_and_every_seat_ends_on_the_real_rows) {
    for (uint32_t shape : {1u, 0u}) {
        rb_group g(2, constant_input);
        g.env.set("TOY_RB_FORCE_MISPREDICT", "7");
        for (rb_seat *s : g.seats) s->cfg.replay_shape = shape;
        ASSERT_TRUE(g.start());
        ASSERT_TRUE(run_close(g, 400));
        for (rb_seat *s : g.seats) {
            EXPECT_GT(knet_rb_episodes(s->driver), 0u) << shape;
            EXPECT_EQ(knet_rb_desyncs(s->driver), 0u);
            EXPECT_GT(knet_rb_resim_ticks(s->driver), 0u);
            EXPECT_EQ(s->toy.lines_with("LOST"), 0u);
            EXPECT_EQ(s->toy.resim_begins, s->toy.resim_ends);
        }
        uint32_t c = std::min(knet_rb_confirmed(g.seats[0]->driver), knet_rb_confirmed(g.seats[1]->driver));
        EXPECT_GT(c, 300u);
        expect_equal_states(g, c);
    }
}

namespace {

// Marks tick `tick` of the other seat as owed on seat `s`, so that its next
// admit opens an episode for it.
void owe(rb_seat *s, uint32_t tick) {
    s->driver->corrections[tick % KNET_RB_HISTORY] = {tick, (int8_t)(1 - s->slot)};
}

// Steps one seat alone (the others' links pumped) until `done` holds.
template <class F>
bool step_until(rb_group &g, rb_seat *s, F done, int limit = 20000) {
    for (int i = 0; i < limit && !done(); i++) {
        g.pump();
        s->step();
    }
    return done();
}

// The NACKs waiting in a link's queue for `epoch`: their frontiers.
std::vector<uint32_t> nacks_for(rb_seat *s, uint32_t epoch) {
    std::vector<uint32_t> out;
    uint32_t e, m, l, t;
    uint8_t slot, kind, flags;
    while (knet_link_poll_rb_sync(s->link, &e, &m, &l, &t, &slot, &kind, &flags))
        if (kind == 0 && e == epoch) out.push_back(t);
    return out;
}

}  // namespace

TEST(RbEpisode, both_seats_open_at_once_and_the_lower_seat_wins) {
    rb_group g(2, constant_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(60));
    rb_seat *a = g.seats[0], *b = g.seats[1];
    owe(a, 55);
    owe(b, 56);
    ASSERT_TRUE(g.run(100));
    EXPECT_EQ(a->toy.lines_with("rbe: RESIM episode #1 initiator slot=1 mismatch=55 load=55 target=59"), 1u);
    EXPECT_EQ(b->toy.lines_with("rbe: RESIM episode #1 initiator slot=0 mismatch=56 load=56 target=59"), 1u);
    EXPECT_EQ(a->toy.lines_with("RB follow refused epoch=9 — busy in "), 1u);
    EXPECT_EQ(a->toy.lines_with("(ours epoch=8); NACK at frontier="), 1u);
    EXPECT_EQ(b->toy.lines_with("rbe: RESIM episode #2 follower slot=1 mismatch=55 load=55 target=59"), 1u);
    for (rb_seat *s : g.seats) {
        EXPECT_EQ(s->toy.lines_with("RB committed epoch=8 span=55..59"), 1u);
        EXPECT_EQ(s->toy.lines_with("RB abort"), 0u);
    }
    expect_equal_states(g, 100);
    // Seat 1's BEGIN once more: seat 0 answers with the NACK it gave before.
    nacks_for(b, 9);
    knet_rb_episode_sync(a->driver, a->link, 1, 9, 56, 56, 59, 0, 1, 0);
    g.pump();
    std::vector<uint32_t> again = nacks_for(b, 9);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], a->driver->nacks[0].frontier);
    EXPECT_EQ(a->toy.lines_with("RB follow refused epoch=9"), 1u);
}

TEST(RbEpisode, a_follower_behind_the_load_tick_defers_and_resumes_there) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(60));
    rb_seat *a = g.seats[0], *b = g.seats[1];
    // Seat 0 runs ahead on predicted rows, then repairs a tick seat 1 has
    // not reached.
    const uint32_t behind = knet_rb_sim(b->driver);
    ASSERT_TRUE(step_until(g, a, [&] { return knet_rb_sim(a->driver) >= behind + 8; }));
    owe(a, behind + 3);
    a->step();
    ASSERT_EQ(a->driver->stage, (uint32_t)KNET_RB_SEALING);
    ASSERT_TRUE(g.run(behind + 60));
    EXPECT_EQ(b->toy.lines_with("RB follow deferred epoch=8 span=" + std::to_string(behind + 3)), 1u);
    EXPECT_EQ(b->toy.lines_with("RB follow resumed epoch=8 after "), 1u);
    EXPECT_EQ(b->driver->follows_waited, 1u);
    for (rb_seat *s : g.seats) EXPECT_EQ(s->toy.lines_with("RB committed epoch=8"), 1u);
    expect_equal_states(g, behind + 60);
}

TEST(RbEpisode, an_abort_after_the_load_restores_the_tip_and_one_after_the_replay_does_not) {
    rb_group g(2, constant_input);
    g.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(60));
    rb_seat *a = g.seats[0];
    knet_rb_driver *d = a->driver;
    owe(a, 50);
    const uint32_t tip_state = a->toy.state;
    // Seat 1's rows are all real already: the admit that opens the episode
    // also loads tick 50 and replays it.
    EXPECT_EQ(a->step(), 2);
    EXPECT_EQ(d->stage, (uint32_t)KNET_RB_REPLAYING);
    EXPECT_NE(a->toy.state, tip_state);
    knet_rb_abort(d, 1, "the test stops it");
    EXPECT_EQ(a->toy.lines_with("RB tip restored after the episode ended mid-replay (tick 60)"), 1u);
    EXPECT_EQ(a->toy.state, tip_state);
    EXPECT_EQ(a->toy.resim_begins, a->toy.resim_ends);
    EXPECT_EQ(d->cooldown_until, 90u);

    d->cooldown_until = 0;
    owe(a, 50);
    // Incremental replay: one replayed tick per admit, 50..59, then verifying.
    int replayed = 0;
    for (int i = 0; i < 40 && d->stage != KNET_RB_VERIFYING; i++) replayed += a->step() == 2;
    EXPECT_EQ(replayed, 10);
    ASSERT_EQ(d->stage, (uint32_t)KNET_RB_VERIFYING);
    EXPECT_EQ(a->toy.state, tip_state);  // the same rows give the same state
    // Four tip-extends, and a fifth is refused.
    for (uint32_t k = 0; k < 4; k++) EXPECT_TRUE(knet_rb_tip_extend(d, 59, 1, true)) << k;
    EXPECT_FALSE(knet_rb_tip_extend(d, 59, 1, true));
    EXPECT_EQ(a->toy.lines_with("RB tip-extend refused epoch=16 tick=59 — 4 already spent on this episode"), 1u);
    for (int i = 0; i < 40 && d->stage != KNET_RB_VERIFYING; i++) a->step();
    ASSERT_EQ(d->stage, (uint32_t)KNET_RB_VERIFYING);
    knet_rb_abort(d, 1, "the test stops it");
    EXPECT_EQ(a->toy.lines_with("RB tip restored"), 1u);
    EXPECT_EQ(knet_rb_sim(d), 60u);
    EXPECT_EQ(a->toy.state, tip_state);
    EXPECT_EQ(a->toy.resim_begins, a->toy.resim_ends);
}
