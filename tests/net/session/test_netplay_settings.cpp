// Launch settings from the defaults, a lobby launch record and the NES_NET_*
// variables; the identities seats compare (build, ROM, folds, session
// reference, profiles).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/session/nes/netplay_settings_internal.h"
#include "net/session/netplay.h"
#include "support/scratch.h"

namespace {

// Checks how a settings load layers its sources, and how the identity helpers turn bytes into
// names and numbers. The Settings cases set environment variables or hand over a launch record,
// call the load, then read the filled struct and the answers kept outside it, such as whether this
// seat is a guest. That state is process-wide, so the fixture wipes the launch record and the
// variables listed here before and after each case; a variable missing from the list would leak
// into later cases. The Identity cases use no fixture and compare results with known answers.
const char *const variables[] = {
    "NES_NETPLAY", "NES_NET_SLOT", "NES_NET_SLOTS", "NES_NET_INPUT_PLAYER", "NES_NET_DELAY",
    "NES_NET_PREDICTION", "NES_NET_SESSION_ID", "NES_NET_OCCUPIED", "NES_NET_SPECTATOR",
    "NES_NET_SPECTATOR_SLOT", "NES_NET_RELAY", "NES_NET_MODE", "NES_NET_BIND", "NES_NET_PEER",
    "NES_NET_TRANSPORT", "NES_NET_SESSION_CONFIG",
};

// One variable set alone, and the field it must give.
struct env_row {
    const char *name, *value;
    // A member pointer lets one table check different fields, as long as each is an int32_t; a
    // field of another type needs its own check.
    int32_t nes_netplay_settings::*field;
    int32_t expected;
};

template <size_t N>
void check_each(const env_row (&rows)[N]) {
    for (const env_row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + "=" + r.value);
        setenv(r.name, r.value, 1);
        nes_netplay_settings s;
        nes_netplay_load_settings(&s);
        EXPECT_EQ(s.*r.field, r.expected);
        // Clears the variable before the next row, so that each value is judged alone. The check
        // above is an EXPECT, which carries on after a failure, so this line is still reached.
        unsetenv(r.name);
    }
}

struct Settings : testing::Test {
    void SetUp() override {
        for (const char *v : variables) unsetenv(v);
        // A null record leaves nothing pending. A record left over from another case would
        // otherwise take the place of the defaults in the next load.
        nes_netplay_set_launch(nullptr);
    }
    // Repeats the wipe afterwards, so that later tests in the same process inherit neither
    // variables nor a launch record.
    void TearDown() override { SetUp(); }
};

TEST_F(Settings, nothing_set_loads_the_defaults_and_no_guest) {
    nes_netplay_settings s;
    // Fills the struct with junk first, so that a field the load forgot to write would differ from
    // the defaults.
    memset(&s, 0x5A, sizeof s);
    nes_netplay_load_settings(&s);
    nes_netplay_settings d;
    nes_netplay_settings_default(&d);
    // Compares raw bytes, padding included, so both calls have to write the whole struct and not
    // just its named fields.
    EXPECT_EQ(memcmp(&s, &d, sizeof s), 0);
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.seats, 2);
    EXPECT_EQ(s.delay, 2);
    EXPECT_EQ(s.rollback, 1);
    EXPECT_EQ(s.session_id, 1);
    EXPECT_STREQ(s.bind, "0.0.0.0:7777");
    EXPECT_FALSE(nes_netplay_is_guest());
}

// The rows agree with C number parsing in base 0: 0x10 is 16, the leading zero makes 010 octal and
// so 8, 3ms stops at the m and gives 3, and abc gives 0. A delay of -4 comes through unclamped.
// The enabled flag is reduced to 0 or 1, so 7x gives 1 and not 7.
TEST_F(Settings, numeric_variables_take_a_base_prefix_and_ignore_what_follows) {
    const env_row rows[] = {
        {"NES_NET_SLOT", "0x1", &nes_netplay_settings::slot, 1},
        {"NES_NET_SLOT", "abc", &nes_netplay_settings::slot, 0},
        {"NES_NET_SLOT", "", &nes_netplay_settings::slot, 0},
        {"NES_NET_DELAY", "3ms", &nes_netplay_settings::delay, 3},
        {"NES_NET_DELAY", "010", &nes_netplay_settings::delay, 8},
        {"NES_NET_DELAY", "-4", &nes_netplay_settings::delay, -4},
        {"NES_NET_SLOTS", "3", &nes_netplay_settings::seats, 3},
        {"NES_NET_INPUT_PLAYER", "2", &nes_netplay_settings::input_player, 2},
        {"NES_NET_PREDICTION", "0x10", &nes_netplay_settings::prediction, 16},
        {"NES_NET_SESSION_ID", "77", &nes_netplay_settings::session_id, 77},
        {"NES_NET_SPECTATOR", "1", &nes_netplay_settings::spectator, 1},
        {"NES_NET_SPECTATOR_SLOT", "2", &nes_netplay_settings::spectator_slot, 2},
        {"NES_NET_RELAY", "1", &nes_netplay_settings::relay, 1},
        {"NES_NETPLAY", "1", &nes_netplay_settings::enabled, 1},
        {"NES_NETPLAY", "0", &nes_netplay_settings::enabled, 0},
        {"NES_NETPLAY", "7x", &nes_netplay_settings::enabled, 1},
    };
    check_each(rows);
    setenv("NES_NET_OCCUPIED", "0x5", 1);
    nes_netplay_settings s;
    nes_netplay_load_settings(&s);
    EXPECT_EQ(s.occupied_mask, 5u);
}

// Transport words match in all lower or all upper case for ice, while the mixed-case Lan is not
// recognised and leaves 0.
TEST_F(Settings, words_are_taken_only_as_written) {
    const env_row rows[] = {
        {"NES_NET_MODE", "delay", &nes_netplay_settings::rollback, 0},
        {"NES_NET_MODE", "Rollback", &nes_netplay_settings::rollback, 1},
        {"NES_NET_TRANSPORT", "ice", &nes_netplay_settings::transport, 1},
        {"NES_NET_TRANSPORT", "ICE", &nes_netplay_settings::transport, 1},
        {"NES_NET_TRANSPORT", "LAN", &nes_netplay_settings::transport, 2},
        {"NES_NET_TRANSPORT", "Lan", &nes_netplay_settings::transport, 0},
    };
    check_each(rows);
    // "rb" after "delay" in a launch record turns rollback back on.
    nes_netplay_settings launch;
    nes_netplay_settings_default(&launch);
    // The default is already 1, so rollback has to start at 0 here for the effect of the variable
    // to show.
    launch.rollback = 0;
    nes_netplay_set_launch(&launch);
    setenv("NES_NET_MODE", "rb", 1);
    nes_netplay_settings s;
    nes_netplay_load_settings(&s);
    EXPECT_EQ(s.rollback, 1);
}

TEST_F(Settings, addresses_and_session_text_are_copied_cut_and_unpacked) {
    std::string long_peer(100, 'p');
    setenv("NES_NET_BIND", "127.0.0.1:4000", 1);
    setenv("NES_NET_PEER", long_peer.c_str(), 1);
    // The semicolon stands in for the line break of the session text: the load turns it into a
    // newline and leaves the colons alone.
    setenv("NES_NET_SESSION_CONFIG", "nes-session/1;input=2:03ff:cycle-lle-c1", 1);
    nes_netplay_settings s;
    nes_netplay_load_settings(&s);
    EXPECT_STREQ(s.bind, "127.0.0.1:4000");
    // Of the 100 characters the first 63 are kept, and the result is still a terminated string.
    EXPECT_EQ(std::string(s.peer), long_peer.substr(0, 63));
    EXPECT_STREQ(s.session_config, "nes-session/1\ninput=2:03ff:cycle-lle-c1");
}

TEST_F(Settings, a_launch_record_serves_one_load_and_the_environment_overrides_it) {
    nes_netplay_settings launch;
    nes_netplay_settings_default(&launch);
    launch.enabled = 1;
    launch.slot = 1;
    launch.delay = 5;
    nes_netplay_set_launch(&launch);
    EXPECT_TRUE(nes_netplay_has_launch());
    nes_netplay_settings s;
    nes_netplay_load_settings(&s);
    EXPECT_EQ(s.slot, 1);
    EXPECT_EQ(s.delay, 5);
    EXPECT_TRUE(nes_netplay_is_guest());
    EXPECT_FALSE(nes_netplay_has_launch());
    // The load above used the record up, so there is nothing left to take and the call returns 0.
    EXPECT_EQ(nes_netplay_take_launch(&s), 0);
    // The lobby arranged this match: its end goes back there. The next load
    // has no launch record: a match from the environment ends the program.
    EXPECT_STREQ(nes_netplay_what_follows(), "returning to the lobby");
    nes_netplay_load_settings(&s);
    EXPECT_STREQ(nes_netplay_what_follows(),
                 "the program ends (the match was started from the environment: no lobby to return to)");

    nes_netplay_set_launch(&launch);
    // Overriding works field by field: the record says slot 1 and delay 5, the variable changes
    // only the slot, and the guest answer follows the final slot 0.
    setenv("NES_NET_SLOT", "0", 1);
    nes_netplay_load_settings(&s);
    EXPECT_EQ(s.slot, 0);
    EXPECT_EQ(s.delay, 5);
    EXPECT_FALSE(nes_netplay_is_guest());

    // A spectator is a guest whatever its slot; a disabled record never is.
    unsetenv("NES_NET_SLOT");
    launch.slot = 0;
    launch.spectator = 1;
    nes_netplay_set_launch(&launch);
    nes_netplay_load_settings(&s);
    EXPECT_TRUE(nes_netplay_is_guest());
    // The spectator flag is still set here, so this shows that a disabled session outranks it.
    launch.enabled = 0;
    nes_netplay_set_launch(&launch);
    nes_netplay_load_settings(&s);
    EXPECT_FALSE(nes_netplay_is_guest());
}

TEST_F(Settings, the_input_player_override_follows_the_running_session) {
    // Out-of-range values such as 7 and -5 read back as -1, which means no override; 2 is
    // accepted.
    nes_netplay_set_input_player(7);
    EXPECT_EQ(nes_netplay_input_player_override(), -1);
    nes_netplay_set_input_player(2);
    EXPECT_EQ(nes_netplay_input_player_override(), 2);
    nes_netplay_set_input_player(-5);
    EXPECT_EQ(nes_netplay_input_player_override(), -1);

    int32_t session_player = 0, active = 1;
    uint32_t published = 0;
    // Hands over pointers to the session's own variables, so a later change of player is also
    // written into session_player.
    nes_netplay_settings_attach(&session_player, &active, &published);
    nes_netplay_set_input_player(3);
    EXPECT_EQ(session_player, 3);
    // Once the published count is above zero the player is fixed: the request for 1 is refused and
    // both values stay 3. Clearing with -1 still works.
    published = 40;
    nes_netplay_set_input_player(1);
    EXPECT_EQ(nes_netplay_input_player_override(), 3);
    EXPECT_EQ(session_player, 3);
    nes_netplay_set_input_player(-1);
    EXPECT_EQ(nes_netplay_input_player_override(), -1);
    // Detaches before the locals go out of scope; the module would otherwise keep pointers to dead
    // stack variables.
    nes_netplay_settings_attach(nullptr, nullptr, nullptr);
}

// ---- Identity --------------------------------------------------------------------

TEST(Identity, folds_xor_the_big_endian_words_and_never_give_zero) {
    uint8_t d[32] = {};
    // A fold that comes out as zero is replaced by 1, which keeps 0 free to mean an unhashed
    // build, as the build test below expects.
    EXPECT_EQ(nes_netplay_fold(d), 1u);
    d[0] = 0x12, d[1] = 0x34, d[2] = 0x56, d[3] = 0x78;
    EXPECT_EQ(nes_netplay_fold(d), 0x12345678u);
    d[31] = 0x01;
    EXPECT_EQ(nes_netplay_fold(d), 0x12345679u);
    memcpy(d + 4, d, 4);  // two equal words cancel
    // With this byte still 1 the fold would be 1 anyway. Clearing it makes the words cancel to
    // zero, so the 1 comes from the replacement rule.
    d[31] = 0;
    EXPECT_EQ(nes_netplay_fold(d), 1u);
}

TEST(Identity, base64url_is_unpadded_with_the_url_alphabet) {
    struct row {
        std::vector<uint8_t> bytes;
        const char *text;
    } const rows[] = {
        {{}, ""},
        {{'f'}, "Zg"},
        {{'f', 'o'}, "Zm8"},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg"},
        {{0xFB, 0xFF}, "-_8"},
        {{0xFF, 0xFF, 0xFF}, "____"},
    };
    for (const row &r : rows) {
        // Three bytes become four characters, and a tail of one or two bytes becomes two or three,
        // without padding. The longest row needs 6 characters and a terminator. FB FF splits into
        // 62, 63 and 60, which are the characters -, _ and 8.
        char out[16];
        nes_netplay_base64url(r.bytes.data(), r.bytes.size(), out);
        EXPECT_STREQ(out, r.text);
    }
}

TEST(Identity, a_session_reference_is_fifty_characters) {
    // The prefix takes 7 characters and the 32 digest bytes take 43 in unpadded base64url, which
    // makes 50 plus the terminator.
    char ref[51];
    nes_netplay_session_reference("", ref);
    EXPECT_STREQ(ref, "sha256:47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
    EXPECT_EQ(strlen(ref), 50u);
    char other[51];
    nes_netplay_session_reference("nes-session/1\n", other);
    EXPECT_EQ(strlen(other), 50u);
    EXPECT_STRNE(ref, other);
}

TEST(Identity, the_build_is_named_by_its_executable_or_unhashed) {
    temp_dir dir;
    put_file(dir / "exe", "abc");
    nes_netplay_identity_set_exe((dir / "exe").c_str());
    // The suffix is the first 12 hex digits of the file's SHA-256; the digest byte checked next is
    // the last of the same hash.
    EXPECT_STREQ(nes_netplay_build_id(), "0.2.0+ba7816bf8f01");
    EXPECT_EQ(nes_netplay_build_digest()[31], 0xADu);
    EXPECT_NE(nes_netplay_build_fold(), 0u);
    for (const std::string &path : {dir / "missing", dir / "empty", std::string()}) {
        // The empty file is created only when its turn comes; the missing one is never created.
        // Both, like the empty path, give the unhashed name, a zero fold and a zero digest.
        if (path == dir / "empty") put_file(path, "");
        nes_netplay_identity_set_exe(path.c_str());
        EXPECT_STREQ(nes_netplay_build_id(), "0.2.0+unhashed");
        EXPECT_EQ(nes_netplay_build_fold(), 0u);
        uint8_t zero[32] = {};
        EXPECT_EQ(memcmp(nes_netplay_build_digest(), zero, 32), 0);
    }
    // The running executable hashes.
    nes_netplay_identity_set_exe(nullptr);
    // Six characters of version and plus sign and 12 hex digits make 18. The unhashed name has
    // only 14, so the length alone proves that a hash was made.
    EXPECT_EQ(strlen(nes_netplay_build_id()), 18u);
}

TEST(Identity, a_rom_that_cannot_be_read_keeps_the_earlier_hash) {
    temp_dir dir;
    put_file(dir / "rom", "abc");
    ASSERT_TRUE(nes_netplay_hash_rom((dir / "rom").c_str()));
    EXPECT_STREQ(nes_netplay_rom_sha256(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    uint32_t fold = nes_netplay_rom_fold();
    put_file(dir / "empty", "");
    // The last path is the directory itself, which opens no readable file contents. Unlike the
    // build identity, a failed ROM hash reports false and keeps the previous result.
    for (const std::string &path : {dir / "missing", dir / "empty", std::string(), dir.path}) {
        EXPECT_FALSE(nes_netplay_hash_rom(path.c_str())) << path;
        EXPECT_EQ(nes_netplay_rom_fold(), fold);
        EXPECT_EQ(strlen(nes_netplay_rom_sha256()), 64u);
    }
}

TEST(Identity, timing_profiles) {
    EXPECT_STREQ(nes_netplay_profile_name("LLE"), "cycle-lle-c1");
    EXPECT_STREQ(nes_netplay_profile_name("HLE"), "cycle-hle-c1");
    EXPECT_STREQ(nes_netplay_profile_name("lle"), "cycle-unsupported");
    EXPECT_STREQ(nes_netplay_profile_name(nullptr), "cycle-unsupported");
    EXPECT_EQ(nes_netplay_profile_bit("LLE"), 1u);
    EXPECT_EQ(nes_netplay_profile_bit("HLE"), 4u);
    EXPECT_EQ(nes_netplay_profile_bit("x"), 0u);
    // Accepted when the first two values are the same single profile bit and the third, a mask,
    // contains it: 1 lies in 3. The refusals below each break one condition: 3 has two bits set,
    // 256 is no known profile although it is in its mask, and 4 is not in 1.
    EXPECT_TRUE(nes_netplay_profile_ok(1, 1, 3));
    EXPECT_FALSE(nes_netplay_profile_ok(0, 1, 1));
    EXPECT_FALSE(nes_netplay_profile_ok(3, 3, 3));
    EXPECT_FALSE(nes_netplay_profile_ok(256, 256, 256));
    EXPECT_FALSE(nes_netplay_profile_ok(4, 4, 1));
}

}  // namespace
