// The window loop in this process under SDL's dummy drivers, against fake
// neighbours: online frames that are not admitted or are catch-up frames,
// the disk button and toast, input held back after the menu closes, and
// the launcher decision of the start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/netplay/netplay_internal.h"
#include "driver/script.h"
#include "net/session/netplay.h"
#include "platform/plat_user_folder.h"
#include "program/program.h"
#include "support/scratch.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/window.h"
#include "window/window_internal.h"

namespace {

// One script for every fake: what each pass sees, and a log of what the
// loop did.
struct script {
    int pass = 0;  // counted by qa_service, the pass's first neighbour call
    std::string log;
    std::vector<int> admits;  // per admission request: 0 wait, 1 frame, 2 catch-up frame
    size_t admit_at = 0;
    int frames = 0, max_frames = 1000;
    std::function<void(int pass)> each_pass;
    std::vector<uint8_t> frame_pads;
    int launcher_calls = 0;
    int launcher_result = 0;
    bool menu = false;
    std::string toast;
    int disk_buttons = 0;
};
script *S;

uint32_t picture[256 * 240];
const uint32_t *compose(int *w, int *h) {
    *w = 256;
    *h = 240;
    S->log += "P";
    return picture;
}
void run_frame() {
    S->frames++;
    S->log += "F";
}
void qa_service() { S->pass++; }
void qa_tick_holds() {
    if (S->each_pass) S->each_pass(S->pass);
}

cyc_window_services fakes() {
    cyc_window_services f = *cyc_window_services_default();
    f.run_frame = run_frame;
    f.compose = compose;
    f.qa_service = qa_service;
    f.qa_tick_holds = qa_tick_holds;
    f.replay_frame_begin = [](const uint8_t *, const uint8_t *, const uint8_t *after) {
        S->frame_pads.push_back(after[0]);
    };
    return f;
}

void reset_window(std::initializer_list<const char *> switches = {}) {
    cyc_window.config_path[0] = 0;
    cyc_window.exit_after = -1;
    cyc_window.hidden = cyc_window.uncapped = cyc_window.pause_unfocused = false;
    cyc_window.virtual_pad_path = nullptr;
    memset(cyc_window.qa_nes_holds, 0, sizeof cyc_window.qa_nes_holds);
    memset(cyc_window.qa_shortcut_holds, 0, sizeof cyc_window.qa_shortcut_holds);
    cyc_window_parse_option("--hidden", "");
    for (const char *s : switches) cyc_window_parse_option(s, "");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(WindowLoop, OnlineFramesWaitForAdmissionAndCatchUpSilently) {
    script s;
    S = &s;
    s.admits = {0, 0, 1, 2, 2, 1, 0, 1};
    cyc_window_services f = fakes();
    f.net_active = [] { return true; };
    f.net_admit = [](uint8_t, int32_t) {
        int a = S->admit_at < S->admits.size() ? S->admits[S->admit_at++] : 1;
        char entry[8];
        snprintf(entry, sizeof entry, "a%d ", a);
        S->log += entry;
        return (int32_t)(a != 0);
    };
    f.net_frame_is_replay = [] { return S->admits[S->admit_at - 1] == 2; };
    f.net_apply_input = [](uint8_t pads[2]) { pads[0] = pads[1] = 0; };
    f.net_match_over = [] { return S->admit_at >= S->admits.size(); };
    cyc_window_services_install(&f);
    reset_window({"--uncapped"});
    cyc_window_parse_option("--exit-after", "1000");
    EXPECT_EQ(cyc_window_run("online", 1), 3);
    cyc_window_services_install(nullptr);
    // The first P is the start-up's picture for the window size. A pass
    // without admission shows nothing; catch-up frames run unseen.
    EXPECT_EQ(s.log, "Pa0 a0 a1 FPa2 Fa2 Fa1 FPa0 a1 FP");
}

// The window's own neighbours for online play: the local seat plays the pad
// the session names, and the admission carries that pad with its extra bits.
TEST(WindowLoop, OnlineServicesTakeTheSessionsPlayerAndCarryPadAndExtraBits) {
    const cyc_window_services *d = cyc_window_services_default();
    EXPECT_EQ(d->net_input_player(), 0);  // no session
    EXPECT_EQ(d->net_admit(0x41, 6), 1);  // no session: every frame runs
    EXPECT_EQ(nes_netplay_s.local_row, 0x241);

    temp_dir dir;
    const std::string rom = dir / "rom.nes";
    put_file(rom, "NES\x1a not really a cartridge");
    nes_netplay_settings s;
    nes_netplay_settings_default(&s);
    s.enabled = 1;
    s.input_player = 1;
    strcpy(s.bind, "127.0.0.1:0");
    ASSERT_EQ(nes_netplay_start(&s, rom.c_str()), 0);
    EXPECT_EQ(d->net_input_player(), 1);
    nes_netplay_teardown();
    EXPECT_EQ(d->net_input_player(), 0);
}

TEST(WindowLoop, DiskButtonActsOncePerPressAndItsStatusIsShown) {
    script s;
    S = &s;
    s.each_pass = [](int pass) {
        cyc_window.qa_shortcut_holds[CYC_SHORTCUT_DISK] = pass == 2 || pass == 3 || pass == 5;
    };
    cyc_window_services f = fakes();
    f.disk_loaded = [] { return true; };
    f.disk_button = [](uint64_t, uint32_t) {
        S->disk_buttons++;
        return (int32_t)1;
    };
    f.disk_status = [](uint64_t, const char *label, char *title, size_t ts, char *text, size_t xs) {
        snprintf(title, ts, "DISK 1 SIDE A");
        snprintf(text, xs, "press %s", label);
        return true;
    };
    f.ui_set_toast = [](const char *title, const char *text) {
        S->toast = std::string(title ? title : "-") + "|" + (text ? text : "-");
    };
    cyc_window_services_install(&f);
    reset_window({"--uncapped"});
    cyc_window_parse_option("--exit-after", "8");
    EXPECT_EQ(cyc_window_run("disk", 1), 0);
    cyc_window_services_install(nullptr);
    EXPECT_EQ(s.disk_buttons, 2);
    EXPECT_EQ(s.toast, "DISK 1 SIDE A|press D / LB");
    EXPECT_EQ(s.frames, 8);
}

// Toasts that come together show one after the other, each for its own
// time; one that comes while none shows is shown at once.
TEST(WindowLoop, ToastsThatComeTogetherShowOneAfterTheOther) {
    cyc_window.toast_deadline = 0;
    cyc_window.toasts_waiting_count = 0;
    cyc_window_post_toast(1000, "FIRST", "one", 6000);
    cyc_window_post_toast(1000, "SECOND", "two", 10000);
    const struct {
        uint64_t now;
        const char *showing;  // "" when none is
    } steps[] = {
        {1000, "FIRST|one"}, {6999, "FIRST|one"}, {7000, "SECOND|two"}, {16999, "SECOND|two"}, {17000, ""},
    };
    for (const auto &step : steps) {
        cyc_window_next_toast(step.now);
        const bool showing = cyc_window.toast_deadline > step.now;
        EXPECT_EQ(showing ? std::string(cyc_window.toast_title) + "|" + cyc_window.toast_text : "", step.showing)
            << step.now;
    }
    cyc_window_post_toast(20000, "THIRD", "", 2500);
    EXPECT_STREQ(cyc_window.toast_title, "THIRD");
    EXPECT_EQ(cyc_window.toast_deadline, 22500u);
    cyc_window.toast_deadline = 0;
}

TEST(WindowLoop, InputIsHeldBackAfterTheMenuClosesUntilReleased) {
    script s;
    S = &s;
    s.each_pass = [](int pass) {
        S->menu = pass == 3 || pass == 4;
        cyc_window.qa_nes_holds[0][0] = pass <= 6 || pass >= 8;  // A
    };
    cyc_window_services f = fakes();
    f.ui_init = [](SDL_Window *, SDL_Renderer *, const cyc_ui_host *) { return true; };
    f.ui_visible = [] { return S->menu; };
    cyc_window_services_install(&f);
    reset_window({"--uncapped"});
    cyc_window_parse_option("--exit-after", "6");
    EXPECT_EQ(cyc_window_run("menu", 1), 0);
    cyc_window_services_install(nullptr);
    // Passes 3 and 4 run no frame; 5 and 6 hold A but it is held back; 7
    // releases it; from 8 on it reaches the game again.
    EXPECT_EQ(s.frame_pads, (std::vector<uint8_t>{0x80, 0x80, 0, 0, 0, 0x80}));
}

TEST(WindowLoop, TheInputScriptSetsThePadsFrameByFrame) {
    temp_dir dir;
    put_file(dir / "input.txt", "1 A\n3 2:B\n4 RIGHT\n");
    ASSERT_TRUE(cyc_script_read_input((dir / "input.txt").c_str()));
    cyc_script_window = 1;
    script s;
    S = &s;
    std::vector<uint8_t> second;
    static std::vector<uint8_t> *seen;
    seen = &second;
    cyc_window_services f = fakes();
    f.replay_frame_begin = [](const uint8_t *before, const uint8_t *, const uint8_t *) {
        S->frame_pads.push_back(before[0]);
        seen->push_back(before[1]);
    };
    cyc_window_services_install(&f);
    reset_window({"--uncapped"});
    cyc_window_parse_option("--exit-after", "6");
    EXPECT_EQ(cyc_window_run("script", 1), 0);
    cyc_window_services_install(nullptr);
    cyc_script_reset();
    EXPECT_EQ(s.frame_pads, (std::vector<uint8_t>{0, 0x80, 0x80, 0x80, 0x01, 0x01}));
    EXPECT_EQ(second, (std::vector<uint8_t>{0, 0, 0, 0x40, 0x40, 0x40}));
}

// A tapped Alt+Return (xdotool's "key alt+Return") switches full screen
// once, whether its four events come in one frame or Alt's press comes a
// frame before the rest (then the keyboard reads no key held when the
// frame's bindings are taken).
TEST(WindowLoop, ATappedAltReturnSwitchesFullScreen) {
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "Alt pressed a frame before" : "all in one frame");
        script s;
        S = &s;
        static bool split_now;
        split_now = split;
        s.each_pass = [](int pass) {
            auto key = [](SDL_Scancode scancode, bool down, uint16_t mod) {
                SDL_Event e = {};
                e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.scancode = scancode;
                e.key.keysym.mod = mod;
                SDL_PushEvent(&e);
            };
            if (pass == 2 || pass == 4) key(SDL_SCANCODE_LALT, true, KMOD_LALT);
            if (split_now ? (pass == 3 || pass == 5) : (pass == 2 || pass == 4)) {
                key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
                key(SDL_SCANCODE_RETURN, false, KMOD_LALT);
                key(SDL_SCANCODE_LALT, false, KMOD_NONE);
            }
        };
        static std::vector<int> fullscreen;
        fullscreen.clear();
        cyc_window_services f = fakes();
        f.run_frame = [] { fullscreen.push_back(cyc_settings_current()->fullscreen); };
        cyc_window_services_install(&f);
        reset_window({"--uncapped"});
        cyc_settings_current()->fullscreen = 0;
        cyc_window_parse_option("--exit-after", "6");
        EXPECT_EQ(cyc_window_run("tap", 1), 0);
        cyc_window_services_install(nullptr);
        EXPECT_EQ(fullscreen, split ? (std::vector<int>{0, 0, 1, 1, 0, 0}) : (std::vector<int>{0, 1, 1, 0, 0, 0}));
        cyc_settings_current()->fullscreen = 0;
    }
}

TEST(WindowStart, LauncherDecision) {
    temp_dir dir;
    script s;
    S = &s;
    cyc_window_services f = fakes();
    f.launcher_run = [](cyc_settings_record *, const char *, const game_module_descriptor *, char **, bool,
                        const cyc_launcher_launch *, const kui_mods_provider *) {
        S->launcher_calls++;
        return S->launcher_result;
    };
    cyc_window_services_install(&f);
    struct row {
        const char *env;  // null: unset
        int skip;
        bool forced;
        bool shown;
    };
    const row rows[] = {
        {nullptr, 0, false, true}, {"", 0, false, true},  {"0", 0, false, true},  {"0ff", 0, false, true},
        {"1", 0, false, false},    {"yes", 0, false, false}, {nullptr, 1, false, false}, {"1", 1, true, true},
    };
    std::string config = dir / "config.ini";
    std::string image = DEMO_ROM;
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.env ? r.env : "(unset)") + " skip " + std::to_string(r.skip));
        FILE *cfg = fopen(config.c_str(), "w");
        fprintf(cfg, "[Launcher]\nSkipLauncher = %d\n", r.skip);
        fclose(cfg);
        if (r.env) setenv("TOBRIN_NO_LAUNCHER", r.env, 1);
        else unsetenv("TOBRIN_NO_LAUNCHER");
        cyc_launcher_forced = r.forced;
        reset_window();
        cyc_window_parse_option("--config", config.c_str());
        s.launcher_calls = 0;
        char *game = image.data();
        EXPECT_EQ(cyc_window_prepare(&game, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(s.launcher_calls, r.shown ? 1 : 0);
        EXPECT_EQ(cyc_launcher_forced, 0);
    }
    // A quit from the launcher ends the start-up with its result.
    unsetenv("TOBRIN_NO_LAUNCHER");
    s.launcher_result = 1;
    FILE *cfg = fopen(config.c_str(), "w");
    fclose(cfg);
    reset_window();
    cyc_window_parse_option("--config", config.c_str());
    char *game = nullptr;
    EXPECT_EQ(cyc_window_prepare(&game, nullptr, nullptr, nullptr), 1);
    cyc_window_services_install(nullptr);
}

// A start-up with the fake services and the launcher skipped, undone at
// the end (the user folder a test chose included).
struct skipped_launcher {
    script s;
    cyc_window_services f = fakes();
    skipped_launcher() {
        S = &s;
        cyc_window_services_install(&f);
        setenv("TOBRIN_NO_LAUNCHER", "1", 1);
    }
    ~skipped_launcher() {
        plat_user_folder_set(nullptr);
        unsetenv("TOBRIN_NO_LAUNCHER");
        cyc_window_services_install(nullptr);
    }
};

// A config.ini that cannot be read whole (over 1 MiB here) is the user's
// all the same: it is never rewritten. The window says why and runs with the
// defaults; only a setting the user changes is written, beside it, and read
// back from there at the next start.
TEST(WindowStart, AnUnreadableConfigIsKeptAndChangedSettingsGoBesideIt) {
    temp_dir dir;
    skipped_launcher quiet;
    const std::string config = dir / "config.ini", beside = config + ".new";
    std::string text = "[Audio]\nVolume = 37\n";
    while (text.size() < 1100000) text += "# " + std::string(78, 'c') + "\n";
    put_file(config, text);
    std::string image = DEMO_ROM;
    auto start = [&](std::string *err) {
        reset_window();
        cyc_window_parse_option("--config", config.c_str());
        char *game = image.data();
        testing::internal::CaptureStderr();
        const int result = cyc_window_prepare(&game, nullptr, nullptr, nullptr);
        *err = testing::internal::GetCapturedStderr();
        return result;
    };
    auto save = [&]() {
        testing::internal::CaptureStderr();
        cyc_settings_save();
        return testing::internal::GetCapturedStderr();
    };

    std::string err;
    ASSERT_EQ(start(&err), 0);
    EXPECT_EQ(err, "cannot read " + config + ": larger than 1048576 bytes: it is kept as it is, and the settings "
                                              "start from their defaults\n");
    EXPECT_EQ(cyc_settings_current()->volume, 100);
    // On screen too: by the launcher at its top, or here by the window.
    EXPECT_EQ(cyc_window_settings_file_problem(),
              "Cannot read " + config + ": larger than 1048576 bytes: it is kept as it is. The settings start from their "
                                        "defaults; changed settings are written to " + beside + ".");
    const char *title = nullptr;
    EXPECT_EQ(cyc_window_take_settings_file_notice(&title), std::string(cyc_window_settings_file_problem()));
    EXPECT_STREQ(title, "SETTINGS FILE NOT READ");
    EXPECT_EQ(cyc_window_take_settings_file_notice(&title), nullptr);
    // The window saves at its end, and nothing changed: nothing is written.
    EXPECT_EQ(save(), "");
    EXPECT_EQ(slurp(config), text);
    EXPECT_FALSE(plat_file_exists(beside.c_str()));

    cyc_settings_current()->volume = 55;
    EXPECT_EQ(save(), "[cyc ui] " + config + " cannot be read and is kept as it is: the changed settings are written to " +
                          beside + "\n");
    EXPECT_EQ(save(), "");  // said once
    EXPECT_EQ(slurp(config), text);
    EXPECT_NE(slurp(beside).find("[Audio]\nEnabled = 1\nVolume = 55\n"), std::string::npos);

    ASSERT_EQ(start(&err), 0);
    EXPECT_EQ(err, "cannot read " + config + ": larger than 1048576 bytes: it is kept as it is, and the settings are "
                                              "read from " + beside + "\n");
    EXPECT_EQ(cyc_settings_current()->volume, 55);
    EXPECT_EQ(slurp(config), text);

    // A file the user can read again is the settings file again.
    put_file(config, "[Audio]\nVolume = 37\n");
    ASSERT_EQ(start(&err), 0);
    EXPECT_EQ(err, "");
    EXPECT_STREQ(cyc_window_settings_file_problem(), "");
    EXPECT_EQ(cyc_settings_current()->volume, 37);
    cyc_settings_current()->volume = 38;
    EXPECT_EQ(save(), "");
    EXPECT_NE(slurp(config).find("Volume = 38\n"), std::string::npos);
}

// A config.ini the player made read-only is the player's word that it is not
// to be written: the settings start from it and live in memory, the player
// is told once a run (on stderr, and on screen by the launcher or, without
// it, the window), and the file stays as it was, its mode too.
TEST(WindowStart, AReadOnlyConfigIsReadAndNeverWritten) {
    temp_dir dir;
    skipped_launcher quiet;
    const std::string config = dir / "config.ini", text = "[Audio]\nVolume = 37\n";
    put_file(config, text);
    ASSERT_EQ(chmod(config.c_str(), 0444), 0);
    std::string image = DEMO_ROM;
    auto start = [&](std::string *err) {
        reset_window();
        cyc_window_parse_option("--config", config.c_str());
        char *game = image.data();
        testing::internal::CaptureStderr();
        const int result = cyc_window_prepare(&game, nullptr, nullptr, nullptr);
        *err = testing::internal::GetCapturedStderr();
        return result;
    };
    auto save = [&](bool *saved) {
        testing::internal::CaptureStderr();
        *saved = cyc_settings_save();
        return testing::internal::GetCapturedStderr();
    };
    auto mode_of = [&] {
        struct stat st;
        return stat(config.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0u;
    };
    const std::string said =
        config + " is read-only: settings changed in this run are not written to it and last until the program ends";
    std::string err;
    ASSERT_EQ(start(&err), 0);
    EXPECT_EQ(err, said + "\n");
    EXPECT_EQ(cyc_settings_current()->volume, 37);
    EXPECT_TRUE(cyc_settings_read_only());
    const char *title = nullptr;
    EXPECT_EQ(cyc_window_take_settings_file_notice(&title), said);
    EXPECT_STREQ(title, "SETTINGS NOT KEPT");
    EXPECT_EQ(cyc_window_take_settings_file_notice(&title), nullptr);
    cyc_settings_current()->volume = 50;
    bool saved = false;
    EXPECT_EQ(save(&saved), "");
    EXPECT_TRUE(saved);
    EXPECT_EQ(slurp(config), text);
    EXPECT_EQ(mode_of(), 0444u);
    // The launcher back after a match: nothing said again.
    ASSERT_EQ(start(&err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(cyc_window_take_settings_file_notice(&title), nullptr);
    EXPECT_EQ(slurp(config), text);

    // Writable again (0644): written at the next start, its mode kept.
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
    ASSERT_EQ(start(&err), 0);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(cyc_settings_read_only());
    EXPECT_STREQ(cyc_window_settings_file_problem(), "");
    cyc_settings_current()->volume = 60;
    EXPECT_EQ(save(&saved), "");
    EXPECT_TRUE(saved);
    EXPECT_NE(slurp(config).find("Volume = 60\n"), std::string::npos);
    EXPECT_EQ(mode_of(), 0644u);
    // Made read-only while the program runs: from then on the same.
    ASSERT_EQ(chmod(config.c_str(), 0444), 0);
    const std::string before = slurp(config);
    cyc_settings_current()->volume = 70;
    EXPECT_EQ(save(&saved), "");
    EXPECT_TRUE(saved);
    EXPECT_TRUE(cyc_settings_read_only());
    EXPECT_EQ(slurp(config), before);
    cyc_settings_hold(nullptr, nullptr);
    cyc_window_note_settings_file(nullptr, nullptr, false);
}

// Starts the window side as a program in `folder` would, its settings path
// the default one: the result and what it said on stderr.
int start_in(const plat_user_folder &folder, std::string *err) {
    plat_user_folder_set(&folder);
    reset_window();
    std::string image = DEMO_ROM;
    char *game = image.data();
    testing::internal::CaptureStderr();
    const int result = cyc_window_prepare(&game, nullptr, nullptr, nullptr);
    *err = testing::internal::GetCapturedStderr();
    return result;
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    plat_list_dir(dir.c_str(), names);
    std::sort(names.begin(), names.end());
    return names;
}

// A program whose folder takes no files, with no data folder to go to, is
// played all the same: the settings start from a config.ini beside it and
// live in memory, the player is told once where nothing can be kept, and
// nothing is made there (no settings file, no mods folder).
TEST(WindowStart, NoFolderTakesFilesTheSettingsLiveInMemory) {
    temp_dir dir;
    skipped_launcher quiet;
    const std::string program = dir / "program";
    make_dirs(program);
    put_file(program + "/config.ini", "[Audio]\nVolume = 37\n");
    const plat_user_folder folder = {program, program, false, "the program's folder takes no new files"};
    std::string err;
    ASSERT_EQ(start_in(folder, &err), 0) << err;
    EXPECT_EQ(err, "Settings and saves cannot be kept: the program's folder takes no new files. They last until the "
                   "program ends.\n");
    EXPECT_EQ(cyc_settings_current()->volume, 37);
    // No launcher said it: the game window shows it once.
    EXPECT_STREQ(cyc_window_take_keeping_notice(), "The program's folder takes no new files.");
    EXPECT_EQ(cyc_window_take_keeping_notice(), nullptr);
    cyc_settings_current()->volume = 50;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cyc_settings_save());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(names_in(program), std::vector<std::string>{"config.ini"});
    EXPECT_EQ(slurp(program + "/config.ini"), "[Audio]\nVolume = 37\n");
    // Said once a run, also when the launcher comes back after a match.
    ASSERT_EQ(start_in(folder, &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(names_in(program), std::vector<std::string>{"config.ini"});
}

// Without a sound device and without a folder that takes files, with the
// launcher skipped, the window says both: no sound first, then where
// nothing is kept, neither dropped for the other.
TEST(WindowStart, NoSoundAndNothingKeptAreBothShown) {
    temp_dir dir;
    skipped_launcher quiet;
    const plat_user_folder folder = {dir.path, dir.path, false, "this test's folder takes no new files"};
    std::string err;
    ASSERT_EQ(start_in(folder, &err), 0) << err;
    script s;
    S = &s;
    static std::vector<std::string> shown;
    shown.clear();
    cyc_window_services f = fakes();
    f.ui_set_toast = [](const char *title, const char *text) {
        if (title && (shown.empty() || shown.back().rfind(title, 0) != 0))
            shown.push_back(std::string(title) + "|" + (text ? text : ""));
    };
    cyc_window_services_install(&f);
    reset_window({"--uncapped"});
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/nonexistent-tobrin/sound.raw", 1);
    cyc_window_parse_option("--exit-after", "2");
    EXPECT_EQ(cyc_window_run("game", 1), 0);
    cyc_window_services_install(nullptr);
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "NO SOUND|No sound device could be opened; the game runs silently.");
    // The second waits for the first's six seconds, then shows for ten.
    const uint64_t first_ends = cyc_window.toast_deadline;
    cyc_window_next_toast(first_ends);
    EXPECT_STREQ(cyc_window.toast_title, "SETTINGS AND SAVES NOT KEPT");
    EXPECT_STREQ(cyc_window.toast_text, "This test's folder takes no new files.");
    EXPECT_EQ(cyc_window.toast_deadline, first_ends + 10000);
    cyc_window.toast_deadline = 0;
}

// A config.ini beside a program whose folder takes no files gives the
// starting settings; the changes, and the lines of it the program does not
// know, go to the data folder's config.ini, which is read from then on. The
// program's own file is never written.
TEST(WindowStart, AConfigBesideAReadOnlyProgramGivesTheStartingSettings) {
    temp_dir dir;
    skipped_launcher quiet;
    const std::string program = dir / "program", data = dir / "data";
    make_dirs(program);
    make_dirs(data);
    const std::string beside = "[Display]\nWindowScale = 1\n[Video]\nVolume = 7\n";
    put_file(program + "/config.ini", beside);
    const plat_user_folder folder = {program, data, true, ""};
    std::string err;
    ASSERT_EQ(start_in(folder, &err), 0) << err;
    EXPECT_EQ(err, program + "/config.ini gives the starting settings; changed settings are kept in " + data +
                       "/config.ini\n");
    EXPECT_EQ(cyc_settings_current()->window_scale, 1);
    const std::string kept = slurp(data + "/config.ini");
    EXPECT_NE(kept.find("[Display]\nWindowScale = 1\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("[Video]\nVolume = 7\n"), std::string::npos) << kept;
    cyc_settings_current()->window_scale = 2;
    EXPECT_TRUE(cyc_settings_save());
    EXPECT_EQ(slurp(program + "/config.ini"), beside);

    ASSERT_EQ(start_in(folder, &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(cyc_settings_current()->window_scale, 2);
    EXPECT_EQ(names_in(program), std::vector<std::string>{"config.ini"});
}

TEST(WindowStart, QuickStatePath) {
    char out[1200];
    cyc_window.disk_program = false;
    cyc_window_set_game_path("/some/folder/x.nes");
    cyc_window_state_path(out, sizeof out);
    EXPECT_TRUE(std::string(out).ends_with("saves/x.cycstate")) << out;
    cyc_window_set_game_path(nullptr);
    cyc_window_state_path(out, sizeof out);
    EXPECT_TRUE(std::string(out).ends_with("saves/game.cycstate")) << out;
    cyc_window.disk_program = true;
    cyc_window_set_game_path(".hidden");
    cyc_window_state_path(out, sizeof out);
    EXPECT_TRUE(std::string(out).ends_with("saves/.hidden.state")) << out;
    cyc_window.disk_program = false;
}

}  // namespace

namespace {

uint32_t wide[320 * 240];

TEST(WindowZapper, AimSkipsTheMarginOfAWidePicture) {
    cyc_window_services f = *cyc_window_services_default();
    f.compose = [](int *w, int *h) {
        *w = 320;
        *h = 240;
        return (const uint32_t *)wide;
    };
    cyc_window_services_install(&f);
    SDL_Renderer *saved = cyc_window.renderer;
    cyc_window.renderer = nullptr;  // window coordinates are picture coordinates
    struct row {
        int x, y;
        int nes_x, nes_y, pic_x, pic_y;
    };
    const row rows[] = {
        {0, 100, -1, -1, 0, 100},     {31, 100, -1, -1, 31, 100}, {32, 100, 0, 100, 32, 100},
        {287, 239, 255, 239, 287, 239}, {288, 5, -1, -1, 288, 5},  {100, 240, -1, -1, -1, -1},
    };
    for (const row &r : rows) {
        int nx, ny, px, py;
        cyc_window_zapper_aim(r.x, r.y, &nx, &ny, &px, &py);
        EXPECT_EQ(nx, r.nes_x) << r.x;
        EXPECT_EQ(ny, r.nes_y) << r.x;
        EXPECT_EQ(px, r.pic_x) << r.x;
        EXPECT_EQ(py, r.pic_y) << r.x;
    }
    cyc_window.renderer = saved;
    cyc_window_services_install(nullptr);
}

}  // namespace

// While the match waits for the other player before its first frame the
// window is not left black: each wait step shows what it waits for, how long
// it has waited and the way back, and is presented.
TEST(WindowLoop, TheWaitForTheOtherPlayerIsShownWithTheWayBack) {
    script s;
    S = &s;
    static void (*hook)(uint32_t, uint32_t, void *) = nullptr;
    static void *hook_user = nullptr;
    static std::vector<std::string> shown;
    shown.clear();
    cyc_window_services f = fakes();
    f.net_set_wait_hook = [](void (*h)(uint32_t, uint32_t, void *), void *user) {
        hook = h;
        hook_user = user;
    };
    f.net_run_start = [] {
        EXPECT_NE(hook, nullptr);
        if (!hook) return (int32_t)-1;
        hook(2500, 30000, hook_user);
        S->log += "|";
        hook(7100, 30000, hook_user);
        return (int32_t)-1;  // the player pressed Escape
    };
    f.ui_set_toast = [](const char *title, const char *text) {
        if (title && text) shown.push_back(std::string(title) + "|" + text);
    };
    cyc_window_services_install(&f);
    reset_window();
    cyc_window_run("online", 1);
    cyc_window_services_install(nullptr);
    EXPECT_EQ(hook, nullptr) << "the hook is taken back after the wait";
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0],
              "CONNECTING|Waiting for the other player to connect (2 of 30 s). Press Escape to go back to the room.");
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "CONNECTING|Waiting for the other player to connect (7 of 30 s). Press Escape to go back to "
                        "the room."),
              shown.end());
    // Each wait step was presented: a picture before and after the marker.
    size_t mark = s.log.find('|');
    ASSERT_NE(mark, std::string::npos) << s.log;
    EXPECT_NE(s.log.substr(0, mark).find('P'), std::string::npos) << s.log;
    EXPECT_NE(s.log.substr(mark).find('P'), std::string::npos) << s.log;
}
