// The runtime menu driven through the overlay's navigation with a fake mod
// catalog, game descriptor and online switch: its rows, the adapter's
// changes and actions, online refusals and the quit confirmation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/game_module.h"
#include "mods/mod_ops.h"
#include "support/scratch.h"
#include "window/menu.h"
#include "window/overlay.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/states.h"
#include "window/window.h"
#include "window/window_internal.h"

namespace {

// ---- Fakes ---------------------------------------------------------------------

struct world {
    bool online = false;
    uint64_t now = 10000;
    int applied = 0, saved = 0, quits = 0, mods_changed = 0;
    // The catalog: feature 0 has options; features 1.. have none.
    int features = 1;
    bool feature_on = true;
    std::string choice = "c3", flag = "false", number = "7";
    bool commit_ok = true;
    int commits = 0;
    // The game's row.
    int32_t assist = 0;
    bool allow_online = false;
} W;

bool net_active() { return W.online; }
uint64_t ticks() { return W.now; }
uint32_t frame() { return 1; }
void apply_display() { W.applied++; }
bool save_settings(char *, size_t) {
    W.saved++;
    return true;
}
void request_quit() { W.quits++; }
void mods_changed() { W.mods_changed++; }
bool states_available() { return !W.online; }
bool save_buffer(uint8_t **, uint64_t *, char *, uint64_t) { return false; }
bool load_bytes(const uint8_t *, size_t, char *, size_t) { return false; }

int feature_count(void *) { return W.features; }
int feature_row(void *, int i, mod_feature_row *row) {
    if (i < 0 || i >= W.features) return 0;
    snprintf(row->id, sizeof row->id, "feat%d", i);
    snprintf(row->package_id, sizeof row->package_id, "pkg");
    snprintf(row->name, sizeof row->name, "Feature %d", i);
    snprintf(row->description, sizeof row->description, "What feature %d does", i);
    row->enabled = i == 0 ? W.feature_on : 0;
    return 1;
}
int option_row(void *, const char *, const char *feature, int i, mod_option_row *row) {
    if (strcmp(feature, "feat0") != 0 || i < 0 || i > 3) return 0;
    static const char *ids[] = {"choice", "flag", "number", "odd"};
    static const uint32_t types[] = {1, 0, 2, 7};
    snprintf(row->id, sizeof row->id, "%s", ids[i]);
    snprintf(row->label, sizeof row->label, "Option %s", ids[i]);
    snprintf(row->description, sizeof row->description, "%s", i == 1 ? "" : "described");
    row->type = types[i];
    snprintf(row->value, sizeof row->value, "%s",
             i == 0 ? W.choice.c_str() : i == 1 ? W.flag.c_str() : W.number.c_str());
    row->min = 0, row->max = 20, row->step = 0;
    return 1;
}
int choice_row(void *, const char *, const char *, const char *, int i, mod_choice_row *row) {
    if (i < 0 || i >= 20) return 0;  // twenty choices offered
    snprintf(row->value, sizeof row->value, "c%d", i);
    snprintf(row->label, sizeof row->label, "Choice %d", i);
    return 1;
}
int set_feature(void *, const char *, const char *, int on) {
    W.feature_on = on;
    return 1;
}
int set_option(void *, const char *, const char *, const char *option, const char *value) {
    if (!strcmp(option, "choice")) W.choice = value;
    else if (!strcmp(option, "flag")) W.flag = value;
    else W.number = value;
    return 1;
}
int commit(void *, const char *) {
    W.commits++;
    return W.commit_ok;
}
const char *last_error(void *) { return W.commit_ok ? "" : "the catalog said no"; }

kui_mods_provider catalog() {
    kui_mods_provider p = {};
    p.feature_count = feature_count;
    p.feature_row = feature_row;
    p.option_row = option_row;
    p.choice_row = choice_row;
    p.set_feature_enabled = set_feature;
    p.set_option_value = set_option;
    p.commit = commit;
    p.last_error = last_error;
    return p;
}

bool game_get(void *, const kui_overlay_setting *, int32_t *out) {
    *out = W.assist;
    return true;
}
bool game_set(void *, const kui_overlay_setting *, int32_t v) {
    W.assist = v;
    return true;
}
bool game_choice_enabled(void *, const kui_overlay_setting *, int32_t) { return W.allow_online; }
const game_module_settings_ops game_ops = {nullptr, game_get, game_set, nullptr, nullptr};
const kui_overlay_setting game_rows[] = {
    {"game.assist", "Game", "Assist", nullptr, KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};

// ---- Fixture --------------------------------------------------------------------

struct menu_fixture : ::testing::Test {
    cyc_settings_record settings;
    kui_mods_provider mods = catalog();
    game_module_descriptor desc = {};
    cyc_ui_host host = {};
    cyc_window_services services;
    kui_overlay *o = nullptr;

    void SetUp() override {
        W = world{};
        services = *cyc_window_services_default();
        services.net_active = net_active;
        cyc_window_services_install(&services);
        cyc_settings_defaults(&settings);
        desc.settings = game_rows;
        desc.settings_count = 1;
        desc.settings_ops = &game_ops;
        desc.choice_enabled = game_choice_enabled;
        host.settings = &settings;
        host.descriptor = &desc;
        host.apply_display = apply_display;
        host.save_settings = save_settings;
        host.request_quit = request_quit;
        host.frame_counter = frame;
        host.ticks = ticks;
        host.title = "Demo";
        host.catalog_ops = &mods;
        host.game_path = "demo.nes";
        host.mods_changed = mods_changed;
        host.save_state_buffer = save_buffer;
        host.load_state_bytes = load_bytes;
        host.states_available = states_available;
    }
    void TearDown() override {
        cyc_ui_shutdown();
        cyc_window_services_install(nullptr);
    }
    void build() {
        ASSERT_TRUE(cyc_ui_build_menu(&host));
        o = cyc_ui_overlay();
    }
    std::vector<std::string> categories() { return {o->categories, o->categories + o->category_count}; }
    std::vector<std::string> keys_of(const std::string &category) {
        std::vector<std::string> keys;
        for (uint64_t c = 0; c < o->category_count; c++)
            if (category == o->categories[c])
                for (uint64_t i = 0; i < kui_overlay_row_count(o, c); i++)
                    keys.push_back(kui_overlay_row_at(o, c, i)->key);
        return keys;
    }
    const kui_overlay_setting *row(const std::string &key) {
        for (uint64_t i = 0; i < o->config.row_count; i++)
            if (key == o->config.rows[i].key) return &o->config.rows[i];
        return nullptr;
    }
    // Opens the menu and walks to the row with the navigation codes alone.
    void go_to(const std::string &key) {
        if (!kui_overlay_is_open(o)) kui_overlay_input(o, KUI_NAV_TOGGLE, true, false);
        kui_overlay_leave_rows(o);
        for (uint64_t c = 0; c < o->category_count; c++) {
            for (uint64_t i = 0; i < kui_overlay_row_count(o, c); i++) {
                if (key != kui_overlay_row_at(o, c, i)->key) continue;
                while (o->selected_category != c) kui_overlay_input(o, KUI_NAV_DOWN, true, false);
                kui_overlay_input(o, KUI_NAV_ACCEPT, true, false);
                while (o->selected_row != i) kui_overlay_input(o, KUI_NAV_DOWN, true, false);
                return;
            }
        }
        FAIL() << "no row " << key;
    }
    void press(int32_t code) { kui_overlay_input(o, code, true, false); }
    bool enabled(const std::string &key) { return kui_overlay_row_enabled(o, row(key)); }
};

TEST_F(menu_fixture, a_cartridge_menu_has_its_rows_in_order) {
    build();
    EXPECT_EQ(categories(),
              (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Controls", "Game", "Mods"}));
    EXPECT_STREQ(o->config.subtitle, "NES");
    EXPECT_STREQ(o->config.theme, "nes");
    // No disk row and no disk shortcut: Controls starts with shortcut 1.
    auto controls = keys_of("Controls");
    ASSERT_EQ(controls.size(), 6u);
    EXPECT_EQ(controls[0], "cyc.shortcut.1");
    EXPECT_STREQ(row("cyc.shortcut.1")->label, "Menu: ESCAPE / RB");
    EXPECT_FALSE(enabled("cyc.shortcut.1"));
    // The launcher's page of bindings is called by the name of its button.
    for (const std::string &key : controls)
        EXPECT_STREQ(row(key)->help, "Change bindings on the launcher's Configure page.") << key;
    EXPECT_EQ(keys_of("System"), (std::vector<std::string>{"system.resume", "cyc.quit", "cyc.states", "cyc.rewind"}));
    // Mods: the feature, then its choice, boolean and integer options; an
    // option of an unknown type has no row.
    EXPECT_EQ(keys_of("Mods"), (std::vector<std::string>{"cyc.mod.0", "cyc.mod.1", "cyc.mod.2", "cyc.mod.3"}));
    EXPECT_EQ(row("cyc.mod.1")->choice_count, 16u) << "a list of 20 choices offers the first 16";
    EXPECT_STREQ(row("cyc.mod.1")->help, "Feature 0: described");
    EXPECT_STREQ(row("cyc.mod.2")->help, "Feature 0");
    EXPECT_EQ(row("cyc.mod.3")->kind, KUI_OVERLAY_RANGE);
    EXPECT_EQ(row("cyc.mod.3")->step, 1);
}

TEST_F(menu_fixture, mod_entries_stop_at_48) {
    W.features = 60;
    build();
    EXPECT_EQ(keys_of("Mods").size(), 48u);
    EXPECT_EQ(keys_of("Mods").back(), "cyc.mod.47");
}

// The status line under the rows says "Saved" only for a write that
// happened: a refused write says why in a few words while the toast says it
// whole, and a file the player made read-only is left as it was, the change
// kept until the program ends, as the status line and the toast say.
TEST_F(menu_fixture, the_status_says_saved_only_for_a_write_that_happened) {
    temp_dir dir;
    const std::string config = dir / "config.ini";
    host.save_settings = [](char *brief, size_t size) { return cyc_window_save_settings(brief, size); };
    host.settings_kept = [] { return !cyc_window_settings_in_memory() && !cyc_settings_read_only(); };
    cyc_window_parse_option("--config", config.c_str());
    cyc_settings_hold(nullptr, nullptr);
    build();
    std::string large = "[Mystery]\n";
    while (large.size() < (1u << 20) - 100) large += "# " + std::string(97, 'f') + "\n";
    const std::string plain = "[Audio]\nVolume = 50\n";
    auto replace = [&](const std::string &text) {
        unlink(config.c_str());
        put_file(config, text);
    };
    auto link_to = [&](const char *to) {
        unlink(config.c_str());
        ASSERT_EQ(symlink(to, config.c_str()), 0);
    };
    const struct {
        const char *label;
        std::function<void()> make;
        const char *status, *toast;
    } cases[] = {
        {"a file that takes the write", [&] { replace(plain); }, "Saved", ""},
        {"a link that leads to no file", [&] { link_to("gone/config.ini"); }, "Not saved: the link leads to no file",
         "SETTINGS NOT SAVED"},
        {"a link that leads back to itself", [&] { link_to("config.ini"); },
         "Not saved: the link leads back to itself", "SETTINGS NOT SAVED"},
        {"a write past 1 MiB", [&] { replace(large); }, "Not saved: the file would pass 1 MiB", "SETTINGS NOT SAVED"},
        {"a file made read-only", [&] { replace(plain), chmod(config.c_str(), 0444); },
         "Applied until the program ends", "SETTINGS NOT KEPT"},
        {"the same file, said once", [] {}, "Applied until the program ends", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        cyc_window.toast_title[0] = 0;
        cyc_window.toast_deadline = 0;
        cyc_window.toasts_waiting_count = 0;
        go_to("audio.volume");
        press(KUI_NAV_LEFT);
        EXPECT_STREQ(o->status_text, c.status);
        EXPECT_STREQ(cyc_window.toast_title, c.toast);
    }
    // The read-only file is as the player left it.
    struct stat st;
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(slurp(config), plain);
    cyc_settings_hold(nullptr, nullptr);
    cyc_window_note_settings_file(nullptr, nullptr, false);
    cyc_window_parse_option("--config", "");
}

TEST_F(menu_fixture, settings_reach_the_record_and_config) {
    build();
    go_to("audio.volume");
    press(KUI_NAV_LEFT);
    EXPECT_EQ(settings.volume, 95);
    EXPECT_EQ(W.saved, 1);
    EXPECT_EQ(W.applied, 1);
    EXPECT_STREQ(o->status_text, "Saved");
    // Settings that live in memory only are not said to be saved.
    host.settings_kept = [] { return false; };
    build();
    go_to("audio.volume");
    press(KUI_NAV_LEFT);
    EXPECT_EQ(settings.volume, 90);
    EXPECT_STREQ(o->status_text, "Applied until the program ends");
    host.settings_kept = nullptr;
    build();
    // Window scale is greyed out in full screen.
    EXPECT_TRUE(enabled("display.window_scale"));
    go_to("display.fullscreen");
    press(KUI_NAV_RIGHT);
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_FALSE(enabled("display.window_scale"));
    go_to("game.assist");
    press(KUI_NAV_ACCEPT);
    EXPECT_EQ(W.assist, 1);
}

// The window-scale row offers only the scales whose window fits the display
// when the menu opens: stepping right stops there, and a scale kept from a
// larger display shows as the largest that fits (the window's) and steps
// down from it.
TEST_F(menu_fixture, the_window_scale_row_offers_only_scales_that_fit) {
    static int32_t fitting = 4;
    host.window_scale_max = [] { return fitting; };
    fitting = 4;
    settings.window_scale = 3;
    build();
    EXPECT_EQ(row("display.window_scale")->maximum, 4);
    go_to("display.window_scale");
    press(KUI_NAV_RIGHT);
    press(KUI_NAV_RIGHT);
    EXPECT_EQ(settings.window_scale, 4);
    // Another display when the menu opens again.
    press(KUI_NAV_TOGGLE);
    fitting = 2;
    settings.window_scale = 8;
    go_to("display.window_scale");
    EXPECT_EQ(row("display.window_scale")->maximum, 2);
    int32_t shown = 0;
    EXPECT_TRUE(cyc_ui_get_value(nullptr, row("display.window_scale"), &shown));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(settings.window_scale, 8);  // kept until the player picks another
    press(KUI_NAV_LEFT);
    EXPECT_EQ(settings.window_scale, 1);
    // A value asked for directly is held to the same bound.
    EXPECT_TRUE(cyc_ui_set_value(nullptr, row("display.window_scale"), 8));
    EXPECT_EQ(settings.window_scale, 2);
    host.window_scale_max = nullptr;
}

TEST_F(menu_fixture, mod_changes_are_committed_and_reported) {
    build();
    go_to("cyc.mod.1");  // the choice option, now "c3"
    int32_t v = -1;
    ASSERT_TRUE(kui_overlay_get_value(o, row("cyc.mod.1"), &v));
    EXPECT_EQ(v, 3);
    press(KUI_NAV_RIGHT);
    EXPECT_EQ(W.choice, "c4");
    EXPECT_STREQ(o->status_text, "Mod setting applied");
    EXPECT_EQ(W.mods_changed, 1);
    go_to("cyc.mod.2");
    press(KUI_NAV_ACCEPT);
    EXPECT_EQ(W.flag, "true");
    W.commit_ok = false;
    go_to("cyc.mod.3");
    press(KUI_NAV_RIGHT);
    EXPECT_EQ(W.number, "8");
    EXPECT_STREQ(o->status_text, "the catalog said no");
    EXPECT_EQ(W.mods_changed, 2);
    // Options of a switched-off feature cannot be used.
    W.commit_ok = true;
    go_to("cyc.mod.0");
    press(KUI_NAV_ACCEPT);
    EXPECT_FALSE(W.feature_on);
    EXPECT_FALSE(enabled("cyc.mod.1"));
    EXPECT_TRUE(enabled("cyc.mod.0"));
}

TEST_F(menu_fixture, quit_asks_again_unless_pressed_twice_in_time) {
    build();
    go_to("cyc.quit");
    press(KUI_NAV_ACCEPT);
    EXPECT_STREQ(o->status_text, "Press again to quit");
    W.now += 2999;
    press(KUI_NAV_ACCEPT);
    EXPECT_EQ(W.quits, 1);
    // Pressed, closed, reopened: the first press is forgotten.
    W.now += 10000;
    press(KUI_NAV_ACCEPT);
    press(KUI_NAV_TOGGLE);
    go_to("cyc.quit");
    W.now += 100;
    press(KUI_NAV_ACCEPT);
    EXPECT_EQ(W.quits, 1);
    // Too late: asks again.
    W.now += 3000;
    press(KUI_NAV_ACCEPT);
    EXPECT_EQ(W.quits, 1);
    EXPECT_STREQ(o->status_text, "Press again to quit");
}

// The Quit row says what quitting writes for the medium that runs, and
// promises no save where none is written; in a match it says that Quit
// leaves the match for the room, which is what it does there.
TEST_F(menu_fixture, quit_tells_what_is_written_for_this_medium) {
    const struct {
        int32_t saves;
        bool disk, online;
        const char *help;
    } cases[] = {
        {CYC_QUIT_SAVES_NONE, false, false, "Close the game."},
        {CYC_QUIT_SAVES_BATTERY, false, false, "Close the game (the battery save is written first)."},
        {CYC_QUIT_SAVES_DISK, true, false, "Close the game (the disk save is written first)."},
        {CYC_QUIT_SAVES_NONE, true, false, "Close the game."},
        {CYC_QUIT_SAVES_NONE, false, true, "Leave the match and go back to the room."},
        {CYC_QUIT_SAVES_BATTERY, false, true, "Leave the match and go back to the room."},
        {CYC_QUIT_SAVES_DISK, true, true, "Leave the match and go back to the room."},
    };
    for (const auto &c : cases) {
        host.quit_saves = c.saves;
        host.is_disk_program = c.disk;
        W.online = c.online;
        build();
        ASSERT_NE(row("cyc.quit"), nullptr);
        EXPECT_STREQ(row("cyc.quit")->help, c.help) << c.saves << " online " << c.online;
    }
    // The menu is built before the match runs: opening it reads the row anew.
    host.quit_saves = CYC_QUIT_SAVES_BATTERY;
    host.is_disk_program = false;
    W.online = false;
    build();
    W.online = true;
    press(KUI_NAV_TOGGLE);
    EXPECT_STREQ(row("cyc.quit")->help, "Leave the match and go back to the room.");
    press(KUI_NAV_TOGGLE);
    W.online = false;
    press(KUI_NAV_TOGGLE);
    EXPECT_STREQ(row("cyc.quit")->help, "Close the game (the battery save is written first).");
}

TEST_F(menu_fixture, online_play_greys_out_what_would_split_the_seats) {
    build();
    W.online = true;
    go_to("cyc.quit");
    press(KUI_NAV_ACCEPT);
    EXPECT_STREQ(o->status_text, "Press again to leave the match");
    for (const char *key : {"cyc.mod.0", "cyc.mod.1", "cyc.states", "cyc.rewind", "game.assist"})
        EXPECT_FALSE(enabled(key)) << key;
    EXPECT_TRUE(enabled("audio.volume"));
    EXPECT_FALSE(cyc_ui_set_value(nullptr, row("cyc.mod.0"), 0));
    EXPECT_FALSE(cyc_ui_set_value(nullptr, row("game.assist"), 1));
    // A game row whose value both seats accept stays usable.
    W.allow_online = true;
    EXPECT_TRUE(enabled("game.assist"));
    EXPECT_TRUE(cyc_ui_set_value(nullptr, row("game.assist"), 1));
    int32_t v = 0;
    EXPECT_TRUE(kui_overlay_get_value(o, row("cyc.mod.0"), &v)) << "reading is never refused";
}

TEST_F(menu_fixture, the_menu_shortcut_closes_the_panel_first) {
    build();
    cyc_states_init(nullptr, &host);
    cyc_ui_toggle();
    EXPECT_TRUE(cyc_ui_visible());
    go_to("cyc.states");
    press(KUI_NAV_ACCEPT);
    EXPECT_TRUE(cyc_states_panel_is_open());
    EXPECT_FALSE(kui_overlay_is_open(o));
    cyc_ui_navigate(KUI_NAV_TOGGLE, false);  // ignored while the panel is open
    EXPECT_FALSE(kui_overlay_is_open(o));
    cyc_ui_toggle();
    EXPECT_FALSE(cyc_ui_visible());
    cyc_states_shutdown();
}

}  // namespace
