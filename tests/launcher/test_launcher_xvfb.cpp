// The launcher on a real X server with Mesa's software OpenGL: the program
// started on the demo with a script (the dashboard and the settings page shot
// and compared with their pinned pictures within a tolerance, the boot marks
// in order), PLAY pressed by key and by a click on its rectangle starting the
// game in the same process, settings changed by clicks reaching config.ini
// and the game window, Skip on Boot, the built-in browser choosing the game
// file, and the disk build choosing its BIOS; and run_window in this process
// for what only a window shows: an action writes the boot path, a close
// clears the queued online launch, a second run continues the script, the
// set-up wizard and the disk build's dashboard as they look, and every page
// walked by keys and by a (virtual) game controller. Scripts
// click where the screen kit measures the program's items. Skipped with a
// message without Xvfb.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/launcher_runner.h"
#include "kit/screen_kit.h"
#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_boot.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_pointer.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_theme.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_preset.h"
#include "program/launcher.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "platform/digest.h"
#include "platform/imgui_item_hooks.h"
#include "support/picture_compare.h"
#include "window/qa_client.h"
#include "window/services.h"
#include "window/settings.h"

namespace {

kit_xvfb *server = nullptr;

class LauncherX : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        kit_private_font_cache();
        server = new kit_xvfb();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server || server->display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    }
    window_result run(kit_program_dir &p, const std::vector<std::string> &args, std::vector<std::string> env) {
        return window_run(p.exe, args, kit_launcher_env(server->display, env), p.dir);
    }
};

const char *const boot_marks[] = {
    "kui:run_window:enter",  "kui:platform_open:begin", "kui:platform_open:window+gl_ready",
    "kui:model+binds_ready", "kui:backend_run:begin",   "kui:imgui_gl_ready",
    "kui:textures_loaded",   "kui:fonts_built",         "kui:first_swap",
    "kui:action_requested",  "kui:input_closed",        "kui:backend_closed",
    "kui:platform_closed",
};

// ---- Where the program draws its items ---------------------------------------------
// The program's launcher window drawn by the screen kit in this process: this
// game's description for the game file, pictures of the sizes the program
// loads, 1100 x 880 logical pixels as on the pinned server. Scripts click the
// centres of the rectangles it measures.
struct program_layout {
    screen_kit kit{1100, 880};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    temp_dir dir;
    explicit program_layout(const std::string &game, const cyc_launcher_launch *disk = nullptr) {
        // The pictures' sizes decide the cover's and the cards' heights.
        struct picture_size {
            kui_texture *texture;
            const char *file;
        } pictures[] = {{&kui_tex_boxart, "img/boxart.tga"}, {&kui_tex_pad, "img/pad.tga"},
                        {&kui_tex_brand, "img/brand_mark.tga"}};
        for (const picture_size &p : pictures) {
            int w = 0, h = 0;
            uint8_t *px = kui_image_load_rgba((std::string(ASSETS) + "/" + p.file).c_str(), &w, &h);
            *p.texture = {px ? 1u : 0u, w, h};
            kui_image_free(px);
        }
        cyc_settings_record settings;
        cyc_settings_defaults(&settings);
        std::string config = dir / "config.ini";
        const kui_host_desc *d =
            cyc_launcher_describe(&settings, config.c_str(), nullptr, game.c_str(), disk != nullptr, disk, nullptr);
        auto block = std::make_unique<kui_settings>();
        int shortcuts[16];
        cyc_launcher_settings_to_model(&settings, block.get(), shortcuts,
                                       cyc_launcher_shortcut_list(disk != nullptr, shortcuts));
        kui_launcher_init(m, block.get(), d, game.c_str());
        frames();
    }
    ~program_layout() {
        for (kui_texture *t : {&kui_tex_boxart, &kui_tex_pad, &kui_tex_brand}) *t = {};
    }
    void frames(int n = 4) { kit.draw_launcher_frames(m, n); }
    void view(int v) {
        kui_set_view(m, v);
        frames();
    }
    // The centre of an item drawn in the last frame as a script's click.
    std::string click(const std::string &label) {
        const kit_item *item = kit.find(label);
        EXPECT_NE(item, nullptr) << "no item " << label << "\n" << kit.labels();
        if (!item) return "";
        char text[64];
        snprintf(text, sizeof text, "click:%d,%d;", (int)item->rect.cx(), (int)item->rect.cy());
        // The kit follows: the click happens here too.
        kit.click(label, [this] { kui_draw_launcher(m, &kit.theme, kit.width, kit.height); });
        frames(2);
        return text;
    }
    kit_rect rect(const std::string &label) {
        const kit_item *item = kit.find(label);
        EXPECT_NE(item, nullptr) << "no item " << label << "\n" << kit.labels();
        return item ? item->rect : kit_rect{0, 0, 0, 0};
    }
};

// Keeps a shot beside the test for a person to look at.
void keep_shot(const std::string &path, const std::string &name) {
    std::vector<uint8_t> bytes = read_bytes(path);
    if (!bytes.empty()) put_file(std::string(TOBRIN_TEST_BIN) + "/" + name, std::string(bytes.begin(), bytes.end()));
}

// A shot compared with its pinned picture; a shot that differs is kept as
// <name>_actual.png beside the test.
void expect_pinned(const std::string &shot, const char *pinned, const std::string &name) {
    ::testing::AssertionResult same = pictures_match(shot, pinned);
    EXPECT_TRUE(same) << "the shot is kept as " << TOBRIN_TEST_BIN << "/" << name << "_actual.png";
    if (!same) keep_shot(shot, name + "_actual.png");
}

// The script of the issue with a shot of each view: the dashboard, a wait,
// the settings view and its shot, quit. The run closes the launcher (result
// 1: the program ends with 0), and the shots are the 1100 x 880 dashboard and
// settings page, hidden window or shown. The game file is named from the
// program's folder, as the dashboard shows its name.
TEST_F(LauncherX, ScriptShotsAndBootMarks) {
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        kit_program_dir p(DEMO_PROGRAM, ASSETS);
        ASSERT_EQ(mkdir((p / "out").c_str(), 0755), 0);
        std::vector<uint8_t> rom = read_bytes(DEMO_ROM);
        put_file(p / "demo.nes", std::string(rom.begin(), rom.end()));
        std::vector<std::string> env = {
            "LNG_BOOT_TIMING=1", "LNG_SCRIPT=wait:4;shot:out/d.png;view:settings;wait:4;shot:out/s.png;quit"};
        if (hidden) env.push_back("LNG_TEST_HIDDEN=1");
        window_result r = run(p, {"demo.nes"}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("[dbg] script: 6 commands\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("[dbg] shot -> out/d.png (1100x880)"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("[dbg] shot -> out/s.png (1100x880)"), std::string::npos) << r.err;
        // The flag sheet and the colour emoji font the build and the
        // machine provide.
        if (access("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", R_OK) == 0) {
            EXPECT_NE(r.err.find("[kui] color emoji backend: freetype; flags: bundled sheet\n"), std::string::npos)
                << r.err;
        }
        EXPECT_EQ(r.err.find("[kui] fonts:"), std::string::npos) << "no rare glyph asked for\n" << r.err;
        std::vector<std::string> marks = kit_lines_with(r.err, "[boot-timing]");
        ASSERT_EQ(marks.size(), std::size(boot_marks)) << r.err;
        for (size_t i = 0; i < marks.size(); i++)
            EXPECT_EQ(marks[i].substr(marks[i].rfind("  ") + 2), boot_marks[i]) << marks[i];
        expect_pinned(p / "out/d.png", PINNED_DASHBOARD, "launcher_dashboard");
        expect_pinned(p / "out/s.png", PINNED_SETTINGS, "launcher_settings");
    }
}

// A game file with a Japanese name: the dashboard's first frame asks for
// glyphs the first atlas leaves out, and is drawn again with them before it
// is shown; the shot shows the name in Japanese (kept as
// launcher_japanese_name.png), the boot marks keep their order.
TEST_F(LauncherX, AJapaneseFileNameIsDrawnInItsFirstFrame) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    ASSERT_EQ(mkdir((p / "out").c_str(), 0755), 0);
    std::vector<uint8_t> rom = read_bytes(DEMO_ROM);
    const std::string name = "\xE3\x83\x9C\xE3\x83\xAB\xE3\x82\xBF\xE3\x83\xB3.nes";  // ボルタン.nes
    put_file(p / name, std::string(rom.begin(), rom.end()));
    window_result r = run(p, {name}, {"LNG_BOOT_TIMING=1", "LNG_TEST_HIDDEN=1", "LNG_SCRIPT=shot:out/j.png;quit"});
    ASSERT_EQ(r.status, 0) << r.err;
    keep_shot(p / "out/j.png", "launcher_japanese_name.png");
    EXPECT_NE(r.err.find("[kui] fonts: a text asks for a glyph the first atlas left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> out/j.png (1100x880)"), std::string::npos) << r.err;
    std::vector<std::string> marks = kit_lines_with(r.err, "[boot-timing]");
    ASSERT_EQ(marks.size(), std::size(boot_marks)) << r.err;
    for (size_t i = 0; i < marks.size(); i++)
        EXPECT_EQ(marks[i].substr(marks[i].rfind("  ") + 2), boot_marks[i]) << marks[i];
}

// A colour emoji drawn for the first time (here the player's name on the
// netplay page) is drawn in the next frame from the first atlas made again:
// it does not ask for the rare glyphs, whose build from the font files
// would stop the frame loop (and a LAN room's answers) for a long moment.
TEST_F(LauncherX, AColourEmojiDoesNotAskForTheRareGlyphs) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    ASSERT_EQ(mkdir((p / "out").c_str(), 0755), 0);
    put_file(p / "config.ini", "[Netplay]\nPlayerName = \xF0\x9F\xA5\xBE Ann\n");  // a boot
    window_result r =
        run(p, {DEMO_ROM},
            {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=view:netplay_mode;wait:3;shot:out/e.png;quit"});
    ASSERT_EQ(r.status, 0) << r.err;
    keep_shot(p / "out/e.png", "launcher_emoji_name.png");
    EXPECT_NE(r.err.find("[dbg] shot -> out/e.png (1100x880)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the rare glyphs are added"), std::string::npos) << r.err;
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(p / "cache/Tobrin/launcher-fonts-100.cache", error));
}

// The first atlas is built while the window opens, for the scale the window
// is expected to get: only that scale's cache file is written (a wrong
// guess would build the atlas a second time, and write a second file).
TEST_F(LauncherX, TheFirstAtlasIsBuiltForTheWindowsScale) {
    for (const char *scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        kit_program_dir p(DEMO_PROGRAM, ASSETS);
        std::vector<std::string> env = {"LNG_SMOKE_FRAMES=2"};
        if (scale[0] == '2') env.push_back("LNG_FORCE_SCALE=2");
        window_result r = run(p, {DEMO_ROM}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> caches;
        std::error_code error;
        for (const auto &e : std::filesystem::directory_iterator(p / "cache/Tobrin", error)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("launcher-fonts-", 0) == 0) caches.push_back(name);
        }
        const std::string expected = std::string("launcher-fonts-") + scale + "00-no-japanese.cache";
        EXPECT_EQ(caches, std::vector<std::string>{expected});
    }
}

// A new player's way through the settings page: the window scale's list
// (2x), the volume's "-" three times, then PLAY. The game window opens at
// that scale (its presented picture is 2 x 256 wide) and config.ini holds
// both.
TEST_F(LauncherX, SettingsChangedInTheLauncherReachTheGame) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    ASSERT_EQ(mkdir((p / "out").c_str(), 0755), 0);
    program_layout layout(DEMO_ROM);
    int volume = layout.m->settings.volume;
    ASSERT_EQ(volume, 100);
    std::string script = "wait:4;view:settings;wait:4;";
    layout.view(1);
    script += layout.click("##window_scale") + "wait:4;";
    layout.frames(2);
    script += layout.click("2x") + "wait:3;";
    for (int i = 0; i < 3; i++) script += layout.click("-") + "wait:2;";
    EXPECT_EQ(layout.m->settings.window_scale, 2);
    EXPECT_EQ(layout.m->settings.volume, 85);
    kit_rect play = layout.rect("##play");
    script += "shot:out/changed.png;click:" + std::to_string((int)play.cx()) + "," + std::to_string((int)play.cy()) +
              ";wait:10";
    window_result r = run(p, {DEMO_ROM, "--exit-after", "40", "--present-out", p / "game.png", "--present-every", "30"},
                          {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script});
    keep_shot(p / "out/changed.png", "launcher_settings_changed.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ppu: implementation="), std::string::npos) << r.out << r.err;
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load((p / "game_00031.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << r.err;
    stbi_image_free(px);
    EXPECT_EQ(w, 2 * 256);
    std::string config = slurp(p / "config.ini");
    EXPECT_NE(config.find("WindowScale = 2\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Volume = 85\n"), std::string::npos) << config;
}

// "Skip launcher on boot", confirmed with "Skip on Boot", is written to
// config.ini; the next start goes straight to the game.
TEST_F(LauncherX, SkipOnBootTakesTheNextStartStraightToTheGame) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    program_layout layout(DEMO_ROM);
    std::string script = "wait:4;" + layout.click("Skip launcher on boot") + "wait:3;";
    script += layout.click("Skip on Boot") + "wait:3;quit";
    EXPECT_EQ(layout.m->settings.skip_launcher, 1);
    window_result first = run(p, {DEMO_ROM}, {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.find("ppu: implementation="), std::string::npos);  // quit: no game
    std::string config = slurp(p / "config.ini");
    EXPECT_NE(config.find("SkipLauncher = 1\n"), std::string::npos) << config;
    window_result second = run(p, {DEMO_ROM, "--exit-after", "10"}, {"LNG_BOOT_TIMING=1"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err.find("kui:run_window:enter"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("ppu: implementation="), std::string::npos) << second.out;
}

// Clicks the X server makes (xdotool, a real pointer) act once each: the
// check box's click (its move, press and release sent together) opens the
// popup, and "Skip on Boot" (its press and
// release sent with no move before them: the pointer was put there first)
// closes it, written to config.ini.
TEST_F(LauncherX, ClicksOfTheXServerActOnceEach) {
    const std::string xdotool = kit_find_tool("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    program_layout layout(DEMO_ROM);
    const kit_rect box = layout.rect("Skip launcher on boot");
    layout.click("Skip launcher on boot");
    const kit_rect skip = layout.rect("Skip on Boot");
    const std::string ready = p / "ready.png", popup = p / "popup.png", one = p / "one", two = p / "two";
    const std::string script = "wait:4;shot:" + ready + ";await:file:" + one + ";wait:10;shot:" + popup +
                               ";await:file:" + two + ";wait:10;quit";
    window_process run = window_start(p.exe, {DEMO_ROM}, kit_launcher_env(server->display, {"LNG_SCRIPT=" + script}),
                                      p.dir);
    auto logs = [&] { return "stdout:\n" + slurp(run.out_path) + "\nstderr:\n" + slurp(run.err_path); };
    auto tool = [&](const std::vector<std::string> &args) {
        return window_run(xdotool, args, {"DISPLAY=" + server->display}, p.dir);
    };
    // A bound against a hang, not a timing expectation.
    auto appears = [&](const std::string &path) {
        for (double start = kit_now(); kit_now() - start < 60; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
            if (std::filesystem::exists(path)) return true;
        return false;
    };
    ASSERT_TRUE(appears(ready)) << logs();
    window_result found = tool({"search", "--pid", std::to_string(run.pid)});
    std::string window = found.out.substr(0, found.out.find('\n'));
    ASSERT_FALSE(window.empty()) << found.err << logs();
    auto at = [](float v) { return std::to_string((int)v); };
    window_result click = tool({"mousemove", "--window", window, at(box.cx()), at(box.cy()), "click", "1"});
    EXPECT_EQ(click.status, 0) << click.err;
    put_file(one, "");
    ASSERT_TRUE(appears(popup)) << logs();
    EXPECT_EQ(tool({"mousemove", "--window", window, at(skip.cx()), at(skip.cy())}).status, 0);
    EXPECT_EQ(tool({"click", "1"}).status, 0);
    put_file(two, "");
    EXPECT_EQ(window_wait(run), 0) << logs();
    const std::string config = slurp(p / "config.ini");
    EXPECT_NE(config.find("SkipLauncher = 1\n"), std::string::npos) << config << logs();
}

TEST_F(LauncherX, SmokeFramesCloseTheLauncher) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    window_result r = run(p, {DEMO_ROM}, {"LNG_SMOKE_FRAMES=3", "LNG_BOOT_TIMING=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kui:first_swap"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kui:platform_closed"), std::string::npos) << r.err;
    // The game never started.
    EXPECT_EQ(r.out.find("ppu: implementation"), std::string::npos) << r.out;
}

// PLAY, by Return on the default focus and by a click on its rectangle (as
// the screen kit measures it; ImGui takes the button's release a frame after
// its press, so the script waits), closes the launcher and the game window runs
// the demo in the same process for its 60 frames.
TEST_F(LauncherX, PlayStartsTheGameInTheSameProcess) {
    struct row {
        const char *how;
        const char *script;
    } rows[] = {{"key", "wait:2;key:return"}, {"click", "wait:4;click:970,818;wait:10"}};
    for (const row &c : rows) {
        SCOPED_TRACE(c.how);
        kit_program_dir p(DEMO_PROGRAM, ASSETS);
        window_result r = run(p, {DEMO_ROM, "--exit-after", "60", "--present-out", p / "game.png", "--present-every",
                                  "30"},
                              {"LNG_TEST_HIDDEN=1", std::string("LNG_SCRIPT=") + c.script});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("ppu: implementation="), std::string::npos) << r.out;
        // Frame 31 of the demo: its striped field, not the power-on grey.
        int w = 0, h = 0, n = 0;
        unsigned char *px = stbi_load((p / "game_00031.png").c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << r.err;
        EXPECT_EQ(w, 768);
        long differ = 0;
        for (long i = 3; i < (long)w * h * 3; i += 3) differ += px[i] != px[0] || px[i + 1] != px[1];
        stbi_image_free(px);
        EXPECT_GT(differ, w * h / 4);
        // The launcher wrote the file it started for the next start.
        EXPECT_NE(slurp(p / "rom.cfg").find("demo.nes"), std::string::npos);
    }
}

// The script's commands that type `text` (a text event carries at most 31
// characters).
std::string typed(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += 31) out += "text:" + text.substr(at, 31) + ";";
    return out;
}

// Pixels of the game panel between its top and its Browse button within a
// small distance of a theme colour: the verdict line's text.
long panel_pixels_of(const std::string &shot, int colour, kit_rect browse) {
    kui_theme theme;
    kui_theme_for_console(&theme, "nes");
    unsigned char want[3];
    for (int c = 0; c < 3; c++) want[c] = (unsigned char)(theme.colours[colour][c] * 255 + 0.5f);
    picture pic;
    if (!picture_load(shot, pic)) return -1;
    long count = 0;
    for (int y = 110; y < (int)browse.y0 && y < pic.height; y++)
        for (int x = (int)browse.x0; x < (int)browse.x1 && x < pic.width; x++)
            count += picture_near(pic.at(x, y), want, 24);
    return count;
}

// The game file chosen in the built-in browser, as a user without a
// desktop picker does it: "Browse For ROM" opens the browser on the current
// game with its path in the File field (selected), the typed path replaces
// it, Tab moves to "Use selected file" and Return takes it. First a public
// test ROM (the panel says it is not this build's image), then a copy of
// the build's image in a folder of its own, which PLAY then starts.
TEST_F(LauncherX, TheBuiltInBrowserChoosesTheGameFile) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    ASSERT_EQ(mkdir((p / "out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((p / "picked").c_str(), 0755), 0);
    std::vector<uint8_t> rom = read_bytes(DEMO_ROM);
    put_file(p / "picked/Chosen.nes", std::string(rom.begin(), rom.end()));
    std::string nestest = std::string(TOBRIN_SHARED_ROMS) + "/nestest/nestest.nes";
    bool public_rom = plat_file_exists(nestest.c_str());
    std::string choose = "key:tab;wait:2;key:return;wait:5;";
    program_layout layout(DEMO_ROM);
    kit_rect browse = layout.rect("Browse For ROM"), play = layout.rect("##play");
    char browse_click[48], play_click[48];
    snprintf(browse_click, sizeof browse_click, "click:%d,%d;", (int)browse.cx(), (int)browse.cy());
    snprintf(play_click, sizeof play_click, "click:%d,%d;", (int)play.cx(), (int)play.cy());
    std::string script = "wait:4;" + std::string(browse_click) + "wait:10;shot:out/browser.png;";
    if (public_rom) {
        // Another game's image: the panel says why under its verdict, and
        // the button moves down with it.
        kui_select_game_file(layout.m, nestest.c_str());
        layout.frames();
        kit_rect again = layout.rect("Browse For ROM");
        char again_click[48];
        snprintf(again_click, sizeof again_click, "click:%d,%d;", (int)again.cx(), (int)again.cy());
        script += typed(nestest) + "wait:2;" + choose + "shot:out/public.png;" + again_click + "wait:10;";
    }
    script += typed(p / "picked/Chosen.nes") + "wait:2;" + choose + "shot:out/chosen.png;" + play_click + "wait:10";
    window_result r = run(p, {DEMO_ROM, "--exit-after", "30"}, {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script});
    // The shots stay beside the test for a person to look at.
    for (const char *shot : {"browser", "public", "chosen"}) {
        std::vector<uint8_t> bytes = read_bytes(p / ("out/" + std::string(shot) + ".png"));
        if (!bytes.empty())
            put_file(std::string(TOBRIN_TEST_BIN) + "/files_" + shot + ".png", std::string(bytes.begin(), bytes.end()));
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> out/browser.png"), std::string::npos) << r.err;
    if (public_rom) {
        // Chosen, and refused as this build's image: the warning's colour.
        EXPECT_GT(panel_pixels_of(p / "out/public.png", KUI_WARN, browse), 40);
        EXPECT_LT(panel_pixels_of(p / "out/public.png", KUI_OK, browse), 10);
    }
    EXPECT_GT(panel_pixels_of(p / "out/chosen.png", KUI_OK, browse), 40);
    EXPECT_LT(panel_pixels_of(p / "out/chosen.png", KUI_WARN, browse), 10);
    // PLAY started the chosen copy, and the launcher recorded it.
    EXPECT_NE(r.out.find("ppu: implementation="), std::string::npos) << r.out;
    EXPECT_NE(slurp(p / "rom.cfg").find("picked/Chosen.nes"), std::string::npos) << slurp(p / "rom.cfg");
}

// The disk system's build as a player meets it: the dashboard asks for the
// BIOS, "Select BIOS..." on the settings page opens the launcher's browser,
// the typed path is taken (the stand-in BIOS, with the ".toml" that names its
// CRC-32 beside it), the dashboard's PLAY is enabled and starts the disk, and
// config.ini keeps the BIOS for the next start.
TEST_F(LauncherX, ADiskBuildTakesItsBiosInTheLauncherAndPlays) {
    kit_program_dir p(DISK_PROGRAM, ASSETS);
    std::vector<uint8_t> image = read_bytes(DISK_IMAGE), bios = read_bytes(DISK_BIOS);
    ASSERT_FALSE(image.empty());
    ASSERT_FALSE(bios.empty());
    put_file(p / "game.fds", std::string(image.begin(), image.end()));
    make_dirs(p / "bios");
    put_file(p / "bios/disksys.rom", std::string(bios.begin(), bios.end()));
    std::string toml = slurp(std::string(DISK_BIOS).substr(0, std::string(DISK_BIOS).rfind('.')) + ".toml");
    put_file(p / "bios/disksys.toml", toml);
    cyc_launcher_launch launch{nullptr, {0, 0}, 0};
    program_layout layout(p / "game.fds", &launch);
    EXPECT_FALSE(kui_play_enabled(layout.m));
    layout.view(1);
    kit_rect select = layout.rect("Select BIOS...");
    kit_rect play = layout.rect("##play");
    char select_click[48], play_click[48];
    snprintf(select_click, sizeof select_click, "click:%d,%d;", (int)select.cx(), (int)select.cy());
    snprintf(play_click, sizeof play_click, "click:%d,%d;", (int)play.cx(), (int)play.cy());
    std::string script = "wait:4;view:settings;wait:4;" + std::string(select_click) + "wait:10;" +
                         typed(p / "bios/disksys.rom") + "wait:2;key:tab;wait:2;key:return;wait:6;" +
                         "view:dashboard;wait:6;shot:out/ready.png;" + play_click + "wait:10";
    ASSERT_EQ(mkdir((p / "out").c_str(), 0755), 0);
    window_result r = run(p, {"game.fds", "--exit-after", "30"}, {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script});
    keep_shot(p / "out/ready.png", "launcher_disk_ready.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ppu: implementation="), std::string::npos) << r.out << r.err;
    std::string config = slurp(p / "config.ini");
    EXPECT_NE(config.find("Bios = " + (p / "bios/disksys.rom") + "\n"), std::string::npos) << config;
}

// The n-th button (from 0) drawn under the id `suffix` ("###pad") in the
// layout's last frame.
kit_rect nth_button(const program_layout &layout, const std::string &suffix, int n) {
    for (const kit_item &i : layout.kit.items())
        if (i.label.size() > suffix.size() && i.label.compare(i.label.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            n-- == 0)
            return i.rect;
    ADD_FAILURE() << "no button " << suffix << "\n" << layout.kit.labels();
    return {0, 0, 0, 0};
}

std::string click_at(kit_rect r) {
    char text[48];
    snprintf(text, sizeof text, "click:%d,%d;", (int)r.cx(), (int)r.cy());
    return text;
}

// A player's way to new bindings: the controller page, the input source set
// to a controller (the script's virtual one), a capture for A answered by
// the controller's Y button; then back to the keyboard, a capture for Right
// answered by the J key. PLAY writes both to config.ini, and in the game
// window that follows the QA server sees Y as A in the demo's pad byte and J
// moving the ball right.
TEST_F(LauncherX, BindingsCapturedInTheLauncherDriveTheGame) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    ASSERT_EQ(mkdir((p / "out").c_str(), 0755), 0);
    program_layout layout(DEMO_ROM);
    layout.view(2);
    std::string script = "wait:3;pad:none;wait:4;view:controller;wait:4;";
    kit_rect source = layout.rect("##csrc");
    script += layout.click("##csrc") + "wait:4;";
    // The program lists its virtual controller where the layout, without
    // one, says that none is connected.
    kit_rect pad_item = layout.rect("(no gamepad connected)"), keyboard_item = layout.rect("Keyboard");
    script += click_at(pad_item) + "wait:4;";
    layout.kit.press(ImGuiKey_Escape, [&] { kui_draw_launcher(layout.m, &layout.kit.theme, 1100, 880); });
    kui_set_input_source(layout.m, 0, 2, 0, "Tobrin virtual controller", "virtual");
    layout.frames();
    kit_rect a_cell = nth_button(layout, "###pad", 4);
    script += click_at(a_cell) + "wait:3;pad:y;wait:3;pad:none;wait:4;shot:out/controller.png;";
    kui_set_input_source(layout.m, 0, 1, 0, nullptr, nullptr);
    layout.frames();
    script += click_at(source) + "wait:4;" + click_at(keyboard_item) + "wait:4;";
    kit_rect right_cell = nth_button(layout, "###key", 3);
    script += click_at(right_cell) + "wait:3;key:j;wait:4;shot:out/keyboard.png;";
    kui_capture_cancel(layout.m);
    script += click_at(layout.rect("##play")) + "wait:10";
    uint16_t port = free_tcp_port();
    window_process w = window_start(p.exe, {DEMO_ROM, "--tcp", std::to_string(port)},
                                    kit_launcher_env(server->display, {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script,
                                                                       "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"}),
                                    p.dir);
    std::string want = "[cyc tcp] listening on 127.0.0.1:" + std::to_string(port) + "\n";
    bool listening = false;
    for (int i = 0; i < 3000 && !listening; i++) {
        listening = slurp(w.out_path).find(want) != std::string::npos;
        int status = 0;
        if (!listening && waitpid(w.pid, &status, WNOHANG) == w.pid) {
            w.pid = -1;
            break;
        }
        usleep(10000);
    }
    keep_shot(p / "out/controller.png", "launcher_controller_actual.png");
    keep_shot(p / "out/keyboard.png", "launcher_controller_keys.png");
    if (!listening) {
        if (w.pid > 0) kill(w.pid, SIGKILL);
        window_wait(w);
        FAIL() << "the game window did not start\n" << slurp(w.err_path) << slurp(w.out_path);
    }
    connection c(port);
    // Y on a controller is the new A: bit 7 of the pad byte. The server
    // answers from the first frame, while the pad byte still holds the
    // power-on pattern (0xF0) and the demo's reset then clears it: only the
    // whole byte tells a pad the game has read from either, so each wait
    // asks for exactly the buttons held.
    EXPECT_EQ(c.ask("{\"cmd\":\"pad\",\"buttons\":\"y\",\"frames\":60}"), "{\"id\":0,\"ok\":true}");
    EXPECT_TRUE(byte_seen(c, 1, 0xFF, 0x80, 50)) << "Y read as A";
    // J is the new Right: the ball runs right two pixels a frame.
    auto sample = [&](int *pad, int *x) {
        c.send("{\"cmd\":\"read_ram\",\"addr\":1,\"len\":3}\nping\n");
        std::string hex = hex_of(c.line());
        long frame = frame_of(c.line());
        *pad = hex.size() == 6 ? std::stoi(hex.substr(0, 2), nullptr, 16) : -1;
        *x = hex.size() == 6 ? std::stoi(hex.substr(4, 2), nullptr, 16) : -1;
        return frame;
    };
    EXPECT_TRUE(byte_seen(c, 1, 0xFF, 0x00, 100)) << "released";
    EXPECT_EQ(c.ask("{\"cmd\":\"key\",\"name\":\"J\",\"frames\":60}"), "{\"id\":0,\"ok\":true}");
    EXPECT_TRUE(byte_seen(c, 1, 0xFF, 0x01, 20)) << "J read as Right";
    int pad = 0, x1 = 0, x2 = 0;
    long f1 = sample(&pad, &x1);
    EXPECT_EQ(pad, 0x01);
    frame_after(c, f1 + 5);
    long f2 = sample(&pad, &x2);
    EXPECT_EQ(pad, 0x01) << "a released Y stays released";
    EXPECT_EQ((x2 - x1 + 256) % 256, (2 * (f2 - f1)) % 256) << "the ball ran right while J was held";
    EXPECT_EQ(c.ask("quit"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(window_wait(w), 0) << slurp(w.err_path);
    std::string config = slurp(p / "config.ini");
    EXPECT_NE(config.find("[Gamepad.Player1]\na = y\n"), std::string::npos) << config;
    size_t keys = config.find("[Keyboard.Player1]");
    ASSERT_NE(keys, std::string::npos) << config;
    EXPECT_NE(config.find("right = J\n", keys), std::string::npos) << config;
    EXPECT_LT(config.find("right = J\n", keys), config.find("[Gamepad.Player1]")) << config;
    expect_pinned(p / "out/controller.png", PINNED_CONTROLLER, "launcher_controller");
}

// Auto Map on the controller: each cell takes the next button pressed once
// the last one was let go. A first walk binds all eight buttons of the NES
// pad; a second walk binds three and Escape ends it, keeping those three and
// the first walk's other five. PLAY writes them to config.ini.
TEST_F(LauncherX, AutoMapWalksThePadAndEscapeKeepsWhatWasBound) {
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    program_layout layout(DEMO_ROM);
    layout.view(2);
    std::string script = "wait:3;pad:none;wait:4;view:controller;wait:4;";
    script += layout.click("##csrc") + "wait:4;";
    script += click_at(layout.rect("(no gamepad connected)")) + "wait:4;";
    layout.kit.press(ImGuiKey_Escape, [&] { kui_draw_launcher(layout.m, &layout.kit.theme, 1100, 880); });
    kui_set_input_source(layout.m, 0, 2, 0, "Tobrin virtual controller", "virtual");
    layout.frames();
    std::string auto_map = click_at(layout.rect("Auto Map All"));
    // Cells in order: Up, Down, Left, Right, A, B, Start, Select.
    const char *first[8] = {"dpdown", "dpup", "dpright", "dpleft", "b", "a", "back", "start"};
    const char *second[3] = {"leftshoulder", "rightshoulder", "y"};
    script += auto_map + "wait:4;";
    // Three commands a button: the script holds at most 64.
    for (const char *b : first) script += std::string("pad:") + b + ";wait:2;pad:none;";
    script += "wait:3;" + auto_map + "wait:4;";
    for (const char *b : second) script += std::string("pad:") + b + ";wait:2;pad:none;";
    script += "key:escape;wait:4;" + click_at(layout.rect("##play")) + "wait:10";
    window_result r = run(p, {DEMO_ROM, "--exit-after", "5"},
                          {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script, "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ppu: implementation="), std::string::npos) << r.out << r.err;
    std::string config = slurp(p / "config.ini");
    size_t at = config.find("[Gamepad.Player1]\n");
    ASSERT_NE(at, std::string::npos) << config;
    std::string pad = config.substr(at, config.find("[", at + 1) - at);
    EXPECT_EQ(pad, "[Gamepad.Player1]\na = b\nb = a\nselect = start\nstart = back\nup = leftshoulder\n"
                   "down = rightshoulder\nleft = y\nright = dpleft\nl = none\nr = none\n")
        << config << r.err;
}

// ---- run_window in this process ------------------------------------------------

int action_on_first_frame = 0;
void set_action(kui_model *m, const kui_theme *, int, int) { m->launcher_result = action_on_first_frame; }

class LauncherRun : public LauncherX {
  protected:
    temp_dir scratch;
    void SetUp() override {
        LauncherX::SetUp();
        if (IsSkipped()) return;
        setenv("DISPLAY", server->display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LNG_TEST_HIDDEN", "1", 1);
        kui_script_reset_for_tests();
        kui_platform_keep_sdl(false);
        // The launcher records the file it started beside the program and
        // in the working folder: both are the scratch folder here.
        ASSERT_EQ(chdir(scratch.path.c_str()), 0);
        kui_cfg_set_exe_dir(scratch.path.c_str());
    }
    void TearDown() override {
        kui_cfg_set_exe_dir(nullptr);
        ASSERT_EQ(chdir(TOBRIN_TEST_BIN), 0);
        kui_backend_set_draw(nullptr);
        for (const char *v : {"LNG_SCRIPT", "LNG_TEST_HIDDEN", "LNG_SMOKE_FRAMES", "SDL_VIDEODRIVER"}) unsetenv(v);
    }
};

TEST_F(LauncherRun, AnActionWritesTheBootPathAndReturnsThree) {
    setenv("LNG_SCRIPT", "wait:100", 1);  // hidden needs a script; it never gets to act
    action_on_first_frame = 3;
    kui_backend_set_draw(set_action);
    auto settings = std::make_unique<kui_settings>();
    char out[1024] = "";
    EXPECT_EQ(run_window("Test - Launcher", settings.get(), nullptr, ".", DEMO_ROM, out, sizeof out), KUI_RUN_ACTION);
    EXPECT_STREQ(out, DEMO_ROM);
    // The run recorded the file for the next start.
    EXPECT_NE(slurp(scratch / "rom.cfg").find("demo.nes"), std::string::npos);
    // With nothing selected, none recorded and no current path the boot
    // path is empty.
    unlink((scratch / "rom.cfg").c_str());
    strcpy(out, "old");
    EXPECT_EQ(run_window(nullptr, settings.get(), nullptr, ".", nullptr, out, sizeof out), KUI_RUN_ACTION);
    EXPECT_STREQ(out, "");
}

TEST_F(LauncherRun, ClosingWithoutAnActionClearsTheQueuedLaunch) {
    setenv("LNG_SCRIPT", "wait:100", 1);
    setenv("LNG_SMOKE_FRAMES", "2", 1);
    auto settings = std::make_unique<kui_settings>();
    kest_netplay_launch queued{};
    queued.ready = 1;
    memcpy(settings->lobby_launch, &queued, sizeof queued);
    settings->volume = 55;
    char out[1024] = "untouched";
    EXPECT_EQ(run_window(nullptr, settings.get(), nullptr, ".", DEMO_ROM, out, sizeof out), KUI_RUN_CLOSED);
    EXPECT_STREQ(out, "untouched");
    for (uint8_t b : settings->lobby_launch) ASSERT_EQ(b, 0);
    EXPECT_EQ(settings->volume, 55);  // the settings came back
}

int frames_drawn = 0;
void count_frames(kui_model *, const kui_theme *, int, int) { frames_drawn++; }

TEST_F(LauncherRun, ASecondRunContinuesTheScript) {
    setenv("LNG_SCRIPT", "wait:1;quit", 1);
    kui_backend_set_draw(count_frames);
    char out[1024];
    auto settings = std::make_unique<kui_settings>();
    frames_drawn = 0;
    EXPECT_EQ(run_window(nullptr, settings.get(), nullptr, ".", DEMO_ROM, out, sizeof out), KUI_RUN_CLOSED);
    // Two frames laid out before the first is shown, then the script's:
    // wait, the waited frame, quit.
    EXPECT_EQ(frames_drawn, 2 + 3);
    // The script has run out: the next run closes after its first frame,
    // though a smoke limit would let it draw more.
    setenv("LNG_SMOKE_FRAMES", "50", 1);
    frames_drawn = 0;
    EXPECT_EQ(run_window(nullptr, settings.get(), nullptr, ".", DEMO_ROM, out, sizeof out), KUI_RUN_CLOSED);
    EXPECT_EQ(frames_drawn, 2 + 1);
}

// The pages that this program's description never shows, drawn by the
// launcher's loop in this process for a host of their kind: the first-run
// set-up wizard of a PlayStation build made on the user's machine, and the
// dashboard and settings of the disk system's build without its BIOS.
TEST_F(LauncherRun, TheWizardAndTheDiskBuildAsTheyLook) {
    kui_backend_set_draw(kui_draw_launcher);
    // No desktop picker whatever the machine has, as for the program's runs.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent-tobrin-test-path", 1);
    auto settings = std::make_unique<kui_settings>();
    char out[1024];

    kui_host_desc psx{};
    kui_console_preset("psx", &psx);
    psx.title = "Wendle Quest";
    psx.generate_mode = 1;
    psx.open_setup = 1;
    psx.no_pointer_files = 1;
    std::string wizard = scratch / "wizard.png";
    kui_script_reset_for_tests();
    setenv("LNG_SCRIPT", ("wait:4;shot:" + wizard + ";quit").c_str(), 1);
    EXPECT_EQ(run_window("Wizard", settings.get(), &psx, ".", "", out, sizeof out), KUI_RUN_CLOSED);
    expect_pinned(wizard, PINNED_WIZARD, "launcher_wizard");

    // The disk system's build as this game's entry describes it, on a disk
    // image of its own and no BIOS: the game panel asks for the BIOS, the
    // settings page's system panel offers it.
    std::string image(16 + 65500, '\0');
    memcpy(image.data(), "FDS\x1a\x01", 5);
    put_file(scratch / "Quest.fds", image);
    cyc_settings_record record;
    cyc_settings_defaults(&record);
    cyc_launcher_launch launch{nullptr, {0, 0}, 0x5E607DCFu};
    std::string config = scratch / "config.ini";
    std::string disk = scratch / "Quest.fds";
    const kui_host_desc *d =
        cyc_launcher_describe(&record, config.c_str(), nullptr, disk.c_str(), true, &launch, nullptr);
    int shortcuts[16];
    cyc_launcher_settings_to_model(&record, settings.get(), shortcuts, cyc_launcher_shortcut_list(true, shortcuts));
    std::string dashboard = scratch / "disk.png", system = scratch / "disk_settings.png";
    kui_script_reset_for_tests();
    setenv("LNG_SCRIPT",
           ("wait:4;shot:" + dashboard + ";view:settings;wait:4;shot:" + system + ";quit").c_str(), 1);
    EXPECT_EQ(run_window("Disk", settings.get(), d, ".", disk.c_str(), out, sizeof out), KUI_RUN_CLOSED);
    setenv("PATH", path.c_str(), 1);
    expect_pinned(dashboard, PINNED_DISK, "launcher_disk");
    keep_shot(system, "launcher_disk_settings.png");
}


// A disc console's build as the launcher shows it, drawn by the loop in this
// process: the game panel with a verified disc and its checklist, and the
// settings page in its full layout (a renderer choice, supersampling,
// antialiasing, the FMV filter, screen model, scanlines, VSync, rewind) with
// the audio panel's sample rate, output devices, high-quality SPU and
// language.
int identify_as_verified(const char *, kui_disc_identity *out) {
    kui_copy_text(out->serial, "SLUS-01234");
    kui_copy_text(out->region, "NTSC-U");
    out->header_ok = 1;
    out->verdict = 1;
    out->sbi_state = 2;
    return 1;
}

TEST_F(LauncherRun, TheGamePanelAndTheFullSettingsAsTheyLook) {
    kui_backend_set_draw(kui_draw_launcher);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent-tobrin-test-path", 1);
    put_file(scratch / "Wendle Quest.cue", "FILE \"Wendle Quest.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
    put_file(scratch / "Wendle Quest.bin", std::string(2352 * 16, '\0'));
    static const char *const devices[] = {"Built-in Audio", "USB Headset"};
    static const char *const languages[] = {"English", "Japanese"};
    static const char *const renderers[] = {"Software", "OpenGL"};
    kui_host_desc psx{};
    kui_console_preset("psx", &psx);
    psx.title = "Wendle Quest";
    psx.no_pointer_files = 1;
    psx.identify_disc = identify_as_verified;
    psx.audio_devices = devices;
    psx.audio_device_count = 2;
    psx.languages = languages;
    psx.language_count = 2;
    psx.offers_hq_spu = 1;
    psx.offers_renderer = 1;
    psx.renderer_names = renderers;
    psx.renderer_labels = renderers;
    psx.renderer_label_count = 2;
    auto settings = std::make_unique<kui_settings>();
    settings->window_scale = 3;
    settings->sample_rate = 48000;
    settings->volume = 80;
    settings->rewind_depth = 100;
    settings->rewind_interval = 4;
    char out[1024];
    std::string game = scratch / "Wendle Quest.cue";
    std::string dashboard = scratch / "game_panel.png", page = scratch / "full_settings.png";
    kui_script_reset_for_tests();
    setenv("LNG_SCRIPT", ("wait:4;shot:" + dashboard + ";view:settings;wait:4;shot:" + page + ";quit").c_str(), 1);
    EXPECT_EQ(run_window("Disc", settings.get(), &psx, ".", game.c_str(), out, sizeof out), KUI_RUN_CLOSED);
    setenv("PATH", path.c_str(), 1);
    expect_pinned(dashboard, PINNED_GAME_PANEL, "launcher_game_panel");
    expect_pinned(page, PINNED_FULL_SETTINGS, "launcher_full_settings");
}

// ---- Keyboard and controller ------------------------------------------------------

// Walks the program's pages by keys and by a game controller as a player
// does, through the launcher's own loop: SDL's key events and a virtual SDL
// game controller whose buttons the loop reads like a real pad's. Each move
// is a press in one frame and a release in the next, then a few frames for
// the focus to settle; the drawn items (ImGui's item hooks on the loop's own
// context) tell which control has the focus.
struct nav_driver {
    enum kind { reach, press, check };
    struct action {
        kind what;
        std::string label;        // reach: the control to bring the focus to
        std::vector<int> inputs;  // reach: the moves tried in turn; press: the one input
        bool pad;
        std::function<bool(const kui_model *)> holds;  // check
        std::string note;
    };
    std::vector<action> plan;
    size_t at = 0;
    int move = 0, tries = 0, settle = 0, presses = 0;
    int held = -1;
    bool held_pad = false;
    SDL_Joystick *pad = nullptr;
    int pad_index = -1;
    imgui_item_sink sink{};
    std::vector<std::pair<uint32_t, std::string>> labels, building;
    std::vector<std::string> failures, visited;
    std::string route;  // the controls the focus rested on on its way to the next one

    void reach_by_keys(const std::string &label, std::vector<int> keys) {
        plan.push_back({reach, label, std::move(keys), false, nullptr, ""});
    }
    void reach_by_pad(const std::string &label, std::vector<int> buttons) {
        plan.push_back({reach, label, std::move(buttons), true, nullptr, ""});
    }
    void key(int key) { plan.push_back({press, "", {key}, false, nullptr, ""}); }
    void button(int button) { plan.push_back({press, "", {button}, true, nullptr, ""}); }
    void expect(const std::string &note, std::function<bool(const kui_model *)> holds) {
        plan.push_back({check, "", {}, false, std::move(holds), note});
    }
    void expect_view(int view) {
        expect("view " + std::to_string(view), [view](const kui_model *m) { return m->view == view; });
    }

    static void on_item(void *, uint32_t, float, float, float, float) {}
    static void on_label(void *user, uint32_t id, const char *label, int) {
        static_cast<nav_driver *>(user)->building.push_back({id, label});
    }
    std::string focused() const {
        for (const auto &l : labels)
            if (l.first == GImGui->NavId) return l.second;
        return "";
    }
    void send(int input, bool pad_input, bool down) {
        if (pad_input) {
            SDL_JoystickSetVirtualButton(pad, input, down ? 1 : 0);
            return;
        }
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = input;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(input);
        SDL_PushEvent(&e);
    }
    void tap(int input, bool pad_input) {
        send(input, pad_input, true);
        held = input;
        held_pad = pad_input;
        presses++;
    }

    // Once a frame inside the loop's ImGui frame, after the launcher drew.
    void frame(kui_model *m) {
        if (!pad) {
            SDL_VirtualJoystickDesc d;
            SDL_zero(d);
            d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            d.naxes = SDL_CONTROLLER_AXIS_MAX;
            d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            d.vendor_id = 0x1209;
            d.product_id = 0x7170;
            d.name = "Walking Pad";
            pad_index = SDL_JoystickAttachVirtualEx(&d);
            pad = pad_index >= 0 ? SDL_JoystickOpen(pad_index) : nullptr;
            if (!pad) {
                failures.push_back(std::string("no virtual controller: ") + SDL_GetError());
                m->launcher_result = 2;
            }
            return;
        }
        if (held >= 0) {
            send(held, held_pad, false);
            held = -1;
            settle = 3;  // a move that found nothing goes on as Tab in these
            return;
        }
        if (settle > 0) {
            settle--;
            return;
        }
        if (at == plan.size()) return;
        action &a = plan[at];
        switch (a.what) {
        case reach:
            if (focused() == a.label) {
                route.clear();
                visited.push_back(a.label + " (" + std::to_string(presses) + ")");
                at++;
                move = tries = 0;
                return;
            }
            if (move == (int)a.inputs.size()) {
                failures.push_back("the focus never reached " + a.label + "; it went:" + route);
                m->launcher_result = 2;
                return;
            }
            route += " " + focused();
            tap(a.inputs[(size_t)move], a.pad);
            if (++tries == 14) {
                tries = 0;
                move++;
            }
            return;
        case press:
            tap(a.inputs[0], a.pad);
            at++;
            return;
        case check:
            if (!a.holds(m)) failures.push_back("after " + std::to_string(at) + " steps: not " + a.note);
            at++;
            return;
        }
    }
};

nav_driver *walking = nullptr;

void draw_and_walk(kui_model *m, const kui_theme *theme, int width, int height) {
    ImGuiContext &g = *GImGui;
    if (g.TestEngine != &walking->sink) {
        walking->sink = {walking, nav_driver::on_item, nav_driver::on_label};
        g.TestEngine = &walking->sink;
        g.TestEngineHookItems = true;
    }
    walking->building.clear();
    kui_draw_launcher(m, theme, width, height);
    walking->labels.swap(walking->building);
    walking->frame(m);
}

// Every page of this program reached without a mouse: arrows, Tab and
// Return walk to Settings, choose 2x in the window scale's list, turn the
// volume down and come back; the controller page likewise; "Skip launcher on
// boot" is ticked and its question answered. Then the pad's D-pad and A
// button reach Mods and the netplay choice and back, turn the volume up on
// the settings page, Start takes the focus from its header to PLAY, and A
// plays. The settings come back changed, and the launcher ends with PLAY.
TEST_F(LauncherRun, EveryPageIsReachedByKeysAndByAController) {
    setenv("LNG_SCRIPT", "wait:6000", 1);  // keeps the hidden window; PLAY ends the run first
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);  // the hidden window has no focus
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent-tobrin-test-path", 1);
    nav_driver walk;
    walking = &walk;
    const int up = SDLK_UP, left = SDLK_LEFT, right = SDLK_RIGHT, down = SDLK_DOWN, tab = SDLK_TAB;
    const int pad_up = SDL_CONTROLLER_BUTTON_DPAD_UP, pad_left = SDL_CONTROLLER_BUTTON_DPAD_LEFT,
              pad_right = SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pad_a = SDL_CONTROLLER_BUTTON_A;
    walk.expect("PLAY focused at the start", [&](const kui_model *) { return walk.focused() == "##play"; });
    // Keyboard: the header's Settings, the window scale's list, the volume.
    walk.reach_by_keys("Settings", {up, left});
    walk.key(SDLK_RETURN);
    walk.expect_view(1);
    walk.reach_by_keys("##window_scale", {tab});
    walk.key(SDLK_RETURN);
    walk.reach_by_keys("2x", {up});
    walk.key(SDLK_RETURN);
    walk.expect("window scale 2", [](const kui_model *m) { return m->settings.window_scale == 2; });
    walk.reach_by_keys("-", {right, up, down});
    walk.key(SDLK_SPACE);
    walk.expect("volume 95", [](const kui_model *m) { return m->settings.volume == 95; });
    walk.reach_by_keys("< Back", {up, right});
    walk.key(SDLK_RETURN);
    walk.expect_view(0);
    // The controller page from a player card.
    walk.reach_by_keys("Configure", {up, right});
    walk.key(SDLK_SPACE);
    walk.expect_view(2);
    walk.reach_by_keys("< Back", {up, right});
    walk.key(SDLK_RETURN);
    walk.expect_view(0);
    // "Skip launcher on boot" and its question, answered from the keyboard.
    walk.reach_by_keys("Skip launcher on boot", {left, down});
    walk.key(SDLK_SPACE);
    walk.expect("the skip question open", [](const kui_model *m) { return m->confirm_skip_launcher == 1; });
    walk.reach_by_keys("Skip on Boot", {right, tab});
    walk.key(SDLK_RETURN);
    walk.expect("skip on boot", [](const kui_model *m) { return m->settings.skip_launcher == 1; });
    // The controller: Mods and the netplay choice, and back.
    walk.reach_by_pad("Settings", {pad_up, pad_left});
    walk.reach_by_pad("Mods", {pad_right});
    walk.button(pad_a);
    walk.expect_view(4);
    walk.reach_by_pad("< Back", {pad_up, pad_right});
    walk.button(pad_a);
    walk.expect_view(0);
    walk.reach_by_pad("NETPLAY", {pad_left, pad_right});
    walk.button(pad_a);
    walk.expect_view(8);
    walk.reach_by_pad("< Back", {pad_up, pad_right});
    walk.button(pad_a);
    walk.expect_view(0);
    // The volume back up on the settings page.
    walk.reach_by_pad("Settings", {pad_up, pad_left});
    walk.button(pad_a);
    walk.expect_view(1);
    walk.reach_by_pad("##window_scale", {pad_up});
    walk.reach_by_pad("+", {pad_right});
    walk.button(pad_a);
    walk.expect("volume 100", [](const kui_model *m) { return m->settings.volume == 100; });
    // Start brings the focus from the header down to PLAY; A plays.
    walk.reach_by_pad("< Back", {pad_up, pad_right});
    walk.button(SDL_CONTROLLER_BUTTON_START);
    walk.expect("PLAY focused after Start", [&](const kui_model *) { return walk.focused() == "##play"; });
    walk.button(pad_a);

    kui_backend_set_draw(draw_and_walk);
    cyc_settings_record record;
    cyc_settings_defaults(&record);
    std::string config = scratch / "config.ini";
    static const kui_mods_provider no_mods{};  // the Mods button, with no package
    const kui_host_desc *d =
        cyc_launcher_describe(&record, config.c_str(), nullptr, DEMO_ROM, false, nullptr, &no_mods);
    auto settings = std::make_unique<kui_settings>();
    int shortcuts[16];
    cyc_launcher_settings_to_model(&record, settings.get(), shortcuts, cyc_launcher_shortcut_list(false, shortcuts));
    char out[1024];
    int result = run_window("Walk", settings.get(), d, ".", DEMO_ROM, out, sizeof out);
    walking = nullptr;
    setenv("PATH", path.c_str(), 1);
    unsetenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS");
    std::string visited;
    for (const std::string &v : walk.visited) visited += " " + v;
    for (const std::string &f : walk.failures) ADD_FAILURE() << f << "\nvisited:" << visited;
    EXPECT_EQ(walk.at, walk.plan.size()) << "visited:" << visited;
    EXPECT_EQ(result, KUI_RUN_PLAY);
    EXPECT_EQ(settings->window_scale, 2);
    EXPECT_EQ(settings->volume, 100);
    EXPECT_EQ(settings->skip_launcher, 1);
    printf("[walk] %d presses:%s\n", walk.presses, visited.c_str());
}

// The settings page of a console with launcher hotkeys (snes), a hotkey's
// capture running: the HOTKEYS panel under the display and audio panels.
TEST_F(LauncherRun, TheHotkeysPageAsItLooks) {
    kui_backend_set_draw(kui_draw_launcher);
    auto settings = std::make_unique<kui_settings>();
    char out[1024];
    kui_host_desc snes{};
    kui_console_preset("snes", &snes);
    snes.title = "Wendle Quest";
    snes.no_pointer_files = 1;
    std::string shot = scratch / "hotkeys.png";
    kui_script_reset_for_tests();
    setenv("LNG_SCRIPT", ("wait:4;view:settings;wait:4;caphk:2;wait:4;shot:" + shot + ";quit").c_str(), 1);
    EXPECT_EQ(run_window("Hotkeys", settings.get(), &snes, ".", "", out, sizeof out), KUI_RUN_CLOSED);
    keep_shot(shot, "launcher_hotkeys_actual.png");
    expect_pinned(shot, PINNED_HOTKEYS, "launcher_hotkeys");
}

}  // namespace
