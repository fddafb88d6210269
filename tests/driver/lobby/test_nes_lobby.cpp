// This program's side of the netplay front end: one start per process, the
// session reference in the match caps (or no caps at all when the session
// text cannot be made), and the launch settings made of a launch record.
#include "net/lobby/lobby.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/session_text.h"
#include "net/lobby/kest_netplay.h"
#include "net/session/netplay.h"

namespace {

// Writes a 90-character value. A line such as "k1=" plus the value and its newline takes 94 bytes,
// so six of these keys add 564 bytes and push the session text past 511.
void long_value(char *out, int size) {
    std::string v(90, 'v');
    snprintf(out, (size_t)size, "%s", v.c_str());
}
int take_any(const char *) { return 1; }

// Runs the write hook on a buffer that starts empty, so a hook that writes nothing gives "". The
// hook's own return value goes to `result`: the bytes written, 0 for nothing to write, -1 for caps
// that must not go out.
std::string caps_keys(const kest_netplay_match_caps &caps, int *result) {
    char out[512] = "";
    const knet_lobby_caps_hooks *h = nes_lobby_caps_hooks();
    *result = h->write_keys(&caps, out, sizeof out, h->user);
    return out;
}

}  // namespace

TEST(NesLobby, one_start_per_process_and_one_identity_line) {
    testing::internal::CaptureStderr();
    const kest_netplay_ops *first = nes_lobby_init("", nullptr);
    // The second name has no effect: the first start's table comes back, and no new identity line
    // is printed.
    const kest_netplay_ops *second = nes_lobby_init("Other", nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // An empty name falls back to "NES Game" in the identity line.
    size_t at = err.find("nes_lobby: identity game=\"NES Game\" version=0.2.0+");
    EXPECT_NE(at, std::string::npos) << err;
    // Searching from one past the first hit finds a second identity line if there is one.
    EXPECT_EQ(err.find("nes_lobby: identity", at + 1), std::string::npos) << err;
    EXPECT_NE(err.find("rom_sha256=(unknown) max_players=2"), std::string::npos) << err;
    nes_lobby_shutdown();
    EXPECT_EQ(kest_netplay_api(), nullptr);
}

TEST(NesLobby, the_caps_carry_the_session_reference_or_nothing_at_all) {
    // The key registry is shared by the whole process, so keys from other tests must go before the
    // defaults are registered.
    nes_session_clear_keys();
    nes_netplay_register_session_keys();
    kest_netplay_match_caps caps{};
    nes_lobby_fill_caps(nullptr, &caps);
    EXPECT_EQ(strncmp(caps.session_ref, "sha256:", 7), 0);
    // The 7 characters of "sha256:" and 43 more, which is what a 32-byte digest takes in base64
    // without padding.
    EXPECT_EQ(strlen(caps.session_ref), 50u);
    int r = 0;
    EXPECT_EQ(caps_keys(caps, &r), std::string(",\"nes_session\":\"") + caps.session_ref + "\"");
    // The fixed part is 17 characters, so the hook returns 67 here.
    EXPECT_EQ(r, (int)strlen(",\"nes_session\":\"\"") + 50);
    // Read back by a guest.
    kest_netplay_match_caps read{};
    // The reader takes the value as it stands, even one too short to be a real reference, and
    // passes over the "v" key.
    nes_lobby_caps_hooks()->read_keys(R"({"v":1,"nes_session":"sha256:abc"})", &read, nullptr);
    EXPECT_STREQ(read.session_ref, "sha256:abc");
    // Empty: nothing to write.
    read.session_ref[0] = 0;
    EXPECT_EQ(caps_keys(read, &r), "");
    EXPECT_EQ(r, 0);

    // A session text past 511 characters cannot be referenced: the caps are
    // marked so that none are published.
    for (const char *name : {"k1", "k2", "k3", "k4", "k5", "k6"})
        nes_session_register_key(name, long_value, take_any, nullptr);
    nes_lobby_fill_caps(nullptr, &caps);
    // The mark fills the whole 64-byte field and leaves no terminating zero, so the field is
    // compared by its size and not as a C string.
    EXPECT_EQ(std::string(caps.session_ref, sizeof caps.session_ref), std::string(64, 'x'));
    caps_keys(caps, &r);
    EXPECT_EQ(r, -1);
    nes_session_clear_keys();
}

TEST(NesLobby, launch_settings_come_from_the_launch_record) {
    kest_netplay_launch l{};
    nes_netplay_settings s;
    // Neither a missing record nor one whose `ready` is still 0 gives settings; both return 0.
    EXPECT_EQ(nes_lobby_fill_settings(nullptr, &s), 0);
    EXPECT_EQ(nes_lobby_fill_settings(&l, &s), 0) << "not ready";
    l.ready = 1;
    l.slot = 1;
    l.seats = 3;
    l.players = 0;
    l.seat_mask = 3;
    // A negative input player comes out as 0.
    l.input_player = -2;
    l.input_delay = 5;
    l.prediction = 4;
    l.session_id = 99;
    strcpy(l.bind, "0.0.0.0:0");
    strcpy(l.peer, "127.0.0.1:17790");
    l.relay = 1;
    ASSERT_EQ(nes_lobby_fill_settings(&l, &s), 1);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.slot, 1);
    EXPECT_EQ(s.seats, 3) << "seats when no player count is given";
    EXPECT_EQ(s.occupied_mask, 3u);
    EXPECT_EQ(s.input_player, 0);
    EXPECT_EQ(s.delay, 5);
    EXPECT_EQ(s.prediction, 4);
    EXPECT_EQ(s.rollback, 1);
    EXPECT_EQ(s.session_id, 99);
    EXPECT_STREQ(s.peer, "127.0.0.1:17790");
    EXPECT_EQ(s.relay, 1);
    // The record asks for the relay, and the settings then carry transport 2 along with the relay
    // flag.
    EXPECT_EQ(s.transport, 2);
    EXPECT_STREQ(s.session_config, "") << "no host caps: the default";
}
