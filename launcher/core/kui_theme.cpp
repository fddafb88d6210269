// Themes, the style made from them, the font atlas and paths beside the
// program.
#include "launcher/core/kui_theme.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "launcher/core/kui_text.h"
#include "platform/plat.h"

const kui_theme *kui_current_theme = nullptr;
bool kui_fonts_dirty = false;

namespace {

using palette = float[KUI_COLOUR_COUNT][4];

const palette default_colours = {
    {0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.09f, 0.145f, 1},  {0.078f, 0.102f, 0.157f, 1},
    {0.125f, 0.165f, 0.243f, 1}, {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1},
    {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1, 1},      {0.431f, 0.247f, 0.812f, 1},
    {1, 1, 1, 1},                {0.604f, 0.361f, 1, 1},      {0.925f, 0.933f, 0.965f, 1},
    {0.529f, 0.565f, 0.659f, 1}, {0.275f, 0.89f, 0.608f, 1},  {0.961f, 0.698f, 0.235f, 1},
    {0.22f, 0.882f, 0.902f, 1},  {0, 0, 0, 0.18f},
};

// The NES family's colours: a red accent on charcoal.
const palette nes_colours = {
    {0.051f, 0.055f, 0.063f, 1}, {0.086f, 0.094f, 0.106f, 1}, {0.098f, 0.106f, 0.118f, 1},
    {0.149f, 0.161f, 0.18f, 1},  {0.125f, 0.137f, 0.153f, 1}, {0.173f, 0.188f, 0.212f, 1},
    {0.2f, 0.216f, 0.239f, 1},   {0.898f, 0.196f, 0.153f, 1}, {0.659f, 0.118f, 0.09f, 1},
    {1, 1, 1, 1},                {0.898f, 0.196f, 0.153f, 1}, {0.925f, 0.925f, 0.933f, 1},
    {0.541f, 0.557f, 0.588f, 1}, {0.275f, 0.89f, 0.608f, 1},  {0.961f, 0.698f, 0.235f, 1},
    {0.22f, 0.882f, 0.902f, 1},  {0, 0, 0, 0.18f},
};

bool has_prefix_nocase(const char *s, const char *prefix) {
    for (; *prefix; s++, prefix++) {
        char a = *s >= 'A' && *s <= 'Z' ? (char)(*s + 32) : *s;
        if (a != *prefix) return false;
    }
    return true;
}

bool file_exists(const char *path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

ImVec4 colour(const kui_theme *t, int i) {
    return ImVec4(t->colours[i][0], t->colours[i][1], t->colours[i][2], t->colours[i][3]);
}

}  // namespace

void kui_theme_default(kui_theme *out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    memcpy(out->colours, default_colours, sizeof default_colours);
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
    out->scanlines = 1;
}

const kui_theme *kui_theme_for_console(kui_theme *out, const char *id) {
    if (!out) return nullptr;
    kui_theme_default(out);
    if (id && has_prefix_nocase(id, "nes")) {
        memcpy(out->colours, nes_colours, sizeof nes_colours);
        out->scanlines = 1;
    }
    return out;
}

const char *kui_resolve_path(const char *path) {
    static char out[1200];
    char local[1024];
    kui_copy_text(local, sizeof local, path ? path : "");
    for (char *c = local; *c; c++)
        if (*c == '\\') *c = '/';
    bool absolute = local[0] == '/' || (local[0] && local[1] == ':' && local[2] == '/');
    if (absolute) {
        kui_copy_text(out, sizeof out, local);
        return out;
    }
    const char *dir = plat_exe_dir();
    size_t n = strlen(dir);
    bool slash = n > 0 && dir[n - 1] == '/';
    kui_format_text(out, sizeof out, "%s%s%s", dir, slash || !local[0] ? "" : "/", local);
    return out;
}

const char *kui_text(const char *text) { return text ? text : ""; }

void kui_add_merged_font(const char *path, float pixel_size, float density, const uint32_t *ranges) {
    if (!file_exists(path)) return;
    ImFontConfig config;
    config.MergeMode = true;
    config.PixelSnapH = true;
    config.OversampleH = config.OversampleV = 2;
    config.RasterizerDensity = density > 0 ? density : 1;
    ImGui::GetIO().Fonts->AddFontFromFileTTF(path, pixel_size, &config, (const ImWchar *)ranges);
}

void kui_apply_style(const kui_theme *t) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t->space_l, t->space_l);
    style.WindowRounding = style.ChildRounding = t->window_rounding;
    style.ChildBorderSize = 1;
    style.FramePadding = ImVec2(t->space_m, t->space_s);
    style.FrameRounding = style.GrabRounding = t->rounding;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(t->space_m, t->space_s);
    ImVec4 *c = style.Colors;
    c[ImGuiCol_WindowBg] = colour(t, KUI_BG);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = colour(t, KUI_PANEL);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = colour(t, KUI_BORDER);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = colour(t, KUI_FRAME);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
        c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = colour(t, KUI_FRAME_HOVER);
    c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_CheckMark] = colour(t, KUI_ACCENT);
    c[ImGuiCol_Text] = colour(t, KUI_TEXT);
    c[ImGuiCol_TextDisabled] = colour(t, KUI_TEXT_DIM);
    c[ImGuiCol_NavHighlight] = colour(t, KUI_FOCUS);
    ImGui::GetStyle() = style;
}

void kui_setup_fonts_and_theme(const kui_theme *t, float scale, const char *main_font, const char *japanese_font,
                               const char *symbol_font, const char *emoji_font) {
    if (!t) return;
    if (scale <= 0) scale = 1;
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    static const ImWchar latin[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    ImFont *font = nullptr;
    if (file_exists(main_font)) {
        ImFontConfig config;
        config.OversampleH = config.OversampleV = 2;
        config.RasterizerDensity = scale;
        font = io.Fonts->AddFontFromFileTTF(main_font, t->font_size, &config, latin);
    }
    if (!font) {
        ImFontConfig config;
        config.SizePixels = t->font_size;
        config.RasterizerDensity = scale;
        io.Fonts->AddFontDefault(&config);
    }
    if (file_exists(japanese_font)) {
        ImFontConfig config;
        config.MergeMode = true;
        config.OversampleH = config.OversampleV = 2;
        config.RasterizerDensity = scale;
        io.Fonts->AddFontFromFileTTF(japanese_font, t->font_size, &config, io.Fonts->GetGlyphRangesJapanese());
    }
    static const uint32_t symbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                       0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    static const uint32_t emoji[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
    kui_add_merged_font(symbol_font, t->font_size, scale, symbols);
    kui_add_merged_font(emoji_font, t->font_size, scale, emoji);
    io.Fonts->Build();
    kui_fonts_dirty = false;
    // The renderer makes its font texture anew on its next frame.
    if (io.BackendRendererUserData) ImGui_ImplOpenGL3_DestroyDeviceObjects();
    kui_apply_style(t);
}
