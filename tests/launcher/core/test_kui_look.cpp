// The launcher's look without a window: the themes picked by console id,
// paths beside the program, the font atlas built in memory from the fonts
// the build lays out (Latin, Japanese, symbols, monochrome and colour emoji
// glyphs), a broken font file, and the shared widgets in headless frames.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/kui_atlas.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_theme.h"
#include "launcher/core/kui_widgets.h"
#include "platform/plat.h"
#include "support/scratch.h"

namespace {

// ---- Themes and paths -----------------------------------------------------------

bool same_rgb(const float *a, const float *b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

TEST(KuiTheme, ConsoleIdsPickTheirFamilies) {
    struct row {
        const char *id;
        float accent_red;  // tells the families apart
    } rows[] = {
        {nullptr, 0.604f}, {"", 0.604f},        {"PSX", 0.18f},  {"ps2", 0.18f},
        {"gba", 0.463f},   {"GBAS", 0.463f},    {"nds", 0.078f}, {"n64", 0.878f},
        {"nes", 0.898f},   {"NES-fds", 0.898f}, {"gbc", 0.859f}, {"gb", 0.545f},
        {"gbx", 0.545f},   {"genesis", 0.09f},  {"GE", 0.09f},   {"snes", 0.604f},
        {"smsgg", 0.604f}, {"vb", 0.604f},      {"g", 0.604f},
    };
    for (const row &r : rows) {
        kui_theme t;
        ASSERT_EQ(kui_theme_for_console(&t, r.id), &t);
        EXPECT_FLOAT_EQ(t.colours[KUI_ACCENT][0], r.accent_red) << (r.id ? r.id : "(null)");
    }
    EXPECT_EQ(kui_theme_for_console(nullptr, "nes"), nullptr);
}

TEST(KuiTheme, FamiliesKeepWhatTheyDoNotOverride) {
    kui_theme def, gb, gbc, nds, n64, nes, psx;
    kui_theme_default(&def);
    kui_theme_for_console(&gb, "gb");
    kui_theme_for_console(&gbc, "gbc");
    kui_theme_for_console(&nds, "nds");
    kui_theme_for_console(&n64, "n64");
    kui_theme_for_console(&nes, "nes");
    kui_theme_for_console(&psx, "psx");
    // gb and gbc keep the default heading although their accents differ.
    EXPECT_TRUE(same_rgb(gb.colours[KUI_HEADING], def.colours[KUI_HEADING]));
    EXPECT_TRUE(same_rgb(gbc.colours[KUI_HEADING], def.colours[KUI_HEADING]));
    EXPECT_FALSE(same_rgb(gb.colours[KUI_ACCENT], def.colours[KUI_ACCENT]));
    EXPECT_FALSE(same_rgb(gbc.colours[KUI_ACCENT], def.colours[KUI_ACCENT]));
    // n64's heading is blue, unlike its red accent.
    EXPECT_FLOAT_EQ(n64.colours[KUI_HEADING][2], 0.878f);
    // Dark text on the nds and gb accents, white elsewhere.
    EXPECT_FLOAT_EQ(nds.colours[KUI_ON_ACCENT][0], 0.02f);
    EXPECT_FLOAT_EQ(gb.colours[KUI_ON_ACCENT][2], 0.031f);
    EXPECT_FLOAT_EQ(psx.colours[KUI_ON_ACCENT][0], 1);
    for (const kui_theme *t : {&def, &gb, &gbc, &nds, &n64, &nes, &psx}) {
        EXPECT_FLOAT_EQ(t->colours[KUI_OK][1], 0.89f);
        EXPECT_FLOAT_EQ(t->colours[KUI_SCANLINE][3], 0.18f);
        EXPECT_FLOAT_EQ(t->colours[KUI_BG][3], 1);
        EXPECT_FLOAT_EQ(t->font_size, 18);
        EXPECT_FLOAT_EQ(t->focus_width, 2.5f);
        EXPECT_FLOAT_EQ(t->window_rounding, 14);
    }
    EXPECT_EQ(def.scanlines, 1);
    EXPECT_EQ(nes.scanlines, 1);
    EXPECT_EQ(psx.scanlines, 0);
    EXPECT_EQ(gb.scanlines, 0);
    kui_theme genesis;
    EXPECT_EQ(kui_theme_for_console(&genesis, "genesis")->scanlines, 1);
}

TEST(KuiTheme, PathsTextsAndTrimming) {
    const std::string dir = plat_exe_dir();
    const bool slash = !dir.empty() && dir.back() == '/';
    EXPECT_EQ(kui_resolve_path(""), dir);
    EXPECT_EQ(kui_resolve_path(nullptr), dir);
    EXPECT_EQ(kui_resolve_path("assets\\img\\flags.png"),
              dir + (slash ? "" : "/") + "assets/img/flags.png");
    EXPECT_STREQ(kui_resolve_path("/abs/font.ttf"), "/abs/font.ttf");
    EXPECT_STREQ(kui_resolve_path("C:\\Games\\x.nes"), "C:/Games/x.nes");
    EXPECT_STREQ(kui_resolve_path("d:/x"), "d:/x");
    EXPECT_EQ(kui_resolve_path("C:x"), dir + (slash ? "" : "/") + "C:x");  // no slash: relative
    EXPECT_STREQ(kui_text(nullptr), "");
    const char *s = "keep";
    EXPECT_EQ(kui_text(s), s);
    char t1[] = "  padded \t\n", t2[] = "   ", t3[] = "x";
    EXPECT_STREQ(kui_trim(t1), "padded");
    EXPECT_STREQ(kui_trim(t2), "");
    EXPECT_STREQ(kui_trim(t3), "x");
    EXPECT_EQ(kui_trim(nullptr), nullptr);
}

// ---- Fonts ----------------------------------------------------------------------

std::string asset(const char *relative) {
    return std::string(TOBRIN_ASSETS) + "/" + (relative + 7);
}

// An ImGui context of its own with no window and no GL.
struct headless {
    ImGuiContext *context;
    kui_theme theme;
    explicit headless(const char *console = "nes") {
        context = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        kui_theme_for_console(&theme, console);
        kui_current_theme = &theme;
    }
    ~headless() {
        kui_current_theme = nullptr;
        ImGui::DestroyContext(context);
    }
    void fonts(bool all = true) {
        if (all)
            kui_setup_fonts_and_theme(
                &theme, 1, asset(kui_font_main).c_str(), asset(kui_font_japanese).c_str(),
                asset(kui_font_symbols).c_str(), asset(kui_font_emoji).c_str());
        else
            kui_setup_fonts_and_theme(&theme, 1, "", "", "", "");
        ImGui::GetIO().Fonts->SetTexID((ImTextureID)(intptr_t)1);
    }
    void frame(const std::function<void()> &draw) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("look", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        ImGui::End();
        ImGui::Render();
    }
};

bool has_glyph(uint32_t cp) {
    return ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback((ImWchar)cp) != nullptr;
}

struct KuiFonts : ::testing::Test {
    void SetUp() override {
        kui_emoji_reset_for_tests();
        for (const char *f : {kui_font_main, kui_font_japanese, kui_font_symbols, kui_font_emoji})
            if (!plat_file_exists(asset(f).c_str()))
                GTEST_SKIP() << asset(f) << " was not laid out by the build";
    }
    void TearDown() override { kui_emoji_reset_for_tests(); }
};

TEST_F(KuiFonts, TheAtlasMergesEveryFontAndTheColourGlyphs) {
    headless h;
    h.fonts();
    EXPECT_TRUE(has_glyph('A'));
    EXPECT_TRUE(has_glyph(0xE9));     // é
    EXPECT_TRUE(has_glyph(0x2026));   // … of the Latin ranges
    EXPECT_TRUE(has_glyph(0x3042));   // あ
    EXPECT_TRUE(has_glyph(0x65E5));   // 日
    EXPECT_TRUE(has_glyph(0x2605));   // ★ from the symbols
    EXPECT_TRUE(has_glyph(0x1F600));  // 😀 in monochrome
    EXPECT_FALSE(has_glyph(0x0416));  // Ж: no range asks for Cyrillic
    // Joiners, variation selectors, the keycap mark and tags of an emoji
    // left as text take no room (no "?" of a missing glyph).
    for (uint32_t cp : {0x200Du, 0xFE0Fu, 0x20E3u, 0xE0067u, 0xE007Fu}) {
        const ImFontGlyph *g = ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback((ImWchar)cp);
        ASSERT_NE(g, nullptr) << std::hex << cp;
        EXPECT_EQ(g->AdvanceX, 0) << std::hex << cp;
    }
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 18);
    EXPECT_FALSE(kui_fonts_dirty);
    // The style follows the theme.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 24);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, 6);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_CheckMark].x, h.theme.colours[KUI_ACCENT][0]);

    // A colour glyph registered now marks the fonts dirty; the rebuild puts
    // its pixels into the atlas at its code point.
    if (!kui_emoji_available()) GTEST_SKIP() << "no colour emoji back end";
    const uint32_t cp = kui_emoji_glyph_for_sequence("\xF0\x9F\x98\x80", 4);
    ASSERT_EQ(cp, KUI_GLYPH_BASE);
    EXPECT_TRUE(kui_fonts_dirty);
    EXPECT_FALSE(has_glyph(cp));
    h.fonts();
    EXPECT_FALSE(kui_fonts_dirty);
    const ImFontGlyph *g = ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback((ImWchar)cp);
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->X1 - g->X0, 19);  // the 136 x 128 strike at 18 pixels
    EXPECT_FLOAT_EQ(g->Y1 - g->Y0, 18);
    EXPECT_FLOAT_EQ(g->AdvanceX, 20);
    kui_emoji_bitmap expect{};
    ASSERT_TRUE(kui_rasterize_emoji("\xF0\x9F\x98\x80", 4, 18, &expect));
    unsigned char *px = nullptr;
    int tw = 0, th = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
    const int x0 = (int)(g->U0 * (float)tw + 0.5f), y0 = (int)(g->V0 * (float)th + 0.5f);
    for (int y = 0; y < 18; y++)
        ASSERT_EQ(memcmp(px + ((size_t)(y0 + y) * tw + x0) * 4, expect.pixels + (size_t)y * 19 * 4,
                         19 * 4),
                  0)
            << y;
    kui_emoji_bitmap_free(&expect);
}

// The first atlas leaves the rare glyphs out (the Japanese, the tag marks),
// which keeps its picture and lookup tables small; a frame whose text asks
// for a glyph it lacks says so from its draw data (a text scrolled out of
// sight asks for nothing), and the atlas built with them draws that text.
TEST_F(KuiFonts, TheRareGlyphsComeWhenATextAsksForThem) {
    headless h;
    auto build = [&](bool rare_later) {
        kui_setup_fonts_and_theme(&h.theme, 1, asset(kui_font_main).c_str(), asset(kui_font_japanese).c_str(),
                                  asset(kui_font_symbols).c_str(), asset(kui_font_emoji).c_str(), rare_later);
        ImGui::GetIO().Fonts->SetTexID((ImTextureID)(intptr_t)1);
    };
    auto asks = [&](const char *text, float y = 40) {
        h.frame([&] {
            ImGui::SetCursorPos(ImVec2(20, y));
            ImGui::TextUnformatted("PLAY \xE2\x98\x85 caf\xC3\xA9");  // ★, é
            ImGui::SetCursorPos(ImVec2(20, y + 30));
            ImGui::TextUnformatted(text);
        });
        return kui_fonts_missing_drawn(ImGui::GetDrawData());
    };
    build(true);
    const ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_TRUE(has_glyph('A') && has_glyph(0xE9) && has_glyph(0x2605) && has_glyph(0x1F600));
    EXPECT_FALSE(has_glyph(0x3042));
    EXPECT_FALSE(has_glyph(0xE0067));
    EXPECT_LT(font->IndexLookup.Size, 0x20000);
    const ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    const int first_area = atlas->TexWidth * atlas->TexHeight;
    struct row {
        const char *text;
        bool asks;
    } rows[] = {
        {"Player 1", false},
        {"\xE3\x83\x9C\xE3\x83\xAB\xE3\x82\xBF\xE3\x83\xB3", true},  // ボルタン
        {"\xE6\x97\xA5", true},                                             // 日
        {"\xD0\x96", true},                                                  // Ж: no font has it
        {"\xF3\xA0\x81\xA7", true},                                        // a tag
    };
    for (const row &r : rows) EXPECT_EQ(asks(r.text), r.asks) << r.text;
    EXPECT_FALSE(asks("\xE6\x97\xA5", 2000)) << "below the window: not drawn";

    build(false);
    EXPECT_TRUE(has_glyph(0x3042) && has_glyph(0x65E5) && has_glyph(0xE0067));
    EXPECT_GT(atlas->TexWidth * atlas->TexHeight, 2 * first_area);
    for (const row &r : rows) EXPECT_FALSE(asks(r.text)) << r.text;
    kui_atlas_forget();
}

kui_font_set font_set(bool all, float scale = 1) {
    static std::string main, japanese, symbols, emoji;
    main = asset(kui_font_main);
    japanese = all ? asset(kui_font_japanese) : "";
    symbols = all ? asset(kui_font_symbols) : "";
    emoji = all ? asset(kui_font_emoji) : "";
    return {18, scale, main.c_str(), japanese.c_str(), symbols.c_str(), emoji.c_str()};
}

// The atlas packed from the kept glyphs has every glyph of the one built
// from the files, at the same corners and advance and with the same
// picture, the custom glyphs beside them, and the same font metrics.
TEST_F(KuiFonts, KeptGlyphsDrawAsTheFontFilesDo) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const kui_font_set set = font_set(true, scale);
        ImFontAtlas files, kept;
        files.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
        kept.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
        ImFont *a = kui_atlas_add_fonts(&files, set);
        kui_atlas_forget();
        kui_atlas_set_cache_folder(nullptr);
        ImFont *b = kui_atlas_begin_kept(&kept, set);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(kui_atlas_last_source(), 3);
        for (ImFontAtlas *atlas : {&files, &kept})
            atlas->AddCustomRectFontGlyph(atlas->Fonts[0], (ImWchar)0xF0000, 19, 18, 20, ImVec2(0, -1));
        ASSERT_TRUE(files.Build());
        ASSERT_TRUE(kept.Build());
        ASSERT_EQ(a->Glyphs.Size, b->Glyphs.Size);
        EXPECT_EQ(a->FontSize, b->FontSize);
        EXPECT_EQ(a->Ascent, b->Ascent);
        EXPECT_EQ(a->Descent, b->Descent);
        EXPECT_EQ(a->FallbackChar, b->FallbackChar);
        EXPECT_EQ(a->EllipsisChar, b->EllipsisChar);
        EXPECT_EQ(a->EllipsisCharCount, b->EllipsisCharCount);
        int differing = 0;
        for (int i = 0; i < a->Glyphs.Size; i++) {
            const ImFontGlyph &x = a->Glyphs[i], &y = b->Glyphs[i];
            ASSERT_EQ(x.Codepoint, y.Codepoint) << i;
            EXPECT_TRUE(x.X0 == y.X0 && x.Y0 == y.Y0 && x.X1 == y.X1 && x.Y1 == y.Y1 && x.AdvanceX == y.AdvanceX &&
                        x.Visible == y.Visible && x.Colored == y.Colored)
                << std::hex << x.Codepoint;
            const int w = (int)lroundf((x.U1 - x.U0) * (float)files.TexWidth);
            const int h = (int)lroundf((x.V1 - x.V0) * (float)files.TexHeight);
            ASSERT_EQ(w, (int)lroundf((y.U1 - y.U0) * (float)kept.TexWidth));
            ASSERT_EQ(h, (int)lroundf((y.V1 - y.V0) * (float)kept.TexHeight));
            const int ax = (int)lroundf(x.U0 * (float)files.TexWidth), ay = (int)lroundf(x.V0 * (float)files.TexHeight);
            const int bx = (int)lroundf(y.U0 * (float)kept.TexWidth), by = (int)lroundf(y.V0 * (float)kept.TexHeight);
            for (int row = 0; row < h; row++)
                if (memcmp(files.TexPixelsAlpha8 + (size_t)(ay + row) * files.TexWidth + ax,
                           kept.TexPixelsAlpha8 + (size_t)(by + row) * kept.TexWidth + bx, (size_t)w) != 0)
                    differing++;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(a->Glyphs.Size, 3000);  // the Japanese, symbols and emoji are there
        // The white texel the lines and fills are drawn with.
        const int wx = (int)(kept.TexUvWhitePixel.x * (float)kept.TexWidth);
        const int wy = (int)(kept.TexUvWhitePixel.y * (float)kept.TexHeight);
        EXPECT_EQ(kept.TexPixelsAlpha8[(size_t)wy * kept.TexWidth + wx], 0xFF);
    }
    kui_atlas_forget();
}

// The cache file is read back whole; a file cut, lengthened, from another
// program or with any byte changed is not used: the glyphs are rasterised
// again and the file written anew.
TEST_F(KuiFonts, TheCacheFileIsUsedOnlyWhenAllOfItHolds) {
    temp_dir dir;
    kui_atlas_set_cache_folder((dir / "saves").c_str());
    const kui_font_set set = font_set(false);
    char path[1200];
    kui_atlas_cache_path(1, false, path, sizeof path);  // the set has no Japanese font
    EXPECT_EQ(std::string(path), dir / "saves/launcher-fonts-100-no-japanese.cache");
    auto build = [&] {
        kui_atlas_forget();
        ImFontAtlas atlas;
        EXPECT_NE(kui_atlas_begin_kept(&atlas, set), nullptr);
        EXPECT_TRUE(atlas.Build());
        EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback((ImWchar)'A'), nullptr);
        return kui_atlas_last_source();
    };
    EXPECT_EQ(build(), 3);
    const std::string good = slurp(path);
    ASSERT_GT(good.size(), 1000u);
    EXPECT_EQ(build(), 2);
    std::vector<std::string> damaged;
    for (size_t at : {(size_t)0, (size_t)9, (size_t)20, (size_t)40, (size_t)60, good.size() / 2, good.size() - 1}) {
        std::string d = good;
        d[at] = (char)(d[at] ^ 0x10);
        damaged.push_back(d);
    }
    damaged.push_back(good.substr(0, good.size() - 1));
    damaged.push_back(good + '\0');
    damaged.push_back(good.substr(0, 20));
    damaged.push_back("");
    for (size_t i = 0; i < damaged.size(); i++) {
        SCOPED_TRACE(i);
        put_file(path, damaged[i]);
        EXPECT_EQ(build(), 3);
        EXPECT_TRUE(slurp(path) == good);
    }
    // Another scale has a file of its own.
    kui_atlas_cache_path(2, true, path, sizeof path);
    EXPECT_EQ(std::string(path), dir / "saves/launcher-fonts-200.cache");
    kui_atlas_set_cache_folder(nullptr);
    kui_atlas_forget();
}

TEST_F(KuiFonts, MissingAndBrokenFontsFallBack) {
    headless h;
    h.fonts(false);
    EXPECT_TRUE(has_glyph('A'));  // ImGui's own font
    EXPECT_FALSE(has_glyph(0x3042));
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 18);
    // Broken files are skipped, not read past their end: a directory of
    // garbage, and the Latin font cut short at several places.
    temp_dir dir;
    const std::string broken = dir / "broken.ttf";
    const std::string lato = slurp(asset(kui_font_main));
    std::string garbage("\0\1\0\0", 4);
    garbage += std::string(200, '\x7f');
    for (const std::string &bytes : {garbage, lato.substr(0, 100), lato.substr(0, 2000),
                                     lato.substr(0, lato.size() / 2)}) {
        put_file(broken, bytes);
        kui_setup_fonts_and_theme(&h.theme, 2, broken.c_str(), broken.c_str(), broken.c_str(),
                                  broken.c_str());
        EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
        EXPECT_TRUE(has_glyph('A'));
        EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 1) << bytes.size();  // ImGui's own only
    }
    put_file(broken, "not a font at all");
    kui_setup_fonts_and_theme(&h.theme, 1, broken.c_str(), "", asset(kui_font_symbols).c_str(), "");
    EXPECT_TRUE(has_glyph('A'));
    EXPECT_TRUE(has_glyph(0x2605));
}

// ---- Widgets --------------------------------------------------------------------

void click(headless &h, ImVec2 at, const std::function<void()> &draw) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    h.frame(draw);
    io.AddMouseButtonEvent(0, true);
    h.frame(draw);
    io.AddMouseButtonEvent(0, false);
    h.frame(draw);
}

TEST(KuiWidgets, ADisabledCardNeverReportsAPress) {
    headless h;
    h.fonts(false);
    int pressed_enabled = 0, pressed_disabled = 0;
    ImVec2 enabled_at, disabled_at;
    auto draw = [&] {
        ImGui::SetCursorPos(ImVec2(40, 40));
        if (kui_card_button("##play", "PLAY", ImVec2(200, 60), true, true)) pressed_enabled++;
        enabled_at = ImGui::GetItemRectMin();
        ImGui::SetCursorPos(ImVec2(40, 200));
        if (kui_card_button("##off", "OFF", ImVec2(200, 60), false, false)) pressed_disabled++;
        disabled_at = ImGui::GetItemRectMin();
    };
    h.frame(draw);
    click(h, ImVec2(enabled_at.x + 100, enabled_at.y + 30), draw);
    click(h, ImVec2(disabled_at.x + 100, disabled_at.y + 30), draw);
    EXPECT_EQ(pressed_enabled, 1);
    EXPECT_EQ(pressed_disabled, 0);
    // The keyboard reaches the card and Return presses it (the focus shown,
    // as after an arrow key or on the launcher's first frame).
    ImGuiIO &io = ImGui::GetIO();
    pressed_enabled = 0;
    auto focused = [&] {
        ImGui::SetKeyboardFocusHere();
        draw();
    };
    h.frame(focused);
    GImGui->NavDisableHighlight = false;
    h.frame(draw);
    io.AddKeyEvent(ImGuiKey_Enter, true);
    h.frame(draw);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    h.frame(draw);
    EXPECT_EQ(pressed_enabled, 1);
}

TEST(KuiWidgets, LayoutHelpersPlaceTheNextItem) {
    headless h;
    h.fonts(false);
    ImVec2 after_column, after_right, mark_size, heading_size;
    float avail_right = 0, combo_right = 0;
    int chosen = -1;
    const kui_combo_item items[] = {{3, "Three"}, {7, "Seven"}};
    auto draw = [&] {
        const float x0 = ImGui::GetCursorPosX();
        kui_label_column("Label", nullptr, 200);
        ImGui::Button("A");
        after_column = ImVec2(ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x - x0, 0);
        kui_label_right("Right", nullptr, 120);
        avail_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        ImGui::Button("B", ImVec2(120, 0));
        after_right = ImGui::GetItemRectMax();
        chosen = kui_combo_row("Choice", nullptr, "##choice", items, 2, 7);
        combo_right = ImGui::GetItemRectMax().x;
        const ImVec2 before = ImGui::GetCursorScreenPos();
        kui_verdict_mark(true, nullptr);
        mark_size = ImGui::GetItemRectSize();
        (void)before;
        kui_section_heading("Heading");
        heading_size = ImGui::GetItemRectSize();
    };
    h.frame(draw);
    h.frame(draw);
    EXPECT_FLOAT_EQ(after_column.x, 200);
    EXPECT_NEAR(after_right.x, avail_right, 0.5f);
    EXPECT_NEAR(combo_right, avail_right, 0.5f);
    EXPECT_EQ(chosen, 7);
    EXPECT_FLOAT_EQ(mark_size.x, 18);
    EXPECT_FLOAT_EQ(mark_size.y, 18);
    EXPECT_FLOAT_EQ(heading_size.y, 18);
    EXPECT_GT(heading_size.x, ImGui::CalcTextSize("Heading").x + 10 + 6 * 2.2f);
}

// Valid UTF-8 throughout: every character decodes to itself.
bool valid_utf8(const char *s) {
    const size_t len = strlen(s);
    for (size_t at = 0; at < len;) {
        uint32_t cp;
        const int n = kui_utf8_decode(s + at, len - at, &cp);
        if (cp == 0xFFFD && !(n == 3 && !memcmp(s + at, "\xEF\xBF\xBD", 3))) return false;
        at += (size_t)n;
    }
    return true;
}

TEST(KuiWidgets, LeftEllipsisKeepsWholeCharacters) {
    headless h;
    h.fonts(false);
    h.frame([] {});
    const char *texts[] = {
        "/home/player/games/Voltan Rising.nes",
        "/home/\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4\xE3\x83\xBC/"
        "\xE6\x97\xA5\xE6\x9C\xAC.nes",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xC3\xA9\xC3\xA9 mixed \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
    };
    for (const char *t : texts) {
        const float full = ImGui::CalcTextSize(t).x;
        char out[400];
        // Exactly the width: kept whole.
        EXPECT_STREQ(kui_ellipsize_left(t, full, out, sizeof out), t);
        for (float w = 0; w < full; w += 1) {
            kui_ellipsize_left(t, w, out, sizeof out);
            ASSERT_EQ(strncmp(out, "\xE2\x80\xA6", 3), 0) << w;
            ASSERT_TRUE(valid_utf8(out)) << w;
            const size_t tail = strlen(out) - 3;
            ASSERT_EQ(strcmp(out + 3, t + strlen(t) - tail), 0) << w;  // a suffix of the text
            if (tail > 0) {
                ASSERT_LE(ImGui::CalcTextSize(out).x, w) << w;
            }
        }
    }
    // ImGui's own font gives "…" a letter's width: a path one pixel too
    // wide loses two letters behind the "…".
    const char *path = "abcdefgh";
    char out[64];
    ASSERT_EQ(ImGui::CalcTextSize("\xE2\x80\xA6").x, ImGui::CalcTextSize("a").x);
    EXPECT_STREQ(kui_ellipsize_left(path, ImGui::CalcTextSize(path).x - 1, out, sizeof out),
                 "\xE2\x80\xA6"
                 "cdefgh");
    EXPECT_STREQ(kui_ellipsize_left(path, 0, out, sizeof out), "\xE2\x80\xA6");
    EXPECT_STREQ(kui_ellipsize_left(nullptr, 10, out, sizeof out), "");
    // A text longer than the work area shows its end.
    std::string long_path(600, 'x');
    long_path += "/end.nes";
    kui_ellipsize_left(long_path.c_str(), ImGui::CalcTextSize("\xE2\x80\xA6xx/end.nes").x, out,
                       sizeof out);
    EXPECT_STREQ(out, "\xE2\x80\xA6xx/end.nes");
}

}  // namespace
