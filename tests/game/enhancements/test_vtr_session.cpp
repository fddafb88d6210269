// The netplay profile's session keys: what each key's apply refuses, a host
// text applied and written back, the restore at the end of a match, and
// seeded fuzz loops over the four parsers.
#include <string>

#include "driver/presentation.h"
#include "driver/session_text.h"
#include "net/session/netplay.h"
#include "support/rng.h"
#include "vtr_machine.h"

namespace {

struct Session : VtrTest {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), false));  // an MMC3: extra scanlines allowed
        cyc_presentation_set_mode(0);
        cyc_presentation_set_drawable(768, 720);
    }
    void TearDown() override {
        ::testing::internal::CaptureStderr();
        nes_session_reset_all();
        ::testing::internal::GetCapturedStderr();
        VtrTest::TearDown();
    }
};

// The digest of the embedded character art.
const std::string our_sheet = "29aacb1cacf0d7e67f10788e31e51ff85da29407627db0e4e23f4d2f1e26051c";

std::string key(void (*getter)(char *, int)) {
    char buf[128];
    getter(buf, sizeof buf);
    return buf;
}

TEST_F(Session, each_key_refuses_malformed_and_out_of_range_values) {
    const std::string zeros(64, '0'), short_zeros(63, '0'), other = short_zeros + "1";
    const struct {
        int (*apply)(const char *);
        const char *value;
        int ok;
    } cases[] = {
        {vtr_session_timing_apply, "0:0", 1},
        {vtr_session_timing_apply, "0:262", 1},
        {vtr_session_timing_apply, "1:262", 0},  // the machine is NTSC
        {vtr_session_timing_apply, "0:261", 0},
        {vtr_session_timing_apply, "0:-5", 0},  // "%u" would take it
        {vtr_session_timing_apply, "0:262x", 0},
        {vtr_session_timing_apply, "0", 0},
        {vtr_session_timing_apply, " 0:0", 0},
        {vtr_session_timing_apply, "", 0},
        {vtr_session_timing_apply, nullptr, 0},
        {vtr_session_vw_apply, "864", 1},
        {vtr_session_vw_apply, "256", 1},
        {vtr_session_vw_apply, "427", 0},
        {vtr_session_vw_apply, "255", 0},
        {vtr_session_vw_apply, "866", 0},
        {vtr_session_vw_apply, "+426", 0},
        {vtr_session_vw_apply, "426 ", 0},
        {vtr_session_vw_apply, "99999999999999999999", 0},
        {vtr_session_vw_apply, nullptr, 0},
        {vtr_session_vtr_apply, "2:1:0:0:1:1:1:0:0:0:0:0:7:", 0},  // trailing ':'
        {vtr_session_vtr_apply, "2:1:0:0:1:1:1:0:0:0:0:7", 0},     // twelve numbers
        {vtr_session_vtr_apply, "2:0:0:0:0:1:1:0:0:0:0:0:7", 0},   // no co-op
        {vtr_session_vtr_apply, "2:1:0:0:0:1:1:0:0:0:0:0:7", 0},   // co-op without Shadon
        {vtr_session_vtr_apply, "3:1:0:0:1:1:1:0:0:0:0:0:7", 0},
        {vtr_session_vtr_apply, "2:1:0:0:1:1:1:0:0:0:0:0:8", 0},
        {vtr_session_vtr_apply, "2:1:2:0:1:1:1:0:0:0:0:0:7", 0},
        {vtr_session_vtr_apply, "2:1:0:0:1:1:1:0:0:0:100:0:7", 0},
        {vtr_session_vtr_apply, "2:1:0:0:1:1:1:0:0:0:263:0:7", 0},
        {vtr_session_vtr_apply, "2:1:0:0:1:1:1:0:0:0:0:-1:7", 0},
        {vtr_session_vtr_apply, "2:1:0:0:1:1:1:0:0:0:0:0:07x", 0},
        {vtr_session_sheet_apply, our_sheet.c_str(), 1},
        {vtr_session_sheet_apply, zeros.c_str(), 0},
        {vtr_session_sheet_apply, short_zeros.c_str(), 0},
        {vtr_session_sheet_apply, other.c_str(), 0},
    };
    for (const auto &c : cases) {
        vtr_session_forget();
        EXPECT_EQ(c.apply(c.value), c.ok) << (c.value ? c.value : "(null)");
    }
}

TEST_F(Session, a_personal_view_needs_the_stock_width) {
    ASSERT_EQ(vtr_session_vw_apply("426"), 1);
    EXPECT_EQ(vtr_session_vtr_apply("2:1:1:0:1:1:1:0:0:0:0:0:7"), 0);
    ASSERT_EQ(vtr_session_vw_apply("256"), 1);
    EXPECT_EQ(vtr_session_vtr_apply("2:1:1:0:1:1:1:0:0:0:0:0:7"), 1);
}

TEST_F(Session, a_coop_poke_on_the_command_line_refuses_the_profile) {
    vtr_note_cli_option("--vtr-coop-poke");
    EXPECT_EQ(vtr_session_vtr_apply("2:1:0:0:1:1:1:0:0:0:0:0:7"), 0);
    EXPECT_FALSE(vtr_netplay_profile_applied());
}

TEST_F(Session, a_host_text_is_applied_and_the_getters_write_it_back) {
    // The host offers co-op with weapons and the extra scanlines, wide at 426.
    int count = 0;
    const nes_session_key *keys = nes_session_keys(&count);
    ASSERT_STREQ(keys[0].name, "input");
    char input[96];
    keys[0].getter(input, sizeof input);
    const std::string host = "nes-session/1\ninput=" + std::string(input) +
                             "\ntiming=0:262\nvw=426\nvtr=2:1:0:1:1:0:1:1:1:1:262:1:7\nsheet=" + our_sheet +
                             "\n";
    char message[256] = "";
    ASSERT_EQ(nes_session_apply_text(host.c_str(), message, sizeof message), 1) << message;
    EXPECT_TRUE(vtr_netplay_profile_active());
    char text[512];
    nes_session_write_text(text, sizeof text);
    EXPECT_EQ(std::string(text), host);
    EXPECT_EQ(cyc_presentation_width(), 426);
    EXPECT_EQ(cyc_machine_extra_scanlines(), 262u);
    EXPECT_TRUE(vtr_weapon_cycle_enabled());
    EXPECT_EQ(vtr_netplay_width_or(300), 426);
    // A host applies its text before its session has a slot: it plays the
    // pad of seat 0.
    EXPECT_EQ(nes_netplay_input_player_override(), 0);
    // The profile locks the options but the view; the menu's wait row too.
    EXPECT_FALSE(vtr_apply_game_option(nullptr, "--weapon-cycle", "off"));
    EXPECT_FALSE(vtr_setting_set(nullptr, &vtr_settings[1], 0));
}

TEST_F(Session, the_reset_restores_once_and_prints_one_line) {
    const std::string before = key(vtr_session_vtr_write);
    ASSERT_EQ(vtr_session_vw_apply("256"), 1);
    ASSERT_EQ(vtr_session_vtr_apply("2:1:1:0:1:1:1:1:0:0:0:1:7"), 1);
    EXPECT_NE(key(vtr_session_vtr_write), before);
    EXPECT_EQ(key(vtr_session_vw_write), "256");
    ::testing::internal::CaptureStderr();
    nes_session_reset_all();  // "timing", "vw" and "vtr" each restore
    nes_session_reset_all();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("VTR_NET_RESTORE applied=1 expected=" + before + " actual=" + before), 0u) << err;
    EXPECT_EQ(err.find("VTR_NET_RESTORE", 1), std::string::npos) << err;
    EXPECT_NE(err.find(" cli=0\n"), std::string::npos) << err;
    EXPECT_EQ(key(vtr_session_vtr_write), before);
    EXPECT_FALSE(vtr_netplay_profile_applied());
    EXPECT_FALSE(vtr_coop_active());
    // The next match starts from the stock width, not this one's.
    EXPECT_EQ(vtr_netplay_width_or(320), 320);
    ASSERT_EQ(vtr_session_vtr_apply("2:1:1:0:1:1:1:1:0:0:0:1:7"), 1);
    EXPECT_EQ(vtr_netplay_width_or(320), 256);
}

TEST_F(Session, host_getters_offer_the_effective_set) {
    EXPECT_EQ(key(vtr_session_timing_write), "0:0");
    EXPECT_EQ(key(vtr_session_timing_write_local), "0:0");
    EXPECT_EQ(key(vtr_session_vw_write_local), "256");
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--wide", "on"));
    // Wide on with a stock window offers 426.
    EXPECT_EQ(key(vtr_session_vw_write_local), "426");
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop", "on"));
    EXPECT_EQ(key(vtr_session_vtr_write_local), "2:1:0:0:1:1:1:0:1:0:0:0:7");
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop-view", "split"));
    EXPECT_EQ(key(vtr_session_vw_write), "256");
    EXPECT_EQ(key(vtr_session_vw_write_local), "256");
    char small[64];
    vtr_session_sheet_write(small, sizeof small);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(key(vtr_session_sheet_write), our_sheet);
}

// Random texts over the parsers' alphabet: whatever a key takes, its getter
// or the value itself reads back in canonical form, and nothing is taken
// that the key's rules refuse.
TEST_F(Session, fuzzed_values_never_break_the_rules) {
    test_rng rng{0x5EED0049};
    const char alphabet[] = "0123456789:-+ x2627";
    for (int i = 0; i < 4000; i++) {
        std::string v;
        const int n = int(rng.next() % 40);
        for (int k = 0; k < n; k++) v += alphabet[rng.next() % (sizeof alphabet - 1)];
        if (i % 4 == 0) v = "2:1:" + v;  // near the "vtr" form
        vtr_session_forget();
        if (vtr_session_timing_apply(v.c_str())) {
            EXPECT_TRUE(v == "0:0" || v == "0:262") << v;
        }
        if (vtr_session_vw_apply(v.c_str())) {
            const int w = std::stoi(v);
            EXPECT_TRUE(w % 2 == 0 && w >= 256 && w <= 864) << v;
        }
        vtr_session_forget();
        vtr_settings_reset_defaults();
        if (vtr_session_vtr_apply(v.c_str())) {
            EXPECT_TRUE(vtr_netplay_profile_active()) << v;
            EXPECT_TRUE(vtr_coop_active()) << v;
            ::testing::internal::CaptureStderr();
            vtr_session_restore();
            ::testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(vtr_session_sheet_apply(v.c_str()), 0) << v;
    }
}

}  // namespace
