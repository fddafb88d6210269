// The network code's socket layer: host:port texts, the resolver's shortcuts,
// UDP over loopback (an oversized datagram is an error, not a cut one), the
// readiness wait, a TCP connect made without waiting, the staggered connect
// to several addresses, the resolver's and the clock's stand-ins.
#include "platform/knet_sock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/knet_full_listener.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

struct split_case {
    const char *text;
    size_t host_size;
    int result;
    const char *host;
    uint16_t port;
};

// A bound, non-blocking socket on 127.0.0.1 with the port the system chose.
knet_socket open_loopback(knet_sock_addr *bound) {
    knet_socket s = knet_sock_open_udp();
    EXPECT_TRUE(knet_sock_is_valid(s));
    knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001, 0);
    EXPECT_EQ(knet_sock_bind(s, &a), 0);
    EXPECT_EQ(knet_sock_set_nonblocking(s), 0);
    EXPECT_EQ(knet_sock_local_addr(s, bound), 0);
    return s;
}

}  // namespace

TEST(KnetSock, split_host_port_cases) {
    const split_case cases[] = {
        {"host:7777", 64, 0, "host", 7777},
        {":7777", 64, 0, "0.0.0.0", 7777},
        {"127.0.0.1:0", 64, 0, "127.0.0.1", 0},
        {"::1:80", 64, 0, "::1", 80},
        {"host:65535", 64, 0, "host", 65535},
        {"host:", 64, -1, nullptr, 0},
        {"host:65536", 64, -1, nullptr, 0},
        {"host:80x", 64, -1, nullptr, 0},
        {"host:-1", 64, -1, nullptr, 0},
        {"host", 64, -1, nullptr, 0},
        {"host:99999999999999999999", 64, -1, nullptr, 0},
        {"abcd:1", 4, -1, nullptr, 0},  // no room for the terminator
        {"abc:1", 4, 0, "abc", 1},
        {":1", 7, -1, nullptr, 0},      // "0.0.0.0" needs 8 bytes
    };
    for (const split_case &c : cases) {
        char host[64] = "unchanged";
        uint16_t port = 12345;
        ASSERT_LE(c.host_size, sizeof host);
        EXPECT_EQ(knet_sock_split_host_port(c.text, host, c.host_size, &port), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    uint16_t port = 0;
    EXPECT_EQ(knet_sock_split_host_port("name:42", nullptr, 0, &port), 0);
    EXPECT_EQ(port, 42);
    EXPECT_EQ(knet_sock_split_host_port(nullptr, nullptr, 0, &port), -1);
    EXPECT_EQ(knet_sock_split_host_port("a:1", nullptr, 0, nullptr), -1);
}

TEST(KnetSock, resolve_any_dotted_quad_and_local_name) {
    knet_sock_addr a;
    for (const char *any : {(const char *)nullptr, "", "0.0.0.0"}) {
        ASSERT_EQ(knet_sock_resolve_ipv4(any, 7000, &a), 0);
        knet_sock_addr want = knet_sock_addr_ipv4(0, 7000);
        EXPECT_EQ(memcmp(&a, &want, sizeof a), 0);
    }
    ASSERT_EQ(knet_sock_resolve_ipv4("10.1.2.3", 80, &a), 0);
    knet_sock_addr want = knet_sock_addr_ipv4(0x0A010203, 80);
    EXPECT_EQ(memcmp(&a, &want, sizeof a), 0);
    char text[32];
    knet_sock_addr_format(&a, text, sizeof text);
    EXPECT_STREQ(text, "10.1.2.3:80");
    // A name goes to the name service; "localhost" is answered from the hosts
    // file, so nothing leaves the machine.
    ASSERT_EQ(knet_sock_resolve_ipv4("localhost", 9, &a), 0);
    EXPECT_EQ(a.addr_be, knet_sock_addr_ipv4(0x7F000001, 9).addr_be);
    EXPECT_EQ(knet_sock_addr_port(&a), 9);
    EXPECT_EQ(knet_sock_resolve_ipv4("1.2.3.4", 1, nullptr), -1);
}

TEST(KnetSock, udp_over_loopback_drops_an_oversized_datagram_and_reads_the_next) {
    knet_sock_addr addr_a, addr_b;
    knet_socket a = open_loopback(&addr_a);
    knet_socket b = open_loopback(&addr_b);
    EXPECT_EQ(knet_sock_set_reuseaddr(a, true), 0);
    EXPECT_EQ(knet_sock_set_rcvbuf(a, 262144), 0);

    uint8_t buf[1200];
    int would_block = 7;
    EXPECT_EQ(knet_sock_recvfrom(a, buf, sizeof buf, nullptr, &would_block), -1);
    EXPECT_EQ(would_block, 1);
    EXPECT_EQ(knet_sock_wait_readable(a, -5), 0);  // polls, never waits

    uint8_t big[1300];
    memset(big, 0xAB, sizeof big);
    // Both receive calls, the plain one and the one that notes arrival times.
    using receive_fn = int (*)(knet_socket, void *, size_t, knet_sock_addr *, int *);
    const receive_fn receivers[] = {
        knet_sock_recvfrom,
        [](knet_socket s, void *b, size_t n, knet_sock_addr *f, int *wb) {
            uint32_t waited = 0;
            return knet_sock_recvfrom_waited(s, b, n, f, wb, &waited);
        },
    };
    // Windows notes no arrival times and refuses; the receive calls work either way.
#ifdef _WIN32
    EXPECT_EQ(knet_sock_set_arrival_stamps(a), -1);
#else
    EXPECT_EQ(knet_sock_set_arrival_stamps(a), 0);
#endif
    for (receive_fn receive : receivers) {
        ASSERT_EQ(knet_sock_sendto(b, big, sizeof big, &addr_a), (int)sizeof big);
        ASSERT_EQ(knet_sock_sendto(b, big, sizeof big, &addr_a), (int)sizeof big);
        ASSERT_EQ(knet_sock_sendto(b, "ok", 2, &addr_a), 2);
        ASSERT_EQ(knet_sock_wait_readable(a, 2000), 1);

        // The oversized ones are never delivered cut: the call goes on to "ok".
        knet_sock_addr from;
        EXPECT_EQ(receive(a, buf, sizeof buf, &from, &would_block), 2);
        EXPECT_EQ(memcmp(buf, "ok", 2), 0);
        EXPECT_TRUE(knet_sock_addr_equal(&from, &addr_b));
        EXPECT_EQ(receive(a, buf, sizeof buf, &from, &would_block), -1);
        EXPECT_EQ(would_block, 1);
        // Only oversized ones waiting: nothing is delivered, and nothing waits after.
        ASSERT_EQ(knet_sock_sendto(b, big, sizeof big, &addr_a), (int)sizeof big);
        ASSERT_EQ(knet_sock_wait_readable(a, 2000), 1);
        EXPECT_EQ(receive(a, buf, sizeof buf, &from, &would_block), -1);
        EXPECT_EQ(would_block, 1);
    }

    knet_sock_close(&a);
    knet_sock_close(&b);
    EXPECT_EQ(a, KNET_INVALID_SOCKET);
    knet_sock_close(&a);
    knet_sock_close(nullptr);
    EXPECT_EQ(knet_sock_wait_readable(a, 0), -1);
}

// A connect started without waiting ends in its state: taken by a listener,
// or refused where nobody listens, said as such well before a lobby's
// deadline (Windows takes about a second to give up on a refused port).
TEST(KnetSock, a_connect_started_without_waiting_is_taken_or_refused) {
    knet_sock_startup();
    knet_socket listener = knet_sock_open_tcp();
    ASSERT_TRUE(knet_sock_is_valid(listener));
    knet_sock_addr any = knet_sock_addr_ipv4(0x7F000001, 0), at;
    ASSERT_EQ(knet_sock_bind(listener, &any), 0);
    ASSERT_EQ(knet_sock_listen(listener, 4), 0);
    ASSERT_EQ(knet_sock_local_addr(listener, &at), 0);
    // Polls the state for up to five seconds; the last state and its error.
    auto settle = [](knet_socket s, int *error) {
        int state = 0;
        for (int i = 0; i < 500 && state == 0; i++) {
            state = knet_sock_connect_state(s, error);
            if (state == 0) knet_sock_sleep_us(10000);
        }
        return state;
    };
    for (bool listening : {true, false}) {
        if (!listening) knet_sock_close(&listener);
        knet_socket c = knet_sock_open_tcp();
        ASSERT_EQ(knet_sock_set_nonblocking(c), 0);
        int error = -1;
        const int started = knet_sock_connect_start(c, &at, &error);
        int state = started;
        if (started == 1) state = settle(c, &error);
        if (listening) {
            EXPECT_TRUE(started == 0 || state == 1) << started << " " << state;
            EXPECT_EQ(error, 0);
        } else {
            EXPECT_EQ(state, -1) << "a connect nobody takes is not reported as refused";
            EXPECT_NE(error, 0);
            char text[256] = "";
            knet_sock_error_text(error, text, sizeof text);
            EXPECT_STRNE(text, "");
        }
        knet_sock_close(&c);
    }
}

// A host of several addresses whose first never answers (a full queue drops
// the SYN, as a firewall or a dead route would) is reached through the next
// one, started after the stagger while the first still tries; a refused
// address gives way at once; when every one is refused the dial fails with
// the system's reason; one that never answers alone stays under way, for
// the caller's deadline to end.
TEST(KnetSock, a_dial_over_several_addresses_moves_past_one_that_never_answers) {
    knet_sock_startup();
    knet_full_listener dead;
    ASSERT_TRUE(dead.open()) << "the listener's queue did not fill";
    knet_socket live = knet_sock_open_tcp();
    knet_sock_addr any = knet_sock_addr_ipv4(0x7F000001, 0), live_at, refused;
    ASSERT_EQ(knet_sock_bind(live, &any), 0);
    ASSERT_EQ(knet_sock_listen(live, 8), 0);
    ASSERT_EQ(knet_sock_local_addr(live, &live_at), 0);
    knet_socket gone = knet_sock_open_tcp();
    ASSERT_EQ(knet_sock_bind(gone, &any), 0);
    ASSERT_EQ(knet_sock_local_addr(gone, &refused), 0);
    knet_sock_close(&gone);  // nobody listens there now
    struct row {
        const char *name;
        std::vector<knet_sock_addr> addrs;
        int result;      // after up to 5 s
        int winner;      // the address that connected
        bool staggered;  // it could only start after the stagger
    } rows[] = {
        {"the first drops", {dead.at, live_at}, 1, 1, true},
        {"the first two drop", {dead.at, dead.at, live_at}, 1, 2, true},
        {"the first is refused", {refused, live_at}, 1, 1, false},
        {"the first answers", {live_at, dead.at}, 1, 0, false},
        {"every one is refused", {refused, refused}, -1, -1, false},
    };
    for (const row &r : rows) {
        knet_sock_dial d{};
        const uint64_t t0 = knet_sock_now_ms();
        uint64_t now = t0;
        int state = knet_sock_dial_start(&d, r.addrs.data(), (int)r.addrs.size(), now);
        while (state == 0 && now - t0 < 5000) {
            knet_sock_dial_wait(&d, now, 100);
            now = knet_sock_now_ms();
            state = knet_sock_dial_step(&d, now);
        }
        EXPECT_EQ(state, r.result) << r.name;
        if (r.result > 0) {
            knet_sock_addr at;
            knet_socket s = knet_sock_dial_take(&d, &at);
            EXPECT_TRUE(knet_sock_is_valid(s)) << r.name;
            EXPECT_TRUE(knet_sock_addr_equal(&at, &r.addrs[(size_t)r.winner])) << r.name;
            if (r.staggered) {
                EXPECT_GE(now - t0, (uint64_t)KNET_DIAL_STAGGER_MS * r.winner) << r.name;
            }
            knet_sock_close(&s);
        } else {
            EXPECT_NE(d.error, 0) << r.name;
            char text[256] = "";
            knet_sock_error_text(d.error, text, sizeof text);
            EXPECT_STRNE(text, "") << r.name;
        }
        knet_sock_dial_close(&d);
    }
    // Alone, an address that never answers is neither made nor failed.
    knet_sock_dial d{};
    uint64_t now = knet_sock_now_ms();
    const uint64_t t0 = now;
    int state = knet_sock_dial_start(&d, &dead.at, 1, now);
    while (state == 0 && now - t0 < 600) {
        knet_sock_dial_wait(&d, now, 100);
        now = knet_sock_now_ms();
        state = knet_sock_dial_step(&d, now);
    }
    EXPECT_EQ(state, 0);
    knet_sock_dial_close(&d);
    EXPECT_EQ(knet_sock_dial_take(&d, nullptr), KNET_INVALID_SOCKET);
    knet_sock_close(&live);
}

// A resolver stand-in answers first, for names and dotted quads alike, cut
// to the room given; below -1 it leaves the host to the system.
TEST(KnetSock, a_resolver_stand_in_answers_first_or_leaves_the_host_to_the_system) {
    knet_sock_set_resolver(
        [](const char *host, uint16_t port, knet_sock_addr *out, int max, int *, void *) {
            if (strcmp(host, "lobby.test") != 0) return -2;
            const uint32_t addresses[] = {0x7F000002, 0x7F000001, 0x7F000003};
            int n = 0;
            for (uint32_t a : addresses)
                if (n < max) out[n++] = knet_sock_addr_ipv4(a, port);
            return 3;
        },
        nullptr);
    knet_sock_addr out[4];
    ASSERT_EQ(knet_sock_resolve_tcp("lobby.test", 8765, out, 4), 3);
    EXPECT_EQ(knet_sock_addr_host(&out[0]), 0x7F000002u);
    EXPECT_EQ(knet_sock_addr_host(&out[1]), 0x7F000001u);
    EXPECT_EQ(knet_sock_addr_port(&out[1]), 8765);
    EXPECT_EQ(knet_sock_resolve_tcp("lobby.test", 8765, out, 2), 2);
    ASSERT_EQ(knet_sock_resolve_tcp("127.0.0.9", 80, out, 4), 1);
    EXPECT_EQ(knet_sock_addr_host(&out[0]), 0x7F000009u);
    knet_sock_set_resolver(nullptr, nullptr);
    EXPECT_EQ(knet_sock_resolve_tcp("lobby.test", 8765, out, 4), -1);
}

// A look-up that fails says the resolver's own reason (a stand-in's code
// said as the system's would be), cut to the buffer; "not found" is only one
// of them, and a machine with no network gives another.
TEST(KnetSock, a_failed_look_up_says_the_resolvers_reason) {
    for (const int error : {EAI_AGAIN, EAI_NONAME, EAI_FAIL}) {
        knet_test_resolve_failing(&error);
        char expected[128];
#ifdef _WIN32
        knet_sock_error_text(error, expected, sizeof expected);
#else
        snprintf(expected, sizeof expected, "%s", gai_strerror(error));
#endif
        knet_sock_addr out[2];
        char why[128] = "unchanged", cut[6] = "";
        EXPECT_EQ(knet_sock_resolve_tcp("lobby.test", 8765, out, 2, why, sizeof why), -1);
        EXPECT_STREQ(why, expected) << error;
        EXPECT_STRNE(why, "") << error;
        EXPECT_EQ(knet_sock_resolve_tcp("lobby.test", 8765, out, 2, cut, sizeof cut), -1);
        EXPECT_EQ(std::string(cut), std::string(expected).substr(0, 5)) << error;
    }
    knet_sock_set_resolver(nullptr, nullptr);
    knet_sock_addr out[1];
    char why[64] = "";
    EXPECT_EQ(knet_sock_resolve_tcp("", 80, out, 1, why, sizeof why), -1);
    EXPECT_STREQ(why, "no host name was given");
}

// A zeroed dial record holds no attempt and no winner: stepping it never
// says connected and taking from it never hands over a socket (descriptor 0
// is the program's standard input), before and after it is closed.
TEST(KnetSock, a_zeroed_dial_record_holds_no_winner) {
    knet_sock_dial d{};
    EXPECT_EQ(knet_sock_dial_step(&d, 0), -1);
    EXPECT_EQ(knet_sock_dial_take(&d, nullptr), KNET_INVALID_SOCKET);
    knet_sock_dial_wait(&d, 0, 0);
    knet_sock_dial_close(&d);
    EXPECT_EQ(knet_sock_dial_step(&d, 0), -1);
    EXPECT_EQ(knet_sock_dial_take(&d, nullptr), KNET_INVALID_SOCKET);
}

// A port held for a later socket of this program: another socket, even one
// that allows address reuse, cannot bind it; this program's own bind of it
// takes it over; holding a second port lets the first go.
TEST(KnetSock, a_held_port_is_kept_from_others_and_handed_to_our_bind) {
    knet_sock_addr first_addr, second_addr;
    knet_socket probe = open_loopback(&first_addr);
    knet_socket probe2 = open_loopback(&second_addr);
    knet_sock_close(&probe);
    knet_sock_close(&probe2);
    uint16_t first = knet_sock_addr_port(&first_addr), second = knet_sock_addr_port(&second_addr);
    ASSERT_EQ(knet_sock_hold_udp_port(first), 0);
    EXPECT_EQ(knet_sock_hold_udp_port(first), 0);  // already held
    EXPECT_EQ(knet_sock_held_udp_port(), first);
#ifndef _WIN32
    // Another program's socket, bound through the system (a bind of this
    // program's own would take the port over).
    int other = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(first);
    EXPECT_NE(bind(other, (const sockaddr *)&a, sizeof a), 0) << "another socket took the held port";
    close(other);
#endif
    EXPECT_EQ(knet_sock_held_udp_port(), first);

    ASSERT_EQ(knet_sock_hold_udp_port(second), 0);
    EXPECT_EQ(knet_sock_held_udp_port(), second);
    knet_socket ours = knet_sock_open_udp();
    EXPECT_EQ(knet_sock_bind(ours, &first_addr), 0);  // let go when the second was held
    knet_sock_close(&ours);
    ours = knet_sock_open_udp();
    EXPECT_EQ(knet_sock_bind(ours, &second_addr), 0);
    EXPECT_EQ(knet_sock_held_udp_port(), 0);
    knet_sock_close(&ours);
    EXPECT_EQ(knet_sock_hold_udp_port(0), -1);
}

TEST(KnetSock, clock_stand_in_drives_time_and_sleep) {
    struct fake {
        uint64_t now;
    } f{5000};
    knet_sock_clock c = {};
    c.now_ms = [](void *u) { return ((fake *)u)->now; };
    c.sleep_us = [](void *u, uint64_t us) { ((fake *)u)->now += us / 1000; };
    c.user = &f;
    knet_sock_set_clock(&c);
    EXPECT_EQ(knet_sock_now_ms(), 5000u);
    knet_sock_sleep_us(2500);
    EXPECT_EQ(knet_sock_now_ms(), 5002u);
    knet_sock_set_clock(nullptr);
    uint64_t t0 = knet_sock_now_ms();
    knet_sock_sleep_us(1000);
    EXPECT_GE(knet_sock_now_ms(), t0 + 1);
}

TEST(KnetSock, random_bytes) {
    EXPECT_EQ(knet_sock_random_bytes(nullptr, 0), 0);
    EXPECT_EQ(knet_sock_random_bytes(nullptr, 4), -1);
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_EQ(knet_sock_random_bytes(a, sizeof a), 0);
    ASSERT_EQ(knet_sock_random_bytes(b, sizeof b), 0);
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}
