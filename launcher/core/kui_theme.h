// The launcher's look: the colour theme of a console family, the Dear ImGui
// style made from it, the font atlas, and the text hook every visible text
// of the screens passes through.
#pragma once

#include <cstdint>

struct ImDrawData;
struct ImFontAtlas;
struct kui_font_set;

enum kui_colour : int {
    KUI_BG,
    KUI_BG_ALT,
    KUI_PANEL,
    KUI_PANEL_RAISED,
    KUI_FRAME,
    KUI_FRAME_HOVER,
    KUI_BORDER,
    KUI_ACCENT,
    KUI_ACCENT_DARK,
    KUI_ON_ACCENT,
    KUI_HEADING,
    KUI_TEXT,
    KUI_TEXT_DIM,
    KUI_OK,
    KUI_WARN,
    KUI_FOCUS,
    KUI_SCANLINE,
    KUI_COLOUR_COUNT
};

struct kui_theme {
    float colours[KUI_COLOUR_COUNT][4];  // red, green, blue, alpha
    float space_xs, space_s, space_m, space_l;
    float rounding, window_rounding;
    float size_44;
    float font_size;  // pixel size of every font
    float size_34, size_13;
    float focus_width;
    int32_t scanlines;  // the window background carries scan lines
};

// The theme of the run, read by the widgets (null outside a launcher run).
extern const kui_theme *kui_current_theme;
// Set when new glyphs need the atlas rebuilt.
extern bool kui_fonts_dirty;

void kui_theme_default(kui_theme *out);
// The theme picked by the console id's first letters (default without one).
const kui_theme *kui_theme_for_console(kui_theme *out, const char *console_id);

// Stands for a character no font of an atlas built with its rare glyphs
// left out has (a private-use code point of the first plane: the lookup
// tables of the atlas reach the highest code point it has).
constexpr uint32_t KUI_MISSING_MARK = 0xE000;

// Builds `atlas` from the font set (kui_atlas.h) at its size and UI scale:
// the fonts' glyphs (kept, read from the cache or rasterised), the colour
// emoji, the invisible marks and the RGBA picture the renderer uploads. A missing main font falls back to ImGui's
// own; missing merged fonts are skipped. It needs no ImGui context: the
// launcher builds its first atlas on a worker while its window opens (no
// other context may be current meanwhile: ImGui notes its allocations in
// the current one). `rare_later` leaves out the glyphs few texts need: the
// Japanese (most of the picture) and the invisible tag marks (their code
// points would make the atlas's lookup tables a million entries long); a
// character no font has then draws as the missing mark (see
// kui_fonts_missing_drawn).
void kui_build_fonts(ImFontAtlas *atlas, const kui_font_set &set, bool rare_later = false);
// Takes a rebuilt atlas of the current context into use: the renderer's
// texture made anew when it had one, and the theme's style.
void kui_use_fonts(const kui_theme *theme);
// Whether a frame's draw data shows the missing mark: a text asked for a
// glyph the atlas left out. Always false for an atlas with every glyph.
bool kui_fonts_missing_drawn(const ImDrawData *draw);
// kui_build_fonts on the current context's atlas, then kui_use_fonts.
void kui_setup_fonts_and_theme(const kui_theme *theme, float scale, const char *main_font,
                               const char *japanese_font, const char *symbol_font,
                               const char *emoji_font, bool rare_later = false);
// Merges a font file's glyph ranges into the last font added; nothing when
// the path is empty or the file cannot be read.
void kui_add_merged_font(const char *path, float pixel_size, float density, const uint32_t *ranges);
// The style alone (fonts untouched).
void kui_apply_style(const kui_theme *theme);
// The colour of every Dear ImGui style slot made from the theme, four
// floats (red, green, blue, alpha) a slot in ImGui's slot order.
void kui_theme_style_colours(const kui_theme *theme, float *out);
// The font files beside the program, relative to its folder: the main
// (Latin) font, the merged Japanese, symbol and monochrome emoji fonts.
// The monochrome emoji are Symbola's (Debian's fonts-symbola).
constexpr const char *kui_font_main = "assets/fonts/LatoLatin-Regular.ttf";
constexpr const char *kui_font_japanese = "assets/fonts/NotoSansJP-Subset.ttf";
constexpr const char *kui_font_symbols = "assets/fonts/NotoSansSymbols2-Regular.ttf";
constexpr const char *kui_font_emoji = "assets/fonts/Symbola.ttf";
// The flag sheet beside the program.
constexpr const char *kui_flag_sheet_file = "assets/img/flags.png";
// The glyph ranges of the main, symbol and monochrome emoji fonts (pairs,
// zero-ended); the Japanese font takes ImGui's Japanese ranges.
extern const uint32_t kui_main_font_ranges[];
extern const uint32_t kui_symbol_font_ranges[];
extern const uint32_t kui_emoji_font_ranges[];

// Relative paths are taken from the executable's folder; "\" becomes "/".
// The result lives in a static buffer until the next call.
const char *kui_resolve_path(const char *path);
// The text hook: the text itself, "" for null.
const char *kui_text(const char *text);
// Leading and trailing white space removed in place; returns the text.
char *kui_trim(char *text);
