// The launcher's standing layout check: every page, popup and panel this
// program's launcher can show, drawn headless with the program's own
// description (fake mods and netplay providers in place of the catalog and
// the lobby), at UI scales 1, 1.5 and 2 and at the default and the smallest
// window size. Each screen must lay out without a cut text, an item outside
// the window or two items over each other; after every navigation key one
// item has the focus and is drawn focused, on arrival and after Escape the
// item that screen should focus; Escape leaves it (a popup closes, a page
// goes where its Back leads). One line per screen is printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/screen_kit.h"
#include "launcher/core/kui_atlas.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_theme.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_moderation.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_text.h"
#include "program/launcher.h"
#include "launcher/screens/kui_control_rules.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_netplay.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "support/scratch.h"
#include "window/settings.h"

namespace {

using np_ops = kest_netplay_ops;
using mods_ops = kui_mods_provider;

double layout_clock = 1000;
double read_layout_clock() { return layout_clock; }

struct lobby_script {
    std::vector<kest_netplay_room_row> rooms;
    std::vector<kest_netplay_member_row> members;
    std::vector<kest_netplay_chat_row> chat;
    int in_room = 0;
    int account = 0;
    int automatch = 0;
    int swap_from = -1;  // a seat whose player asks to swap with ours; -1: none
};
lobby_script *lobby = nullptr;

kest_netplay_room_row room(const char *id, const char *name, int players) {
    kest_netplay_room_row r{};
    kui_copy_text(r.id, id);
    kui_copy_text(r.name, name);
    kui_copy_text(r.game, "Voltan Rising");
    kui_copy_text(r.version, "1.0");
    r.players = players;
    r.max_players = 2;
    r.latency_ms = 40;
    return r;
}

kest_netplay_member_row member(int slot, const char *name, bool me, bool host) {
    kest_netplay_member_row r{};
    r.slot = slot;
    kui_copy_text(r.name, name);
    r.is_me = me;
    r.is_host = host;
    r.ready = 1;
    r.latency_ms = me ? -1 : 35;
    return r;
}

mod_feature_row feature(const char *package, const char *id, const char *name, bool enabled) {
    mod_feature_row r{};
    kui_copy_text(r.package_id, package);
    kui_copy_text(r.id, id);
    kui_copy_text(r.name, name);
    kui_copy_text(r.description, "Draws the status bar in a wider frame and keeps the score in view.");
    kui_copy_text(r.package_name, "Voltan Extras");
    kui_copy_text(r.package_version, "1.2.0");
    r.enabled = enabled;
    return r;
}

// The program's own launcher description with fake providers.
struct program {
    temp_dir dir;
    cyc_settings_record settings{};
    kui_host_desc desc{};
    std::unique_ptr<kui_settings> block = std::make_unique<kui_settings>();
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    fake_netplay np;
    fake_mods mods;
    lobby_script script;

    program() {
        lobby = &script;
        layout_clock = 1000;
        kui_netplay_set_clock_for_tests(read_layout_clock);
        kui_netplay_set_settings_path_for_tests((dir / "netplay settings").c_str());
        kui_netplay_sync_blocks_reset_for_tests();
        kui_netplay_screens_reset_for_tests();
        kui_lobby_room_reset_for_tests();
        kui_moderation_load(dir.path.c_str());
        kui_auto_map_stop();
        cyc_settings_defaults(&settings);
        std::string config = dir / "config.ini";
        desc = *cyc_launcher_describe(&settings, config.c_str(), nullptr, DEMO_ROM, false, nullptr, nullptr);
        script.rooms = {room("r1", "Friday evening runs", 1), room("lan:192.168.1.20:7777", "Kitchen PC", 1)};
        script.members = {member(0, "Ann", true, true), member(1, "Bob", false, false)};
        np.answer<&np_ops::is_connected>("is_connected", [](kest_user) { return 1; });
        np.answer<&np_ops::room_count>("room_count", [](kest_user) { return (int)lobby->rooms.size(); });
        np.answer<&np_ops::get_room>("get_room", [](kest_user, int i, kest_netplay_room_row *out) {
            if (i < 0 || i >= (int)lobby->rooms.size()) return 0;
            *out = lobby->rooms[(size_t)i];
            return 1;
        });
        np.answer<&np_ops::member_count>("member_count", [](kest_user) { return (int)lobby->members.size(); });
        np.answer<&np_ops::get_member>("get_member", [](kest_user, int i, kest_netplay_member_row *out) {
            if (i < 0 || i >= (int)lobby->members.size()) return 0;
            *out = lobby->members[(size_t)i];
            return 1;
        });
        np.answer<&np_ops::in_room>("in_room", [](kest_user) { return lobby->in_room; });
        np.answer<&np_ops::get_lobby_url>("get_lobby_url", [](kest_user) { return "wss://lobby.example/ws"; });
        np.answer<&np_ops::account_signin_offered>("account_signin_offered", [](kest_user) { return 1; });
        np.answer<&np_ops::account_state>("account_state", [](kest_user) { return lobby->account; });
        np.offer<&np_ops::account_start_signin>("account_start_signin");
        np.answer<&np_ops::get_swap_request>("get_swap_request", [](kest_user, char *name, size_t size, int *from) {
            if (lobby->swap_from < 0) return 0;
            kui_copy_text(name, size, "Bob");
            *from = lobby->swap_from;
            return 1;
        });
        np.answer<&np_ops::answer_swap_request>("answer_swap_request", [](kest_user, int) { lobby->swap_from = -1; return 1; });
        np.answer<&np_ops::automatch_accept>("automatch_accept", [](kest_user, int) { lobby->automatch = 0; return 1; });
        np.answer<&np_ops::automatch_available>("automatch_available", [](kest_user) { return 1; });
        np.answer<&np_ops::automatch_state>("automatch_state", [](kest_user) { return lobby->automatch; });
        np.answer<&np_ops::automatch_ruleset_count>("automatch_ruleset_count", [](kest_user) { return 2; });
        np.answer<&np_ops::get_automatch_ruleset>("get_automatch_ruleset",
                                                  [](kest_user, int i, kest_netplay_ruleset_row *out) {
                                                      *out = {};
                                                      kui_copy_text(out->id, i ? "casual" : "ranked");
                                                      kui_copy_text(out->label, i ? "Casual" : "Ranked");
                                                      kui_copy_text(out->caps_summary, "Rollback, delay 2-6");
                                                      return 1;
                                                  });
        mods.answer<&mods_ops::package_count>("package_count", [](void *) { return 1; });
        mods.answer<&mods_ops::package_row>("package_row", [](void *, int i, mod_package_row *row) {
            if (i != 0) return 0;
            *row = {};
            kui_copy_text(row->id, "voltan-extras");
            kui_copy_text(row->name, "Voltan Extras");
            kui_copy_text(row->version, "1.2.0");
            kui_copy_text(row->description, "Wider status bar, a practice room and a sound test.");
            row->installed = 1;
            row->enabled = 1;
            return 1;
        });
        mods.answer<&mods_ops::feature_count>("feature_count", [](void *) { return 2; });
        mods.answer<&mods_ops::feature_row>("feature_row", [](void *, int i, mod_feature_row *row) {
            if (i < 0 || i > 1) return 0;
            *row = i ? feature("voltan-extras", "practice", "Practice room", false)
                     : feature("voltan-extras", "wide-bar", "Wide status bar", true);
            return 1;
        });
        mods.ops.package_extension = ".nesmod";
        mods.ops.dialog_description = "Mod package (.nesmod)";
        desc.netplay = &np.ops;
        desc.netplay_enabled = 1;
        desc.mods = &mods.ops;
        int shortcuts[16];
        cyc_launcher_settings_to_model(&settings, block.get(), shortcuts, cyc_launcher_shortcut_list(false, shortcuts));
        kui_copy_text(block->player_name, "Ann");
        kui_launcher_init(m, block.get(), &desc, DEMO_ROM);
        m->desc.netplay_enabled = 1;
    }
    ~program() {
        kui_picker_cancel();
        kui_auto_map_stop();
        kui_emoji_reset_for_tests();
        kui_netplay_set_clock_for_tests(nullptr);
        kui_netplay_set_settings_path_for_tests(nullptr);
        lobby = nullptr;
    }
};

// A screen of the launcher: how to reach it, whether it is showing (a
// popup), and where Escape leads from it.
struct screen {
    const char *name;
    std::function<void(program &)> enter;
    const char *popup;  // the popup's window name; null for a page
    int escape_view;    // the view after Escape (-1: the view it was on)
    // The item focused on arrival and after Escape (PLAY where the footer
    // has one; a popup's first field or safe button; a page's main item).
    const char *focus;
    const char *escape_focus;
};

const char *picker_popup = "##builtin_picker_modal";

std::vector<screen> screens() {
    auto page = [](int view) { return [view](program &p) { kui_set_view(p.m, view); }; };
    return {
        {"dashboard", page(KUI_VIEW_DASHBOARD), nullptr, -1, "##play", "##play"},
        {"dashboard: settings cannot be saved",
         [](program &p) {
             p.m->desc.settings_problem =
                 "Settings cannot be saved: cannot write /home/player/.local/share/tobrin/config.ini.write-check: "
                 "No space left on device";
         },
         nullptr, -1, "##play", "##play"},
        {"settings", page(KUI_VIEW_SETTINGS), nullptr, KUI_VIEW_DASHBOARD, "##play", "##play"},
        {"controller", page(KUI_VIEW_CONTROLLER), nullptr, KUI_VIEW_DASHBOARD, "##play", "##play"},
        {"mods: feature list", page(KUI_VIEW_MODS), nullptr, KUI_VIEW_DASHBOARD, "##play", "##play"},
        {"mods: packages",
         [](program &p) {
             kui_set_view(p.m, KUI_VIEW_MODS);
             p.m->mods_show_packages = 1;
         },
         nullptr, KUI_VIEW_DASHBOARD, "##play", "##play"},
        {"netplay mode", page(KUI_VIEW_NETPLAY_MODE), nullptr, KUI_VIEW_DASHBOARD, "LAN / Direct IP", "##play"},
        {"sign in",
         [](program &p) {
             p.script.account = 1;
             p.m->netplay_mode = 2;
             kui_set_view(p.m, KUI_VIEW_SIGN_IN);
         },
         nullptr, KUI_VIEW_NETPLAY_MODE, "##play", "LAN / Direct IP"},
        {"lobby list: LAN",
         [](program &p) {
             p.m->netplay_mode = 1;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
         },
         nullptr, KUI_VIEW_NETPLAY_MODE, "Ann", "LAN / Direct IP"},
        {"lobby list: online",
         [](program &p) {
             p.m->netplay_mode = 2;
             p.script.account = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
         },
         nullptr, KUI_VIEW_NETPLAY_MODE, "Ann", "LAN / Direct IP"},
        {"controller: key capture",
         [](program &p) {
             kui_set_view(p.m, KUI_VIEW_CONTROLLER);
             kui_capture_key(p.m, 0);
         },
         nullptr, KUI_VIEW_CONTROLLER, "##play", "##play"},
        {"controller: auto map",
         [](program &p) {
             kui_set_view(p.m, KUI_VIEW_CONTROLLER);
             kui_auto_map_start(0);
         },
         nullptr, KUI_VIEW_CONTROLLER, "##play", "##play"},
        {"lobby room",
         [](program &p) {
             p.m->netplay_mode = 2;
             p.script.in_room = 1;
             kui_set_view(p.m, KUI_VIEW_LOBBY_ROOM);
         },
         nullptr, -1, "Room Info", "Room Info"},
        {"lobby room: settings popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             p.script.in_room = 1;
             kui_set_view(p.m, KUI_VIEW_LOBBY_ROOM);
             p.m->lobby_settings_open = 1;
         },
         "Lobby Settings", -1, "##lobby_server", "Room Info"},
        {"lobby room: mods popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             p.script.in_room = 1;
             kui_set_view(p.m, KUI_VIEW_LOBBY_ROOM);
             p.m->lobby_mods_open = 1;
         },
         "Lobby Mods", -1, "Close", "Room Info"},
        {"lobby room: swap seats popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             p.script.in_room = 1;
             p.script.swap_from = 1;
             kui_set_view(p.m, KUI_VIEW_LOBBY_ROOM);
         },
         "Swap seats?", -1, "Swap", "Room Info"},
        {"match found popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             p.script.automatch = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
         },
         "Match found", -1, "Accept", "Ann"},
        {"report message popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             kui_copy_text(p.m->report_message_id, "m1");
             p.m->report_popup_open = 1;
         },
         "Report Message", -1, "##report_reason", "Ann"},
        {"skip launcher popup", [](program &p) { p.m->confirm_skip_launcher = 1; }, "Skip the launcher on boot?", -1, "Cancel", "##play"},
        {"restore defaults popup",
         [](program &p) {
             kui_set_view(p.m, KUI_VIEW_SETTINGS);
             p.m->confirm_restore_defaults = 1;
         },
         "Restore default settings?", -1, "Cancel", "##play"},
        {"player name popup: LAN",
         [](program &p) {
             p.m->netplay_mode = 1;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->name_prompt_open = 1;
         },
         "Player Name", -1, "##player_name", "Ann"},
        {"player name popup: online",
         [](program &p) {
             p.m->netplay_mode = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->name_prompt_open = 1;
         },
         "Player Name", -1, "##player_name", "Ann"},
        {"network settings popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->network_popup_open = 1;
         },
         "Network Settings", -1, "##lobby_server_url", "Ann"},
        {"host lobby popup",
         [](program &p) {
             p.m->netplay_mode = 1;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->host_popup_open = 1;
         },
         "Host Lobby", -1, "##host_lobby_name", "Ann"},
        {"join lobby popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->join_password_popup_open = 1;
         },
         "Join Lobby", -1, "Password", "Ann"},
        {"join direct popup",
         [](program &p) {
             p.m->netplay_mode = 1;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->join_direct_open = 1;
         },
         "Join Direct", -1, "Host IP", "Ann"},
        {"automatch popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->automatch_popup_open = 1;
         },
         "Automatch", -1, "Ranked", "Ann"},
        {"ignored and blocked popup",
         [](program &p) {
             p.m->netplay_mode = 2;
             kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
             p.m->moderation_popup_open = 1;
         },
         "Ignored & Blocked", -1, "Close", "Ann"},
        {"file browser",
         [](program &p) {
             kui_file_request r;
             r.title = "Select game file";
             r.filters = {"*.nes"};
             r.filter_description = "NES image (.nes)";
             r.default_path = p.dir.path;
             put_file(p.dir / "two\nlines\x1b[31m.nes", "NES\x1a");
             kui_open_builtin_picker(p.m, r);
         },
         picker_popup, -1, "##builtin_picker_selected", "##play"},
        {"install .nesmod browser",
         [](program &p) {
             kui_set_view(p.m, KUI_VIEW_MODS);
             kui_open_builtin_picker(p.m, kui_mods_install_request(p.m, true));
         },
         picker_popup, -1, "##builtin_picker_selected", "##play"},
    };
}

// Between frames: a popup of that window name is on the popup stack.
bool popup_showing(const char *name) {
    ImGuiContext &g = *GImGui;
    for (const ImGuiPopupData &d : g.OpenPopupStack)
        if (d.Window && !strcmp(d.Window->Name, name)) return true;
    return !strcmp(name, picker_popup) && kui_picker().open;
}

struct size_case {
    float scale;
    int width, height;
};

std::string where(const size_case &c) {
    char buf[64];
    snprintf(buf, sizeof buf, "[scale %.1f %dx%d]", c.scale, c.width, c.height);
    return buf;
}

// One screen at one size: enter, check, move, leave.
void visit(const size_case &c, const screen &s, std::vector<std::string> &faults) {
    program p;
    screen_kit kit(c.width, c.height, "nes");
    kit.use_program_fonts(c.scale);
    auto draw = [&] { kui_draw_launcher(p.m, &kit.theme, kit.width, kit.height); };
    kit.draw_launcher_frames(p.m, 2);
    s.enter(p);
    kit.draw_launcher_frames(p.m, 4);
    const int view = p.m->view;
    std::string line = where(c) + " " + s.name;
    auto fault = [&](const std::string &what) { faults.push_back(where(c) + " " + s.name + ": " + what); };
    if (s.popup && !popup_showing(s.popup)) fault("the popup did not open");
    kit_layout_faults layout = kit.check_layout();
    for (const std::string &f : layout.faults) fault(f);
    line += ": " + std::to_string(layout.items) + " items, " + std::to_string(layout.glyphs) + " glyphs";
    std::string focus = kit.focus_fault();
    if (!focus.empty()) fault("on arrival: " + focus);
    else if (kit.focused_label() != s.focus) fault("on arrival " + kit.focused_label() + " has the focus, not " + s.focus);
    line += "; focus " + kit.focused_label();
    for (ImGuiKey key : {ImGuiKey_DownArrow, ImGuiKey_UpArrow, ImGuiKey_Tab, ImGuiKey_RightArrow,
                         ImGuiKey_LeftArrow}) {
        kit.press(key, draw);
        kit.draw_launcher_frames(p.m, 1);
        focus = kit.focus_fault();
        if (!focus.empty()) fault(std::string("after ") + ImGui::GetKeyName(key) + ": " + focus);
        if (s.popup && !popup_showing(s.popup)) {
            fault(std::string(ImGui::GetKeyName(key)) + " closed the popup");
            break;
        }
        if (!s.popup && p.m->view != view) break;  // a key that chose a card: the rest is another page's
    }
    // Escape leaves, and the screen it leads to has the focus shown.
    kui_set_view(p.m, p.m->view);
    // A few frames (a sixteenth of a second) for the new screen's focus.
    kit.press(ImGuiKey_Escape, draw);
    kit.draw_launcher_frames(p.m, 4);
    if (s.popup) {
        if (popup_showing(s.popup)) fault("Escape did not close the popup");
    } else {
        const int expected = s.escape_view < 0 ? view : s.escape_view;
        if (p.m->view == view && view != expected) fault("Escape did not leave the page");
        else if (p.m->view != expected) fault("Escape led to view " + std::to_string(p.m->view));
    }
    focus = kit.focus_fault();
    if (!focus.empty()) fault("after Escape: " + focus);
    else if (kit.focused_label() != s.escape_focus)
        fault("after Escape " + kit.focused_label() + " has the focus, not " + s.escape_focus);
    line += "; Escape -> " + (kit.focused_label().empty() ? std::string("(no focus)") : kit.focused_label());
    printf("%s\n", line.c_str());
    fflush(stdout);
}

}  // namespace

// The checker itself: a label longer than its button is a cut text, two
// buttons at one place overlap, a button beyond the window is outside it.
TEST(layout_check, FindsACutTextOverlapAndAnItemOutside) {
    screen_kit kit(400, 300);
    auto draw = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Button("Fits", ImVec2(120, 30));
        ImGui::Button("A label far too long for its frame##cut", ImVec2(80, 30));
        ImGui::SetCursorPos(ImVec2(10, 200));
        ImGui::Button("One", ImVec2(100, 30));
        ImGui::SetCursorPos(ImVec2(50, 210));
        ImGui::Button("Two", ImVec2(100, 30));
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(300, 250));
        ImGui::Begin("beyond", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::Button("Outside", ImVec2(200, 80));
        ImGui::End();
    };
    kit.frame(draw);  // an auto-sized window shows from its second frame
    kit.frame(draw);
    kit_layout_faults f = kit.check_layout();
    std::string all = f.text();
    EXPECT_NE(all.find("\"A label f"), std::string::npos) << all;
    EXPECT_EQ(all.find("\"Fits\""), std::string::npos) << all;
    EXPECT_NE(all.find("\"One\" (10,200 100x30) overlaps \"Two\""), std::string::npos) << all;
    EXPECT_NE(all.find("\"Outside\""), std::string::npos) << all;
}

TEST(layout_check, EveryLauncherScreenAtEveryScaleAndSize) {
    const size_case cases[] = {{1, 1100, 880}, {1.5f, 1100, 880}, {2, 1100, 880},
                               {1, kui_min_window_width, kui_min_window_height},
                               {2, kui_min_window_width, kui_min_window_height}};
    std::vector<std::string> faults;
    // Each visit's kit builds the plain font, then the program's fonts at the
    // case's scale: the launcher keeps one set's glyphs in memory, so without
    // its cache folder both would be rasterised again at every visit.
    temp_dir cache;
    kui_atlas_set_cache_folder(cache.path.c_str());
    for (const size_case &c : cases)
        for (const screen &s : screens()) visit(c, s, faults);
    kui_atlas_set_cache_folder(nullptr);
    std::string all;
    for (const std::string &f : faults) all += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

// ---- The rules behind the screens the check visits -----------------------------------------

// No colour slot of the launcher's style is left at Dear ImGui's own look:
// every one is a theme colour (its alpha may differ).
TEST(launcher_theme, EverySlotOfTheStyleIsAThemeColour) {
    for (const char *console : {"nes", "psx", "gba", "default"}) {
        kui_theme theme;
        kui_theme_for_console(&theme, console);
        float slots[ImGuiCol_COUNT][4];
        kui_theme_style_colours(&theme, &slots[0][0]);
        for (int i = 0; i < ImGuiCol_COUNT; i++) {
            bool found = false;
            for (int c = 0; c < KUI_COLOUR_COUNT && !found; c++)
                found = slots[i][0] == theme.colours[c][0] && slots[i][1] == theme.colours[c][1] &&
                        slots[i][2] == theme.colours[c][2];
            EXPECT_TRUE(found) << console << ": slot " << ImGui::GetStyleColorName(i) << " is no theme colour";
        }
    }
    // The style a kit (and the program) applies uses them.
    screen_kit kit;
    const ImVec4 title = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    EXPECT_FLOAT_EQ(title.x, kit.theme.colours[KUI_ACCENT_DARK][0]);
    const ImVec4 grab = ImGui::GetStyle().Colors[ImGuiCol_SliderGrab];
    EXPECT_FLOAT_EQ(grab.z, kit.theme.colours[KUI_ACCENT_DARK][2]);
}

// A player card says "connected" only while a controller of its source is
// there, and which one is missing otherwise.
TEST(player_card, GamepadIsConnectedOnlyWhileOneOfItsSourceIsAttached) {
    program p;
    kui_gamepad_info pads[1] = {};
    pads[0].instance_id = 4;
    kui_copy_text(pads[0].name, "Pad One");
    kui_copy_text(pads[0].guid, "guid-one");
    char detail[128];
    p.m->settings.input_source[1] = 0;
    EXPECT_EQ(kui_player_source_status(p.m, 1, pads, 1, detail, sizeof detail), KUI_SOURCE_UNASSIGNED);
    EXPECT_STREQ(kui_player_source_word(KUI_SOURCE_UNASSIGNED), "not assigned");
    p.m->settings.input_source[1] = 1;
    EXPECT_EQ(kui_player_source_status(p.m, 1, nullptr, 0, detail, sizeof detail), KUI_SOURCE_CONNECTED);
    // A gamepad chosen without an identity: any attached pad serves.
    p.m->settings.input_source[1] = 2;
    p.m->settings.device_guid[1][0] = 0;
    kui_copy_text(p.m->pad_name[1], "Gamepad");
    EXPECT_EQ(kui_player_source_status(p.m, 1, nullptr, 0, detail, sizeof detail), KUI_SOURCE_ABSENT);
    EXPECT_STREQ(detail, "No gamepad is attached");
    EXPECT_STREQ(kui_player_source_word(KUI_SOURCE_ABSENT), "not connected");
    EXPECT_EQ(kui_player_source_status(p.m, 1, pads, 1, detail, sizeof detail), KUI_SOURCE_CONNECTED);
    EXPECT_STREQ(detail, "Pad One");
    // One with an identity: only that pad.
    kui_copy_text(p.m->settings.device_guid[1], "guid-two");
    kui_copy_text(p.m->pad_name[1], "Arcade Stick");
    EXPECT_EQ(kui_player_source_status(p.m, 1, pads, 1, detail, sizeof detail), KUI_SOURCE_ABSENT);
    EXPECT_STREQ(detail, "Arcade Stick is not attached");
    // Drawn: the card reads "not connected", never "connected".
    screen_kit kit(1100, 880);
    kit.draw_launcher_frames(p.m, 3);
    EXPECT_EQ(kit.find("connected"), nullptr);
}

// The LAN path's name popup offers no account; the online path's does.
TEST(netplay_popups, SignInIsOfferedOnlyOnTheOnlinePath) {
    for (int mode : {1, 2}) {
        program p;
        p.m->netplay_mode = mode;
        kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
        p.m->name_prompt_open = 1;
        screen_kit kit(1100, 880);
        kit.draw_launcher_frames(p.m, 4);
        ASSERT_TRUE(popup_showing("Player Name")) << mode;
        EXPECT_EQ(kit.find("Sign in with Discord") != nullptr, mode == 2) << "mode " << mode << "\n" << kit.labels();
    }
}

// A popup opened to take a text takes the typing at once, without a click
// in its field first (the field drawn as focused took none before).
TEST(netplay_popups, TypingGoesIntoTheFieldThePopupIsFor) {
    struct row {
        const char *popup;
        int mode;
        uint8_t kui_model::*flag;
        char *(*field)(kui_model *);
    } rows[] = {
        {"Player Name", 1, &kui_model::name_prompt_open, [](kui_model *m) { return m->name_edit; }},
        {"Player Name", 2, &kui_model::name_prompt_open, [](kui_model *m) { return m->name_edit; }},
        {"Network Settings", 2, &kui_model::network_popup_open,
         [](kui_model *m) { return m->lobby_url_edit; }},
        {"Join Lobby", 2, &kui_model::join_password_popup_open,
         [](kui_model *m) { return m->join_password; }},
        {"Join Direct", 1, &kui_model::join_direct_open,
         [](kui_model *m) { return m->direct_host_ip; }},
    };
    for (const row &r : rows) {
        program p;
        p.m->netplay_mode = r.mode;
        kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
        screen_kit kit(1100, 880);
        kit.draw_launcher_frames(p.m, 2);
        r.field(p.m)[0] = 0;
        p.m->*r.flag = 1;
        kit.draw_launcher_frames(p.m, 3);
        ASSERT_TRUE(popup_showing(r.popup)) << r.popup;
        kit.type("ab1", [&] { kui_draw_launcher(p.m, &kit.theme, kit.width, kit.height); });
        kit.draw_launcher_frames(p.m, 1);
        EXPECT_STREQ(r.field(p.m), "ab1") << r.popup << " (mode " << r.mode << ")";
    }
}

// A table's headers only name its columns: walking a page with the arrow
// keys and Tab never lands on one (the LAN list's "Spectators", the action
// table's "Controller" did), while the page's own items are all reached. A
// header is no control of the item registry: the kit names it "item <id>".
TEST(tables, TheKeysPassOverTableHeaders) {
    struct row {
        const char *page;
        int view, mode;
        const char *reached;  // an item in the table
    } rows[] = {
        {"LAN list", KUI_VIEW_ONLINE_LOBBIES, 1, "Join"},
        {"controller", KUI_VIEW_CONTROLLER, 0, "F8###key"},
    };
    for (const row &r : rows) {
        program p;
        p.m->netplay_mode = r.mode;
        screen_kit kit(1100, 880, "nes");
        auto draw = [&] { kui_draw_launcher(p.m, &kit.theme, kit.width, kit.height); };
        kui_set_view(p.m, r.view);
        kit.draw_launcher_frames(p.m, 4);
        std::vector<std::string> seen;
        for (ImGuiKey key : {ImGuiKey_Tab, ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow}) {
            for (int i = 0; i < 40 && p.m->view == r.view; i++) {
                kit.press(key, draw);
                kit.draw_launcher_frames(p.m, 1);
                seen.push_back(kit.focused_label());
            }
            kui_set_view(p.m, r.view);
            kit.draw_launcher_frames(p.m, 2);
        }
        std::string unnamed;
        for (const std::string &label : seen)
            if (label.rfind("item ", 0) == 0 && unnamed.find(label) == std::string::npos) unnamed += " " + label;
        EXPECT_EQ(unnamed, "") << r.page << ": a table header took the focus";
        EXPECT_NE(std::count(seen.begin(), seen.end(), std::string(r.reached)), 0) << r.page;
    }
}

// The list asks for a name when there is none; Escape (or Cancel) closes
// only that popup: the player stays on the list, is not asked again until
// they come back to it, and a second Escape leads where the list's Back
// does.
TEST(netplay_popups, EscapeOnThePlayerNameClosesOnlyThePopup) {
    for (int mode : {1, 2}) {
        program p;
        p.m->settings.player_name[0] = 0;
        screen_kit kit(1100, 880);
        auto draw = [&] { kui_draw_launcher(p.m, &kit.theme, kit.width, kit.height); };
        kui_set_view(p.m, KUI_VIEW_NETPLAY_MODE);
        kit.draw_launcher_frames(p.m, 2);
        p.m->netplay_mode = mode;
        kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
        kit.draw_launcher_frames(p.m, 4);
        ASSERT_TRUE(popup_showing("Player Name")) << "mode " << mode;
        kit.press(ImGuiKey_Escape, draw);
        kit.draw_launcher_frames(p.m, 8);
        EXPECT_FALSE(popup_showing("Player Name")) << "mode " << mode;
        EXPECT_EQ(p.m->view, KUI_VIEW_ONLINE_LOBBIES) << "mode " << mode << ": Escape left the page too";
        EXPECT_FALSE(kit.focused_label().empty()) << "mode " << mode;
        kit.press(ImGuiKey_Escape, draw);
        kit.draw_launcher_frames(p.m, 4);
        EXPECT_EQ(p.m->view, KUI_VIEW_NETPLAY_MODE) << "mode " << mode;
        // Back on the list: asked again.
        kui_set_view(p.m, KUI_VIEW_ONLINE_LOBBIES);
        kit.draw_launcher_frames(p.m, 4);
        EXPECT_TRUE(popup_showing("Player Name")) << "mode " << mode;
    }
}

// Arriving in a room (and coming back to it from a match: a new window)
// puts the focus on the room's main button, never on the seat table's
// header; Escape brings it back there.
TEST(lobby_room, ArrivingFocusesTheRoomsMainButton) {
    struct row {
        bool host;
        int members;
        const char *focused;
    } rows[] = {{false, 2, "Room Info"}, {true, 2, "##lobby_play"}, {true, 1, "Settings"}};
    for (const row &r : rows) {
        program p;
        static bool host;
        host = r.host;
        p.np.answer<&np_ops::is_host>("is_host", [](kest_user) { return host ? 1 : 0; });
        p.script.members.resize((size_t)r.members);
        p.m->netplay_mode = 2;
        p.script.in_room = 1;
        kui_set_view(p.m, KUI_VIEW_LOBBY_ROOM);
        screen_kit kit(1100, 880);
        auto draw = [&] { kui_draw_launcher(p.m, &kit.theme, kit.width, kit.height); };
        kit.draw_launcher_frames(p.m, 3);
        EXPECT_EQ(kit.focused_label(), r.focused)
            << "host " << r.host << ", " << r.members << " seated";
        kit.press(ImGuiKey_Escape, draw);
        kit.draw_launcher_frames(p.m, 2);
        EXPECT_EQ(kit.focused_label(), r.focused) << "after Escape";
        EXPECT_EQ(p.m->view, KUI_VIEW_LOBBY_ROOM);
    }
}

// The package browser starts in the mods folder (then the last folder a
// package came from) with an empty File field, whatever game is selected.
TEST(mods_install, BrowserStartsInTheModsFolderWithAnEmptyField) {
    program p;
    kui_mods_install_folder_reset_for_tests();
    kui_file_request r = kui_mods_install_request(p.m, true);
    EXPECT_EQ(r.default_path, std::string(kui_resolve_path("mods")));
    make_dirs(p.dir / "mods");
    r.default_path = p.dir / "mods";
    kui_open_builtin_picker(p.m, std::move(r));
    EXPECT_EQ(std::string(kui_picker().folder), p.dir / "mods");
    EXPECT_STREQ(kui_picker().name, "");
    kui_picker_cancel();
    // Without a mods folder it starts beside the game, still with no name:
    // the game file is no mod package.
    kui_file_request again = kui_mods_install_request(p.m, true);
    again.default_path = p.dir / "no such folder";
    kui_open_builtin_picker(p.m, std::move(again));
    EXPECT_STREQ(kui_picker().name, "");
    EXPECT_STREQ(kui_picker().message, "");
    kui_picker_cancel();
    // A package installed from a folder: the next install starts there.
    put_file(p.dir / "extras.nesmod", "PK");
    kui_file_request first = kui_mods_install_request(p.m, true);
    first.on_done((p.dir / "extras.nesmod").c_str());
    EXPECT_EQ(kui_mods_install_request(p.m, true).default_path, p.dir.path);
    kui_mods_install_folder_reset_for_tests();
}

// "not recognized" comes with its reason and the way out, in one line.
TEST(game_panel, AnUnrecognizedImageSaysWhyAndWhatToDo) {
    temp_dir dir;
    struct row {
        const char *name;
        std::string bytes;
        const char *reason;
    } rows[] = {
        {"headerless.nes", std::string(40000, 'x'), "The file has no cartridge header"},
        {"cut.nes", std::string("NES\x1A\x02\x01\x00\x00", 8) + std::string(1000, '\0'), "shorter than its header says"},
        {"other.nes", std::string("NES\x1A\x01\x01\x00\x00", 8) + std::string(8 + 16384 + 8192, '\0'),
         "another game's image"},
    };
    for (const row &r : rows) {
        put_file(dir / r.name, r.bytes);
        char text[512];
        cyc_launcher_explain_unrecognized((dir / r.name).c_str(), text, sizeof text);
        std::string s = text;
        EXPECT_NE(s.find(r.reason), std::string::npos) << s;
        EXPECT_NE(s.find("PRG hash"), std::string::npos) << s;
        EXPECT_NE(s.find("choose that image, or build the program for this one"), std::string::npos) << s;
        EXPECT_EQ(s.find('\n'), std::string::npos) << s;
    }
    // On the dashboard, under the verdict, wrapped within the panel.
    program p;
    kui_select_game_file(p.m, (dir / "other.nes").c_str());
    screen_kit kit(1100, 880);
    kit.draw_launcher_frames(p.m, 3);
    EXPECT_NE(std::string(kui_game_unrecognized_reason(p.m)).find("another game's image"), std::string::npos);
    kit_layout_faults f = kit.check_layout();
    EXPECT_TRUE(f.ok()) << f.text();
    // A file that cannot be read has no header to speak of: what is wrong
    // with it is the game message's alone.
    for (const std::string &unread : {dir / "missing.nes", dir.path}) {
        kui_select_game_file(p.m, unread.c_str());
        EXPECT_STREQ(kui_game_unrecognized_reason(p.m), "") << unread;
        EXPECT_NE(p.m->game_message[0], 0) << unread;
    }
}

// A file name's control characters are drawn escaped in the browser and on
// the dashboard, never as a second line.
TEST(file_names, ControlCharactersAreShownEscaped) {
    program p;
    const std::string odd = p.dir / "two\nlines\x1b[31m.nes";
    put_file(odd, std::string("NES\x1a", 4) + std::string(40000, '\0'));
    kui_picker_entry e;
    e.path = odd;
    EXPECT_EQ(kui_picker_entry_label(e), "two\\nlines\\x1b[31m.nes");
    kui_select_game_file(p.m, odd.c_str());
    EXPECT_STREQ(p.m->game_name, "two\\nlines\\x1b[31m.nes");
    EXPECT_EQ(std::string(p.m->game_path), odd);  // the path itself is kept
    screen_kit kit(1100, 880);
    kit.draw_launcher_frames(p.m, 3);
    for (const kit_item &i : kit.items()) EXPECT_EQ(i.label.find('\n'), std::string::npos) << i.label;
}

// A settings file that cannot be written is said in the launcher, with the
// system's reason, before the player leaves it; the check leaves no file.
TEST(settings_file, ASettingsFileThatCannotBeWrittenIsSaidInTheLauncher) {
    temp_dir dir;
    char why[640];
    put_file(dir / "config.ini", "[Display]\nScale = 3\n");
    EXPECT_TRUE(cyc_launcher_settings_writable((dir / "config.ini").c_str(), why, sizeof why)) << why;
    EXPECT_STREQ(why, "");
    EXPECT_EQ(slurp(dir / "config.ini"), "[Display]\nScale = 3\n");
    EXPECT_EQ(slurp(dir / "config.ini.write-check"), "<missing>");
    // A folder that is not there (a read-only one says "Permission denied").
    const std::string lost = dir / "gone/config.ini";
    EXPECT_FALSE(cyc_launcher_settings_writable(lost.c_str(), why, sizeof why));
    EXPECT_NE(std::string(why).find("Settings cannot be saved: "), std::string::npos) << why;
    EXPECT_NE(std::string(why).find("No such file or directory"), std::string::npos) << why;
    // The write's own check: a link that leads to no file or back to itself,
    // and a file the player made read-only, are said too, the file left as
    // it was.
    const std::string link = dir / "linked.ini";
    ASSERT_EQ(symlink("nowhere/config.ini", link.c_str()), 0);
    EXPECT_FALSE(cyc_launcher_settings_writable(link.c_str(), why, sizeof why));
    EXPECT_EQ(std::string(why), "Settings cannot be saved: cannot write the settings file " + link + ": " + link +
                                    " is a symbolic link to nowhere/config.ini, which leads to no file");
    const std::string loop = dir / "loop.ini";
    ASSERT_EQ(symlink("loop.ini", loop.c_str()), 0);
    EXPECT_FALSE(cyc_launcher_settings_writable(loop.c_str(), why, sizeof why));
    EXPECT_NE(std::string(why).find(loop + " is a symbolic link that leads back to itself"), std::string::npos) << why;
    const std::string locked = dir / "locked.ini";
    put_file(locked, "[Display]\nScale = 3\n");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    EXPECT_FALSE(cyc_launcher_settings_writable(locked.c_str(), why, sizeof why));
    EXPECT_EQ(std::string(why), locked + " is read-only: settings changed in this run are not written to it and last "
                                         "until the program ends");
    EXPECT_EQ(slurp(locked), "[Display]\nScale = 3\n");
    // The description carries it to the launcher's message area.
    EXPECT_FALSE(cyc_launcher_settings_writable(lost.c_str(), why, sizeof why));
    cyc_settings_record settings;
    cyc_settings_defaults(&settings);
    const kui_host_desc *d = cyc_launcher_describe(&settings, lost.c_str(), nullptr, DEMO_ROM, false, nullptr, nullptr);
    ASSERT_NE(d->settings_problem, nullptr);
    EXPECT_STREQ(d->settings_problem, why);
    d = cyc_launcher_describe(&settings, (dir / "config.ini").c_str(), nullptr, DEMO_ROM, false, nullptr, nullptr);
    EXPECT_EQ(d->settings_problem, nullptr);
}

// A controller's B closes a popup and the built-in browser as Escape does.
TEST(popups, AControllersBClosesAPopupAndTheBrowser) {
    program p;
    screen_kit kit(1100, 880);
    auto draw = [&] { kui_draw_launcher(p.m, &kit.theme, kit.width, kit.height); };
    // As the SDL back end says once a controller is attached.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    kit.draw_launcher_frames(p.m, 2);
    p.m->confirm_skip_launcher = 1;
    kit.draw_launcher_frames(p.m, 3);
    ASSERT_TRUE(popup_showing("Skip the launcher on boot?"));
    kit.press(ImGuiKey_GamepadFaceRight, draw);
    kit.draw_launcher_frames(p.m, 2);
    EXPECT_FALSE(popup_showing("Skip the launcher on boot?"));
    EXPECT_EQ(p.m->confirm_skip_launcher, 0);
    EXPECT_EQ(p.m->settings.skip_launcher, 0);  // cancelled, not confirmed
    kui_set_view(p.m, KUI_VIEW_MODS);
    kui_open_builtin_picker(p.m, kui_mods_install_request(p.m, true));
    kit.draw_launcher_frames(p.m, 3);
    ASSERT_TRUE(kui_picker().open);
    kit.press(ImGuiKey_GamepadFaceRight, draw);
    kit.draw_launcher_frames(p.m, 2);
    EXPECT_FALSE(kui_picker().open);
    EXPECT_EQ(p.m->view, KUI_VIEW_MODS);  // the page stays
}
