// The netplay front end in one process: its table and options, seat tables,
// and LAN rooms whose other party the test plays through the direct-join ends
// and the same-machine room file.
#include "net/lobby/kest_netplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <thread>

#include "net/lobby/frontend_internal.h"
#include "net/lobby/lan_beacon.h"
#include "net/lobby/lan_direct.h"
#include "net/lobby/lan_file.h"
#include "net/lobby/lobby_client_state.h"
#include "net_test_peers.h"

namespace {

namespace fs = std::filesystem;

struct saved_names {
    static inline int saves = 0;
    static inline std::string last;
};

bool resolve_in_dir(uint64_t user, const char *name, char *out, size_t size) {
    const std::string *dir = (const std::string *)(uintptr_t)user;
    snprintf(out, size, "%s/%s", dir->c_str(), name);
    return true;
}

void save_name(uint64_t, const char *name) {
    saved_names::saves++;
    saved_names::last = name;
}

int caps_delay = 0;
void fill_caps(uint64_t, const void *, kest_netplay_match_caps *caps) {
    if (caps_delay) caps->input_delay = caps_delay;
}

// A front end started for the test, with its LAN room file in a folder of
// its own; shut down at the end.
struct front_end {
    std::string dir;
    kest_netplay_config config{};
    const kest_netplay_ops *t = nullptr;

    explicit front_end(uint32_t slots_are_seats = 1, int max_players = 2) {
        char tmpl[] = "/tmp/kest_fe_XXXXXX";
        dir = mkdtemp(tmpl);
        knet_lan_beacon_set_destination("127.0.0.1");
        config.game_name = "Voltan Rising";
        config.game_version = "dev";
        config.platform = "nes";
        config.max_players = max_players;
        config.slots_are_seats = slots_are_seats;
        config.resolve_path = resolve_in_dir;
        config.save_display_name = save_name;
        config.fill_caps = fill_caps;
        config.user = (uint64_t)(uintptr_t)&dir;
        EXPECT_EQ(kest_netplay_init(&config), 0);
        t = kest_netplay_api();
    }
    ~front_end() {
        kest_netplay_shutdown();
        knet_lan_beacon_set_destination(nullptr);
        caps_delay = 0;
        fs::remove_all(dir);
    }
    std::string file() const { return dir + "/netplay_lan_lobby.txt"; }
    void pump(int times = 1) {
        for (int i = 0; i < times; i++) t->pump(0);
    }
};

// A free UDP port on 127.0.0.1 (closed again before use).
int free_port() {
    udp_peer probe;
    return probe.port;
}

void wait_readable(knet_socket s) {
    pollfd p{s, POLLIN, 0};
    poll(&p, 1, 1000);
    usleep(2000);
}

// The other party of a LAN room: the guest end of the direct-join protocol.
struct lan_guest {
    knet_lan_direct_guest *g = nullptr;
    knet_lan_room room{};
    ~lan_guest() { knet_lan_close_guest(&g); }
    // Joins the front end's room, pumping it while the answer comes.
    int join(front_end &fe, const std::string &endpoint, const char *name = "Gus") {
        int r = knet_lan_direct_join(endpoint.c_str(), "Voltan Rising", "dev", "", name, nullptr, &g);
        if (r != 0) return r;
        for (int i = 0; i < 2000; i++) {
            fe.pump();
            r = knet_lan_direct_join_poll(g, &room);
            if (r != 1) return r;
            usleep(500);
        }
        return 1;
    }
    // Reads what the host sent; the last non-zero poll result.
    int drain() {
        wait_readable(g->socket);
        int last = 0;
        for (int i = 0; i < 64; i++) {
            int r = knet_lan_direct_guest_poll(g, &room, nullptr);
            if (r > 0) last = r;
        }
        return last;
    }
};

// Polls for the launch until it is ready (on a loaded machine a guest's
// answer reaches the host some time after it was sent); the last result.
int poll_launch_until(front_end &fe) {
    int r = 0;
    for (int i = 0; i < 4000 && r == 0; i++) {
        r = fe.t->poll_launch(0);
        if (!r) usleep(500);
    }
    return r;
}

std::string member_name(const kest_netplay_ops *t, int index) {
    kest_netplay_member_row row;
    return t->get_member(0, index, &row) ? row.name : "(none)";
}

// Hosts a LAN room on a free port and seats "Fay" through the room file;
// returns the port.
int host_with_file_guest(front_end &fe, const char *password) {
    int port = free_port();
    char ep[64];
    snprintf(ep, sizeof ep, "127.0.0.1:%d", port);
    EXPECT_EQ(fe.t->create_room(0, "Den", ep, password, nullptr, 1, 2), 0);
    knet_lan_room claimed;
    EXPECT_EQ(knet_lan_lobby_claim_guest(fe.file().c_str(), "Voltan Rising", "dev", password, "Fay", &claimed), 0);
    fe.pump();
    return port;
}

}  // namespace

TEST(FrontEnd, the_table_exists_between_init_and_shutdown_with_the_sibling_slots_empty) {
    EXPECT_EQ(kest_netplay_api(), nullptr);
    kest_netplay_config bad{};
    EXPECT_EQ(kest_netplay_init(nullptr), -1);
    EXPECT_EQ(kest_netplay_init(&bad), -1);
    bad.game_name = "";
    EXPECT_EQ(kest_netplay_init(&bad), -1);
    bad.game_name = "Voltan Rising";
    bad.default_variant = 3;  // only 0 is allowed without a variant table
    EXPECT_EQ(kest_netplay_init(&bad), -1);
    EXPECT_EQ(kest_netplay_api(), nullptr);
    {
        front_end fe;
        ASSERT_NE(fe.t, nullptr);
        void *const *slots = (void *const *)((const char *)fe.t + sizeof(kest_user));
        for (int k = 0; k < 115; k++) {
            bool empty = k == 42 || k == 43 || k == 48 || (k >= 52 && k <= 54) || (k >= 76 && k <= 78) || k == 82;
            EXPECT_EQ(slots[k] == nullptr, empty) << "slot " << k;
        }
        EXPECT_EQ(fe.t->reserved_47(0), 0);
    }
    EXPECT_EQ(kest_netplay_api(), nullptr);
}

TEST(FrontEnd, player_counts_are_clamped_and_more_than_two_are_announced_once) {
    struct {
        int asked, rooms;
        bool line;
    } const cases[] = {{1, 2, false}, {0, 2, false}, {3, 3, true}, {12, 8, true}};
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        {
            front_end fe(1, c.asked);
            EXPECT_EQ(kest_max_players(), c.rooms) << c.asked;
        }
        std::string err = testing::internal::GetCapturedStderr();
        std::string line = "netplay: " + std::to_string(c.rooms) + "-player rooms online";
        EXPECT_EQ(err.find(line) != std::string::npos, c.line) << err;
        EXPECT_NE(err.find("built without mod support"), std::string::npos);
    }
}

TEST(FrontEnd, an_empty_display_name_shows_player_and_is_not_saved) {
    front_end fe;
    saved_names::saves = 0;
    fe.t->set_display_name(0, "");
    EXPECT_STREQ(fe.t->get_display_name(0), "Player");
    EXPECT_EQ(saved_names::saves, 0);
    fe.t->set_display_name(0, "Ann");
    EXPECT_STREQ(fe.t->get_display_name(0), "Ann");
    EXPECT_EQ(saved_names::saves, 1);
    EXPECT_EQ(saved_names::last, "Ann");
}

TEST(FrontEnd, match_options_are_clamped_and_published_within_their_ranges) {
    front_end fe;
    struct {
        int given, delay;
    } const delays[] = {{1, 2}, {-4, 2}, {7, 7}, {20, 20}, {99, 20}};
    for (const auto &d : delays) {
        EXPECT_EQ(fe.t->set_input_delay(0, d.given), -1) << "outside a room nothing is published";
        EXPECT_EQ(fe.t->get_input_delay(0), d.delay) << d.given;
    }
    struct {
        int given, prediction;
    } const predictions[] = {{1, 2}, {-5, 0}, {0, 0}, {9, 9}, {40, 16}};
    for (const auto &p : predictions) {
        EXPECT_EQ(fe.t->set_prediction(0, p.given), 0);
        EXPECT_EQ(fe.t->get_prediction(0), p.prediction) << p.given;
    }
    // The game's own caps cannot carry a delay past the clamp.
    caps_delay = 40;
    kest_netplay_match_caps caps;
    kest_netplay_build_match_caps(&caps, nullptr);
    EXPECT_EQ(caps.valid, 1);
    EXPECT_EQ(caps.input_delay, 20);
    EXPECT_EQ(caps.mod_count, 0);
}

TEST(FrontEnd, seat_tables_compact_with_the_host_first_or_slots_as_seats) {
    {
        front_end fe(0, 8);
        const int32_t slots[] = {5, 2, 7};
        kest_netplay_seat_map host, guest;
        kest_netplay_seat_table(slots, 3, 5, 5, 1, &host);
        EXPECT_EQ(host.my_index, 0);
        EXPECT_EQ(host.count, 3);
        EXPECT_EQ(host.mask, 7u);
        EXPECT_EQ(host.seat_slots[0], 5);
        EXPECT_EQ(host.seat_slots[1], 2);
        EXPECT_EQ(host.seat_slots[2], 7);
        EXPECT_EQ(host.seat_slots[3], -1);
        kest_netplay_seat_table(slots, 3, 5, 7, 0, &guest);
        EXPECT_EQ(guest.my_index, 2);
        // A slot outside 0..7 and a repeated one take no seat.
        const int32_t odd[] = {1, 9, 1, -1};
        kest_netplay_seat_table(odd, 4, 1, 1, 1, &host);
        EXPECT_EQ(host.count, 2) << "never fewer than two";
        EXPECT_EQ(host.mask, 1u);
    }
    {
        front_end fe(1, 8);
        const int32_t slots[] = {3, 0};
        kest_netplay_seat_map m;
        kest_netplay_seat_table(slots, 2, 0, 3, 0, &m);
        EXPECT_EQ(m.count, 4);
        EXPECT_EQ(m.mask, 9u);
        EXPECT_EQ(m.my_index, 3);
        EXPECT_EQ(m.seat_slots[0], 0);
        EXPECT_EQ(m.seat_slots[1], -1);
        EXPECT_EQ(m.seat_slots[3], 3);
    }
}

// Hosting with a direct guest: two seats only, members, a kick, a seat swap,
// the start with a random session id and the next match's id one higher.
TEST(FrontEndLan, a_host_seats_kicks_swaps_and_starts_a_direct_guest) {
    front_end fe(1, 4);
    fe.t->set_display_name(0, "Hana");
    int port = free_port();
    std::string endpoint = "127.0.0.1:" + std::to_string(port);
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint.c_str());
    ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 4), 0);
    EXPECT_STREQ(fe.t->last_error(0), "lan_two_seats_only");
    EXPECT_EQ(fe.t->in_room(0), 1);
    EXPECT_EQ(fe.t->is_host(0), 1);
    EXPECT_EQ(fe.t->room_seats(0), 2);
    EXPECT_EQ(fe.t->all_ready(0), 0);
    EXPECT_EQ(fe.t->start_match(0, nullptr), -1) << "no guest yet";

    lan_guest g;
    ASSERT_EQ(g.join(fe, endpoint), 0);
    EXPECT_EQ(fe.t->member_count(0), 2);
    EXPECT_EQ(member_name(fe.t, 0), "Hana");
    EXPECT_EQ(member_name(fe.t, 1), "Gus");
    EXPECT_EQ(fe.t->all_ready(0), 1);

    // A kick sends the guest away and frees its seat.
    EXPECT_EQ(fe.t->kick(0, 0), -1) << "the host's own seat";
    EXPECT_EQ(fe.t->kick(0, 1), 0);
    EXPECT_EQ(g.drain(), 2);
    EXPECT_EQ(member_name(fe.t, 1), "");
    knet_lan_close_guest(&g.g);

    lan_guest g2;
    ASSERT_EQ(g2.join(fe, endpoint, "Ivo"), 0);
    // The host moves to the other seat; the guest hears the room.
    EXPECT_EQ(fe.t->move_member(0, 0, 1), 0);
    g2.drain();
    EXPECT_EQ(g2.room.host_seat, 1);
    kest_netplay_member_row row;
    ASSERT_TRUE(fe.t->get_member(0, 1, &row));
    EXPECT_EQ(row.slot, 0);

    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    EXPECT_EQ(g2.drain(), 1);
    ASSERT_EQ(poll_launch_until(fe), 1);
    kest_netplay_launch launch;
    ASSERT_EQ(fe.t->fill_launch(0, &launch), 1);
    uint32_t first = launch.session_id;
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 1u << 30);
    EXPECT_EQ(g2.room.session_id, first);
    EXPECT_EQ(launch.slot, 1) << "the host sits in seat 1 now";
    EXPECT_EQ(launch.seats, 2);
    EXPECT_EQ(launch.seat_mask, 3u);
    EXPECT_EQ(launch.bind, "0.0.0.0:" + std::to_string(port));
    EXPECT_STREQ(launch.peer, "");
    fe.t->clear_launch(0);

    // Back in the room the listener opens again and the guest re-joins; the
    // launcher's record is marked through the marker it installed, with the
    // endpoint the room shows.
    struct marked {
        void *record = nullptr;
        std::string address;
        int calls = 0;
    };
    static marked seen;
    seen = marked();
    kest_netplay_set_room_marker([](void *record, const char *address) {
        seen.record = record;
        seen.address = address ? address : "(none)";
        seen.calls++;
    });
    int host_record = 0;
    kest_netplay_back_to_room_for(&host_record, 1);
    kest_netplay_set_room_marker(nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.record, &host_record);
    EXPECT_EQ(seen.address, endpoint);
    knet_lan_close_guest(&g2.g);
    lan_guest g3;
    ASSERT_EQ(g3.join(fe, endpoint, "Ivo"), 0);
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    EXPECT_EQ(g3.drain(), 1);
    ASSERT_EQ(poll_launch_until(fe), 1);
    ASSERT_EQ(fe.t->fill_launch(0, &launch), 1);
    EXPECT_EQ(launch.session_id, first + 1);
}

// The host keeps its listener and repeats START every 100 ms until the guest
// answers it; only then is the launch ready. A guest that never answers is
// started after ten seconds anyway.
TEST(FrontEndLan, a_host_repeats_its_start_until_the_guest_takes_it) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Hana");
    int port = free_port();
    std::string endpoint = "127.0.0.1:" + std::to_string(port);
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint.c_str());
    ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 2), 0);
    lan_guest g;
    ASSERT_EQ(g.join(fe, endpoint), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    // The first START is lost: the guest never reads it.
    bool dropped = false;
    char buf[4096];
    for (int i = 0; i < 200 && !dropped; i++) {
        wait_readable(g.g->socket);
        int would_block = 0;
        int n = knet_sock_recvfrom(g.g->socket, buf, sizeof buf - 1, nullptr, &would_block);
        if (n > 0) dropped = std::string(buf, (size_t)n).find("\nSTART\n") != std::string::npos;
    }
    ASSERT_TRUE(dropped);
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    clock.now += 99;
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    EXPECT_EQ(knet_lan_direct_guest_poll(g.g, &g.room, nullptr), 0) << "not repeated before its time";
    clock.now += 1;
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    EXPECT_EQ(g.drain(), 1) << "the repeat";
    ASSERT_EQ(poll_launch_until(fe), 1);
    kest_netplay_launch launch;
    ASSERT_EQ(fe.t->fill_launch(0, &launch), 1);
    EXPECT_EQ(launch.session_id, g.room.session_id);
    EXPECT_EQ(kest_fe.listener, nullptr) << "the match takes the port";
    fe.t->clear_launch(0);

    // A guest that is there (it pings) but never confirms the start is
    // started anyway after the start's own deadline.
    kest_netplay_back_to_room();
    knet_lan_close_guest(&g.g);
    lan_guest mute;
    ASSERT_EQ(mute.join(fe, endpoint, "Ivo"), 0);
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    for (int waited = 0; waited < 9000; waited += 1000) {
        clock.now += 1000;
        ASSERT_EQ(knet_lan_direct_guest_ping(mute.g), 0);
        wait_readable(kest_fe.listener->socket);
        EXPECT_EQ(fe.t->poll_launch(0), 0);
    }
    clock.now += 999;
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    clock.now += 1;
    EXPECT_EQ(fe.t->poll_launch(0), 1);
    fe.t->clear_launch(0);

    // A guest that says nothing at all while its start is pending loses its
    // seat at the room's silence limit: the start ends there, instead of
    // going ahead for nobody and waiting out the match's own limit.
    kest_netplay_back_to_room();
    knet_lan_close_guest(&mute.g);
    lan_guest silent;
    ASSERT_EQ(silent.join(fe, endpoint, "Ola"), 0);
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    clock.now += KNET_LAN_SILENCE_MS - 1;
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    EXPECT_EQ(member_name(fe.t, 1), "Ola");
    clock.now += 1;
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    EXPECT_EQ(member_name(fe.t, 1), "");
    EXPECT_STREQ(fe.t->last_error(0), "lan_guest_lost");
    clock.now += 60000;
    EXPECT_EQ(fe.t->poll_launch(0), 0) << "no launch for a start that ended";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("LAN guest took the start after 1 repeats"), std::string::npos) << err;
    EXPECT_NE(err.find("LAN guest did not confirm the start within 10000 ms; starting anyway"), std::string::npos)
        << err;
    EXPECT_NE(err.find("LAN guest Ola stopped answering"), std::string::npos) << err;
}

// A guest that leaves as the start goes out (its program ended before it read
// the START) ends that start: the host is told, the seat opens, no launch is
// built for nobody, and the next guest is started by a start of its own.
TEST(FrontEndLan, a_guest_that_leaves_before_it_takes_the_start_ends_that_start) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Hana");
    std::string endpoint = "127.0.0.1:" + std::to_string(free_port());
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint.c_str());
    ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 2), 0);
    testing::internal::CaptureStderr();
    {
        lan_guest gone;
        ASSERT_EQ(gone.join(fe, endpoint), 0);
        ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
        ASSERT_EQ(knet_lan_direct_send_leave(gone.g), 0);
    }
    for (int i = 0; i < 4000 && !member_name(fe.t, 1).empty(); i++) {
        EXPECT_EQ(fe.t->poll_launch(0), 0);
        usleep(500);
    }
    EXPECT_EQ(member_name(fe.t, 1), "");
    EXPECT_STREQ(fe.t->last_error(0), "lan_guest_left");
    clock.now += 20000;  // past the start's own deadline
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    lan_guest next;
    ASSERT_EQ(next.join(fe, endpoint, "Ivo"), 0);
    EXPECT_EQ(fe.t->poll_launch(0), 0) << "no launch before a start of its own";
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    EXPECT_EQ(next.drain(), 1);
    ASSERT_EQ(poll_launch_until(fe), 1);
    kest_netplay_launch launch;
    ASSERT_EQ(fe.t->fill_launch(0, &launch), 1);
    EXPECT_EQ(launch.session_id, next.room.session_id);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("LAN guest left the room before it took the start -- its seat is open"), std::string::npos)
        << err;
}

// A guest that reached the room through the same-machine file only is seen by
// the host, which can start the match for it.
TEST(FrontEndLan, a_host_takes_a_file_guest_and_starts_it) {
    front_end fe;
    host_with_file_guest(fe, "pw");
    EXPECT_EQ(member_name(fe.t, 1), "Fay");
    EXPECT_EQ(fe.t->all_ready(0), 1);
    // The host's own writes keep the claim.
    EXPECT_EQ(fe.t->set_input_delay(0, 5), 0);
    knet_lan_room file;
    ASSERT_EQ(knet_lan_lobby_read(fe.file().c_str(), "Voltan Rising", "dev", &file), 0);
    EXPECT_STREQ(file.guest_name, "Fay");
    EXPECT_EQ(file.input_delay, 5);
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    ASSERT_EQ(knet_lan_lobby_read(fe.file().c_str(), "Voltan Rising", "dev", &file), 0);
    EXPECT_EQ(file.started, 1);
    EXPECT_NE(file.session_id, 0u);
    // The guest leaving through the file frees the seat on the host.
    kest_netplay_back_to_room();
    ASSERT_EQ(knet_lan_lobby_clear(fe.file().c_str(), false), 0);
    fe.pump();
    EXPECT_EQ(member_name(fe.t, 1), "");
    EXPECT_EQ(fe.t->all_ready(0), 0);
}

// The front end as a file guest: the room list shows the same-machine room by
// scope, the claim seats it, the start in the file launches it, and a name
// replaced in the file drops it.
TEST(FrontEndLan, a_file_guest_lists_joins_launches_and_is_dropped_when_replaced) {
    front_end fe;
    fe.t->set_display_name(0, "Gus");
    knet_lan_room host_room{};
    strcpy(host_room.name, "Den");
    strcpy(host_room.game, "Voltan Rising");
    strcpy(host_room.version, "dev");
    int port = free_port();
    snprintf(host_room.endpoint, sizeof host_room.endpoint, "127.0.0.1:%d", port);
    strcpy(host_room.host_name, "Hana");
    host_room.input_delay = 4;
    ASSERT_EQ(knet_lan_lobby_store(fe.file().c_str(), &host_room), 0);

    struct {
        int scope, rows;
    } const scopes[] = {{0, 1}, {1, 1}, {2, 0}};
    for (const auto &s : scopes) {
        EXPECT_EQ(fe.t->set_list_scope(0, s.scope), 0);
        EXPECT_EQ(fe.t->room_count(0), s.rows) << "scope " << s.scope;
    }
    fe.t->set_list_scope(0, 0);
    kest_netplay_room_row row;
    ASSERT_TRUE(fe.t->get_room(0, 0, &row));
    EXPECT_STREQ(row.name, "LAN - Den");
    EXPECT_EQ(std::string(row.id), std::string("lan:") + host_room.endpoint);
    EXPECT_EQ(row.players, 1);
    EXPECT_EQ(row.max_players, 2);

    // Nobody answers at the endpoint: the join falls back to the file.
    ASSERT_EQ(fe.t->join_room(0, row.id, "", nullptr), 0);
    EXPECT_EQ(fe.t->in_room(0), 1);
    EXPECT_EQ(fe.t->is_host(0), 0);
    EXPECT_EQ(fe.t->get_input_delay(0), 4);
    EXPECT_EQ(fe.t->poll_launch(0), 0);
    knet_lan_room file;
    ASSERT_EQ(knet_lan_lobby_read(fe.file().c_str(), "Voltan Rising", "dev", &file), 0);
    file.started = 1;
    file.session_id = 77;
    ASSERT_EQ(knet_lan_lobby_write(fe.file().c_str(), &file), 0);
    ASSERT_EQ(fe.t->poll_launch(0), 1);
    kest_netplay_launch launch;
    ASSERT_EQ(fe.t->fill_launch(0, &launch), 1);
    EXPECT_EQ(launch.session_id, 77u);
    EXPECT_EQ(launch.slot, 1);
    EXPECT_STREQ(launch.bind, "0.0.0.0:0");
    EXPECT_STREQ(launch.peer, host_room.endpoint);
    kest_netplay_back_to_room();

    strcpy(file.guest_name, "Other");
    file.started = 0;
    ASSERT_EQ(knet_lan_lobby_write(fe.file().c_str(), &file), 0);
    EXPECT_EQ(fe.t->in_room(0), 0);

    // A file that names another room (another program's, or one a program
    // that ended left behind) gives no seat to a join asked for this address.
    knet_lan_room elsewhere = host_room;
    snprintf(elsewhere.endpoint, sizeof elsewhere.endpoint, "127.0.0.1:%d", free_port());
    ASSERT_EQ(knet_lan_lobby_store(fe.file().c_str(), &elsewhere), 0);
    EXPECT_EQ(fe.t->join_room(0, row.id, "", nullptr), -3);
    EXPECT_EQ(fe.t->in_room(0), 0);
    ASSERT_EQ(knet_lan_lobby_read(fe.file().c_str(), "Voltan Rising", "dev", &file), 0);
    EXPECT_STREQ(file.guest_name, "");

    // Wrong password and no file at all.
    ASSERT_EQ(knet_lan_lobby_store(fe.file().c_str(), &host_room), 0);
    EXPECT_EQ(knet_lan_lobby_clear(fe.file().c_str(), false), 0);
    host_room.password[0] = 'x';
    ASSERT_EQ(knet_lan_lobby_store(fe.file().c_str(), &host_room), 0);
    EXPECT_EQ(fe.t->join_room(0, row.id, "", nullptr), -2);
    fs::remove(fe.file());
    EXPECT_EQ(fe.t->join_room(0, row.id, "", nullptr), -3);
}

namespace {

// The host end of a LAN room, played by the test on its own thread while the
// front end blocks in its direct join.
struct lan_host_end {
    knet_lan_direct_host *h = nullptr;
    knet_lan_room room{};
    std::string endpoint;
    std::atomic<bool> stop{false};
    std::thread worker;
    explicit lan_host_end(int port) {
        endpoint = "127.0.0.1:" + std::to_string(port);
        strcpy(room.name, "Den");
        strcpy(room.game, "Voltan Rising");
        strcpy(room.version, "dev");
        snprintf(room.endpoint, sizeof room.endpoint, "%s", endpoint.c_str());
        strcpy(room.host_name, "Hana");
        room.input_delay = 3;
        EXPECT_EQ(knet_lan_direct_listen(&h, endpoint.c_str()), 0);
    }
    ~lan_host_end() {
        serve_stop();
        knet_lan_close_host(&h);
    }
    void serve() {
        stop = false;
        worker = std::thread([this] {
            while (!stop) {
                knet_lan_direct_host_poll(h, &room, nullptr);
                usleep(500);
            }
        });
    }
    void serve_stop() {
        stop = true;
        if (worker.joinable()) worker.join();
    }
};

}  // namespace

// The front end as a direct guest: joined, started by the host, and after the
// match back in the room through a re-join; a host that never takes it back
// leaves it with "lan_rejoin_timeout" after 30 s.
TEST(FrontEndLan, a_direct_guest_rejoins_after_a_match_or_times_out) {
    front_end fe;
    fe.t->set_display_name(0, "Gus");
    int port = free_port();
    lan_host_end host(port);
    host.serve();
    std::string id = "lan:" + host.endpoint;
    ASSERT_EQ(fe.t->join_room(0, id.c_str(), "", nullptr), 0);
    host.serve_stop();
    EXPECT_STREQ(host.room.guest_name, "Gus");
    EXPECT_EQ(fe.t->is_host(0), 0);
    EXPECT_EQ(fe.t->get_input_delay(0), 3);

    host.room.started = 1;
    host.room.session_id = 4242;
    ASSERT_EQ(knet_lan_direct_send_start(host.h, &host.room), 0);
    int polled = 0;
    for (int i = 0; i < 2000 && !polled; i++) {
        polled = fe.t->poll_launch(0);
        usleep(500);
    }
    ASSERT_EQ(polled, 1);
    kest_netplay_launch launch;
    ASSERT_EQ(fe.t->fill_launch(0, &launch), 1);
    EXPECT_EQ(launch.session_id, 4242u);
    EXPECT_EQ(launch.slot, 1);
    EXPECT_EQ(std::string(launch.peer), host.endpoint);

    // After the match the host's listener is new: the guest re-joins it.
    knet_lan_close_host(&host.h);
    ASSERT_EQ(knet_lan_direct_listen(&host.h, host.endpoint.c_str()), 0);
    host.room.started = 0;
    host.room.guest_name[0] = 0;
    testing::internal::CaptureStderr();
    kest_netplay_back_to_room();
    host.serve();
    bool seated = false;
    for (int i = 0; i < 4000 && !seated; i++) {
        fe.pump();
        seated = !kest_fe.rejoin_pending && kest_fe.lan_joined;
        usleep(500);
    }
    host.serve_stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(seated) << err;
    EXPECT_NE(err.find("LAN rematch: re-seated with the host at " + host.endpoint), std::string::npos) << err;
    EXPECT_STREQ(host.room.guest_name, "Gus");

    // The next re-join finds a host that never answers.
    test_clock clock;
    knet_lan_close_host(&host.h);
    kest_lan_close_links();
    udp_peer silent;
    kest_copy(kest_fe.rejoin_endpoint, sizeof kest_fe.rejoin_endpoint, silent.endpoint().c_str());
    kest_netplay_back_to_room();
    ASSERT_EQ(kest_fe.rejoin_pending, 1);
    clock.now += 29999;
    fe.pump();
    EXPECT_EQ(fe.t->in_room(0), 1);
    clock.now += 1;
    fe.pump();
    EXPECT_EQ(fe.t->in_room(0), 0);
    EXPECT_STREQ(fe.t->last_error(0), "lan_rejoin_timeout");
}

// After a match the host's port may still be held: it tries again every
// 500 ms and says so once per series.
TEST(FrontEndLan, a_host_relistens_every_500_ms_while_its_port_is_held) {
    test_clock clock;
    front_end fe;
    int port = host_with_file_guest(fe, "");
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    ASSERT_EQ(kest_fe.listener, nullptr) << "the match takes the port";

    knet_socket holder = knet_sock_open_udp();
    knet_sock_addr any = knet_sock_addr_ipv4(0, (uint16_t)port);
    ASSERT_EQ(knet_sock_bind(holder, &any), 0);
    testing::internal::CaptureStderr();
    kest_netplay_back_to_room();
    clock.now += 499;
    fe.pump();
    clock.now += 1;
    fe.pump();
    clock.now += 500;
    fe.pump();
    EXPECT_EQ(kest_fe.listener, nullptr);
    knet_sock_close(&holder);
    clock.now += 499;
    fe.pump();
    EXPECT_EQ(kest_fe.listener, nullptr) << "not before its time";
    clock.now += 1;
    fe.pump();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(kest_fe.listener, nullptr);
    size_t first = err.find("re-listen on 0.0.0.0:" + std::to_string(port) + " failed");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("re-listen on", first + 1), std::string::npos) << "one line per series:\n" << err;
    EXPECT_NE(err.find("listening on 0.0.0.0:" + std::to_string(port) + " again"), std::string::npos) << err;
    EXPECT_EQ(member_name(fe.t, 1), "Fay") << "a file guest keeps its seat";
}

namespace {

// A mod runtime with two packages installed ("pkg" in version 2 only).
struct fake_mods {
    static inline std::string config = "a@1\n\nb@2\n";
    static inline std::string approved = "(unset)";
    static int list_plan(void *, knet_mod_ref *rows, int) {
        strcpy(rows[0].id, "pkg");
        strcpy(rows[0].version, "2");
        strcpy(rows[0].files, "pkg.zip");
        return 1;
    }
    static int config_text(void *, char *out, size_t size) {
        snprintf(out, size, "%s", config.c_str());
        return (int)config.size();
    }
    static void set_approved(void *, const char *text) { approved = text ? text : "(null)"; }
    static int installed_version(void *, const char *id, const char *version, char *name, size_t size) {
        if (strcmp(id, "pkg") != 0 && strcmp(id, "p") != 0) return 0;
        if (name && size) snprintf(name, size, "Package %s", id);
        return !version || !strcmp(version, "2") ? 1 : 0;
    }
};

}  // namespace

TEST(FrontEndMods, the_plan_joins_the_configuration_and_rows_say_what_is_installed) {
    kest_netplay_mod_hooks hooks{};
    hooks.list_plan = fake_mods::list_plan;
    hooks.config_text = fake_mods::config_text;
    hooks.set_approved = fake_mods::set_approved;
    hooks.installed_version = fake_mods::installed_version;
    front_end fe;
    kest_fe.mod_hooks = &hooks;
    kest_fe.config.cosmetic_allow = "hud";
    kest_netplay_match_caps caps;
    kest_netplay_build_match_caps(&caps, nullptr);
    EXPECT_STREQ(caps.mod_set, "a@1;b@2");
    EXPECT_EQ(caps.mod_count, 1);
    EXPECT_STREQ(caps.mods[0].files, "pkg.zip");
    EXPECT_STREQ(caps.cosmetic_allow, "hud");
    EXPECT_EQ(fake_mods::approved, "hud");

    // The rows a guest sees of a host's plan.
    kest_netplay_match_caps &host = knet_lobby.match_caps;
    memset(&host, 0, sizeof host);
    host.valid = 1;
    host.mod_count = 3;
    strcpy(host.mods[0].id, "p");
    strcpy(host.mods[0].version, "1");
    strcpy(host.mods[1].id, "pkg");
    strcpy(host.mods[1].version, "2");
    strcpy(host.mods[2].id, "q");
    strcpy(host.mods[2].version, "2");
    strcpy(host.mod_set, "p@1/x;p@1/y;q@2/z");
    struct {
        int installed;
        const char *name, *reason, *items;
    } const rows[] = {
        {1, "Package p", "host runs 1; you have another version", "x\ny"},
        {1, "Package pkg", "", ""},
        {0, "q", "not installed", "z"},
    };
    ASSERT_EQ(fe.t->required_mod_count(0), 3);
    for (int i = 0; i < 3; i++) {
        kest_netplay_mod_row row;
        ASSERT_EQ(fe.t->get_required_mod(0, i, &row), 1);
        EXPECT_EQ(row.installed, rows[i].installed) << i;
        EXPECT_STREQ(row.name, rows[i].name) << i;
        EXPECT_STREQ(row.reason, rows[i].reason) << i;
        EXPECT_STREQ(row.host_items, rows[i].items) << i;
    }
    EXPECT_EQ(fe.t->missing_mod_count(0), 1);

    // Without hooks every row says so, and nothing can be downloaded.
    kest_fe.mod_hooks = nullptr;
    kest_netplay_mod_row row;
    ASSERT_EQ(fe.t->get_required_mod(0, 1, &row), 1);
    EXPECT_STREQ(row.reason, "this build has no mod support");
    EXPECT_EQ(fe.t->download_missing_mods(0), -1);
    memset(&host, 0, sizeof host);
}

// A LAN guest seated in the room: while it is heard nothing changes; not
// heard for a while it is shown "not answering" and no match can start; not
// heard for the link's silence limit its seat opens, as it does at once when it
// says goodbye. The host says which happened. The room's chat stays through a
// match and the re-join after it.
TEST(FrontEndLan, a_silent_or_departed_guest_leaves_its_seat_and_the_chat_stays) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Hana");
    int port = free_port();
    std::string endpoint = "127.0.0.1:" + std::to_string(port);
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint.c_str());
    ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 2), 0);
    auto row = [&](int i) {
        kest_netplay_member_row r{};
        EXPECT_EQ(fe.t->get_member(0, i, &r), 1);
        return r;
    };
    auto take_error = [&] {
        std::string e = fe.t->last_error(0);
        fe.t->clear_error(0);
        return e;
    };

    lan_guest g;
    ASSERT_EQ(g.join(fe, endpoint), 0);
    ASSERT_EQ(fe.t->send_chat(0, "hi \xF0\x9F\x91\x8B"), 0);
    fe.pump();
    EXPECT_EQ(fe.t->chat_count(0), 1);
    EXPECT_EQ(row(1).not_answering, 0);
    EXPECT_EQ(fe.t->all_ready(0), 1);
    // The host pings its guest every 250 ms; the guest's answer is a sign of
    // life like any other datagram.
    clock.now += KNET_LAN_PING_MS;
    fe.pump();
    EXPECT_EQ(g.drain(), 0);
    wait_readable(kest_fe.listener->socket);
    fe.pump();
    EXPECT_EQ(row(1).latency_ms, 0);

    clock.now += KNET_LAN_QUIET_MS;
    fe.pump();
    EXPECT_EQ(row(1).name, std::string("Gus"));
    EXPECT_EQ(row(1).not_answering, 1);
    EXPECT_EQ(row(1).latency_ms, -1);
    EXPECT_EQ(fe.t->all_ready(0), 0);
    EXPECT_EQ(fe.t->start_match(0, nullptr), -1);
    EXPECT_EQ(take_error(), "peer_not_answering");

    // A ping of the guest: answering again.
    ASSERT_EQ(knet_lan_direct_guest_ping(g.g), 0);
    wait_readable(kest_fe.listener->socket);
    fe.pump();
    EXPECT_EQ(row(1).not_answering, 0);
    EXPECT_EQ(fe.t->all_ready(0), 1);

    // Silent for the limit: the seat opens.
    clock.now += KNET_LAN_SILENCE_MS;
    fe.pump();
    EXPECT_EQ(row(1).name, std::string(""));
    EXPECT_EQ(fe.t->all_ready(0), 0);
    EXPECT_EQ(take_error(), "lan_guest_lost");

    // A goodbye opens it at once.
    lan_guest g2;
    ASSERT_EQ(g2.join(fe, endpoint, "Ivo"), 0);
    EXPECT_EQ(row(1).name, std::string("Ivo"));
    ASSERT_EQ(knet_lan_direct_send_leave(g2.g), 0);
    wait_readable(kest_fe.listener->socket);
    fe.pump();
    EXPECT_EQ(row(1).name, std::string(""));
    EXPECT_EQ(take_error(), "lan_guest_left");

    // Through a match and back: the chat is still there.
    lan_guest g3;
    ASSERT_EQ(g3.join(fe, endpoint, "Ivo"), 0);
    ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
    EXPECT_EQ(g3.drain(), 1);
    ASSERT_EQ(poll_launch_until(fe), 1);
    fe.t->clear_launch(0);
    kest_netplay_back_to_room();
    ASSERT_EQ(fe.t->chat_count(0), 1);
    kest_netplay_chat_row line{};
    ASSERT_EQ(fe.t->get_chat(0, 0, &line), 1);
    EXPECT_STREQ(line.text, "hi \xF0\x9F\x91\x8B");
}

// A direct-join host on a free port of 127.0.0.1, answered on a thread while
// the front end joins it as a guest; the join's result.
struct direct_room {
    knet_lan_direct_host *host = nullptr;
    knet_lan_room room{};
    std::string endpoint;
    direct_room() {
        endpoint = "127.0.0.1:" + std::to_string(free_port());
        EXPECT_EQ(knet_lan_direct_listen(&host, endpoint.c_str()), 0);
        snprintf(room.game, sizeof room.game, "Voltan Rising");
        snprintf(room.version, sizeof room.version, "dev");
        snprintf(room.host_name, sizeof room.host_name, "Hana");
        snprintf(room.endpoint, sizeof room.endpoint, "%s", endpoint.c_str());
    }
    ~direct_room() { knet_lan_close_host(&host); }
    int join(front_end &fe) {
        std::atomic<bool> stop{false};
        std::thread answer([&] {
            while (!stop) {
                knet_lan_direct_host_poll(host, &room, nullptr);
                usleep(1000);
            }
        });
        int r = fe.t->join_room(0, ("lan:" + endpoint).c_str(), "", nullptr);
        stop = true;
        answer.join();
        return r;
    }
};

// A host that answers a direct join with a refusal is taken at its word: the
// join does not fall back to the same-machine room file and say that no host
// answered. Another build (a Windows and a Linux program, another version)
// has a code of its own; a full or started room is a plain failure.
TEST(FrontEndLan, a_host_that_refuses_a_direct_join_is_not_reported_as_absent) {
    struct refusal {
        const char *version;
        bool seated, started;
        int expected;
    };
    const refusal cases[] = {
        {"another-build", false, false, -4},
        {"dev", true, false, -1},
        {"dev", false, true, -1},
    };
    for (const refusal &c : cases) {
        front_end fe;
        fe.t->set_display_name(0, "Gus");
        direct_room d;
        snprintf(d.room.version, sizeof d.room.version, "%s", c.version);
        if (c.seated) snprintf(d.room.guest_name, sizeof d.room.guest_name, "Ida");
        d.room.started = c.started;
        EXPECT_EQ(d.join(fe), c.expected) << c.version << " seated " << c.seated << " started " << c.started;
        EXPECT_EQ(fe.t->in_room(0), 0);
    }
}

// A guest that was stalled past the host's silence limit (SIGSTOP, a cut
// link) and comes back: the host has freed the seat, and the answer to the
// guest's next ping says so; the guest leaves the room with a message instead
// of waiting in it for a start that cannot come.
TEST(FrontEndLan, a_guest_whose_seat_the_host_gave_up_learns_it_and_leaves) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Gus");
    direct_room d;
    knet_lan_direct_host *&host = d.host;
    knet_lan_room &room = d.room;
    ASSERT_EQ(d.join(fe), 0);
    ASSERT_STREQ(room.guest_name, "Gus");
    // Seated: the host's answers keep the guest in the room.
    clock.now += KNET_LAN_PING_MS;
    fe.pump();
    usleep(20000);
    knet_lan_direct_host_poll(host, &room, nullptr);
    usleep(20000);
    fe.pump(4);
    EXPECT_EQ(fe.t->in_room(0), 1);
    // The host's last ping waits in the stalled guest's socket; the host then
    // hears nothing for its silence limit and frees the seat.
    ASSERT_EQ(knet_lan_direct_host_ping(host), 0);
    clock.now += KNET_LAN_SILENCE_MS;
    EXPECT_EQ(knet_lan_direct_host_poll(host, &room, nullptr), 1);
    EXPECT_STREQ(room.guest_name, "");
    // The guest runs again: it reads the old ping, pings the host, and the
    // answer says the seat is gone.
    for (int i = 0; i < 20 && fe.t->in_room(0); i++) {
        fe.pump();
        usleep(5000);
        knet_lan_direct_host_poll(host, &room, nullptr);
        usleep(5000);
    }
    EXPECT_EQ(fe.t->in_room(0), 0);
    EXPECT_STREQ(fe.t->last_error(0), "lan_seat_lost");
    fe.t->clear_error(0);
}

// The front end as a LAN guest: a host that stops answering is first shown
// "not answering", and after the silence limit the room is left with a
// message; a host's CLOSE leaves it at once.
TEST(FrontEndLan, a_guest_leaves_a_room_whose_host_went_silent_or_closed) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Gus");
    for (int closing = 0; closing < 2; closing++) {
        direct_room d;
        knet_lan_direct_host *&host = d.host;
        ASSERT_EQ(d.join(fe), 0);
        EXPECT_EQ(fe.t->in_room(0), 1);
        kest_netplay_member_row h{};
        ASSERT_EQ(fe.t->get_member(0, 0, &h), 1);
        EXPECT_EQ(h.not_answering, 0);
        if (closing) {
            ASSERT_EQ(knet_lan_direct_send_close(host), 0);
            usleep(20000);
            fe.pump(4);
            EXPECT_EQ(fe.t->in_room(0), 0);
            EXPECT_STREQ(fe.t->last_error(0), "lan_room_closed");
        } else {
            clock.now += KNET_LAN_QUIET_MS;
            ASSERT_EQ(fe.t->get_member(0, 0, &h), 1);
            EXPECT_EQ(h.not_answering, 1);
            EXPECT_EQ(fe.t->all_ready(0), 0);
            clock.now += KNET_LAN_SILENCE_MS - KNET_LAN_QUIET_MS;
            fe.pump();
            EXPECT_EQ(fe.t->in_room(0), 0);
            EXPECT_STREQ(fe.t->last_error(0), "lan_host_lost");
        }
        fe.t->clear_error(0);
    }
}

namespace {

// The clock origins a room's silence is measured from: near 0, and just
// before 2^31 and 2^32 ms, so that a limit crosses them.
const uint64_t clock_origins[] = {50000, (1ull << 31) - 3000, (1ull << 32) - 3000};

// What a player meets: the other side shown "not answering" after 2 s of
// silence, the seat kept for 10 s.
constexpr uint64_t room_quiet_ms = 2000, room_limit_ms = 10000;

// The cut of a room's link (the link simulator's cut file, which both ends
// of the room look at): while the file is there, neither end hears the
// other. The ends opened while it is alive read the variable.
struct link_cut {
    std::string path;
    explicit link_cut(const front_end &fe) : path(fe.dir + "/cut") { setenv("KNET_SIM_CUT_FILE", path.c_str(), 1); }
    ~link_cut() { unsetenv("KNET_SIM_CUT_FILE"); }
    void cut() const { put(true); }
    void mend() const { put(false); }
    void put(bool on) const {
        if (on) fclose(fopen(path.c_str(), "w"));
        else remove(path.c_str());
    }
};

}  // namespace

// A hosted room whose link to its guest is cut for up to its silence limit
// keeps the guest, shown "not answering" from the second second; cut for the
// limit, the seat opens and the host says it lost contact, while the guest,
// heard again, learns from the host's answer that its seat is gone.
TEST(FrontEndLan, a_hosted_room_outlasts_a_cut_below_its_limit_and_not_beyond) {
    for (uint64_t origin : clock_origins) {
        SCOPED_TRACE(origin);
        test_clock clock;
        clock.now = origin;
        front_end fe;
        link_cut link(fe);
        fe.t->set_display_name(0, "Hana");
        std::string endpoint = "127.0.0.1:" + std::to_string(free_port());
        char ep[64];
        snprintf(ep, sizeof ep, "%s", endpoint.c_str());
        ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 2), 0);
        lan_guest g;
        ASSERT_EQ(g.join(fe, endpoint), 0);
        auto row = [&] {
            kest_netplay_member_row r{};
            EXPECT_EQ(fe.t->get_member(0, 1, &r), 1);
            return r;
        };
        // Both ends go on pinging through the cut, a step at a time.
        auto step = [&](uint64_t ms) {
            clock.now += ms;
            knet_lan_direct_guest_ping(g.g);
            usleep(2000);
            fe.pump();
            usleep(2000);
            int r = 0;
            for (int i = 0; i < 8; i++) {
                int latency = -1;
                int p = knet_lan_direct_guest_poll(g.g, &g.room, &latency);
                if (p > 0) r = p;
            }
            return r;
        };
        EXPECT_EQ(row().not_answering, 0);
        for (int round = 0; round < 2; round++) {
            link.cut();
            uint64_t silent = 0;
            for (; silent + 500 < room_limit_ms; silent += 500) {
                EXPECT_NE(step(500), 4);
                EXPECT_EQ(row().name, std::string("Gus")) << silent;
                EXPECT_EQ(row().not_answering, silent + 500 >= room_quiet_ms ? 1 : 0) << silent + 500;
            }
            link.mend();
            int r = 0;
            for (int i = 0; i < 20 && (row().not_answering || r != 3); i++) r = step(10) == 3 ? 3 : r;
            EXPECT_EQ(row().not_answering, 0);
            EXPECT_EQ(r, 3) << "the guest's pings are answered, its seat held";
            EXPECT_STREQ(fe.t->last_error(0), "");
        }
        // Cut for the whole limit.
        link.cut();
        for (uint64_t silent = 0; silent < room_limit_ms; silent += 500) step(500);
        EXPECT_EQ(row().name, std::string(""));
        EXPECT_STREQ(fe.t->last_error(0), "lan_guest_lost");
        link.mend();
        int r = 0;
        for (int i = 0; i < 20 && r != 4; i++) r = step(10);
        EXPECT_EQ(r, 4) << "the guest hears that it no longer holds the seat";
    }
}

// A room joined as a guest outlasts a cut below the room's limit (its host
// shown "not answering" from the second second); at the limit the guest
// leaves, and its goodbye tells a host that was only stalled that the
// silence was the host's.
TEST(FrontEndLan, a_joined_room_outlasts_a_cut_below_its_limit_and_tells_a_stalled_host) {
    for (uint64_t origin : clock_origins) {
        SCOPED_TRACE(origin);
        test_clock clock;
        clock.now = origin;
        front_end fe;
        link_cut link(fe);
        fe.t->set_display_name(0, "Gus");
        direct_room d;
        ASSERT_EQ(d.join(fe), 0);
        auto host_quiet = [&] {
            kest_netplay_member_row h{};
            EXPECT_EQ(fe.t->get_member(0, 0, &h), 1);
            return h.not_answering;
        };
        auto step = [&](uint64_t ms, bool host_runs) {
            clock.now += ms;
            if (host_runs) knet_lan_direct_host_ping(d.host);
            usleep(2000);
            fe.pump();
            usleep(2000);
            if (host_runs) knet_lan_direct_host_poll(d.host, &d.room, nullptr);
        };
        link.cut();
        for (uint64_t silent = 500; silent < room_limit_ms; silent += 500) {
            step(500, true);
            EXPECT_EQ(fe.t->in_room(0), 1) << silent;
            EXPECT_EQ(host_quiet(), silent >= room_quiet_ms ? 1 : 0) << silent;
        }
        link.mend();
        for (int i = 0; i < 20 && host_quiet(); i++) step(10, true);
        EXPECT_EQ(host_quiet(), 0);
        EXPECT_STREQ(d.room.guest_name, "Gus");
        EXPECT_STREQ(fe.t->last_error(0), "");

        // The host stalls (it neither sends nor reads) for the limit.
        for (uint64_t silent = 0; silent < room_limit_ms; silent += 500) step(500, false);
        EXPECT_EQ(fe.t->in_room(0), 0);
        EXPECT_STREQ(fe.t->last_error(0), "lan_host_lost");
        fe.t->clear_error(0);
        usleep(5000);
        EXPECT_EQ(knet_lan_direct_host_poll(d.host, &d.room, nullptr), 1);
        EXPECT_STREQ(d.room.guest_name, "");
        EXPECT_EQ(d.host->guest_lost, KNET_LAN_GUEST_UNHEARD);
    }
}

// The host that was stalled reads its guest's goodbye and is told in its
// own terms: its own silence closed the seat.
TEST(FrontEndLan, a_host_whose_guest_heard_nothing_from_it_is_told_so) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Hana");
    std::string endpoint = "127.0.0.1:" + std::to_string(free_port());
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint.c_str());
    ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 2), 0);
    lan_guest g;
    ASSERT_EQ(g.join(fe, endpoint), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(knet_lan_direct_send_leave_unheard(g.g), 0);
    wait_readable(kest_fe.listener->socket);
    fe.pump();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(member_name(fe.t, 1), "");
    EXPECT_STREQ(fe.t->last_error(0), "lan_guest_unheard");
    EXPECT_NE(err.find("LAN guest Gus heard nothing from this program for 10000 ms and left the room"),
              std::string::npos)
        << err;
}

// A guest whose program answered the start and then ended before its match
// began (killed) leaves the host's match waiting for it; back in the room,
// the host is told that the other player left, not to check a firewall. A
// guest that never answered the start leaves the match's own reason.
TEST(FrontEndLan, a_guest_that_took_the_start_and_never_came_has_left) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Hana");
    std::string endpoint = "127.0.0.1:" + std::to_string(free_port());
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint.c_str());
    ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 2), 0);
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        lan_guest g;
        ASSERT_EQ(g.join(fe, endpoint), 0);
        ASSERT_EQ(fe.t->start_match(0, nullptr), 0);
        if (answered) {
            EXPECT_EQ(g.drain(), 1);
        } else {
            for (int waited = 0; waited < 10000; waited += 1000) {
                clock.now += 1000;
                knet_lan_direct_guest_ping(g.g);
                wait_readable(kest_fe.listener->socket);
                fe.t->poll_launch(0);
            }
        }
        ASSERT_EQ(poll_launch_until(fe), 1);
        fe.t->clear_launch(0);
        knet_lan_close_guest(&g.g);
        // The match's end as the program hands it back.
        kest_netplay_set_error("connect_timeout");
        kest_netplay_back_to_room();
        EXPECT_STREQ(fe.t->last_error(0), answered ? "lan_guest_left_at_start" : "connect_timeout");
        fe.t->clear_error(0);
        fe.pump();
    }
}

// PLAY reads what the guest sent since the frame's pump before it judges the
// guest silent: a host whose frame was held up between the two (a loaded
// machine) refused to start with a guest that went on answering.
TEST(FrontEndLan, play_reads_the_guest_before_it_calls_the_guest_silent) {
    test_clock clock;
    front_end fe;
    fe.t->set_display_name(0, "Hana");
    std::string endpoint = "127.0.0.1:" + std::to_string(free_port());
    char ep[64];
    snprintf(ep, sizeof ep, "%s", endpoint.c_str());
    ASSERT_EQ(fe.t->create_room(0, "Den", ep, "", nullptr, 1, 2), 0);
    lan_guest g;
    ASSERT_EQ(g.join(fe, endpoint), 0);
    fe.pump();
    clock.now += 5000;  // the host's frame is held up
    ASSERT_EQ(knet_lan_direct_guest_ping(g.g), 0);
    wait_readable(kest_fe.listener->socket);
    EXPECT_EQ(fe.t->start_match(0, nullptr), 0) << fe.t->last_error(0);
    EXPECT_EQ(g.drain(), 1);
}
