// The binding model: each console's edits land in its own file and nowhere
// else, labels follow what the files hold, and pads are assigned as they are
// plugged in and out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <vector>

#include "driver/run_program.h"
#include "input_fixture.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/pad_binds.h"
#include "launcher/core/psx_keybinds.h"
#include "platform/plat.h"

namespace {

// Every file below the working folder with its bytes.
std::map<std::string, std::string> files_of(const std::string &dir) {
    std::map<std::string, std::string> out;
    std::vector<std::string> names;
    plat_list_dir(dir.c_str(), names);
    for (const std::string &n : names) out[n] = slurp(dir + "/" + n);
    return out;
}

std::vector<std::string> changed(const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b) {
    std::vector<std::string> out;
    for (const auto &[name, bytes] : b)
        if (!a.count(name) || a.at(name) != bytes) out.push_back(name);
    for (const auto &[name, bytes] : a)
        if (!b.count(name)) out.push_back(name);
    return out;
}

constexpr int32_t KEY_K = 14;  // SDL scancode of K

kui_model &loaded(const char *console, const std::string &config = "", const std::string &bindings = "") {
    pad_binds_release_stores();
    kui_model &m = preset_model(console, [](kui_host_desc &d) { d.max_players = 8; });
    kui_bind_load_all(&m, config.c_str(), bindings.c_str());
    return m;
}

TEST(KuiBind, EachConsolesKeyEditLandsInItsOwnFile) {
    struct row {
        const char *console;
        int action;
        const char *file;
    } rows[] = {
        {"psx", 4, "keybinds.ini"},     {"n64", 0, "input.cfg"}, {"nes", 4, "keybinds.ini"},
        {"genesis", 4, "settings.ini"}, {"gb", 4, "runtime_prefs.ini"}, {"snes", 4, "keybinds.ini"},
        {"gba", 4, "keybinds.ini"},     {"smsgg", 4, "keybinds.ini"},
    };
    // The generic file's module keeps its keys across loads: each row sets
    // a key of its own (G, H, ...).
    int32_t code = 10;
    for (const row &r : rows) {
        SCOPED_TRACE(r.console);
        scratch_cwd cwd;
        kui_model &m = loaded(r.console);
        auto before = files_of(cwd.dir.path);
        kui_bind_set_key(&m, 1, r.action, ++code);
        std::string name(1, char('A' + code - 4));
        EXPECT_EQ(changed(before, files_of(cwd.dir.path)), std::vector<std::string>{r.file});
        EXPECT_EQ(m.key_labels[0][r.action], name);
        // A fresh load reads the key back from the file.
        kui_bind_load_all(&m, "", "");
        EXPECT_EQ(m.key_labels[0][r.action], name);
        // Out of range: nothing anywhere.
        before = files_of(cwd.dir.path);
        for (int p : {0, 9, -1}) kui_bind_set_key(&m, p, r.action, 5);
        for (int a : {-1, 24, 30}) kui_bind_set_key(&m, 1, a, 5);
        EXPECT_TRUE(changed(before, files_of(cwd.dir.path)).empty());
    }
}

TEST(KuiBind, BindingsPathRoutesOnlyTheConsolesThatUseIt) {
    scratch_cwd cwd;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    kui_model &psx = loaded("psx", "", cwd / "sub/my.ini");
    EXPECT_STREQ(kui_bind_psx_pad_map_path(), (cwd / "sub/input.ini").c_str());
    kui_bind_set_key(&psx, 1, 0, KEY_K);
    EXPECT_TRUE(plat_file_exists("sub/my.ini"));
    EXPECT_TRUE(plat_file_exists("sub/input.ini"));
    // The generic consoles keep to the working folder's keybinds.ini.
    for (const char *console : {"snes", "gba", "smsgg"}) {
        kui_model &m = loaded(console, "", cwd / "sub/other.ini");
        kui_bind_set_key(&m, 2, 0, KEY_K);
        EXPECT_FALSE(plat_file_exists("sub/other.ini")) << console;
        EXPECT_TRUE(plat_file_exists("keybinds.ini")) << console;
    }
    // A pad map whose path would be cut is not used at all.
    std::string deep = cwd / (std::string(1000, 'd') + "/keybinds.ini");
    kui_model &m = loaded("psx", "", deep);
    EXPECT_STREQ(kui_bind_psx_pad_map_path(), "");
    kui_set_input_source(&m, 0, 2, 0, "Pad", "guid1");
    kui_bind_set_pad_binding(&m, 1, 4, 1, 0, 0);
    EXPECT_STREQ(m.pad_labels[0][4], "(unbound)");
}

TEST(KuiBind, HostKeptNesBindingsTouchNoFile) {
    scratch_cwd cwd;
    put_file("config.ini", "[KeyMap]\nPause = F2\n");
    pad_binds_release_stores();
    kui_model &m = preset_model("nes", [](kui_host_desc &d) { d.host_keeps_bindings = 1; });
    strcpy(m.key_labels[0][0], "mine");
    kui_bind_load_all(&m, "config.ini", "");
    kui_bind_refresh_all_rows(&m);
    kui_bind_set_key(&m, 1, 0, KEY_K);
    kui_bind_reset_player(&m, 1);
    kui_bind_nes_set_camera_key(&m, 0, KEY_K);
    EXPECT_STREQ(m.key_labels[0][0], "mine");
    EXPECT_STREQ(m.hotkey_labels[2], "F2");
    auto files = files_of(cwd.dir.path);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files["config.ini"], "[KeyMap]\nPause = F2\n");
}

TEST(KuiBind, FailedWritesKeepTheLabel) {
    scratch_cwd cwd;
    kui_model &m = loaded("snes");
    std::string label = m.key_labels[0][4];
    ASSERT_EQ(remove("keybinds.ini"), 0);
    ASSERT_EQ(mkdir("keybinds.ini", 0755), 0);
    kui_bind_set_key(&m, 1, 4, KEY_K);
    EXPECT_EQ(m.key_labels[0][4], label);

    kui_model &g = loaded("gb");
    std::string alt = g.key_labels_alt[0][1];
    ASSERT_EQ(mkdir("runtime_prefs.ini", 0755), 0);
    kui_bind_set_key_slot(&g, 1, 1, 1, KEY_K);
    EXPECT_EQ(g.key_labels_alt[0][1], alt);
}

TEST(KuiBind, RangesOfEachConsole) {
    scratch_cwd cwd;
    kui_model &g = loaded("genesis");
    auto before = files_of(cwd.dir.path);
    kui_bind_reset_player(&g, 3);  // the launcher edits players 1 and 2
    kui_bind_set_key(&g, 3, 0, KEY_K);
    EXPECT_TRUE(changed(before, files_of(cwd.dir.path)).empty());
    kui_bind_set_pad_binding(&g, 2, 0, 2, 1, -1);
    EXPECT_STREQ(g.pad_labels[1][0], "lefty-");
    kui_model &gb = loaded("gb");
    kui_bind_set_key_slot(&gb, 1, 2, 1, KEY_K);
    EXPECT_STREQ(gb.key_labels_alt[0][2], "K");
    kui_bind_set_key_slot(&gb, 2, 2, 1, KEY_K);
    kui_bind_set_key_slot(&gb, 1, 8, 1, KEY_K);
    kui_bind_set_key_slot(&gb, 1, 2, 2, 5);
    EXPECT_STREQ(gb.key_labels_alt[0][2], "K");
}

TEST(KuiBind, FallbackPadNames) {
    struct row {
        const char *id, *name;
    } rows[] = {{"", "Controller"},
                {"1234567", "Controller 1234567"},
                {"12345678", "Controller \xe2\x80\xa6" "12345678"},
                {"030000005e0400008e02000010010000", "Controller \xe2\x80\xa6" "10010000"}};
    for (const row &r : rows) {
        char out[64];
        kui_bind_fallback_pad_name(r.id, out, sizeof out);
        EXPECT_STREQ(out, r.name);
    }
}

kui_gamepad_info pad(int32_t id, const char *name, const char *guid) {
    kui_gamepad_info p{};
    p.instance_id = id;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

TEST(KuiBind, PlayStationPadsFollowThePlugs) {
    scratch_cwd cwd;
    kui_model &m = loaded("psx");
    m.settings.multitap = 1;
    for (int i : {0, 1, 2}) kui_set_input_source(&m, i, 2, 0, nullptr, nullptr);
    kui_gamepad_info one[] = {pad(0, "Gamepad", "aaaa0000aaaa0000")};
    // Two players on the one pad there is; the SDL name "Gamepad" is no name.
    kui_bind_psx_assign_pads(&m, one, 1);
    EXPECT_STREQ(m.settings.device_guid[0], "aaaa0000aaaa0000");
    EXPECT_STREQ(m.settings.device_guid[1], "aaaa0000aaaa0000");
    EXPECT_EQ(m.pad_instance[0], 0);
    EXPECT_STREQ(m.pad_name[0], "Gamepad");
    kui_bind_psx_refresh_pad_names(&m);
    EXPECT_STREQ(m.pad_name[0], "Controller \xe2\x80\xa6" "aaaa0000");
    // A second pad plugged in: player 3 takes it, named as it reports.
    kui_gamepad_info two[] = {one[0], pad(4, "Pad Four", "bbbb")};
    kui_set_input_source(&m, 2, 2, 0, nullptr, nullptr);
    kui_bind_psx_assign_pads(&m, two, 2);
    EXPECT_STREQ(m.settings.device_guid[2], "bbbb");
    EXPECT_EQ(m.pad_instance[2], 4);
    EXPECT_STREQ(m.pad_name[2], "Pad Four");
    // Unplugged: the pad is kept, its instance gone.
    kui_bind_psx_assign_pads(&m, one, 1);
    EXPECT_STREQ(m.settings.device_guid[2], "bbbb");
    EXPECT_EQ(m.pad_instance[2], 0);
    EXPECT_STREQ(m.pad_name[2], "Pad Four");  // remembered in input.ini when it was noted
    // Players 1 and 3 on one pad, player 2 on another: forgetting player 1's
    // pad sends 1 and 3 to the keyboard; player 2 keeps its pad.
    strcpy(m.settings.device_guid[1], "bbbb");
    strcpy(m.settings.device_guid[2], "aaaa0000aaaa0000");
    kui_bind_psx_forget_pad(&m, 1);
    EXPECT_EQ(m.settings.input_source[0], 1);
    EXPECT_EQ(m.settings.input_source[2], 1);
    EXPECT_STREQ(m.settings.device_guid[0], "");
    EXPECT_STREQ(m.settings.device_guid[2], "");
    EXPECT_EQ(m.settings.input_source[1], 2);
    EXPECT_STREQ(m.settings.device_guid[1], "bbbb");
    kui_set_input_source(&m, 2, 2, 4, "Pad Four", "bbbb");
    // With nothing plugged in, a gamepad player takes a remembered pad.
    kui_set_input_source(&m, 3, 2, 0, nullptr, nullptr);
    kui_bind_psx_assign_pads(&m, nullptr, 0);
    EXPECT_STREQ(m.settings.device_guid[3], "");  // bbbb is player 3's
    kui_bind_psx_forget_pad(&m, 3);
    kui_set_input_source(&m, 3, 2, 0, nullptr, nullptr);
    kui_bind_psx_assign_pads(&m, two, 2);
    EXPECT_STREQ(m.settings.device_guid[3], "aaaa0000aaaa0000");
    // Saving at exit writes the name and dead zone.
    m.settings.deadzone[3] = 250;
    kui_bind_save_all(&m, two, 2);
    m.pad_name[3][0] = 0;
    kui_bind_psx_load_pad_slot(&m, 3);
    EXPECT_EQ(m.settings.deadzone[3], 100);
    EXPECT_STREQ(m.pad_name[3], "Controller \xe2\x80\xa6" "aaaa0000");
    kui_bind_psx_rename_pad(&m, 4, "Mine");
    kui_bind_psx_assign_pads(&m, two, 2);
    EXPECT_STREQ(m.pad_name[3], "Mine");
    EXPECT_EQ(kui_bind_psx_pad_has_custom_name("aaaa0000aaaa0000"), 1);
}

TEST(KuiBind, TwoSnesPlayersOnTwoPads) {
    scratch_cwd cwd;
    put_file("config.ini",
             "[Controller.bbbb]\nControls = B, A, Y, X, L1, R1, Select, Start, Up, Down, Left, Right\n"
             "Deadzone = 30\nName = Blue\n");
    kui_model &m = loaded("snes", "config.ini");
    kui_set_input_source(&m, 0, 2, 0, nullptr, nullptr);
    kui_set_input_source(&m, 1, 2, 0, nullptr, nullptr);
    kui_gamepad_info pads[] = {pad(0, "Red Pad", "aaaa"), pad(1, "Blue Pad", "bbbb")};
    kui_bind_snes_assign_pads(&m, pads, 2);
    EXPECT_STREQ(m.settings.device_guid[0], "aaaa");
    EXPECT_STREQ(m.settings.device_guid[1], "bbbb");
    EXPECT_STREQ(m.pad_name[0], "Red Pad");
    EXPECT_STREQ(m.pad_name[1], "Blue");
    EXPECT_EQ(m.settings.deadzone[1], 30);
    EXPECT_NE(slurp("config.ini").find("ControlsP2 = B, A, Y, X"), std::string::npos);
    EXPECT_EQ(kui_bind_snes_set_pad_binding(&m, 0, 4, 1, 3, 0), 1);
    EXPECT_EQ(kui_bind_snes_set_pad_binding(&m, 0, 4, 1, 30, 0), 0);
    kui_bind_snes_rename_pad(&m, 1, "Red");
    kui_bind_snes_save_pad_profile(&m, 1);
    std::string config = slurp("config.ini");
    EXPECT_NE(config.find("[Controller.aaaa]\nName = Red\nNameCustom = 1\nControls = "), std::string::npos) << config;
    kui_bind_snes_forget_pad(&m, 2);
    config = slurp("config.ini");
    EXPECT_NE(config.find("Deadzone = \nName = \nNameCustom = 0\n"), std::string::npos) << config;
}

}  // namespace

namespace {

// kui_probe bindings over each console's fixture files, as the launcher
// window loads them; the files the load makes are the console's own.
TEST(KuiBind, ProbeGoldensPerConsole) {
    struct row {
        const char *console;
        std::vector<std::string> files;  // in the folder afterwards
    } rows[] = {
        {"psx", {"input.ini", "keybinds.ini"}}, {"n64", {"input.cfg", "input.ini"}}, {"nes", {"keybinds.ini"}},
        {"genesis", {"settings.ini"}},          {"gb", {"runtime_prefs.ini"}},       {"snes", {"config.ini", "keybinds.ini"}},
        {"gba", {"keybinds.ini"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.console);
        scratch_cwd cwd;
        temp_dir out;
        std::string fixtures = std::string(KUI_BINDINGS_FIXTURES) + "/" + r.console;
        std::vector<std::string> names;
        plat_list_dir(fixtures.c_str(), names);
        for (const std::string &n : names) put_file(cwd / n, slurp(fixtures + "/" + n));
        program_result p = run_program(std::string(TOBRIN_TEST_BIN) + "/kui_probe",
                                       {"bindings", r.console, "--config", "config.ini"}, out);
        ASSERT_EQ(p.status, 0) << p.err;
        std::string golden = std::string(KUI_GOLDEN_DIR) + "/bindings/" + r.console + ".txt";
        EXPECT_EQ(p.out, slurp(golden)) << golden;
        std::vector<std::string> files;
        for (const auto &[name, bytes] : files_of(cwd.dir.path)) files.push_back(name);
        EXPECT_EQ(files, r.files);
    }
}

}  // namespace
