// The window's screens at every window size: the runtime menu in every
// category and on every row, the Quit confirmation, the toast, the F7
// save-state browser and the F8 rewind panel, drawn by the real menu on an
// SDL window of the dummy video driver with a software renderer, in the
// program's own font. After each key press the drawn items are checked by
// the layout rules (tests/support/layout_rules.h): no text wider than its
// room, nothing outside the window or cut at its side, no two items
// overlapping, exactly one focused item; Escape leaves every screen. One
// line is printed per screen visited; the pictures of one window size are
// written as PNG files (TOBRIN_LAYOUT_PICTURES names their folder).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/capture.h"
#include "driver/game_module.h"
#include "mods/mod_ops.h"
#include "support/layout_rules.h"
#include "support/scratch.h"
#include "window/menu.h"
#include "window/overlay.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/states.h"
#include "window/ui_probe.h"
#include "window/window.h"
#include "window/window_internal.h"

namespace {

// ---- The neighbours: a game with a setting, a mod with long texts ------------

uint32_t frame_now = 1000;
uint64_t ticks_now = 100000;
uint32_t frame() { return frame_now; }
uint64_t ticks() { return ticks_now; }
void nothing() {}
bool save_buffer(uint8_t **buffer, uint64_t *size, char *, uint64_t) {
    *buffer = (uint8_t *)malloc(64);
    memset(*buffer, 5, 64);
    *size = 64;
    return true;
}
bool load_bytes(const uint8_t *, size_t, char *, size_t) { return true; }
bool states_available() { return true; }

const char *const long_name = "Extended draw distance for the far background layers of every stage";
const char *const long_text =
    "Draws the far layers of the stages beyond the edge that the original program stops at, so that wide "
    "screens show scenery instead of bars; the near layers are never changed by it.";

int feature_count(void *) { return 2; }
int feature_row(void *, int i, mod_feature_row *row) {
    if (i < 0 || i > 1) return 0;
    snprintf(row->id, sizeof row->id, "feat%d", i);
    snprintf(row->package_id, sizeof row->package_id, "pkg");
    snprintf(row->name, sizeof row->name, "%s", i ? "Quiet" : long_name);
    snprintf(row->description, sizeof row->description, "%s", i ? "Short." : long_text);
    row->enabled = 1;
    return 1;
}
int option_row(void *, const char *, const char *feature, int i, mod_option_row *row) {
    if (strcmp(feature, "feat0") != 0 || i < 0 || i > 1) return 0;
    snprintf(row->id, sizeof row->id, "%s", i ? "level" : "style");
    snprintf(row->label, sizeof row->label, "%s", i ? "Distance in screens" : "Style of the far layers");
    snprintf(row->description, sizeof row->description, "%s", long_text);
    row->type = i ? 2 : 1;
    snprintf(row->value, sizeof row->value, "%s", i ? "3" : "a-rather-long-choice");
    row->min = 0, row->max = 20, row->step = 1;
    return 1;
}
int choice_row(void *, const char *, const char *, const char *, int i, mod_choice_row *row) {
    if (i < 0 || i > 1) return 0;
    snprintf(row->value, sizeof row->value, "%s", i ? "plain" : "a-rather-long-choice");
    snprintf(row->label, sizeof row->label, "%s", i ? "Plain" : "Painted, with the haze of the original stages");
    return 1;
}
kui_mods_provider catalog() {
    kui_mods_provider p = {};
    p.feature_count = feature_count;
    p.feature_row = feature_row;
    p.option_row = option_row;
    p.choice_row = choice_row;
    return p;
}

int32_t game_value = 1;
bool game_get(void *, const kui_overlay_setting *, int32_t *out) {
    *out = game_value;
    return true;
}
bool game_set(void *, const kui_overlay_setting *, int32_t v) {
    game_value = v;
    return true;
}
const game_module_settings_ops game_ops = {nullptr, game_get, game_set, nullptr, nullptr};
const char *const speed_labels[] = {"Slow", "Normal", "As fast as the stage allows"};
const kui_overlay_setting game_rows[] = {
    {"game.assist", "Game", "Assist", "Fewer enemies on the first stages.", KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0,
     nullptr},
    {"game.speed", "Game", "Scrolling speed of the long corridor stages", nullptr, KUI_OVERLAY_CHOICE, 0, 2, 1,
     speed_labels, 3, nullptr},
};

// ---- The probe ----------------------------------------------------------------

std::vector<layout_item> drawn;

void receive(const kui_probe_item &p) {
    layout_item i;
    i.interactive = p.kind == KUI_PROBE_INTERACTIVE;
    i.label = p.label ? p.label : "";
    i.rect = {p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1};
    i.room = {p.room.x0, p.room.y0, p.room.x1, p.room.y1};
    i.clip = {p.clip.x0, p.clip.y0, p.clip.x1, p.clip.y1};
    i.needed = p.needed;
    i.ellipsis = p.ellipsis;
    i.focused = p.focused;
    i.layer = p.layer;
    drawn.push_back(i);
}

struct display_size {
    const char *name;
    int w, h;
};

// Window scales 1 to 8 of the 256 x 240 picture, and full screen.
const display_size sizes[] = {
    {"scale 1", 256, 240},  {"scale 2", 512, 480},   {"scale 3", 768, 720},   {"scale 4", 1024, 960},
    {"scale 5", 1280, 1200}, {"scale 6", 1536, 1440}, {"scale 7", 1792, 1680}, {"scale 8", 2048, 1920},
    {"full screen", 1920, 1080},
};

struct WindowLayout : ::testing::Test {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    cyc_settings_record settings;
    kui_mods_provider mods = catalog();
    game_module_descriptor desc = {};
    cyc_ui_host host = {};
    temp_dir dir;
    std::string state_path;
    display_size size = {};
    std::string pictures;  // the folder for this size's pictures, or ""
    int failures = 0, screens = 0;

    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("layout", 0, 0, 256, 240, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        cyc_settings_defaults(&settings);
        desc.settings = game_rows;
        desc.settings_count = 2;
        desc.settings_ops = &game_ops;
        state_path = dir / "saves/game.cycstate";
        host.settings = &settings;
        host.descriptor = &desc;
        host.apply_display = nothing;
        host.save_settings = [](char *, size_t) { return true; };
        host.request_quit = nothing;
        host.frame_counter = frame;
        host.ticks = ticks;
        host.title = "Voltan Rising";
        host.catalog_ops = &mods;
        host.game_path = "game.nes";
        host.mods_changed = nothing;
        host.state_path = state_path.c_str();
        host.save_state_buffer = save_buffer;
        host.load_state_bytes = load_bytes;
        host.states_available = states_available;
        host.frame_seconds = 1.0 / 60.0988;
        host.quit_saves = CYC_QUIT_SAVES_BATTERY;
        cyc_states_set_font_file(LAYOUT_FONT);
        kui_probe_install(receive);
    }
    void TearDown() override {
        kui_probe_install(nullptr);
        cyc_ui_shutdown();
        cyc_states_set_font_file(nullptr);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    void resize(const display_size &s) {
        size = s;
        SDL_SetWindowSize(window, s.w, s.h);
        SDL_Event e;
        while (SDL_PollEvent(&e)) cyc_ui_handle_event(&e);
    }

    // Draws the screen until it stands still (windows that size themselves
    // and lists that scroll take a frame or two to settle; five at most) and
    // checks the items of the last frame.
    void check(const std::string &screen, bool focus_expected = true) {
        auto same = [](const std::vector<layout_item> &a, const std::vector<layout_item> &b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); i++)
                if (a[i].label != b[i].label || a[i].rect.x0 != b[i].rect.x0 || a[i].rect.y0 != b[i].rect.y0 ||
                    a[i].rect.x1 != b[i].rect.x1 || a[i].rect.y1 != b[i].rect.y1)
                    return false;
            return true;
        };
        std::vector<layout_item> before;
        for (int i = 0; i < 5; i++) {
            before.swap(drawn);
            drawn.clear();
            SDL_SetRenderDrawColor(renderer, 24, 40, 72, 255);
            SDL_RenderClear(renderer);
            cyc_ui_draw_frame();
            if (i && same(before, drawn)) break;
        }
        screens++;
        const std::vector<std::string> faults = layout_faults(drawn, (float)size.w, (float)size.h, focus_expected);
        std::string focus = "none";
        for (const layout_item &i : drawn)
            if (i.focused) focus = i.label;
        printf("[layout] %-11s %4dx%-4d %-40s items=%-3zu focus=\"%.40s\" %s\n", size.name, size.w, size.h,
               screen.c_str(), drawn.size(), focus.c_str(), faults.empty() ? "ok" : "FAULTS");
        for (const std::string &f : faults) printf("           %s\n", f.c_str());
        if (!faults.empty()) failures++;
        EXPECT_TRUE(faults.empty()) << size.name << " " << screen;
        if (!pictures.empty()) picture(screen);
    }

    void picture(const std::string &screen) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        std::vector<uint32_t> pixels((size_t)w * h);
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0) return;
        std::string name;
        for (char c : screen) name += isalnum((unsigned char)c) ? c : '_';
        char file[64];
        snprintf(file, sizeof file, "%02d_", screens);
        const std::string path = pictures + "/" + file + name + ".png";
        EXPECT_TRUE(cyc_capture_write_png(path.c_str(), pixels.data(), w, h)) << path;
    }

    void key(SDL_Scancode code) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        e.key.state = SDL_PRESSED;
        cyc_ui_handle_event(&e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        cyc_ui_handle_event(&e);
    }

    // Every row of every category at window scales 1 to 3 and full screen;
    // the larger scales, laid out as full screen is, visit each category.
    bool every_row() const { return size.w <= 768 || !strcmp(size.name, "full screen"); }

    void visit_menu(kui_overlay *o) {
        // Escape is the menu's key: it opens the menu and leaves it.
        cyc_ui_toggle();
        ASSERT_TRUE(cyc_ui_visible());
        check("menu");
        for (uint64_t c = 0; c < o->category_count; c++) {
            while (o->selected_category != c) cyc_ui_navigate(KUI_NAV_DOWN, false);
            const std::string category = o->categories[c];
            check("menu " + category);
            cyc_ui_navigate(KUI_NAV_ACCEPT, false);
            const uint64_t rows = kui_overlay_row_count(o, c);
            for (uint64_t r = 0; r < rows; r++) {
                if (r) cyc_ui_navigate(KUI_NAV_DOWN, false);
                if (!every_row()) continue;
                const kui_overlay_setting *row = kui_overlay_row_at(o, c, r);
                check("menu " + category + " / " + (row->label ? row->label : "?"));
            }
            cyc_ui_navigate(KUI_NAV_BACK, false);
        }
        // Quit asks again: the status line stands clear of the footer.
        for (uint64_t c = 0; c < o->category_count; c++)
            if (!strcmp(o->categories[c], "System")) {
                while (o->selected_category != c) cyc_ui_navigate(KUI_NAV_DOWN, false);
                cyc_ui_navigate(KUI_NAV_ACCEPT, false);
                while (strcmp(kui_overlay_row_at(o, c, o->selected_row)->key, "cyc.quit"))
                    cyc_ui_navigate(KUI_NAV_DOWN, false);
                cyc_ui_navigate(KUI_NAV_ACCEPT, false);
                ASSERT_STREQ(o->status_text, "Press again to quit");
                check("menu System / Quit: press again");
            }
        // A toast over the open menu, then Escape.
        cyc_ui_set_toast("SETTINGS NOT SAVED", long_toast().c_str());
        check("menu with a toast");
        cyc_ui_set_toast(nullptr, nullptr);
        cyc_ui_toggle();
        EXPECT_FALSE(cyc_ui_visible()) << "Escape leaves the menu";
    }

    static std::string long_toast() {
        return "cannot write the settings file /home/player/.local/share/voltan-rising/profiles/default/config.ini: "
               "No space left on device";
    }

    void visit_panels() {
        // F7: the browser, walked by the arrow keys; Escape leaves it.
        ASSERT_TRUE(cyc_ui_open_states(false));
        check("F7 save states");
        for (SDL_Scancode k : {SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT}) {
            key(k);
            check(std::string("F7 save states after ") + SDL_GetScancodeName(k));
        }
        key(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(cyc_ui_visible()) << "Escape leaves the save states";
        // F8: the rewind panel with a history; Escape leaves it.
        ASSERT_TRUE(cyc_ui_open_states(true));
        check("F8 rewind");
        for (SDL_Scancode k : {SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
            key(k);
            check(std::string("F8 rewind after ") + SDL_GetScancodeName(k));
        }
        key(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(cyc_ui_visible()) << "Escape leaves the rewind panel";
        // The toast alone.
        cyc_ui_set_toast("SETTINGS NOT SAVED", long_toast().c_str());
        check("toast", false);
        cyc_ui_set_toast(nullptr, nullptr);
    }

    // A history of pictures and a saved slot for the panels to show.
    void fill_states() {
        std::vector<uint32_t> picture(256 * 240);
        for (int k = 0; k < 12; k++) {
            for (size_t i = 0; i < picture.size(); i++)
                picture[i] = 0xFF000000u | (uint32_t)((i % 256 + k * 20) & 0xFF) << 16 | (uint32_t)(i / 256) << 8 | 0x40;
            cyc_states_capture_thumbnail(picture.data(), 256, 240);
            frame_now += 4;
            cyc_rewind_capture(frame_now);
            if (k == 3) {
                cyc_states_select_slot(1);
                cyc_states_save_slot();
            }
        }
        frame_now += 4;
    }
};

TEST_F(WindowLayout, EveryScreenFitsAtEveryWindowScale) {
    const char *folder = getenv("TOBRIN_LAYOUT_PICTURES");
    for (bool disk : {false, true}) {
        host.is_disk_program = disk;
        host.quit_saves = disk ? CYC_QUIT_SAVES_DISK : CYC_QUIT_SAVES_BATTERY;
        ASSERT_TRUE(cyc_ui_init(window, renderer, &host));
        cyc_rewind_configure(true, 100, 4);
        fill_states();
        kui_overlay *o = cyc_ui_overlay();
        ASSERT_NE(o, nullptr);
        for (const display_size &s : sizes) {
            // The disk drive's rows at the sizes every row is visited at.
            if (disk && s.w > 768 && strcmp(s.name, "full screen")) continue;
            // The pictures of one size: window scale 2, the cartridge game.
            pictures = folder && folder[0] && !disk && s.w == 512 ? folder : "";
            resize(s);
            visit_menu(o);
            visit_panels();
            if (HasFatalFailure()) return;
        }
        cyc_ui_shutdown();
    }
    printf("[layout] %d screens visited, %d with faults\n", screens, failures);
}

// The rules find what they are for: a text made too long for its frame, an
// item outside the window, two items over each other, a focus lost, doubled
// or out of view.
TEST(LayoutRules, FindTheFaultsTheyAreFor) {
    auto text = [](const char *label, float x0, float x1, float needed, float room_x1) {
        layout_item i;
        i.label = label;
        i.rect = {x0, 10, x1, 30};
        i.room = {x0, 10, room_x1, 30};
        i.clip = {0, 0, 500, 500};
        i.needed = needed;
        return i;
    };
    auto item = [](const char *label, float x0, float y0, float x1, float y1, bool focused) {
        layout_item i;
        i.interactive = true;
        i.label = label;
        i.rect = {x0, y0, x1, y1};
        i.room = i.rect;
        i.clip = {0, 0, 500, 500};
        i.focused = focused;
        return i;
    };
    const layout_item button = item("Resume", 300, 400, 400, 440, true);
    EXPECT_TRUE(layout_faults({text("fits", 10, 100, 90, 120), button}, 500, 500, true).empty());
    layout_item cut = text("ends with dots", 10, 120, 110, 120);
    cut.ellipsis = true;
    EXPECT_TRUE(layout_faults({cut, button}, 500, 500, true).empty()) << "an ellipsis on purpose";
    const struct {
        const char *what;
        std::vector<layout_item> items;
        bool focus;
    } faults[] = {
        {"a text too long", {text("too long", 10, 200, 190, 120), button}, true},
        {"a text cut by its clip", {[&] {
             layout_item t = text("clipped", 450, 560, 110, 600);
             return t;
         }(), button},
         true},
        {"an item outside", {item("off", 480, 10, 560, 40, false), button}, true},
        {"two items overlapping", {item("a", 280, 390, 340, 420, false), button}, true},
        {"a text under an item", {text("hint", 250, 350, 100, 360), [&] {
             layout_item b = button;
             b.rect = b.room = {300, 0, 400, 40};
             return b;
         }()},
         true},
        {"no focus", {item("a", 10, 10, 50, 50, false)}, true},
        {"two focused", {item("a", 10, 10, 50, 50, true), button}, true},
        {"a focus on a toast", {button}, false},
        {"a focus scrolled out of view", {[&] {
             layout_item b = button;
             b.clip = {0, 0, 500, 420};
             return b;
         }()},
         true},
    };
    for (const auto &f : faults) EXPECT_FALSE(layout_faults(f.items, 500, 500, f.focus).empty()) << f.what;
}

// ---- The wrong-image box ------------------------------------------------------

TEST(WindowBoxText, WrapsToItsColumnsAtSpacesAndCutsLongWords) {
    const struct {
        const char *text;
        size_t columns;
        const char *want;
    } cases[] = {
        {"one two three", 7, "one two\nthree"},
        {"one  two", 20, "one two"},
        {"keep\nbreaks here", 6, "keep\nbreaks\nhere"},
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        {"a \xc3\xa9\xc3\xa9\xc3\xa9 b", 3, "a\n\xc3\xa9\xc3\xa9\xc3\xa9\nb"},  // UTF-8 counts as one each
        {"", 10, ""},
    };
    for (const auto &c : cases) {
        char out[64];
        cyc_window_wrap_text(c.text, c.columns, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.text;
    }
    char small[5];
    cyc_window_wrap_text("ab\xc3\xa9z", 10, small, sizeof small);
    EXPECT_STREQ(small, "ab\xc3\xa9") << "cut to the buffer on a whole character";
    cyc_window_wrap_text("ab c\xc3\xa9", 10, small, sizeof small);
    EXPECT_STREQ(small, "ab c") << "a character cut by the buffer is dropped whole";
}

// The text the wrong-image box shows, as wide as CYC_BOX_COLUMNS characters
// at most: the box grows with its longest line.
TEST(WindowBoxText, TheWrongImageTextFitsItsColumns) {
    char text[700], box[800], wrapped[2048];
    cyc_build_wrong_image_text("The selected image's cartridge description (its header) differs.", text, sizeof text);
    snprintf(box, sizeof box, "%s Or select the matching original ROM in the launcher.", text);
    ASSERT_GT(strlen(box), CYC_BOX_COLUMNS * 2) << "a text long enough to need wrapping";
    cyc_window_wrap_text(box, CYC_BOX_COLUMNS, wrapped, sizeof wrapped);
    size_t longest = 0, lines = 0;
    for (const char *p = wrapped; *p;) {
        const char *end = strchr(p, '\n');
        const size_t n = end ? (size_t)(end - p) : strlen(p);
        longest = std::max(longest, n);
        lines++;
        p += n + (end ? 1 : 0);
    }
    printf("[layout] wrong-image box: %zu characters in %zu lines of at most %zu\n", strlen(box), lines, longest);
    EXPECT_LE(longest, CYC_BOX_COLUMNS);
    std::string words_in, words_out;
    for (const char *p = box; *p; p++) words_in += *p == '\n' ? ' ' : *p;
    for (const char *p = wrapped; *p; p++) words_out += *p == '\n' ? ' ' : *p;
    EXPECT_EQ(words_out, words_in) << "nothing lost but the breaks";
}

// ---- The settings file that cannot be written --------------------------------

TEST(WindowSettingsToast, AFailedSaveIsToldInTheToastWithItsReason) {
    temp_dir dir;
    const std::string file = dir / "plain";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const std::string config = file + "/config.ini";  // under a file: no folder there
    cyc_window_parse_option("--config", config.c_str());
    cyc_window.toast_title[0] = cyc_window.toast_text[0] = 0;
    cyc_window_save_settings();
    EXPECT_STREQ(cyc_window.toast_title, "SETTINGS NOT SAVED");
    EXPECT_EQ(std::string(cyc_window.toast_text),
              "cannot write the settings file " + config + ": " + strerror(ENOTDIR));
    cyc_window_parse_option("--config", "");
}

}  // namespace

// A window that grew past the display's edge and shrinks again is brought
// back on the display, moved no further than it must; one larger than the
// display keeps its top left corner on it; one that fits stays where it is.
TEST(window_position, AWindowIsKeptOnItsDisplay) {
    struct row {
        int x, y, width, height;
        int want_x, want_y;
    } rows[] = {
        {100, 100, 768, 720, 100, 100},        // fits: stays
        {-64, -420, 512, 480, 0, 0},           // 8x centred, then 2x: back on
        {1800, 900, 768, 720, 1152, 360},      // past the right and bottom edges
        {-64, -420, 2048, 1920, 0, 0},         // larger than the display
        {1500, 20, 2048, 480, 0, 20},          // wider than the display
    };
    for (const row &r : rows) {
        int x = r.x, y = r.y;
        cyc_window_fit_position(&x, &y, r.width, r.height, 0, 0, 1920, 1080);
        EXPECT_EQ(x, r.want_x) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_EQ(y, r.want_y) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    // A display that does not start at 0, 0 (a second screen).
    int x = 1800, y = -50;
    cyc_window_fit_position(&x, &y, 512, 480, 1920, 0, 1280, 1024);
    EXPECT_EQ(x, 1920);
    EXPECT_EQ(y, 0);
}

// The case and its kin: a window shrunk from 8x, centred on a
// 1080-line display, comes back with its title bar on the screen, not at
// y = 0 with the bar above it; the frame counts on every side.
TEST(window_position, TheFrameStaysOnTheDisplayToo) {
    const cyc_window_frame bar = {30, 2, 4, 2};  // title bar, thin borders
    struct row {
        int x, y, width, height;
        cyc_window_frame frame;
        int want_x, want_y;
    } rows[] = {
        {-64, -420, 768, 720, bar, 2, 30},           // 8x, then 3x
        {100, 100, 768, 720, bar, 100, 100},         // fits with its frame: stays
        {100, 20, 768, 720, bar, 100, 30},           // only the bar was off the top
        {1800, 900, 768, 720, bar, 1150, 356},       // past the right and bottom edges
        {-64, -420, 768, 720, {0, 0, 0, 0}, 0, 0},   // no window manager: the window alone
    };
    for (const row &r : rows) {
        int x = r.x, y = r.y;
        cyc_window_fit_framed(&x, &y, r.width, r.height, r.frame, 0, 0, 1920, 1080);
        EXPECT_EQ(x, r.want_x) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_EQ(y, r.want_y) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

// The scales the menu offers: those whose window and frame fit the usable
// area of the display (the screen less its panels).
TEST(window_position, TheOfferedScalesFitTheUsableArea) {
    const cyc_window_frame bar = {30, 2, 4, 2}, none = {0, 0, 0, 0};
    struct row {
        const char *what;
        int picture_w, picture_h;
        cyc_window_frame frame;
        int usable_w, usable_h;
        int32_t want;
    } rows[] = {
        {"1080 lines, a panel and a title bar", 256, 240, bar, 1920, 1050, 4},
        {"1080 lines, no window manager", 256, 240, none, 1920, 1080, 4},
        {"960 lines exactly, no frame", 256, 240, none, 1024, 960, 4},
        {"960 lines, the frame does not fit", 256, 240, bar, 1200, 960, 3},
        {"1440 lines", 256, 240, bar, 2560, 1400, 5},
        {"a 4K screen", 256, 240, bar, 3840, 2120, 8},
        {"the wide picture, held by the width", 426, 240, bar, 1280, 1024, 2},
        {"smaller than the picture itself", 256, 240, bar, 200, 200, 1},
    };
    for (const row &r : rows)
        EXPECT_EQ(cyc_window_scale_max(r.picture_w, r.picture_h, r.frame, r.usable_w, r.usable_h), r.want) << r.what;
}
