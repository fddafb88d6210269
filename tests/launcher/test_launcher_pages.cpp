// The launcher's pages drawn headless by the screen kit and their rules
// called directly: the section table and the settings page's columns, the
// DISPLAY panel's gates for every console's preset and each row's widget, the AUDIO panel, shader
// presets on a folder of our own, the solar panel, the game panel's verdicts
// on the demo and a public test ROM, the disk system's BIOS row, the save
// rows, and the set-up wizard with a job on its worker thread.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/screen_kit.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"
#include "program/launcher.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "platform/digest.h"
#include "support/scratch.h"
#include "window/settings.h"
#include "window/states.h"

namespace {

// A model from a console's preset and whatever the test changes in the
// description (a fake host of that console).
struct host {
    // Value-initialised, so whatever the preset does not write stays zero or null. Tests that need
    // a different host change this copy before init(); after init() they change m->desc, the
    // model's own description.
    kui_host_desc desc{};
    // On the heap because the model is large, and declared ahead of m, whose initialiser reads it:
    // members are initialised in declaration order.
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    // Fills the description and leaves the model uninitialised, so a test can adjust desc first
    // and then call init(). Pointers put into desc (paths, name lists, digests) are borrowed, and
    // what they point at has to outlive the use of the model.
    explicit host(const char *console) {
        kui_console_preset(console, &desc);
        desc.title = "Test Game";
        desc.no_pointer_files = 1;
    }
    // A null game starts the launcher with nothing selected. The model is returned so that a test
    // can build and name it in one statement.
    kui_model *init(const char *game = nullptr) {
        kui_launcher_init(m, nullptr, &desc, game);
        return m;
    }
};

// View 0 is the game page and view 1 the settings page. Several frames are drawn because ImGui
// sizes some windows from what the previous frame laid out, so item positions are read after the
// layout has settled.
void draw_page(screen_kit &kit, kui_model *m, int view, int frames = 4) {
    kui_set_view(m, view);
    kit.draw_launcher_frames(m, frames);
}

// The callback that the kit's click, type and press run to draw their frames. It holds the kit by
// reference and the model by pointer, so both have to outlive it; the size is read at each call
// and not when it is made.
std::function<void()> draw_of(screen_kit &kit, kui_model *m) {
    return [&kit, m] { kui_draw_launcher(m, &kit.theme, kit.width, kit.height); };
}

// The image data's SHA-256 of a file (what a build expects of its image).
std::vector<uint8_t> image_sha256(const std::string &path) {
    std::vector<uint8_t> data = read_bytes(path);
    // A build's digest covers the image data alone, so the bytes in front of it are left out of
    // the hash. The same offset both moves the start and shortens the length.
    size_t offset = image_data_offset(data.data(), data.size());
    std::vector<uint8_t> digest(32);
    sha256_digest(data.data() + offset, data.size() - offset, digest.data());
    return digest;
}

// ---- Sections ---------------------------------------------------------------------------------

TEST(sections, TheTableHoldsTwelveRowsAndLookupRespectsListAndPredicate) {
    // The table ends at a row with a null id, so its length is found by walking it.
    int rows = 0;
    while (kui_section_table[rows].id) rows++;
    EXPECT_EQ(rows, 12);
    host h("nes");
    kui_model *m = h.init();
    // A section list is a null-terminated array of ids. "nonsense" is listed on purpose, to show
    // that being on the list does not make a section exist.
    const char *const list[] = {"game", "identity", "nonsense", nullptr};
    EXPECT_NE(kui_find_section(list, "game", m), nullptr);
    EXPECT_EQ(kui_find_section(list, "controller", m), nullptr);  // not listed
    EXPECT_EQ(kui_find_section(list, "nonsense", m), nullptr);    // listed, not in the table
    EXPECT_EQ(kui_find_section(list, "identity", m), nullptr);    // refused: no nickname offered
    // The predicate is asked again at each lookup, so changing the model's description is enough
    // and no second init is needed.
    m->desc.offers_nickname = 1;
    EXPECT_NE(kui_find_section(list, "identity", m), nullptr);
    // A null list or a null id finds nothing, so callers may pass either.
    EXPECT_EQ(kui_find_section(nullptr, "game", m), nullptr);
    EXPECT_EQ(kui_find_section(list, nullptr, m), nullptr);
}

// The families are 1 for PlayStation, 2 for Game Boy Advance, 3 for Super Nintendo and 0 for the
// rest, a null name included. Matching ignores case and accepts a name inside a longer one ("my
// ps1 port"). "NINTENDO ENTERTAINMENT SYSTEM" must stay 0, so the word Nintendo by itself must not
// count as Super Nintendo.
TEST(sections, ConsoleFamiliesAreFoundInsidePlatformNames) {
    struct row {
        const char *name;
        int family;
    } rows[] = {{"Sony PlayStation", 1}, {"psx", 1}, {"my ps1 port", 1}, {"GAME BOY ADVANCE", 2},
                {"gba", 2},              {"Super Nintendo", 3}, {"snes", 3}, {"NINTENDO ENTERTAINMENT SYSTEM", 0},
                {nullptr, 0}};
    for (const row &r : rows) EXPECT_EQ(kui_console_family(r.name), r.family) << (r.name ? r.name : "null");
}

// Two cards need 300 + 16 + 300 = 616 pixels, so 616 gives two columns and 615 one. The card count
// caps the result (8 at 10000 pixels, where far more would fit), and one column remains even at 50
// pixels, narrower than a card. The width is what the gaps leave, shared out: (616 - 16) / 2 =
// 300.
TEST(sections, CardGridsFitWholeCardsOfThreeHundredPixels) {
    EXPECT_EQ(kui_card_columns(2, 616, 16), 2);
    EXPECT_EQ(kui_card_columns(2, 615, 16), 1);
    EXPECT_EQ(kui_card_columns(8, 10000, 16), 8);
    EXPECT_EQ(kui_card_columns(3, 50, 16), 1);
    EXPECT_FLOAT_EQ(kui_card_width(2, 616, 16), 300);
    // Eight players give eight cards, a host maximum of 0 one.
    for (int players : {8, 0}) {
        host h("nes");
        h.desc.max_players = players;
        kui_model *m = h.init();
        // Written again after init so that the page is drawn with exactly this value, 0 included,
        // whatever init made of the description's number.
        m->desc.max_players = players;
        screen_kit kit(1400, 1400);
        draw_page(kit, m, 0);
        int cards = 0;
        // Player cards are counted by their "Configure" button, one to a card; the comparison adds
        // 1 for a match and 0 otherwise.
        for (const kit_item &i : kit.items()) cards += i.label == "Configure";
        EXPECT_EQ(cards, players == 8 ? 8 : 1) << kit.labels();
    }
}

// Checks which sections share the stack and where the hotkeys go. They are stacked for psx, stand
// below the columns for snes and gba, and are absent from both places for nes and n64, so a false
// hotkeys_below does not by itself mean that they are stacked.
TEST(sections, EachProfileStacksItsSettingsSections) {
    struct row {
        const char *console;
        const char *stacked;  // ids joined by ","
        bool hotkeys_below;
    } rows[] = {
        {"psx", "input,system,hotkeys", false}, {"snes", "", true}, {"gba", "system", true},
        {"nes", "", false},                     {"n64", "", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.console);
        host h(r.console);
        h.desc.max_players = 4;
        kui_model *m = h.init();
        // Set for each console alike, though psx is the one row whose stack has an "input"
        // section.
        m->settings.multitap = 1;
        // The arguments are the page width, the gap and the least column width. The plan is worked
        // out without drawing, so the layout rules can be checked with no screen kit.
        kui_settings_plan p = kui_plan_settings(m, 1000, 16, 400);
        std::string stacked;
        // Entries of stacked_ids count up to stacked_count; the join keeps their order, so a
        // changed order fails as well as a missing section.
        for (int i = 0; i < p.stacked_count; i++) stacked += std::string(i ? "," : "") + p.stacked_ids[i];
        EXPECT_EQ(stacked, r.stacked);
        EXPECT_EQ(p.hotkeys_below != nullptr, r.hotkeys_below);
        EXPECT_NE(p.video, nullptr);
        EXPECT_NE(p.audio, nullptr);
    }
    // The disk system's build lists the system section once its BIOS is asked for.
    host disk("nes");
    // Compare the plain "nes" row above, whose stack is empty: the BIOS requirement is what brings
    // in the system section.
    disk.desc.requires_bios = 1;
    disk.desc.bios_word = "FDS BIOS";
    kui_model *m = disk.init();
    kui_settings_plan p = kui_plan_settings(m, 1000, 16, 400);
    // Asserted and not just expected, because the next line reads the first entry.
    ASSERT_EQ(p.stacked_count, 1);
    EXPECT_STREQ(p.stacked_ids[0], "system");
    // Two columns from a column width up; the boundary is the test's.
    EXPECT_TRUE(kui_plan_settings(m, 816, 16, 400).two_columns);
    // 400 + 16 + 400 = 816 is the narrowest page that holds two columns, so one pixel less falls
    // back to a single column.
    EXPECT_FALSE(kui_plan_settings(m, 815, 16, 400).two_columns);
}

TEST(sections, TheSettingsPageHasTwoColumnsWhenWideAndOneWhenNarrow) {
    host h("nes");
    // Rewind adds the "##rewind_enabled" row that the narrow case below uses as a mark near the
    // bottom of the display panel.
    h.desc.offers_rewind = 1;
    h.desc.offers_vsync = 1;
    kui_model *m = h.init(DEMO_ROM);
    for (int width : {1100, 560}) {
        SCOPED_TRACE(width);
        screen_kit kit(width, 1600);
        draw_page(kit, m, 1);
        // The scale combo stands for the DISPLAY panel and the volume's "+" for the AUDIO panel;
        // comparing their rectangles tells how the panels lie.
        const kit_item *scale = kit.find("##window_scale");
        const kit_item *plus = kit.find("+");
        ASSERT_NE(scale, nullptr) << kit.labels();
        ASSERT_NE(plus, nullptr) << kit.labels();
        if (width == 1100) {
            // A global that the drawing of the settings page sets, so it has to be read after
            // draw_page and belongs to the last page drawn.
            EXPECT_TRUE(kui_settings_two_columns);
            EXPECT_LT(plus->rect.y0, scale->rect.y1 + 200);  // side by side
            // The vertical check alone would also pass for an audio panel close below the scale
            // row; being in the right half of the screen is what proves a second column.
            EXPECT_GT(plus->rect.x0, width / 2);
        } else {
            EXPECT_FALSE(kui_settings_two_columns);
            const kit_item *rewind = kit.find("##rewind_enabled");
            ASSERT_NE(rewind, nullptr);
            EXPECT_GT(plus->rect.y0, rewind->rect.y1);  // audio below the whole display panel
        }
    }
}

// ---- DISPLAY and AUDIO -----------------------------------------------------------------------

std::string row_names(const kui_model *m) {
    // The array has room for one of each row kind, and the count passed with it bounds what is
    // written. Labels are asked for with the model because the same row can read differently by
    // host, such as "Window size" and "Window scale".
    kui_display_row rows[KUI_DISPLAY_ROW_COUNT];
    int n = kui_display_rows(m, rows, KUI_DISPLAY_ROW_COUNT);
    std::string out;
    // Joined with "|" so that one comparison covers which rows are there, their order and their
    // wording.
    for (int i = 0; i < n; i++) out += std::string(i ? "|" : "") + kui_display_row_label(m, rows[i]);
    return out;
}

// Each tweak runs on the description before init, on top of the console's preset. The expected
// string is therefore the sum of both: "Integer scaling" in the first row comes from the nes
// preset, while rewind and VSync come from the tweak.
TEST(display, TheRowsFollowWhatEachHostOffers) {
    struct row {
        const char *console;
        void (*tweak)(kui_host_desc *);
        const char *rows;
    } rows[] = {
        // This game: integer scaling, rewind and VSync offered.
        {"nes",
         [](kui_host_desc *d) {
             // The nes preset can bring an HD pack row of its own, so these two offers are
             // switched off explicitly to get this game's list.
             d->offers_renderer = 0;
             d->offers_hd_pack = 0;
             d->offers_rewind = d->offers_vsync = 1;
         },
         "Window scale|Integer scaling|Fullscreen|Linear filtering|VSync|Rewind|Rewind buffer|Rewind interval"},
        // Only VSync and run-ahead: the short layout.
        {"snes", [](kui_host_desc *d) { d->offers_vsync = d->offers_run_ahead = 1; },
         "Window scale|Fullscreen|Linear filtering|Run-ahead|VSync"},
        {"snes",
         [](kui_host_desc *d) {
             // None of these offers brings in the full layout, so this host stays with the short
             // one while its list grows to eight rows.
             d->offers_scaling_filter = d->offers_affine_smoothing = d->offers_frame_blending = 1;
             d->offers_hd_pack = d->offers_shader_presets = 1;
             d->aspect_mask = 2;
         },
         "Window scale|Fullscreen|Aspect ratio|Scaling filter|Affine background smoothing|Frame blending|Shader|"
         "HD texture pack"},
        {"psx", [](kui_host_desc *) {},
         "Window size|Renderer|Supersampling|Fullscreen|Texture filtering|Antialiasing|FMV filtering|Screen model|"
         "Scanlines|VSync|Rewind|Rewind buffer|Rewind interval"},
        {"n64", [](kui_host_desc *) {}, "Window scale|Renderer|Supersampling|Fullscreen|Linear filtering|Antialiasing"},
        {"gba", [](kui_host_desc *) {}, "Window scale|Fullscreen|Linear filtering|Screen model"},
        {"genesis", [](kui_host_desc *) {}, "Window scale|Fullscreen|Linear filtering"},
        {"nds",
         [](kui_host_desc *d) {
             // The count and the array are set together, as the count says how many names may be
             // read. The array is static because the description keeps the pointer after the
             // lambda has returned.
             d->screen_layout_count = 2;
             static const char *const layouts[] = {"Stacked", "Side by side"};
             d->screen_layout_names = layouts;
         },
         "Window scale|Supersampling|Fullscreen|Screen layout|Linear filtering|Antialiasing"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.console << ": " << r.rows);
        host h(r.console);
        r.tweak(&h.desc);
        kui_model *m = h.init();
        EXPECT_EQ(row_names(m), r.rows);
        // Every row is drawn with the widget of its kind.
        screen_kit kit(1300, 2000);
        draw_page(kit, m, 1);
        // Fullscreen is in each of the expected lists, so one lookup proves for all eight hosts
        // that the page was really drawn with its rows.
        EXPECT_NE(kit.find("##fullscreen"), nullptr) << kit.labels();
    }
}

// The gate of the two layouts, one offer at a time on a host that offers
// nothing else: each of the twelve display options brings the full layout
// (its first row the window's size or scale, VSync as a combo); the rest keep
// the short one (VSync as a checkbox) but make the panel grow with its rows.
TEST(display, EachOfferOnItsOwnPicksTheLayout) {
    struct row {
        const char *offer;
        // A pointer to member lets one loop switch each offer on and off in turn without a branch
        // per field.
        int32_t kui_host_desc::*flag;
        bool full;
    } rows[] = {
        {"window size", &kui_host_desc::offers_window_size, true},
        {"renderer", &kui_host_desc::offers_renderer, true},
        {"supersampling", &kui_host_desc::offers_supersampling, true},
        {"antialiasing", &kui_host_desc::offers_antialiasing, true},
        {"texture filter", &kui_host_desc::offers_texture_filter, true},
        {"screen model", &kui_host_desc::offers_screen_model, true},
        {"scanlines", &kui_host_desc::offers_scanlines, true},
        {"FMV filter", &kui_host_desc::offers_fmv_filter, true},
        {"frame interpolation", &kui_host_desc::offers_frame_interpolation, true},
        {"skip FMV", &kui_host_desc::offers_skip_fmv, true},
        {"perspective textures", &kui_host_desc::offers_perspective_textures, true},
        {"rewind", &kui_host_desc::offers_rewind, true},
        {"integer scaling", &kui_host_desc::offers_integer_scaling, false},
        {"scaling filter", &kui_host_desc::offers_scaling_filter, false},
        {"affine smoothing", &kui_host_desc::offers_affine_smoothing, false},
        {"frame blending", &kui_host_desc::offers_frame_blending, false},
        {"run-ahead", &kui_host_desc::offers_run_ahead, false},
        {"shader presets", &kui_host_desc::offers_shader_presets, false},
        {"HD pack", &kui_host_desc::offers_hd_pack, false},
    };
    // The genesis preset is the bare starting point: the two asserts below confirm that it offers
    // no display option and has a short panel, without which the loop would prove nothing about a
    // single offer.
    host h("genesis");
    kui_model *m = h.init();
    ASSERT_FALSE(kui_display_options_offered(m));
    ASSERT_FALSE(kui_display_section_long(m));
    for (const row &r : rows) {
        SCOPED_TRACE(r.offer);
        m->desc.*r.flag = 1;
        // VSync is offered along with the flag under test because its row shows which layout was
        // chosen: KUI_ROW_VSYNC_MODE in the full one, KUI_ROW_VSYNC_CHECK in the short one.
        m->desc.offers_vsync = 1;
        EXPECT_EQ(kui_display_options_offered(m), r.full);
        EXPECT_TRUE(kui_display_section_long(m));
        std::string names = row_names(m);
        // rfind with position 0 can match at the start only, so this is a "starts with" test. The
        // trailing "|" makes the whole first label count, and shows that another row follows it.
        EXPECT_EQ(names.rfind(r.flag == &kui_host_desc::offers_window_size ? "Window size|" : "Window scale|", 0), 0u)
            << names;
        kui_display_row list[KUI_DISPLAY_ROW_COUNT];
        int n = kui_display_rows(m, list, KUI_DISPLAY_ROW_COUNT);
        bool combo = false, check = false;
        for (int i = 0; i < n; i++) {
            combo |= list[i] == KUI_ROW_VSYNC_MODE;
            check |= list[i] == KUI_ROW_VSYNC_CHECK;
        }
        // The two kinds exclude each other: exactly one VSync row is present, and which one
        // follows from the layout.
        EXPECT_EQ(combo, r.full);
        EXPECT_EQ(check, !r.full);
        // Both flags go back to 0 so that the next offer is tried alone; one left on would hold
        // the full layout for the rows after it.
        m->desc.*r.flag = 0;
        m->desc.offers_vsync = 0;
    }
    // A renderer choice whose host names no renderer is no choice.
    m->desc.offers_renderer = 1;
    // The name array is not null while its count is 0, so the gate has to go by the count and not
    // by the pointer. It is static because the description keeps the pointer.
    static const char *const none[] = {"x"};
    m->desc.renderer_names = none;
    m->desc.renderer_label_count = 0;
    EXPECT_FALSE(kui_display_options_offered(m));
}

// Gates are asked on the same model while its settings change. Row lists, labels and enabled
// states are worked out anew at each call, so no redraw or second init stands between a change and
// its check.
TEST(display, GatesWithinTheRows) {
    host h("psx");
    kui_model *m = h.init();
    // Antialiasing offered and off: the FMV filter reads Nearest and is disabled.
    m->settings.antialiasing = 0;
    // A stored choice stays in the settings while antialiasing is off; the button's label and the
    // enabled state are what the gate changes.
    m->settings.fmv_filter = 3;
    EXPECT_STREQ(kui_fmv_filter_button_label(m), "Nearest");
    EXPECT_FALSE(kui_display_row_enabled(m, KUI_ROW_FMV_FILTERING));
    m->settings.antialiasing = 4;
    EXPECT_TRUE(kui_display_row_enabled(m, KUI_ROW_FMV_FILTERING));
    // Frame interpolation is absent on the first renderer.
    m->desc.offers_frame_interpolation = 1;
    m->settings.renderer = 0;
    EXPECT_EQ(row_names(m).find("Frame interpolation"), std::string::npos);
    m->settings.renderer = 1;
    EXPECT_NE(row_names(m).find("Frame interpolation"), std::string::npos);
    EXPECT_EQ(row_names(m).find("Presentation target"), std::string::npos);
    // Presentation target depends on two things in turn: a renderer that has frame interpolation,
    // and interpolation switched on. With renderer 1 alone the row was still missing.
    m->settings.frame_interpolation = 1;
    EXPECT_NE(row_names(m).find("Presentation target"), std::string::npos);
    // VSync's short checkbox reads checked for Adaptive.
    m->settings.vsync = 3;
    EXPECT_TRUE(kui_vsync_checked(m));
    // 2 is not zero and still reads unchecked, so the checkbox must not be reduced to a plain test
    // for a nonzero value.
    m->settings.vsync = 2;
    EXPECT_FALSE(kui_vsync_checked(m));
    // The full layout's HD row has no Browse; only the short one does.
    host full("nes");
    // Rewind is one of the offers that bring the full layout, and it is added here for that reason
    // alone; the HD pack row comes with the nes preset.
    full.desc.offers_rewind = 1;
    kui_model *fm = full.init();
    screen_kit kit(1300, 2000);
    draw_page(kit, fm, 1);
    // The two layouts name the row differently, "HD textures" in the full one and "HD texture
    // pack" in the short one. Finding the label first makes the missing Browse a fact about this
    // row and not about a page that failed to draw.
    ASSERT_NE(kit.find("HD textures"), nullptr) << kit.labels();
    EXPECT_EQ(kit.find("Browse"), nullptr);
    host brief("snes");
    brief.desc.offers_hd_pack = 1;
    kui_model *bm = brief.init();
    // The kit is used again for a second model. What it finds belongs to the frames drawn last, so
    // the page must be drawn before the lookups that follow.
    draw_page(kit, bm, 1);
    EXPECT_NE(kit.find("HD texture pack"), nullptr) << kit.labels();
    EXPECT_NE(kit.find("Browse"), nullptr);
}

TEST(display, TurningRewindOffDisablesItsRowsInTheSameFrame) {
    host h("nes");
    h.desc.offers_rewind = 1;
    kui_model *m = h.init(DEMO_ROM);
    m->settings.rewind_enabled = 1;
    screen_kit kit(1300, 2000);
    draw_page(kit, m, 1);
    kui_display_row rows[KUI_DISPLAY_ROW_COUNT];
    kui_display_rows(m, rows, KUI_DISPLAY_ROW_COUNT);
    // A step button shows its current value as its label, so the button is found through the
    // function that makes the label.
    const kit_item *buffer = kit.find(kui_rewind_depth_label(m));
    ASSERT_NE(buffer, nullptr) << kit.labels();
    // The starting state matters: without it, a row that is disabled from the beginning would pass
    // the check after the click.
    EXPECT_FALSE(buffer->disabled);
    // The click's last frame is the one in which the box turns: the buttons
    // under it are drawn disabled in that frame already.
    ASSERT_TRUE(kit.click("##rewind_enabled", draw_of(kit, m)));
    EXPECT_EQ(m->settings.rewind_enabled, 0);
    // Looked up again because the first result describes a frame drawn before the click.
    buffer = kit.find(kui_rewind_depth_label(m));
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->disabled);
    EXPECT_TRUE(kit.find(kui_rewind_interval_label(m))->disabled);
}

// Every DISPLAY row is drawn by one widget: a button names its setting's
// value and a press steps it, a checkbox reads its setting and a press turns
// it. A row wired to another row's setting fails here.
TEST(display, EachButtonAndCheckboxRowChangesItsOwnSetting) {
    host h("psx");
    // These offers switch on rows that the table needs and the psx preset does not count on, so
    // that each listed setting has a meaning on this host.
    h.desc.offers_rewind = 1;
    h.desc.offers_frame_interpolation = 1;
    h.desc.offers_integer_scaling = h.desc.offers_frame_blending = h.desc.offers_affine_smoothing = 1;
    kui_model *m = h.init();
    // Frame interpolation is absent on renderer 0, so another one is chosen before its row is
    // pressed.
    m->settings.renderer = 1;
    m->settings.antialiasing = 4;  // the FMV filter steps only with antialiasing on
    struct row {
        kui_display_row row;
        int kind;
        int kui_settings::*field;  // what a press changes
    } rows[] = {
        {KUI_ROW_INTEGER_SCALING, KUI_WIDGET_CHECK, &kui_settings::integer_scale},
        {KUI_ROW_LINEAR_FILTERING, KUI_WIDGET_CHECK, &kui_settings::linear_filter},
        {KUI_ROW_FRAME_BLENDING, KUI_WIDGET_CHECK, &kui_settings::frame_blending},
        {KUI_ROW_AFFINE_SMOOTHING, KUI_WIDGET_CHECK, &kui_settings::affine_smoothing},
        {KUI_ROW_PERSPECTIVE, KUI_WIDGET_CHECK, &kui_settings::perspective_textures},
        {KUI_ROW_FRAME_INTERPOLATION, KUI_WIDGET_CHECK, &kui_settings::frame_interpolation},
        {KUI_ROW_VSYNC_CHECK, KUI_WIDGET_CHECK, &kui_settings::vsync},
        {KUI_ROW_SKIP_FMV, KUI_WIDGET_CHECK, &kui_settings::skip_fmv},
        {KUI_ROW_REWIND, KUI_WIDGET_CHECK, &kui_settings::rewind_enabled},
        {KUI_ROW_SUPERSAMPLING, KUI_WIDGET_BUTTON, &kui_settings::supersampling},
        {KUI_ROW_ANTIALIASING, KUI_WIDGET_BUTTON, &kui_settings::antialiasing},
        {KUI_ROW_FMV_FILTERING, KUI_WIDGET_BUTTON, &kui_settings::fmv_filter},
        {KUI_ROW_SCREEN_MODEL, KUI_WIDGET_BUTTON, &kui_settings::screen_model},
        {KUI_ROW_PRESENTATION_TARGET, KUI_WIDGET_BUTTON, &kui_settings::presentation_target},
        {KUI_ROW_REWIND_BUFFER, KUI_WIDGET_BUTTON, &kui_settings::rewind_depth},
        {KUI_ROW_REWIND_INTERVAL, KUI_WIDGET_BUTTON, &kui_settings::rewind_interval},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(kui_display_row_label(m, r.row));
        // The widget table holds, for each row, its kind and the functions behind it: checked for
        // a checkbox, value for a button, press for both. Calling them directly skips the drawing,
        // so VSync's checkbox can be tried on a host whose page shows the combo.
        const kui_display_row_widget &w = kui_display_widget(r.row);
        ASSERT_EQ(w.kind, r.kind);
        ASSERT_NE(w.press, nullptr);
        // The whole settings record is kept, not just the field under test, so that anything else
        // a press changes is undone too.
        kui_settings saved = m->settings;
        int before = m->settings.*r.field;
        bool checked = w.checked ? w.checked(m) : false;
        // Copied into a string so that the old text is kept even if a later call writes its label
        // into the same buffer.
        std::string value = w.value ? w.value(m) : "";
        w.press(m);
        // Checks the field itself; the widget's own reading is compared below. Both are needed: a
        // row that reads and presses the same wrong setting agrees with itself and fails only
        // here.
        EXPECT_NE(m->settings.*r.field, before);
        if (w.kind == KUI_WIDGET_CHECK) EXPECT_NE(w.checked(m), checked);
        else EXPECT_NE(value, w.value(m));
        m->settings = saved;  // the rows after it see the same gates
    }
    // Rows with a widget of their own, and a row past the table, draw it.
    for (kui_display_row own : {KUI_ROW_WINDOW_SCALE, KUI_ROW_RENDERER, KUI_ROW_ASPECT, KUI_ROW_SHADER,
                                KUI_ROW_SCANLINES, KUI_ROW_VSYNC_MODE, KUI_ROW_HD_PACK, KUI_DISPLAY_ROW_COUNT})
        EXPECT_EQ(kui_display_widget(own).kind, KUI_WIDGET_OWN);
    // Only the FMV filter explains itself while disabled.
    EXPECT_STRNE(kui_display_widget(KUI_ROW_FMV_FILTERING).disabled_tip, "");
    // An empty string, not null, stands for "no explanation", so the tip can be compared or
    // measured without a null check.
    EXPECT_STREQ(kui_display_widget(KUI_ROW_REWIND_BUFFER).disabled_tip, "");
}

TEST(display, VolumeStepsByFiveWithinItsRangeAndPlusWins) {
    host h("nes");
    kui_model *m = h.init(DEMO_ROM);
    // Starts at the top of the range so that "+" has to stop at 100; the "-" after it gives 95,
    // which shows the step of five.
    m->settings.volume = 100;
    screen_kit kit(1300, 2000);
    draw_page(kit, m, 1);
    ASSERT_TRUE(kit.click("+", draw_of(kit, m))) << kit.labels();
    EXPECT_EQ(m->settings.volume, 100);
    ASSERT_TRUE(kit.click("-", draw_of(kit, m)));
    EXPECT_EQ(m->settings.volume, 95);
    // Both buttons in the same call, from 95: plus winning gives 100, minus winning would give 90,
    // and the two cancelling out would leave 95. The three outcomes differ, so the check tells
    // them apart.
    kui_volume_buttons(m, true, true);
    EXPECT_EQ(m->settings.volume, 100);
    // The NES fixes its sample rate; a console that does not shows the row.
    kui_audio_row rows[KUI_AUDIO_ROW_COUNT];
    EXPECT_EQ(kui_audio_rows(m, rows, KUI_AUDIO_ROW_COUNT), 1);
    EXPECT_EQ(rows[0], KUI_ROW_VOLUME);
    host s("snes");
    // One language is enough for the language row to appear, which makes three audio rows with the
    // sample rate first and the language last.
    s.desc.language_count = 1;
    static const char *const languages[] = {"English"};
    s.desc.languages = languages;
    kui_model *sm = s.init();
    EXPECT_EQ(kui_audio_rows(sm, rows, KUI_AUDIO_ROW_COUNT), 3);
    EXPECT_EQ(rows[0], KUI_ROW_SAMPLE_RATE);
    EXPECT_EQ(rows[2], KUI_ROW_LANGUAGE);
}

// The combo offers every scale the game window takes (1 to 8, as its menu
// and config.ini do).
TEST(display, TheWindowScaleComboStoresTheChosenScale) {
    for (const char *choice : {"4x", "7x", "8x"}) {
        host h("nes");
        kui_model *m = h.init(DEMO_ROM);
        m->settings.window_scale = 0;  // below 1 shows as 1
        screen_kit kit(1300, 2000);
        draw_page(kit, m, 1);
        ASSERT_TRUE(kit.click("##window_scale", draw_of(kit, m))) << kit.labels();
        kit.draw_launcher_frames(m, 2);  // the list sizes itself
        ASSERT_TRUE(kit.click(choice, draw_of(kit, m))) << choice << ": " << kit.labels();
        // The labels begin with a single digit, so '7' - '0' gives 7 for "7x".
        EXPECT_EQ(m->settings.window_scale, choice[0] - '0');
    }
    // A model that has not been through init has no display size set, so no fitting limit applies
    // and just the fixed range up to 8 is left. Asking for 9 therefore leaves 8.
    auto m = std::make_unique<kui_model>();
    kui_set_window_scale(m.get(), 8);
    EXPECT_EQ(m->settings.window_scale, 8);
    kui_set_window_scale(m.get(), 9);
    EXPECT_EQ(m->settings.window_scale, 8);
}

// The combo offers the scales whose game window, with its frame, fits the
// usable area of the launcher's display, as the game window's menu does; a
// larger scale from the settings file shows as the largest that fits (the
// game window opens at it), and nothing larger can be chosen.
TEST(display, TheWindowScaleComboOffersTheScalesThatFit) {
    // usable_w and usable_h are the area a window may take, frame_w and frame_h what the window's
    // border and title bar add to the picture. The frame is added once and does not grow with the
    // scale.
    struct row {
        const char *what;
        int usable_w, usable_h, frame_w, frame_h;
        int offered;
    } rows[] = {
        {"1280 x 1024, no window manager", 1280, 1024, 0, 0, 4},
        {"1280 x 1024 with a title bar", 1280, 1024, 2, 34, 4},
        {"1080 lines less a panel, with a title bar", 1920, 1050, 4, 34, 4},
        {"960 lines exactly, no frame", 1280, 960, 0, 0, 4},
        {"960 lines, the title bar does not fit", 1280, 960, 2, 30, 3},
        {"1440 lines", 2560, 1400, 4, 34, 5},
        {"a 4K screen", 3840, 2120, 4, 34, 8},
        {"smaller than the picture", 200, 200, 0, 0, 1},
        {"the display not known", 0, 0, 0, 0, 8},
    };
    // The NES picture is 240 lines high, so scale 4 takes 960. With a 34-line frame that is 994
    // and fits in 1024, while scale 5 takes 1200 and does not. On exactly 960 lines scale 4 fits
    // without a frame; with 30 lines of frame it needs 990, so 3 is the largest (720 + 30 = 750).
    // A display smaller than the picture still offers 1, and a size of 0 means unknown and offers
    // the full 8.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        host h("nes");
        kui_model *m = h.init(DEMO_ROM);
        // Set after init, straight into the model, so that the machine running the test has no say
        // in the result.
        m->usable_width = r.usable_w;
        m->usable_height = r.usable_h;
        m->frame_width = r.frame_w;
        m->frame_height = r.frame_h;
        EXPECT_EQ(kui_window_scales_offered(m), r.offered);
        m->settings.window_scale = 6;  // from a settings file made on a larger display
        // The smaller of the stored 6 and what fits: 4 where 4 fits, but still 6 on the 4K screen,
        // where 8 would fit. Showing the scale must not raise it.
        EXPECT_EQ(kui_window_scale_shown(m), r.offered < 6 ? r.offered : 6);
        screen_kit kit(1300, 2000);
        draw_page(kit, m, 1);
        ASSERT_TRUE(kit.click("##window_scale", draw_of(kit, m))) << kit.labels();
        kit.draw_launcher_frames(m, 2);  // the list sizes itself
        for (int scale = 1; scale <= 8; scale++) {
            const std::string label = std::to_string(scale) + "x";
            // Compares presence with the rule in both directions, so a scale missing from the list
            // fails as well as one too many.
            EXPECT_EQ(kit.find(label) != nullptr, scale <= r.offered) << label;
        }
        // A request above the limit is brought down to it and not ignored: the stored value was 6,
        // and on a display that takes 4 it becomes 4.
        kui_set_window_scale(m, 8);
        EXPECT_EQ(m->settings.window_scale, r.offered);
    }
}

// The rewind rows' tips say what this program does: rewind is on or off by
// the window's own default, each list is the one its button steps through,
// the memory bound is the window's, and nothing speaks of video the game
// does not have.
TEST(display, RewindTipsSayWhatThisProgramDoes) {
    host h("nes");
    kui_model *m = h.init(DEMO_ROM);
    m->desc.offers_rewind = 1;
    cyc_settings_record defaults;
    // The expected wording is taken from the window's own defaults and constants, so changing a
    // default without the tip fails here.
    cyc_settings_defaults(&defaults);
    const std::string on = kui_display_widget(KUI_ROW_REWIND).tip;
    EXPECT_NE(on.find(defaults.rewind_enabled ? "On by default" : "Off by default"), std::string::npos) << on;
    // The shift by 20 turns bytes into whole megabytes, the unit the tip uses.
    const std::string bound = "at most " + std::to_string(CYC_REWIND_TOTAL_BYTES >> 20) + " MB";
    EXPECT_NE(on.find(bound), std::string::npos) << on;
    // The values a button steps through, in order, as the tip lists them.
    auto listed = [&](void (*cycle)(kui_model *), int32_t *field) {
        std::vector<int32_t> seen;
        // The bound ends the loop even if the values did not repeat; a list of more than fifteen
        // values would need a larger one.
        for (int i = 0; i < 16; i++) {
            cycle(m);
            if (std::find(seen.begin(), seen.end(), *field) != seen.end()) break;
            seen.push_back(*field);
        }
        // Stepping starts from the stored value and not from the smallest, so the values are put
        // in rising order before they are compared.
        std::sort(seen.begin(), seen.end());
        std::string text = "(";
        for (size_t i = 0; i < seen.size(); i++) text += (i ? " / " : "") + std::to_string(seen[i]);
        return text + ")";
    };
    // Each row is paired with the function that steps it and the field that function changes. The
    // field pointers lead into the model's settings and are good as long as h lives.
    const struct {
        kui_display_row row;
        void (*cycle)(kui_model *);
        int32_t *field;
    } lists[] = {{KUI_ROW_REWIND_BUFFER, kui_cycle_rewind_depth, &m->settings.rewind_depth},
                 {KUI_ROW_REWIND_INTERVAL, kui_cycle_rewind_interval, &m->settings.rewind_interval}};
    for (const auto &l : lists) {
        const std::string tip = kui_display_widget(l.row).tip;
        EXPECT_NE(tip.find(listed(l.cycle, l.field)), std::string::npos) << tip;
    }
    for (kui_display_row row : {KUI_ROW_REWIND, KUI_ROW_REWIND_BUFFER, KUI_ROW_REWIND_INTERVAL}) {
        const std::string tip = kui_display_widget(row).tip;
        EXPECT_EQ(tip.find("FMV"), std::string::npos) << tip;
        EXPECT_EQ(tip.find("a few MB"), std::string::npos) << tip;
    }
}

// ---- Shader presets ------------------------------------------------------------------------

TEST(shaders, PresetsAreFoundNamedAndSortedOnAFolderOfOurOwn) {
    temp_dir dir;
    // The set has one file for each rule: folders that become part of the name, both extensions in
    // either case, a private folder, a hidden file, a file of another type, and pairs whose names
    // differ only in "-" and "_".
    for (const char *f : {"crt/soft-glow_v2.glslp", "_private/secret.glsl", ".hidden.glslp", "Foo.GLSLP",
                          "notes.txt", "b/x-y.glsl", "a/x_y.glsl", "x-y.glsl", "x_y.glsl"}) {
        std::string path = dir / f;
        // The parent folder has to exist before the file is written. A slash is certain to be
        // found, since the path begins with the temporary folder.
        make_dirs(path.substr(0, path.rfind('/')));
        put_file(path, "// shader\n");
    }
    // Sixteen places are more than the nine files made, so the array's size cannot be what limits
    // the result.
    kui_shader_preset found[16];
    int n = kui_scan_shader_folder(dir.path.c_str(), found, 16);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) names.push_back(found[i].name);
    // Of nine files, three are left out: the one under "_private", the one starting with a dot,
    // and the text file. A name is the relative path without its extension, with "/", "-" and "_"
    // turned into spaces and each word capitalised.
    EXPECT_EQ(names, (std::vector<std::string>{"A X Y", "B X Y", "Crt Soft Glow V2", "Foo", "X Y", "X Y"}));
    // The two "X Y" are ordered by path.
    EXPECT_LT(strcmp(found[4].path, found[5].path), 0);
    char name[64];
    kui_shader_display_name("crt/soft-glow_v2.glslp", name, sizeof name);
    EXPECT_STREQ(name, "Crt Soft Glow V2");
    EXPECT_TRUE(kui_is_shader_file("a/Foo.GLSLP"));
    // An extension with no name in front of it does not count as a shader, and in the next line it
    // is the last extension that decides.
    EXPECT_FALSE(kui_is_shader_file(".glsl"));
    EXPECT_FALSE(kui_is_shader_file("shader.glsl.txt"));
    EXPECT_TRUE(kui_shader_path_hidden("_private/x.glsl"));
    EXPECT_TRUE(kui_shader_path_hidden("a/.b/x.glsl"));
    // An underscore hides a file or folder only at the start of a path part; inside a name it is
    // ordinary.
    EXPECT_FALSE(kui_shader_path_hidden("a_b/x.glsl"));
    EXPECT_EQ(kui_scan_shader_folder((dir / "missing").c_str(), found, 16), 0);
}

TEST(shaders, TheStoredPresetShowsItsNameOrCustomAndChoicesStoreByPlatform) {
    temp_dir dir;
    make_dirs(dir / "crt");
    put_file(dir / "crt/soft.glslp", "x");
    // The folder and the list scanned from it are global, not part of the model. The override
    // comes before the scan that uses it and is taken back at the end, so that other tests see the
    // usual folder.
    kui_set_shader_folder_for_tests(dir.path.c_str());
    kui_scan_shader_presets();
    ASSERT_EQ(kui_shader_preset_count(), 1);
    host h("snes");
    h.desc.offers_shader_presets = 1;
    kui_model *m = h.init();
    char text[256];
    kui_shader_preview(m, text, sizeof text);
    EXPECT_STREQ(text, "None");
    // An absolute path to the same file (through a different spelling).
    std::string spelled = dir.path + "/crt/../crt/soft.glslp";
    // The path has a ".." in it and differs as text from the scanned one, so it can match only if
    // paths are resolved before they are compared.
    kui_set_shader_preset(m, spelled.c_str());
    kui_shader_preview(m, text, sizeof text);
    EXPECT_STREQ(text, "Crt Soft");
    // This file does not exist in the folder, so it matches no scanned preset and reads "Custom";
    // a stored path is still shown as a choice and not as "None".
    kui_set_shader_preset(m, (dir / "gone.glslp").c_str());
    kui_shader_preview(m, text, sizeof text);
    EXPECT_STREQ(text, "Custom");
    // The SNES stores presets under assets/shaders; others relative to the
    // working folder.
    m->desc.platform_name = "SUPER NINTENDO";
    kui_shader_stored_path(m, kui_shader_preset_at(0)->path, text, sizeof text);
    EXPECT_STREQ(text, "assets/shaders/crt/soft.glslp");
    m->desc.platform_name = "NINTENDO 64";
    // The working folder belongs to the whole process, so it is remembered here and restored
    // below, before the temporary folder is removed.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    kui_shader_stored_path(m, kui_shader_preset_at(0)->path, text, sizeof text);
    EXPECT_STREQ(text, "crt/soft.glslp");
    ASSERT_EQ(chdir(cwd), 0);
    kui_set_shader_folder_for_tests(nullptr);
}

// ---- Solar sensor -------------------------------------------------------------------------

TEST(solar, EditsSaveOnEnterAndCancelKeepsTheStoredCode) {
    host h("gba");
    h.desc.offers_solar_sensor = 1;
    kui_model *m = h.init();
    // With nothing stored yet the shown value is the default of 900; a stored one, 700 further
    // down, replaces it.
    EXPECT_EQ(kui_solar_full_sun_shown(m), 900);
    screen_kit kit(1300, 2000);
    draw_page(kit, m, 1);
    ASSERT_TRUE(kit.click("Edit", draw_of(kit, m))) << kit.labels();
    // The press on Edit changes what the page draws, so another frame is needed before the input
    // field exists and can be clicked.
    kit.draw_launcher_frames(m, 1);
    ASSERT_TRUE(kit.click("##solarzip", draw_of(kit, m))) << kit.labels();
    kit.type("94110", draw_of(kit, m));
    kit.press(ImGuiKey_Enter, draw_of(kit, m));
    EXPECT_STREQ(m->settings.solar_postal_code, "94110");
    EXPECT_FALSE(kui_solar_editor().postal_editing);
    // The false picks the postal code's editor. Typing goes into the editor's own buffer and
    // reaches the settings on saving, so cancelling needs no undo: "00000" is dropped and 94110
    // stays.
    kui_solar_edit_begin(m, false);
    kui_copy_text(kui_solar_editor().postal, "00000");
    kui_solar_edit_cancel(false);
    EXPECT_STREQ(m->settings.solar_postal_code, "94110");
    kui_set_solar_full_sun(m, 700);
    EXPECT_EQ(kui_solar_full_sun_shown(m), 700);
    // Fixed mode shows the level and nothing else.
    kit.draw_launcher_frames(m, 1);
    ASSERT_TRUE(kit.click("Fixed", draw_of(kit, m)));
    EXPECT_EQ(m->settings.solar_mode, 1);
    kit.draw_launcher_frames(m, 2);
    EXPECT_NE(kit.find("##solarlevel"), nullptr);
    EXPECT_EQ(kit.find("##solarfullsun"), nullptr);
}

// ---- Game panel ------------------------------------------------------------------------------

TEST(game_panel, TheVerdictNamesTheMediaAndTheImage) {
    const std::string test_rom = std::string(TOBRIN_SHARED_ROMS) + "/nestest/nestest.nes";
    struct row {
        const char *game;
        // Kept apart from the game so that a readable ROM can be paired with another image's
        // digest, as in the last row: the file is fine and is still refused, because it is not the
        // one the build was made for.
        const char *expected_image;  // whose digest the build carries
        const char *verdict;
        bool ok;
    } rows[] = {
        {nullptr, DEMO_ROM, "No ROM loaded", false},
        {"/nowhere/none.nes", DEMO_ROM, "ROM not recognized", false},
        {DEMO_ROM, DEMO_ROM, "ROM verified", true},
        {test_rom.c_str(), test_rom.c_str(), "ROM verified", true},
        {test_rom.c_str(), DEMO_ROM, "ROM not recognized", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.game ? r.game : "none");
        host h("nes");
        // Declared inside the loop and ahead of the model's init because the description keeps a
        // pointer to these 32 bytes; they have to live as long as the model is asked about its
        // game.
        std::vector<uint8_t> digest = image_sha256(r.expected_image);
        h.desc.expected_sha256 = digest.data();
        h.desc.expected_sha256_count = 1;
        kui_model *m = h.init(r.game);
        char text[64];
        // The return value says whether the game is accepted and the text says why. On this host
        // Play follows the same answer, so both are held against r.ok.
        EXPECT_EQ(kui_game_verdict(m, text, sizeof text), r.ok);
        EXPECT_STREQ(text, r.verdict);
        EXPECT_EQ(kui_play_enabled(m), r.ok);
        screen_kit kit;
        draw_page(kit, m, 0);
        // The browse button must be there for each verdict, a verified ROM included, so that the
        // player can change to another file.
        EXPECT_NE(kit.find("Browse For ROM"), nullptr) << kit.labels();
    }
}

TEST(game_panel, TheBuiltInBrowserTakesOverWhenThereIsNoDesktopPicker) {
    host h("nes");
    kui_model *m = h.init("/nowhere/none.nes");
    // The rest relies on the built-in browser being offered, so the test stops here where that is
    // not the case.
    ASSERT_TRUE(kui_builtin_fallback_shown());
    screen_kit kit;
    draw_page(kit, m, 0);
    // The reason: no tool here, or a tool that failed earlier in this process.
    EXPECT_STREQ(kui_builtin_fallback_reason(), kui_picker_native_failed()
                                                    ? "The desktop file picker could not run."
                                                    : "No desktop file picker (zenity/kdialog) found.");
    ASSERT_TRUE(kit.click("Browse For ROM (built-in)", draw_of(kit, m))) << kit.labels();
    // The picker is one global object and not part of the model. Its open flag and title show that
    // the press reached it with the right request.
    ASSERT_TRUE(kui_picker().open);
    EXPECT_STREQ(kui_picker().title, "Select ROM");
    kit.draw_launcher_frames(m, 2);
    // Finishes the picker with a path directly, as a chosen file would, so the test does not
    // depend on what the folders on this machine contain.
    kui_picker_finish(DEMO_ROM);
    EXPECT_TRUE(m->game_selected);
    // Compared by the file's name, since the stored path need not be spelled like DEMO_ROM.
    EXPECT_NE(std::string(m->game_path).find("demo.nes"), std::string::npos);
    EXPECT_FALSE(kui_picker().open);
}

TEST(game_panel, BrowseLabelsAndTitlesCountDiscsAndSbi) {
    // Static because the description keeps the pointer. The first number in a row counts discs
    // from 1, while the functions take an index from 0.
    static const kui_disc_row discs[] = {{1, "Disc 1", "game1.cue"}, {2, "Disc 2", "game2.cue"}};
    host h("psx");
    h.desc.disc_set = discs;
    h.desc.disc_count = 2;
    kui_model *m = h.init();
    // Index 1 is the second row, hence "Disc 2" in both texts.
    kui_select_disc(m, 1);
    char text[64];
    kui_browse_label(m, text, sizeof text);
    EXPECT_STREQ(text, "Browse For Disc 2");
    kui_browse_title(m, text, sizeof text);
    EXPECT_STREQ(text, "Select Disc 2");
    host single("psx");
    // Having the callback is enough to add "SBI" to the texts; it is a stand-alone function
    // without captures, as the description holds a plain function pointer.
    single.desc.pair_sbi = [](const char *, const char *, char *, int, char *, int) { return 0; };
    kui_model *s = single.init();
    kui_browse_label(s, text, sizeof text);
    EXPECT_STREQ(text, "Browse For Disc / SBI");
    kui_browse_title(s, text, sizeof text);
    EXPECT_STREQ(text, "Select Disc / SBI");
}

TEST(game_panel, TheDiscVerdictAndItsChecklist) {
    host h("psx");
    kui_model *m = h.init();
    EXPECT_STREQ(kui_disc_verdict(m).text, "No disc selected");
    // Set by hand, without a file, so that the verdict depends on the identity fields filled in
    // below.
    m->game_selected = 1;
    struct row {
        int verdict;
        const char *text;
        int tone;
    } rows[] = {{1, "Disc verified", KUI_TONE_OK},
                {2, "Disc verified (warnings)", KUI_TONE_WARN},
                {3, "Disc verification failed", KUI_TONE_FAILED},
                {7, "Disc not recognized", KUI_TONE_WARN}};
    for (const row &r : rows) {
        // 1 to 3 have texts of their own. 7 is a value outside them and shows where an unknown
        // number ends up: "not recognized", in the warning tone and not the failed one.
        m->disc_identity.verdict = r.verdict;
        EXPECT_STREQ(kui_disc_verdict(m).text, r.text);
        EXPECT_EQ(kui_disc_verdict(m).tone, r.tone);
    }
    kui_copy_text(m->disc_identity.serial, "SLUS-00001");
    m->disc_identity.header_ok = 1;
    m->disc_identity.sbi_state = 1;
    m->disc_identity.track_count = 2;
    kui_checklist_row list[5];
    // The function returns how many rows it wrote and is told the array's size. Five is the
    // longest list, reached when netplay adds the track count.
    int n = kui_disc_checklist(m, list, 5);
    ASSERT_EQ(n, 4);  // no "Tracks" while netplay is off
    EXPECT_STREQ(list[0].value, "SLUS-00001");
    EXPECT_TRUE(list[0].ok);
    EXPECT_FALSE(list[1].ok);
    EXPECT_STREQ(list[2].value, "OK");
    EXPECT_STREQ(list[3].value, "Missing");
    m->desc.netplay_enabled = 1;
    EXPECT_EQ(kui_disc_checklist(m, list, 5), 5);
    EXPECT_STREQ(list[4].value, "2");
}

TEST(game_panel, FindOtherDiscsNeedsSomeButNotAllDiscsLocated) {
    temp_dir dir;
    put_file(dir / "Game (Disc 1).cue", "x");
    // Static because the description points at it, and filled at run time because it is not const.
    static kui_disc_row discs[2];
    discs[0] = {1, "Disc 1", "game1.cue"};
    discs[1] = {2, "Disc 2", "game2.cue"};
    host h("psx");
    h.desc.disc_set = discs;
    h.desc.disc_count = 2;
    kui_model *m = h.init();
    // With no disc located there is no folder to search in, so the button is off; it goes off
    // again at the end, when nothing is left to find.
    EXPECT_FALSE(kui_find_discs_enabled(m));
    // The picked file is called "Game (Disc 1).cue", unlike the set's own "game1.cue", so the
    // sibling has to be found from the picked name and its folder.
    kui_set_disc_path(m, 0, (dir / "Game (Disc 1).cue").c_str());
    ASSERT_TRUE(kui_find_discs_enabled(m));
    // Nothing beside it yet: the message says so (the one picked is not "more").
    kui_press_find_discs(m);
    EXPECT_STREQ(m->job_text, "No sibling disc images found next to the one you picked -- browse for them.");
    // Added between two presses to show that each press searches the folder again and keeps
    // nothing from the earlier miss.
    put_file(dir / "Game (Disc 2).cue", "x");
    kui_press_find_discs(m);
    // The count is of newly located discs: two are known now, but one was picked by hand.
    EXPECT_STREQ(m->job_text, "Located 1 more disc image(s).");
    EXPECT_FALSE(kui_find_discs_enabled(m));  // all located
}

// ---- The disk system's BIOS, saves -----------------------------------------------------------

// A disk build's description as this game's entry makes it: the BIOS word,
// its patterns and the check through the window's BIOS rules.
struct disk_host : host {
    // Declared before the two paths, whose initialisers use it, and destroyed after them.
    temp_dir dir;
    // The description's check receives a pointer to this member, so it lives in the host itself
    // and the host must stay where it was built.
    cyc_fds_bios_request request{};
    std::string bios = dir / "disksys.rom", disk = dir / "game.fds";
    disk_host() : host("nes") {
        // A 16-byte header and one disk side of 65500 bytes.
        std::string image(16 + 65500, '\0');
        // The header's signature and, as its fifth byte, the number of sides, which agrees with
        // the single side allocated above.
        memcpy(image.data(), "FDS\x1a\x01", 5);
        // The first byte after the header is the block code that opens a disk side.
        image[16] = 1;
        put_file(disk, image);
        std::string rom(8192, '\0');
        // The low byte of i * 7, so neighbouring bytes differ and wrap round (37 * 7 = 259 is
        // stored as 3). The size of 8192 bytes is what matters as well: the short file further
        // down is refused.
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (char)(i * 7);
        put_file(bios, rom);
        // The body runs after the nes preset has filled the description, so these lines replace
        // what the preset put there.
        desc.platform_name = "FAMICOM DISK SYSTEM";
        desc.media_word = "Disk";
        desc.bios_word = "FDS BIOS";
        desc.requires_bios = 1;
        desc.bios_check_ex = cyc_launcher_check_fds_bios;
        desc.bios_check_user = &request;
        // The expected checksum is computed from the file just made, so a BIOS with invented
        // contents passes and no real dump is needed.
        request.expected_crc32 = crc32_buffer((const uint8_t *)rom.data(), rom.size());
    }
};

TEST(bios, ADiskBuildAsksForItsBiosAndTakesAGoodOne) {
    disk_host h;
    kui_model *m = h.init(h.disk.c_str());
    EXPECT_TRUE(kui_bios_missing(m));
    EXPECT_FALSE(kui_play_enabled(m));
    // The hint names the BIOS with the description's own word, so it agrees with the picker's
    // title below.
    EXPECT_STREQ(kui_play_hint(m), "Select the FDS BIOS first");
    screen_kit kit(1100, 1000);
    draw_page(kit, m, 0);
    // The settings page's system panel holds the BIOS row.
    draw_page(kit, m, 1);
    ASSERT_TRUE(kit.click("Select BIOS...", draw_of(kit, m))) << kit.labels();
    ASSERT_TRUE(kui_picker().open);
    EXPECT_STREQ(kui_picker().title, "Select FDS BIOS");
    // The picker passes the path on to the BIOS check, so the verified flag and the stored path
    // are already set when this returns.
    kui_picker_finish(h.bios.c_str());
    EXPECT_TRUE(m->bios_verified) << m->bios_message;
    EXPECT_FALSE(kui_bios_missing(m));
    char status[320];
    EXPECT_EQ(kui_bios_status(m, status, sizeof status), KUI_TONE_OK) << status;
    EXPECT_STREQ(kui_bios_row_text(m), m->settings.bios_path);
    // The disk was selected from the start and Play was refused; the BIOS is the one thing that
    // changed in between.
    EXPECT_TRUE(kui_play_enabled(m));
    // A file of another size is refused and said so in the warning tone.
    put_file(h.dir / "short.rom", "tiny");
    // Four bytes instead of 8192. The tone becomes a warning even though a good BIOS was in place
    // a moment ago, so the status follows the latest choice.
    kui_select_bios(m, (h.dir / "short.rom").c_str());
    EXPECT_EQ(kui_bios_status(m, status, sizeof status), KUI_TONE_WARN) << status;
}

TEST(bios, TheGenerateButtonSaysWhyItCannotRun) {
    host h("psx");
    kui_model *m = h.init();
    // The reasons are tried in order: first whether the build can be rebuilt at all, then whether
    // a disc is chosen. Both apply here, and the first is the one shown.
    kui_generate_button b = kui_bios_generate_button(m);
    EXPECT_FALSE(b.enabled);
    EXPECT_NE(std::string(b.tooltip).find("project/SDK not found"), std::string::npos);
    // Being set is enough to remove the first reason, which uncovers the second. The function
    // itself is not run.
    m->desc.job_rebuild = [](const char *, char *, int, char *, int, kui_progress_fn, void *) { return 1; };
    EXPECT_STREQ(kui_bios_generate_button(m).tooltip, "Select a disc image first");
}

TEST(saves, AMissingBatteryFileShowsNoSaveAndDisablesClear) {
    temp_dir dir;
    std::string save = dir / "game.sav";
    host h("nes");
    // Set before init, which is where the model learns that the game has a battery save. The path
    // is enough for that: the file does not exist yet.
    h.desc.battery_save_path = save.c_str();
    kui_model *m = h.init(DEMO_ROM);
    ASSERT_TRUE(m->has_battery_save);
    screen_kit kit;
    draw_page(kit, m, 0);
    EXPECT_FALSE(kui_battery_save_state(m).exists);
    ASSERT_NE(kit.find("Clear"), nullptr) << kit.labels();
    // The button is drawn disabled and not left out, so the row keeps its shape whether or not
    // there is a save.
    EXPECT_TRUE(kit.find("Clear")->disabled);
    put_file(save, std::string(8192, '\x55'));
    // The file was written behind the launcher's back, as a game would do it. New frames have to
    // pick it up without an init.
    kit.draw_launcher_frames(m, 2);
    EXPECT_TRUE(kui_battery_save_state(m).exists);
    EXPECT_STREQ(kui_battery_save_state(m).name, "game.sav");
    ASSERT_FALSE(kit.find("Clear")->disabled);
    ASSERT_TRUE(kit.click("Clear", draw_of(kit, m)));
    // One press is enough, and the row knows by the end of the click that the save is gone.
    EXPECT_FALSE(kui_battery_save_state(m).exists);
}

TEST(saves, PasswordsAreEditedThroughTheirRecord) {
    temp_dir dir;
    std::string save = dir / "pw.sav";
    // As long as password_file_size below, so the record on disk has the size that the description
    // promises.
    put_file(save, std::string(64, '\0'));
    host h("nes");
    h.desc.password_save_path = save.c_str();
    h.desc.password_file_size = 64;
    h.desc.password_word = "Code";
    kui_model *m = h.init(DEMO_ROM);
    EXPECT_TRUE(kui_password_row_shown(m));
    EXPECT_STREQ(kui_password_label(m), "Code");
    kui_password_edit_begin(m);
    EXPECT_TRUE(kui_password_editor().editing);
    // Editing works on a buffer of the editor's own: begin opens it, the text is changed there,
    // and save writes it back and closes the editor. The order matters, as save takes what the
    // buffer holds.
    kui_copy_text(kui_password_editor().buffer, "12345678");
    kui_password_edit_save(m);
    EXPECT_FALSE(kui_password_editor().editing);
}

TEST(saves, MemoryCardsCountTheirBlocks) {
    host h("psx");
    kui_model *m = h.init();
    // 0x7FFF has its fifteen low bits set, and fifteen is the number of blocks a PlayStation
    // memory card has for saves, the upper limit checked below.
    m->memcard_used_blocks[0] = 0x7FFF;
    m->memcard_inspected[0] = 1;
    char name[40];
    kui_memcard_name(m, 0, name, sizeof name);
    EXPECT_STREQ(name, "Memory Card 1");
    // A slot with no path takes its name from its number, index 0 reading "Memory Card 1"; a slot
    // with a path shows the file's name without the folder.
    kui_copy_text(m->settings.memcard_path[1], "/cards/mine.mcd");
    kui_memcard_name(m, 1, name, sizeof name);
    EXPECT_STREQ(name, "mine.mcd");
    EXPECT_GE(kui_memcard_used_count(m, 0), 0);
    EXPECT_LE(kui_memcard_used_count(m, 0), 15);
}

// ---- Set-up wizard ---------------------------------------------------------------------------

TEST(wizard, OnlyAGenerateModeHostShowsIt) {
    host h("psx");
    kui_model *m = h.init();
    // The open flag alone shows nothing: the host must also be in generate mode, which is switched
    // on further down while the flag stays set.
    m->setup_open = 1;
    screen_kit kit;
    kit.draw_launcher_frames(m, 3);
    EXPECT_EQ(kit.find("Quit"), nullptr);
    m->desc.generate_mode = 1;
    kit.draw_launcher_frames(m, 3);
    EXPECT_NE(kit.find("Quit"), nullptr) << kit.labels();
    ASSERT_TRUE(kit.click("Quit", draw_of(kit, m)));
    // Quitting is reported through the model as 2, and the code that runs the launcher reads it
    // from there.
    EXPECT_EQ(m->launcher_result, 2);
}

TEST(wizard, IntroductionsByConsoleFamily) {
    struct row {
        const char *console;
        int requires_bios;
        const char *heading, *start;
    } rows[] = {
        {"psx", 1, "Setup required", "Test Game needs a Disc to launch. You must legally own the dumps."},
        {"gba", 1, "Setup required", "Test Game needs a Game Boy Advance BIOS dump and a playable ROM"},
        {"snes", 0, "Setup required", "Test Game needs a playable Super Nintendo ROM before you can launch."},
        {"nes", 1, "Setup required", "Test Game needs a BIOS image and a playable ROM before you can launch."},
        {"nes", 0, "Setup required", "Test Game needs a playable ROM before you can launch."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.console);
        host h(r.console);
        // Set explicitly per row, so the text depends on the row and not on the preset. The two
        // nes rows differ in this value alone and get different sentences.
        h.desc.requires_bios = r.requires_bios;
        h.desc.generate_mode = 1;
        kui_model *m = h.init();
        char heading[128], text[600];
        kui_wizard_intro(m, heading, sizeof heading, text, sizeof text);
        EXPECT_STREQ(heading, r.heading);
        // Compares the beginning only, so the rest of the paragraph can be reworded freely.
        EXPECT_EQ(std::string(text).rfind(r.start, 0), 0u) << text;
    }
    // These take the family numbers of kui_console_family: 1 PlayStation, 2 Game Boy Advance, 0
    // the general wording.
    EXPECT_STREQ(kui_wizard_bios(1).none, "OpenBIOS");
    EXPECT_STREQ(kui_wizard_bios(2).step, "1. GBA BIOS (required)");
    EXPECT_STREQ(kui_wizard_bios(0).title, "Select BIOS file");
    // A ready build asks to confirm.
    host ready("nes");
    ready.desc.generate_mode = 1;
    // Having a prepare job is what sets this host apart from the last row above, and it changes
    // the heading from "Setup required" to "Confirm ROM". The function is not run here.
    ready.desc.job_prepare = [](const char *, char *, int, char *, int) { return 1; };
    kui_model *m = ready.init();
    char heading[128], text[600];
    kui_wizard_intro(m, heading, sizeof heading, text, sizeof text);
    EXPECT_STREQ(heading, "Confirm ROM");
    kui_wizard_finish f = kui_wizard_finish_state(m);
    EXPECT_EQ(f.kind, KUI_FINISH_BUTTON);
    EXPECT_STREQ(f.label, "Confirm ROM");
    EXPECT_FALSE(f.enabled);
    EXPECT_STREQ(f.tooltip, "Select a ROM first");
}

// The finish button of a ready PlayStation build says what it waits for,
// the first that applies; with everything in place it is enabled.
TEST(wizard, TheFinishButtonNamesWhatItWaitsFor) {
    host h("psx");
    h.desc.generate_mode = 1;
    h.desc.job_prepare = [](const char *, char *, int, char *, int) { return 1; };
    kui_model *m = h.init();
    kui_wizard_finish f = kui_wizard_finish_state(m);
    EXPECT_EQ(f.kind, KUI_FINISH_BUTTON);
    EXPECT_STREQ(f.label, "Confirm BIOS and Disc");
    EXPECT_STREQ(f.tooltip, "Select a Disc first");
    // The results of a finished check are written in by hand, so neither the disc nor the BIOS has
    // to exist.
    m->game_selected = 1;
    kui_copy_text(m->game_path, "/games/quest.cue");
    kui_copy_text(m->game_size_text, "650 MB");
    m->disc_identity.verdict = 1;
    m->disc_identity.tracks_ok = 1;
    m->bios_verified = 1;
    struct row {
        const char *why;
        // Each function breaks what it needs to break for one reason, starting from a model that
        // is otherwise ready.
        void (*set)(kui_model *);
        const char *tooltip;
    } rows[] = {
        {"a job runs", [](kui_model *x) { x->job_running = 1; }, "Wait for the current job to finish"},
        {"the BIOS is unchecked", [](kui_model *x) { x->bios_verified = 0; }, "BIOS check required"},
        {"netplay refuses the tracks",
         [](kui_model *x) {
             x->desc.netplay_enabled = 1;
             x->disc_identity.tracks_ok = 0;
         },
         "Disc mount / track layout not accepted"},
    };
    // The starting point has to be enabled, or a refusal in the loop could come from something
    // other than the row's change.
    ASSERT_TRUE(kui_wizard_finish_state(m).enabled);
    for (const row &r : rows) {
        SCOPED_TRACE(r.why);
        // The whole model is copied, because the rows reach into the description, the identity and
        // the job state, not just the settings. It goes on the heap for its size.
        auto saved = std::make_unique<kui_model>(*m);
        r.set(m);
        f = kui_wizard_finish_state(m);
        EXPECT_FALSE(f.enabled);
        EXPECT_STREQ(f.tooltip, r.tooltip);
        *m = *saved;
    }
    // A chosen retail BIOS that needs a rebuild turns the button into
    // "Generate & rebuild", blocked while a job runs.
    kui_copy_text(m->settings.bios_path, "/bios/scph1001.bin");
    // The path above and this flag belong together: a chosen BIOS that the present build was not
    // made with. BIOS, disc and tracks are still in order, so the changed heading and button come
    // from these two lines.
    m->bios_needs_rebuild = 1;
    char heading[128], text[600];
    kui_wizard_intro(m, heading, sizeof heading, text, sizeof text);
    EXPECT_STREQ(heading, "Rebuild required for this BIOS");
    f = kui_wizard_finish_state(m);
    EXPECT_EQ(f.kind, KUI_FINISH_REBUILD);
    EXPECT_TRUE(f.enabled);
    // A running job blocks the rebuild with the same words as the confirm button, so both kinds
    // share this rule.
    m->job_running = 1;
    f = kui_wizard_finish_state(m);
    EXPECT_FALSE(f.enabled);
    EXPECT_STREQ(f.tooltip, "Wait for the current job to finish");
    m->job_running = 0;
}

TEST(wizard, APlayStationHostWithoutABiosOffersNoOpenBiosSwitch) {
    host h("psx");
    h.desc.generate_mode = 1;
    kui_model *m = h.init();
    m->setup_open = 1;
    screen_kit kit(1100, 1200);
    kit.draw_launcher_frames(m, 4);
    // ImGui shows the part before "##" and uses the rest to tell equal labels apart; the kit finds
    // the item by the full string.
    const kit_item *openbios = kit.find("Use OpenBIOS##setup");
    ASSERT_NE(openbios, nullptr) << kit.labels();
    EXPECT_TRUE(openbios->disabled);
    EXPECT_NE(kit.find("Browse BIOS##setup"), nullptr);
}

TEST(wizard, ASeparateBuildStepClosesItselfOnceReady) {
    host h("nes");
    h.desc.generate_mode = 1;
    h.desc.separate_build_step = 1;
    kui_model *m = h.init(DEMO_ROM);
    m->setup_open = 1;
    // The build is not ready although a game is selected, so the wizard has to stay open through
    // these frames.
    m->build_ready = 0;
    screen_kit kit;
    kit.draw_launcher_frames(m, 2);
    EXPECT_EQ(m->setup_open, 1);
    m->build_ready = 1;
    // Closing happens while a frame is drawn, so one frame after the flag changes is enough and no
    // press is needed.
    kit.draw_launcher_frames(m, 1);
    EXPECT_EQ(m->setup_open, 0);
}

TEST(wizard, ProgressStatusColourAndTwoLineCut) {
    host h("nes");
    kui_model *m = h.init();
    // Starts as true so that the false below shows the function writing its answer and not leaving
    // the variable alone.
    bool warning = true;
    EXPECT_STREQ(kui_progress_status(m, &warning), "Working\xE2\x80\xA6");
    EXPECT_FALSE(warning);
    // The warning colour is chosen from the text: "warning" and "do not" count in any mix of
    // cases, and also in the middle of a message.
    for (const char *text : {"WARNING: low disk", "Building. Do not close the launcher", "DO NOT unplug"}) {
        kui_copy_text(m->job_text, text);
        kui_progress_status(m, &warning);
        EXPECT_TRUE(warning) << text;
    }
    // A negative amount means that the job cannot say how far it is; the bar then follows the
    // spinner, while an amount of 0 to 1 is shown as it is.
    m->job_progress = -1;
    m->job_spinner = 0.25f;
    EXPECT_FLOAT_EQ(kui_progress_fill(m), 0.25f);
    m->job_progress = 0.5f;
    EXPECT_FLOAT_EQ(kui_progress_fill(m), 0.5f);

    // A cut by a byte budget lands before a multi-byte character, never in it.
    const std::string text = "ab\xC3\xA9\xC3\xA9\xE2\x9C\x93\xE2\x9C\x93 done";
    // The text is 17 bytes long. The ellipsis takes 3, so 4 is the first budget with room for a
    // letter: "a" and the ellipsis. At 6 the two-byte letter does not fit (4 + 3 = 7), so "ab" is
    // kept; at 7 it is. From 17 up the text comes back whole.
    for (size_t budget = 4; budget < text.size() + 4; budget++) {
        char out[64];
        // The caller's function decides what fits, so the same cut serves a byte budget here and a
        // wrapped height on screen below.
        kui_cut_text_to_fit(text.c_str(), [budget](const char *s) { return strlen(s) <= budget; }, out, sizeof out);
        std::string got = out;
        ASSERT_LE(got.size(), budget < text.size() ? budget : text.size());
        if (got != text) {
            ASSERT_EQ(got.substr(got.size() - 3), "\xE2\x80\xA6");
            std::string kept = got.substr(0, got.size() - 3);
            EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
            if (!kept.empty()) {
                // Bytes inside a UTF-8 character have the form 10xxxxxx, which the mask turns into
                // 0x80. Cutting after "ab" and the first byte of the next letter would leave 0xA9
                // as the following byte, and 0xA9 & 0xC0 is 0x80, so such a cut fails here.
                EXPECT_NE((unsigned char)text[kept.size()] & 0xC0, 0x80u) << budget;
            }
        }
    }
    // Five lines of Japanese cut to two at the modal's width.
    screen_kit kit;
    std::string five;
    // Seven bytes, sixty times, is 420: more than the 256 of the output buffer, so the result has
    // to respect the buffer as well as the height.
    for (int i = 0; i < 60; i++) five += "\xE6\x97\xA5\xE6\x9C\xAC ";
    char out[256];
    // Measuring text needs a current font, which ImGui has only inside a frame.
    kit.frame([&] {
        float width = 430;
        // Two lines of text, with one pixel over so that rounding does not turn an exact fit into
        // a miss.
        float box = 2 * ImGui::GetFontSize() + 1;
        EXPECT_GT(ImGui::CalcTextSize(five.c_str(), nullptr, false, width).y, box);
        kui_cut_text_to_fit(
            five.c_str(), [&](const char *s) { return ImGui::CalcTextSize(s, nullptr, false, width).y <= box; }, out,
            sizeof out);
        EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, width).y, box);
    });
    std::string cut = out;
    // Guards the subtraction below, which would wrap round for a result shorter than the ellipsis.
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(five.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);
}

// Globals because the job is a plain function pointer and can carry no captures, and atomic
// because the worker and the test's thread both use them. They are not reset, so the test counts
// on their starting values.
std::atomic<int> prepare_calls{0};
std::atomic<bool> prepare_release{false}, prepare_reported{false};

// A prepare job that reports progress from its worker thread, then waits
// until the test lets it finish.
int slow_prepare(const char *input, char *out, int out_size, char *message, int message_size,
                 kui_progress_fn progress, void *context) {
    prepare_calls++;
    // An amount of -1 says "unknown". The Japanese text checks that a message of multi-byte
    // characters reaches the model unchanged.
    progress(context, -1, "WARNING: converting \xE6\x97\xA5\xE6\x9C\xAC");
    // Set after the report, so once the test sees it the message is already on its way to the
    // model.
    prepare_reported = true;
    while (!prepare_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Names the input itself as the result, so the file that the launcher selects afterwards
    // exists and is a real game.
    snprintf(out, (size_t)out_size, "%s", input);
    snprintf(message, (size_t)message_size, "%s", "Converted.");
    return 1;
}

TEST(wizard, AJobRunsOnItsWorkerAndTheProgressModalCoversTheWizard) {
    host h("nes");
    h.desc.generate_mode = 1;
    h.desc.separate_build_step = 1;  // the build is not ready: the prepare step shows
    h.desc.convert_step = 1;
    h.desc.job_prepare_progress = slow_prepare;
    kui_model *m = h.init(DEMO_ROM);
    m->setup_open = 1;
    screen_kit kit(1100, 1000);
    kit.draw_launcher_frames(m, 4);
    ASSERT_TRUE(kit.click("Convert raw dump\xE2\x80\xA6", draw_of(kit, m))) << kit.labels();
    // The progress modal covers the wizard while the worker runs; its
    // progress arrives through the poll, the spinner moving for an unknown
    // amount.
    ASSERT_TRUE(m->job_running);
    while (!prepare_reported) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The worker does not write to the model; its report is taken over while frames are drawn on
    // this thread, so the checks below need these frames.
    kit.draw_launcher_frames(m, 3);
    EXPECT_EQ(kit.find("Quit"), nullptr) << kit.labels();
    EXPECT_STREQ(m->job_text, "WARNING: converting \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_LT(m->job_progress, 0);
    // Read while the worker is still held back, so the amount stays unknown and the one frame that
    // follows has to move the spinner.
    float spinner = m->job_spinner;
    kit.draw_launcher(m);
    EXPECT_NE(m->job_spinner, spinner);
    prepare_release = true;
    // The wait covers the worker and the frame after it takes over the result, which is when
    // job_running falls. Both are needed in each round, and the limit of 200 keeps a job that does
    // not finish from hanging the loop.
    for (int i = 0; i < 200 && m->job_running; i++) {
        kui_job_wait(m);
        kit.draw_launcher(m);
    }
    kit.draw_launcher_frames(m, 3);
    EXPECT_FALSE(m->job_running);
    // One press started one job: the many frames drawn while it ran must not have started it
    // again.
    EXPECT_EQ(prepare_calls.load(), 1);
    // The converted file is the game now; with the build ready the separate
    // build step's wizard closed by itself.
    EXPECT_TRUE(m->game_selected);
    EXPECT_EQ(m->setup_open, 0) << m->job_text << " / " << m->game_message;
}

}  // namespace
