// The netplay front end in an online room of the test lobby server, with a
// scripted host: launches this build cannot run are refused once per session,
// a launch is seated, and a state fork is reported once per connection.
#include <gtest/gtest.h>

#include <string>

#include "lobby_online.h"
#include "net/lobby/frontend_internal.h"
#include "net/lobby/kest_netplay.h"

namespace {

int forks_seen = 0;
// Reports the same fork on every call, so the single report that the fork test counts has to come
// from the front end's own bookkeeping, not from this callback falling silent.
bool fork_info(uint64_t, uint32_t *tick, char *partition, size_t size, uint32_t *local, uint32_t *peer) {
    forks_seen++;
    *tick = 321;
    snprintf(partition, size, "ppu");
    *local = 0x11223344;
    *peer = 0x55667788;
    return true;
}

class FrontEndOnline : public LobbyOnline {
  protected:
    const kest_netplay_ops *t = nullptr;
    void SetUp() override {
        LobbyOnline::SetUp();
        kest_netplay_config c{};
        c.game_name = "Voltan Rising";
        c.game_version = "dev";
        c.platform = "nes";
        c.max_players = 2;
        c.slots_are_seats = 1;
        c.fork_info = fork_info;
        ASSERT_EQ(kest_netplay_init(&c), 0);
        t = kest_netplay_api();
        forks_seen = 0;
    }
    void TearDown() override {
        // Shut down ahead of the lobby fixture, the reverse of SetUp, so the front end goes before
        // the server it talks to.
        kest_netplay_shutdown();
        LobbyOnline::TearDown();
    }
    // This client joins the scripted host "bob", which publishes `caps`.
    void join_bob(const std::string &caps) {
        // The host's caps are published before the join, so the room already carries them when
        // this client enters. The bind address given to join_room comes back later in the launch's
        // bind field.
        go_online();
        std::string lobby = server.cmd("bot_host bob");
        server.cmd("bot_caps bob " + caps);
        ASSERT_EQ(t->join_room(0, lobby.c_str(), "", "0.0.0.0:7802"), 0);
        ASSERT_TRUE(pump_until([this] { return t->in_room(0) == 1; }));
    }
    bool launched() {
        return pump_until([this] { return t->poll_launch(0) == 1; });
    }
};

}  // namespace

TEST_F(FrontEndOnline, a_launch_this_build_cannot_run_is_refused_and_logged_once_per_session) {
    struct {
        const char *caps, *code;
    } const cases[] = {
        {R"({"v":1,"input_delay":4,"session_variant":5})", "unsupported_session_variant"},
        {R"({"v":1,"input_delay":4,"mod_set":"a@1"})", "mods_unsupported"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        join_bob(c.caps);
        // Capturing starts after the join, so the text searched below comes from the two launches
        // alone.
        testing::internal::CaptureStderr();
        // Both starts must be refused with the same code, but only the first may write the log
        // line.
        for (int start = 0; start < 2; start++) {
            server.cmd("bot_start bob");
            ASSERT_TRUE(launched());
            kest_netplay_launch launch;
            EXPECT_EQ(t->fill_launch(0, &launch), 0);
            EXPECT_STREQ(t->last_error(0), c.code);
            EXPECT_EQ(t->poll_launch(0), 0) << "the refused launch is dropped";
        }
        std::string err = testing::internal::GetCapturedStderr();
        // The second search starts one past the first hit. Without a first hit, npos + 1 wraps to
        // 0 and the whole text is searched again, which also finds nothing, so only the check on
        // first fails.
        size_t first = err.find("netplay: refusing to launch session");
        EXPECT_NE(first, std::string::npos) << err;
        EXPECT_EQ(err.find("netplay: refusing to launch session", first + 1), std::string::npos) << err;
        // The next case goes online and joins again through join_bob, so the error, the room and
        // the connection of this case are dropped here.
        t->clear_error(0);
        t->leave_room(0);
        knet_lobby_reset();
    }
}

TEST_F(FrontEndOnline, a_launch_is_seated_with_the_host_s_options) {
    join_bob(R"({"v":1,"input_delay":40,"input_prediction":1,"rollback":true})");
    // The host published 40, and 20 is expected both here and in the filled launch.
    EXPECT_EQ(t->get_input_delay(0), 20);
    EXPECT_EQ(t->is_host(0), 0);
    EXPECT_EQ(t->set_input_delay(0, 5), -1) << "a guest publishes nothing";
    server.cmd("bot_start bob");
    ASSERT_TRUE(launched());
    kest_netplay_launch l;
    ASSERT_EQ(t->fill_launch(0, &l), 1);
    EXPECT_EQ(l.slot, 1);
    EXPECT_EQ(l.seats, 2);
    EXPECT_EQ(l.players, 2);
    // Binary 11: seats 0 and 1 are both taken, the host in slot 0 and this guest in slot 1.
    EXPECT_EQ(l.seat_mask, 3u);
    EXPECT_EQ(l.seat_slots[0], 0);
    EXPECT_EQ(l.seat_slots[1], 1);
    EXPECT_EQ(l.input_delay, 20);
    EXPECT_EQ(l.prediction, 2);
    EXPECT_STREQ(l.bind, "0.0.0.0:7802");
    EXPECT_NE(l.session_id, 0u);
}

TEST_F(FrontEndOnline, a_state_fork_is_reported_once_per_lobby_connection) {
    go_online();
    for (int i = 0; i < 5; i++) t->pump(0);
    ASSERT_TRUE(wait_received("desync_report"));
    // The callback still returns the fork during these extra pumps, so a repeated report would
    // turn up here. What arrives is appended to seen, and the count covers the early and the late
    // messages together.
    for (int i = 0; i < 20; i++) t->pump(0);
    for (const std::string &s : received()) seen.push_back(s);
    ASSERT_EQ(seen_of("desync_report").size(), 1u);
    // The two hashes travel as hex text without a 0x prefix: 0x11223344 becomes "11223344".
    EXPECT_NE(seen_of("desync_report")[0].find("\"tick\":321,\"partition\":\"ppu\",\"mine\":\"11223344\","
                                                "\"theirs\":\"55667788\",\"role\":\"guest\""),
              std::string::npos)
        << seen_of("desync_report")[0];
    // A new connection may report again.
    knet_lobby_reset();
    t->pump(0);
    // Emptied before reconnecting, otherwise the first connection's report would be counted with
    // the second's.
    seen.clear();
    go_online();
    for (int i = 0; i < 5; i++) t->pump(0);
    ASSERT_TRUE(wait_received("desync_report"));
    EXPECT_EQ(seen_of("desync_report").size(), 1u);
}
