// Automatch and the host endpoint controller through the lobby client, against
// the test lobby server on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lobby_online.h"
#include "net/lobby/lobby_automatch.h"
#include "net_test_peers.h"

namespace {

const char fingerprint[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct LobbyAutomatch : LobbyOnline {
    void SetUp() override {
        LobbyOnline::SetUp();
        knet_lobby_automatch_reset();
        knet_lobby_set_rom_fingerprint(fingerprint);
    }
    void TearDown() override {
        knet_lobby_automatch_reset();
        LobbyOnline::TearDown();
    }
};

}  // namespace

TEST_F(LobbyAutomatch, a_queued_client_is_offered_an_opponent_and_accepts_into_a_room) {
    test_clock clock;
    go_online();
    ASSERT_EQ(knet_lobby_automatch_rulesets(), 0);
    EXPECT_EQ(knet_lobby_automatch_rulesets(), 0);   // one request at a time
    ASSERT_TRUE(pump_until([] { return knet_lobby_automatch_available() == 1; }));
    EXPECT_EQ(knet_lobby_automatch_ruleset_count(), 2);   // the row without an id does not count
    knet_lobby_ruleset r;
    ASSERT_EQ(knet_lobby_get_automatch_ruleset(1, &r), 1);
    EXPECT_STREQ(r.id, "coop");
    knet_lobby_get_automatch_ruleset(0, &r);
    EXPECT_EQ(r.match_caps.input_delay, 4);
    // The probe went out with the rulesets; its echo gives the RTT.
    test_clock::now += 23;
    ASSERT_TRUE(pump_until([] { return knet_lobby_automatch_rtt() == 23; }));
    seen.clear();
    ASSERT_EQ(knet_lobby_automatch_queue(nullptr, 0, "hd;fix\nx\"y"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_automatch_state() == KNET_AM_QUEUED; }));
    EXPECT_EQ(knet_lobby_automatch_pool(), 2);
    ASSERT_TRUE(wait_received("automatch_queue"));
    EXPECT_EQ(seen_of("automatch_queue")[0],
              std::string("{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"Voltan Rising\",\"game_version\":"
                          "\"dev\",\"disc_fp\":\"") +
                  fingerprint +
                  "\",\"ruleset_id\":\"duel\",\"max_slots\":2}],\"mods_enabled\":false,\"mod_exempt\":[\"hd\",\"fix\","
                  "\"x\\\"y\"],\"rtt_ms\":23}");
    EXPECT_EQ(knet_lobby_automatch_queue("duel", 0, nullptr), -1);   // already queued
    server.cmd("am_found -");
    ASSERT_TRUE(pump_until([] { return knet_lobby_automatch_state() == KNET_AM_OFFER; }));
    knet_automatch_offer offer;
    test_clock::now += 1;
    ASSERT_EQ(knet_lobby_automatch_offer(&offer), 1);
    EXPECT_STREQ(offer.opponent, "opponent");
    EXPECT_EQ(offer.accept_secs, 15);
    test_clock::now += 15000;
    knet_lobby_automatch_offer(&offer);
    EXPECT_EQ(offer.accept_secs, 0);
    ASSERT_EQ(knet_lobby_automatch_accept(1), 0);
    EXPECT_EQ(knet_lobby_automatch_state(), KNET_AM_ACCEPTED);
    ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
    EXPECT_EQ(knet_lobby_automatch_state(), KNET_AM_IDLE);
    EXPECT_EQ(knet_lobby_live_launch_info()->local_slot, 1);
}

TEST_F(LobbyAutomatch, every_refusal_ends_in_its_message) {
    go_online();
    struct row {
        const char *code, *retry, *message;
    } rows[] = {
        {"need_account", "0", "Sign in to use automatch"},
        {"automatch_off", "0", "This server has no automatch queues"},
        {"already_queued", "0", "This account is already in a queue"},
        {"already_in_lobby", "0", "Leave the room first"},
        {"unknown_ruleset", "0", "That queue type is gone -- refresh"},
        {"need_disc_fp", "0", "The server needs a ROM fingerprint this build did not send"},
        {"version_not_pooled", "0", "This release is not the one this queue pools"},
        {"mods_not_pooled", "0", "Turn off sim-affecting mods to queue"},
        {"slots_not_pooled", "0", "Automatch is two-player only"},
        {"queue_full", "0", "The queue is full -- try again shortly"},
        {"cooldown", "30", "30 Second Cooldown For Declining"},
        {"cooldown", "0", "Cooldown For Declining"},
    };
    for (const row &r : rows) {
        test_log log;
        server.cmd(std::string("set am_error ") + r.code);
        server.cmd(std::string("set am_retry ") + r.retry);
        ASSERT_EQ(knet_lobby_automatch_queue("duel", 1, nullptr), 0) << r.code;
        EXPECT_STREQ(knet_lobby_automatch_message(), "");   // a new request clears the last failure
        ASSERT_TRUE(pump_until([] { return knet_lobby_automatch_state() == KNET_AM_FAILED; })) << r.code;
        ASSERT_TRUE(pump_until([&] { return !strcmp(knet_lobby_automatch_message(), r.message); })) << r.code;
        EXPECT_TRUE(log.has(std::string("automatch failed: ") + r.message));
    }
    // Another code while nothing is asked changes nothing in automatch.
    knet_lobby_automatch_idle();
    server.cmd("send {\"op\":\"error\",\"code\":\"need_account\"}");
    pump_a_while(5);
    EXPECT_EQ(knet_lobby_automatch_state(), KNET_AM_IDLE);
    // Refusals before anything is sent.
    knet_lobby_set_rom_fingerprint("");
    EXPECT_EQ(knet_lobby_automatch_queue("duel", 0, nullptr), -1);
    EXPECT_STREQ(knet_lobby_automatch_message(), "this build cannot fingerprint its ROM, so it cannot queue");
    knet_lobby_set_rom_fingerprint(fingerprint);
    std::string many;
    for (int i = 0; i < 60; i++) many += "exemption-" + std::to_string(i) + ";";
    EXPECT_EQ(knet_lobby_automatch_queue("duel", 0, many.c_str()), -1);
    EXPECT_STREQ(knet_lobby_automatch_message(), "too many mod exemptions to declare");
    knet_lobby_automatch_idle();
    EXPECT_EQ(knet_lobby_automatch_queue("", 0, nullptr), knet_lobby_automatch_ruleset_count() ? 0 : -1);
}

TEST_F(LobbyAutomatch, a_silent_probe_point_times_out_after_two_seconds) {
    test_clock clock;
    test_log log;
    server.cmd("set probe silent");
    go_online();
    ASSERT_EQ(knet_lobby_automatch_rulesets(), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_automatch_available() == 1; }));
    test_clock::now += 2000;
    pump_a_while(5);
    EXPECT_FALSE(log.has("timed out"));
    test_clock::now += 1;
    ASSERT_TRUE(pump_until([&] { return log.has("timed out"); }));
    EXPECT_EQ(knet_lobby_automatch_rtt(), -1);
}

TEST_F(LobbyAutomatch, a_host_reports_its_endpoint_once_and_a_guest_its_path) {
    test_clock clock;
    setenv("KNET_HOST_RELAY_ENDPOINT", "198.51.100.9:7812", 1);
    go_online();
    kest_netplay_match_caps caps{};
    caps.valid = 1;
    caps.input_delay = 4;
    caps.relay_host = 1;
    ASSERT_EQ(knet_lobby_create("Room", nullptr, nullptr, "", "0.0.0.0:7812", &caps, 2), 0);
    ASSERT_TRUE(pump_until([] { return !strcmp(knet_lobby_live_launch_info()->host_endpoint, "198.51.100.9:7812"); }));
    pump_a_while(10);
    ASSERT_TRUE(wait_received("set_host_endpoint"));
    EXPECT_EQ(seen_of("set_host_endpoint"),
              std::vector<std::string>{"{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"198.51.100.9:7812\"}"});
    unsetenv("KNET_HOST_RELAY_ENDPOINT");
    knet_lobby_leave();
    ASSERT_TRUE(pump_until([] { return knet_lobby_live_launch_info()->lobby_id[0] == 0; }));

    // As a guest: the host's endpoint answers only the fourth probe.
    udp_peer host_port;
    std::string lobby = server.cmd("bot_host bob");
    server.cmd("bot_endpoint bob 0.0.0.0:" + std::to_string(host_port.port));
    server.cmd("bot_caps bob {\"v\":1,\"relay\":\"host\"}");
    seen.clear();
    ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7813"), 0);
    ASSERT_TRUE(pump_until([] { return knet_lobby_match_caps()->relay_host == 1; }));
    int probes = 0;
    uint64_t first = 0;
    for (int i = 0; i < 200 && seen_of("path_report").empty(); i++) {
        knet_lobby_pump();
        usleep(500);
        char buf[256];
        knet_sock_addr from;
        int wb, n;
        while ((n = knet_sock_recvfrom(host_port.s, buf, sizeof buf, &from, &wb)) >= 0) {
            if (++probes == 1) first = test_clock::now;
            if (probes == 4) {
                std::string answer = "TAVOR_HOSTPROBE1_ACK " + std::string(buf + 17, (size_t)n - 17);
                knet_sock_sendto(host_port.s, answer.data(), answer.size(), &from);
            }
        }
        for (const std::string &t : received()) seen.push_back(t);
        test_clock::now += 50;
    }
    ASSERT_EQ(seen_of("path_report"), std::vector<std::string>{"{\"op\":\"path_report\",\"path\":\"direct\"}"});
    EXPECT_EQ(probes, 4);
    EXPECT_GE(test_clock::now - first, 1200u);
    EXPECT_LT(test_clock::now - first, 1400u);
}
