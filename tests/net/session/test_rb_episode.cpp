// Rollback episodes between drivers with toy machines over memory links:
// opening and following, arbitration, NACKs, deferred follows, the stages
// with both replay shapes, tip-extend, aborts and forks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// One iteration: the links pumped, then one step of every seat.
void step_all(rb_group &g) {
    g.pump();
    for (rb_seat *s : g.seats) s->step();
}

// Two seats that never predict, run to tick 60.
bool start_in_lockstep(rb_group &g) {
    g.env.set("TOY_RB_LOCKSTEP", "1");
    return g.start() && g.run(60);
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
    ASSERT_TRUE(start_in_lockstep(g));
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

TEST(RbEpisode, a_seat_waiting_to_follow_opens_nothing_of_its_own) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0];
    knet_rb_driver *d = a->driver;
    // Seat 1's BEGIN for a load tick ahead of us: the follow waits.
    knet_rb_episode_sync(d, a->link, 1, (1 << 3) | 1, 70, 70, 70, 1, 1, 0);
    ASSERT_EQ(d->deferred.active, 1u);
    // A row of seat 1 that turns out mispredicted is owed, but opens no
    // episode while the follow waits: the lower seat's own episode would
    // take the others away from the one they are in.
    d->episode->confirmed_through = 50;  // the digests of 51.. not compared yet
    knet_rb_row predicted = {};
    predicted.tick = 58;
    predicted.buttons = 0x3FF;
    predicted.present = predicted.predicted = 1;
    knet_rb_history_store(&d->history, 1, &predicted);
    a->step();
    EXPECT_EQ(a->toy.lines_with("RB correction deferred tick=58 slot=1 — following epoch=9 first, re-opened after it"),
              1u);
    EXPECT_EQ(d->stage, (uint32_t)KNET_RB_IDLE);
    EXPECT_EQ(d->corrections[58].seat, 1);
    EXPECT_EQ(d->episodes, 0u);
}

TEST(RbEpisode, a_tip_extend_of_an_episode_we_opened_and_ended_is_declined) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0], *b = g.seats[1];
    // A follower of our epoch 8 extends it after we have left it: it must
    // hear a NACK, or it waits for our rows until its time-out.
    nacks_for(b, 8);
    knet_rb_episode_sync(a->driver, a->link, 1, (1 << 3) | 0, 57, 50, 57, 1, 1, 2);
    g.pump();
    EXPECT_EQ(a->toy.lines_with("RB tip-extend declined epoch=8 target=57 — we are idle"), 1u);
    EXPECT_EQ(nacks_for(b, 8).size(), 1u);
    // A plain BEGIN carrying our own seat's epoch is no one's: dropped.
    knet_rb_episode_sync(a->driver, a->link, 1, (2 << 3) | 0, 58, 50, 58, 1, 1, 0);
    g.pump();
    EXPECT_TRUE(nacks_for(b, 16).empty());
    EXPECT_EQ(a->driver->stage, (uint32_t)KNET_RB_IDLE);
}

namespace {

// The message type of a datagram (0 when it does not decode).
int type_of(const uint8_t *bytes, size_t n) {
    knet_msg m;
    return knet_wire_decode(bytes, n, KNET_MAGIC, &m) == 0 ? m.type : 0;
}

}  // namespace

TEST(RbEpisode, lost_rows_and_posts_are_asked_for_again_until_both_seats_commit) {
    rb_group g(2, constant_input);
    g.env.set("TOY_RB_TIP_RUNWAY", "0");
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0];
    knet_rb_driver *d = a->driver;
    // Seat 0 holds seat 1's row of tick 59 as a prediction: the episode
    // waits for seat 1's rows. The first of them is lost, after seat 1 has
    // sent its BASELINE. Every POST of seat 0 is lost while its episode is
    // open, and seat 0 leaves it as soon as it has committed (no tip-hold
    // runway).
    knet_rb_row row;
    ASSERT_TRUE(knet_rb_history_get(&d->history, 1, 59, &row));
    row.predicted = 1;
    knet_rb_history_store(&d->history, 1, &row);
    int rows_lost = 0;
    g.net.drop = [&](int from, int, const uint8_t *bytes, size_t n) {
        int type = type_of(bytes, n);
        if (from == 1 && type == KNET_MSG_RB_SEAL_ROWS && rows_lost == 0) return ++rows_lost > 0;
        return from == 0 && type == KNET_MSG_RB_POST && d->stage != KNET_RB_IDLE;
    };
    owe(a, 55);
    const uint64_t start = g.clock.now;
    for (int i = 0; i < 3000 && knet_rb_sim(g.seats[1]->driver) < 80; i++) step_all(g);
    EXPECT_EQ(rows_lost, 1);
    EXPECT_GT(d->begins_resent, 0u);
    for (rb_seat *s : g.seats) {
        EXPECT_EQ(s->toy.lines_with("RB committed epoch=8 span=55..59"), 1u);
        EXPECT_EQ(s->toy.lines_with("RB abort"), 0u);
    }
    EXPECT_LT(g.clock.now - start, 1000u);  // no time-out on the way
    ASSERT_TRUE(g.run(80));
    expect_equal_states(g, 80);
}

TEST(RbEpisode, an_initiator_that_yields_withdraws_its_begin) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0], *b = g.seats[1];
    owe(b, 56);
    b->step();
    ASSERT_NE(b->driver->stage, (uint32_t)KNET_RB_IDLE);
    ASSERT_EQ(b->driver->ep.epoch, 9u);
    // Seat 0's BEGIN reaches seat 1 first: seat 1 yields, and says so.
    knet_rb_episode_sync(b->driver, b->link, 0, 8, 55, 55, 59, 1, 1, 0);
    g.pump();
    uint32_t e, m, l, t;
    uint8_t slot, kind, flags;
    std::vector<uint32_t> aborts;
    while (knet_link_poll_rb_sync(a->link, &e, &m, &l, &t, &slot, &kind, &flags))
        if (kind == 2) aborts.push_back(e);
    EXPECT_EQ(aborts, std::vector<uint32_t>{9});
    // An abort that overtakes its BEGIN: the BEGIN is then one already seen.
    knet_rb_episode_sync(a->driver, a->link, 1, 17, 0, 60, 0, 1, 2, 0);
    knet_rb_episode_sync(a->driver, a->link, 1, 17, 57, 57, 59, 0, 1, 0);
    EXPECT_EQ(a->driver->stage, (uint32_t)KNET_RB_IDLE);
    EXPECT_EQ(a->driver->deferred.active, 0u);
    EXPECT_EQ(a->driver->episodes, 0u);
}

TEST(RbEpisode, a_repeated_tip_extend_restarts_nothing) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0];
    knet_rb_driver *d = a->driver;
    owe(a, 55);
    for (int i = 0; i < 200 && d->stage != KNET_RB_TIPHOLD; i++) step_all(g);
    ASSERT_EQ(d->stage, (uint32_t)KNET_RB_TIPHOLD);
    // Seat 1 extends our episode to a target we have already reached.
    knet_rb_episode_sync(d, a->link, 1, d->ep.epoch, 58, 55, d->ep.target, 0, 1, 2);
    EXPECT_EQ(d->stage, (uint32_t)KNET_RB_TIPHOLD);
    EXPECT_EQ(d->tip_extends, 0u);
    EXPECT_EQ(a->toy.lines_with("RB tip-extend"), 0u);
}

TEST(RbEpisode, a_post_for_another_span_brings_the_seats_to_the_longer_one) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0], *b = g.seats[1];
    knet_rb_driver *d = a->driver;
    owe(a, 55);
    // Seat 0 alone: it replays 55..59 and waits for seat 1's POST.
    for (int i = 0; i < 40 && d->stage != KNET_RB_VERIFYING; i++) a->step();
    ASSERT_EQ(d->stage, (uint32_t)KNET_RB_VERIFYING);
    // A POST for a shorter span: seat 1 missed a tip-extend, which is
    // repeated to it.
    g.pump();
    nacks_for(b, 8);
    knet_rb_episode_post(d, 1, 8, 58, 0x1234);
    g.pump();
    uint32_t e, m, l, t;
    uint8_t slot, kind, flags;
    int extends = 0;
    while (knet_link_poll_rb_sync(b->link, &e, &m, &l, &t, &slot, &kind, &flags))
        extends += kind == 1 && (flags & 2) && e == 8 && t == 59;
    EXPECT_EQ(extends, 1);
    EXPECT_EQ(d->stage, (uint32_t)KNET_RB_VERIFYING);
    // A POST for a longer span: seat 1 extended the episode, and its BEGIN
    // was lost. Seat 0 follows the tip-extend.
    knet_rb_episode_post(d, 1, 8, 60, 0x1234);
    EXPECT_EQ(d->ep.target, 60u);
    EXPECT_EQ(a->toy.lines_with("RB tip-extend epoch=8 59→60 tick=60"), 1u);
    EXPECT_EQ(d->stage, (uint32_t)KNET_RB_SEALING);
}

TEST(RbEpisode, a_peer_digest_that_differs_is_asked_for_again_with_one_remote_seat) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0];
    knet_rb_chain &c = a->driver->chains[1];
    // Seat 1's digest of tick 51 as it was before an episode rewound seat 1:
    // the one that replaced it was lost.
    c.watermark = 50;
    knet_rb_chain_record_peer(&c, 51, 0xBAD0BAD0);
    ASSERT_EQ(knet_rb_chain_watermark(&c), 50u);
    ASSERT_TRUE(g.run(150));  // the entry of 51 is not yet taken by 179
    EXPECT_GE(knet_rb_chain_watermark(&c), 140u);
    EXPECT_EQ(a->toy.lines_with("RB chain stall"), 0u);
}

TEST(RbEpisode, an_abort_after_the_load_restores_the_tip_and_one_after_the_replay_does_not) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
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
    // The correction at 50 is still owed: the cooldown ends while the ring
    // (oldest 21, one fewer every tick) still reaches it, with a margin of 8.
    EXPECT_EQ(d->cooldown_until, 81u);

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

// A NACK aborts the initiator's episode and the correction stays owed. The
// cooldown that follows must end while a snapshot still reaches it: with
// the host's 40 snapshots a full 30 ticks would lose it.
TEST(RbEpisode, a_refused_correction_is_retried_before_the_ring_loses_its_snapshot) {
    for (size_t depth : {40u, 36u, 128u}) {
        rb_group g(2, constant_input);
        g.set_snap_depth(depth);
        ASSERT_TRUE(start_in_lockstep(g));
        rb_seat *a = g.seats[0];
        knet_rb_driver *d = a->driver;
        owe(a, 30);
        d->cooldown_until = 0;
        knet_rb_scan_corrections(d, a->link);
        ASSERT_EQ(d->stage, (uint32_t)KNET_RB_SEALING) << depth;
        knet_rb_episode_sync(d, a->link, 1, d->ep.epoch, 30, 30, 40, 1, 0, 0);
        EXPECT_EQ(a->toy.lines_with("class=0 — peer NACK"), 1u) << depth;
        const uint32_t sim = knet_rb_sim(d), oldest = a->toy.snaps.begin()->first;
        // The ring loses its last snapshot at or below 30 after 30 - oldest
        // more ticks; the cooldown ends 8 ticks before that, or after the
        // usual 30 when the ring reaches further.
        const uint32_t reach = sim + (30 - oldest);
        EXPECT_EQ(d->cooldown_until, std::min(sim + 30, std::max(sim, reach - 8))) << depth;
        ASSERT_TRUE(run_close(g, 140)) << depth;
        for (rb_seat *s : g.seats) {
            EXPECT_EQ(s->toy.lines_with("LOST"), 0u) << depth;
            EXPECT_GE(s->toy.lines_with("RB committed epoch=16 span=30.."), 1u) << depth;
        }
        // Opened once, refused, and opened again after the cooldown.
        EXPECT_EQ(a->toy.lines_with("RB correction retried tick=30 slot=1"), 2u) << depth;
        expect_equal_states(g, 140);
    }
}

TEST(RbEpisode, a_baseline_fork_names_its_partition_and_the_fork_cap_only_goes_down) {
    rb_group g(2, constant_input);
    ASSERT_TRUE(start_in_lockstep(g));
    rb_seat *a = g.seats[0];
    knet_rb_driver *d = a->driver;
    struct {
        uint32_t load;
        uint32_t peer[4];  // ours: {1, 2, 3, 4}
        const char *partition;
        uint32_t cap;
    } cases[] = {
        {500, {9, 2, 3, 4}, "other", 500},
        {400, {9, 7, 3, 4}, "part0", 400},
        {600, {9, 2, 3, 7}, "part2", 400},
        {300, {1, 7, 3, 4}, nullptr, 400},  // equal masters: no fork
    };
    uint32_t forks = 0;
    for (const auto &c : cases) {
        d->cooldown_until = 0;
        d->stage = KNET_RB_SEALING;
        d->ep = {64 + 1, c.load, c.load, c.load + 3, 1, 0, 1, 0, 0};
        const uint32_t ours[4] = {1, 2, 3, 4};
        memcpy(d->local_baseline, ours, sizeof ours);
        d->baseline_sent = 1;
        knet_rb_episode_baseline(d, 1, 65, c.load, c.peer);
        EXPECT_EQ(d->fork_cap, c.cap) << c.load;
        if (!c.partition) {
            EXPECT_EQ(d->stage, (uint32_t)KNET_RB_SEALING);
            continue;
        }
        forks++;
        EXPECT_EQ(knet_rb_desyncs(d), forks);
        EXPECT_STREQ(d->fork_partition, c.partition);
        EXPECT_EQ(d->fork_tick, c.load);
        EXPECT_EQ(d->stage, (uint32_t)KNET_RB_IDLE);  // aborted
        EXPECT_EQ(a->toy.lines_with("RB BASELINE FORK tick=" + std::to_string(c.load) + " partition=" +
                                    c.partition + " local=00000001 peer=" +
                                    (c.peer[0] == 9 ? "00000009" : "00000001")),
                  1u);
    }
    EXPECT_EQ(a->toy.lines_with("RB fork cap — next load must be <"), 2u);
    EXPECT_EQ(a->toy.lines_with("RB abort epoch=65 load=500 target=503 class=1 — baseline digest fork"), 1u);
    EXPECT_EQ(a->toy.lines_with("RB lockstep for 60 ticks (through 120) — baseline fork"), 1u);
}

// Every abort costs 30 ticks of cooldown, and a correction then waits for
// it: mispredictions are kept further apart than that, so that the retried
// ones are still within the 40 snapshots.
TEST(RbEpisode, a_fork_cap_that_no_span_can_honour_is_lifted) {
    rb_group g(2, constant_input);
    g.set_snap_depth(200);  // snapshots far behind the seal span
    g.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(g.run(120));
    rb_seat *a = g.seats[0];
    knet_rb_driver *d = a->driver;
    // Loads below 40 cannot reach tick 119 within 64 rows.
    d->fork_cap = 41;
    uint32_t load = 0;
    ASSERT_TRUE(knet_rb_snapshot_at_or_below(d, 115, &load));
    EXPECT_EQ(load, 115u);
    EXPECT_EQ(d->fork_cap, 0u);
    EXPECT_EQ(a->toy.lines_with("RB fork cap 41 out of reach (tip 119, 64-row seal mask) — lifted"), 1u);
    // One a span can still honour stays.
    d->fork_cap = 57;
    ASSERT_TRUE(knet_rb_snapshot_at_or_below(d, 115, &load));
    EXPECT_EQ(load, 56u);
    EXPECT_EQ(d->fork_cap, 57u);
}

TEST(RbEpisode, forced_fork_verdicts_abort_every_second_baseline_and_the_match_stays_equal) {
    rb_group g(2, constant_input);
    g.env.set("TOY_RB_FORCE_MISPREDICT", "31");
    g.env.set("TOY_RB_FORCE_FORK", "2");
    g.env.set("TOY_RB_LOCKSTEP_TICKS", "0");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(run_close(g, 600));
    for (rb_seat *s : g.seats) {
        size_t verdicts = s->toy.lines_with("rbe: forced fork verdict at load=");
        EXPECT_GT(verdicts, 0u);
        EXPECT_EQ(knet_rb_desyncs(s->driver), verdicts);
        EXPECT_EQ(s->toy.lines_with("— baseline digest fork"), verdicts);
        EXPECT_EQ(s->toy.lines_with("RB lockstep for"), 0u);
        EXPECT_EQ(s->toy.resim_begins, s->toy.resim_ends);
    }
    uint32_t c = std::min(knet_rb_confirmed(g.seats[0]->driver), knet_rb_confirmed(g.seats[1]->driver));
    EXPECT_GT(c, 400u);
    expect_equal_states(g, c);
}

// Three seats in which every seat opens, follows, defers and extends
// episodes: followers extend episodes whose initiator has left them, and
// follows wait while their seat finds corrections of its own.
TEST(RbEpisode, three_seats_repair_forced_mispredictions_together) {
    rb_group g(3, constant_input);
    g.env.set("TOY_RB_FORCE_MISPREDICT", "11");
    ASSERT_TRUE(g.start());
    ASSERT_TRUE(run_close(g, 1500));
    for (rb_seat *s : g.seats) {
        EXPECT_GT(knet_rb_episodes(s->driver), 0u);
        EXPECT_EQ(knet_rb_desyncs(s->driver), 0u);
        EXPECT_EQ(s->toy.lines_with("LOST"), 0u);
        EXPECT_EQ(s->toy.resim_begins, s->toy.resim_ends);
    }
    uint32_t c = ~0u;
    for (rb_seat *s : g.seats) c = std::min(c, knet_rb_confirmed(s->driver));
    EXPECT_GT(c, 1300u);
    expect_equal_states(g, c);
}

// Three seats through the link simulator (20 % loss, jitter, duplicated
// datagrams) with forced mispredictions, for several seeds. Every seat
// steps until the last one is through and the match then drains, so that
// no episode is cut off by the end of the run: a seat that missed an abort
// or a POST must hear it again, or it waits out its time-out. The seats
// answer each other's late POSTs without answering every answer (three
// seats doubled that traffic until the simulator's hold queue overflowed).
TEST(RbEpisode, three_seats_through_a_bad_network_stay_equal_for_every_seed) {
    for (const char *seed : {"11", "2024", "777"}) {
        rb_group g(3, constant_input);
        g.senv.set("KNET_SIM_LOSS_PCT", "20");
        g.senv.set("KNET_SIM_LATENCY_MS", "30");
        g.senv.set("KNET_SIM_JITTER_MS", "20");
        g.senv.set("KNET_SIM_DUP_PCT", "10");
        g.senv.set("KNET_SIM_SEED", seed);
        g.env.set("TOY_RB_FORCE_MISPREDICT", "13");
        for (rb_seat *s : g.seats) s->toy.keep_log = true;
        // Digest requests (kind 6) and the tick digests of the asked seat
        // and tick that follow them.
        std::set<std::pair<int, uint32_t>> asked;
        size_t requests = 0, answers = 0;
        g.net.drop = [&](int from, int, const uint8_t *bytes, size_t length) {
            knet_msg m;
            if (knet_wire_decode(bytes, length, KNET_MAGIC, &m) != 0) return false;
            if (m.type == KNET_MSG_RB_SYNC && m.kind == 6) {
                requests++;
                asked.insert({m.slot, m.mismatch});
            } else if (m.type == KNET_MSG_TICK_DIGEST && asked.erase({from, m.tick})) {
                answers++;
            }
            return false;
        };
        testing::internal::CaptureStderr();  // the simulators' reports
        ASSERT_TRUE(g.start());
        auto lowest_sim = [&] {
            uint32_t low = ~0u;
            for (rb_seat *s : g.seats) low = std::min(low, knet_rb_sim(s->driver));
            return low;
        };
        auto all_drained = [&] {
            for (rb_seat *s : g.seats)
                if (knet_rb_quiesce_state(s->driver) < 2) return false;
            return true;
        };
        for (int i = 0; i < 400000 && lowest_sim() < 3000; i++) step_all(g);
        // Corrections found while draining open nothing by design: the
        // match is judged on the lines before the drain.
        std::vector<size_t> played;
        for (rb_seat *s : g.seats) played.push_back(s->toy.log.size());
        for (rb_seat *s : g.seats) knet_rb_request_quiesce(s->driver);
        for (int i = 0; i < 20000 && !all_drained(); i++) step_all(g);
        const std::string reports = testing::internal::GetCapturedStderr();
        ASSERT_GE(lowest_sim(), 3000u) << seed;
        EXPECT_EQ(reports.find("OVERFLOW"), std::string::npos) << seed;
        uint32_t confirmed = ~0u;
        for (rb_seat *s : g.seats) {
            EXPECT_EQ(knet_rb_quiesce_state(s->driver), 2u) << seed;
            EXPECT_GT(knet_rb_episodes(s->driver), 0u) << seed;
            EXPECT_EQ(knet_rb_desyncs(s->driver), 0u) << seed;
            for (size_t i = 0; i < played[(size_t)s->slot]; i++)
                EXPECT_EQ(s->toy.log[i].find("LOST"), std::string::npos) << seed << ": " << s->toy.log[i];
            EXPECT_EQ(s->toy.lines_with("RB chain stall"), 0u) << seed;
            EXPECT_EQ(s->toy.lines_with("timed out waiting"), 0u) << seed;
            EXPECT_EQ(s->toy.resim_begins, s->toy.resim_ends) << seed;
            confirmed = std::min(confirmed, knet_rb_confirmed(s->driver));
        }
        EXPECT_GT(requests, 0u) << seed;
        EXPECT_GT(answers, 0u) << seed;
        EXPECT_GT(confirmed, 2900u) << seed;
        expect_equal_states(g, confirmed);
    }
}

// A seat that committed or aborted an episode answers a peer that missed
// its POST or its abort at once, and then at most once per re-send gap,
// whatever the clock reads: an answer never given before is no answer given
// at 0 ms (the clock reads near 0 after every wrap).
TEST(RbEpisode, the_first_answer_to_a_late_seat_goes_out_whatever_the_clock_reads) {
    for (bool aborted : {false, true}) {
        for (uint32_t reading : {5u, 0x80000005u, 0xFFFFFFF0u}) {
            SCOPED_TRACE(testing::Message() << (aborted ? "aborted" : "committed") << " at " << reading);
            rb_group g(2, constant_input);
            ASSERT_TRUE(start_in_lockstep(g));
            knet_rb_driver *d = g.seats[0]->driver;
            int answers = 0;
            g.net.drop = [&](int from, int, const uint8_t *bytes, size_t n) {
                const int type = type_of(bytes, n);
                if (from == 0 && type == (aborted ? KNET_MSG_RB_SYNC : KNET_MSG_RB_POST)) answers++;
                return false;
            };
            g.clock.now = (g.clock.now & ~0xFFFFFFFFull) + (1ull << 32) + reading;
            if (aborted) {
                d->aborted[0] = {40, 0, reading, 1};
                d->aborted_count = 1;
            } else {
                d->committed[0] = {40, 45, 0x1234, reading};
                d->committed_count = 1;
            }
            knet_rb_episode_post(d, 1, 40, 45, 0x5678);
            g.pump(0);
            EXPECT_EQ(answers, 1);
            knet_rb_episode_post(d, 1, 40, 45, 0x5678);  // within the gap
            g.pump(0);
            EXPECT_EQ(answers, 1);
        }
    }
}

// Seat 1's rows around tick 300 are lost on every send until seat 0, which
// has its newer rows, has predicted its way well past them (its program was
// starved, or the copies were lost). When they come, late, they are taken
// and the ticks they correct are replayed: the seats end on one timeline
// with a handful of episodes, not a correction that waits for a row that
// never comes and an episode opened, refused and opened again every frame.
TEST(RbEpisode, rows_that_come_after_the_seat_ran_past_them_are_still_replayed) {
    // Lost until seat 0 is 14 ticks past them (beyond the 11 ticks of the
    // window rows used to be taken in), and 24 (after an episode the late rows
    // cut short, whose cooldown would outlast the snapshots that reach them).
    for (uint32_t past : {14u, 24u}) {
        SCOPED_TRACE("lost until " + std::to_string(past) + " ticks past them");
        rb_group g(2, varying_input);
        constexpr uint32_t LOST = 300;
        rb_seat *a = g.seats[0];
        bool came = false;  // once seat 0 stood that far past them, nothing more is lost
        g.net.drop = [&, past](int from, int, const uint8_t *bytes, size_t length) {
            knet_msg m;
            came = came || knet_rb_sim(a->driver) >= LOST + past;
            if (from != 1 || came ||
                knet_wire_decode(bytes, length, KNET_MAGIC, &m) != 0 || m.type != KNET_MSG_INPUT)
                return false;
            for (int i = 0; i < m.row_count; i++)
                if (m.rows[i].tick >= LOST && m.rows[i].tick < LOST + 4) return true;
            return false;
        };
        ASSERT_TRUE(g.start());
        EXPECT_TRUE(g.run(900)) << "seat 0 at " << knet_rb_sim(a->driver) << ", seat 1 at "
                                << knet_rb_sim(g.seats[1]->driver);
        expect_equal_states(g, std::min(knet_rb_confirmed(a->driver), knet_rb_confirmed(g.seats[1]->driver)));
        for (rb_seat *s : g.seats) {
            SCOPED_TRACE("seat " + std::to_string(s->slot));
            EXPECT_EQ(s->toy.lines_with("LOST"), 0u);
            // A seat may wait once for the late row before the load it follows;
            // a storm waits for it at every episode it opens again.
            EXPECT_LE(s->toy.lines_with("prefix waiting"), 1u);
            EXPECT_LT(knet_rb_episodes(s->driver), 20u);
            EXPECT_GT(knet_rb_confirmed(s->driver), 800u);
            // The end of each seat's log: a storm repeats a few lines by the thousand.
            if (HasFailure())
                for (size_t i = s->toy.log.size() > 200 ? s->toy.log.size() - 200 : 0; i < s->toy.log.size(); i++)
                    fprintf(stderr, "%d| %s\n", s->slot, s->toy.log[i].c_str());
        }
    }
}
