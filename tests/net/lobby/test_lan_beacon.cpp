// LAN discovery beacons: the private-endpoint rule, the text, and a listener
// and an announcer on 127.0.0.1 (the announcements' destination is a setting).
#include "net/lobby/lan_beacon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net_test_peers.h"

namespace {

knet_lan_beacon beacon(const char *id, const char *endpoint) {
    knet_lan_beacon b{};
    strcpy(b.id, id);
    strcpy(b.endpoint, endpoint);
    strcpy(b.game, "Voltan Rising");
    strcpy(b.version, "dev");
    strcpy(b.name, "Den");
    b.players = 1;
    b.max_players = 2;
    return b;
}

std::string text(const char *id, const char *endpoint, const char *tail = "pw=0 players=1 max=2 started=0\n") {
    return std::string("KNETBC1\nANNOUNCE\n") + id + "\n" + endpoint + "\nVoltan Rising\ndev\nDen\n" + tail;
}

// A listener on a port of its own, and a peer that sends to it.
struct beacon_fixture {
    knet_lan_beacon_port *listener = nullptr;
    udp_peer sender;
    beacon_fixture() {
        udp_peer probe;
        uint16_t port = probe.port;
        knet_sock_close(&probe.s);
        EXPECT_EQ(knet_lan_beacon_listen_open(&listener, port), 0);
    }
    ~beacon_fixture() { knet_lan_beacon_close(&listener); }
    int hear(const std::string &t) {
        sender.send(t, listener->port);
        usleep(1000);
        return knet_lan_beacon_receive(listener);
    }
};

}  // namespace

TEST(LanBeacon, only_private_endpoints_count) {
    struct row {
        const char *text;
        int ok;
    } rows[] = {
        {"10.0.0.1:7777", 1},      {"172.16.5.5:1", 1},     {"172.31.255.255:65535", 1}, {"192.168.1.20:7777", 1},
        {"172.32.0.1:7777", 0},    {"100.64.0.1:7777", 0},  {"8.8.8.8:7777", 0},         {"127.0.0.1:7777", 0},
        {"10.0.0.1:0", 0},         {"10.0.0.1:65536", 0},   {"10.0.0.1:7777x", 0},       {"10.0.0.1:7777 ", 0},
        {"10.0.0.256:7777", 0},    {"10.0.0:7777", 0},      {":7777", 0},                {"10.0.0.1:", 0},
        {"10.0.0.1", 0},           {"10.0.0.1:-5", 0},      {"", 0},
    };
    for (const row &r : rows) EXPECT_EQ(knet_lan_endpoint_is_private(r.text), r.ok) << r.text;
}

TEST(LanBeacon, the_text_round_trips_with_names_kept_on_their_lines) {
    knet_lan_beacon b = beacon("lan:10.0.0.5:7777", "10.0.0.5:7777");
    strcpy(b.name, "two\nlines\r");
    b.password = 5;
    b.started = 1;
    char out[512];
    int n = knet_lan_beacon_format(&b, out, sizeof out);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(out, "KNETBC1\nANNOUNCE\nlan:10.0.0.5:7777\n10.0.0.5:7777\nVoltan Rising\ndev\ntwo lines \n"
                      "pw=1 players=1 max=2 started=1\n");
    knet_lan_beacon back;
    ASSERT_EQ(knet_lan_beacon_parse(out, &back), 1);
    EXPECT_STREQ(back.name, "two lines ");
    EXPECT_EQ(back.password, 1);
    EXPECT_EQ(back.max_players, 2);
    // Without line 8: listed with zero counts and clear flags.
    ASSERT_EQ(knet_lan_beacon_parse("KNETBC1\nANNOUNCE\nr\n10.0.0.5:7777\ng\n", &back), 1);
    EXPECT_EQ(back.players, 0);
    EXPECT_EQ(back.max_players, 0);
    EXPECT_STREQ(back.version, "");
    EXPECT_EQ(knet_lan_beacon_parse("KNETBC1\nANNOUNCE\nr\n8.8.8.8:7777\n", &back), 0);
    EXPECT_EQ(knet_lan_beacon_parse("KNETBC1\nANNOUNCE\n\n10.0.0.5:7777\n", &back), 0);
    EXPECT_EQ(knet_lan_beacon_parse("KNETBC2\nANNOUNCE\nr\n10.0.0.5:7777\n", &back), 0);
    b = beacon("x", "100.64.0.1:7777");
    EXPECT_EQ(knet_lan_beacon_format(&b, out, sizeof out), -1);
    b = beacon("x", "10.0.0.5:7777");
    EXPECT_EQ(knet_lan_beacon_format(&b, out, 31), -1);
    EXPECT_EQ(knet_lan_beacon_format(&b, out, 60), -1);
}

// Counts that no room can have are not listed: more members than seats,
// more seats than any game's room, negative numbers. A beacon without its
// counts line still lists, as before, with zero counts.
TEST(LanBeacon, counts_out_of_range_drop_the_beacon) {
    struct row {
        const char *tail;
        int ok;
    } rows[] = {
        {"pw=0 players=1 max=2 started=0\n", 1},
        {"pw=0 players=0 max=2 started=0\n", 1},
        {"pw=1 players=2 max=2 started=1\n", 1},
        {"pw=0 players=8 max=8 started=0\n", 1},
        {"pw=0 players=1 max=2147483647 started=0\n", 0},   // "Evil room 1/2147483647"
        {"pw=0 players=999999 max=2 started=0\n", 0},       // "999999/2"
        {"pw=0 players=3 max=2 started=0\n", 0},            // "3/2"
        {"pw=0 players=1 max=9 started=0\n", 0},
        {"pw=0 players=0 max=0 started=0\n", 0},
        {"pw=0 players=-1 max=2 started=0\n", 0},
        {"pw=0 players=1 max=-2 started=0\n", 0},
        {"", 1},
        {"not the counts\n", 1},
        // A counts line that lacks a field is checked all the same.
        {"pw=0 players=999999 max=2\n", 0},
        {"pw=0 players=9\n", 0},
        {"pw=0\n", 0},
        {"pw=0 players=1 max=2\n", 1},
    };
    for (const row &r : rows) {
        knet_lan_beacon b;
        memset(&b, 0x5A, sizeof b);
        EXPECT_EQ(knet_lan_beacon_parse(text("r", "10.0.0.5:7777", r.tail).c_str(), &b), r.ok) << r.tail;
        if (!r.ok) {
            EXPECT_EQ(b.max_players, 0x5A5A5A5A) << "left untouched: " << r.tail;
        }
    }
    // A listener never holds one.
    beacon_fixture f;
    EXPECT_EQ(f.hear(text("evil", "10.0.0.9:7777", "pw=0 players=3 max=2 started=0\n")), 0);
    EXPECT_EQ(knet_lan_beacon_live_count(f.listener), 0);
}

TEST(LanBeacon, an_announcer_sends_once_a_second_and_a_listener_hears_it) {
    test_clock clock;
    knet_lan_beacon_set_destination("127.0.0.1");
    beacon_fixture f;
    knet_lan_beacon_port *announcer = nullptr;
    ASSERT_EQ(knet_lan_beacon_announcer_open(&announcer, f.listener->port), 0);
    EXPECT_EQ(knet_lan_beacon_announce(announcer), 0);   // nothing stored: nothing sent
    knet_lan_beacon b = beacon("lan:192.168.1.9:7777", "192.168.1.9:7777");
    ASSERT_EQ(knet_lan_beacon_set(announcer, &b), 0);
    int heard = 0;
    for (uint64_t t = 0; t <= 2500; t += 250) {
        test_clock::now = 50000 + t;
        EXPECT_EQ(knet_lan_beacon_announce(announcer), 0);
        usleep(1000);
        heard += knet_lan_beacon_receive(f.listener);
    }
    EXPECT_EQ(heard, 3);   // at 0, 1000 and 2000 ms
    EXPECT_EQ(knet_lan_beacon_live_count(f.listener), 1);
    knet_lan_beacon got;
    ASSERT_EQ(knet_lan_beacon_get(f.listener, 0, &got), 1);
    EXPECT_STREQ(got.endpoint, "192.168.1.9:7777");
    // A public endpoint is refused and stops the announcements.
    knet_lan_beacon pub = beacon("x", "8.8.8.8:7777");
    EXPECT_EQ(knet_lan_beacon_set(announcer, &pub), -1);
    test_clock::now += 5000;
    EXPECT_EQ(knet_lan_beacon_announce(announcer), 0);
    usleep(1000);
    EXPECT_EQ(knet_lan_beacon_receive(f.listener), 0);
    EXPECT_EQ(knet_lan_beacon_set(f.listener, &b), -1);
    EXPECT_EQ(knet_lan_beacon_announce(f.listener), -1);
    EXPECT_EQ(knet_lan_beacon_receive(announcer), 0);
    knet_lan_beacon_close(&announcer);
    knet_lan_beacon_set_destination(nullptr);
}

TEST(LanBeacon, rooms_keep_their_slots_fall_silent_and_give_way_to_the_33rd) {
    test_clock clock;
    beacon_fixture f;
    ASSERT_EQ(f.hear(text("a", "10.0.0.1:1")), 1);
    EXPECT_EQ(f.hear("junk"), 0);
    // The same id at another endpoint: one entry, the later one wins.
    test_clock::now += 100;
    ASSERT_EQ(f.hear(text("a", "10.0.0.2:2")), 1);
    EXPECT_EQ(knet_lan_beacon_live_count(f.listener), 1);
    knet_lan_beacon got;
    knet_lan_beacon_get(f.listener, 0, &got);
    EXPECT_STREQ(got.endpoint, "10.0.0.2:2");
    // Silent for more than 5000 ms: gone from the list, back in its slot when heard.
    ASSERT_EQ(f.hear(text("b", "10.0.0.3:3")), 1);
    test_clock::now += 5000;
    EXPECT_EQ(knet_lan_beacon_live_count(f.listener), 2);
    test_clock::now += 1;
    EXPECT_EQ(knet_lan_beacon_live_count(f.listener), 0);
    ASSERT_EQ(f.hear(text("b", "10.0.0.3:3")), 1);
    EXPECT_EQ(knet_lan_beacon_live_count(f.listener), 1);
    EXPECT_STREQ(f.listener->heard[1].id, "b");
    // Fill all 32 slots; the 33rd room replaces the one heard longest ago ("a").
    for (int i = 0; i < 30; i++) {
        test_clock::now += 1;
        ASSERT_EQ(f.hear(text(std::string(1, 'r').append(std::to_string(i)).c_str(), "10.0.1.1:5")), 1);
    }
    EXPECT_EQ(f.listener->filled, 32);
    test_clock::now += 1;
    ASSERT_EQ(f.hear(text("new", "10.0.1.2:5")), 1);
    EXPECT_STREQ(f.listener->heard[0].id, "new");
    EXPECT_STREQ(f.listener->heard[1].id, "b");
    EXPECT_EQ(knet_lan_beacon_get(f.listener, 40, &got), 0);
}

// Another game's rooms, however many announce themselves, never push this
// game's rooms out of the listener's slots: a listener that keeps one game
// holds only that game's rooms.
TEST(LanBeacon, a_flood_of_another_games_rooms_leaves_this_games_rooms_listed) {
    test_clock clock;
    beacon_fixture f;
    knet_lan_beacon_keep_game(f.listener, "Voltan Rising");
    ASSERT_EQ(f.hear(text("ours", "10.0.0.1:7777")), 1);
    for (int i = 0; i < 3 * KNET_LAN_BEACON_SLOTS; i++) {
        test_clock::now += 1;
        std::string other = "KNETBC1\nANNOUNCE\nx" + std::to_string(i) +
                            "\n10.0.2.1:7777\nOther Game\n1.0\nEve\npw=0 players=1 max=2 started=0\n";
        f.sender.send(other, f.listener->port);
    }
    usleep(2000);
    EXPECT_EQ(knet_lan_beacon_receive(f.listener), 0);
    ASSERT_EQ(knet_lan_beacon_live_count(f.listener), 1);
    knet_lan_beacon got;
    ASSERT_EQ(knet_lan_beacon_get(f.listener, 0, &got), 1);
    EXPECT_STREQ(got.id, "ours");
}
