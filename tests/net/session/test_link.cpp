// The link session on a clock moved by hand, with links wired in memory:
// handshake and neutral ticks, seat masks, the host's delay, the redundant
// INPUT bursts and their acknowledgement, the acceptance window, delay
// changes, silence and BYE.
#include <gtest/gtest.h>

#include <string>

#include "net/session/link_kit.h"

namespace {

constexpr uint32_t SESSION = 0x5E5510A5;

void pump_all(link_set &set, fake_clock &clock, int rounds, uint64_t step_ms = 1) {
    for (int i = 0; i < rounds; i++) {
        clock.now += step_ms;
        for (knet_link_session *s : set.links) knet_link_pump(s);
    }
}

// A guest already RUNNING at tick 0, on port 0 of `net` with nothing else
// attached but a silent port 1 that collects its sends.
knet_link_session *running_guest(link_set &set, mem_net &net, const knet_link_config &c) {
    return kit_running(set, net, c);
}

// Plays ticks from..to on one link (set the tick, submit the local input).
void play(knet_link_session *s, uint32_t from, uint32_t to) {
    for (uint32_t t = from;; t++) {
        knet_link_set_tick(s, t);
        ASSERT_EQ(knet_link_submit_local(s, t), 1);
        if (t == to) break;
    }
}

void inject_rows(mem_net &net, int to, uint8_t sender, std::vector<uint32_t> ticks,
                 uint32_t ack = KNET_NO_TICK) {
    std::vector<knet_wire_row> rows;
    for (uint32_t t : ticks) {
        knet_wire_row r = {};
        r.tick = t;
        r.length = 1;
        r.data[0] = 0xA0;
        rows.push_back(r);
    }
    uint8_t b[KNET_MAX_DATAGRAM];
    net.inject(to, b, knet_wire_encode_input(b, sizeof b, KNET_MAGIC, SESSION, sender,
                                             (int)rows.size(), 0, ack, rows.data()));
}

// Host (seat 0) and guest (seat 1) wired in memory, through the handshake.
struct two_seats {
    fake_clock clock;
    sim_env env;
    mem_net net;
    link_set set;
    knet_link_session *a, *b;
    explicit two_seats(uint8_t delay, uint64_t origin = 1000000) : clock(origin) {
        a = set.add(kit_create(kit_config(2, 0, delay)));
        b = set.add(kit_create(kit_config(2, 1, delay)));
        net.attach(a);
        net.attach(b);
        pump_all(set, clock, 3);
    }
};

}  // namespace

TEST(Link, two_seats_start_with_neutral_ticks_and_play_at_tick_plus_delay) {
    two_seats p(2);
    ASSERT_TRUE(knet_link_is_running(p.a));
    ASSERT_TRUE(knet_link_is_running(p.b));
    EXPECT_EQ(p.a->start_sent, 1);
    for (knet_link_session *s : p.set.links) {
        knet_link_set_tick(s, 0);
        ASSERT_EQ(knet_link_submit_local(s, 0), 1);
        EXPECT_EQ(knet_link_submit_local(s, 1), 0);  // not the current tick
    }
    // START already sent ticks 0..2 while tick 2 was not played: the row
    // follows with the next send of that newest tick, 8 ms later.
    pump_all(p.set, p.clock, 2, KNET_INPUT_RESEND_MS);
    for (knet_link_session *s : p.set.links) {
        for (int seat = 0; seat < 2; seat++) {
            knet_input_sample x;
            for (uint32_t t = 0; t < 2; t++) {
                ASSERT_EQ(knet_link_get_sample(s, seat, t, &x), 1) << seat << " " << t;
                EXPECT_EQ(x.length, 0);
            }
            ASSERT_EQ(knet_link_get_sample(s, seat, 2, &x), 1);
            EXPECT_EQ(x.length, 3);
            EXPECT_EQ(x.data[0], seat);
            EXPECT_EQ(x.data[1], 0);  // sampled at tick 0
            EXPECT_EQ(knet_link_get_sample(s, seat, 3, &x), 0);
        }
        EXPECT_EQ(knet_link_get_sample(s, 2, 0, nullptr), 0);
    }
    // A link that never started frees cleanly.
    knet_link_free(kit_create(kit_config(2, 0, 2)));
    knet_link_free(nullptr);
}

TEST(Link, seat_outside_the_mask_is_not_waited_for_and_plays_empty) {
    fake_clock clock;
    sim_env env;
    mem_net net;
    link_set set;
    knet_link_config c0 = kit_config(3, 0, 2), c2 = kit_config(3, 2, 2);
    c0.seat_mask = c2.seat_mask = 0b101;
    knet_link_config cs = kit_config(3, 3, 2);  // a spectator, never waited for
    cs.seat_mask = 0b101;
    knet_link_session *host = set.add(kit_create(c0));
    knet_link_session *seat2 = set.add(kit_create(c2));
    knet_link_session *watcher = set.add(kit_create(cs));
    net.attach(host);
    net.attach(seat2);
    net.attach(watcher);
    pump_all(set, clock, 3);
    ASSERT_TRUE(knet_link_is_running(host));
    ASSERT_TRUE(knet_link_is_running(seat2));
    ASSERT_TRUE(knet_link_is_running(watcher));
    for (uint32_t t : {0u, 5u, 1000u}) {
        knet_input_sample x;
        memset(&x, 0xEE, sizeof x);
        ASSERT_EQ(knet_link_get_remote_sample(host, 1, t, &x), 1);
        EXPECT_EQ(x.tick, t);
        EXPECT_EQ(x.length, 0);
        EXPECT_EQ(x.valid, 1);
        EXPECT_EQ(x.data[0], 0);
    }
    EXPECT_EQ(knet_link_get_remote_sample(host, 0, 0, nullptr), 0);  // the local seat
    EXPECT_EQ(knet_link_get_remote_sample(host, 3, 0, nullptr), 0);
    uint32_t high = 0;
    EXPECT_EQ(knet_link_remote_high_tick(host, 1, &high), 0);
    EXPECT_EQ(knet_link_remote_high_tick(host, 2, &high), 1);
    // Rows of seat 2 reach the host through the three-seat INPUT with its
    // ack vector, and the host's acknowledgement comes back in it.
    play(host, 0, 0);
    play(seat2, 0, 0);
    pump_all(set, clock, 2, KNET_INPUT_RESEND_MS);
    knet_input_sample x;
    ASSERT_EQ(knet_link_get_remote_sample(host, 2, 2, &x), 1);
    EXPECT_EQ(x.data[0], 2);
    EXPECT_EQ(host->contig[2], 2u);
    EXPECT_EQ(seat2->ack_known[0], 1);
    EXPECT_EQ(seat2->acked[0], 2u);
    // The spectator receives both seats and sends no input.
    for (int seat : {0, 2}) {
        ASSERT_EQ(knet_link_get_sample(watcher, seat, 2, &x), 1) << seat;
        EXPECT_EQ(x.data[0], seat);
    }
    EXPECT_EQ(watcher->input_tx_count, 0u);
    EXPECT_EQ(knet_link_submit_local(watcher, 0), 1);
    EXPECT_EQ(watcher->input_tx_count, 0u);
}

TEST(Link, host_hello_sets_the_guest_delay_only_before_the_match_runs) {
    fake_clock clock;
    sim_env env;
    mem_net net;
    link_set set;
    knet_link_session *guest = set.add(kit_create(kit_config(2, 1, 2)));
    net.attach(guest);
    knet_link_pump(guest);
    uint8_t b[64];
    net.inject(0, b, knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 0, 2, 25));
    knet_link_pump(guest);
    EXPECT_EQ(knet_link_input_delay(guest), 2);
    EXPECT_EQ(guest->state, (uint32_t)KNET_LINK_ANSWERED);
    net.inject(0, b, knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 0, 2, 5));
    knet_link_pump(guest);
    EXPECT_EQ(knet_link_input_delay(guest), 5);
    EXPECT_EQ(guest->config.delay, 5);
    // Neutral ticks 0..4 once the match runs.
    net.inject(0, b, knet_wire_encode_start(b, sizeof b, KNET_MAGIC, SESSION, 0));
    knet_link_pump(guest);
    ASSERT_TRUE(knet_link_is_running(guest));
    for (uint32_t t = 0; t < 5; t++) EXPECT_EQ(knet_link_get_sample(guest, 1, t, nullptr), 1) << t;
    // After the match runs past tick 0 the host's delay is no longer taken.
    knet_link_set_tick(guest, 300);
    testing::internal::CaptureStderr();
    net.inject(0, b, knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 0, 2, 7));
    net.inject(0, b, knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 0, 2, 7));
    knet_link_pump(guest);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(knet_link_input_delay(guest), 5);
    // Once per process, however many arrive.
    EXPECT_EQ(err, "kest-net: HELLO delay mismatch local=5 peer=7 after RUNNING — not adopting\n");
    // A HELLO with another seat count is somebody else's match.
    net.inject(0, b, knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 0, 3, 9));
    knet_link_pump(guest);
    EXPECT_EQ(knet_link_input_delay(guest), 5);
}

TEST(Link, unacknowledged_ticks_go_out_in_bursts_of_21_rows_at_most_64_ticks) {
    fake_clock clock;
    sim_env env;
    mem_net net;
    link_set set;
    knet_link_session *s = running_guest(set, net, kit_config(2, 1, 2));
    ASSERT_TRUE(knet_link_is_running(s));
    play(s, 0, 199);
    net.record = true;
    play(s, 200, 200);
    std::vector<knet_msg> sent = net.sent_inputs(0);
    ASSERT_EQ(sent.size(), 4u);
    const int counts[] = {21, 21, 21, 1};
    uint32_t next = 139;
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(sent[i].row_count, counts[i]);
        EXPECT_EQ(sent[i].sender, 1);
        EXPECT_EQ(sent[i].ack_tick, KNET_NO_TICK);  // nothing of seat 0 yet
        EXPECT_EQ(sent[i].ack_count, 0);
        for (int r = 0; r < sent[i].row_count; r++) EXPECT_EQ(sent[i].rows[r].tick, next++);
    }
    EXPECT_EQ(next, 203u);
    // The same newest tick is not sent again within 8 ms, then it is.
    net.sent.clear();
    knet_link_pump(s);
    EXPECT_TRUE(net.sent_inputs(0).empty());
    clock.now += 8;
    knet_link_pump(s);
    EXPECT_EQ(net.sent_inputs(0).size(), 4u);
    // Once the other seat acknowledges tick 200, only the redundant tail goes.
    inject_rows(net, 0, 0, {2}, 200);
    knet_link_pump(s);
    net.sent.clear();
    play(s, 201, 201);
    sent = net.sent_inputs(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].row_count, 3);  // 201..203
    EXPECT_EQ(sent[0].rows[0].tick, 201u);
    // An acknowledgement of "nothing" never counts as a high one.
    inject_rows(net, 0, 0, {3}, KNET_NO_TICK);
    knet_link_pump(s);
    EXPECT_EQ(s->peer_ack, 200u);
}

TEST(Link, rows_outside_the_acceptance_window_are_dropped) {
    fake_clock clock;
    sim_env env;
    mem_net net;
    link_set set;
    knet_link_session *s = running_guest(set, net, kit_config(2, 1, 2));
    knet_link_set_tick(s, 300);
    // W = redundancy + 8 = 11: accepted up to 313, and back to 236, as far
    // as the other seat repeats a row it has no acknowledgement for.
    struct {
        uint32_t tick;
        bool kept;
    } cases[] = {{230, false},  // 70 behind, though newer than anything held
                 {323, false},  // 10 beyond tick + delay + 11
                 {313, true},   {289, true},
                 {250, true},  // late and older than what is held: it fills its hole
                 {236, true},  {235, false},
                 {314, false}};
    for (auto c : cases) {
        inject_rows(net, 0, 0, {c.tick});
        knet_link_pump(s);
        EXPECT_EQ(knet_link_get_sample(s, 0, c.tick, nullptr), c.kept ? 1 : 0) << c.tick;
    }
    // Behind the window but the newest row of the seat, within 64 ticks: kept.
    mem_net net2;
    knet_link_session *t = running_guest(set, net2, kit_config(2, 1, 2));
    knet_link_set_tick(t, 300);
    inject_rows(net2, 0, 0, {240});
    knet_link_pump(t);
    EXPECT_EQ(knet_link_get_sample(t, 0, 240, nullptr), 1);
    // Rows of the local seat or of a seat beyond the count are not taken.
    inject_rows(net2, 0, 1, {300});
    inject_rows(net2, 0, 7, {300});
    inject_rows(net2, 0, 200, {300});
    knet_link_pump(t);
    EXPECT_EQ(knet_link_get_sample(t, 1, 300, nullptr), 0);
    EXPECT_EQ(t->rx_count, 5u);  // START and the four INPUTs
}

TEST(Link, delay_change_agreed_on_a_common_future_tick) {
    two_seats p(3);
    knet_link_session *a = p.a, *b = p.b;
    fake_clock &clock = p.clock;
    mem_net &net = p.net;
    link_set &set = p.set;
    ASSERT_TRUE(knet_link_is_running(b));
    EXPECT_EQ(knet_link_request_delay(a, 3), 0);  // no change asked
    play(a, 0, 100);
    play(b, 0, 100);
    pump_all(set, clock, 4);  // a pump reads 64 datagrams at most
    net.record = true;
    ASSERT_EQ(knet_link_request_delay(a, 1), 1);  // clamped to 2
    EXPECT_EQ(a->pending_delay, 2);
    EXPECT_EQ(a->pending_tick, 114u);  // 100 + 2 * 3 + 8
    pump_all(set, clock, 1);
    EXPECT_EQ(b->delay_pending, 1u);
    EXPECT_EQ(b->pending_tick, 114u);
    knet_link_set_tick(a, 105);
    net.sent.clear();
    ASSERT_EQ(knet_link_request_delay(a, 2), 1);  // the same change, sent again
    EXPECT_EQ(a->pending_tick, 114u);
    EXPECT_EQ(net.count(0, KNET_MSG_DELAY_CHANGE), 1u);
    // Resent every 50 ms while pending.
    net.sent.clear();
    clock.now += 49;
    knet_link_pump(a);
    EXPECT_EQ(net.count(0, KNET_MSG_DELAY_CHANGE), 0u);
    clock.now += 1;
    knet_link_pump(a);
    EXPECT_EQ(net.count(0, KNET_MSG_DELAY_CHANGE), 1u);
    for (knet_link_session *s : {a, b}) {
        knet_link_set_tick(s, 113);
        EXPECT_EQ(knet_link_input_delay(s), 3);
        knet_link_set_tick(s, 114);
        EXPECT_EQ(knet_link_input_delay(s), 2);
        EXPECT_EQ(s->delay_pending, 0u);
    }
    // A pending change whose tick has passed is replaced from the current tick.
    ASSERT_EQ(knet_link_request_delay(a, 9), 1);
    EXPECT_EQ(a->pending_tick, 114u + 2 * 2 + 8);
    a->pending_tick = 100;  // as if the tick had run past it unseen
    ASSERT_EQ(knet_link_request_delay(a, 9), 1);
    EXPECT_EQ(a->pending_tick, 126u);
    // A change that arrives after its tick applies at once; a delay no seat
    // may ask for is ignored.
    uint8_t buf[64];
    net.inject(1, buf, knet_wire_encode_delay_change(buf, sizeof buf, KNET_MAGIC, SESSION, 6, 50));
    net.inject(1, buf, knet_wire_encode_delay_change(buf, sizeof buf, KNET_MAGIC, SESSION, 200, 50));
    knet_link_pump(b);
    EXPECT_EQ(knet_link_input_delay(b), 6);
}

TEST(Link, silence_and_bye_report_a_lost_peer) {
    // The silence is measured across the clock's sign bit and its wrap.
    for (const kit_origin &o : kit_clock_origins(1000)) {
        SCOPED_TRACE(o.name);
        two_seats p(2, o.ms);
        knet_link_session *a = p.a, *b = p.b;
        fake_clock &clock = p.clock;
        link_set &set = p.set;
        ASSERT_TRUE(knet_link_is_running(a));
        clock.now += 1499;
        EXPECT_EQ(knet_link_peer_lost(a, 1500), 0);
        clock.now += 1;
        EXPECT_EQ(knet_link_peer_lost(a, 1500), 1);
        EXPECT_EQ(knet_link_peer_lost(a, 0), 0);
        knet_link_status st;
        knet_link_status_get(a, &st);
        EXPECT_EQ(st.silence_ms, 1500u);
        EXPECT_EQ(st.seat_silence_ms[1], 1500u);
        EXPECT_EQ(st.seat_silence_ms[0], ~0ull);
        EXPECT_EQ(st.seat_silence_ms[2], ~0ull);
        EXPECT_STREQ(st.transport, "lan");
        EXPECT_EQ(st.running, 1u);

        // Nothing ever received: lost only after 90 s.
        knet_link_session *lonely = set.add(kit_create(kit_config(2, 1, 2)));
        mem_net quiet;
        quiet.attach(lonely);
        knet_link_pump(lonely);
        clock.now += 90000;
        EXPECT_EQ(knet_link_peer_lost(lonely, 1500), 0);
        clock.now += 1;
        EXPECT_EQ(knet_link_peer_lost(lonely, 1500), 1);
        EXPECT_EQ(knet_link_peer_lost(lonely, 2000), 0);  // 60 times the limit: 120 s

        ASSERT_EQ(knet_link_bye(b), 0);
        knet_link_pump(a);
        EXPECT_EQ(knet_link_peer_lost(a, 0), 1);
        EXPECT_EQ(a->bye_mask, 0b10u);
        EXPECT_EQ(knet_link_bye(nullptr), -1);
        knet_link_session *closed = set.add(kit_create(kit_config(2, 0, 2)));
        EXPECT_EQ(knet_link_bye(closed), -1);
        knet_link_status_get(nullptr, &st);
        EXPECT_EQ(st.tick, 0u);
    }
}

// A PING that waits out a stall of the other end's frame loop is answered
// late, once: the round trip stays the link's own, whether it is the second
// answer of the match or comes after many.
TEST(Link, a_ping_that_waited_out_a_stall_does_not_move_the_round_trip) {
    // The round trips are measured across the clock's sign bit and its wrap.
    for (const kit_origin &o : kit_clock_origins(1000)) {
        SCOPED_TRACE(o.name);
        two_seats p(2, o.ms);
        knet_link_session *a = p.a, *b = p.b;
        ASSERT_TRUE(knet_link_is_running(a) && knet_link_is_running(b));
        pump_all(p.set, p.clock, 5);
        ASSERT_EQ(b->rtt_samples, 1u);
        const uint32_t before = knet_link_rtt_ms(b);
        EXPECT_LE(before, 2u);
        auto stall_a = [&](uint64_t ms) {
            for (uint64_t i = 0; i < ms; i++) {
                p.clock.now++;
                knet_link_pump(b);
            }
            knet_link_pump(a);
            knet_link_pump(b);
        };
        stall_a(600);
        ASSERT_EQ(b->rtt_samples, 2u);
        EXPECT_GE(b->rtt_recent[1], 90u) << "the answer to the ping sent during the stall";
        EXPECT_EQ(knet_link_rtt_ms(b), before);

        pump_all(p.set, p.clock, 1500);
        ASSERT_GE(b->rtt_samples, 7u);
        stall_a(600);
        EXPECT_LE(knet_link_rtt_ms(b), 2u);
        EXPECT_LE(knet_link_rtt_ms(a), 2u);
    }
}

TEST(Link, creation_checks) {
    knet_link_callbacks cb = {};
    cb.fill_row = kit_fill_row;
    cb.hook = kit_hook;
    struct {
        uint8_t seats, seat, relay;
        bool ok;
    } cases[] = {{2, 0, 0, true},  {8, 7, 0, true},  {1, 0, 0, false}, {9, 0, 0, false},
                 {2, 3, 0, false}, {2, 2, 0, true},  {2, 2, 1, false}, {2, 2, 2, true},
                 {4, 4, 3, false}, {4, 4, 9, true}};
    for (auto c : cases) {
        knet_link_config cfg = kit_config(c.seats, c.seat, 2);
        cfg.relay_slot = c.relay;
        knet_link_session *s = knet_link_create(&cfg, &cb);
        EXPECT_EQ(s != nullptr, c.ok) << (int)c.seats << " " << (int)c.seat << " " << (int)c.relay;
        if (s) {
            EXPECT_EQ(s->wire_id, c.relay ? c.relay : c.seat);
            EXPECT_EQ(s->is_spectator, c.seat == c.seats ? 1u : 0u);
        }
        knet_link_free(s);
    }
    knet_link_config cfg = kit_config(2, 0, 2);
    knet_link_callbacks no_hook = cb;
    no_hook.hook = nullptr;
    EXPECT_EQ(knet_link_create(&cfg, &no_hook), nullptr);
    EXPECT_EQ(knet_link_create(nullptr, &cb), nullptr);
}

// One INPUT lost in the middle of a 22-row burst: the receiver acknowledges
// only what it holds without a gap, so the hole is sent again.
TEST(Link, a_row_lost_inside_a_burst_is_sent_again) {
    two_seats p(2);
    knet_link_session *a = p.a, *b = p.b;
    fake_clock &clock = p.clock;
    mem_net &net = p.net;
    link_set &set = p.set;
    ASSERT_TRUE(knet_link_is_running(b));
    const uint32_t k = 40;
    for (uint32_t t = 0; t < k; t++) {
        play(a, t, t);
        play(b, t, t);
        pump_all(set, clock, 1, 16);
    }
    ASSERT_EQ(b->contig[0], k + 1);
    // A's rows stop reaching B while A plays 21 more ticks and B 12.
    enum { blackout, burst, open } phase = blackout;
    std::vector<int> burst_rows;
    net.drop = [&](int from, int, const uint8_t *bytes, size_t n) {
        knet_msg m;
        if (from != 0 || knet_wire_decode(bytes, n, KNET_MAGIC, &m) != 0 || m.type != KNET_MSG_INPUT)
            return false;
        if (phase == blackout) return true;
        if (phase == burst) {
            burst_rows.push_back(m.row_count);
            return burst_rows.size() == 1;
        }
        return false;
    };
    for (uint32_t t = k; t < k + 21; t++) {
        play(a, t, t);
        if (t < k + 12) play(b, t, t);
        pump_all(set, clock, 1, 16);
    }
    phase = burst;
    play(a, k + 21, k + 21);
    ASSERT_EQ(burst_rows, (std::vector<int>{21, 1}));  // ticks k+2..k+22, then k+23
    phase = open;
    knet_link_pump(b);
    EXPECT_EQ(knet_link_get_sample(b, 0, k + 23, nullptr), 1);
    EXPECT_EQ(knet_link_get_sample(b, 0, k + 2, nullptr), 0);
    // Play on; every row of A reaches B.
    for (uint32_t t = k + 12; t < k + 40; t++) {
        if (t > k + 21) play(a, t, t);
        play(b, t, t);
        pump_all(set, clock, 1, 16);
    }
    for (uint32_t t = 0; t < k + 40; t++) EXPECT_EQ(knet_link_get_sample(b, 0, t, nullptr), 1) << t;
    EXPECT_EQ(b->contig[0], k + 41);
}

// A hole no row will fill any more (further back than the other seat
// repeats its rows) is not waited for: the acknowledgement moves on instead
// of holding every send at 64 ticks. A hole within that reach is waited for,
// and its late rows fill it.
TEST(Link, acknowledgement_passes_over_a_hole_that_can_no_longer_be_filled) {
    fake_clock clock;
    sim_env env;
    mem_net net;
    link_set set;
    knet_link_session *s = running_guest(set, net, kit_config(2, 1, 2));
    inject_rows(net, 0, 0, {0, 1, 2, 3});
    knet_link_pump(s);
    EXPECT_EQ(s->contig[0], 3u);
    knet_link_set_tick(s, 100);  // rows taken 36..113
    inject_rows(net, 0, 0, {95, 96, 98});
    knet_link_pump(s);
    EXPECT_EQ(s->contig[0], 35u);  // 4..35 can no longer arrive; 36..94 still can
    for (uint32_t t = 36; t <= 94; t++) inject_rows(net, 0, 0, {t});
    knet_link_pump(s);
    EXPECT_EQ(s->contig[0], 96u);
    inject_rows(net, 0, 0, {97});
    knet_link_pump(s);
    EXPECT_EQ(s->contig[0], 98u);
}

// A START naming a tick at the top of the range (a broken or hostile host):
// the ticks wrap, and each send still covers a bounded span.
TEST(Link, a_start_tick_at_the_top_of_the_range_keeps_sends_bounded) {
    fake_clock clock;
    sim_env env;
    mem_net net;
    link_set set;
    knet_link_session *s = set.add(kit_create(kit_config(2, 1, 5)));
    int port = net.attach(s);
    net.ports.push_back(new mem_net::port{&net, 1, {}});
    net.record = true;
    uint8_t b[64];
    net.inject(port, b, knet_wire_encode_start(b, sizeof b, KNET_MAGIC, SESSION, 0xFFFFFFF8));
    knet_link_pump(s);
    ASSERT_TRUE(knet_link_is_running(s));
    play(s, 0xFFFFFFF8, 3);  // tick + delay passes 0xFFFFFFFF
    size_t rows = 0;
    for (const knet_msg &m : net.sent_inputs(0)) rows += m.row_count;
    EXPECT_GT(rows, 0u);
    EXPECT_LE(rows, 8u * KNET_MAX_INPUT_SPAN);
}

// Input given ahead while the owner's tick waits: the rows through the
// given tick + delay are stored and sent at once, each sampled as at that
// tick; a tick out of range or past a missing one is refused; the owner's
// own submit at that tick later samples nothing new.
TEST(Link, input_given_ahead_goes_out_before_its_tick_is_reached) {
    two_seats p(2);
    ASSERT_TRUE(knet_link_is_running(p.a));
    play(p.a, 0, 3);
    EXPECT_EQ(knet_link_submit_ahead(p.a, 3), 0);  // the current tick
    EXPECT_EQ(knet_link_submit_ahead(p.a, 5), 0);  // tick 4 was not given
    EXPECT_EQ(knet_link_submit_ahead(p.a, 3 + KNET_MAX_AHEAD + 1), 0);
    for (uint32_t t = 4; t <= 3 + KNET_MAX_AHEAD; t++) ASSERT_EQ(knet_link_submit_ahead(p.a, t), 1) << t;
    EXPECT_EQ(knet_link_submit_ahead(p.a, 4), 1);  // given already: nothing new
    pump_all(p.set, p.clock, 2);
    knet_input_sample x;
    for (uint32_t t = 6; t <= 3 + KNET_MAX_AHEAD + 2; t++) {
        ASSERT_EQ(knet_link_get_sample(p.b, 0, t, &x), 1) << t;
        EXPECT_EQ(x.data[1], (uint8_t)(t - 2)) << "sampled as at tick " << t - 2;
    }
    EXPECT_EQ(knet_link_get_sample(p.b, 0, 3 + KNET_MAX_AHEAD + 3, &x), 0);
    // Reaching tick 4 samples nothing: its row was given ahead.
    knet_link_set_tick(p.a, 4);
    ASSERT_EQ(knet_link_submit_local(p.a, 4), 1);
    ASSERT_EQ(knet_link_get_sample(p.a, 0, 6, &x), 1);
    EXPECT_EQ(x.data[1], 4);
    // A spectator and a link that does not run give nothing ahead.
    knet_link_session *idle = p.set.add(kit_create(kit_config(2, 0, 2)));
    EXPECT_EQ(knet_link_submit_ahead(idle, 1), 0);
    EXPECT_EQ(knet_link_submit_ahead(nullptr, 1), 0);
}
