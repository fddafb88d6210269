// The overlay and the state panel drawn in a headless ImGui context with an
// in-memory font atlas: window sizes and arrangements, the toast, the
// status count-down, the themes and the value texts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "window/overlay.h"
#include "window/services.h"
#include "window/states.h"

namespace {

bool get_value(void *, const kui_overlay_setting *row, int32_t *out) {
    if (!strcmp(row->key, "x.broken")) return false;
    *out = !strcmp(row->key, "x.low") ? -3 : 1;
    return true;
}

const char *labels[] = {"A", "B"};
const kui_overlay_setting rows[] = {
    {"x.low", "Look", "Low", nullptr, KUI_OVERLAY_CHOICE, 0, 1, 1, labels, 2, nullptr},
    {"x.broken", "Look", "Broken", "help", KUI_OVERLAY_RANGE, 0, 9, 1, nullptr, 0, nullptr},
    {"x.on", "Other", "On", nullptr, KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"input.gyro_sensitivity", "Other", "Gyro", nullptr, KUI_OVERLAY_RANGE, 0, 400, 5, nullptr, 0, nullptr},
};

struct draw_fixture : ::testing::Test {
    ImGuiContext *ctx = nullptr;
    kui_overlay *o = nullptr;
    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char *pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        kui_overlay_config c = {};
        c.title = "Demo";
        c.subtitle = "NES";
        c.theme = "nes";
        c.get = get_value;
        c.capabilities = 0x1C33;
        c.extra_rows = rows;
        c.extra_row_count = 4;
        o = kui_overlay_build(&c);
        ASSERT_NE(o, nullptr);
    }
    void TearDown() override {
        kui_overlay_destroy(o);
        ImGui::DestroyContext(ctx);
    }
    void frame(float w, float h) {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        kui_overlay_draw(o);
        cyc_states_draw_panel();
        ImGui::Render();
    }
    // A window drawn in the last frame, found by a part of its name.
    ImGuiWindow *drawn(const char *name) {
        for (ImGuiWindow *w : ctx->Windows)
            if (w->Active && strstr(w->Name, name)) return w;
        return nullptr;
    }
};

TEST_F(draw_fixture, window_size_and_arrangement_follow_the_display) {
    kui_overlay_open(o);
    struct {
        float dw, dh, w, h;
        const char *pane;
    } cases[] = {
        {1280, 720, 780, 672, "##sections"},
        {600, 500, 584, 484, "##content"},  // a small display keeps a smaller margin
        {700, 700, 652, 652, "##sections"},
        {687, 700, 639, 652, "##content"},
    };
    for (auto &c : cases) {
        frame(c.dw, c.dh);
        ImGuiWindow *w = drawn("##kest-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Size.x, c.w) << c.dw;
        EXPECT_EQ(w->Size.y, c.h) << c.dh;
        EXPECT_NE(drawn(c.pane), nullptr) << c.dw << " " << c.pane;
        kui_overlay_layout l = kui_overlay_layout_for(o, c.dw, c.dh);
        EXPECT_EQ(l.wide, std::string(c.pane) == "##sections");
    }
}

// A pointer that rests over a row does not hold the selection: the keys
// move it away and it stays where they put it. A pointer that moves takes
// it, over a row or over a category.
TEST_F(draw_fixture, a_resting_pointer_leaves_the_selection_to_the_keys) {
    kui_overlay_open(o);
    frame(1280, 720);
    // The "Look" category's second row ("Broken", taller by its help line).
    const uint64_t look = o->category_count - 2;
    o->selected_category = look;
    frame(1280, 720);
    ImGuiWindow *items = drawn("##items");
    ASSERT_NE(items, nullptr);
    const ImVec2 over_second_row(items->Pos.x + items->Size.x / 2, items->Pos.y + 24 + 30 + 44 + 26);
    ImGuiIO &io = ImGui::GetIO();
    // Where the pointer first shows up is no move; from there onto the row is.
    io.AddMousePosEvent(over_second_row.x, over_second_row.y - 200);
    frame(1280, 720);
    io.AddMousePosEvent(over_second_row.x, over_second_row.y);
    frame(1280, 720);
    frame(1280, 720);
    EXPECT_EQ(o->in_rows, 1) << "the pointer moved onto a row";
    EXPECT_EQ(o->selected_row, 1u);
    kui_overlay_input(o, KUI_NAV_UP, true, false);
    for (int i = 0; i < 3; i++) frame(1280, 720);
    EXPECT_EQ(o->selected_row, 0u) << "up, with the pointer still over the second row";
    kui_overlay_input(o, KUI_NAV_BACK, true, false);
    for (int i = 0; i < 3; i++) frame(1280, 720);
    EXPECT_EQ(o->in_rows, 0) << "back out of the rows, with the pointer still over one";
    kui_overlay_input(o, KUI_NAV_DOWN, true, false);
    frame(1280, 720);
    EXPECT_EQ(o->selected_category, look + 1) << "down to the next category";
    // Over the categories' pane, moving: the pointer selects the one under it.
    ImGuiWindow *sections = drawn("##sections");
    ASSERT_NE(sections, nullptr);
    io.AddMousePosEvent(sections->Pos.x + 40, sections->Pos.y + 24 + 10);
    frame(1280, 720);
    EXPECT_EQ(o->selected_category, 0u);
}

TEST_F(draw_fixture, toast_and_status_follow_the_drawn_frames) {
    kui_overlay_set_toast(o, "STATE SAVED", "");
    frame(800, 600);
    EXPECT_NE(drawn("##kest-runtime-ui-toast"), nullptr) << "a closed overlay still shows its toast";
    EXPECT_EQ(drawn("##kest-runtime-ui/"), nullptr);
    frame(0, 0);
    EXPECT_EQ(drawn("##kest-runtime-ui-toast"), nullptr) << "no display, no toast";
    kui_overlay_status_message(o, "hello");
    o->status_frames = 3;
    frame(800, 600);  // closed frames do not count
    EXPECT_EQ(o->status_frames, 3);
    kui_overlay_open(o);
    for (int i = 0; i < 3; i++) frame(800, 600);
    EXPECT_EQ(o->status_frames, 0);
    EXPECT_NE(drawn("##kest-runtime-ui-toast"), nullptr);
}

// "Saved" and the host's confirmations are plain text; a refusal or a
// warning takes the accent, which in the NES theme is red.
TEST_F(draw_fixture, a_confirmation_is_drawn_as_text_and_a_refusal_in_the_accent) {
    const kui_overlay_theme t = kui_overlay_theme_for("nes");
    auto colour_of = [&] { return kui_overlay_status_color(o, t); };
    kui_overlay_status_message(o, "Press again to quit");
    EXPECT_EQ(colour_of().g, t.accent.g);
    kui_overlay_status_confirm(o, "State saved");
    EXPECT_EQ(colour_of().g, t.text.g);
    EXPECT_STREQ(o->status_text, "State saved");
    kui_overlay_status_message(o, "The state was not saved");
    EXPECT_EQ(colour_of().g, t.accent.g);
}

TEST_F(draw_fixture, themes_by_platform_id) {
    auto accent = [](const char *id) { return kui_overlay_theme_for(id).accent.r; };
    EXPECT_EQ(accent("gbA"), accent("gba"));
    EXPECT_EQ(kui_overlay_theme_for("GBX").window_bg.r, 0.043f) << "gb";
    EXPECT_EQ(kui_overlay_theme_for("genesis").accent.r, 0.090f) << "ge";
    EXPECT_EQ(kui_overlay_theme_for("snes").accent.r, kui_overlay_default_theme().accent.r);
    EXPECT_EQ(kui_overlay_theme_for(nullptr).accent.r, kui_overlay_default_theme().accent.r);
    EXPECT_EQ(kui_overlay_theme_for("NES").accent.r, 0.898f);
    EXPECT_EQ(kui_overlay_theme_for("psx").pressed.b, 0.839f);
    EXPECT_EQ(kui_overlay_theme_for("gbc").pressed.r, 0.643f);
    EXPECT_EQ(kui_overlay_theme_for("n64").row_height, 44.0f);
}

TEST_F(draw_fixture, value_texts) {
    struct {
        const char *key, *want;
    } cases[] = {
        {"x.low", "Unavailable"},  // a value below the minimum has no label
        {"x.broken", "Unavailable"},
        {"x.on", "On"},
        {"input.gyro_sensitivity", "0.01x"},
        {"system.resume", "OPEN"},
    };
    for (auto &c : cases) {
        const kui_overlay_setting *row = nullptr;
        for (uint64_t i = 0; i < o->config.row_count; i++)
            if (!strcmp(o->config.rows[i].key, c.key)) row = &o->config.rows[i];
        ASSERT_NE(row, nullptr) << c.key;
        char text[128];
        kui_overlay_value_text(o, row, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.key;
    }
}

bool fake_save(uint8_t **buffer, uint64_t *size, char *, uint64_t) {
    *buffer = (uint8_t *)malloc(16);
    memset(*buffer, 7, 16);
    *size = 16;
    return true;
}
bool fake_load(const uint8_t *, size_t, char *, size_t) { return true; }

TEST_F(draw_fixture, state_panel_lays_out_its_grid_and_strip) {
    cyc_ui_host host = {};
    host.state_path = "/nonexistent-tobrin/saves/game.cycstate";
    host.save_state_buffer = fake_save;
    host.load_state_bytes = fake_load;
    cyc_states_init(nullptr, &host);
    ASSERT_TRUE(cyc_states_open_panel(false));
    frame(800, 600);
    EXPECT_NE(drawn("Save states"), nullptr);
    EXPECT_EQ(cyc_states_columns(), 3);
    frame(1280, 720);
    EXPECT_EQ(cyc_states_columns(), 4);
    ASSERT_TRUE(cyc_states_open_panel(true));  // switches to rewind
    cyc_rewind_capture(4);
    frame(1280, 720);
    EXPECT_NE(drawn("Rewind"), nullptr);
    cyc_states_shutdown();
}

}  // namespace
