// The mods page of the real program on Xvfb: a script installs a .nesmod the
// test made through the launcher's own file browser, switches its feature
// on, shoots the feature's options and the package list (compared with their
// pinned pictures within a tolerance) and presses PLAY; the game runs with
// the feature on (the session log it starts holds the launcher's switch,
// the committed package and the game's own output). A second script switches
// it off and removes the package. Scripts click where the screen kit
// measures the program's items, on a catalog of this process that follows
// the same steps on a mods folder of its own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/launcher_runner.h"
#include "kit/nesmod_kit.h"
#include "kit/screen_kit.h"
#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_settings.h"
#include "program/launcher.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "mods/catalog.h"
#include "mods/mod_api.h"
#include "platform/digest.h"
#include "platform/plat.h"
#include "support/picture_compare.h"
#include "window/settings.h"

namespace {

// The program's launcher window with the mods provider of this process's
// catalog, drawn by the screen kit at the program's 1100 x 880.
struct mods_layout {
    screen_kit kit{1100, 880};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    temp_dir dir;
    mods_layout() {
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
        start();
    }
    ~mods_layout() {
        for (kui_texture *t : {&kui_tex_boxart, &kui_tex_pad, &kui_tex_brand}) *t = {};
    }
    // A new start of the program: a fresh model on the same catalog.
    void start() {
        cyc_settings_record settings;
        cyc_settings_defaults(&settings);
        std::string config = dir / "config.ini";
        const kui_host_desc *d = cyc_launcher_describe(&settings, config.c_str(), nullptr, DEMO_ROM, false, nullptr,
                                                       mod_catalog_get_ops());
        auto block = std::make_unique<kui_settings>();
        int shortcuts[16];
        cyc_launcher_settings_to_model(&settings, block.get(), shortcuts, cyc_launcher_shortcut_list(false, shortcuts));
        model = std::make_unique<kui_model>();
        m = model.get();
        kui_launcher_init(m, block.get(), d, DEMO_ROM);
        frames();
    }
    void frames(int n = 4) { kit.draw_launcher_frames(m, n); }
    std::string at(const std::string &label) {
        const kit_item *item = kit.find(label);
        EXPECT_NE(item, nullptr) << "no item " << label << "\n" << kit.labels();
        if (!item) return "";
        return "click:" + std::to_string((int)item->rect.cx()) + "," + std::to_string((int)item->rect.cy()) + ";";
    }
    // The script's click on the item, followed here.
    std::string click(const std::string &label) {
        std::string text = at(label);
        kit.click(label, [this] { kui_draw_launcher(m, &kit.theme, kit.width, kit.height); });
        frames(3);
        return text;
    }
};

std::string typed(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += 31) out += "text:" + text.substr(at, 31) + ";";
    return out;
}

void keep_shot(const std::string &path, const std::string &name) {
    std::vector<uint8_t> bytes = read_bytes(path);
    if (!bytes.empty()) put_file(std::string(TOBRIN_TEST_BIN) + "/" + name, std::string(bytes.begin(), bytes.end()));
}

void expect_pinned(const std::string &shot, const char *pinned, const std::string &name) {
    ::testing::AssertionResult same = pictures_match(shot, pinned);
    EXPECT_TRUE(same) << "the shot is kept as " << TOBRIN_TEST_BIN << "/" << name << "_actual.png";
    if (!same) keep_shot(shot, name + "_actual.png");
}

// Everything the session logs in `folder` hold.
std::string session_logs(const std::string &folder) {
    std::string text;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') text += slurp(folder + "/" + e->d_name);
        closedir(d);
    }
    return text;
}

// The image's CRC-32 after its 16-byte header: the target a package names.
std::string image_crc(const std::string &path) {
    std::vector<uint8_t> rom = read_bytes(path);
    char text[9] = "";
    if (rom.size() > 16) snprintf(text, sizeof text, "%08x", crc32_buffer(rom.data() + 16, rom.size() - 16));
    return text;
}

TEST(LauncherXMods, AModInstalledInTheBrowserRunsWithTheGameAndIsRemovedAgain) {
    kit_xvfb server;
    if (server.display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    make_dirs(p / "out");
    make_dirs(p / "picked");
    const std::string crc = image_crc(DEMO_ROM);
    put_file(p / "picked/diagnostics.nesmod", kit_nesmod(kit_diagnostics_manifest("voltan-rising-usa", crc)));

    // This process's catalog follows the script on a mods folder of its own.
    temp_dir scratch;
    make_dirs(scratch / "mods");
    ASSERT_TRUE(mod_catalog_open((scratch / "mods").c_str(), "voltan-rising-usa", crc.c_str()))
        << mod_catalog_last_error();
    struct closing {
        ~closing() { *mod_catalog_get() = mod_catalog{}; }
    } close_catalog;
    mods_layout layout;
    std::string script = "wait:4;" + layout.click("Mods") + "wait:3;";
    ASSERT_EQ(layout.m->view, KUI_VIEW_MODS);
    // Install: the browser opens with its File field focused; the typed
    // path, Tab to "Use selected file", Return.
    script += layout.at("Install .nesmod") + "wait:10;" + typed(p / "picked/diagnostics.nesmod") +
              "wait:2;key:tab;wait:2;key:return;wait:6;";
    kui_mods_install_request(layout.m, true).on_done((p / "picked/diagnostics.nesmod").c_str());
    layout.frames();
    script += layout.click("##enabled Session log") + "wait:2;";
    // The pointer leaves the switch (its tooltip would be in the shot): a
    // click on the empty part of the list.
    script += "click:190,650;wait:4;shot:out/options.png;";
    layout.kit.click_at(190, 650, [&] { kui_draw_launcher(layout.m, &layout.kit.theme, 1100, 880); });
    EXPECT_EQ(mod_catalog_feature_enabled("tobrin.developer.diagnostics", "diagnostics"), 1);
    script += layout.click("Installed packages") + "wait:4;shot:out/packages.png;";
    script += layout.at("##play") + "wait:10";
    window_result r = window_run(p.exe, {DEMO_ROM, "--exit-after", "40"},
                                 kit_launcher_env(server.display, {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script,
                                                                   "TOBRIN_DIAGNOSTICS_DIR=" + (p / "diagnostics")}),
                                 p.dir);
    keep_shot(p / "out/options.png", "launcher_mod_options.png");
    keep_shot(p / "out/packages.png", "launcher_mods.png");
    ASSERT_EQ(r.status, 0) << r.out << r.err << session_logs(p / "diagnostics");
    EXPECT_TRUE(plat_file_exists((p / "mods/packages/tobrin.developer.diagnostics/1.0.0/manifest.toml").c_str()));
    // The switch made in the launcher started the session log, which then
    // took the launcher's lines: the commit of PLAY with the package, the
    // game's start with its plug-in and the game's heartbeat.
    std::string log = session_logs(p / "diagnostics");
    for (const char *line :
         {"launcher feature package=tobrin.developer.diagnostics feature=diagnostics enabled=1 result=1",
          "PLAY commit result=1", "enabled mod package=tobrin.developer.diagnostics version=1.0.0 feature=diagnostics",
          "starting selected mod plugins", "heartbeat frame=1 "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log << r.err;
    EXPECT_NE((r.out + log).find("ppu: implementation="), std::string::npos) << r.out << log;
    EXPECT_NE(slurp(p / "mods/state.toml").find("enabled = true"), std::string::npos) << slurp(p / "mods/state.toml");
    expect_pinned(p / "out/options.png", PINNED_MOD_OPTIONS, "launcher_mod_options");
    expect_pinned(p / "out/packages.png", PINNED_MODS, "launcher_mods");

    // The second script: the feature off, the package removed, no game.
    layout.start();
    // One click a statement: the order of a chain's operands is not fixed.
    script = "wait:4;" + layout.click("Mods") + "wait:3;";
    script += layout.click("Disable all") + "wait:2;";
    script += layout.click("Installed packages") + "wait:3;";
    script += layout.click("Remove") + "wait:4;";
    layout.frames();
    script += layout.click("Remove##confirm") + "wait:4;shot:out/removed.png;quit";
    EXPECT_FALSE(plat_file_exists((scratch / "mods/packages/tobrin.developer.diagnostics/1.0.0").c_str()));
    r = window_run(p.exe, {DEMO_ROM, "--exit-after", "40"},
                   kit_launcher_env(server.display, {"LNG_TEST_HIDDEN=1", "LNG_SCRIPT=" + script,
                                                     "TOBRIN_DIAGNOSTICS_DIR=" + (p / "diagnostics2")}),
                   p.dir);
    keep_shot(p / "out/removed.png", "launcher_mods_removed.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("ppu: implementation="), std::string::npos);  // quit: no game
    EXPECT_FALSE(plat_file_exists((p / "mods/packages/tobrin.developer.diagnostics/1.0.0").c_str()))
        << r.err << session_logs(p / "diagnostics2");
    // The feature was still on when the program started (its session log
    // began with the catalog) and "Disable all" ended it.
    log = session_logs(p / "diagnostics2");
    EXPECT_NE(log.find("mod catalog ready"), std::string::npos) << log;
    EXPECT_NE(log.find("diagnostics stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find("PLAY commit"), std::string::npos) << log;
}

}  // namespace
