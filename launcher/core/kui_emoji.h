// Colour emoji in the launcher's text. Dear ImGui draws monochrome glyphs
// from font files only, so each emoji sequence of a visible text is turned
// into a colour bitmap, registered as a custom glyph of the main font at a
// private-use code point (U+F0000 + its index), and the text is rewritten
// to that code point. Bitmaps come from the flag sheet (national flags) or
// from the colour back end (a function table; on Linux FreeType with
// HarfBuzz over Noto Color Emoji). Without either a sequence stays text.
//
// Main thread only: the registry, the flag sheet and the back end are
// module state that lives for the process.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

// ---- UTF-8 and code-point classes ---------------------------------------------

// Bytes used by the character at `s` (0 only for len 0); a malformed or cut
// sequence uses 1 byte and gives U+FFFD. Overlong forms are not rejected.
int kui_utf8_decode(const char *s, size_t len, uint32_t *out);
// The standard UTF-8 form of `cp` (1..4 bytes).
int kui_utf8_encode(uint32_t cp, char out[4]);

bool kui_is_emoji_presentation(uint32_t cp);
// Drawn as an emoji only when followed by U+FE0F.
bool kui_is_text_default_emoji(uint32_t cp);

constexpr uint32_t KUI_VS16 = 0xFE0F;
constexpr uint32_t KUI_KEYCAP = 0x20E3;
constexpr uint32_t KUI_ZWJ = 0x200D;
constexpr uint32_t KUI_CANCEL_TAG = 0xE007F;
constexpr uint32_t KUI_GLYPH_BASE = 0xF0000;  // first registry code point
constexpr int KUI_GLYPH_LIMIT = 1024;
constexpr size_t KUI_GLYPH_BYTES_LIMIT = 8u << 20;

// Byte length of the emoji sequence (keycap, flag, tag sequence, emoji with
// variation selector and skin tone) starting at `s`; 0 when none starts
// there. ZWJ chains are joined by kui_find_next_emoji.
size_t kui_emoji_sequence_length(const char *s, size_t len);
// The first emoji sequence at or after `start`, with its ZWJ chain.
bool kui_find_next_emoji(const char *text, size_t len, size_t start, size_t *out_offset,
                         size_t *out_length);

// ---- bitmaps and the colour back end -----------------------------------------

// Straight-alpha RGBA, rows top to bottom; freed with kui_emoji_bitmap_free.
struct kui_emoji_bitmap {
    int32_t width;
    int32_t height;
    uint8_t *pixels;
};
void kui_emoji_bitmap_free(kui_emoji_bitmap *bitmap);
// Allocates a zeroed bitmap (false for a size out of 1..1024).
bool kui_emoji_bitmap_alloc(kui_emoji_bitmap *bitmap, int width, int height);

// A colour back end: rasterises one sequence (UTF-8) at a pixel height into
// a bitmap it allocates with kui_emoji_bitmap_alloc; false when it cannot
// draw the sequence as one picture.
struct kui_emoji_backend {
    const char *name;
    void *user;
    bool (*rasterize)(void *user, const char *sequence, size_t length, int pixel_size,
                      kui_emoji_bitmap *out);
};
// The system's own back end, the default: on Linux the FreeType one, on
// Windows the DirectWrite one (windows/kui_emoji_system.cpp).
const kui_emoji_backend *kui_emoji_system_backend();
// The Windows back end's drawing: "Segoe UI Emoji" through DirectWrite,
// Direct2D and WIC at the pixel height; false when the system has no such
// colour font or nothing was drawn.
bool kui_dwrite_rasterize_emoji(const char *sequence, size_t length, int pixel_size, kui_emoji_bitmap *out);
// The Linux back end: FreeType and HarfBuzz over a colour bitmap font.
const kui_emoji_backend *kui_emoji_freetype_backend();
// The colour font it opens: LNG_COLOR_EMOJI_FONT when set (empty: none),
// else Debian's Noto Color Emoji.
const char *kui_emoji_freetype_font_path();

// Installs the back end the probe tries (null: none); the probe runs again
// on the next query. The default is the system's own.
void kui_emoji_set_backend(const kui_emoji_backend *backend);
// The probe (once): U+1F600 at 16 pixels through the back end.
bool kui_emoji_available();
// The probed back end's name, or "none".
const char *kui_emoji_backend_name();
// The flag sheet for a pair of regional indicators it has, else the back end.
bool kui_rasterize_emoji(const char *sequence, size_t length, int pixel_size,
                         kui_emoji_bitmap *out);

// ---- flag sheet ---------------------------------------------------------------

// A PNG of 26 x 26 cells (row: first letter, column: second); each side at
// least 26 and divisible by 26. A failed load keeps the previous sheet.
bool kui_load_flag_sheet(const char *path);
// The same from decoded RGBA pixels (copied).
bool kui_set_flag_sheet(const uint8_t *rgba, int width, int height);
bool kui_flag_sheet_loaded();
bool kui_flag_sheet_has(char first, char second);
bool kui_rasterize_flag(char first, char second, int pixel_height, kui_emoji_bitmap *out);

// ---- glyph registry -------------------------------------------------------------

// The glyph code point of a sequence, registering and rasterising it at the
// current size when new (which marks the fonts dirty); 0 before the first
// font build, when it cannot be drawn, or over the limits.
uint32_t kui_emoji_glyph_for_sequence(const char *sequence, size_t length);
// Before the atlas is built: re-rasterises at a new size and reserves a
// custom glyph rectangle on `font` for every drawn entry.
void kui_rebuild_emoji_glyphs(ImFontAtlas *atlas, ImFont *font, float font_size);
// After the atlas is built: copies each entry's pixels into its rectangle of
// the atlas's RGBA32 picture.
void kui_emoji_copy_to_atlas(ImFontAtlas *atlas);
// Registry figures (entries, drawn bitmap bytes, current pixel size).
int kui_emoji_glyph_count();
size_t kui_emoji_glyph_bytes();
int kui_emoji_glyph_size();

// Visible text: each emoji sequence with a glyph becomes its code point.
// Always terminated; a glyph that does not fit whole ends the output.
void kui_substitute_emoji(const char *text, char *out, size_t out_size);
// The reverse: registry code points back to their sequences.
void kui_restore_emoji(const char *text, char *out, size_t out_size);
// Edit callback of an emoji-aware text field (flags: CallbackEdit).
int kui_emoji_input_callback(ImGuiInputTextCallbackData *data);

// Draws the flag of a two-letter country code (case ignored): its glyph
// when one can be drawn (tooltip: the letters), else "[XY]"; nothing for a
// code that is not two letters. The next item follows on the same line.
void kui_country_flag(const char *code);
// What kui_country_flag draws: 0 nothing, 1 the flag glyph, 2 the letters.
int kui_country_flag_mode(const char *code, char *out_letters);

// Tests: forget the registry, the sheet and the probe.
void kui_emoji_reset_for_tests();
