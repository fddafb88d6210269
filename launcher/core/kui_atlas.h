// The launcher's font atlas made quickly: the glyphs of its fonts are
// rasterised once for a UI scale and kept (in memory, and in a file of the
// cache folder when one is set); every build of the atlas after that packs
// the kept glyph pictures with the colour emoji and the invisible marks of
// the moment instead of rasterising thousands of glyphs again. The result
// draws exactly as an atlas built from the font files.
//
// One thread at a time: the launcher's first atlas is built on a worker
// while its window opens, every later one on the main thread.
#pragma once

#include <string>

#include <cstddef>
#include <cstdint>

struct ImFont;
struct ImFontAtlas;

// The fonts of the launcher: the main font's file and the files merged into
// it, at a pixel size and a UI scale (the rasteriser's density).
struct kui_font_set {
    float size;
    float scale;
    const char *main;
    const char *japanese;
    const char *symbols;
    const char *emoji;
};

// Adds the set's fonts to `atlas` as the launcher draws them; the main font,
// or null when the main font's file is unusable (nothing added then).
ImFont *kui_atlas_add_fonts(ImFontAtlas *atlas, const kui_font_set &set);

// Prepares a cleared `atlas` to be built from the kept glyphs of `set`,
// rasterising and keeping them first when none are kept for it (or reading
// them from the cache folder): the atlas gets the main font, to which the
// caller may add custom glyph rectangles, and its next Build() packs. Null
// when the set cannot be kept (no usable main font): the atlas is left
// cleared, to be built from the files as usual.
ImFont *kui_atlas_begin_kept(ImFontAtlas *atlas, const kui_font_set &set);

// The folder whose files keep the glyphs between runs (created when
// needed); null or empty keeps them in memory only, the default.
void kui_atlas_set_cache_folder(const char *folder);
// The cache file of a UI scale in the folder: "launcher-fonts-<scale x
// 100>.cache", "launcher-fonts-<scale x 100>-no-japanese.cache" for a set
// without its Japanese font (written in `out`, "" without a folder).
void kui_atlas_cache_path(float scale, bool japanese, char *out, size_t size);
// The folder the launcher's font cache belongs in: the system's per-user
// cache folder ($XDG_CACHE_HOME or ~/.cache, ~/Library/Caches on macOS,
// %LOCALAPPDATA% on Windows) with "Tobrin" under it; empty when the
// environment names none. Never beside the program, whose folder a package
// may not let its player write, nor among the player's saves.
std::string kui_atlas_user_cache_folder();

// What the last kui_atlas_begin_kept did: 0 nothing yet, 1 used the kept
// glyphs, 2 read them from the cache file, 3 rasterised them.
int kui_atlas_last_source();
// Lets the glyphs kept in memory go (the launcher closing: a later run
// reads them from the cache file).
void kui_atlas_forget();
