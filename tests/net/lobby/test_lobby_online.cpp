// The lobby client against the test lobby server on 127.0.0.1: the session
// from welcome to launch, the other player being one of the server's scripted
// players.
#include <gtest/gtest.h>

#include "lobby_online.h"
#include "net/lobby/chat_filter.h"
#include "tests/platform/knet_full_listener.h"

namespace {

// The value-initialised struct leaves the other fields zero: no mods, and neither force_turn nor
// force_input_relay set. The host test spells out the match_caps text that these values give.
kest_netplay_match_caps plain_caps() {
    kest_netplay_match_caps caps{};
    caps.valid = 1;
    caps.input_delay = 4;
    caps.rollback = 1;
    return caps;
}

// A clock in milliseconds that stands still until a test adds to now. Round-trip times and ping
// intervals thus come out as exact numbers instead of depending on how fast the machine runs.
struct test_clock {
    static uint64_t now;
    static uint64_t read(void *) { return now; }
    static void install() {
        // Set again on install, because the static value outlives a test. The ping test expects
        // "1000000" in the first ping, which holds only from a fresh start.
        now = 1000000;
        knet_sock_clock c{read, nullptr, nullptr};
        knet_sock_set_clock(&c);
    }
};
uint64_t test_clock::now = 1000000;

}  // namespace

// The texts are checked by their position in seen, which proves their order as well as their
// wording: hello, then list, then the request for TURN credentials.
TEST_F(LobbyOnline, welcome_brings_hello_list_and_turn_credentials) {
    test_log log;
    ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
    EXPECT_TRUE(knet_lobby_is_connected());
    // Connect returns before the welcome has been read, so the client is connected but not yet
    // online. The pump loop that follows brings the rest.
    EXPECT_FALSE(knet_lobby_is_online());
    ASSERT_TRUE(pump_until([] { return knet_lobby_is_online(); }));
    EXPECT_EQ(strncmp(knet_lobby_player_id(), "p-", 2), 0);
    ASSERT_TRUE(wait_received("get_turn_credentials"));
    // Guards the three indexes below: with a shorter vector they would read past its end. More
    // texts than three are accepted.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], R"({"op":"hello","display_name":"Tester","game_name":"Voltan Rising"})");
    EXPECT_EQ(seen[1], R"({"op":"list","game_name":"Voltan Rising","game_version":"dev"})");
    EXPECT_EQ(seen[2], R"({"op":"get_turn_credentials"})");
    // Receipt of the request by the server says nothing about the reply, so the test waits a
    // second time, for the credentials to be stored.
    ASSERT_TRUE(pump_until([] { return knet_lobby_turn_credentials()->valid != 0; }));
    const knet_turn_credentials *t = knet_lobby_turn_credentials();
    EXPECT_STREQ(t->turn_host, "127.0.0.1");
    EXPECT_EQ(t->turn_port, 3479);
    EXPECT_EQ(t->ttl_secs, 600u);
    EXPECT_EQ(strncmp(t->password, "turn-secret-", 12), 0);
    EXPECT_TRUE(log.has("hello as \"Tester\" for game \"Voltan Rising\""));
    EXPECT_TRUE(log.has("turn_credentials ok stun=127.0.0.1:3478 turn=127.0.0.1:3479"));
    // The password has just been found in the stored credentials, so its absence from the log
    // shows that it was left out there and not that it was missing altogether.
    EXPECT_FALSE(log.has("turn-secret-")) << log.all();
    // The presence list holds this client.
    ASSERT_TRUE(pump_until([] { return knet_lobby_online_player_count() == 1; }));
    knet_lobby_presence p;
    ASSERT_EQ(knet_lobby_get_online_player(0, &p), 1);
    EXPECT_STREQ(p.display_name, "Tester");
}

// Both ways of getting no usable answer must leave the stored credentials invalid with an empty
// password. They differ in the log line, which is chosen from the mode in each pass.
TEST_F(LobbyOnline, turn_credentials_refused_or_incomplete_store_nothing) {
    for (const char *mode : {"fail", "incomplete"}) {
        test_log log;
        server.cmd(std::string("set turn ") + mode);
        seen.clear();
        go_online();
        const char *line = strcmp(mode, "fail") == 0 ? "turn_credentials failed (turn_off)"
                                                     : "turn_credentials ok but incomplete fields";
        // The log line is the thing to wait for: valid is 0 before the answer as well, so waiting
        // for that would pass at once and prove nothing.
        ASSERT_TRUE(pump_until([&] { return log.has(line); })) << log.all();
        EXPECT_EQ(knet_lobby_turn_credentials()->valid, 0);
        EXPECT_STREQ(knet_lobby_turn_credentials()->password, "");
    }
}

// The path of a host from create to launch. Each wait is for the state that the next step depends
// on: in the room, two members, everybody ready, launch ready.
TEST_F(LobbyOnline, a_host_creates_a_room_that_a_scripted_guest_joins_and_starts_it) {
    go_online();
    kest_netplay_match_caps caps = plain_caps();
    ASSERT_EQ(knet_lobby_create("My room", nullptr, nullptr, "", "0.0.0.0:7801", &caps, 2), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    EXPECT_EQ(knet_lobby_is_host(), 1);
    ASSERT_TRUE(wait_received("set_ready"));
    std::vector<std::string> creates = seen_of("create");
    // Exactly one create must have gone out; a repeated one would ask the server for a second
    // room.
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0],
              "{\"op\":\"create\",\"name\":\"My room\",\"game_name\":\"Voltan Rising\",\"game_version\":\"dev\","
              "\"password\":\"\",\"max_slots\":2,\"allow_spectators\":false,\"host_bind\":\"0.0.0.0:7801\","
              "\"display_name\":\"Tester\",\"match_caps\":{\"v\":1,\"input_delay\":4,\"force_turn\":false,"
              "\"force_input_relay\":false,\"rollback\":true,\"mod_plan\":[],\"mod_set\":\"\",\"mod_cosmetic_allow\":\"\"}}");
    EXPECT_EQ(seen_of("set_ready")[0], R"({"op":"set_ready","ready":true})");
    // The pointer is read again after the guest has joined, so it has to refer to the client's
    // live record. A launch that is to be kept is copied with knet_lobby_get_launch instead.
    const knet_lobby_launch_info *l = knet_lobby_live_launch_info();
    EXPECT_EQ(l->active, 1);
    EXPECT_EQ(l->local_slot, 0);
    EXPECT_STREQ(l->host_endpoint, "127.0.0.1:7801");
    EXPECT_STREQ(l->bind_endpoint, "0.0.0.0:7801");
    EXPECT_EQ(knet_lobby_match_caps()->input_delay, 4);

    // A scripted guest joins: the roster grows to two rows and the guest's row
    // is not the host.
    std::string slot = server.cmd(std::string("bot_join ann ") + l->lobby_id);
    // The host holds slot 0, so the first guest gets slot 1. The same numbers index the two member
    // rows read below.
    EXPECT_EQ(slot, "1");
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    knet_lobby_member host, guest;
    ASSERT_EQ(knet_lobby_get_member(0, &host), 1);
    ASSERT_EQ(knet_lobby_get_member(1, &guest), 1);
    EXPECT_EQ(knet_lobby_member_is_host(&host), 1);
    EXPECT_EQ(knet_lobby_member_is_host(&guest), 0);
    EXPECT_STREQ(guest.display_name, "ann");
    // For a host the other end is the guest, so the peer endpoint must equal the guest endpoint
    // once somebody has joined.
    EXPECT_STREQ(l->peer_endpoint, l->guest_endpoint);
    server.cmd("bot_ready ann 1");
    // Needs both sides: the host's own set_ready, which was seen above without the test asking for
    // it, and the scripted guest's.
    ASSERT_TRUE(pump_until([] { return knet_lobby_all_ready() == 1; }));

    ASSERT_EQ(knet_lobby_start(&caps), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_launch_ready() == 1; }));
    knet_lobby_launch_info launch;
    ASSERT_EQ(knet_lobby_get_launch(&launch), 1);
    EXPECT_STREQ(launch.bind_endpoint, "0.0.0.0:7801");
    EXPECT_EQ(strncmp(launch.peer_endpoint, "127.0.0.1:", 10), 0);
    EXPECT_STREQ(launch.error_code, "");
    EXPECT_EQ(launch.relayed, 0);
    // A launch stays ready until it is cleared, even after it has been read with
    // knet_lobby_get_launch. A caller that skips this step would find the same launch again.
    knet_lobby_clear_launch();
    EXPECT_EQ(knet_lobby_launch_ready(), 0);
}

// The same room is started three times: without endpoints, with them, and through a relay. This
// shows that a failed launch does not block a later one and that each launch replaces the
// endpoints of the one before.
TEST_F(LobbyOnline, a_guest_joins_a_scripted_host_and_gets_its_launch_or_missing_endpoints) {
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    // The client asked for its list when it came online, before bob's room existed, so it must ask
    // again to see the room.
    ASSERT_EQ(knet_lobby_refresh(), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_room_count() == 1; }));
    knet_lobby_room room;
    ASSERT_EQ(knet_lobby_get_room(0, &room), 1);
    EXPECT_EQ(room.lobby_id, lobby);
    EXPECT_STREQ(room.game_version, "dev");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7802"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    ASSERT_TRUE(wait_received("set_ready"));
    EXPECT_EQ(seen_of("join")[0], "{\"op\":\"join\",\"lobby_id\":\"" + lobby +
                                      "\",\"password\":\"\",\"guest_bind\":\"0.0.0.0:7802\",\"display_name\":"
                                      "\"Tester\",\"game_name\":\"Voltan Rising\",\"game_version\":\"dev\"}");
    // The join text is followed by the mirror image of the host's test: slot 1 instead of 0, the
    // guest's own bind address, and the host as the peer.
    EXPECT_EQ(knet_lobby_is_host(), 0);
    const knet_lobby_launch_info *l = knet_lobby_live_launch_info();
    EXPECT_EQ(l->local_slot, 1);
    EXPECT_STREQ(l->bind_endpoint, "0.0.0.0:7802");
    EXPECT_EQ(strncmp(l->peer_endpoint, "127.0.0.1:", 10), 0);

    // Without endpoints in the launch a guest has nowhere to send.
    server.cmd("set endpoints off");
    server.cmd("bot_start bob");
    ASSERT_TRUE(pump_until([] { return strcmp(knet_lobby_live_launch_info()->error_code, "missing_endpoints") == 0; }));
    // The failed launch is visible through error_code alone. Neither the ready flag nor the
    // copying call reports it as a launch, so a caller that polls just those would keep waiting.
    EXPECT_EQ(knet_lobby_launch_ready(), 0);
    knet_lobby_launch_info launch;
    EXPECT_EQ(knet_lobby_get_launch(&launch), 0);
    server.cmd("set endpoints on");
    server.cmd("bot_start bob");
    ASSERT_TRUE(pump_until([] { return knet_lobby_launch_ready() == 1; }));
    EXPECT_EQ(knet_lobby_get_launch(&launch), 1);
    // The good launch also has to empty the error left by the failed one; a stale
    // "missing_endpoints" would make a working match look broken.
    EXPECT_STREQ(launch.error_code, "");
    EXPECT_STREQ(launch.bind_endpoint, "0.0.0.0:7802");
    EXPECT_STREQ(launch.peer_endpoint, launch.host_endpoint);

    // Through a relay both ends talk to the relay from any local port.
    knet_lobby_clear_launch();
    server.cmd("set relay 127.0.0.1:9999");
    server.cmd("bot_start bob");
    ASSERT_TRUE(pump_until([] { return knet_lobby_launch_ready() == 1; }));
    ASSERT_EQ(knet_lobby_get_launch(&launch), 1);
    EXPECT_EQ(launch.relayed, 1);
    // Port 0 asks the system for any free port. The 7802 given at the join is dropped here, since
    // the peer sends to the relay and not to this address.
    EXPECT_STREQ(launch.bind_endpoint, "0.0.0.0:0");
    EXPECT_STREQ(launch.peer_endpoint, "127.0.0.1:9999");
    // The relayed launch also shows in the match caps, so code that looks there and not at
    // launch.relayed learns of it too.
    EXPECT_EQ(knet_lobby_match_caps()->force_input_relay, 1);
}

// The join passes no bind address, and the test never calls knet_lobby_set_ready: both the port
// and the readiness must come from the client itself.
TEST_F(LobbyOnline, a_guest_whose_row_is_not_ready_readies_itself) {
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_is_ready() == 1; }));
    // A guest bind chosen by the client: a free UDP port from 7778.
    const char *bind = knet_lobby_live_launch_info()->bind_endpoint;
    EXPECT_EQ(strncmp(bind, "0.0.0.0:77", 10), 0) << bind;
    // Takes in what has reached the server so far and then forgets it. Otherwise
    // seen_of("set_ready")[0] below could be the one sent after the join.
    received();
    seen.clear();
    // The server says this peer is not ready: it sends set_ready again at once
    // (which the server leaves unread for a moment, so that no answer of its
    // own overwrites the update).
    server.cmd("set reading off");
    // The update is written by hand around this client's own id, because the client finds its row
    // by that id. Slot 1 says it is not ready, which is what must trigger the new set_ready.
    server.cmd(std::string("send {\"op\":\"lobby_update\",\"host_endpoint\":\"127.0.0.1:1\",\"player_count\":2,"
                           "\"slots\":[{\"slot\":0,\"player_id\":\"x\",\"ready\":true},{\"slot\":1,\"player_id\":\"") +
               knet_lobby_player_id() + "\",\"ready\":false}]}");
    // That update lacks a guest endpoint and a host: the stored ones are emptied.
    ASSERT_TRUE(pump_until([] { return knet_lobby_host_player_id()[0] == 0; }));
    // The empty guest endpoint and the new host endpoint come from the same update: a field that
    // is absent is emptied, not kept from the update before.
    EXPECT_STREQ(knet_lobby_live_launch_info()->guest_endpoint, "");
    EXPECT_STREQ(knet_lobby_live_launch_info()->host_endpoint, "127.0.0.1:1");
    server.cmd("set reading on");
    // The server reads again from here on, so the set_ready that waited in the connection now
    // arrives.
    ASSERT_TRUE(wait_received("set_ready"));
    EXPECT_EQ(seen_of("set_ready")[0], R"({"op":"set_ready","ready":true})");
}

TEST_F(LobbyOnline, a_room_that_needs_mods_refuses_the_join_with_the_list) {
    test_log log;
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    // The plan names two mods that this client does not have, one with a display name and one
    // without, so that both forms of the log line appear.
    server.cmd("bot_caps bob {\"v\":1,\"input_delay\":6,\"mod_plan\":[{\"id\":\"hd-pack\",\"ver\":\"2.1\",\"n\":\"HD "
               "Pack\",\"f\":\"\"},{\"id\":\"fix\",\"ver\":\"1\",\"n\":\"\",\"f\":\"\"}]}");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7803"), 0);
    // The refusal comes from the server after a join that was sent normally, so knet_lobby_join
    // itself returned 0 and the list has to be waited for.
    ASSERT_TRUE(pump_until([] { return knet_lobby_missing_mod_count() == 2; }));
    EXPECT_STREQ(knet_lobby_live_launch_info()->error_code, "need_mods");
    EXPECT_EQ(knet_lobby_in_lobby(), 0);
    EXPECT_EQ(knet_lobby_live_launch_info()->active, 0);
    EXPECT_STREQ(knet_lobby_get_missing_mod(0)->id, "hd-pack");
    // Valid indexes are 0 and 1 here; one past the end gives null, so a caller can walk the list
    // until then.
    EXPECT_EQ(knet_lobby_get_missing_mod(2), nullptr);
    EXPECT_TRUE(log.has("refused - this lobby needs 2 mod(s) this build does not have (server can_transfer=0)"));
    EXPECT_TRUE(log.has("  missing hd-pack@2.1 - HD Pack"));
    EXPECT_TRUE(log.has("  missing fix@1"));
}

// The check is made in the client before anything is sent. It compares the host's plan with what
// the member offers, and a gap stops the start.
TEST_F(LobbyOnline, a_host_does_not_start_while_a_guest_lacks_a_planned_mod) {
    test_log log;
    go_online();
    kest_netplay_match_caps caps = plain_caps();
    ASSERT_EQ(knet_lobby_create("Modded", nullptr, nullptr, "", "0.0.0.0:7804", &caps, 2), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    std::string lobby = knet_lobby_live_launch_info()->lobby_id;
    // The last word is dee's offer: hd-pack and nothing else. It satisfies one of the two mods
    // that the plan will name.
    server.cmd("bot_join dee " + lobby + " hd-pack");
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    // The host's plan grows after dee joined.
    caps.mod_count = 2;
    strcpy(caps.mods[0].id, "hd-pack");
    strcpy(caps.mods[0].version, "2.1");
    strcpy(caps.mods[1].id, "fix");
    strcpy(caps.mods[1].version, "1");
    ASSERT_EQ(knet_lobby_set_match_caps(&caps), 0);
    const knet_mod_ref *first = nullptr;
    // Returns how many planned mods the member lacks and points first at one of them. The plan is
    // hd-pack and fix, dee offers hd-pack, so the count is 1 and first is fix.
    EXPECT_EQ(knet_lobby_missing_for_member(1, &first), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->id, "fix");
    EXPECT_EQ(knet_lobby_missing_for_member(0, nullptr), 2);   // the host's own row offers nothing
    // A number with no member behind it counts as lacking nothing: 0, not the full plan of 2. A
    // caller cannot take 0 as proof that the member exists.
    EXPECT_EQ(knet_lobby_missing_for_member(12, nullptr), 0);
    EXPECT_EQ(knet_lobby_start(&caps), -1);
    EXPECT_STREQ(knet_lobby_live_launch_info()->error_code, "peer_needs_mods");
    EXPECT_TRUE(log.has("not starting -- dee does not have fix@1 (and possibly more). They can download it from "
                        "you in the lobby."));
    // An absence cannot be waited for, so the client is pumped for a while to give a wrongly sent
    // start time to arrive.
    pump_a_while(5);
    EXPECT_TRUE(received("start").empty());
    // Once dee offers both, the match starts.
    server.cmd("bot_offer dee hd-pack,fix");
    // The offer reaches the client in an update, so starting right after the command could still
    // be checked against the old one.
    ASSERT_TRUE(pump_until([] { return knet_lobby_missing_for_member(1, nullptr) == 0; }));
    EXPECT_EQ(knet_lobby_start(&caps), 0);
    ASSERT_TRUE(wait_received("start"));
}

// The room gets a member list and a chat line first, so that the empty values after the kick show
// a clearing and not a state that was never filled.
TEST_F(LobbyOnline, a_kicked_guest_leaves_the_room_with_its_state_cleared) {
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7805"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    server.cmd("bot_chat bob hi");
    ASSERT_TRUE(pump_until([] { return knet_lobby_chat_count() == 1; }));
    server.cmd("bot_kick bob 1");
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 0; }));
    EXPECT_EQ(knet_lobby_member_count(), 0);
    EXPECT_EQ(knet_lobby_chat_count(), 0);
    EXPECT_STREQ(knet_lobby_live_launch_info()->lobby_id, "");
    // Outside a room the caps read as a delay of 6 with valid 0. Code must look at valid before it
    // takes the delay for a room's setting.
    EXPECT_EQ(knet_lobby_match_caps()->input_delay, 6);
    EXPECT_EQ(knet_lobby_match_caps()->valid, 0);
    // The kick ends the stay in the room, not the session: the client can list and join again
    // without a new connect.
    EXPECT_TRUE(knet_lobby_is_online());
}

// The server escapes every character past ASCII as \uXXXX (an emoji as a
// surrogate pair): the line must read back as the UTF-8 that was sent.
TEST_F(LobbyOnline, chat_with_escaped_emoji_and_letters_reads_as_utf8) {
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7806"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    // An emoji of four bytes (U+1F600, escaped as d83d and de00), a letter of two and two of three
    // cover the lengths past ASCII. The space after \x80 also ends the hex escape; without it the
    // c and a of the next word would be read as further hex digits.
    const char *sent = "gg \xF0\x9F\x98\x80 caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
    server.cmd(std::string("bot_chat bob ") + sent);
    ASSERT_TRUE(pump_until([] { return knet_lobby_chat_count() == 1; }));
    knet_lobby_chat_line line;
    ASSERT_EQ(knet_lobby_get_chat(0, &line), 1);
    EXPECT_STREQ(line.text, sent);
}

// The list is filled to exactly 64, then one more line is added, so the oldest must fall out. The
// sequence numbers go on counting, which is how a reader can tell new lines from old ones at the
// same index.
TEST_F(LobbyOnline, chat_keeps_the_last_64_lines) {
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7806"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    for (int i = 1; i <= 64; i++) server.cmd("bot_chat bob line " + std::to_string(i));
    ASSERT_TRUE(pump_until([] { return knet_lobby_chat_count() == 64; }));
    ASSERT_EQ(knet_lobby_send_chat("mine \"quoted\""), 0);
    // The count stays at 64 when a line pushes out another, so it cannot show the arrival. The
    // last entry is examined instead.
    ASSERT_TRUE(pump_until([] {
        knet_lobby_chat_line last;
        return knet_lobby_get_chat(63, &last) && last.mine;
    }));
    knet_lobby_chat_line line;
    ASSERT_EQ(knet_lobby_get_chat(0, &line), 1);
    EXPECT_STREQ(line.text, "line 2");
    EXPECT_EQ(line.seq, 2);
    EXPECT_STREQ(line.from, "bob");
    EXPECT_EQ(line.mine, 0);
    ASSERT_EQ(knet_lobby_get_chat(63, &line), 1);
    EXPECT_STREQ(line.text, "mine \"quoted\"");
    EXPECT_EQ(line.seq, 65);
    EXPECT_EQ(knet_lobby_get_chat(64, &line), 0);
    // Server lines and system lines.
    server.cmd("server_chat welcome all");
    server.cmd("system_chat " + lobby + " bob started a vote");
    // Server chat has a list of its own: the welcome counts as 1 there, while the room's list
    // stays full with its 64 lines.
    ASSERT_TRUE(pump_until([] { return knet_lobby_server_chat_count() == 1; }));
    ASSERT_TRUE(pump_until([] {
        knet_lobby_chat_line last;
        return knet_lobby_get_chat(63, &last) && last.system;
    }));
    ASSERT_EQ(knet_lobby_get_chat(63, &line), 1);
    // A system line has no message id and is not marked as the player's own.
    // knet_lobby_chat_report leaves out empty ids, so such a line cannot be reported.
    EXPECT_STREQ(line.mid, "");
    EXPECT_EQ(line.mine, 0);
    ASSERT_EQ(knet_lobby_get_server_chat(0, &line), 1);
    EXPECT_STREQ(line.text, "welcome all");
}

TEST_F(LobbyOnline, a_guest_pings_its_host_and_shares_its_rtt) {
    // Installed before going online, so that the first ping already carries the test's time.
    test_clock::install();
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7807"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    // The first ping left at once; its answer arrives 0 ms later on this clock.
    ASSERT_TRUE(pump_until([] { return knet_lobby_slot_rtt(1) == 0; }));
    ASSERT_TRUE(wait_received("signal"));
    std::vector<std::string> signals = seen_of("signal");
    // Two signals are expected after one round trip: type 100 is the ping with the clock reading
    // as its text, and type 102 shares the measured time. The host's answer between them, type
    // 101, comes in and is not among the texts sent.
    ASSERT_GE(signals.size(), 2u);
    EXPECT_EQ(signals[0], "{\"op\":\"signal\",\"lobby_id\":\"" + lobby +
                              "\",\"to_player_id\":\"\",\"type\":100,\"flag\":0,\"text\":\"1000000\"}");
    EXPECT_EQ(signals[1], "{\"op\":\"signal\",\"lobby_id\":\"" + lobby +
                              "\",\"to_player_id\":\"\",\"type\":102,\"flag\":0,\"text\":\"0\"}");
    // Nothing more until 1000 ms have passed; then the next ping, answered 37 ms later.
    seen.clear();
    // The first ping left at 1000000. At 1000999 the next is not yet due; at 1001000 it is.
    test_clock::now += 999;
    pump_a_while(5);
    EXPECT_TRUE(received("signal").empty());
    test_clock::now += 1;
    // This pump has to come before the clock moves: it stamps the ping with 1001000, and the
    // answer read at 1001037 then gives 37. With the order turned round, the stamp would be
    // 1001037 and the result 0.
    knet_lobby_pump();   // the ping leaves; its answer is read 37 ms later
    test_clock::now += 37;
    ASSERT_TRUE(pump_until([] { return knet_lobby_slot_rtt(1) == 37; }));
    // The host's own slot never shows a value.
    EXPECT_EQ(knet_lobby_slot_rtt(0), -1);
    // An answer to a ping this guest never sent changes nothing.
    server.cmd("bot_signal bob - 101 0 999000");
    pump_a_while(5);
    // Accepted as real, the made-up answer would have given 1001037 - 999000 = 2037 ms.
    EXPECT_EQ(knet_lobby_slot_rtt(1), 37);
    // Nor does one from the future.
    server.cmd("bot_signal bob - 101 0 99999999");
    // 99999999 lies past the clock's 1001037, so a subtraction in unsigned numbers would wrap to a
    // huge time if the answer were accepted.
    pump_a_while(5);
    EXPECT_EQ(knet_lobby_slot_rtt(1), 37);
}

// The host's half of the exchange: it returns a ping's text unchanged, so the guest can do the
// arithmetic on its own clock, and it takes the guest's result as reported.
TEST_F(LobbyOnline, a_host_answers_pings_and_stores_what_guests_report) {
    test_clock::install();
    go_online();
    kest_netplay_match_caps caps = plain_caps();
    ASSERT_EQ(knet_lobby_create("Room", nullptr, nullptr, "", "0.0.0.0:7808", &caps, 3), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    std::string lobby = knet_lobby_live_launch_info()->lobby_id;
    server.cmd("bot_join ann " + lobby);
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    // The value is set before the ping is sent, so that it is in place when ann reports.
    server.cmd("bot_rtt ann 42");
    server.cmd("bot_signal ann - 100 0 123456");
    // The host answers with type 101 and the same text; ann reports 42 ms (102).
    ASSERT_TRUE(pump_until([] { return knet_lobby_slot_rtt(1) == 42; }));
    std::string raw = server.cmd("bot_signals ann");
    // The first and the last match are at the same place when there is one match, but also when
    // there is none, since both then give npos. The next line rules that out.
    EXPECT_EQ(raw.find("\"type\": 101"), raw.rfind("\"type\": 101")) << raw;   // exactly one signal
    EXPECT_NE(raw.find("\"type\": 101"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\"text\": \"123456\""), std::string::npos) << raw;
    // A host never pings.
    test_clock::now += 5000;
    pump_a_while(5);
    // The client writes its texts without a space after the colon, while the server's answer to
    // bot_signals has one. The two searches in this test therefore differ and cannot be exchanged.
    for (const std::string &t : received("signal")) EXPECT_EQ(t.find("\"type\":100"), std::string::npos) << t;
}

// The operations are called one after the other without pumping, so the return values are what the
// client decides alone. The texts are compared afterwards, once they have reached the server.
TEST_F(LobbyOnline, every_operation_writes_its_text) {
    go_online();
    kest_netplay_match_caps caps = plain_caps();
    // Four slots, so that slots 2 and 3 exist for the moves and the swap below.
    ASSERT_EQ(knet_lobby_create("R", nullptr, nullptr, "", "0.0.0.0:7809", &caps, 4), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    // A copy, because leaving empties the live record while the id is still needed for the
    // comparisons at the end.
    std::string lobby = knet_lobby_live_launch_info()->lobby_id;
    server.cmd("bot_join ann " + lobby);
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    received();
    seen.clear();
    EXPECT_EQ(knet_lobby_move(1, 2), 0);
    EXPECT_EQ(knet_lobby_seat_move(3), 0);
    EXPECT_EQ(knet_lobby_kick(64), 0);           // a spectator slot is valid
    EXPECT_EQ(knet_lobby_kick(12), -1);
    // A move of a slot onto itself is refused and sends nothing to the server's side of the test:
    // the first "move" below is the one from 1 to 2.
    EXPECT_EQ(knet_lobby_move(2, 2), -1);
    EXPECT_EQ(knet_lobby_seat_swap_request(2), 0);
    EXPECT_EQ(knet_lobby_seat_swap_request(2), -1);  // one request at a time
    // The test has not pumped since the request, so 1 is the state of a request that has no answer
    // yet. The swap test shows -1 for a refusal and 0 after clearing.
    EXPECT_EQ(knet_lobby_seat_swap_result(), 1);
    EXPECT_EQ(knet_lobby_set_match_caps(&caps), 0);
    EXPECT_EQ(knet_lobby_send_server_chat("all of you"), 0);
    EXPECT_EQ(knet_lobby_send_signal("p-x", 7, 1, "a\"b"), 0);
    // The list is split at semicolons. The empty entry and the one of 40 characters are dropped,
    // and the quote is escaped, which leaves acc1, acc"2 and acc3 in the text.
    EXPECT_EQ(knet_lobby_set_blocks(("acc1;;acc\"2;" + std::string(40, 'z') + ";acc3").c_str()), 0);
    // The null partition is written as "?", and the two checksums as eight hex digits, so 0x1
    // becomes 00000001.
    knet_lobby_desync_info info{1234, nullptr, 0xdeadbeef, 0x1, 1, "a;b"};
    EXPECT_EQ(knet_lobby_desync_report(&info), 0);
    EXPECT_EQ(knet_lobby_set_ready(0), 0);
    // set_ready was sent last and texts arrive in the order they were sent, so once it is there
    // the others are too.
    ASSERT_TRUE(wait_received("set_ready"));
    auto one = [&](const char *op) {
        std::vector<std::string> v = seen_of(op);
        return v.empty() ? std::string("<none>") : v[0];
    };
    EXPECT_EQ(one("move"), R"({"op":"move","from_slot":1,"to_slot":2})");
    EXPECT_EQ(one("seat_move"), R"({"op":"seat_move","to_slot":3})");
    EXPECT_EQ(one("kick"), R"({"op":"kick","slot":64})");
    EXPECT_EQ(one("seat_swap_request"), R"({"op":"seat_swap_request","target_slot":2})");
    // The 42 characters run up to the caps' version number. The rest of the caps text is compared
    // in full in the create of the host's test.
    EXPECT_EQ(one("set_match_caps").substr(0, 42), R"({"op":"set_match_caps","match_caps":{"v":1)");
    EXPECT_EQ(one("server_chat"), R"({"op":"server_chat","game_name":"Voltan Rising","text":"all of you"})");
    EXPECT_EQ(one("signal"), "{\"op\":\"signal\",\"lobby_id\":\"" + lobby +
                                 "\",\"to_player_id\":\"p-x\",\"type\":7,\"flag\":1,\"text\":\"a\\\"b\"}");
    EXPECT_EQ(one("set_blocks"), R"({"op":"set_blocks","accounts":["acc1","acc\"2","acc3"]})");
    EXPECT_EQ(one("desync_report"), "{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"" + lobby +
                                        "\",\"game_version\":\"dev\",\"tick\":1234,\"partition\":\"?\",\"mine\":"
                                        "\"deadbeef\",\"theirs\":\"00000001\",\"role\":\"host\",\"disc_fp\":\"\","
                                        "\"mod_exempt\":\"a;b\"}");
    EXPECT_EQ(one("set_ready"), R"({"op":"set_ready","ready":false})");
    // Leaving clears the room at once; "left" clears the launch information.
    EXPECT_EQ(knet_lobby_leave(), 0);
    EXPECT_EQ(knet_lobby_in_lobby(), 0);
    EXPECT_STREQ(knet_lobby_live_launch_info()->lobby_id, lobby.c_str());
    ASSERT_TRUE(pump_until([] { return knet_lobby_live_launch_info()->lobby_id[0] == 0; }));
}

// Both directions of a swap: first bob asks and the client accepts, then the client asks and is
// refused.
TEST_F(LobbyOnline, seat_swaps_are_asked_answered_and_reported) {
    go_online();
    std::string lobby = server.cmd("bot_host bob 3");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7810"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    server.cmd("bot_swap bob 1");
    // Null outputs are allowed, so the call serves as a plain question. Asking does not use the
    // request up: the next call still finds it and fetches the name and slot.
    ASSERT_TRUE(pump_until([] { return knet_lobby_seat_swap_pending(nullptr, 0, nullptr) == 1; }));
    char name[64];
    // Neither a real slot nor -1, so a call that leaves the output untouched cannot pass for one
    // that wrote 0.
    int from = -2;
    ASSERT_EQ(knet_lobby_seat_swap_pending(name, sizeof name, &from), 1);
    EXPECT_STREQ(name, "bob");
    EXPECT_EQ(from, 0);
    ASSERT_EQ(knet_lobby_seat_swap_answer(1), 0);
    // The answer closes the request in the client at once, without waiting for the server, so a
    // second answer has nothing to refer to and is refused.
    EXPECT_EQ(knet_lobby_seat_swap_pending(nullptr, 0, nullptr), 0);
    EXPECT_EQ(knet_lobby_seat_swap_answer(1), -1);
    // The new seat arrives with the server's update: bob had slot 0 and the client 1, and now they
    // are exchanged.
    ASSERT_TRUE(pump_until([] { return knet_lobby_live_launch_info()->local_slot == 0; }));
    // Our own request, accepted by nobody: the scripted host has no seat 2 player.
    ASSERT_EQ(knet_lobby_seat_swap_request(1), 0);
    // The refusal is sent as a raw text, as no scripted player gives one here.
    server.cmd("send {\"op\":\"seat_swap_result\",\"accept\":false}");
    ASSERT_TRUE(pump_until([] { return knet_lobby_seat_swap_result() == -1; }));
    knet_lobby_seat_swap_clear_result();
    EXPECT_EQ(knet_lobby_seat_swap_result(), 0);
}

// ---- The transport ----------------------------------------------------

TEST_F(LobbyOnline, texts_sent_before_the_handshake_wait_in_order_and_the_ninth_is_dropped) {
    test_log log;
    ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
    // Nothing is pumped between the sends, so the handshake cannot finish in the meantime and all
    // nine meet the waiting queue, which holds eight.
    for (int i = 1; i <= 9; i++) knet_lobby_send_text(("{\"op\":\"note\",\"n\":" + std::to_string(i) + "}").c_str());
    EXPECT_TRUE(log.has("send queue full before the handshake; dropping {\"op\":\"note\",\"n\":9}..."));
    // A text of 12288 bytes is refused whole, and says so with its start only.
    std::string big = "{\"op\":\"note\",\"pad\":\"" + std::string(12288 - 22, 'x') + "\"}";
    // The frame around the padding has 20 characters before it and 2 after it, the 22 subtracted
    // above. The check keeps the size honest if the wording changes.
    ASSERT_EQ(big.size(), 12288u);
    knet_lobby_send_text(big.c_str());
    // The log shows the first 40 characters of a text: the 20 before the padding and 20 of the x.
    EXPECT_TRUE(log.has("refusing to send a 12288-byte frame (limit 12287): {\"op\":\"note\",\"pad\":\"xxxxxxxxxxxxxxxxxxxx..."));
    ASSERT_TRUE(pump_until([] { return knet_lobby_is_online(); }));
    // hello answers the welcome, which comes after the handshake has released the waiting notes,
    // so the notes are already in seen when it arrives.
    ASSERT_TRUE(wait_received("hello"));
    std::vector<std::string> notes = seen_of("note");
    ASSERT_EQ(notes.size(), 8u);
    for (int i = 0; i < 8; i++) EXPECT_EQ(notes[(size_t)i], "{\"op\":\"note\",\"n\":" + std::to_string(i + 1) + "}");
    // The longest text that may go does go.
    big.resize(12287 - 2);
    // The resize cut the closing quote and brace together with one x, down to 12285; putting the
    // two back makes 12287, the limit.
    big += "\"}";
    seen.clear();
    knet_lobby_send_text(big.c_str());
    ASSERT_TRUE(wait_received("note"));
    EXPECT_EQ(seen_of("note")[0].size(), 12287u);
}

// Three answers that are no valid upgrade must end the connection with the same message. The
// fourth case, silence, must not.
TEST_F(LobbyOnline, a_wrong_upgrade_answer_ends_the_connection) {
    for (const char *mode : {"no101", "badkey", "http10"}) {
        test_log log;
        server.cmd(std::string("set handshake ") + mode);
        // The connect itself succeeds: the answer is judged later, in the pump, so a caller must
        // watch the connection and not just this result.
        ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0) << mode;
        ASSERT_TRUE(pump_until([] { return !knet_lobby_is_connected(); })) << mode;
        EXPECT_EQ(knet_lobby_player_id()[0], 0) << mode;   // the welcome behind it was never read
        EXPECT_TRUE(log.has("the server did not accept the WebSocket upgrade; disconnecting")) << mode;
    }
    // A server that never answers leaves the client connected and waiting.
    server.cmd("set handshake stall");
    ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
    pump_a_while(50);
    EXPECT_TRUE(knet_lobby_is_connected());
    EXPECT_FALSE(knet_lobby_is_online());
}

TEST_F(LobbyOnline, bad_server_frames_end_the_connection_and_long_ones_are_skipped) {
    struct row {
        const char *command;
        // Whether the connection must survive the frame. A frame that breaks the protocol, such as
        // a masked one from a server, ends it; one that is merely too long or of no use is
        // skipped.
        bool stays;
    } rows[] = {
        {"send_masked {\"op\":\"kicked\"}", false},
        {"send_long {\"op\":\"kicked\"}", false},
        {"send_close", false},
        {"send_big 5000", true},
        {"send_big 65535", true},
        {"send_ping", true},
        {"send_binary", true},
    };
    // Each row builds a session and a room anew, because some of the frames end the connection.
    for (const row &r : rows) {
        test_log log;
        seen.clear();
        go_online();
        std::string lobby = server.cmd("bot_host bob");
        ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7811"), 0);
        // The client must be in the room before the frame is sent: otherwise being in it
        // afterwards would say nothing about the kick.
        ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
        server.cmd(r.command);
        // A chat line behind the frame shows whether the stream was still read.
        server.cmd("bot_chat bob after");
        if (r.stays) {
            ASSERT_TRUE(pump_until([] { return knet_lobby_chat_count() == 1; })) << r.command;
            knet_lobby_chat_line line;
            knet_lobby_get_chat(0, &line);
            EXPECT_STREQ(line.text, "after") << r.command;
            EXPECT_TRUE(knet_lobby_is_online()) << r.command;
            EXPECT_EQ(knet_lobby_in_lobby(), 1) << r.command;   // the kicked text was never dispatched
        } else {
            ASSERT_TRUE(pump_until([] { return !knet_lobby_is_connected(); })) << r.command;
            // The chat line follows the bad frame in the same stream, so its absence shows that
            // reading stopped at the frame.
            EXPECT_EQ(knet_lobby_chat_count(), 0) << r.command;
        }
        knet_lobby_reset();
    }
}

// The test looks into the client's queue directly, because the rules it checks (where a frame
// starts, what an append moves, the exact cap) have no public view except the backlog size.
TEST_F(LobbyOnline, the_outbound_queue_holds_256_kib_for_a_server_that_stops_reading) {
    test_log log;
    go_online();
    server.cmd("set reading off");
    knet_lobby_client &c = knet_lobby;
    const uint64_t cap = 262144;
    std::string pad(12000, 'x');
    std::string text = "{\"op\":\"note\",\"pad\":\"" + pad + "\"}";
    // Fill the socket, then the queue up to one text short of the cap.
    size_t sends = 0;
    // 12287 is the longest text and 8 its frame header, so the loop stops when the longest frame
    // might no longer fit. Each send adds 12022 + 8 = 12030 bytes. The limit on sends ends the
    // loop if the backlog does not grow.
    while (knet_lobby_outbound_backlog() + 12287 + 8 <= cap && sends < 100000) {
        knet_lobby_send_text(text.c_str());
        sends++;
        ASSERT_EQ(c.send_failed, 0) << "after " << sends << " sends";
    }
    // The socket must have refused bytes at least once; if not, nothing would be queued and the
    // checks below would have no partly sent frame to look at.
    ASSERT_GT(c.out.would_blocks, 0u);
    // A partial send left frame_boundary at the start of a frame at or before
    // `sent`, and the next append moves only what lies before it.
    uint64_t fb = c.out.frame_boundary, sent = c.out.sent, end = c.out.end;
    ASSERT_LE(fb, sent);
    // 0x81 opens an unfragmented text frame, so a frame really begins at the boundary.
    ASSERT_EQ(c.out.data[fb], 0x81);
    uint64_t last_whole = 0;
    // Finds the boundary again independently, by walking the frames from the start of the buffer
    // until the next one would end past sent.
    while (true) {
        const uint8_t *f = c.out.data + last_whole;
        // The low seven bits of the second byte are the length, or 126 when the next two bytes
        // hold it. With the 4-byte mask the header is 2 + 4 = 6 or 2 + 2 + 4 = 8 bytes. For the
        // filler text the two bytes are 0x2E and 0xF6, which make 12022, so its frame is 12030
        // long.
        uint64_t len = (f[1] & 0x7F) == 126 ? 8 + (((uint64_t)f[2] << 8) | f[3]) : 6 + (f[1] & 0x7F);
        if (last_whole + len > sent) break;
        last_whole += len;
    }
    EXPECT_EQ(fb, last_whole);
    // Copied before the append, which moves these bytes to the front of the buffer.
    std::vector<uint8_t> unsent_start(c.out.data + fb, c.out.data + fb + 16);
    // Appends to the queue itself instead of going through knet_lobby_send_text, so the positions
    // change by the append alone and can be compared exactly.
    ASSERT_EQ(knet_ws_queue_append(&c.out, "{\"op\":\"x\"}", true), 0);
    EXPECT_EQ(c.out.frame_boundary, 0u);
    // The partly sent frame is moved as a whole, including what has already gone out, so sent
    // keeps its distance from the frame's start.
    EXPECT_EQ(c.out.sent, sent - fb);
    // The short text has 10 characters and a header of 6, hence the 16.
    EXPECT_EQ(c.out.end, end - fb + 16);
    EXPECT_EQ(std::vector<uint8_t>(c.out.data, c.out.data + 16), unsent_start);
    // Exactly at the cap: accepted.
    uint64_t b = knet_lobby_outbound_backlog();
    // 30 is the header of 8 plus the 22 characters around the padding. With less room than that,
    // the padding length below would wrap around, as it is unsigned.
    ASSERT_LT(b, cap - 30) << sends;
    std::string edge = "{\"op\":\"note\",\"pad\":\"" + std::string(cap - 8 - b - 22, 'y') + "\"}";
    // With its header of 8 this text brings the backlog to the cap exactly. It also stays under
    // the limit of 12287, because the loop above ended with less room than the longest frame
    // needs.
    ASSERT_EQ(edge.size(), cap - 8 - b);
    knet_lobby_send_text(edge.c_str());
    EXPECT_EQ(c.send_failed, 0);
    EXPECT_FALSE(log.has("lost on send"));
    // One byte past it: the connection is marked lost, and the next pump drops it.
    b = knet_lobby_outbound_backlog();
    // One byte more than still fits, or 1 when not even a header does. The text cannot be shorter
    // than its 22 characters, which is past the cap in any such case.
    uint64_t over = b + 8 >= cap ? 1 : cap - 8 - b + 1;
    std::string past = "{\"op\":\"note\",\"pad\":\"" + std::string(over > 22 ? over - 22 : 0, 'z') + "\"}";
    knet_lobby_send_text(past.c_str());
    EXPECT_EQ(c.send_failed, 1);
    EXPECT_TRUE(log.has("lobby connection lost on send: outbound backlog over its cap (server not reading) (backlog " +
                        std::to_string(b) + " bytes"))
        << log.all();
    // The failing send just marks the connection. Closing is left to the pump, so code that sends
    // does not lose the connection in the middle of its work.
    EXPECT_TRUE(knet_lobby_is_connected());
    knet_lobby_pump();
    EXPECT_FALSE(knet_lobby_is_connected());
    EXPECT_EQ(knet_lobby_outbound_backlog(), 0u);
}

// Three failures at different stages: a URL that cannot be used, a CA file that cannot be read,
// and a server that refuses. The first two are known before any dialling and come back from the
// connect.
TEST_F(LobbyOnline, a_connect_reports_unreachable_servers_and_unreadable_ca_files) {
    EXPECT_EQ(knet_lobby_connect("ws://127.0.0.1:0/"), -2);
    knet_lobby_set_ca_file("/nonexistent/ca.pem");
    EXPECT_EQ(knet_lobby_connect(("wss://127.0.0.1:" + std::to_string(server.port) + "/").c_str()), -5);
    EXPECT_STREQ(knet_lobby_status(), "the lobby's CA file /nonexistent/ca.pem could not be read");
    EXPECT_FALSE(knet_lobby_is_connected());
    // Null returns to the system's store, so the path above does not affect later connects.
    knet_lobby_set_ca_file(nullptr);
    // A port nobody listens on: take one the system gave and closed.
    knet_socket s = knet_sock_open_tcp();
    knet_sock_addr any = knet_sock_addr_ipv4(0x7F000001, 0), local;
    ASSERT_EQ(knet_sock_bind(s, &any), 0);
    ASSERT_EQ(knet_sock_local_addr(s, &local), 0);
    knet_sock_close(&s);
    std::string url = "127.0.0.1:" + std::to_string(knet_sock_addr_port(&local));
    // The connect goes on in the pump: the refusal comes at once or with it.
    int r = knet_lobby_connect(url.c_str());
    // The refusal may come within the call (-3) or only while pumping (0); which of the two
    // depends on the system, so both are accepted.
    EXPECT_TRUE(r == 0 || r == -3) << r;
    EXPECT_STREQ(knet_lobby_url(), url.c_str());
    pump_until([] { return !knet_lobby_is_connected(); });
    EXPECT_FALSE(knet_lobby_is_connected());
    // rfind with position 0 tests for a beginning. The system's own words for the error follow and
    // are not compared.
    EXPECT_EQ(std::string(knet_lobby_status()).rfind("could not reach the lobby server at " + url + ": ", 0), 0u)
        << knet_lobby_status();
}

TEST_F(LobbyOnline, passwords_and_session_tokens_stay_out_of_the_log) {
    test_log log;
    ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
    // Held before the handshake: the ninth is dropped with its log line.
    for (int i = 0; i < 8; i++) knet_lobby_send_text("{\"op\":\"note\"}");
    // The eight notes have filled the waiting queue, so these two texts are dropped and logged.
    // Both hold a secret, and the log line must stop after the op.
    knet_lobby_send_text("{\"op\":\"join\",\"lobby_id\":\"l\",\"password\":\"hunter2-secret\"}");
    knet_lobby_send_text("{\"op\":\"hello\",\"display_name\":\"a\",\"session\":\"tok-secret-123\"}");
    // The password starts at character 28, inside the 40 that the log shows of an ordinary text,
    // so the usual cut would print most of it. The expected line ends right after the op instead.
    std::string big = "{\"op\":\"create\",\"password\":\"hunter2-secret\",\"pad\":\"" + std::string(13000, 'x') + "\"}";
    knet_lobby_send_text(big.c_str());
    EXPECT_TRUE(log.has("dropping {\"op\":\"join\"..."));
    EXPECT_TRUE(log.has("dropping {\"op\":\"hello\"..."));
    EXPECT_TRUE(log.has("limit 12287): {\"op\":\"create\"..."));
    // Each of the secrets above contains this word, so one search covers them.
    EXPECT_FALSE(log.has("secret")) << log.all();
}

TEST_F(LobbyOnline, received_lines_are_filtered_and_reported_by_message_id) {
    // One word per line. The list replaces the filter's own for this test, and the null at the end
    // takes it away again.
    knet_chat_filter_use_list("darn\n");
    go_online();
    std::string lobby = server.cmd("bot_host bob");
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7805"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    server.cmd("bot_chat bob oh DARN it");
    ASSERT_TRUE(pump_until([] { return knet_lobby_chat_count() == 1; }));
    knet_lobby_chat_line line;
    ASSERT_EQ(knet_lobby_get_chat(0, &line), 1);
    // The match ignores case, and the four letters become four stars, so the rest of the line
    // keeps its place.
    EXPECT_STREQ(line.text, "oh **** it");
    ASSERT_STRNE(line.mid, "");
    // The empty id must be left out: the report below lists one message although two were passed.
    const char *ids[] = {line.mid, ""};
    ASSERT_EQ(knet_lobby_chat_report(ids, 2, "", "rude"), 0);
    ASSERT_TRUE(wait_received("chat_report"));
    std::vector<std::string> reports = seen_of("chat_report");
    ASSERT_EQ(reports.size(), 1u);
    // An empty reason is sent as "other", while the note goes out as it was given.
    EXPECT_NE(reports[0].find("\"reason\":\"other\",\"note\":\"rude\",\"game\":\"Voltan Rising\""), std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("\"server\":\"" + server.url() + "\",\"lobby\":\"" + lobby + "\",\"scope\":\"lobby\""),
              std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("\"mids\":[\"" + std::string(line.mid) + "\"]}"), std::string::npos) << reports[0];
    const char *none[] = {""};
    // With no usable id left there is nothing to report, so the call fails instead of sending an
    // empty list.
    EXPECT_EQ(knet_lobby_chat_report(none, 1, "spam", ""), -1);
    knet_chat_filter_use_list(nullptr);
}

// ---- Over TLS ------------------------------------------------------------

TEST_F(LobbyOnlineTls, over_tls_a_guest_joins_a_room_with_its_password_and_chats) {
    // The log is kept from the connect on, so that the last check, for the password, covers the
    // whole session.
    test_log log;
    ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
    EXPECT_TRUE(knet_lobby_is_secure());
    ASSERT_TRUE(pump_until([] { return knet_lobby_is_online(); })) << log.all();
    ASSERT_TRUE(wait_received("list"));
    EXPECT_EQ(seen[0], R"({"op":"hello","display_name":"Tester","game_name":"Voltan Rising"})");
    std::string lobby = server.cmd("bot_host bob");
    knet_lobby_refresh();
    ASSERT_TRUE(pump_until([] { return knet_lobby_room_count() == 1; }));
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "pw-over-tls", "0.0.0.0:7812"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
    ASSERT_TRUE(wait_received("join"));
    // The password must reach the server, as the connection is encrypted, and still not appear in
    // the log.
    EXPECT_NE(seen_of("join")[0].find("\"password\":\"pw-over-tls\""), std::string::npos);
    ASSERT_EQ(knet_lobby_send_chat("hello over tls"), 0);
    server.cmd("bot_chat bob and back");
    ASSERT_TRUE(pump_until([] { return knet_lobby_chat_count() == 2; }));
    knet_lobby_chat_line line;
    ASSERT_EQ(knet_lobby_get_chat(1, &line), 1);
    EXPECT_STREQ(line.text, "and back");
    // Bigger frames than a TLS record cross too.
    server.cmd("send_big 4000");
    server.cmd("bot_chat bob after the big one");
    // Two lines from before, the big frame, which is a chat line itself, and the one after it make
    // four. That is why the last is read at index 3.
    ASSERT_TRUE(pump_until([] { return knet_lobby_chat_count() == 4; }));
    ASSERT_EQ(knet_lobby_get_chat(3, &line), 1);
    EXPECT_STREQ(line.text, "after the big one");
    EXPECT_TRUE(knet_lobby_is_online());
    EXPECT_STREQ(knet_lobby_status(), "");
    EXPECT_FALSE(log.has("pw-over-tls")) << log.all();
}

// Each server the client must not believe: the connection ends in the
// handshake with the reason, nothing reaches the server in clear, and no
// plain connection is tried instead.
TEST_F(LobbyOnlineTls, certificates_that_fail_verification_are_refused_with_their_reason) {
    const tls_test_pki &pki = tls_test_certs();
    // "wrong address" and "wrong name" use the same certificate and differ in how the URL names
    // the server. An address and a host name are checked separately and give different reasons.
    struct row {
        const char *name;
        std::vector<std::string> args;
        const char *host;     // as the URL names the server
        const char *ca;       // null: the system's store
        const char *reason;
    } rows[] = {
        {"unknown CA", {"--tls", pki.unknown_ca.cert, pki.unknown_ca.key}, "127.0.0.1", pki.ca.c_str(),
         "the lobby's certificate could not be verified: self-signed certificate in certificate chain"},
        {"expired", {"--tls", pki.expired.cert, pki.expired.key}, "127.0.0.1", pki.ca.c_str(),
         "the lobby's certificate could not be verified: certificate has expired"},
        {"wrong address", {"--tls", pki.wrong_host.cert, pki.wrong_host.key}, "127.0.0.1", pki.ca.c_str(),
         "the lobby's certificate could not be verified: IP address mismatch"},
        {"wrong name", {"--tls", pki.wrong_host.cert, pki.wrong_host.key}, "localhost", pki.ca.c_str(),
         "the lobby's certificate could not be verified: hostname mismatch"},
        {"test CA not in the system's store", {"--tls", pki.good.cert, pki.good.key}, "127.0.0.1", nullptr,
         "the lobby's certificate could not be verified: self-signed certificate in certificate chain"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs a server with its own certificate, so the fixture's server is not used
        // here.
        lobby_test_server other;
        ASSERT_TRUE(other.start(r.args));
        knet_lobby_set_ca_file(r.ca);
        test_log log;
        std::string url = std::string("wss://") + r.host + ":" + std::to_string(other.port) + "/lobby";
        // The certificate is judged during the handshake, in the pump, so the connect returns 0
        // even for a server that will be refused.
        ASSERT_EQ(knet_lobby_connect(url.c_str()), 0);
        ASSERT_TRUE(pump_until([] { return !knet_lobby_is_connected(); }));
        EXPECT_EQ(std::string(knet_lobby_status()).rfind(r.reason, 0), 0u) << knet_lobby_status();
        EXPECT_TRUE(log.has(r.reason)) << log.all();
        EXPECT_EQ(knet_lobby_player_id()[0], 0);
        // The answer is a quoted string, so two quotes mean that nothing was received.
        EXPECT_EQ(other.cmd("raw"), "\"\"");     // no Upgrade, no hello
        if (!r.args.empty()) {
            EXPECT_NE(other.cmd("tls_failures"), "[]");
        }
        // The status stays until the next connect.
        knet_lobby_pump();
        EXPECT_EQ(std::string(knet_lobby_status()).rfind(r.reason, 0), 0u);
    }
    // A server that does not speak TLS never gets the request in clear: the
    // client waits in the handshake.
    lobby_test_server plain;
    // Started without --tls, so it takes what arrives as plain text.
    ASSERT_TRUE(plain.start());
    ASSERT_EQ(knet_lobby_connect(("wss://127.0.0.1:" + std::to_string(plain.port) + "/lobby").c_str()), 0);
    pump_a_while(50);
    EXPECT_FALSE(knet_lobby_is_online());
    // The bytes of the TLS greeting may well have arrived, so the text is not compared with empty;
    // it is the request line that must be missing.
    EXPECT_EQ(plain.cmd("raw").find("GET /lobby"), std::string::npos);
}

// A man in the middle that shows its own certificate is refused before a
// byte of the session reaches it; trusted by mistake, it would read all.
TEST_F(LobbyOnlineTls, a_man_in_the_middle_with_its_own_certificate_is_refused) {
    const tls_test_pki &pki = tls_test_certs();
    lobby_test_server proxy;
    // The proxy shows a certificate from the unknown CA and passes what it reads to the fixture's
    // server.
    ASSERT_TRUE(proxy.start({"--tls", pki.unknown_ca.cert, pki.unknown_ca.key, "--proxy-to",
                             std::to_string(server.port), "--upstream-ca", pki.ca}));
    std::string url = "wss://127.0.0.1:" + std::to_string(proxy.port) + "/lobby";
    test_log log;
    ASSERT_EQ(knet_lobby_connect(url.c_str()), 0);
    ASSERT_TRUE(pump_until([] { return !knet_lobby_is_connected(); }));
    EXPECT_EQ(std::string(knet_lobby_status()).rfind(KNET_TLS_VERIFY_FAILED, 0), 0u) << knet_lobby_status();
    EXPECT_EQ(proxy.cmd("raw"), "\"\"");
    // The real server saw no client either: the proxy had nothing to pass on.
    EXPECT_EQ(server.cmd("clients"), "0");
    // The proxy works: a client that trusts its CA goes online through it,
    // and the proxy reads the session in clear.
    knet_lobby_set_ca_file(pki.unknown_ca.cert.c_str());
    // The same URL and the same proxy as before; the CA file is the one thing changed. The refusal
    // above was therefore due to the certificate and not to a proxy that does not work.
    ASSERT_EQ(knet_lobby_connect(url.c_str()), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_is_online(); })) << log.all();
    std::string raw;
    ASSERT_TRUE(pump_until([&] {
        raw += proxy.cmd("raw");
        return raw.find("Upgrade: websocket") != std::string::npos;
    }));
}

// ---- Plain text away from the LAN ------------------------------------------

TEST_F(LobbyOnline, plain_text_to_a_public_address_carries_no_password_or_token) {
    // Makes the loopback address count as public, so the local test server is treated like one
    // across the internet.
    knet_tls_set_private_rule(no_address_is_private);
    test_log log;
    go_online();
    EXPECT_FALSE(knet_lobby_is_secure());
    std::string lobby = server.cmd("bot_host bob");
    // Refused in the client, before a text is written. The reason goes to error_code for the
    // program and to the status for the player.
    EXPECT_EQ(knet_lobby_join(lobby.c_str(), "hunter2-secret", "0.0.0.0:7813"), -1);
    EXPECT_STREQ(knet_lobby_live_launch_info()->error_code, "password_needs_secure_lobby");
    EXPECT_NE(std::string(knet_lobby_status()).find("not sending the room's password"), std::string::npos);
    EXPECT_NE(std::string(knet_lobby_status()).find("use a wss:// lobby URL"), std::string::npos);
    EXPECT_EQ(knet_lobby_create("Room", "", "", "hunter2-secret", "0.0.0.0:7777", nullptr, 2), -1);
    // Whatever sends it, a text with a token or a password stays here.
    knet_lobby_send_text("{\"op\":\"hello\",\"display_name\":\"a\",\"session\":\"tok-secret-123\"}");
    // Without one, the room is joined as usual.
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7813"), 0);
    // Texts arrive in order, so if one of the earlier ones with a secret had been sent, it would
    // be in seen by now.
    ASSERT_TRUE(wait_received("join"));
    for (const std::string &t : seen) EXPECT_EQ(t.find("secret"), std::string::npos) << t;
    EXPECT_FALSE(log.has("secret")) << log.all();
}

// ---- A name of several addresses -------------------------------------------

// The lobby's name stands for two addresses, 127.0.0.2 first and 127.0.0.1,
// the server's, second; a listener whose queue is full on the first drops
// every connect to it, as a firewall or a dead route would. The second is
// started after the stagger, within the one deadline, and the client goes
// online through it, over ws:// and wss:// alike.
template <class Base>
struct LobbyDroppingFirst : Base {
    // The deadline and the resolver are global and would reach into later tests. Undoing them here
    // also works when an assertion has ended the test early.
    void TearDown() override {
        knet_lobby_opts.handshake_deadline_ms = 0;
        knet_sock_set_resolver(nullptr, nullptr);
        Base::TearDown();
    }
    void go_online_past_an_address_that_drops(const char *scheme) {
        knet_full_listener dropping;
        // 0x7F000002 is 127.0.0.2. It uses the server's own port, because the URL has one port for
        // both addresses. The base is a template parameter, so its members are reached through
        // this.
        ASSERT_TRUE(dropping.open(0x7F000002, (uint16_t)this->server.port)) << "the listener's queue did not fill";
        knet_test_resolve_dropping_first();
        // Has to cover the stagger and the whole handshake with the second address, as one
        // deadline holds for both.
        knet_lobby_opts.handshake_deadline_ms = 5000;
        test_log log;
        const uint64_t t0 = knet_lobby_now_ms();
        ASSERT_EQ(knet_lobby_connect((std::string(scheme) + "://localhost:" + std::to_string(this->server.port) +
                                      "/lobby").c_str()),
                  0);
        EXPECT_TRUE(knet_lobby_is_connected());
        // Also stops when the connection is lost, so a failure shows its status at once instead of
        // using up the wait.
        EXPECT_TRUE(this->pump_until([] { return knet_lobby_is_online() || !knet_lobby_is_connected(); }));
        EXPECT_TRUE(knet_lobby_is_online()) << knet_lobby_status() << "\n" << log.all();
        // At least the stagger must have passed. Without this check the test would also succeed if
        // the server's address had been tried first.
        EXPECT_GE(knet_lobby_now_ms() - t0, (uint64_t)KNET_DIAL_STAGGER_MS);
        EXPECT_EQ(knet_lobby_is_secure(), strcmp(scheme, "wss") == 0);
        EXPECT_STREQ(knet_lobby_status(), "");
        knet_lobby_reset();
    }
};
using LobbyPlainDroppingFirst = LobbyDroppingFirst<LobbyOnline>;
using LobbyTlsDroppingFirst = LobbyDroppingFirst<LobbyOnlineTls>;

TEST_F(LobbyPlainDroppingFirst, a_name_whose_first_address_drops_is_reached_through_the_second) {
    go_online_past_an_address_that_drops("ws");
}

// The URL says localhost, so the certificate has to match that name, whichever of the two
// addresses answers.
TEST_F(LobbyTlsDroppingFirst, a_name_whose_first_address_drops_is_reached_through_the_second) {
    go_online_past_an_address_that_drops("wss");
}
