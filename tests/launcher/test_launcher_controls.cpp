// The launcher's control screens headless: the controller page's cards,
// input sources, dead zone and gyro meter; the binding grids' cell order,
// captures made from SDL events (keys, pad buttons, chords, sticks, mouse
// buttons), the Auto Map walk with Escape and the pad's release, the
// PlayStation duplicates; the hotkeys, system, input and assist pages with
// the host action table; and a grid cell reached by mouse, keys and a pad.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/screen_kit.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_capture.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"
#include "program/launcher.h"
#include "launcher/screens/kui_control_rules.h"
#include "launcher/screens/kui_screens.h"
#include "mods/mod_ops.h"
#include "support/scratch.h"
#include "window/settings.h"

namespace {

// A console's preset host, or this game's own description (host-kept
// bindings, its shortcuts as host actions). The binding files a page reads
// or creates lie in a scratch folder, the working folder meanwhile.
struct host {
    temp_dir dir;
    char old_cwd[1024] = "";
    kui_host_desc desc{};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    explicit host(const char *console) {
        kui_console_preset(console, &desc);
        desc.title = "Test Game";
        desc.no_pointer_files = 1;
        if (!getcwd(old_cwd, sizeof old_cwd) || chdir(dir.path.c_str()) != 0) ADD_FAILURE() << "no scratch folder";
    }
    ~host() {
        if (old_cwd[0] && chdir(old_cwd) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd;
    }
    kui_model *init() {
        kui_launcher_init(m, nullptr, &desc, nullptr);
        kui_bind_load_all(m, (dir / "config.ini").c_str(), nullptr);
        kui_auto_map_stop();
        return m;
    }
};

struct this_game {
    temp_dir dir;
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    this_game() {
        cyc_settings_record settings;
        cyc_settings_defaults(&settings);
        std::string config = dir / "config.ini";
        const kui_host_desc *d = cyc_launcher_describe(&settings, config.c_str(), nullptr, nullptr, false, nullptr,
                                                       nullptr);
        auto block = std::make_unique<kui_settings>();
        int shortcuts[16];
        cyc_launcher_settings_to_model(&settings, block.get(), shortcuts, cyc_launcher_shortcut_list(false, shortcuts));
        kui_launcher_init(m, block.get(), d, nullptr);
        kui_auto_map_stop();
    }
};

std::function<void()> draw_of(screen_kit &kit, kui_model *m) {
    return [&kit, m] { kui_draw_launcher(m, &kit.theme, kit.width, kit.height); };
}

// A page drawn alone in a window of the kit's size (a few frames, for its
// growing panels to settle).
std::function<void()> alone(screen_kit &kit, const std::function<void()> &page) {
    return [&kit, page] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2((float)kit.width, (float)kit.height));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        page();
        ImGui::End();
    };
}

void controller_view(screen_kit &kit, kui_model *m, int player = 0, int frames = 4) {
    kui_open_controller_view(m, player);
    kit.draw_launcher_frames(m, frames);
}

// The buttons under an id in drawing order ("text###key" and the like); with
// a limit, the first ones (the grid is drawn before the shortcut table).
std::vector<const kit_item *> cells(const screen_kit &kit, const char *suffix, size_t limit = 99) {
    std::vector<const kit_item *> out;
    for (const kit_item &i : kit.items())
        if (out.size() < limit && i.label.size() > strlen(suffix) &&
            i.label.compare(i.label.size() - strlen(suffix), std::string::npos, suffix) == 0)
            out.push_back(&i);
    return out;
}

std::string visible(const kit_item *item) { return item ? item->label.substr(0, item->label.find("###")) : ""; }

SDL_Event key_down(SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = code;
    // Without SDL's video the key map is empty: the two keys the capture
    // reads by key code are named here.
    e.key.keysym.sym = code == SDL_SCANCODE_ESCAPE      ? SDLK_ESCAPE
                       : code == SDL_SCANCODE_BACKSPACE ? SDLK_BACKSPACE
                                                        : SDL_SCANCODE_TO_KEYCODE(code);
    return e;
}

SDL_Event pad_button(int32_t pad, int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = pad;
    e.cbutton.button = (uint8_t)button;
    e.cbutton.state = SDL_PRESSED;
    return e;
}

SDL_Event pad_axis(int32_t pad, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = pad;
    e.caxis.axis = (uint8_t)axis;
    e.caxis.value = (int16_t)value;
    return e;
}

SDL_Event mouse_button(int button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = (uint8_t)button;
    e.button.state = SDL_PRESSED;
    return e;
}

kui_gamepad_info pad(int32_t id, const char *name, const char *guid, bool gyro = false, float value = 0) {
    kui_gamepad_info p{};
    p.instance_id = id;
    kui_copy_text(p.name, name);
    kui_copy_text(p.guid, guid);
    p.gyro_valid = gyro;
    p.gyro = value;
    return p;
}

// One virtual game controller opened by the launcher's gamepad poll, for
// the held-buttons mask of chords and the pad's release.
struct virtual_pad {
    int32_t id = -1;
    SDL_Joystick *joystick = nullptr;
    virtual_pad() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return;
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "Controls Pad";
        int index = SDL_JoystickAttachVirtualEx(&d);
        joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (joystick) id = SDL_JoystickInstanceID(joystick);
        kui_gamepads_refresh(false);
    }
    ~virtual_pad() {
        kui_gamepads_close_all();
        if (joystick) SDL_JoystickClose(joystick);
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--) SDL_JoystickDetachVirtual(i);
        kui_gamepads_refresh(false);
        SDL_Quit();
    }
    void hold(int button, bool down) {
        SDL_JoystickSetVirtualButton(joystick, button, down);
        SDL_JoystickUpdate();
    }
};

// ---- Controller page --------------------------------------------------------------------

TEST(controller_page, CardsFollowThePlayerAndTheHost) {
    struct row {
        const char *console;
        int player;
        void (*tweak)(kui_model *m);
        bool motion, mouse, binds, zapper, pak;
        const char *expect_drawn;  // an item the page draws, "" for none
        const char *expect_absent;
    } rows[] = {
        {"nes", 0, [](kui_model *m) { m->desc.offers_motion = 1; }, true, false, true, false, false, "##gyro_meter",
         ""},
        // Motion and the camera never show for players 2 to 8.
        {"nes", 1, [](kui_model *m) { m->desc.offers_motion = 1; }, false, false, true, false, false, "Auto Map All",
         "##gyro_meter"},
        {"nes", 0, [](kui_model *m) { m->desc.offers_zapper = 1; }, false, false, true, true, false,
         "Mouse acts as the Zapper", ""},
        // No bindings, Zapper or host shortcuts behind hide_binding_table.
        {"nes", 0, [](kui_model *m) { m->desc.offers_zapper = 1, m->desc.hide_binding_table = 1; }, false, false, false,
         false, false, "##dz", "Auto Map All"},
        {"n64", 0, [](kui_model *) {}, false, false, true, false, true, "##pakkind", ""},
        {"psx", 0, [](kui_model *m) { m->desc.offers_mouse = 1; }, false, true, true, false, false, "##msens", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.console) + " player " + std::to_string(r.player + 1));
        host h(r.console);
        if (!strcmp(r.console, "n64")) h.desc.pak_slot_count = 4;
        kui_model *m = h.init();
        if (!strcmp(r.console, "psx")) kui_set_input_source(m, 0, 1, 0, nullptr, nullptr);
        r.tweak(m);
        m->controller_player = r.player;
        kui_controller_plan plan = kui_plan_controller_page(m);
        EXPECT_EQ(plan.motion, r.motion);
        EXPECT_EQ(plan.mouse, r.mouse);
        EXPECT_EQ(plan.binds, r.binds);
        EXPECT_EQ(plan.zapper, r.zapper);
        EXPECT_EQ(plan.pak, r.pak);
        screen_kit kit(1100, 1400);
        controller_view(kit, m, r.player);
        if (r.expect_drawn[0]) {

            EXPECT_NE(kit.find(r.expect_drawn), nullptr) << kit.labels();
        }
        if (r.expect_absent[0]) {
            EXPECT_EQ(kit.find(r.expect_absent), nullptr) << kit.labels();
        }
    }
}

// The 3D CAMERA card: player 1 only, and only while an enabled feature
// declares camera controls; its keys are captured like the others.
TEST(controller_page, TheCameraCardFollowsAnEnabledCameraMod) {
    struct row {
        bool enabled, camera;
        int player;
        bool shown;
    } rows[] = {{true, true, 0, true}, {true, true, 1, false}, {false, true, 0, false}, {true, false, 0, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.enabled) + std::to_string(r.camera) + " player " + std::to_string(r.player + 1));
        host h("nes");
        kui_model *m = h.init();
        fake_mods mods;
        static bool enabled, camera;
        enabled = r.enabled;
        camera = r.camera;
        mods.answer<&kui_mods_provider::feature_count>("feature_count", [](void *) { return 2; });
        mods.answer<&kui_mods_provider::feature_row>("feature_row", [](void *, int i, mod_feature_row *out) {
            *out = mod_feature_row{};
            out->enabled = i == 1 && enabled;
            out->camera_controls = i == 1 && camera;
            return 1;
        });
        m->desc.mods = &mods.ops;
        EXPECT_EQ(kui_plan_controller_page(m).camera && r.player == 0, r.shown);
        screen_kit kit(1100, 1600);
        controller_view(kit, m, r.player);
        std::vector<const kit_item *> keys = cells(kit, "###cam");
        EXPECT_EQ(keys.size(), r.shown ? 12u : 0u) << kit.labels();
        if (!r.shown) continue;
        EXPECT_EQ(visible(keys[0]), "Keypad 8");
        kit.click_at(keys[0]->rect.cx(), keys[0]->rect.cy(), draw_of(kit, m));
        EXPECT_TRUE(m->camera_capture);
        SDL_Event e = key_down(SDL_SCANCODE_I);
        kui_capture_event(m, &e);
        EXPECT_FALSE(m->camera_capture);
        EXPECT_STREQ(m->camera_labels[0], "I");
        EXPECT_NE(slurp(h.dir / "keybinds.ini").find("look_up = I"), std::string::npos) << slurp(h.dir / "keybinds.ini");
    }
}

TEST(controller_page, TheDeadZoneSliderReachesFiftyOrAHundred) {
    host h("nes");
    kui_model *m = h.init();
    struct row {
        int stored, top;
    } rows[] = {{40, 50}, {50, 50}, {51, 100}, {60, 100}};
    for (const row &r : rows) {
        m->settings.deadzone[0] = r.stored;
        EXPECT_EQ(kui_deadzone_slider_max(m, 0), r.top) << r.stored;
    }
    // Drawing keeps a stored 60 (the slider clamps to its own top only).
    m->settings.deadzone[0] = 60;
    screen_kit kit;
    controller_view(kit, m);
    EXPECT_EQ(m->settings.deadzone[0], 60);
}

TEST(controller_page, InputSourcesListTheConnectedPads) {
    kui_gamepad_info pads[2] = {pad(3, "Pad One", "guid-one"), pad(7, "Pad Two", "guid-two")};
    struct row {
        const char *console;
        int pad_count;
        std::vector<std::string> labels;
    } rows[] = {
        {"nes", 0, {"None", "Keyboard", "(no gamepad connected)"}},
        {"nes", 1, {"None", "Keyboard", "Pad One"}},
        {"nes", 2, {"None", "Keyboard", "Pad One", "Pad Two"}},
        {"genesis", 2, {"None", "Keyboard", "Pad One", "Pad Two"}},
        {"genesis", 0, {"None", "Keyboard", "(no gamepad connected)"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.console) + " " + std::to_string(r.pad_count));
        host h(r.console);
        kui_model *m = h.init();
        kui_source_item items[40];
        int n = kui_input_source_items(m, 0, pads, r.pad_count, items, 40);
        ASSERT_EQ(n, (int)r.labels.size());
        for (int i = 0; i < n; i++) EXPECT_EQ(items[i].label, r.labels[i]);
        if (r.pad_count == 0) {

            EXPECT_TRUE(items[n - 1].disabled);
        }
    }
    // Choosing the second pad makes player 1 a gamepad player of that pad,
    // and the list marks it.
    host h("nes");
    kui_model *m = h.init();
    kui_source_item items[40];
    int n = kui_input_source_items(m, 0, pads, 2, items, 40);
    kui_choose_input_source(m, 0, items[n - 1]);
    EXPECT_EQ(m->settings.input_source[0], 2);
    EXPECT_STREQ(m->settings.device_guid[0], "guid-two");
    EXPECT_EQ(m->settings.pad_device[0], 8);
    EXPECT_STREQ(kui_input_source_label(m, 0), "Pad Two");
    n = kui_input_source_items(m, 0, pads, 2, items, 40);
    EXPECT_FALSE(items[2].selected);
    EXPECT_TRUE(items[3].selected);
    // A pad another player holds is disabled in a merged list (genesis),
    // and a remembered pad that is gone reads "(disconnected)" on psx.
    host g("genesis");
    m = g.init();
    kui_set_input_source(m, 1, 2, 3, "Pad One", "guid-one");
    n = kui_input_source_items(m, 0, pads, 2, items, 40);
    EXPECT_TRUE(items[2].disabled);
    EXPECT_FALSE(items[3].disabled);
    // Player 1 with mouse offered: both keyboard items.
    host mouse("nes");
    m = mouse.init();
    m->desc.offers_mouse = 1;
    n = kui_input_source_items(m, 0, pads, 0, items, 40);
    EXPECT_STREQ(items[1].label, "Keyboard + Mouse");
    EXPECT_STREQ(items[2].label, "Keyboard");
    kui_choose_input_source(m, 0, items[1]);
    EXPECT_EQ(m->settings.input_source[0], 1);
    EXPECT_EQ(m->settings.mouse_mode, 1);
}

TEST(controller_page, TheGyroMeterReadsPlayerOnesPad) {
    host h("nes");
    kui_model *m = h.init();
    m->settings.gyro_sensitivity = 1;
    kui_gamepad_info pads[2] = {pad(4, "Plain", "g-plain"), pad(5, "Gyro Pad", "g-gyro", true, 12)};
    struct row {
        const char *guid;
        const char *line;
        float output;
    } rows[] = {{"", "No gyro controller detected", 0},
                {"g-plain", "Selected controller has no gyro sensor", 0},
                {"g-gyro", "Gyro Pad", -1536}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        if (r.guid[0]) kui_set_input_source(m, 0, 2, 0, "x", r.guid);
        else kui_set_input_source(m, 0, 1, 0, nullptr, nullptr);
        m->pad_instance[0] = 0;
        kui_gyro_view v = kui_gyro_reading(m, pads, 2);
        EXPECT_STREQ(v.line, r.line);
        EXPECT_FLOAT_EQ(v.output, r.output);
    }
    EXPECT_FLOAT_EQ(kui_gyro_output(-3, 2), 768);
    EXPECT_FLOAT_EQ(kui_gyro_output(100, 4), -1536);
}

// ---- Binding grids ---------------------------------------------------------------------------

TEST(binding_grid, CellsFollowTheLayoutOrFallBackToIndexOrder) {
    // An n64 player sees D-Pad Up, Down, Left, Right, A, B down the first column.
    host n64("n64");
    kui_model *m = n64.init();
    kui_grid_plan plan = kui_plan_binding_grid(m, 0, 1000, 80);
    ASSERT_EQ(plan.columns, 3);
    const char *first_column[6] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "A", "B"};
    for (int r = 0; r < 6; r++) EXPECT_STREQ(m->profile->buttons[kui_grid_cell_button(plan, r, 0)].label, first_column[r]);
    EXPECT_EQ(kui_grid_cell_button(plan, 6, 0), -1);
    // A layout that does not match the bindable count falls back to index
    // order, as many columns as fit (one to four).
    kui_console_profile short_pad = *m->profile;
    short_pad.button_count = 10;
    m->profile = &short_pad;
    struct row {
        float width;
        int columns;
    } widths[] = {{100, 1}, {2 * kui_grid_column_width(80, 1), 2}, {5000, 4}};
    for (const row &r : widths) {
        plan = kui_plan_binding_grid(m, 0, r.width, 80);
        EXPECT_EQ(plan.columns, r.columns) << r.width;
        for (int i = 0; i < 10; i++) EXPECT_EQ(plan.order[i], i);
    }
    // Headings and kinds: this game's host mode shows pad codes for a pad
    // player; genesis keys for a keyboard player.
    this_game game;
    kui_set_input_source(game.m, 0, 2, 0, "Pad", "guid");
    plan = kui_plan_binding_grid(game.m, 0, 1000, 50);
    EXPECT_TRUE(plan.pad_grid);
    EXPECT_TRUE(plan.host_mode);
    EXPECT_STREQ(plan.heading, "INPUT BINDINGS - PLAYER 1");
    host gen("genesis");
    m = gen.init();
    kui_set_input_source(m, 1, 1, 0, nullptr, nullptr);
    plan = kui_plan_binding_grid(m, 1, 1000, 50);
    EXPECT_FALSE(plan.pad_grid);
    EXPECT_STREQ(plan.heading, "INPUT BINDINGS - PLAYER 2");
    EXPECT_EQ(plan.count, 8);  // the 3-Button pad
    m->settings.pad_type[1] = 1;
    EXPECT_EQ(kui_plan_binding_grid(m, 1, 1000, 50).count, 12);
}

// What a capture started from the grid makes of SDL events, in this game's
// host mode: the binding lands in the settings block and the cell shows it.
TEST(binding_grid, CapturesComeFromRealEvents) {
    virtual_pad vp;
    ASSERT_GE(vp.id, 0) << SDL_GetError();
    struct row {
        const char *what;
        bool pad;
        std::function<void()> before;
        std::function<SDL_Event()> event;
        int32_t code;      // expected; -1 nothing stored
        const char *text;  // the cell afterwards
    } rows[] = {
        {"key", false, nullptr, [] { return key_down(SDL_SCANCODE_J); }, SDL_SCANCODE_J, "J"},
        {"pad button", true, nullptr, [&] { return pad_button(vp.id, SDL_CONTROLLER_BUTTON_Y); }, 4, "y"},
        {"chord", true, [&] { vp.hold(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true); },
         [&] { return pad_button(vp.id, SDL_CONTROLLER_BUTTON_A); }, 1000 + 1 + (1 << 9), "a + l1"},
        {"stick below threshold", true, nullptr, [&] { return pad_axis(vp.id, SDL_CONTROLLER_AXIS_LEFTY, 19999); },
         -1, "[ press a button... ]"},
        {"stick past threshold", true, nullptr, [&] { return pad_axis(vp.id, SDL_CONTROLLER_AXIS_LEFTY, -20000); },
         102, "lefty-"},
        {"mouse button without two slots", false, nullptr, [] { return mouse_button(4); }, -1, "[ press a key... ]"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        this_game game;
        kui_model *m = game.m;
        if (r.pad) kui_set_input_source(m, 0, 2, vp.id, "Controls Pad", kui_gamepad_list(nullptr)[0].guid);
        screen_kit kit;
        auto draw = draw_of(kit, m);
        controller_view(kit, m);
        std::vector<const kit_item *> grid = cells(kit, r.pad ? "###pad" : "###key", 8);
        ASSERT_EQ(grid.size(), 8u) << kit.labels();
        int32_t before = (r.pad ? m->settings.pad_bindings : m->settings.key_bindings)[0][4];
        ASSERT_TRUE(kit.click(grid[4]->label, draw));  // A
        ASSERT_TRUE(m->capture_active);
        EXPECT_EQ(m->capture_button, 4);
        if (r.before) r.before();
        SDL_Event e = r.event();
        EXPECT_EQ(kui_capture_event(m, &e), 1);
        int32_t after = (r.pad ? m->settings.pad_bindings : m->settings.key_bindings)[0][4];
        EXPECT_EQ(after, r.code < 0 ? before : r.code);
        EXPECT_EQ(m->capture_active != 0, r.code < 0);
        kit.draw_launcher_frames(m, 2);
        grid = cells(kit, r.pad ? "###pad" : "###key", 8);
        ASSERT_EQ(grid.size(), 8u);
        EXPECT_EQ(visible(grid[4]), r.text);
        vp.hold(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
        kui_capture_cancel(m);
    }
    // A PlayStation keyboard grid (two key slots) takes mouse buttons:
    // button 4 is 516, "Mouse4".
    temp_dir dir;
    host psx("psx");
    kui_model *m = psx.init();
    std::string keys = dir / "keybinds.ini";
    kui_bind_load_all(m, (dir / "config.ini").c_str(), keys.c_str());
    kui_capture_key_slot(m, 4, 1);
    SDL_Event e = mouse_button(4);
    EXPECT_EQ(kui_capture_event(m, &e), 1);
    EXPECT_STREQ(m->key_labels_alt[0][4], "Mouse4");
    EXPECT_NE(slurp(keys).find("Mouse4"), std::string::npos) << slurp(keys);
}

// Auto Map walks every button of the NES pad: each frame with no capture
// and nothing held starts the next cell; Escape halfway keeps the first
// ones and leaves the rest as they were.
TEST(binding_grid, AutoMapWalksEveryButtonAndEscapeKeepsWhatWasBound) {
    const SDL_Scancode keys[8] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L,
                                  SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_T, SDL_SCANCODE_Y};
    for (int stop_after : {8, 3}) {
        SCOPED_TRACE(stop_after);
        this_game game;
        kui_model *m = game.m;
        int32_t defaults[8];
        memcpy(defaults, m->settings.key_bindings[0], sizeof defaults);
        screen_kit kit;
        auto draw = draw_of(kit, m);
        controller_view(kit, m);
        ASSERT_TRUE(kit.click("Auto Map All", draw));
        for (int i = 0; i < stop_after; i++) {
            kit.frame(draw);
            ASSERT_TRUE(m->capture_active) << i;
            EXPECT_EQ(m->capture_button, i);
            char status[160];
            kui_grid_plan plan = kui_plan_binding_grid(m, 0, 1000, 50);
            EXPECT_EQ(kui_auto_map_status(m, plan, 0, true, status, sizeof status), 1);
            SDL_Event e = key_down(keys[i]);
            kui_capture_event(m, &e);
        }
        if (stop_after < 8) {
            kit.frame(draw);
            ASSERT_TRUE(m->capture_active);
            SDL_Event esc = key_down(SDL_SCANCODE_ESCAPE);
            kui_capture_event(m, &esc);
        }
        kit.draw_launcher_frames(m, 3);
        EXPECT_EQ(kui_auto_map_step, -1) << "the walk ended";
        EXPECT_FALSE(m->capture_active);
        EXPECT_NE(kit.find("Auto Map All"), nullptr);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(m->settings.key_bindings[0][i], i < stop_after ? (int32_t)keys[i] : defaults[i]) << i;
    }
    // In the gamepad grid the walk waits while the pad is held.
    this_game game;
    kui_model *m = game.m;
    kui_set_input_source(m, 0, 2, 0, "Pad", "guid");
    kui_grid_plan plan = kui_plan_binding_grid(m, 0, 1000, 50);
    kui_auto_map_start(0);
    kui_auto_map_frame(m, plan, 0, false, false);
    EXPECT_FALSE(m->capture_active);
    char status[160];
    EXPECT_EQ(kui_auto_map_status(m, plan, 0, false, status, sizeof status), 2);
    EXPECT_STREQ(status, "Auto Map - release the controller to continue");
    kui_auto_map_frame(m, plan, 0, false, true);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_device, 1);
    EXPECT_EQ(kui_auto_map_status(m, plan, 0, true, status, sizeof status), 1);
    EXPECT_STREQ(status, "Auto Map 1/8 - press Up on the controller");
    // Escape seen by the page stops the walk and the capture it started.
    kui_auto_map_frame(m, plan, 0, true, true);
    EXPECT_FALSE(kui_auto_map_running(0));
    EXPECT_FALSE(m->capture_active);
}

TEST(binding_grid, PlayStationDuplicatesNameEachOther) {
    host h("psx");
    kui_model *m = h.init();
    for (int b = 0; b < 24; b++) {
        kui_copy_text(m->key_labels[0][b], "(unbound)");
        kui_copy_text(m->key_labels_alt[0][b], "(unbound)");
    }
    kui_copy_text(m->key_labels[0][0], "Z");      // Up
    kui_copy_text(m->key_labels_alt[0][6], "Z");  // Cross, alternate
    kui_copy_text(m->key_labels[0][5], "X");      // Circle, once
    EXPECT_TRUE(kui_psx_key_duplicate(m, 0, 0, 0));
    EXPECT_TRUE(kui_psx_key_duplicate(m, 0, 6, 1));
    EXPECT_FALSE(kui_psx_key_duplicate(m, 0, 5, 0));
    EXPECT_FALSE(kui_psx_key_duplicate(m, 0, 1, 0));  // unbound slots are never duplicates
    char names[160];
    kui_psx_duplicate_names(m, 0, 0, 0, names, sizeof names);
    EXPECT_STREQ(names, "Cross");
    kui_psx_duplicate_names(m, 0, 6, 1, names, sizeof names);
    EXPECT_STREQ(names, "Up");
    // The prompts of the grids.
    kui_capture_key_slot(m, 6, 1);
    m->map_all_active = 1;
    char prompt[192];
    kui_psx_key_prompt(m, prompt, sizeof prompt);
    EXPECT_STREQ(prompt, "Map an alternate key / mouse button to Cross (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All");
    kui_capture_pad_button(m, 30);  // beyond the 24 buttons: no capture of it
    EXPECT_EQ(m->capture_button, 6);
}

// The controls of the pages are reached by a click, by the arrow keys and by
// a pad's D-pad from PLAY, and pressing one starts its capture: a grid cell
// of the controller page, a hotkey of a console's settings page, a host
// action's key on the assist page.
TEST(control_pages, EveryPageIsReachedByMouseKeysAndAController) {
    struct how {
        const char *name;
        int up, right, activate;
    } hows[] = {{"mouse", 0, 0, 0},
                {"keyboard", ImGuiKey_UpArrow, ImGuiKey_RightArrow, ImGuiKey_Space},
                {"controller", ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadFaceDown}};
    struct page {
        const char *name;
        const char *console;  // null: this game
        int view;
        const char *suffix;
        int index;  // the index-th button under the suffix
        bool (*started)(const kui_model *m);
    } pages[] = {
        {"grid cell", nullptr, 2, "###key", 7,
         [](const kui_model *m) { return m->capture_active && m->capture_button == 7 && !m->capture_host_action; }},
        {"hotkey", "snes", 1, "###hotkey", 2, [](const kui_model *m) { return m->hotkey_capture && m->hotkey_index == 2; }},
        {"assist control", nullptr, 5, "###key", 1,
         [](const kui_model *m) { return m->capture_active && m->capture_host_action && m->capture_button == 1; }},
    };
    for (const page &pg : pages)
        for (const how &r : hows) {
            SCOPED_TRACE(std::string(pg.name) + " by " + r.name);
            std::unique_ptr<this_game> game;
            std::unique_ptr<host> console;
            kui_model *m;
            if (pg.console) {
                console = std::make_unique<host>(pg.console);
                m = console->init();
            } else {
                game = std::make_unique<this_game>();
                m = game->m;
                m->desc.offers_assist_tools = 1;
            }
            screen_kit kit;
            ImGuiIO &io = ImGui::GetIO();
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
            io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
            auto draw = draw_of(kit, m);
            kui_set_view(m, pg.view);
            kit.draw_launcher_frames(m, 4);
            std::vector<const kit_item *> buttons = cells(kit, pg.suffix);
            ASSERT_GT(buttons.size(), (size_t)pg.index) << kit.labels();
            uint32_t target = buttons[pg.index]->id;
            kit_rect at = buttons[pg.index]->rect;
            if (!r.up) {
                kit.click_at(at.cx(), at.cy(), draw);
            } else {
                // Up from PLAY through the page, then along its rows.
                bool reached = false;
                for (int i = 0; i < 80 && !reached; i++) {
                    kit.press((i / 10) % 2 ? r.right : r.up, draw);
                    kit.frame(draw);
                    kit.frame(draw);
                    reached = GImGui->NavId == target;
                }
                ASSERT_TRUE(reached) << kit.labels();
                kit.press(r.activate, draw);
            }
            EXPECT_TRUE(pg.started(m));
            kui_capture_cancel(m);
            kui_capture_hotkey_end(m);
        }
}

// ---- System, input, hotkeys and assist pages ------------------------------------------------

TEST(control_pages, HotkeysShowByProfileInOneToThreeColumns) {
    struct width_row {
        float width;
        int columns;
    } widths[] = {{100, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {3000, 3}};
    for (const width_row &w : widths) EXPECT_EQ(kui_hotkey_columns(w.width), w.columns) << w.width;
    struct row {
        const char *console;
        void (*tweak)(kui_model *m);
        std::vector<int> shown;
    } rows[] = {
        {"snes", [](kui_model *) {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}},
        {"nes", [](kui_model *) {}, {}},
        {"nes",
         [](kui_model *m) { m->desc.offers_solar_sensor = 1, m->desc.offers_launcher_hotkey = 1; },
         {11, 12, 13, 16}},
        {"psx", [](kui_model *) {}, {0, 4, 7, 8, 9, 14, 15, 17}},
        {"nes", [](kui_model *m) { m->profile = nullptr; }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.console);
        host h(r.console);
        kui_model *m = h.init();
        r.tweak(m);
        int shown[18];
        int n = kui_hotkeys_shown(m, shown, 18);
        EXPECT_EQ(std::vector<int>(shown, shown + n), r.shown);
    }
    // The page's buttons: a click starts the capture, which the button shows.
    host h("snes");
    kui_model *m = h.init();
    screen_kit kit;
    auto page = alone(kit, [&] { kui_draw_hotkeys_page(m, &kit.theme); });
    kit.frame(page);
    std::vector<const kit_item *> buttons = cells(kit, "###hotkey");
    ASSERT_EQ(buttons.size(), 13u);
    kit.click_at(buttons[2]->rect.cx(), buttons[2]->rect.cy(), page);  // the labels are alike
    EXPECT_TRUE(m->hotkey_capture);
    EXPECT_EQ(m->hotkey_index, 2);
    kit.frame(page);
    EXPECT_EQ(visible(cells(kit, "###hotkey")[2]), "[ press... ]");
}

TEST(control_pages, TheHostActionTableFollowsPlayerOnesPad) {
    struct row {
        const char *what;
        const char *console;
        int source;  // player 1
        bool controller;
        const char *line;  // under the table, "" for none
    } rows[] = {
        {"psx keyboard", "psx", 1, false, "Controller shortcuts hidden: set Player 1's input source to a gamepad."},
        {"psx pad unplugged", "psx", 2, false, "Controller shortcuts hidden: Player 1's gamepad is not connected."},
        {"nes", "nes", 1, true, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        host h(r.console);
        static const char *const labels[2] = {"Turbo", "Slow"};
        h.desc.host_keeps_bindings = 1;
        h.desc.host_action_count = 2;
        h.desc.host_action_labels = labels;
        kui_model *m = h.init();
        if (r.source == 2) kui_set_input_source(m, 0, 2, 42, "Gone Pad", "gone-guid");
        else kui_set_input_source(m, 0, 1, 0, nullptr, nullptr);
        EXPECT_EQ(kui_controller_shortcuts_available(m), r.controller);
        screen_kit kit;
        kit.frame(alone(kit, [&] { kui_draw_host_action_table(m, &kit.theme, "assist_binds", 0, true); }));
        EXPECT_EQ(cells(kit, "###pad").size(), r.controller ? 2u : 0u) << kit.labels();
        EXPECT_EQ(cells(kit, "###key").size(), 2u);
        if (r.line[0]) {

            EXPECT_STREQ(kui_host_shortcuts_hidden_text(m), r.line);
        }
        EXPECT_NE(kit.find("Reset Host Shortcuts"), nullptr);
    }
    // A PlayStation single button reads "select + " and its name; the hint shows.
    host h("psx");
    static const char *const one[1] = {"Turbo"};
    h.desc.host_keeps_bindings = 1;
    h.desc.host_action_count = 1;
    h.desc.host_action_labels = one;
    kui_model *m = h.init();
    m->settings.host_action_pads[0] = 3;
    char text[96];
    kui_host_action_pad_text(m, 0, false, text, sizeof text);
    EXPECT_STREQ(text, "select + x");
    EXPECT_TRUE(kui_psx_shortcut_hint_shown(m));
    m->settings.host_action_pads[0] = 1003;
    kui_host_action_pad_text(m, 0, false, text, sizeof text);
    EXPECT_STREQ(text, "a + b");
    // A host action captured from a pad: Back alone is refused, Back with
    // Start is a chord.
    this_game game;
    m = game.m;
    kui_capture_host_action(m, 1, 1);
    SDL_Event back = pad_button(0, SDL_CONTROLLER_BUTTON_BACK);
    kui_capture_event(m, &back);
    EXPECT_TRUE(m->capture_active);
    kui_host_action_pad_text(m, 1, true, text, sizeof text);
    EXPECT_STREQ(text, "[ button... ]");
}

TEST(control_pages, SystemPanelTextsByConsole) {
    struct row {
        const char *console;
        const char *path;
        const char *shown;
        bool openbios, clear;
    } rows[] = {
        {"gba", "", "Retail GBA BIOS required", false, false},
        {"gba", "/b/gba_bios.bin", "/b/gba_bios.bin", false, true},
        {"psx", "", "OpenBIOS", true, false},
        {"nes", "", "OpenBIOS", false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.console) + " " + r.path);
        host h(r.console);
        kui_model *m = h.init();
        kui_copy_text(m->settings.bios_path, r.path);
        kui_system_plan s = kui_plan_system_page(m);
        EXPECT_FALSE(s.bios_row_only);
        EXPECT_STREQ(s.shown, r.shown);
        EXPECT_EQ(s.dim, !r.path[0]);
        EXPECT_EQ(s.openbios_button, r.openbios);
        EXPECT_EQ(s.clear_button, r.clear);
        screen_kit kit;
        kit.frame(alone(kit, [&] { kui_draw_system_page(m, &kit.theme); }));
        EXPECT_NE(kit.find("Browse"), nullptr);
        EXPECT_EQ(kit.find("Clear") != nullptr, r.clear);
        EXPECT_EQ(kit.find("Use OpenBIOS") != nullptr, r.openbios);
        if (r.openbios) {
            EXPECT_TRUE(kit.find("Use OpenBIOS")->disabled);
            EXPECT_STREQ(s.openbios_tooltip, "OpenBIOS is already selected.");
        }
    }
    host disk("nes");
    disk.desc.bios_word = "FDS BIOS";
    EXPECT_TRUE(kui_plan_system_page(disk.init()).bios_row_only);
}

TEST(control_pages, AssistAndInputPagesShowWhatTheHostOffers) {
    struct row {
        int ff_min, ff_max;
        bool slider;
    } rows[] = {{4, 4, false}, {2, 8, true}};
    for (const row &r : rows) {
        host h("nes");
        h.desc.offers_assist_tools = 1;
        h.desc.fast_forward_min = r.ff_min;
        h.desc.fast_forward_max = r.ff_max;
        kui_model *m = h.init();
        screen_kit kit;
        auto page = alone(kit, [&] { kui_draw_assist_page(m, &kit.theme); });
        for (int i = 0; i < 3; i++) kit.frame(page);
        EXPECT_EQ(kit.find("##assist_fast_forward_speed") != nullptr, r.slider) << kit.labels();
        ASSERT_TRUE(kit.click("Enable Assist Tools / Cheats", page));
        EXPECT_EQ(m->settings.assist_tools, 1);
    }
    // INPUT: the multitap rows of a PlayStation with four players, the
    // stylus of a DS; a checkbox toggles only to a new value.
    host psx("psx");
    psx.desc.max_players = 4;
    kui_model *m = psx.init();
    int rows_shown[3];
    EXPECT_EQ(kui_input_rows(m, rows_shown, 3), 2);
    kui_set_input_row(m, KUI_INPUT_MULTITAP, !kui_input_row_value(m, KUI_INPUT_MULTITAP));
    bool now = kui_input_row_value(m, KUI_INPUT_MULTITAP);
    kui_set_input_row(m, KUI_INPUT_MULTITAP, now);
    EXPECT_EQ(kui_input_row_value(m, KUI_INPUT_MULTITAP), now);
    host nds("nds");
    m = nds.init();
    EXPECT_EQ(kui_input_rows(m, rows_shown, 3), 1);
    EXPECT_EQ(rows_shown[0], KUI_INPUT_VIRTUAL_STYLUS);
}

}  // namespace
