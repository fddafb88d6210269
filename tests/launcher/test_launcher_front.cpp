// The launcher's front door without a display: the rules behind the
// window's size and scales, the mouse scaling of the loop, pictures and the
// colour key, the script driver's commands and its position across runs,
// boot timing, gamepad slots (SDL's virtual controllers), and this game's
// entry: the settings copies both ways, its description and host action
// rows, and a launcher that cannot open.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/screen_kit.h"
#include "launcher/core/kui_atlas.h"
#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_boot.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_settings.h"
#include "program/launcher.h"
#include "net/lobby/kest_netplay.h"
#include "support/scratch.h"
#include "window/services.h"
#include "window/settings.h"

namespace {

// ---- Window size and scales ---------------------------------------------------

TEST(LauncherPlatform, FitsTheRequestIntoUsableBounds) {
    struct row {
        int w, h, bw, bh, want_w, want_h;
    } rows[] = {
        {1100, 880, 1000, 700, 820, 636},    // f = 0.7227: 795 raised to 820
        {1100, 880, 1920, 1080, 1100, 880},  // fits as it is
        {1100, 880, 0, 0, 1100, 880},        // no bounds
        {1100, 880, 700, 500, 545, 436},     // too small to raise to 820 x 600
        {1100, 880, 64, 900, 1100, 880},     // nothing available
    };
    for (const row &r : rows) {
        int w = 0, h = 0;
        kui_fit_size_to_bounds(r.w, r.h, r.bw, r.bh, &w, &h);
        EXPECT_EQ(w, r.want_w) << r.bw << "x" << r.bh;
        EXPECT_EQ(h, r.want_h) << r.bw << "x" << r.bh;
    }
    int w = 0, h = 0;
    EXPECT_TRUE(kui_parse_bounds("1000x700", &w, &h));
    EXPECT_EQ(w, 1000);
    EXPECT_FALSE(kui_parse_bounds("0x700", &w, &h));
    EXPECT_FALSE(kui_parse_bounds("wide", &w, &h));
}

TEST(LauncherPlatform, ScalesOfHighDpiDisplays) {
    // A drawable twice the window: scale 2, laid out in window units.
    kui_metrics m = kui_compute_metrics(1100, 880, 2200, 1760, 0, 0);
    EXPECT_FLOAT_EQ(m.scale, 2);
    EXPECT_EQ(m.width, 1100);
    EXPECT_FLOAT_EQ(m.coord_scale, 1);
    // A window measured in pixels at 144 DPI.
    m = kui_compute_metrics(1650, 1320, 1650, 1320, 144, 0);
    EXPECT_FLOAT_EQ(m.scale, 1.5f);
    EXPECT_EQ(m.width, 1100);
    EXPECT_FLOAT_EQ(m.coord_scale, 1.5f);
    // A forced scale of 2 on a plain display.
    m = kui_compute_metrics(2200, 1760, 2200, 1760, 96, 2);
    EXPECT_EQ(m.width, 1100);
    EXPECT_FLOAT_EQ(m.coord_scale, 2);
    m = kui_compute_metrics(1100, 880, 1100, 880, 96, 0);
    EXPECT_FLOAT_EQ(m.scale, 1);
    EXPECT_EQ(m.width, 1100);

    for (const char *ignored : {"1", "5", "x", ""}) {
        setenv("LNG_FORCE_SCALE", ignored, 1);
        EXPECT_EQ(kui_forced_scale(), 0) << ignored;
    }
    setenv("LNG_FORCE_SCALE", "2", 1);
    EXPECT_EQ(kui_forced_scale(), 2);
    unsetenv("LNG_FORCE_SCALE");
}

TEST(LauncherLoop, MousePositionsAreDividedByTheCoordinateScale) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.x = 400;
    e.button.y = 300;
    kui_scale_mouse_event(&e, 2);
    EXPECT_EQ(e.button.x, 200);
    EXPECT_EQ(e.button.y, 150);
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 301;
    e.motion.y = 151;
    e.motion.xrel = -3;
    e.motion.yrel = 5;
    kui_scale_mouse_event(&e, 1.5f);
    EXPECT_EQ(e.motion.x, 200);
    EXPECT_EQ(e.motion.y, 100);
    EXPECT_EQ(e.motion.xrel, -2);
    EXPECT_EQ(e.motion.yrel, 3);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = 99;
    kui_scale_mouse_event(&e, 2);
    EXPECT_EQ(e.key.keysym.sym, 99);
}

// While something moves (or within a second of input) the loop waits at most
// what is left of a 16 ms frame; otherwise it sleeps up to half a second,
// which an event ends at once.
TEST(LauncherLoop, WaitsAFrameWhileSomethingMovesAndSleepsWhenNothingDoes) {
    struct row {
        bool animating;
        uint64_t now, last_active, frame_start;
        int wait;
    } rows[] = {
        {true, 10000, 0, 0, KUI_FRAME_MS},          // before the first frame
        {true, 10000, 0, 9995, KUI_FRAME_MS - 5},   // the last frame took 5 ms
        {true, 10000, 0, 9980, 0},                  // it took longer than a frame
        {false, 10000, 9500, 9995, KUI_FRAME_MS - 5},  // input half a second ago
        {false, 10000, 9001, 9990, KUI_FRAME_MS - 10}, // just inside the second
        {false, 10000, 9000, 9990, KUI_IDLE_WAIT_MS},  // a second after input
        {false, 10000, 0, 9990, KUI_IDLE_WAIT_MS},
        {false, 10000, 10005, 9990, KUI_FRAME_MS - 10},  // input stamped after now
    };
    for (const row &r : rows)
        EXPECT_EQ(kui_frame_wait_ms(r.animating, r.now, r.last_active, r.frame_start), r.wait)
            << r.animating << " " << r.now << " " << r.last_active << " " << r.frame_start;
}

// A window closed with nothing chosen resumes the game it was opened over
// (its mods committing the selection first) or closes the launcher; an
// action chosen before stands. Play and host actions keep the bindings.
TEST(LauncherLoop, ClosingTheWindowResumesAGameOrClosesAndAChosenActionStands) {
    struct row {
        bool in_game, quit;
        int chosen;
        int commit;  // the mods' answer
        int result;
        bool committed, keeps_bindings;
        const char *status;
    } rows[] = {
        {false, true, 0, 1, 2, false, false, ""},
        {true, true, 0, 1, 1, true, true, ""},
        {true, true, 0, 0, 1, true, true, "no such feature"},
        {true, true, 3, 1, 3, false, true, ""},
        {false, true, 1, 1, 1, false, true, ""},
        {true, false, 0, 1, 0, false, false, ""},  // the loop ended otherwise
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.in_game << r.quit << r.chosen << r.commit);
        static int answer;
        answer = r.commit;
        fake_mods mods;
        mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *) { return answer; });
        mods.answer<&kui_mods_provider::last_error>("last_error", [](void *) { return "no such feature"; });
        auto model = std::make_unique<kui_model>();
        model->desc.in_game = r.in_game;
        model->desc.mods = &mods.ops;
        model->launcher_result = r.chosen;
        int result = kui_backend_close_result(model.get(), r.quit);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(model->launcher_result, r.result);
        EXPECT_EQ(mods.log.called("commit"), r.committed);
        EXPECT_STREQ(model->mods_status, r.status);
        EXPECT_EQ(kui_backend_keeps_bindings(result), r.keeps_bindings);
    }
}

TEST(LauncherLoop, AScreensRequestForTheNextFrameIsTakenOnce) {
    kui_frame_take_keep_drawing();
    EXPECT_FALSE(kui_frame_take_keep_drawing());
    kui_frame_keep_drawing();
    kui_frame_keep_drawing();
    EXPECT_TRUE(kui_frame_take_keep_drawing());
    EXPECT_FALSE(kui_frame_take_keep_drawing());
}

// ---- Pictures -------------------------------------------------------------------

TEST(LauncherPictures, ColourKeyTakesTheTopLeftPixel) {
    uint8_t px[4 * 4] = {10, 20, 30, 255, 34, 44, 54, 255, 35, 20, 30, 255, 200, 0, 0, 255};
    kui_color_key(px, 4, 1, 24);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 0);     // every channel within 24
    EXPECT_EQ(px[11], 255);  // red 25 away
    EXPECT_EQ(px[15], 255);
    uint8_t exact[8] = {1, 2, 3, 255, 1, 2, 4, 255};
    kui_color_key(exact, 2, 1, -5);  // a negative tolerance counts as 0
    EXPECT_EQ(exact[3], 0);
    EXPECT_EQ(exact[7], 255);
}

TEST(LauncherPictures, TheBuildsPicturesDecodeAndTheirAlphaIsKnown) {
    std::string img = std::string(TOBRIN_ASSETS) + "/img/";
    int w = 0, h = 0;
    uint8_t *pad = kui_image_load_rgba((img + "pad_nes.tga").c_str(), &w, &h);
    ASSERT_NE(pad, nullptr);
    EXPECT_GT(w, 100);
    kui_image_free(pad);
    EXPECT_FALSE(kui_tga_has_alpha((img + "pad_nes.tga").c_str()));
    EXPECT_TRUE(kui_tga_has_alpha((img + "verdict_ok.tga").c_str()));
    EXPECT_EQ(kui_image_load_rgba((img + "missing.tga").c_str(), &w, &h), nullptr);
    EXPECT_EQ(kui_image_load_rgba(nullptr, &w, &h), nullptr);
}

// ---- Script driver and boot timing ----------------------------------------------

struct script_run {
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    script_run(const char *script) {
        kui_script_reset_for_tests();
        setenv("LNG_SCRIPT", script, 1);
        kui_launcher_init(model.get(), nullptr, nullptr, nullptr);
        kui_script_load();
    }
    ~script_run() { unsetenv("LNG_SCRIPT"); }
    // Frames until the script ends the run.
    int frames_to_end(int limit = 200) {
        for (int f = 1; f <= limit; f++) {
            kui_script_step(nullptr, model.get());
            if (model->launcher_result != 0) return f;
        }
        return -1;
    }
};

class Script : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
};

TEST_F(Script, OneCommandAFrameWithWaits) {
    script_run run("view:settings;wait:2;shot:;quit");
    kui_script_step(nullptr, run.model.get());
    EXPECT_EQ(run.model->view, 1);  // frame 1
    EXPECT_EQ(run.frames_to_end(), 5);  // wait on 2, skips 3 and 4, shot on 5, quit on 6
    EXPECT_EQ(run.model->launcher_result, 2);
}

TEST_F(Script, CommandsSplitLimitAndClamp) {
    std::string many;
    for (int i = 0; i < 70; i++) many += "player:3;";
    script_run run(many.c_str());
    EXPECT_EQ(run.frames_to_end(), 65);  // 64 commands, then the end closes the run

    script_run players(";;  player:12;player:-3;;view:nowhere;view:netplay");
    kui_script_step(nullptr, players.model.get());
    EXPECT_EQ(players.model->controller_player, 7);
    kui_script_step(nullptr, players.model.get());
    EXPECT_EQ(players.model->controller_player, 0);
    kui_script_step(nullptr, players.model.get());
    EXPECT_EQ(players.model->view, 0);
    players.model->netplay_entered = 1;
    kui_script_step(nullptr, players.model.get());
    EXPECT_EQ(players.model->view, 3);
    EXPECT_EQ(players.model->netplay_entered, 0);
}

// Every view a script names, in one run; "mods" and "sign_in" are no
// script's names, so the view stays where the last one put it.
TEST_F(Script, ViewNamesReachTheirViews) {
    script_run run("view:settings;view:controller;view:netplay;view:assist_tools;view:credits;view:lobby;"
                   "view:netplay_mode;view:mods;view:sign_in;view:dashboard");
    for (int expected : {1, 2, 3, 5, 6, 7, 8, 8, 8, 0}) {
        kui_script_step(nullptr, run.model.get());
        EXPECT_EQ(run.model->view, expected);
    }
}

// "await:" holds the script on its command, one check a frame, until the
// view is shown, the file exists, the room has the members or is ready, the
// list has the rooms or the lobby server is connected; an unknown condition is
// reported and holds at once.
int await_members, await_ready, await_rooms, await_connected;
TEST_F(Script, AwaitHoldsTheScriptUntilItsConditionHolds) {
    temp_dir dir;
    std::string flag = dir / "there.png";
    std::string script = "await:view:settings;view:credits;await:file:" + flag +
                         ";view:netplay_mode;await:members:2;await:ready;await:rooms:1;await:connected;view:dashboard;"
                         "await:bogus;quit";
    script_run run(script.c_str());
    kui_model *m = run.model.get();
    auto steps = [&](int n) {
        for (int i = 0; i < n; i++) kui_script_step(nullptr, m);
    };
    steps(3);
    EXPECT_EQ(m->view, 0);
    m->view = 1;
    steps(2);  // the await, then the next command
    EXPECT_EQ(m->view, 6);
    steps(3);
    EXPECT_EQ(m->view, 6);
    put_file(flag, "x");
    steps(2);
    EXPECT_EQ(m->view, 8);
    // The room's conditions ask the netplay provider.
    kest_netplay_ops np{};
    np.member_count = [](kest_user) { return await_members; };
    np.all_ready = [](kest_user) { return await_ready; };
    np.room_count = [](kest_user) { return await_rooms; };
    np.is_connected = [](kest_user) { return await_connected; };
    await_members = 2, await_ready = 1, await_rooms = 1, await_connected = 1;
    steps(3);
    EXPECT_EQ(m->view, 8) << "no provider while netplay is off";
    m->desc.netplay = &np;
    m->desc.netplay_enabled = 1;
    await_members = 1, await_ready = 0, await_rooms = 0, await_connected = 0;
    steps(3);
    await_members = 2;
    steps(3);
    await_ready = 1;
    steps(3);
    EXPECT_EQ(m->view, 8);
    await_rooms = 1;
    steps(3);
    EXPECT_EQ(m->view, 8);
    await_connected = 1;
    steps(2);
    EXPECT_EQ(m->view, 0);
    EXPECT_EQ(m->launcher_result, 0);
    steps(2);  // the unknown condition, then quit
    EXPECT_EQ(m->launcher_result, 2);
    m->desc.netplay = nullptr;
}

TEST_F(Script, KeysAndTextAreQueuedForTheNextFrame) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    script_run run("key:return;key:nosuchkey;text:hello there, a text longer than thirty-one characters");
    for (int i = 0; i < 3; i++) kui_script_step(nullptr, run.model.get());
    std::vector<SDL_Event> events;
    SDL_Event e;
    while (SDL_PollEvent(&e)) events.push_back(e);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, (uint32_t)SDL_KEYDOWN);
    EXPECT_EQ(events[0].key.keysym.sym, SDLK_RETURN);
    EXPECT_EQ(events[0].key.keysym.scancode, SDL_SCANCODE_RETURN);
    EXPECT_EQ(events[1].type, (uint32_t)SDL_KEYUP);
    EXPECT_EQ(events[2].type, (uint32_t)SDL_TEXTINPUT);
    EXPECT_STREQ(events[2].text.text, "hello there, a text longer than");
}

TEST_F(Script, ASecondRunContinuesWhereTheFirstStopped) {
    script_run first("wait:1;quit");
    EXPECT_EQ(first.frames_to_end(), 3);
    // The next launcher run reads the script again but keeps its position:
    // the finished script closes it on its first frame.
    auto model = std::make_unique<kui_model>();
    kui_launcher_init(model.get(), nullptr, nullptr, nullptr);
    kui_script_load();
    kui_script_step(nullptr, model.get());
    EXPECT_EQ(model->launcher_result, 2);
}

TEST(BootTiming, SwitchedOnlyByAValueNotStartingWithZero) {
    struct row {
        const char *value;
        bool lines;
    } rows[] = {{"0", false}, {"07", false}, {"", false}, {"1", true}, {"yes", true}};
    for (const row &r : rows) {
        kui_script_reset_for_tests();
        setenv("LNG_BOOT_TIMING", r.value, 1);
        testing::internal::CaptureStderr();
        kui_boot_mark("kui:test");
        kui_boot_mark(nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("[boot-timing]") != std::string::npos, r.lines) << r.value;
        if (r.lines) {
            EXPECT_NE(err.find("  ?\n"), std::string::npos) << err;
        }
    }
    unsetenv("LNG_BOOT_TIMING");
    kui_script_reset_for_tests();
}

// ---- Gamepads ---------------------------------------------------------------------

TEST(LauncherGamepads, NineControllersAreListedAndEightOpened) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    std::vector<int> indexes;
    for (int i = 0; i < 9; i++) {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = 0x1209;
        d.product_id = (uint16_t)(0x7100 + i);
        d.name = "Front Door Pad";
        indexes.push_back(SDL_JoystickAttachVirtualEx(&d));
    }
    testing::internal::CaptureStderr();
    kui_gamepad_info list[KUI_GAMEPAD_MAX];
    int n = kui_gamepads_poll(list, 12, false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 8);  // the list holds eight
    size_t opened = 0;
    for (size_t at = err.find("gamepad opened"); at != std::string::npos; at = err.find("gamepad opened", at + 1))
        opened++;
    EXPECT_EQ(opened, 8u);
    EXPECT_STREQ(list[0].name, "Front Door Pad");
    EXPECT_TRUE(kui_gamepad_is_idle(-12345));
    EXPECT_EQ(kui_gamepad_buttons(-12345), 0u);
    kui_gamepads_close_all();
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
}

// ---- This game's entry ------------------------------------------------------------

cyc_settings_record window_defaults() {
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    return r;
}

TEST(LauncherEntry, HostActionRowsFollowTheProgramKind) {
    cyc_settings_record r = window_defaults();
    cyc_launcher_launch launch = {nullptr, {0, 0}, 0};
    const kui_host_desc *d = cyc_launcher_describe(&r, "/nowhere/config.ini", nullptr, nullptr, false, &launch, nullptr);
    EXPECT_EQ(d->host_action_count, 10);  // six shortcuts and four game buttons
    EXPECT_STREQ(d->host_action_labels[0], "Menu");
    EXPECT_STREQ(d->host_action_labels[6], "Player 1: Game L");
    EXPECT_STREQ(d->host_action_labels[9], "Player 2: Game R");
    EXPECT_STREQ(d->rom_pointer_file, "/nowhere/rom.cfg");
    EXPECT_STREQ(d->bindings_path, "/nowhere/keybinds.ini") << "beside config.ini, where the window reads it";
    EXPECT_STREQ(d->platform_name, "NINTENDO ENTERTAINMENT SYSTEM");
    EXPECT_EQ(d->requires_bios, 1);
    EXPECT_EQ(d->expected_sha256_count, 1u);

    d = cyc_launcher_describe(&r, nullptr, nullptr, nullptr, true, &launch, nullptr);
    EXPECT_EQ(d->host_action_count, 11);  // the disk shortcut too
    EXPECT_STREQ(d->host_action_labels[0], "Disk (show / swap side)");
    EXPECT_STREQ(d->platform_name, "FAMICOM DISK SYSTEM");
    EXPECT_STREQ(d->media_word, "Disk");
    EXPECT_STREQ(d->rom_pointer_file, "rom.cfg");
}

TEST(LauncherEntry, SettingsCopiesBothWays) {
    int shortcuts[CYC_SHORTCUTS];
    int count = cyc_launcher_shortcut_list(false, shortcuts);
    ASSERT_EQ(count, 6);
    cyc_settings_record r = window_defaults();
    r.vsync = 0;
    r.zapper_mouse = 0;
    r.bindings.buttons[0][4].key = SDL_SCANCODE_W;  // up
    r.bindings.buttons[1][0].pad = 7;                // player 2's A
    r.bindings.shortcuts[1].key = SDL_SCANCODE_F1;   // menu
    r.bindings.game_buttons[1][1].key = SDL_SCANCODE_P;
    auto block = std::make_unique<kui_settings>();
    cyc_launcher_settings_to_model(&r, block.get(), shortcuts, count);
    EXPECT_EQ(block->vsync, 2);
    EXPECT_EQ(block->zapper_mouse, -1);
    EXPECT_EQ(block->key_bindings[0][0], SDL_SCANCODE_W);  // launcher order starts with Up
    EXPECT_EQ(block->pad_bindings[1][4], 7);
    EXPECT_EQ(block->host_action_keys[0], SDL_SCANCODE_F1);
    EXPECT_EQ(block->host_action_keys[count + 3], SDL_SCANCODE_P);

    block->vsync = 3;  // adaptive counts as on
    block->rewind_depth = 2;
    block->rewind_interval = 90;
    block->zapper_mouse = 0;  // 0 counts as on
    block->window_scale = 12;
    block->volume = -4;
    block->input_source[1] = 9;
    cyc_settings_record back = window_defaults();
    cyc_launcher_settings_from_model(block.get(), &back, shortcuts, count);
    EXPECT_EQ(back.vsync, 1);
    EXPECT_EQ(back.rewind_depth, 4);
    EXPECT_EQ(back.rewind_interval, 60);
    EXPECT_EQ(back.zapper_mouse, 1);
    EXPECT_EQ(back.window_scale, 8);
    EXPECT_EQ(back.volume, 0);
    EXPECT_EQ(back.bindings.source[1], 2);
    EXPECT_EQ(back.bindings.buttons[0][4].key, SDL_SCANCODE_W);
    EXPECT_EQ(back.bindings.shortcuts[1].key, SDL_SCANCODE_F1);
    EXPECT_EQ(back.bindings.game_buttons[1][1].key, SDL_SCANCODE_P);
    block->rewind_depth = 50;
    cyc_launcher_settings_from_model(block.get(), &back, shortcuts, count);
    EXPECT_EQ(back.rewind_depth, 50);
}

// Without a display the launcher is not shown: the game file is taken as
// given and the settings stay as they were.
TEST(LauncherEntry, WithoutADisplayTheGameFileIsTakenAsGiven) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("DISPLAY", ":99", 1);
    EXPECT_FALSE(cyc_launcher_display_available());
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_TRUE(cyc_launcher_display_available());
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(cyc_launcher_display_available());
    cyc_settings_record r = window_defaults();
    r.volume = 37;
    char path[] = "given.nes";
    char *game = path;
    EXPECT_EQ(cyc_launcher_run(&r, nullptr, nullptr, &game, false, nullptr, nullptr), 0);
    EXPECT_EQ(r.volume, 37);
    EXPECT_EQ(game, path);
}

// A window that cannot open fails the run (2).
TEST(LauncherEntry, AWindowThatCannotOpenFails) {
    // The fonts built meanwhile are kept in a folder of this test's own.
    temp_dir cache;
    setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    char out[64] = "unchanged";
    EXPECT_EQ(run_window(nullptr, nullptr, nullptr, ".", "", out, sizeof out), KUI_RUN_FAILED);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[launcher] SDL_CreateWindow failed"), std::string::npos) << err;
    EXPECT_STREQ(out, "unchanged");
    unsetenv("SDL_VIDEODRIVER");

    // The picker self-test returns before any window; with no display
    // there is no desktop picker.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("KEST_UI_PICKER_SELFTEST", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_window(nullptr, nullptr, nullptr, ".", "", out, sizeof out), KUI_RUN_FAILED);
    std::string lines = testing::internal::GetCapturedStdout();
    unsetenv("KEST_UI_PICKER_SELFTEST");
    EXPECT_EQ(lines,
              "[picker-selftest] native_available=0\n[picker-selftest] tool=none\n[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=yes\n");
    EXPECT_STREQ(out, "unchanged");
    setenv("KEST_UI_PICKER_SELFTEST", "false", 1);
    EXPECT_FALSE(kui_picker_selftest());
    unsetenv("KEST_UI_PICKER_SELFTEST");
    unsetenv("XDG_CACHE_HOME");
    kui_atlas_set_cache_folder(nullptr);
}

}  // namespace
