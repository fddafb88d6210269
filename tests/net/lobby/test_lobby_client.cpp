// The lobby client's state: identity and its clamps, the getters, endpoint
// derivation, and what replies fed straight to the dispatcher change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lobby_test_log.h"
#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_client_state.h"

namespace {

struct LobbyClient : ::testing::Test {
    void SetUp() override {
        knet_lobby_reset();
        knet_lobby_identity id{"Voltan Rising", "dev", "nes", 4, 2, ""};
        knet_lobby_set_identity(&id);
        knet_lobby_set_display_name("Me");
        strcpy(knet_lobby.player_id, "me");
    }
    void TearDown() override { knet_lobby_reset(); }
};

void feed(const std::string &json) { knet_lobby_dispatch(json.c_str()); }

}  // namespace

TEST_F(LobbyClient, identity_setters_clamp_what_they_are_given) {
    struct row {
        int players, seats;
        int want_players, want_seats;
    } rows[] = {{1, 0, 2, 2}, {0, 2, 4, 2}, {12, 5, 8, 5}, {-3, -1, 4, 2}, {8, 3, 8, 3}};
    for (const row &r : rows) {
        knet_lobby_identity id{nullptr, nullptr, nullptr, r.players, r.seats, nullptr};
        knet_lobby_set_identity(&id);
        EXPECT_EQ(knet_lobby_max_players(), r.want_players) << r.players;
        EXPECT_EQ(knet_lobby_automatch_seats(), r.want_seats) << r.seats;
        EXPECT_STREQ(knet_lobby_platform(), "unknown");
        EXPECT_STREQ(knet_lobby_game_name(), "Voltan Rising");   // no name and no version: the game stays
    }
    knet_lobby_identity id{nullptr, "1.2+local", "nes", 4, 2, "NES_NET_"};
    knet_lobby_set_identity(&id);
    EXPECT_STREQ(knet_lobby_game_name(), "Voltan Rising");
    EXPECT_STREQ(knet_lobby_game_version(), "1.2+local");
    EXPECT_EQ(knet_lobby_versions_strict(), 0);   // a local build sees rooms of every version
    knet_lobby_set_game("Voltan Rising", nullptr);
    EXPECT_STREQ(knet_lobby_game_version(), "dev");
    EXPECT_EQ(knet_lobby_versions_strict(), 1);
    // The game survives a reset; the room does not.
    knet_lobby_set_display_name("Kept");
    knet_lobby_reset();
    EXPECT_STREQ(knet_lobby_display_name(), "Kept");
    EXPECT_STREQ(knet_lobby_game_version(), "dev");
}

TEST_F(LobbyClient, a_forced_game_version_is_announced_and_not_strict) {
    test_log log;
    knet_lobby_identity id{"Voltan Rising", "1.0", "nes", 4, 2, "NES_NET_"};
    knet_lobby_set_identity(&id);
    setenv("NES_NET_GAME_VERSION", "9.9", 1);
    knet_lobby_set_game("Voltan Rising", "1.0");
    EXPECT_STREQ(knet_lobby_game_version(), "9.9");
    EXPECT_EQ(knet_lobby_versions_strict(), 0);
    EXPECT_TRUE(log.has("game_version FORCED to \"9.9\" by KNET_LOBBY_GAME_VERSION / NES_NET_GAME_VERSION (this "
                        "build is really \"1.0\"). Testing override -- both peers must be the same build."))
        << log.all();
    // Both names set and different: the knet one wins, said once per process.
    setenv("KNET_LOBBY_GAME_VERSION", "8.8", 1);
    EXPECT_STREQ(knet_lobby_getenv("KNET_LOBBY_GAME_VERSION", "GAME_VERSION"), "8.8");
    EXPECT_STREQ(knet_lobby_getenv("KNET_LOBBY_GAME_VERSION", "GAME_VERSION"), "8.8");
    int said = 0;
    for (const std::string &l : log.lines) said += l.find("disagree; using KNET_LOBBY_GAME_VERSION") != std::string::npos;
    EXPECT_EQ(said, 1);
    setenv("KNET_LOBBY_GAME_VERSION", "", 1);   // empty counts as unset
    EXPECT_STREQ(knet_lobby_getenv("KNET_LOBBY_GAME_VERSION", "GAME_VERSION"), "9.9");
    unsetenv("KNET_LOBBY_GAME_VERSION");
    unsetenv("NES_NET_GAME_VERSION");
    EXPECT_EQ(knet_lobby_getenv("KNET_LOBBY_GAME_VERSION", "GAME_VERSION"), nullptr);
    knet_lobby_identity plain{"Voltan Rising", "dev", "nes", 4, 2, ""};
    knet_lobby_set_identity(&plain);
}

TEST_F(LobbyClient, fingerprints_are_64_hex_digits_stored_lower_case) {
    std::string upper = std::string(32, 'A') + std::string(32, '9');
    struct row {
        std::string text;
        std::string want;
    } rows[] = {
        {upper, std::string(32, 'a') + std::string(32, '9')},
        {std::string(63, 'a'), ""},
        {std::string(65, 'a'), ""},
        {std::string(63, 'a') + "g", ""},
        {"", ""},
    };
    for (const row &r : rows) {
        knet_lobby_set_rom_fingerprint(r.text.c_str());
        EXPECT_EQ(knet_lobby_rom_fingerprint(), r.want) << r.text;
    }
    knet_lobby_set_rom_fingerprint(nullptr);
    EXPECT_STREQ(knet_lobby_rom_fingerprint(), "");
}

TEST_F(LobbyClient, endpoints_follow_the_role_the_relay_and_the_transport) {
    knet_lobby_launch_info &l = knet_lobby.launch;
    struct row {
        int host, transport_host, force_relay;
        const char *bind_text, *host_ep, *guest_ep;
        int relayed;
        const char *bind, *peer;
    } rows[] = {
        {1, 0, 0, "0.0.0.0:7777", "1.2.3.4:7777", "5.6.7.8:7778", 0, "0.0.0.0:7777", "5.6.7.8:7778"},
        {1, 0, 0, "7777", "1.2.3.4:7777", "", 0, "0.0.0.0:7777", ""},
        {1, 1, 0, "0.0.0.0:7777", "1.2.3.4:7777", "5.6.7.8:7778", 0, "0.0.0.0:7777", ""},
        {0, 0, 0, "0.0.0.0:7778", "1.2.3.4:7777", "5.6.7.8:7778", 0, "0.0.0.0:7778", "1.2.3.4:7777"},
        // Both endpoints the same: the relay, unless that is our own bind.
        {0, 0, 0, "0.0.0.0:7778", "9.9.9.9:5000", "9.9.9.9:5000", 1, "0.0.0.0:0", "9.9.9.9:5000"},
        {0, 0, 0, "9.9.9.9:5000", "9.9.9.9:5000", "9.9.9.9:5000", 0, "9.9.9.9:5000", "9.9.9.9:5000"},
        {0, 0, 0, "", "9.9.9.9:5000", "9.9.9.9:5000", 1, "0.0.0.0:0", "9.9.9.9:5000"},
        {0, 0, 0, "0.0.0.0:7778", "9.9.9.9:0", "9.9.9.9:0", 0, "0.0.0.0:7778", "9.9.9.9:0"},
        {0, 0, 1, "0.0.0.0:7778", "1.2.3.4:7777", "5.6.7.8:7778", 1, "0.0.0.0:0", "1.2.3.4:7777"},
        {0, 1, 1, "0.0.0.0:7778", "1.2.3.4:7777", "5.6.7.8:7778", 1, "0.0.0.0:7778", "1.2.3.4:7777"},
    };
    for (const row &r : rows) {
        knet_lobby.is_host = r.host;
        l.transport_host = r.transport_host;
        knet_lobby.match_caps.valid = r.force_relay;
        knet_lobby.match_caps.force_input_relay = r.force_relay;
        strcpy(knet_lobby.bind_text, r.bind_text);
        strcpy(l.host_endpoint, r.host_ep);
        strcpy(l.guest_endpoint, r.guest_ep);
        EXPECT_EQ(knet_lobby_is_relayed(), r.relayed) << r.host_ep << " " << r.guest_ep << " " << r.bind_text;
        knet_lobby_compute_endpoints();
        EXPECT_STREQ(l.bind_endpoint, r.bind) << r.host_ep << " " << r.bind_text;
        EXPECT_STREQ(l.peer_endpoint, r.peer) << r.host_ep << " " << r.bind_text;
    }
    struct port_row {
        const char *text;
        int ok;
    } ports[] = {{"h:1", 1}, {"h:65535", 1}, {"h:65536", 0}, {"h:0", 0}, {"h:", 0}, {"h", 0},
                 {"h:80x", 0}, {"", 0}, {"::1:80", 1}, {"h:99999999999", 0}};
    for (const port_row &p : ports) EXPECT_EQ(knet_endpoint_has_port(p.text), p.ok) << p.text;
}

TEST_F(LobbyClient, created_with_an_empty_roster_seats_this_peer_alone) {
    feed(R"({"op":"created","lobby_id":"L1","host_bind_ignored":1,"slots":[]})");
    EXPECT_EQ(knet_lobby_in_lobby(), 1);
    EXPECT_EQ(knet_lobby_is_host(), 1);
    EXPECT_STREQ(knet_lobby_host_player_id(), "me");
    const knet_lobby_launch_info *l = knet_lobby_live_launch_info();
    EXPECT_EQ(l->session_id, 1);
    EXPECT_EQ(l->player_count, 1);
    EXPECT_EQ(l->max_slots, 2);
    EXPECT_EQ(l->spectator_slot_base, 64);
    ASSERT_EQ(knet_lobby_member_count(), 1);
    knet_lobby_member m;
    knet_lobby_get_member(0, &m);
    EXPECT_EQ(m.slot, 0);
    EXPECT_STREQ(m.player_id, "me");
    EXPECT_STREQ(m.display_name, "Me");
    EXPECT_EQ(m.ready, 0);
    EXPECT_EQ(knet_lobby_member_is_host(&m), 1);
    // The ready it sends waits for the connection.
    ASSERT_EQ(knet_lobby.pending_count, 1);
    EXPECT_STREQ(knet_lobby.pending[0], R"({"op":"set_ready","ready":true})");
    EXPECT_EQ(knet_lobby_get_member(1, &m), 0);
    EXPECT_EQ(knet_lobby_get_member(-1, &m), 0);
    EXPECT_EQ(knet_lobby_get_member(0, nullptr), 0);
}

TEST_F(LobbyClient, joined_reads_its_defaults_the_roster_and_the_caps) {
    feed(R"({"op":"joined","lobby_id":"L2","host_player_id":"h","session_id":77,"allow_spectators":true,)"
         R"("spectator_slot_base":0,"max_spectators":2,"match_caps":{"v":1,"input_delay":30,"rollback":false},)"
         R"("slots":[{"slot":0,"player_id":"h","display_name":"Host}{","ready":true,"country":"SE"},)"
         R"({"player_id":"me","display_name":"Me","ready":true}],)"
         R"("spectators":[{"slot":65,"player_id":"s","display_name":"Watcher"}]})");
    const knet_lobby_launch_info *l = knet_lobby_live_launch_info();
    EXPECT_EQ(knet_lobby_is_host(), 0);
    EXPECT_EQ(l->session_id, 77);
    EXPECT_EQ(l->local_slot, 1);   // from this peer's row, whose slot is its index
    EXPECT_EQ(l->player_count, 2);
    EXPECT_EQ(knet_lobby_allows_spectators(), 1);
    EXPECT_EQ(knet_lobby_max_spectators(), 2);
    EXPECT_EQ(knet_lobby_is_ready(), 1);
    EXPECT_EQ(knet_lobby_match_caps()->input_delay, 20);
    EXPECT_EQ(knet_lobby_match_caps()->rollback, 0);
    ASSERT_EQ(knet_lobby_member_count(), 3);
    knet_lobby_member m;
    knet_lobby_get_member(0, &m);
    EXPECT_STREQ(m.display_name, "Host}{");
    EXPECT_STREQ(m.country, "SE");
    knet_lobby_get_member(2, &m);
    EXPECT_EQ(m.spectator, 1);
    EXPECT_EQ(m.slot, 65);
    // A base of 0 reads as 64: slots 64..67 are the spectators'.
    EXPECT_EQ(knet_lobby_spectator_slot(0), 64);
    EXPECT_EQ(knet_lobby_spectator_slot(3), 67);
    EXPECT_EQ(knet_lobby_spectator_slot(4), -1);
    EXPECT_EQ(knet_lobby_rtt_index(65), 9);
    EXPECT_EQ(knet_lobby_rtt_index(8), -1);
    EXPECT_EQ(knet_lobby_slot_rtt(8), -1);
    // The host's slot never shows an RTT, even one that was stored.
    knet_lobby.rtt[0] = 50;
    knet_lobby.rtt[1] = 30;
    EXPECT_EQ(knet_lobby_slot_rtt(0), -1);
    EXPECT_EQ(knet_lobby_slot_rtt(1), 30);
    // A guest without a peer endpoint has no usable launch.
    knet_lobby.launch_ready = 1;
    knet_lobby_launch_info out;
    EXPECT_EQ(knet_lobby_get_launch(&out), 0);
}

TEST_F(LobbyClient, a_spectator_finds_its_relay_slot) {
    feed(R"({"op":"joined","lobby_id":"L3","spectator_slot_base":64,"spectator_relay_base":10,"slots":[],)"
         R"("spectators":[{"slot":65,"player_id":"me","display_name":"Me"}]})");
    EXPECT_EQ(knet_lobby_is_spectator(), 1);
    EXPECT_EQ(knet_lobby_live_launch_info()->local_slot, 65);
    EXPECT_EQ(knet_lobby_spectator_relay_slot(), 11);
    // A spectator does not ready itself on updates.
    knet_lobby.pending_count = 0;
    feed(R"({"op":"lobby_update","spectators":[{"slot":65,"player_id":"me","ready":false}]})");
    EXPECT_EQ(knet_lobby.pending_count, 0);
    EXPECT_EQ(knet_lobby_spectator_relay_slot(), 11);
}

TEST_F(LobbyClient, room_and_player_lists_keep_this_game_and_version) {
    feed(R"({"op":"lobby_list","players":[{"display_name":"A","game_name":"Voltan Rising","hosting":true},)"
         R"({"display_name":"B","game_name":"Other"},{"display_name":"","game_name":"Voltan Rising"},)"
         R"({"display_name":"C"}],"lobbies":[)"
         R"({"lobby_id":"1","name":"same","game_name":"Voltan Rising","game_version":"dev","player_count":1},)"
         R"({"lobby_id":"2","name":"empty version","game_name":"Voltan Rising","game_version":""},)"
         R"({"lobby_id":"3","name":"old","game_name":"Voltan Rising","game_version":"0.9"},)"
         R"({"lobby_id":"4","name":"other game","game_name":"Other","game_version":"dev"}]})");
    ASSERT_EQ(knet_lobby_online_player_count(), 2);
    knet_lobby_presence p;
    knet_lobby_get_online_player(0, &p);
    EXPECT_STREQ(p.display_name, "A");
    EXPECT_EQ(p.hosting, 1);
    knet_lobby_get_online_player(1, &p);
    EXPECT_STREQ(p.display_name, "C");
    ASSERT_EQ(knet_lobby_room_count(), 2);
    knet_lobby_room r;
    knet_lobby_get_room(1, &r);
    EXPECT_STREQ(r.lobby_id, "2");
    EXPECT_STREQ(r.game_version, "dev");
    EXPECT_EQ(r.max_slots, 2);
    // A local build ("+") sees every version of its game.
    knet_lobby_set_game("Voltan Rising", "1.0+mine");
    feed(R"({"op":"lobby_list","lobbies":[{"lobby_id":"3","game_name":"Voltan Rising","game_version":"0.9"},)"
         R"({"lobby_id":"4","game_name":"Other","game_version":"0.9"}]})");
    EXPECT_EQ(knet_lobby_room_count(), 1);
    knet_lobby_set_game("Voltan Rising", "dev");
}

TEST_F(LobbyClient, errors_clear_the_launch_only_outside_a_room) {
    feed(R"({"op":"error","code":"lobby_full"})");
    EXPECT_STREQ(knet_lobby_live_launch_info()->error_code, "lobby_full");
    EXPECT_EQ(knet_lobby_live_launch_info()->active, 0);
    feed(R"({"op":"created","lobby_id":"L"})");
    EXPECT_EQ(knet_lobby_live_launch_info()->active, 1);
    EXPECT_STREQ(knet_lobby_live_launch_info()->error_code, "");
    feed(R"({"op":"error","code":"not_host"})");
    EXPECT_EQ(knet_lobby_live_launch_info()->active, 1);
    knet_lobby_clear_error();
    EXPECT_STREQ(knet_lobby_live_launch_info()->error_code, "");
    // Unknown ops and malformed texts change nothing.
    for (const char *junk : {"", "{", "{\"op\":", "{\"op\":\"created\"", "[1,2]", "{\"op\":7}", "{\"op\":\"nothing\"}"})
        feed(junk);
    EXPECT_EQ(knet_lobby_in_lobby(), 1);
}

TEST_F(LobbyClient, a_display_name_that_looks_like_a_message_stays_a_name) {
    // Key names and braces inside values must not steer the flat readers.
    feed(R"({"op":"created","lobby_id":"L","slots":[)"
         R"({"slot":0,"player_id":"me","display_name":"\"op\":\"kicked\",\"ready\":true}","ready":false},)"
         R"({"slot":1,"player_id":"x","display_name":"} {\"slot\":5,\"player_id\":\"me\"","ready":true}]})");
    EXPECT_EQ(knet_lobby_in_lobby(), 1);
    ASSERT_EQ(knet_lobby_member_count(), 2);
    knet_lobby_member m;
    knet_lobby_get_member(0, &m);
    EXPECT_STREQ(m.display_name, "\"op\":\"kicked\",\"ready\":true}");
    EXPECT_EQ(m.ready, 0);
    knet_lobby_get_member(1, &m);
    EXPECT_EQ(m.slot, 1);
    EXPECT_STREQ(m.player_id, "x");
    EXPECT_EQ(knet_lobby_live_launch_info()->local_slot, 0);
    feed(R"({"op":"chat","text":"hi","from":"op","from_player_id":"kicked"})");
    EXPECT_EQ(knet_lobby_in_lobby(), 1);
    EXPECT_EQ(knet_lobby_chat_count(), 1);
}

// A server message that is not one JSON object is dropped and said so in
// the log, at most one line per five seconds with a count of those since,
// so a server sending nothing else cannot fill the log; its control bytes
// show escaped.
TEST_F(LobbyClient, malformed_messages_are_logged_at_a_bounded_rate) {
    test_log log;
    feed("{\"op\":\"welcome\",\"player_id\":\"p1\"");                 // never closed
    feed("{\"op\":\"lobby_closed\"} trailing");                       // more after the object
    feed("\x1b[2J{\"op\":\"kicked\"}");                               // not an object
    ASSERT_EQ(log.lines.size(), 1u) << log.all();
    EXPECT_EQ(log.lines[0],
              "ignoring a malformed message from the server (not a JSON object): "
              "\"{\"op\":\"welcome\",\"player_id\":\"p1\"\"");
    EXPECT_STREQ(knet_lobby.player_id, "me");
    // Five seconds on, the next one is logged with the count of the quiet ones.
    knet_lobby.malformed_logged_ms -= 5000;
    feed("[\x01]");
    ASSERT_EQ(log.lines.size(), 2u) << log.all();
    EXPECT_EQ(log.lines[1],
              "ignoring a malformed message from the server (not a JSON object): \"[\\x01]\" (2 more since the "
              "last such line)");
    // A well-formed message is taken as before.
    feed("{\"op\":\"welcome\",\"player_id\":\"p1\"}");
    EXPECT_STREQ(knet_lobby.player_id, "p1");
}
