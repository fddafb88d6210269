// The link over real sockets on 127.0.0.1, on a clock moved by hand: a long
// match through both simulators at loss, latency and duplication; learning a
// peer and keeping strangers out; the endpoint's limits; the hub's seats.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/session/link_kit.h"
#include "net/session/wire_kit.h"

namespace {

constexpr uint32_t SESSION = 0x5E5510A5;

knet_sock_addr local_addr(knet_socket s) { return kit_local_addr(s); }
std::string addr_text(const knet_sock_addr &a) { return kit_addr_text(a); }

// A plain socket on 127.0.0.1 standing for another machine.
struct raw_socket {
    knet_socket s;
    knet_sock_addr addr;
    raw_socket() {
        s = knet_sock_open_udp();
        knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001, 0);
        EXPECT_EQ(knet_sock_bind(s, &a), 0);
        EXPECT_EQ(knet_sock_set_nonblocking(s), 0);
        addr = local_addr(s);
    }
    ~raw_socket() { knet_sock_close(&s); }
    void send(const knet_sock_addr &to, const uint8_t *bytes, int32_t n) {
        ASSERT_EQ(knet_sock_sendto(s, bytes, (size_t)n, &to), n);
    }
    // The next datagram's length, or -1 when none arrives within a second.
    int receive(uint8_t *buf, size_t size) {
        if (knet_sock_wait_readable(s, 1000) != 1) return -1;
        return knet_sock_recvfrom(s, buf, size, nullptr, nullptr);
    }
    bool quiet() {
        uint8_t buf[KNET_MAX_DATAGRAM];
        return knet_sock_recvfrom(s, buf, sizeof buf, nullptr, nullptr) < 0;
    }
};

// Waits (really) until the endpoint's socket has something to read.
void settle(knet_socket s) { knet_sock_wait_readable(s, 1000); }

}  // namespace

// Two seats play 2000 ticks in lockstep, each waiting for the other's row of
// every tick, through simulators that drop 30 %, delay 40 +/- 30 ms and
// deliver some datagrams twice: the match finishes only if every row of both
// seats arrives, and each arrives intact.
TEST(LinkLoopback, two_thousand_ticks_through_loss_latency_and_duplication) {
    fake_clock clock;
    sim_env env;
    env.set("KNET_SIM_LOSS_PCT", "30");
    env.set("KNET_SIM_LATENCY_MS", "40");
    env.set("KNET_SIM_JITTER_MS", "30");
    env.set("KNET_SIM_DUP_PCT", "20");
    link_set set;
    const uint8_t delay = 8;
    knet_link_session *a = set.add(kit_create(kit_config(2, 0, delay)));
    knet_link_session *b = set.add(kit_create(kit_config(2, 1, delay)));
    testing::internal::CaptureStderr();
    ASSERT_EQ(knet_link_start(a, "127.0.0.1:0", nullptr), 0);  // learns its peer
    std::string peer = addr_text(local_addr(a->ep.sock));
    ASSERT_EQ(knet_link_start(b, "127.0.0.1:0", peer.c_str()), 0);

    const uint32_t ticks = 2000;
    bool started[2] = {false, false};
    bool bad_row = false;
    int iterations = 0;
    for (; iterations < 400000; iterations++) {
        clock.now += 1;
        knet_link_pump(a);
        knet_link_pump(b);
        bool done = true;
        for (int seat = 0; seat < 2; seat++) {
            knet_link_session *s = set.links[(size_t)seat];
            if (!knet_link_is_running(s)) {
                done = false;
                continue;
            }
            if (!started[seat]) {
                knet_link_set_tick(s, 0);
                knet_link_submit_local(s, 0);
                started[seat] = true;
            }
            knet_input_sample x;
            while (s->tick < ticks && knet_link_get_sample(s, 1 - seat, s->tick, &x)) {
                uint32_t t = s->tick;
                bool want_empty = t < delay;
                uint32_t played = t - delay;
                if (want_empty ? x.length != 0
                               : (x.length != 3 || x.data[0] != 1 - seat ||
                                  x.data[1] != (uint8_t)played || x.data[2] != (uint8_t)(played >> 8)))
                    bad_row = true;
                knet_link_set_tick(s, t + 1);
                knet_link_submit_local(s, t + 1);
            }
            if (s->tick < ticks) done = false;
        }
        if (done || bad_row) break;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(bad_row);
    EXPECT_EQ(a->tick, ticks);
    EXPECT_EQ(b->tick, ticks);
    ASSERT_NE(a->ep.sim, nullptr);
    ASSERT_NE(b->ep.sim, nullptr);
    EXPECT_GT(a->ep.sim->dropped, 100u);
    EXPECT_GT(b->ep.sim->duplicated, 100u);
    RecordProperty("iterations", iterations);
}

TEST(LinkLoopback, a_learning_link_adopts_only_a_sender_of_its_match) {
    fake_clock clock;
    sim_env env;
    link_set set;
    knet_link_session *a = set.add(kit_create(kit_config(2, 0, 2)));
    knet_link_session *b = set.add(kit_create(kit_config(2, 1, 2)));
    ASSERT_EQ(knet_link_start(a, "127.0.0.1:0", ""), 0);
    knet_sock_addr a_addr = local_addr(a->ep.sock);
    raw_socket stranger;
    uint8_t buf[64];
    // Another match's HELLO: it is read, remembered as a candidate, never taken.
    stranger.send(a_addr, buf, knet_wire_encode_hello(buf, sizeof buf, KNET_MAGIC, SESSION + 1, 1, 2, 2));
    settle(a->ep.sock);
    knet_link_pump(a);
    EXPECT_EQ(a->ep.has_peer, 0u);
    EXPECT_EQ(a->ep.learned, 1u);
    EXPECT_EQ(a->rx_count, 0u);
    EXPECT_EQ(knet_link_bye(a), 0);  // nobody to send to yet, and no harm

    ASSERT_EQ(knet_link_start(b, "127.0.0.1:0", addr_text(a_addr).c_str()), 0);
    knet_sock_addr b_addr = local_addr(b->ep.sock);
    for (int i = 0; i < 20 && !(knet_link_is_running(a) && knet_link_is_running(b)); i++) {
        clock.now += 1;
        knet_link_pump(b);
        settle(a->ep.sock);
        knet_link_pump(a);
        knet_sock_wait_readable(b->ep.sock, 100);
    }
    ASSERT_TRUE(knet_link_is_running(a));
    ASSERT_TRUE(knet_link_is_running(b));
    EXPECT_EQ(a->ep.has_peer, 1u);
    EXPECT_TRUE(knet_sock_addr_equal(&a->ep.peer, &b_addr));

    // Now even a datagram of this match from another port is discarded.
    uint32_t rx = a->rx_count;
    stranger.send(a_addr, buf, knet_wire_encode_bye(buf, sizeof buf, KNET_MAGIC, SESSION, 1));
    settle(a->ep.sock);
    knet_link_pump(a);
    EXPECT_EQ(a->peer_bye, 0u);
    EXPECT_EQ(a->rx_count, rx);
    EXPECT_TRUE(knet_sock_addr_equal(&a->ep.peer, &b_addr));

    // A peer with port 0 or an address that does not parse fails the start,
    // leaving the link created with its endpoint closed.
    for (const char *bad_peer : {"127.0.0.1:0", "127.0.0.1", "127.0.0.1:x"}) {
        knet_link_session *c = set.add(kit_create(kit_config(2, 1, 2)));
        EXPECT_EQ(knet_link_start(c, "127.0.0.1:0", bad_peer), -1) << bad_peer;
        EXPECT_EQ(c->ep.mode, (uint32_t)KNET_EP_CLOSED);
        EXPECT_EQ(c->ep.sock, KNET_INVALID_SOCKET);
        EXPECT_EQ(c->state, (uint32_t)KNET_LINK_CREATED);
    }
    knet_link_session *d = set.add(kit_create(kit_config(2, 1, 2)));
    EXPECT_EQ(knet_link_start(d, "no-port", nullptr), -1);
}

// Datagrams larger than the receive buffer ahead of a good one: they are
// dropped and the good one is read in the same call, so a flood of them cannot
// end a receive pass before it reaches the match's own datagrams.
TEST(LinkLoopback, endpoint_drops_oversized_datagrams_and_rereads_the_simulator) {
    fake_clock clock;
    sim_env env;
    raw_socket other;
    knet_udp_endpoint ep;
    knet_ep_init(&ep);
    ASSERT_EQ(knet_ep_start(&ep, "127.0.0.1:0", addr_text(other.addr).c_str()), 0);
    knet_sock_addr ep_addr = local_addr(ep.sock);
    uint8_t big[1300] = {};
    for (int i = 0; i < 5; i++) other.send(ep_addr, big, sizeof big);
    big[0] = 0x5A;
    other.send(ep_addr, big, 10);
    big[0] = 0;
    settle(ep.sock);  // loopback: a datagram is queued when its send returns
    uint8_t buf[KNET_MAX_DATAGRAM];
    EXPECT_EQ(knet_ep_recv(&ep, buf, sizeof buf), 10);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(knet_ep_recv(&ep, buf, sizeof buf), 0);
    EXPECT_EQ(ep.sim, nullptr);
    EXPECT_EQ(ep.sim_checked, 1u);
    EXPECT_EQ(knet_ep_send(&ep, big, 5), 5);
    ASSERT_EQ(other.receive(buf, sizeof buf), 5);

    // Each open reads the simulator's variables again on its first receive.
    env.set("KNET_SIM_LATENCY_MS", "10");
    testing::internal::CaptureStderr();
    ASSERT_EQ(knet_ep_open(&ep, "127.0.0.1:0"), 0);
    EXPECT_EQ(knet_ep_recv(&ep, buf, sizeof buf), 0);
    ASSERT_NE(ep.sim, nullptr);
    EXPECT_EQ(ep.sim->latency, 10u);
    env.set("KNET_SIM_LATENCY_MS", "20");
    ASSERT_EQ(knet_ep_open(&ep, "127.0.0.1:0"), 0);
    EXPECT_EQ(ep.sim, nullptr);
    EXPECT_EQ(knet_ep_send(&ep, big, 5), -1);  // no peer after a plain open
    EXPECT_EQ(knet_ep_recv(&ep, buf, sizeof buf), 0);
    ASSERT_NE(ep.sim, nullptr);
    EXPECT_EQ(ep.sim->latency, 20u);
    knet_ep_close(&ep);
    std::string out = testing::internal::GetCapturedStderr();
    const std::string released = "knet: link simulator released — held=0 dropped=0 overflow=0 peak queue=0\n";
    size_t first = out.find(released);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find(released, first + 1), std::string::npos);  // at the open and at the close
    EXPECT_EQ(knet_ep_recv(&ep, buf, sizeof buf), 0);  // closed: nothing
}

// A match's port is its own while the match runs. Another program on the
// same machine that binds it too (a second guest that found the port free
// before this match bound it, with address reuse as the room sockets use)
// is refused: were it let in, the system would hand it the match's
// datagrams and this seat would hear silence and end the match as if the
// other player had gone. A closed endpoint's port binds again at once (the
// next match of the same room).
TEST(LinkLoopback, a_bound_endpoint_keeps_its_port_from_other_sockets) {
    sim_env env;
    raw_socket other;
    knet_udp_endpoint ep;
    knet_ep_init(&ep);
    ASSERT_EQ(knet_ep_start(&ep, "127.0.0.1:0", addr_text(other.addr).c_str()), 0);
    knet_sock_addr ep_addr = local_addr(ep.sock);
    knet_socket intruder = knet_sock_open_udp();
    ASSERT_TRUE(knet_sock_is_valid(intruder));
    knet_sock_set_reuseaddr(intruder, true);
    knet_sock_set_nonblocking(intruder);
    EXPECT_NE(knet_sock_bind(intruder, &ep_addr), 0) << "another socket took the match's port";
    uint8_t buf[KNET_MAX_DATAGRAM], row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int arrived = 0;
    for (int i = 0; i < 10; i++) {
        other.send(ep_addr, row, sizeof row);
        settle(ep.sock);
        if (knet_ep_recv(&ep, buf, sizeof buf) == (int)sizeof row) arrived++;
    }
    EXPECT_EQ(arrived, 10);
    knet_sock_close(&intruder);

    char again[32];
    snprintf(again, sizeof again, "127.0.0.1:%u", (unsigned)knet_sock_addr_port(&ep_addr));
    knet_ep_close(&ep);
    ASSERT_EQ(knet_ep_open(&ep, again), 0);
    knet_sock_addr rebound = local_addr(ep.sock);
    EXPECT_EQ(knet_sock_addr_port(&rebound), knet_sock_addr_port(&ep_addr));
    knet_ep_close(&ep);
}

TEST(LinkLoopback, hub_keeps_the_first_address_of_each_seat) {
    sim_env env;
    knet_udp_endpoint hub;
    knet_ep_init(&hub);
    ASSERT_EQ(knet_ep_open(&hub, "127.0.0.1:0"), 0);
    knet_ep_set_hub(&hub, true, KNET_MAGIC, SESSION);
    knet_sock_addr hub_addr = local_addr(hub.sock);
    raw_socket seat0, seat1, seat2, impostor;
    uint8_t buf[KNET_MAX_DATAGRAM];
    uint8_t out[64];
    EXPECT_EQ(knet_ep_send(&hub, buf, 1), 0);  // nobody registered

    seat0.send(hub_addr, out, knet_wire_encode_ready(out, sizeof out, KNET_MAGIC, SESSION, 0));
    settle(hub.sock);
    EXPECT_EQ(knet_ep_recv(&hub, buf, sizeof buf), 18);
    EXPECT_EQ(knet_ep_send(&hub, buf, 18), 0);  // seat 0 is the hub's own

    // Another match's datagram is handed on but registers nobody.
    seat1.send(hub_addr, out, knet_wire_encode_ready(out, sizeof out, KNET_MAGIC, SESSION + 1, 1));
    settle(hub.sock);
    EXPECT_EQ(knet_ep_recv(&hub, buf, sizeof buf), 18);
    EXPECT_EQ(hub.hub_registered[1], 0u);

    seat1.send(hub_addr, out, knet_wire_encode_ready(out, sizeof out, KNET_MAGIC, SESSION, 1));
    settle(hub.sock);
    EXPECT_EQ(knet_ep_recv(&hub, buf, sizeof buf), 18);
    EXPECT_EQ(seat0.receive(buf, sizeof buf), 18);  // relayed to seat 0
    seat2.send(hub_addr, out, knet_wire_encode_ready(out, sizeof out, KNET_MAGIC, SESSION, 2));
    settle(hub.sock);
    EXPECT_EQ(knet_ep_recv(&hub, buf, sizeof buf), 18);
    EXPECT_EQ(seat1.receive(buf, sizeof buf), 18);
    EXPECT_EQ(seat0.receive(buf, sizeof buf), 18);

    // Somebody else claiming seat 1 is neither heard nor relayed, and seat 1's
    // traffic stays with seat 1.
    impostor.send(hub_addr, out, knet_wire_encode_bye(out, sizeof out, KNET_MAGIC, SESSION, 1));
    settle(hub.sock);
    EXPECT_EQ(knet_ep_recv(&hub, buf, sizeof buf), 0);
    EXPECT_TRUE(knet_sock_addr_equal(&hub.hub_addr[1], &seat1.addr));
    EXPECT_TRUE(seat2.quiet());
    int n = knet_wire_encode_start(out, sizeof out, KNET_MAGIC, SESSION, 0);
    EXPECT_EQ(knet_ep_send(&hub, out, (size_t)n), n);
    EXPECT_EQ(seat1.receive(buf, sizeof buf), n);
    EXPECT_EQ(seat2.receive(buf, sizeof buf), n);
    EXPECT_TRUE(impostor.quiet());
    EXPECT_TRUE(seat0.quiet());
    knet_ep_close(&hub);
}

// A seat whose frame loop stalls (here: its link is not pumped at all) for
// longer than the silence limit is still heard by the other seat: its
// keep-alive thread speaks for it. Both seats measure the link's round trip
// with PING and PONG, and on 127.0.0.1 both read a few milliseconds, whoever
// pings first. On the real clock: the keep-alive keeps real time.
TEST(LinkLoopback, a_stalled_seat_stays_heard_and_both_seats_read_the_round_trip) {
    sim_env env;
    link_set set;
    knet_link_session *a = set.add(kit_create(kit_config(2, 0, 4)));
    knet_link_session *b = set.add(kit_create(kit_config(2, 1, 4)));
    ASSERT_EQ(knet_link_start(a, "127.0.0.1:0", nullptr), 0);
    std::string peer = addr_text(local_addr(a->ep.sock));
    ASSERT_EQ(knet_link_start(b, "127.0.0.1:0", peer.c_str()), 0);
    auto pump_both_for = [&](uint64_t ms) {
        uint64_t end = knet_sock_now_ms() + ms;
        while (knet_sock_now_ms() < end) {
            knet_link_pump(a);
            knet_link_pump(b);
            knet_sock_sleep_us(1000);
        }
    };
    pump_both_for(1200);
    ASSERT_TRUE(knet_link_is_running(a) && knet_link_is_running(b));
    for (knet_link_session *s : {a, b}) {
        EXPECT_GE(s->rtt_samples, 3u);
        EXPECT_LE(knet_link_rtt_ms(s), 20u) << "seat " << (int)s->config.seat;
        knet_link_status st;
        knet_link_status_get(s, &st);
        EXPECT_EQ(st.rtt_ms, knet_link_rtt_ms(s));
    }

    // Seat 0 stalls for 2 s; seat 1 goes on pumping and never finds it gone.
    uint64_t end = knet_sock_now_ms() + 2000;
    uint64_t longest = 0;
    while (knet_sock_now_ms() < end) {
        knet_link_pump(b);
        EXPECT_EQ(knet_link_peer_lost(b, 1500), 0);
        knet_link_status st;
        knet_link_status_get(b, &st);
        if (st.silence_ms > longest) longest = st.silence_ms;
        knet_sock_sleep_us(1000);
    }
    EXPECT_GE(knet_keepalive_count(a->keepalive), 5u);
    EXPECT_LT(longest, 500u) << "the keep-alive spoke every " << KNET_KEEPALIVE_MS << " ms";
    pump_both_for(100);
    EXPECT_EQ(knet_link_peer_lost(a, 1500), 0);

    // After a goodbye the keep-alive is quiet: the other seat's silence grows.
    ASSERT_EQ(knet_link_bye(a), 0);
    uint64_t sent = knet_keepalive_count(a->keepalive);
    end = knet_sock_now_ms() + 400;
    while (knet_sock_now_ms() < end) {
        knet_link_pump(b);
        knet_sock_sleep_us(1000);
    }
    EXPECT_EQ(knet_keepalive_count(a->keepalive), sent);
    EXPECT_EQ(knet_link_peer_lost(b, 0), 1) << "the goodbye arrived";
}

// The goodbye of a seat that will not come to its match, said while the other
// program is still on its way there: the first copies find no port open, the
// later ones reach the link that takes the port 300 ms on, which reports the
// peer gone and answers; the answer ends the goodbye. Nobody at the port at
// all: it goes on until its limit. No peer: nothing is sent.
TEST(LinkLoopback, a_goodbye_said_before_the_peer_holds_its_port_reaches_its_link) {
    sim_env env;
    struct late_host {
        uint64_t now = 1000000;
        uint64_t opens_at = 0;  // 0: nobody ever opens the port
        std::string bind;
        link_set set;
        knet_link_session *link = nullptr;
    } host;
    knet_sock_clock c = {};
    c.now_ms = [](void *u) { return ((late_host *)u)->now; };
    // Each sleep of the goodbye's loop is where the other program moves on.
    c.sleep_us = [](void *u, uint64_t us) {
        late_host &h = *(late_host *)u;
        h.now += us / 1000;
        if (!h.link && h.opens_at && h.now >= h.opens_at) {
            h.link = h.set.add(kit_create(kit_config(2, 0, 2)));
            ASSERT_EQ(knet_link_start(h.link, h.bind.c_str(), nullptr), 0);
        }
        if (h.link) {
            knet_sock_wait_readable(h.link->ep.sock, 5);
            knet_link_pump(h.link);
        }
    };
    c.user = &host;
    knet_sock_set_clock(&c);
    struct clock_back {
        ~clock_back() { knet_sock_set_clock(nullptr); }
    } restore;
    {
        raw_socket probe;  // a port nobody holds now
        host.bind = addr_text(probe.addr);
    }
    host.opens_at = host.now + 300;
    const uint64_t start = host.now;
    EXPECT_EQ(knet_link_farewell(host.bind.c_str(), KNET_MAGIC, SESSION, 1, 0, 2000), 1);
    ASSERT_NE(host.link, nullptr);
    EXPECT_EQ(knet_link_peer_lost(host.link, 0), 1);
    EXPECT_EQ(host.link->bye_mask, 2u) << "from the seat that said it";
    EXPECT_GE(host.now - start, 300u);
    EXPECT_LT(host.now - start, 600u) << "answered within a few repeats";

    raw_socket nobody_reads;
    std::string silent = addr_text(nobody_reads.addr);
    host.opens_at = 0;
    host.link = nullptr;
    const uint64_t again = host.now;
    EXPECT_EQ(knet_link_farewell(silent.c_str(), KNET_MAGIC, SESSION, 1, 0, 700), 0);
    EXPECT_GE(host.now - again, 700u);
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_msg m;
    int byes = 0;
    for (int n; (n = knet_sock_recvfrom(nobody_reads.s, buf, sizeof buf, nullptr, nullptr)) > 0;) {
        ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
        EXPECT_EQ(m.type, KNET_MSG_BYE);
        EXPECT_EQ(m.session, SESSION);
        EXPECT_EQ(m.sender, 1);
        byes++;
    }
    EXPECT_GE(byes, 3 * 7) << "three copies every 100 ms";
    for (const char *no_peer : {"", "127.0.0.1:0", "no-port"})
        EXPECT_EQ(knet_link_farewell(no_peer, KNET_MAGIC, SESSION, 1, 0, 700), -1) << no_peer;
    EXPECT_EQ(knet_link_farewell(nullptr, KNET_MAGIC, SESSION, 1, 0, 700), -1);
}

// The goodbye said beside the frames: begun, it goes out at once; each frame's
// pump reads the answers and says it again 100 ms after the last time; an
// answer of the goodbye's match ends it and nothing more is sent; without one
// it ends at its limit. The clock starts near 0, near 2^31 and just before
// 2^32 (it wraps during the goodbye), and a frame clock read just before the
// goodbye began does not end it.
TEST(LinkLoopback, a_pumped_goodbye_goes_again_until_answered_or_its_limit) {
    struct answer_case {
        const char *name;
        uint32_t answer_at;  // ms after the start the peer answers; 0 never
        uint32_t other_match;  // the answer's session is another one
        uint32_t key;
        int heard;
        uint32_t ends_at;  // the pump that ends it
        int times_said;
    } const cases[] = {
        {"nobody answers", 0, 0, 0, 0, 700, 7},
        {"answered after two repeats", 250, 0, 0, 1, 260, 3},
        {"answered before any repeat", 10, 0, 0xFEEDC0DE, 1, 20, 1},
        {"an answer of another match", 250, 1, 0xFEEDC0DE, 0, 700, 7},
    };
    const uint64_t origins[] = {5, (1ull << 31) - 100, (1ull << 32) - 100};
    static struct {
        int heard = -2;
        uint32_t ms = 0;
        int calls = 0;
    } told;
    uint64_t now = 0;
    knet_sock_clock c = {};
    c.now_ms = [](void *u) { return *(uint64_t *)u; };
    c.user = &now;
    knet_sock_set_clock(&c);
    struct clock_back {
        ~clock_back() { knet_sock_set_clock(nullptr); }
    } restore;
    uint32_t session = SESSION;
    for (uint64_t origin : origins) {
        for (const answer_case &k : cases) {
            SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(origin));
            raw_socket peer;
            now = origin;
            told = {};
            knet_farewell_request r = {};
            snprintf(r.peer, sizeof r.peer, "%s", addr_text(peer.addr).c_str());
            r.magic = KNET_MAGIC;
            r.session = session;
            r.sender = 1;
            r.key = k.key;
            r.limit_ms = 700;
            r.done = [](const knet_farewell_request *, int heard, uint32_t ms) {
                told.heard = heard;
                told.ms = ms;
                told.calls++;
            };
            ASSERT_TRUE(knet_farewell_begin(&r));
            // Said at once, before any frame.
            uint8_t buf[KNET_MAX_DATAGRAM];
            knet_sock_addr from = {};
            ASSERT_EQ(knet_sock_wait_readable(peer.s, 1000), 1);
            ASSERT_GT(knet_sock_recvfrom(peer.s, buf, sizeof buf, &from, nullptr), 0);
            int byes = 1, farewells = 0;
            knet_farewell_pump((uint32_t)(origin - 1));
            EXPECT_TRUE(knet_farewell_busy()) << "ended by a frame clock read before it began";
            uint32_t ended = 0;
            for (uint32_t t = 20; t <= 1200; t += 20) {
                if (k.answer_at && t - 20 < k.answer_at && k.answer_at <= t) {
                    uint8_t a[64];
                    int32_t n = knet_wire_encode_bye(a, sizeof a, KNET_MAGIC, session + k.other_match, 0);
                    peer.send(from, a, n);
                }
                now = origin + t;
                knet_farewell_pump((uint32_t)now);
                if (!ended && !knet_farewell_busy()) ended = t;
            }
            EXPECT_EQ(ended, k.ends_at);
            EXPECT_EQ(told.calls, 1);
            EXPECT_EQ(told.heard, k.heard);
            EXPECT_EQ(told.ms, k.ends_at);
            knet_msg m;
            for (int n; (n = knet_sock_recvfrom(peer.s, buf, sizeof buf, nullptr, nullptr)) > 0;) {
                ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
                EXPECT_EQ(m.session, session);
                EXPECT_EQ(m.sender, 1);
                byes += m.type == KNET_MSG_BYE;
                farewells += m.type == KNET_MSG_FAREWELL;
            }
            EXPECT_EQ(byes, 3 * k.times_said) << "three copies each time";
            EXPECT_EQ(farewells, k.key ? k.times_said : 0);
            session += 2;
        }
    }
}

// A seat whose match could not open its port (another program holds it)
// says goodbye from another port of its host. A link aimed at that port
// takes it as the seat's goodbye only as a FAREWELL with the match's key,
// and only while that seat was never heard; it answers it where it came
// from. A BYE from that other port, a wrong key, or a FAREWELL after the
// seat was heard from its own port change nothing.
TEST(LinkLoopback, a_farewell_from_another_port_ends_the_wait_only_with_the_key) {
    fake_clock clock;
    sim_env env;
    constexpr uint32_t KEY = 0x600DB7E5;
    struct row {
        const char *name;
        uint16_t type;
        uint32_t key;
        bool heard_first;  // the seat spoke from its own port before
        bool ends;
    } const rows[] = {
        {"farewell with the key", KNET_MSG_FAREWELL, KEY, false, true},
        {"farewell with another key", KNET_MSG_FAREWELL, KEY + 1, false, false},
        {"bye from another port", KNET_MSG_BYE, KEY, false, false},
        {"farewell after the seat was heard", KNET_MSG_FAREWELL, KEY, true, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        link_set set;
        knet_link_config c = kit_config(2, 0, 2);
        c.farewell_key = KEY;
        knet_link_session *a = set.add(kit_create(c));
        raw_socket seat_port, other_port;
        ASSERT_EQ(knet_link_start(a, "127.0.0.1:0", addr_text(seat_port.addr).c_str()), 0);
        const knet_sock_addr a_addr = local_addr(a->ep.sock);
        uint8_t b[64];
        if (r.heard_first) {
            seat_port.send(a_addr, b, knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 1, 2, 2));
            settle(a->ep.sock);
            knet_link_pump(a);
            ASSERT_NE(a->heard_ms[1], 0u);
        }
        const int32_t n = r.type == KNET_MSG_BYE ? knet_wire_encode_bye(b, sizeof b, KNET_MAGIC, SESSION, 1)
                                                 : knet_wire_encode_farewell(b, sizeof b, KNET_MAGIC, SESSION, 1, r.key);
        other_port.send(a_addr, b, n);
        settle(a->ep.sock);
        clock.now += 1;
        knet_link_pump(a);
        EXPECT_EQ(knet_link_peer_lost(a, 0), r.ends ? 1 : 0);
        EXPECT_EQ(a->bye_mask, r.ends ? 2u : 0u);
        EXPECT_TRUE(knet_sock_addr_equal(&a->ep.peer, &seat_port.addr)) << "the peer stays the seat's port";
        uint8_t buf[KNET_MAX_DATAGRAM];
        knet_msg m;
        if (r.ends) {
            int got = other_port.receive(buf, sizeof buf);
            ASSERT_GT(got, 0) << "answered where it came from";
            ASSERT_EQ(knet_wire_decode(buf, (size_t)got, KNET_MAGIC, &m), 0);
            EXPECT_EQ(m.type, KNET_MSG_FAREWELL);
            EXPECT_EQ(m.sender, 0);
        } else {
            EXPECT_TRUE(other_port.quiet());
        }
    }
}

// The goodbye from a port of its own reaches a link aimed at the seat's
// match port (which another program holds) and is answered: the sender
// stops at once instead of saying it until its limit.
TEST(LinkLoopback, a_farewell_reaches_a_link_aimed_at_a_port_another_program_holds) {
    sim_env env;
    constexpr uint32_t KEY = 0x600DB7E5;
    raw_socket held;  // the refusing seat's match port, held by another program
    link_set set;
    knet_link_config c = kit_config(2, 0, 2);
    c.farewell_key = KEY;
    knet_link_session *a = set.add(kit_create(c));
    ASSERT_EQ(knet_link_start(a, "127.0.0.1:0", addr_text(held.addr).c_str()), 0);
    const std::string a_text = addr_text(local_addr(a->ep.sock));
    struct pumped {
        knet_link_session *link;
    } p{a};
    knet_sock_clock clk = {};
    clk.sleep_us = [](void *u, uint64_t) {
        knet_link_session *l = ((pumped *)u)->link;
        knet_sock_wait_readable(l->ep.sock, 1);
        knet_link_pump(l);
    };
    clk.user = &p;
    knet_sock_set_clock(&clk);
    struct clock_back {
        ~clock_back() { knet_sock_set_clock(nullptr); }
    } restore;
    EXPECT_EQ(knet_link_farewell(a_text.c_str(), KNET_MAGIC, SESSION, 1, KEY, 2000), 1);
    EXPECT_EQ(knet_link_peer_lost(a, 0), 1);
    EXPECT_EQ(a->bye_mask, 2u);
}
