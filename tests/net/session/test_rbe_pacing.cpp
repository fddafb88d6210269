// The pacing module against a hand-made context and clock: the delay floor,
// the gap-1 grace, the boot-tip wait, zero-delay consumption, timesync
// shaving, the prediction cap, the invent grace and two records side by
// side.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/session/link_kit.h"
#include "net/session/rollback/rbe_pacing.h"

namespace {

struct pacing_fixture {
    fake_clock clock;
    rbe_state state;
    knet_link_session *link = nullptr;
    int32_t delay = 5, prediction = 10, slot = 0, rollback = 1;
    uint32_t rtt = 0;
    uint32_t behind = RBE_BEHIND_UNKNOWN;  // ticks behind the console's clock
    bool lockstep = false;
    std::vector<std::string> lines;

    explicit pacing_fixture(uint8_t link_delay = 5, uint64_t origin = 1000000) : clock(origin) {
        link = kit_create(kit_config(2, 0, link_delay));
        rbe_context c = {};
        c.session = &link;
        c.delay = &delay;
        c.prediction = &prediction;
        c.slot = &slot;
        c.rollback = &rollback;
        c.user = this;
        c.now_ms = [](void *u) { return (uint32_t)((pacing_fixture *)u)->clock.now; };
        c.rtt_ms = [](void *u) { return ((pacing_fixture *)u)->rtt; };
        c.behind = [](void *u) { return ((pacing_fixture *)u)->behind; };
        c.lockstep = [](void *u, uint32_t, uint32_t, const knet_link_status *) {
            return ((pacing_fixture *)u)->lockstep;
        };
        c.log = [](void *u, const char *line) { ((pacing_fixture *)u)->lines.push_back(line); };
        rbe_use(&state);
        rbe_register(&c);
    }
    ~pacing_fixture() {
        rbe_register(nullptr);
        rbe_use(nullptr);
        knet_link_free(link);
    }
    // The link replaced by one that is RUNNING, so that it takes delay
    // requests.
    mem_net net;
    link_set running_links;
    void run_link() {
        knet_link_config c = kit_config(2, (uint8_t)slot, (uint8_t)delay);
        knet_link_free(link);
        link = kit_running(running_links, net, c);
        running_links.links.clear();  // freed by the destructor above
    }
    size_t count(const std::string &what) const {
        size_t n = 0;
        for (const std::string &l : lines) n += l.find(what) != std::string::npos;
        return n;
    }
    static knet_link_status stats(uint32_t tick, uint32_t tip) {
        knet_link_status s = {};
        s.tick = tick;
        s.remote_tick = tip;
        s.lead = (int32_t)(tip - tick);
        return s;
    }
    // The decision for seat 1 at `wire` with the remote tip at `tip`.
    int decide(uint32_t wire, uint32_t tip, const char **reason) {
        knet_link_status s = stats(wire, tip);
        return rbe_invent_decision(1, wire, wire, &s, prediction, reason);
    }
};

}  // namespace

TEST(Pacing, an_undersized_delay_is_raised_to_five_once) {
    pacing_fixture f(3);
    f.delay = 3;
    rbe_commit_delay();
    rbe_commit_delay();
    EXPECT_EQ(f.delay, 5);
    EXPECT_EQ(f.count("rbe: delay floor 3 → 5 (rollback min D; lobby seed was undersized)"), 1u);
    EXPECT_EQ(f.count("rbe: delay committed 3 → 5 (session)"), 1u);
    // Outside rollback mode the link's delay is taken as it is.
    pacing_fixture g(3);
    g.rollback = 0;
    g.delay = 7;
    rbe_commit_delay();
    EXPECT_EQ(g.delay, 3);
    EXPECT_EQ(g.count("delay floor"), 0u);
}

TEST(Pacing, a_gap_of_one_behind_a_healthy_tip_waits_its_grace_then_invents_in_phase) {
    pacing_fixture f;
    f.rtt = 20;
    knet_link_status s = pacing_fixture::stats(40, 41);
    // The tip has just moved: it is healthy.
    EXPECT_EQ(rbe_pre_admit(40, 40, &s), 0);
    f.clock.now += 1;
    const char *reason = nullptr;
    knet_link_status need = pacing_fixture::stats(40, 41);
    need.lead = 1;
    uint32_t start = (uint32_t)f.clock.now;
    int held = 0;
    for (;;) {
        int r = rbe_invent_decision(1, 42, 42, &need, f.prediction, &reason);
        if (r == 0) break;
        EXPECT_STREQ(reason, "gap1_grace");
        held++;
        f.clock.now += 1;
        ASSERT_LT(held, 100);
    }
    EXPECT_EQ((uint32_t)f.clock.now - start, 14u);
    EXPECT_STREQ(reason, "GAP1_PHASE");
    EXPECT_EQ(f.count("rbe: invent grace budget=14 ms"), 1u);
    EXPECT_EQ(f.count("reason=GAP1_PHASE"), 1u);
    EXPECT_EQ(f.state.n.gap1_grace, 1u);
    EXPECT_EQ(f.state.n.invent_gap1, 1u);
}

TEST(Pacing, a_stale_tip_invents_as_legacy_after_the_same_grace) {
    pacing_fixture f;
    knet_link_status s = pacing_fixture::stats(40, 41);
    rbe_pre_admit(40, 40, &s);
    f.clock.now += 200;  // the tip has not moved for long
    const char *reason = nullptr;
    int held = 0;
    while (f.decide(42, 41, &reason)) {
        held++;
        f.clock.now += 1;
        ASSERT_LT(held, 100);
    }
    EXPECT_STREQ(reason, "GAP1_LEGACY");
    EXPECT_EQ(f.state.n.invent_gap1_legacy, 1u);
}

TEST(Pacing, the_boot_tip_wait_holds_whatever_the_gap) {
    pacing_fixture f;
    for (uint32_t wire : {3u, 6u, 12u, 60u}) {
        for (uint32_t tip : {0u, 5u}) {
            const char *reason = nullptr;
            EXPECT_EQ(f.decide(wire, tip, &reason), 1);
            EXPECT_STREQ(reason, "boot_tip_wait");
            EXPECT_STREQ(rbe_hold_reason(), "boot_tip_wait");
            f.clock.now += 500;
        }
    }
    EXPECT_EQ(f.count("rbe: boot tip wait"), 1u);
    const char *reason = nullptr;
    f.decide(7, 6, &reason);  // past max(D, 2): gap 1 rules apply
    EXPECT_STREQ(reason, "gap1_grace");
}

TEST(Pacing, the_prediction_cap_freezes_until_an_admit) {
    pacing_fixture f;
    const char *reason = nullptr;
    EXPECT_EQ(f.decide(30, 19, &reason), 1);  // 30 > 19 + 10
    EXPECT_STREQ(reason, "pcap_freeze");
    f.decide(31, 19, &reason);
    EXPECT_EQ(f.count("rbe: pcap FREEZE enter wire=30 remote=19 P=10 gap=11 D=5"), 1u);
    EXPECT_EQ(f.state.stalls, 2u);
    rbe_admitted(false);
    EXPECT_EQ(f.count("rbe: pcap FREEZE exit (remote caught up / invent ok) D=5 enters=1"), 1u);
    EXPECT_EQ(f.decide(29, 19, &reason), 1);  // within the cap: a gap of 10 waits
    EXPECT_STREQ(reason, "depth_stale_wait");
}

TEST(Pacing, a_deep_gap_waits_then_runs_the_counted_grace_then_invents) {
    pacing_fixture f;
    const char *reason = nullptr;
    EXPECT_EQ(f.decide(20, 17, &reason), 1);
    EXPECT_STREQ(reason, "depth_stale_wait");
    f.clock.now += 40;
    EXPECT_EQ(f.decide(20, 17, &reason), 1);
    EXPECT_STREQ(reason, "runway_grace");
    f.clock.now += 12;
    EXPECT_EQ(f.decide(20, 17, &reason), 0);
    EXPECT_STREQ(reason, "RUNWAY_EMPTY");
    EXPECT_EQ(f.state.n.gap2 + f.state.n.gap3, 1u);
    // With the remote tip above the wire tick the row is a hole.
    f.clock.now += 100;
    EXPECT_EQ(f.decide(21, 30, &reason), 1);
    EXPECT_STREQ(reason, "runway_grace");
    EXPECT_STREQ(rbe_hold_reason(), "wire_hole");
}

TEST(Pacing, fifteen_expired_graces_in_a_row_switch_the_grace_off_for_five_seconds) {
    pacing_fixture f;
    for (uint32_t wire = 100; wire < 115; wire++) {
        EXPECT_EQ(rbe_invent_grace(1, wire, 12, true), 1);
        f.clock.now += 20;
        EXPECT_EQ(rbe_invent_grace(1, wire, 12, true), 0);
    }
    EXPECT_EQ(f.count("rbe: invent grace OFF 5s (remote input consistently later than 12 ms)"), 1u);
    EXPECT_EQ(rbe_invent_grace(1, 200, 12, true), 0);
    f.clock.now += 5000;
    EXPECT_EQ(rbe_invent_grace(1, 201, 12, true), 1);
    EXPECT_EQ(rbe_invent_grace(8, 202, 12, true), 0);
    EXPECT_EQ(rbe_invent_grace(1, 203, 0, true), 0);
}

TEST(Pacing, lockstep_holds_with_its_reason) {
    pacing_fixture f;
    f.lockstep = true;
    const char *reason = nullptr;
    EXPECT_EQ(f.decide(50, 49, &reason), 1);
    EXPECT_STREQ(reason, "lockstep_no_invent");
}

TEST(Pacing, timesync_pays_a_debt_at_most_six_ms_per_tick) {
    pacing_fixture f;
    uint32_t wire = 1;
    // A remote seat that keeps lagging builds a debt.
    for (; wire < 40; wire++) {
        knet_link_status s = pacing_fixture::stats(wire, wire - 3);
        uint32_t debt = f.state.debt;
        if (rbe_pre_admit(wire, wire, &s)) {
            EXPECT_LE(debt - f.state.debt, 6u);
            uint32_t until = f.state.hold_until;
            EXPECT_LE(until - (uint32_t)f.clock.now, 6u);
            f.clock.now = until;
            EXPECT_EQ(rbe_pre_admit(wire, wire, &s), 0);
            EXPECT_STREQ(rbe_hold_reason(), "timesync_pace");
        }
        f.clock.now += 17;
    }
    EXPECT_GT(f.state.n.debt_added, 0u);
    EXPECT_GE(f.count("rbe: timesync pacing (debt="), 1u);
    EXPECT_EQ(f.state.tick_ema, 17u);
    EXPECT_LE(f.state.debt, 3 * 17u);
}

TEST(Pacing, zero_delay_consumes_the_tick_plus_the_delay) {
    pacing_fixture f;
    EXPECT_EQ(rbe_consume_tick(10), 10u);
    setenv("RBE_RB_ZERO_DELAY", "1", 1);
    rbe_reload_switches();
    EXPECT_EQ(rbe_consume_tick(10), 15u);
    f.delay = 300;
    EXPECT_EQ(rbe_consume_tick(10), 265u);
    // No delay floor in zero-delay consumption.
    f.delay = 2;
    pacing_fixture g(3);
    rbe_commit_delay();
    EXPECT_EQ(g.count("delay floor"), 0u);
    unsetenv("RBE_RB_ZERO_DELAY");
    rbe_reload_switches();
    rbe_use(&f.state);
    EXPECT_EQ(rbe_consume_tick(10), 10u);
}

// Without a sink of the host's, the "rbe:" lines reach standard error only
// when a log is asked for (RBE_RB_LOG): a player's two short matches printed
// thousands of them.
TEST(Pacing, rbe_lines_reach_standard_error_only_when_asked) {
    pacing_fixture f;
    f.state.ctx.log = nullptr;
    for (const char *asked : {"", "1"}) {
        if (*asked) setenv("RBE_RB_LOG", asked, 1);
        testing::internal::CaptureStderr();
        rbe_reload_switches();  // prints the start-up lines
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("rbe: "), *asked ? 0u : std::string::npos) << out;
    }
    unsetenv("RBE_RB_LOG");
    rbe_reload_switches();
}

TEST(Pacing, two_records_keep_their_own_state) {
    pacing_fixture a;
    pacing_fixture b;  // registered last: current
    rbe_use(&a.state);
    const char *reason;
    a.decide(30, 19, &reason);
    EXPECT_TRUE(a.state.frozen);
    EXPECT_FALSE(b.state.frozen);
    rbe_use(&b.state);
    EXPECT_STREQ(rbe_hold_reason(), "");
    rbe_use(&a.state);
    EXPECT_STREQ(rbe_hold_reason(), "pcap_freeze");
}

TEST(Pacing, three_freezes_within_five_seconds_raise_the_delay_once) {
    pacing_fixture f;
    f.run_link();
    const char *reason;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(f.decide(40, 20, &reason), 1);
        EXPECT_STREQ(reason, "pcap_freeze");
        rbe_admitted(false);
        f.clock.now += 1000;
    }
    EXPECT_EQ(f.count("rbe: pcap FREEZE enter"), 4u);
    EXPECT_EQ(f.count("rbe: adaptive delay bump 5 → 6 (pcap freezes in window; P stays 10)"), 1u);
    EXPECT_EQ(f.link->delay_pending, 1u);
    EXPECT_EQ(f.link->pending_delay, 6);
    // Freezes spread wider than 5 s never bump.
    pacing_fixture g;
    g.run_link();
    for (int i = 0; i < 6; i++) {
        g.decide(40, 20, &reason);
        rbe_admitted(false);
        g.clock.now += 3000;
    }
    EXPECT_EQ(g.count("adaptive delay bump"), 0u);
}

TEST(Pacing, late_arrivals_propose_a_higher_delay_after_two_confirmations) {
    pacing_fixture f;
    f.run_link();
    f.state.auto_changed = true;  // an automatic change happened long ago
    f.state.last_auto_ms = (uint32_t)f.clock.now - 40000;
    f.state.tick_ema = 17;
    knet_link_status st = pacing_fixture::stats(100, 103);
    rbe_pre_admit(100, 100, &st);  // the window starts
    for (int round = 0; round < 2; round++) {
        f.state.lead_samples = 200;
        f.state.lead_sample_sum = 400;
        f.state.misses = 10;
        f.state.late_sum = 300;  // 30 ms on average
        f.state.late_samples = 10;
        f.state.late_max = 45;
        f.clock.now += 5000;
        uint32_t wire = 101 + (uint32_t)round;
        st = pacing_fixture::stats(wire, wire + 3);
        rbe_pre_admit(wire, wire, &st);
        EXPECT_EQ(f.count("rbe: auto delay"), (size_t)round) << round;
    }
    EXPECT_EQ(f.count("rbe: auto delay 5 → 7 (arrival: miss=10/200 (50‰) late avg=30ms max=45ms n=10 "
                      "lead_avg=2.00 transit_est="),
              1u);
    EXPECT_EQ(f.link->pending_delay, 7);
    EXPECT_TRUE(f.state.transit_valid);
}

// A match that started with less delay than its round trip needs (the
// delay table's value) has it raised by the host within a few hundred ms,
// once: the other seat, an untrusted round trip and a delay already enough
// ask for nothing.
TEST(Pacing, the_host_raises_the_delay_to_what_the_round_trip_needs) {
    const struct {
        int32_t slot;
        uint32_t rtt;
        uint8_t link_delay;
        int32_t asked;  // 0: nothing
    } cases[] = {
        {0, 100, 2, 6}, {0, 170, 5, 8}, {0, 30, 2, 3}, {1, 100, 2, 0}, {0, 3, 2, 0}, {0, 100, 6, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " rtt " << c.rtt << " delay " << (int)c.link_delay);
        pacing_fixture f;
        f.slot = c.slot;
        f.delay = c.link_delay;
        f.run_link();
        f.rtt = c.rtt;
        knet_link_status st = pacing_fixture::stats(10, 12);
        rbe_pre_admit(10, 10, &st);  // the window starts
        f.clock.now += 200;
        rbe_pre_admit(11, 11, &st);
        EXPECT_EQ(f.link->delay_pending, 0u);  // not yet
        f.clock.now += 150;
        for (uint32_t t = 12; t < 16; t++) rbe_pre_admit(t, t, &st);
        EXPECT_EQ(f.count(" (round trip "), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(f.link->pending_delay, c.asked);
        }
    }
}

TEST(Pacing, mispredictions_at_the_cap_switch_timesync_off_for_ten_seconds) {
    pacing_fixture f;
    for (int i = 0; i < 3 + 18; i++) rbe_note_mispredict(4);
    EXPECT_EQ(f.count("rbe: timesync OFF 10s"), 1u);
    EXPECT_EQ(f.state.debt, 0u);
    rbe_note_mispredict(4);
    EXPECT_EQ(f.state.n.suppressed_off, 1u);
    f.clock.now += 10000;
    rbe_note_mispredict(9);  // older than D: a larger share
    EXPECT_EQ(f.state.debt, 20u + 4 * 20 / 4);
    EXPECT_EQ(f.state.n.mispredict, 23u);
    EXPECT_EQ(f.state.n.mispredict_age_max, 9u);
}

TEST(Pacing, the_cross_os_and_wire_hole_lines) {
    setenv("RBE_CROSS_OS_PACING_DIAG", "1", 1);
    rbe_reload_switches();
    pacing_fixture f;
    f.run_link();
    knet_link_status st = pacing_fixture::stats(30, 29);
    rbe_pre_admit(30, 30, &st);
    rbe_pre_admit(30, 30, &st);
    EXPECT_EQ(f.count("rbe: cross_os_pacing platform=linux slot=0 sim=30 "), 1u);
    const char *reason;
    f.decide(20, 25, &reason);  // the tip is past a row that is missing
    f.clock.now += 60;
    f.decide(20, 25, &reason);
    EXPECT_EQ(f.count("rbe: WIRE_HOLE slot=1 sim=20 need=20 tip=25 hole_end=25 hole_span=6 "
                      "first_present=-1 lead=5 red_win_lo≈20 need_in_red_win=1 stall="),
              1u);
    unsetenv("RBE_CROSS_OS_PACING_DIAG");
    rbe_reload_switches();
}

// After an episode the seat rebuilds its cushion, holding missing rows; when
// the other seat rebuilds at the same time the lead never comes, and the
// rebuild is given up after a round trip (at least 100 ms) instead of
// holding every tick in lockstep for good.
TEST(Pacing, a_cushion_that_cannot_be_rebuilt_is_given_up_after_a_round_trip) {
    pacing_fixture f;
    rbe_commit_delay();
    rbe_cushion_enter();
    const char *reason = nullptr;
    for (uint32_t step = 0; step <= 100; step += 25) {
        knet_link_status s = pacing_fixture::stats(200, 199);
        EXPECT_EQ(rbe_pre_admit(200, 200, &s), 0);
        EXPECT_EQ(f.decide(200, 199, &reason), 1) << step;
        EXPECT_STREQ(reason, "cushion_rebuild") << step;
        f.clock.now += 25;
    }
    knet_link_status s = pacing_fixture::stats(200, 199);
    rbe_pre_admit(200, 200, &s);
    EXPECT_EQ(f.count("cushion given up remote_lead=-1"), 1u);
    f.decide(200, 199, &reason);
    EXPECT_STRNE(reason ? reason : "", "cushion_rebuild");
}

// A seat whose input goes out on its console's clock predicts a late row at
// once when it is two ticks or more behind that clock, whatever the gap;
// nearer its clock (or when nothing is known of it) the waits stand. The
// prediction cap and lockstep still hold first.
TEST(Pacing, a_seat_behind_its_console_clock_predicts_instead_of_waiting) {
    struct {
        uint32_t behind, wire, tip;
        int result;
        const char *reason;
    } const cases[] = {
        {0, 42, 41, 1, "gap1_grace"},       {1, 42, 41, 1, "gap1_grace"}, {1, 45, 41, 1, "depth_stale_wait"},
        {RBE_BEHIND_UNKNOWN, 45, 41, 1, "depth_stale_wait"},
        {2, 42, 41, 0, "LATE_ROW"},         {2, 45, 41, 0, "LATE_DEPTH"}, {9, 45, 41, 0, "LATE_DEPTH"},
        {7, 52, 41, 1, "pcap_freeze"},
    };
    for (const auto &c : cases) {
        pacing_fixture f;
        f.behind = c.behind;
        const char *reason = nullptr;
        knet_link_status s = pacing_fixture::stats(c.wire, c.tip);
        EXPECT_EQ(rbe_invent_decision(1, c.wire, c.wire, &s, f.prediction, &reason), c.result) << c.behind;
        EXPECT_STREQ(reason, c.reason) << c.behind << " " << c.wire;
    }
    pacing_fixture f;
    f.lockstep = true;
    f.behind = 5;
    const char *reason = nullptr;
    EXPECT_EQ(f.decide(42, 41, &reason), 1);
    EXPECT_STREQ(reason, "lockstep_no_invent");
}

// A seat that runs ahead of the other (its remote lead below the lead in
// step, D less the transit, by a tick and a half or more, and its rows
// late) holds once for its head start less half a tick, then says that its
// clocks start again from there, once; the lead it then sees is measured
// anew. A seat behind, one whose rows come in time, and one without a
// trusted round trip hold nothing.
TEST(Pacing, a_seat_ahead_of_the_other_holds_once_to_come_in_step) {
    const struct {
        int32_t lead;
        uint32_t rtt;
        uint32_t hold_ms;  // 0: no phase hold
    } cases[] = {
        {-6, 300, 108},  // in step at 0.99: 6.99 ticks ahead, less half a tick
        {-1, 300, 24},   // 1.99 ahead
        {0, 300, 0},     // 0.99 ahead: within the round trip's error
        {8, 300, 0},     // behind
        {1, 200, 0},     // 3.99 ahead, but its rows come in time
        {-6, 3, 0},      // no trusted round trip
    };
    // The first measure ends half a second in: past the clock's sign bit,
    // and past its wrap.
    for (const kit_origin &o : kit_clock_origins(200)) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << o.name << ", lead " << c.lead << " rtt " << c.rtt);
            pacing_fixture f(10, o.ms);
            f.delay = 10;
            f.rtt = c.rtt;
            uint32_t sim = 100, held_from = 0, held_ms = 0, restarts = 0;
            bool held = false;
            for (; sim < 200 && !restarts; f.clock.now += 17, sim++) {
                knet_link_status st = pacing_fixture::stats(sim, (uint32_t)((int32_t)sim + c.lead));
                while (rbe_pre_admit(sim, sim, &st)) {
                    if (std::string(rbe_hold_reason()) == "phase_hold") {
                        if (!held) held_from = (uint32_t)f.clock.now;
                        held = true;
                        held_ms = (uint32_t)f.clock.now + 1 - held_from;
                    }
                    f.clock.now += 1;
                }
                while (rbe_take_restart()) restarts++;
            }
            EXPECT_EQ(f.count("rbe: phase hold"), c.hold_ms ? 1u : 0u);
            EXPECT_EQ(restarts, c.hold_ms ? 1u : 0u);
            EXPECT_GE(held_ms + 1, c.hold_ms);
            EXPECT_LE(held_ms, c.hold_ms + 1);
        }
    }
}

// At the boot the host asks for the delay the least of the link's first
// round trips needs, once two were measured, or starts with the link's own
// after a second without them: a PING answered late by a program still
// busy starting must not set the match's delay.
TEST(Pacing, the_boot_asks_for_the_delay_of_the_least_round_trip) {
    const struct {
        std::vector<uint32_t> rtts;
        uint32_t waited_ms;
        int32_t result;  // -1 wait, 0 the link's delay stands, else the delay asked for
    } cases[] = {
        {{}, 0, -1},
        {{310}, 999, -1},
        {{310}, 1000, 0},
        {{1500, 310}, 0, 11},
        {{310, 1500}, 0, 11},
        {{1882, 788, 16}, 0, 0},  // a 0 ms link whose first answers came late
        {{420, 416}, 0, 14},
        {{40, 45}, 0, 0},  // the link's 5 covers it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rtts.size() << " round trips, waited " << c.waited_ms);
        pacing_fixture f;
        f.run_link();
        for (uint32_t r : c.rtts) f.link->rtt_recent[f.link->rtt_samples++ % 5] = r;
        // The link's own figure, as its PONGs set it: the median.
        std::vector<uint32_t> sorted = c.rtts;
        std::sort(sorted.begin(), sorted.end());
        f.link->rtt_ms = sorted.empty() ? 0 : sorted[(sorted.size() - 1) / 2];
        EXPECT_EQ(rbe_start_delay(f.link, c.waited_ms), c.result);
        EXPECT_EQ(f.link->delay_pending != 0, c.result > 0);
        EXPECT_EQ(f.link->delay_pending ? (int32_t)f.link->pending_delay : 0, c.result > 0 ? c.result : 0);
    }
}
