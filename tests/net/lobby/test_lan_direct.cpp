// LAN direct join: the KNETDJ1 messages, and a host and guests on 127.0.0.1.
#include "net/lobby/lan_direct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "net/session/link/knet_wire.h"
#include "net_test_peers.h"

namespace {

// Waits until a datagram is queued on the socket (at most a second), then a
// little longer for the rest of a burst: on a loaded machine loopback delivery
// can lag well behind the send.
void settle(knet_socket s) {
    pollfd p{s, POLLIN, 0};
    poll(&p, 1, 1000);
    usleep(2000);
}

// The parsed form of a message (valid until the next call).
const knet_lan_msg *parse(const std::string &text) {
    static knet_lan_msg m;
    EXPECT_TRUE(knet_lan_msg_parse(text.data(), text.size(), &m)) << text;
    return &m;
}

knet_lan_room room_for(const char *endpoint) {
    knet_lan_room r{};
    strcpy(r.name, "Den");
    strcpy(r.game, "Voltan Rising");
    strcpy(r.version, "dev");
    strcpy(r.endpoint, endpoint);
    strcpy(r.host_name, "Hana");
    r.input_delay = 3;
    r.prediction = 0;
    return r;
}

// A host listening on a port the system picked for it.
struct lan_host {
    knet_lan_direct_host *h = nullptr;
    knet_lan_room room;
    std::string endpoint;
    lan_host() {
        udp_peer probe;
        uint16_t port = probe.port;
        knet_sock_close(&probe.s);
        endpoint = "127.0.0.1:" + std::to_string(port);
        room = room_for(endpoint.c_str());
        EXPECT_EQ(knet_lan_direct_listen(&h, endpoint.c_str()), 0);
    }
    ~lan_host() { knet_lan_close_host(&h); }
    int poll(int *latency = nullptr) { return knet_lan_direct_host_poll(h, &room, latency); }
};

// Polls both ends until the guest's join is answered.
int join(lan_host &host, knet_lan_direct_guest **g, knet_lan_room *room, const char *password, const char *name,
         const char *version = "dev") {
    int r = knet_lan_direct_join(host.endpoint.c_str(), "Voltan Rising", version, password, name, nullptr, g);
    if (r != 0) return r;
    for (int i = 0; i < 1000; i++) {
        host.poll();
        r = knet_lan_direct_join_poll(*g, room);
        if (r != 1) return r;
        usleep(500);
    }
    return 1;
}

}  // namespace

TEST(LanMessages, numbers_are_written_clamped_and_read_back_with_their_rules) {
    knet_lan_room r = room_for("10.0.0.2:7777");
    r.host_seat = 2;
    r.input_delay = 25;
    r.option_flag = 7;
    r.variant = -3;
    r.session_id = 4000000000u;
    strcpy(r.extra, "x=1");
    char text[2048];
    ASSERT_EQ(knet_lan_direct_format_join_ok(text, sizeof text, &r), 0);
    EXPECT_STREQ(text, "KNETDJ1\nJOIN_OK\n10.0.0.2:7777\nHana\n\n0\nDen\nVoltan Rising\ndev\n20\n1\n4\n-3\nx=1\n");
    ASSERT_EQ(knet_lan_direct_format_start(text, sizeof text, &r), 0);
    EXPECT_STREQ(text, "KNETDJ1\nSTART\n20\n1\n4\n4000000000\n-3\nx=1\n");
    ASSERT_EQ(knet_lan_direct_format_caps(text, sizeof text, nullptr), 0);
    EXPECT_STREQ(text, "KNETDJ1\nCAPS\n2\n0\n4\n0\n\n");
    ASSERT_EQ(knet_lan_direct_format_room(text, sizeof text, nullptr), 0);
    EXPECT_STREQ(text, "KNETDJ1\nROOM\n0\n\n\n0\n");
    EXPECT_EQ(knet_lan_direct_format_room(text, 10, &r), -7);
    EXPECT_EQ(knet_lan_direct_format_join_ok(text, sizeof text, nullptr), -7);
    EXPECT_EQ(knet_lan_direct_format_caps(nullptr, 0, &r), -7);

    struct row {
        const char *text;
        int delay, prediction;
    } rows[] = {{"1", 2, 2}, {"25", 20, 16}, {"7x", 9, 9}, {"", 9, 9}, {"0", 2, 2}, {"-5", 2, 2}, {"12", 12, 12}};
    for (const row &t : rows) {
        EXPECT_EQ(knet_lan_parse_input_delay(t.text, 9), t.delay) << t.text;
        EXPECT_EQ(knet_lan_parse_prediction(t.text, 9), t.prediction) << t.text;
    }
    EXPECT_EQ(knet_lan_parse_prediction(nullptr, 0), 2);   // the default is brought into range too
    EXPECT_EQ(knet_lan_parse_input_delay(nullptr, 6), 6);
}

TEST(LanMessages, a_bare_join_ok_fills_the_room_with_the_guest_s_own_values) {
    knet_lan_room r;
    memset(&r, 0x5A, sizeof r);
    knet_lan_direct_parse_join_ok(parse("KNETDJ1\nJOIN_OK\n"), "10.0.0.9:7777", "Gus", "Voltan Rising", "dev", &r);
    EXPECT_STREQ(r.name, "LAN Lobby");
    EXPECT_STREQ(r.host_name, "Host");
    EXPECT_STREQ(r.guest_name, "Gus");
    EXPECT_STREQ(r.endpoint, "10.0.0.9:7777");
    EXPECT_STREQ(r.game, "Voltan Rising");
    EXPECT_STREQ(r.version, "dev");
    EXPECT_EQ(r.input_delay, 2);
    EXPECT_EQ(r.option_flag, 0);
    EXPECT_EQ(r.prediction, 4);
    EXPECT_EQ(r.variant, 0);
    EXPECT_EQ(r.host_seat, 0);
    EXPECT_STREQ(r.password, "");
    knet_lan_direct_parse_join_ok(parse("KNETDJ1\nJOIN_OK\n\n\n\n1\n"), "e:1", "", "g", "v", &r);
    EXPECT_STREQ(r.guest_name, "Player");
    EXPECT_EQ(r.host_seat, 1);
    // Messages into a room: a CAPS flag line that is not a number leaves the flag.
    r.option_flag = 1;
    r.prediction = 6;
    knet_lan_read_caps(parse("KNETDJ1\nCAPS\n7\nyes\nbad\n5\nextra\n"), &r);
    EXPECT_EQ(r.input_delay, 7);
    EXPECT_EQ(r.option_flag, 1);
    EXPECT_EQ(r.prediction, 6);
    EXPECT_EQ(r.variant, 5);
    EXPECT_STREQ(r.extra, "extra");
    knet_lan_read_start(parse("KNETDJ1\nSTART\n3\n0\n0\n99\n-1\n"), &r);
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(r.session_id, 99u);
    EXPECT_EQ(r.option_flag, 0);
    EXPECT_EQ(r.prediction, 2);
    // A ROOM whose last lines are missing keeps those names.
    strcpy(r.guest_name, "Gus");
    knet_lan_read_room(parse("KNETDJ1\nROOM\n1\nNew host\r\n"), &r);
    EXPECT_EQ(r.host_seat, 1);
    EXPECT_STREQ(r.host_name, "New host");
    EXPECT_STREQ(r.guest_name, "Gus");
    EXPECT_EQ(r.started, 0);
    knet_lan_msg m;
    EXPECT_FALSE(knet_lan_msg_parse("KNETDJ2\nPING\n", 14, &m));
    EXPECT_FALSE(knet_lan_msg_parse("KNETDJ1\n", 8, &m));
    EXPECT_FALSE(knet_lan_msg_parse("KNETDJ1\n\nx\n", 11, &m));
}

TEST(LanMessages, chat_is_cleaned_and_latency_comes_only_from_the_past) {
    char out[256];
    EXPECT_EQ(knet_lan_clean_chat("a\tb\nc\rd\x01\xc3\xa9", out), 8u);
    EXPECT_STREQ(out, "ab c d\xc3\xa9");
    std::string long_text(300, 'z');
    EXPECT_EQ(knet_lan_clean_chat(long_text.c_str(), out), 255u);
    EXPECT_EQ(knet_lan_clean_chat("\t\x02", out), 0u);
    EXPECT_EQ(knet_lan_latency("1000", 1250), 250);
    EXPECT_EQ(knet_lan_latency("1000", 1000), 0);
    EXPECT_EQ(knet_lan_latency("1000", 999), -1);
    EXPECT_EQ(knet_lan_latency("5", 100000), 60000);
    EXPECT_EQ(knet_lan_latency("12a", 100000), -1);
}

TEST(LanDirect, a_guest_is_admitted_and_later_ones_are_refused_in_order) {
    lan_host host;
    strcpy(host.room.password, "pw");
    knet_lan_direct_guest *g = nullptr, *g2 = nullptr;
    knet_lan_room room{};
    // Wrong version and wrong password: the identity is checked first.
    EXPECT_EQ(join(host, &g, &room, "nope", "Gus", "0.9"), KNET_LAN_BAD_IDENTITY);
    knet_lan_close_guest(&g);
    EXPECT_EQ(join(host, &g, &room, "nope", "Gus"), KNET_LAN_BAD_PASSWORD);
    EXPECT_EQ(knet_lan_direct_join_poll(g, &room), KNET_LAN_BAD_PASSWORD);   // the code stays
    knet_lan_close_guest(&g);
    // An empty name takes the seat as "Player".
    ASSERT_EQ(join(host, &g, &room, "pw", ""), KNET_LAN_JOINED);
    EXPECT_STREQ(host.room.guest_name, "Player");
    EXPECT_STREQ(room.guest_name, "Player");
    EXPECT_STREQ(room.name, "Den");
    EXPECT_EQ(room.input_delay, 3);
    EXPECT_EQ(room.prediction, 4);
    EXPECT_EQ(host.h->guest_present, 1);
    // A second machine: "full" before the start, "started" after it.
    EXPECT_EQ(join(host, &g2, &room, "pw", "Second"), KNET_LAN_FULL);
    knet_lan_close_guest(&g2);
    host.room.started = 1;
    knet_lan_room second{};
    EXPECT_EQ(join(host, &g2, &second, "pw", "Second"), KNET_LAN_STARTED);
    knet_lan_close_guest(&g2);
    knet_lan_close_guest(&g);
}

TEST(LanDirect, a_lost_join_ok_is_sent_again_without_a_change) {
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    ASSERT_EQ(knet_lan_direct_join(host.endpoint.c_str(), "Voltan Rising", "dev", "", "Gus", nullptr, &g), 0);
    EXPECT_EQ(host.poll(), 1);
    // The JOIN_OK is lost: drop it on the guest's side, then repeat the request.
    char buf[4096];
    int wb;
    while (knet_sock_recvfrom(g->socket, buf, sizeof buf, nullptr, &wb) >= 0) {
    }
    knet_sock_sendto(g->socket, g->request, g->request_length, &g->host);
    settle(host.h->socket);
    EXPECT_EQ(host.poll(), 0);
    knet_lan_room room{};
    int r = 1;
    for (int i = 0; i < 1000 && r == 1; i++, usleep(500)) r = knet_lan_direct_join_poll(g, &room);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(room.guest_name, "Gus");
    knet_lan_close_guest(&g);
}

TEST(LanDirect, a_join_request_repeats_every_400_ms_and_the_wait_gives_up) {
    test_clock clock;
    udp_peer silent;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(knet_lan_direct_join(silent.endpoint().c_str(), "Voltan Rising", "dev", "", "Gus", nullptr, &g), 0);
    std::vector<uint64_t> sent_at;
    for (uint64_t t = 0; t <= 2000; t += 50) {
        test_clock::now = 50000 + t;
        if (t > 0) {
            EXPECT_EQ(knet_lan_direct_join_poll(g, &room), 1);
        }
        usleep(200);
        for (size_t i = silent.drain().size(); i > 0; i--) sent_at.push_back(t);
    }
    EXPECT_EQ(sent_at, (std::vector<uint64_t>{0, 400, 800, 1200, 1600, 2000}));
    knet_lan_close_guest(&g);
    knet_sock_set_clock(nullptr);
    // With the real clock and a short time-out: no answer.
    EXPECT_EQ(knet_lan_direct_join_wait(silent.endpoint().c_str(), "Voltan Rising", "dev", "", "Gus", nullptr, 30,
                                        &room, &g),
              KNET_LAN_NO_ANSWER);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(knet_lan_direct_join_wait("", "Voltan Rising", "dev", "", "Gus", nullptr, 30, &room, &g), KNET_LAN_INVALID);
    EXPECT_EQ(knet_lan_direct_join_wait(":7777", "Voltan Rising", "dev", "", "Gus", nullptr, 30, &room, &g),
              KNET_LAN_INVALID);
    EXPECT_EQ(knet_lan_direct_join_wait("127.0.0.1:0", "Voltan Rising", "dev", "", "Gus", nullptr, 30, &room, &g),
              KNET_LAN_INVALID);
}

TEST(LanDirect, answers_from_another_machine_are_not_taken) {
    // Another address of this machine plays the stranger on the LAN.
    udp_peer host_socket, stranger(0x7F000002);
    knet_lan_direct_guest *g = nullptr;
    ASSERT_EQ(knet_lan_direct_join(host_socket.endpoint().c_str(), "Voltan Rising", "dev", "", "Gus", nullptr, &g), 0);
    knet_sock_addr local;
    knet_sock_local_addr(g->socket, &local);
    uint16_t guest_port = knet_sock_addr_port(&local);
    knet_lan_room room{};
    stranger.send("KNETDJ1\nJOIN_OK\n10.9.9.9:1\nEvil\n", guest_port);
    stranger.send("KNETDJ1\nJOIN_NAK\nfull\n", guest_port);
    settle(g->socket);
    EXPECT_EQ(knet_lan_direct_join_poll(g, &room), 1);
    // The host may answer from another port of its own address.
    udp_peer other_port;
    other_port.send("KNETDJ1\nJOIN_OK\n127.0.0.1:" + std::to_string(host_socket.port) + "\nHana\n", guest_port);
    settle(g->socket);
    ASSERT_EQ(knet_lan_direct_join_poll(g, &room), 0);
    EXPECT_STREQ(room.host_name, "Hana");
    EXPECT_EQ(knet_sock_addr_port(&g->host), other_port.port);
    // From then on only that address and port speak for the host.
    for (const char *type : {"START\n5\n0\n4\n77\n0\n", "CAPS\n9\n0\n4\n0\n\n", "KICK\n", "CLOSE\n"}) {
        host_socket.send(std::string("KNETDJ1\n") + type, guest_port);
        settle(g->socket);
        EXPECT_EQ(knet_lan_direct_guest_poll(g, &room, nullptr), 0) << type;
    }
    EXPECT_EQ(room.started, 0);
    EXPECT_EQ(room.input_delay, 2);
    other_port.send("KNETDJ1\nKICK\n", guest_port);
    settle(g->socket);
    EXPECT_EQ(knet_lan_direct_guest_poll(g, &room, nullptr), 2);
    knet_lan_close_guest(&g);
}

TEST(LanDirect, chat_swaps_start_and_leave_between_host_and_guest) {
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    // The guest takes one datagram per poll.
    auto guest_poll_all = [&](int *last = nullptr) {
        settle(g->socket);
        for (int i = 0; i < 64; i++) {
            int r = knet_lan_direct_guest_poll(g, &room, nullptr);
            if (r > 0 && last) *last = r;
        }
    };
    // Guest lines go through the host, which keeps them and sends them back.
    for (int i = 1; i <= 16; i++)
        ASSERT_EQ(knet_lan_direct_send_chat_request(g, "gus-own", std::string(1, 'g').append(std::to_string(i)).c_str()), 0);
    settle(host.h->socket);
    host.poll();
    ASSERT_EQ(knet_lan_direct_host_chat(host.h, "Hana", "Hana", "h17\tline\nbreak"), 0);
    knet_lan_chat_entry e;
    ASSERT_EQ(knet_lan_direct_host_next_chat(host.h, &e), 1);
    EXPECT_STREQ(e.text, "g2");   // the 17th line pushed out the first
    EXPECT_STREQ(e.from, "gus-own");
    EXPECT_STREQ(e.name, "Gus");
    guest_poll_all();
    int lines = 0;
    while (knet_lan_direct_guest_next_chat(g, &e)) lines++;
    EXPECT_EQ(lines, 16);
    EXPECT_STREQ(e.text, "h17line break");
    EXPECT_EQ(knet_lan_direct_send_chat_request(g, "x", "\t"), -7);
    // A seat swap asked and answered.
    ASSERT_EQ(knet_lan_direct_send_swap_request(g), 0);
    settle(host.h->socket);
    host.poll();
    EXPECT_EQ(knet_lan_direct_host_take_swap_request(host.h), 1);
    EXPECT_EQ(knet_lan_direct_host_take_swap_request(host.h), 0);
    ASSERT_EQ(knet_lan_direct_send_swap_result(host.h, 1), 0);
    guest_poll_all();
    int accepted = -1;
    EXPECT_EQ(knet_lan_direct_guest_take_swap_result(g, &accepted), 1);
    EXPECT_EQ(accepted, 1);
    // Pings both ways.
    int latency = -1;
    ASSERT_EQ(knet_lan_direct_guest_ping(g), 0);
    settle(host.h->socket);
    host.poll();
    settle(g->socket);
    int r = 0;
    for (int i = 0; i < 10 && r != 3; i++) r = knet_lan_direct_guest_poll(g, &room, &latency);
    EXPECT_EQ(r, 3);
    EXPECT_GE(latency, 0);
    // The start reaches the guest's room.
    host.room.session_id = 1234;
    host.room.started = 1;
    ASSERT_EQ(knet_lan_direct_send_start(host.h, &host.room), 0);
    int last = 0;
    guest_poll_all(&last);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(room.started, 1);
    EXPECT_EQ(room.session_id, 1234u);
    // Leaving frees the seat.
    ASSERT_EQ(knet_lan_direct_send_leave(g), 0);
    settle(host.h->socket);
    EXPECT_EQ(host.poll(), 1);
    EXPECT_STREQ(host.room.guest_name, "");
    EXPECT_EQ(host.room.started, 0);
    EXPECT_EQ(knet_lan_direct_send_kick(host.h), -1);
    EXPECT_EQ(knet_lan_direct_send_close(host.h), 0);
    knet_lan_close_guest(&g);
}

// The launcher reads the room's socket once a frame, and a frame of a slow
// launcher takes long: the round trip leaves out how long the PING and the
// PONG waited to be read, so that a room on this machine measures a round
// trip well below 50 ms (the delay table's 3 frames) however slow the frames
// that read it. Both ways round.
TEST(LanDirect, a_round_trip_leaves_out_the_waits_of_the_frames_that_read_it) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows notes no arrival time of a datagram";
#endif
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    const useconds_t frame = 150000;
    // The guest asks: the host's frame comes late, then the guest's.
    ASSERT_EQ(knet_lan_direct_guest_ping(g), 0);
    usleep(frame);
    host.poll();
    usleep(frame);
    int latency = -1, r = 0;
    for (int i = 0; i < 10 && r != 3; i++) r = knet_lan_direct_guest_poll(g, &room, &latency);
    ASSERT_EQ(r, 3);
    EXPECT_GE(latency, 0);
    EXPECT_LT(latency, 50);
    // The host asks.
    ASSERT_EQ(knet_lan_direct_host_ping(host.h), 0);
    usleep(frame);
    for (int i = 0; i < 10; i++) knet_lan_direct_guest_poll(g, &room, nullptr);
    usleep(frame);
    latency = -1;
    host.poll(&latency);
    EXPECT_GE(latency, 0);
    EXPECT_LT(latency, 50);
    knet_lan_close_guest(&g);
}

// An older peer's PONG carries the token alone: its round trip is the
// token's latency less the local wait.
TEST(LanMessages, a_pong_s_round_trip_takes_out_both_waits) {
    const struct {
        const char *text;
        uint32_t waited;
        int rtt;
    } cases[] = {
        {"KNETDJ1\nPONG\n1000\n", 0, 250},
        {"KNETDJ1\nPONG\n1000\n", 100, 150},
        {"KNETDJ1\nPONG\n1000\n120\n", 100, 30},
        {"KNETDJ1\nPONG\n1000\n400\n", 0, 0},
        {"KNETDJ1\nPONG\n1000\n9x\n", 0, 250},
        {"KNETDJ1\nPONG\n2000\n", 0, -1},
    };
    for (const auto &c : cases) {
        knet_lan_msg m;
        ASSERT_TRUE(knet_lan_msg_parse(c.text, strlen(c.text), &m)) << c.text;
        EXPECT_EQ(knet_lan_round_trip(&m, 1250, c.waited), c.rtt) << c.text << " waited " << c.waited;
    }
}

// A START may be lost or left unread, so the host repeats it until it hears
// that the guest took it: the guest's STARTED of that session, or a datagram
// of the guest's match link with that session (from any port of the guest's
// address). A STARTED of another session, or from a stranger, does not count.
TEST(LanDirect, the_host_hears_that_its_guest_took_the_start) {
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    uint16_t host_port = (uint16_t)atoi(host.endpoint.c_str() + 10);
    auto match_datagram = [](uint32_t session) {
        const uint8_t bytes[18] = {0x54, 0x45, 0x4E, 0x4B, 1, 0, (uint8_t)session, (uint8_t)(session >> 8),
                                   (uint8_t)(session >> 16), (uint8_t)(session >> 24), 1, 2, 3, 0, 9, 9, 9, 9};
        return std::string((const char *)bytes, sizeof bytes);
    };
    auto guest_poll_all = [&] {
        int last = 0;
        settle(g->socket);
        for (int i = 0; i < 64; i++) {
            int r = knet_lan_direct_guest_poll(g, &room, nullptr);
            if (r > 0) last = r;
        }
        return last;
    };
    EXPECT_EQ(knet_lan_direct_host_start_heard(host.h), 0);
    host.room.started = 1;
    host.room.session_id = 1234;
    ASSERT_EQ(knet_lan_direct_send_start(host.h, &host.room), 0);
    EXPECT_EQ(knet_lan_direct_host_start_heard(host.h), 0);

    udp_peer match_link;
    struct {
        std::string datagram;
        bool from_guest;
        int heard;
    } const cases[] = {
        {"KNETDJ1\nSTARTED\n1234\n", false, 0},  // a stranger's answer
        {"KNETDJ1\nSTARTED\n1233\n", true, 0},   // another session's
        {match_datagram(99), false, 0},           // another match
        {match_datagram(1234), false, 1},         // the guest's match link
    };
    for (const auto &c : cases) {
        if (c.from_guest) {
            knet_sock_addr to = knet_sock_addr_ipv4(0x7F000001, host_port);
            knet_sock_sendto(g->socket, c.datagram.data(), c.datagram.size(), &to);
        } else {
            match_link.send(c.datagram, host_port);
        }
        settle(host.h->socket);
        EXPECT_EQ(host.poll(), 0);
        EXPECT_EQ(knet_lan_direct_host_start_heard(host.h), c.heard) << c.datagram;
    }

    // The next start is heard afresh; the guest answers each START it takes,
    // a repeated one too.
    host.room.session_id = 1235;
    ASSERT_EQ(knet_lan_direct_send_start(host.h, &host.room), 0);
    EXPECT_EQ(knet_lan_direct_host_start_heard(host.h), 0);
    ASSERT_EQ(knet_lan_direct_send_start(host.h, &host.room), 0);
    EXPECT_EQ(guest_poll_all(), 1);
    EXPECT_EQ(room.session_id, 1235u);
    settle(host.h->socket);
    host.poll();
    EXPECT_EQ(knet_lan_direct_host_start_heard(host.h), 1);
    knet_lan_close_guest(&g);
}

// A guest whose match does not start after it took the start says the
// match's goodbye at the room's port (where the host's match will listen):
// while the host still waits there for its start, that is the guest leaving.
// A goodbye of another match, or from another machine, changes nothing.
TEST(LanDirect, the_guest_s_match_goodbye_at_the_room_s_port_is_its_leave) {
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    uint16_t host_port = (uint16_t)atoi(host.endpoint.c_str() + 10);
    host.room.started = 1;
    host.room.session_id = 1234;
    ASSERT_EQ(knet_lan_direct_send_start(host.h, &host.room), 0);
    auto bye = [](uint32_t session) {
        uint8_t b[64];
        int32_t n = knet_wire_encode_bye(b, sizeof b, KNET_MAGIC, session, 1);
        return std::string((const char *)b, (size_t)(n > 0 ? n : 0));
    };
    udp_peer match_link;
    match_link.send(bye(99), host_port);
    settle(host.h->socket);
    EXPECT_EQ(host.poll(), 0);
    EXPECT_STREQ(host.room.guest_name, "Gus");
    EXPECT_EQ(host.room.started, 1);
    udp_peer other_machine(0x7F000002);
    other_machine.send(bye(1234), host_port);
    settle(host.h->socket);
    EXPECT_EQ(host.poll(), 0);
    EXPECT_STREQ(host.room.guest_name, "Gus");
    match_link.send(bye(1234), host_port);
    settle(host.h->socket);
    EXPECT_EQ(host.poll(), 1);
    EXPECT_STREQ(host.room.guest_name, "");
    EXPECT_EQ(host.room.started, 0);
    EXPECT_EQ(host.h->guest_present, 0);
    EXPECT_EQ(knet_lan_direct_host_start_heard(host.h), 0);
    knet_lan_close_guest(&g);
}

TEST(LanDirect, messages_of_a_stranger_change_nothing_on_the_host) {
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    udp_peer stranger;
    uint16_t host_port = (uint16_t)atoi(host.endpoint.c_str() + 10);
    stranger.send("KNETDJ1\nLEAVE\n", host_port);
    stranger.send("KNETDJ1\nSWAPREQ\n", host_port);
    stranger.send("KNETDJ1\nCHATREQ\nx\nspam\n", host_port);
    stranger.send("KNETDJ1\nPING\n77\n", host_port);
    settle(host.h->socket);
    EXPECT_EQ(host.poll(), 0);
    EXPECT_STREQ(host.room.guest_name, "Gus");
    EXPECT_EQ(knet_lan_direct_host_take_swap_request(host.h), 0);
    EXPECT_EQ(knet_lan_direct_host_next_chat(host.h, nullptr), 0);
    // A ping is answered to whoever sent it, with its token, the time it
    // waited to be read and the word that the sender holds no seat here.
    settle(stranger.s);
    std::vector<std::string> got = stranger.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("KNETDJ1\nPONG\n77\n", 0), 0u) << got[0];
    knet_lan_msg pong;
    ASSERT_TRUE(knet_lan_msg_parse(got[0].data(), got[0].size(), &pong));
    EXPECT_STREQ(knet_lan_msg_field(&pong, 2), "0");
    knet_lan_close_guest(&g);
}

// What anyone on the network sends a guest ahead of its host's datagrams is
// read past in the same poll: a guest that read one datagram a poll, at one
// poll a launcher frame, fell behind a flood of empty datagrams and left its
// room for want of the host's.
TEST(LanDirect, a_guest_reads_past_what_others_sent_ahead_of_its_host) {
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    knet_sock_addr local;
    knet_sock_local_addr(g->socket, &local);
    const uint16_t guest_port = knet_sock_addr_port(&local);
    udp_peer stranger(0x7F000002);
    const std::string ahead[] = {
        "",                                        // empty
        std::string(200, 'x'),                     // not a message
        "KNETDJ1\n",                               // no type
        "KNETDJ1\nSTART\n9\n0\n4\n666\n0\n",       // a start, not from the host
        "KNETDJ1\nKICK\n",                         // a goodbye, not from the host
    };
    for (int i = 0; i < 100; i++) stranger.send(ahead[i % 5], guest_port);
    host.room.session_id = 4242;
    host.room.started = 1;
    ASSERT_EQ(knet_lan_direct_send_start(host.h, &host.room), 0);
    settle(g->socket);
    usleep(20000);  // the host's start behind the rest
    EXPECT_EQ(knet_lan_direct_guest_poll(g, &room, nullptr), 1);
    EXPECT_EQ(room.session_id, 4242u);
    EXPECT_EQ(room.started, 1);
    EXPECT_LT(knet_lan_direct_host_silence_ms(g), 500u);
    knet_lan_close_guest(&g);
}

// A guest without a bind takes a port the system gives it, with no address
// reuse (on Linux such a port could be one another program's reusing socket
// holds, and the host's answers would go to either); one with a bind reuses
// its port as the host's room does.
TEST(LanDirect, only_a_guest_on_a_chosen_port_allows_address_reuse) {
    udp_peer probe;
    const uint16_t port = probe.port;
    knet_sock_close(&probe.s);
    const struct {
        std::string bind;
        int reuse;
    } cases[] = {{"", 0}, {"127.0.0.1:" + std::to_string(port), 1}};
    for (const auto &c : cases) {
        knet_lan_direct_guest *g = nullptr;
        ASSERT_EQ(knet_lan_direct_join("127.0.0.1:9", "Voltan Rising", "dev", "", "Gus",
                                       c.bind.empty() ? nullptr : c.bind.c_str(), &g),
                  0)
            << c.bind;
        int on = -1;
        socklen_t size = sizeof on;
        ASSERT_EQ(getsockopt(g->socket, SOL_SOCKET, SO_REUSEADDR, &on, &size), 0);
        EXPECT_EQ(on != 0, c.reuse != 0) << c.bind;
        knet_lan_close_guest(&g);
    }
}

// A guest answers the PINGs of its room's host only: one that answered
// anyone would send a stranger's flood of PINGs back onto the network. Nor
// does a stranger's PONG tell it that its seat is gone.
TEST(LanDirect, a_guest_answers_only_its_host_s_pings) {
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    knet_sock_addr local;
    knet_sock_local_addr(g->socket, &local);
    const uint16_t guest_port = knet_sock_addr_port(&local);
    udp_peer stranger, neighbour(0x7F000002);
    for (int i = 0; i < 50; i++) {  // well within the socket's buffer
        stranger.send("KNETDJ1\nPING\n" + std::to_string(i) + "\n", guest_port);
        neighbour.send("KNETDJ1\nPING\n" + std::to_string(i) + "\n", guest_port);
    }
    stranger.send("KNETDJ1\nPONG\n1\n0\n0\n", guest_port);
    ASSERT_EQ(knet_lan_direct_host_ping(host.h), 0);
    settle(g->socket);
    usleep(20000);
    EXPECT_EQ(knet_lan_direct_guest_poll(g, &room, nullptr), 0);
    settle(host.h->socket);
    int latency = -1;
    EXPECT_EQ(host.poll(&latency), 0);
    EXPECT_GE(latency, 0) << "the host's own ping is answered";
    usleep(20000);
    EXPECT_EQ(stranger.drain().size(), 0u);
    EXPECT_EQ(neighbour.drain().size(), 0u);
    knet_lan_close_guest(&g);
}

// What answers the host's PINGs at the guest's port once the guest's program
// is gone (another program's socket there, an older build that answers
// anyone) does not keep the seat: only the guest's own words do.
TEST(LanDirect, echoes_at_a_gone_guest_s_port_do_not_keep_its_seat) {
    test_clock clock;
    lan_host host;
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ASSERT_EQ(join(host, &g, &room, "", "Gus"), 0);
    knet_sock_addr local;
    knet_sock_local_addr(g->socket, &local);
    const uint16_t port = knet_sock_addr_port(&local);
    knet_lan_close_guest(&g);
    udp_peer squatter;  // took the port when the guest's program ended
    knet_sock_close(&squatter.s);
    squatter.s = knet_sock_open_udp();
    knet_sock_addr at = knet_sock_addr_ipv4(0x7F000001, port);
    ASSERT_EQ(knet_sock_bind(squatter.s, &at), 0);
    uint16_t host_port = (uint16_t)atoi(host.endpoint.c_str() + 10);
    for (uint64_t t = 0; t < KNET_LAN_SILENCE_MS; t += 500) {
        clock.now += 500;
        squatter.send("KNETDJ1\nPONG\n1\n0\n", host_port);
        settle(host.h->socket);
        host.poll();
    }
    EXPECT_STREQ(host.room.guest_name, "");
    EXPECT_EQ(host.h->guest_lost, KNET_LAN_GUEST_SILENT);
}
