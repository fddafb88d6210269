// The launcher's look: the colour theme of a console family, the Dear ImGui
// style made from it, the font atlas, and the text hook every visible text
// of the screens passes through.
#pragma once

#include <cstdint>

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

// Rebuilds the font atlas at the UI scale and the style from the theme (the
// current ImGui context). A missing main font falls back to ImGui's own;
// missing merged fonts are skipped.
void kui_setup_fonts_and_theme(const kui_theme *theme, float scale, const char *main_font,
                               const char *japanese_font, const char *symbol_font,
                               const char *emoji_font);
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
