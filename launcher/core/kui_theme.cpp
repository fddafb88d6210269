// Themes, the style made from them, the font atlas and paths beside the
// program.
//
// [themes] a console family's theme (its colours: platform/console_colours.h)
// [paths]  paths beside the program, the text hook, trimming
// [fonts]  the font atlas with merged ranges and colour emoji
// [style]  the Dear ImGui style of a theme
#include "launcher/core/kui_theme.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// A private copy of ImGui's TrueType reader, to check font files before the
// atlas reads them.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_atlas.h"
#include "launcher/core/kui_text.h"
#include "platform/console_colours.h"
#include "platform/plat.h"

const kui_theme *kui_current_theme = nullptr;
bool kui_fonts_dirty = false;

// ---- [themes] -------------------------------------------------------------------

namespace {

void fill_theme(kui_theme *out, int family) {
    memset(out, 0, sizeof *out);
    console_colours_fill(family, out->colours);
    out->space_xs = 4;
    out->space_s = 8;
    out->space_m = 16;
    out->space_l = 24;
    out->rounding = 6;
    out->window_rounding = 14;
    out->size_44 = 44;
    out->font_size = 18;
    out->size_34 = 34;
    out->size_13 = 13;
    out->focus_width = 2.5f;
    out->scanlines = console_colours_scanlines(family);
}

ImVec4 colour(const kui_theme *t, int i) {
    return ImVec4(t->colours[i][0], t->colours[i][1], t->colours[i][2], t->colours[i][3]);
}

}  // namespace

static_assert(int(KUI_COLOUR_COUNT) == CONSOLE_COLOUR_COUNT && int(KUI_OK) == CONSOLE_COLOUR_OK &&
                  int(KUI_HEADING) == CONSOLE_COLOUR_HEADING && int(KUI_SCANLINE) == CONSOLE_COLOUR_SCANLINE,
              "the launcher's colours are the console table's, in its order");

void kui_theme_default(kui_theme *out) {
    if (out) fill_theme(out, console_colours_family(nullptr));
}

const kui_theme *kui_theme_for_console(kui_theme *out, const char *id) {
    if (!out) return nullptr;
    fill_theme(out, console_colours_family(id));
    return out;
}

// ---- [paths] --------------------------------------------------------------------

const char *kui_resolve_path(const char *path) {
    static char out[1200];
    char local[1024];
    kui_copy_text(local, sizeof local, path ? path : "");
    for (char *c = local; *c; c++)
        if (*c == '\\') *c = '/';
    const bool drive =
        ((local[0] >= 'A' && local[0] <= 'Z') || (local[0] >= 'a' && local[0] <= 'z')) &&
        local[1] == ':' && local[2] == '/';
    if (local[0] == '/' || drive) {
        kui_copy_text(out, sizeof out, local);
        return out;
    }
    const char *dir = plat_exe_dir();
    const size_t n = strlen(dir);
    const bool slash = n > 0 && dir[n - 1] == '/';
    kui_format_text(out, sizeof out, "%s%s%s", dir, slash || !local[0] ? "" : "/", local);
    return out;
}

const char *kui_text(const char *text) {
    return text ? text : "";
}

char *kui_trim(char *text) {
    if (!text) return text;
    size_t start = 0, end = strlen(text);
    while (start < end && isspace((unsigned char)text[start])) start++;
    while (end > start && isspace((unsigned char)text[end - 1])) end--;
    memmove(text, text + start, end - start);
    text[end - start] = 0;
    return text;
}

// ---- [fonts] --------------------------------------------------------------------

namespace {

uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint16_t be16(const unsigned char *p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}

// The table directory and the tables ImGui's TrueType reader walks lie
// inside the file. The reader trusts a font's offsets (a cut or garbled
// file makes it read past its buffer), so they are checked first.
bool sfnt_structure_ok(const std::vector<unsigned char> &data) {
    const uint64_t size = data.size();
    const unsigned char *d = data.data();
    uint64_t at = 0;
    if (size >= 16 && !memcmp(d, "ttcf", 4)) {
        if (be32(d + 8) == 0) return false;
        at = be32(d + 12);
    }
    if (at + 12 > size) return false;
    const unsigned char *v = d + at;
    if (memcmp(v, "\0\1\0\0", 4) && memcmp(v, "OTTO", 4) && memcmp(v, "true", 4)) return false;
    const uint64_t tables = be16(v + 4);
    if (at + 12 + tables * 16 > size) return false;
    uint64_t cmap = 0, cmap_len = 0;
    int needed = 0;
    bool outlines = false, loca = false, glyf = false;
    for (uint64_t i = 0; i < tables; i++) {
        const unsigned char *r = v + 12 + i * 16;
        const uint64_t offset = be32(r + 8), length = be32(r + 12);
        if (offset + length > size) return false;
        if (!memcmp(r, "cmap", 4)) cmap = offset, cmap_len = length, needed++;
        if (!memcmp(r, "head", 4) && length >= 54) needed++;
        if (!memcmp(r, "hhea", 4) && length >= 36) needed++;
        if (!memcmp(r, "hmtx", 4)) needed++;
        if (!memcmp(r, "CFF ", 4)) outlines = true;
        if (!memcmp(r, "loca", 4)) loca = true;
        if (!memcmp(r, "glyf", 4)) glyf = true;
    }
    if (needed != 4 || !(outlines || (loca && glyf)) || cmap_len < 4) return false;
    const uint64_t records = be16(d + cmap + 2);
    if (4 + records * 8 > cmap_len) return false;
    for (uint64_t i = 0; i < records; i++)
        if (be32(d + cmap + 4 + i * 8 + 4) + 4 > cmap_len) return false;
    return true;
}

// A font file ImGui's rasteriser takes: the checks its atlas build makes,
// whose failure would stop the program (ImGui asserts), made here first on
// a file whose structure holds, so that a broken file is skipped instead.
// Files already checked are known by path, size and time.
bool font_file_usable(const char *path) {
    if (!path || !path[0]) return false;
    plat_file_info st;
    if (plat_stat(path, true, &st) != 0 || st.kind != PLAT_KIND_FILE || st.size < 12 || st.size > (64 << 20))
        return false;
    struct checked {
        std::string path;
        uint64_t size;
        int64_t mtime;
        bool usable;
    };
    static std::vector<checked> cache;
    for (const checked &c : cache)
        if (c.path == path && c.size == st.size && c.mtime == st.write_time) return c.usable;
    std::vector<unsigned char> data((size_t)st.size);
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    const bool read = fread(data.data(), 1, data.size(), f) == data.size();
    fclose(f);
    bool usable = false;
    if (read && sfnt_structure_ok(data)) {
        const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
        stbtt_fontinfo info;
        usable = offset >= 0 && stbtt_InitFont(&info, data.data(), offset) != 0;
    }
    cache.push_back({path, st.size, st.write_time, usable});
    return usable;
}

// Oversampling gives a glyph rasterised at a small size the sub-pixel
// positions it lacks; at a density of 2 or more the glyph already has that
// many pixels, and oversampling again would only quadruple the rebuild.
int oversample_for(float density) { return density >= 2 ? 1 : 2; }

ImFont *add_default_font(ImFontAtlas *atlas, float size, float density) {
    ImFontConfig config;
    config.SizePixels = size;
    config.RasterizerDensity = density;
    return atlas->AddFontDefault(&config);
}

bool backend_line_printed = false;

// Characters that only steer how emoji join or look (joiners, variation
// selectors, the keycap mark, tags) draw as nothing when an emoji sequence
// stays text, instead of ImGui's "?" for a glyph no font has: each gets an
// empty one-texel glyph without advance.
// The tags (the last range) are left out with the rare glyphs.
void reserve_invisible_glyphs(ImFontAtlas *atlas, ImFont *font, bool rare_later) {
    static const uint32_t invisible[][2] = {
        {0x200B, 0x200F}, {0x2060, 0x2064}, {0x20E3, 0x20E3}, {0xFE00, 0xFE0F}, {0xE0020, 0xE007F}};
    for (size_t i = 0; i < std::size(invisible) - (rare_later ? 1 : 0); i++)
        for (uint32_t cp = invisible[i][0]; cp <= invisible[i][1]; cp++)
            atlas->AddCustomRectFontGlyph(font, (ImWchar)cp, 1, 1, 0);
}

}  // namespace

const uint32_t kui_main_font_ranges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const uint32_t kui_symbol_font_ranges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                           0x2460, 0x24FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                           0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
const uint32_t kui_emoji_font_ranges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680,
                                          0x1F6FF, 0x1F900, 0x1F9FF, 0};

namespace {

void add_merged_font(ImFontAtlas *atlas, const char *path, float pixel_size, float density,
                     const uint32_t *ranges) {
    if (!font_file_usable(path)) return;
    ImFontConfig config;
    config.MergeMode = true;
    config.PixelSnapH = true;
    config.RasterizerDensity = density > 0 ? density : 1;
    config.OversampleH = config.OversampleV = oversample_for(config.RasterizerDensity);
    atlas->AddFontFromFileTTF(path, pixel_size, &config, (const ImWchar *)ranges);
}

// The set's merged fonts on top of the main font.
void add_merged_fonts(ImFontAtlas *atlas, const kui_font_set &set, float scale) {
    if (font_file_usable(set.japanese)) {
        ImFontConfig config;
        config.MergeMode = true;
        config.OversampleH = config.OversampleV = oversample_for(scale);
        config.RasterizerDensity = scale;
        atlas->AddFontFromFileTTF(set.japanese, set.size, &config, atlas->GetGlyphRangesJapanese());
    }
    add_merged_font(atlas, set.symbols, set.size, scale, kui_symbol_font_ranges);
    add_merged_font(atlas, set.emoji, set.size, scale, kui_emoji_font_ranges);
}

}  // namespace

void kui_add_merged_font(const char *path, float pixel_size, float density,
                         const uint32_t *ranges) {
    add_merged_font(ImGui::GetIO().Fonts, path, pixel_size, density, ranges);
}

ImFont *kui_atlas_add_fonts(ImFontAtlas *atlas, const kui_font_set &set) {
    if (!atlas || !font_file_usable(set.main)) return nullptr;
    const float scale = set.scale > 0 ? set.scale : 1;
    ImFontConfig config;
    config.OversampleH = config.OversampleV = oversample_for(scale);
    config.RasterizerDensity = scale;
    ImFont *font = atlas->AddFontFromFileTTF(set.main, set.size, &config, (const ImWchar *)kui_main_font_ranges);
    if (font) add_merged_fonts(atlas, set, scale);
    return font;
}

namespace {

// Where the missing mark's picture starts in the atlas (its first vertex's
// texture coordinate); negative while the atlas has no such mark.
ImVec2 missing_mark_uv(-1, -1);

}  // namespace

namespace {

// Once a run, on the standard error stream: the font files the launcher
// draws with, or which are missing and what is drawn instead, so that a
// package without its fonts is seen at once.
void report_fonts(const kui_font_set &fonts, bool bitmap) {
    static bool reported = false;
    if (reported) return;
    reported = true;
    std::string line = "[kui] font files:";
    const char *sep = " ";
    for (const char *path : {fonts.main, fonts.japanese, fonts.symbols, fonts.emoji}) {
        if (!path || !path[0]) continue;
        const char *slash = strrchr(path, '/');
        plat_file_info st;
        const bool found = plat_stat(path, true, &st) == 0 && st.kind == PLAT_KIND_FILE;
        line += sep;
        line += slash ? slash + 1 : path;
        if (!found) line += std::string(" missing (") + path + ")";
        sep = ", ";
    }
    if (bitmap) line += "; the text is drawn in ImGui's own bitmap font";
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
}

}  // namespace

void kui_build_fonts(ImFontAtlas *atlas, const kui_font_set &fonts, bool rare_later) {
    if (!atlas) return;
    const float font_size = fonts.size, scale = fonts.scale > 0 ? fonts.scale : 1;
    atlas->Clear();
    // The picture only as tall as its glyphs need: a rebuild converts and
    // uploads it whole.
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // The fonts' glyphs are rasterised once a scale and kept; without a
    // usable main font the atlas is built from ImGui's own font and the
    // merged files.
    const kui_font_set set = {font_size, scale, fonts.main, rare_later ? "" : fonts.japanese, fonts.symbols,
                              fonts.emoji};
    ImFont *font = kui_atlas_begin_kept(atlas, set);
    if (!font) font = kui_atlas_add_fonts(atlas, set);
    const bool bitmap = !font;
    if (!font) {
        font = add_default_font(atlas, font_size, scale);
        add_merged_fonts(atlas, set, scale);
    }
    report_fonts(fonts, bitmap);
    kui_rebuild_emoji_glyphs(atlas, font, font_size);
    reserve_invisible_glyphs(atlas, font, rare_later);
    // A character no font of this atlas has draws the missing mark (a
    // transparent texel) instead of "?": the frame that shows it is not
    // swapped, and the glyphs left out come first.
    if (rare_later) atlas->AddCustomRectFontGlyph(font, (ImWchar)KUI_MISSING_MARK, 1, 1, 0);
    atlas->Build();
    missing_mark_uv = ImVec2(-1, -1);
    if (rare_later) {
        if (const ImFontGlyph *mark = font->FindGlyphNoFallback((ImWchar)KUI_MISSING_MARK)) {
            font->FallbackGlyph = mark;
            missing_mark_uv = ImVec2(mark->U0, mark->V0);
        }
    }
    kui_emoji_copy_to_atlas(atlas);
    kui_fonts_dirty = false;
}

void kui_use_fonts(const kui_theme *t) {
    if (!t) return;
    if (!backend_line_printed) {
        backend_line_printed = true;
        fprintf(stderr, "[kui] color emoji backend: %s; flags: %s\n", kui_emoji_backend_name(),
                kui_flag_sheet_loaded() ? "bundled sheet" : "provider");
        fflush(stderr);
    }
    ImGuiIO &io = ImGui::GetIO();
    // The renderer's font texture is made anew from the new atlas, once the
    // renderer has made one (before that its first frame makes it).
    if (io.BackendRendererUserData && io.Fonts->TexID != 0) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    kui_apply_style(t);
}

bool kui_fonts_missing_drawn(const ImDrawData *draw) {
    if (!draw || missing_mark_uv.x < 0) return false;
    for (int i = 0; i < draw->CmdListsCount; i++) {
        const ImDrawList *list = draw->CmdLists[i];
        for (const ImDrawVert &v : list->VtxBuffer)
            if (v.uv.x == missing_mark_uv.x && v.uv.y == missing_mark_uv.y) return true;
    }
    return false;
}

void kui_setup_fonts_and_theme(const kui_theme *t, float scale, const char *main_font,
                               const char *japanese_font, const char *symbol_font,
                               const char *emoji_font, bool rare_later) {
    if (!t) return;
    const kui_font_set set = {t->font_size, scale, main_font, japanese_font, symbol_font, emoji_font};
    kui_build_fonts(ImGui::GetIO().Fonts, set, rare_later);
    kui_use_fonts(t);
}

// ---- [style] --------------------------------------------------------------------

namespace {
ImVec4 with_alpha(ImVec4 c, float alpha) { return ImVec4(c.x, c.y, c.z, alpha); }
}  // namespace

void kui_theme_style_colours(const kui_theme *t, float *out) {
    if (!t || !out) return;
    ImVec4 c[ImGuiCol_COUNT];
    const ImVec4 bg = colour(t, KUI_BG), panel = colour(t, KUI_PANEL), raised = colour(t, KUI_PANEL_RAISED),
                 frame = colour(t, KUI_FRAME), hover = colour(t, KUI_FRAME_HOVER), border = colour(t, KUI_BORDER),
                 accent = colour(t, KUI_ACCENT), accent_dark = colour(t, KUI_ACCENT_DARK),
                 text = colour(t, KUI_TEXT), dim = colour(t, KUI_TEXT_DIM), focus = colour(t, KUI_FOCUS),
                 heading = colour(t, KUI_HEADING), warn = colour(t, KUI_WARN);
    const ImVec4 clear = with_alpha(bg, 0);
    // Every slot is set here, none is left at ImGui's own (blue) look: a
    // widget or popup drawn later with a slot the launcher never named would
    // otherwise bring it back.
    c[ImGuiCol_Text] = text;
    c[ImGuiCol_TextDisabled] = dim;
    c[ImGuiCol_WindowBg] = bg;
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = panel;
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = border;
    c[ImGuiCol_BorderShadow] = clear;
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = frame;
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
        c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = hover;
    c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_CheckMark] = accent;
    c[ImGuiCol_ScrollbarGrabActive] = accent_dark;
    // Title bars of the popups: the raised panel, the accent's dark shade
    // under the popup that has the keys.
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = raised;
    c[ImGuiCol_TitleBgActive] = accent_dark;
    c[ImGuiCol_MenuBarBg] = raised;
    c[ImGuiCol_SliderGrab] = accent_dark;
    c[ImGuiCol_SliderGrabActive] = accent;
    c[ImGuiCol_SeparatorHovered] = hover;
    c[ImGuiCol_SeparatorActive] = accent;
    c[ImGuiCol_ResizeGrip] = with_alpha(border, 0.5f);
    c[ImGuiCol_ResizeGripHovered] = hover;
    c[ImGuiCol_ResizeGripActive] = accent;
    c[ImGuiCol_Tab] = c[ImGuiCol_TabUnfocused] = frame;
    c[ImGuiCol_TabHovered] = hover;
    c[ImGuiCol_TabActive] = c[ImGuiCol_TabUnfocusedActive] = accent_dark;
    c[ImGuiCol_PlotLines] = dim;
    c[ImGuiCol_PlotLinesHovered] = c[ImGuiCol_PlotHistogramHovered] = warn;
    c[ImGuiCol_PlotHistogram] = heading;
    c[ImGuiCol_TableHeaderBg] = raised;
    c[ImGuiCol_TableBorderStrong] = border;
    c[ImGuiCol_TableBorderLight] = with_alpha(border, 0.6f);
    c[ImGuiCol_TableRowBg] = clear;
    c[ImGuiCol_TableRowBgAlt] = with_alpha(text, 0.04f);
    c[ImGuiCol_TextSelectedBg] = with_alpha(accent, 0.35f);
    c[ImGuiCol_DragDropTarget] = focus;
    c[ImGuiCol_NavHighlight] = focus;
    c[ImGuiCol_NavWindowingHighlight] = with_alpha(focus, 0.7f);
    c[ImGuiCol_NavWindowingDimBg] = with_alpha(bg, 0.5f);
    c[ImGuiCol_ModalWindowDimBg] = with_alpha(bg, 0.6f);
    for (int i = 0; i < ImGuiCol_COUNT; i++) {
        out[i * 4 + 0] = c[i].x;
        out[i * 4 + 1] = c[i].y;
        out[i * 4 + 2] = c[i].z;
        out[i * 4 + 3] = c[i].w;
    }
}

void kui_apply_style(const kui_theme *t) {
    if (!t) return;
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t->space_l, t->space_l);
    style.WindowRounding = style.ChildRounding = t->window_rounding;
    style.ChildBorderSize = 1;
    style.FramePadding = ImVec2(t->space_m, t->space_s);
    style.FrameRounding = style.GrabRounding = t->rounding;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(t->space_m, t->space_s);
    static_assert(sizeof style.Colors == sizeof(float) * 4 * ImGuiCol_COUNT, "four floats a colour slot");
    kui_theme_style_colours(t, &style.Colors[0].x);
    ImGui::GetStyle() = style;
}
