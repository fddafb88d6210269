// The launcher's colour emoji back end on Linux: FreeType opens a colour
// bitmap font (Noto Color Emoji), HarfBuzz shapes the sequence so that the
// font's own ligatures (ZWJ families, skin tones, keycaps, flags, tag flags)
// become one glyph, and that glyph's colour bitmap (premultiplied BGRA) is
// scaled to the requested height as straight-alpha RGBA. A sequence that
// does not shape to one glyph of the font is refused: it stays text.
//
// FreeType and HarfBuzz are loaded at the first emoji, not at start: with
// GLib and the image libraries they bring (about 1.3 MB of a run's resident
// memory) they serve the launcher alone, never a headless run. Without them
// every emoji stays text.
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/kui_emoji.h"
#include "platform/plat.h"

namespace {

const char default_font[] = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

#define KUI_EMOJI_FREETYPE_CALLS(X)                                                                    \
    X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_Done_Face) X(FT_Select_Size)          \
    X(FT_Set_Pixel_Sizes) X(FT_Load_Glyph) X(FT_Render_Glyph)
#define KUI_EMOJI_HARFBUZZ_CALLS(X)                                                                    \
    X(hb_ft_font_create_referenced) X(hb_font_destroy) X(hb_buffer_create) X(hb_buffer_destroy)        \
    X(hb_buffer_allocation_successful) X(hb_buffer_reset) X(hb_buffer_set_flags) X(hb_buffer_add_utf8) \
    X(hb_buffer_guess_segment_properties) X(hb_shape) X(hb_buffer_get_glyph_infos)

struct shaping_calls {
#define KUI_EMOJI_MEMBER(name) decltype(&::name) name;
    KUI_EMOJI_FREETYPE_CALLS(KUI_EMOJI_MEMBER)
    KUI_EMOJI_HARFBUZZ_CALLS(KUI_EMOJI_MEMBER)
#undef KUI_EMOJI_MEMBER
};
shaping_calls lib;

// Loads both libraries once: false when one, or one of its calls, is missing.
bool libraries_loaded() {
    static const bool loaded = [] {
        void *freetype = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
        void *harfbuzz = dlopen("libharfbuzz.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!freetype || !harfbuzz) return false;
#define KUI_EMOJI_LOAD(name) \
    if (!(lib.name = (decltype(lib.name))dlsym(freetype, #name))) return false;
        KUI_EMOJI_FREETYPE_CALLS(KUI_EMOJI_LOAD)
#undef KUI_EMOJI_LOAD
#define KUI_EMOJI_LOAD(name) \
    if (!(lib.name = (decltype(lib.name))dlsym(harfbuzz, #name))) return false;
        KUI_EMOJI_HARFBUZZ_CALLS(KUI_EMOJI_LOAD)
#undef KUI_EMOJI_LOAD
        return true;
    }();
    return loaded;
}

struct ft_font {
    std::string path;  // the font this state was opened for
    bool tried = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t *shaper = nullptr;
    hb_buffer_t *buffer = nullptr;
};
ft_font font;

void close_font() {
    if (font.buffer) lib.hb_buffer_destroy(font.buffer);
    if (font.shaper) lib.hb_font_destroy(font.shaper);
    if (font.face) lib.FT_Done_Face(font.face);
    if (font.library) lib.FT_Done_FreeType(font.library);
    font = ft_font();
}

// Opens the font once per path; a font without colour glyphs is no use.
bool open_font() {
    const char *path = kui_emoji_freetype_font_path();
    if (font.tried && font.path == path) return font.shaper != nullptr;
    close_font();
    font.tried = true;
    font.path = path;
    if (!path[0] || !libraries_loaded() || lib.FT_Init_FreeType(&font.library) != 0) return false;
    if (lib.FT_New_Face(font.library, path, 0, &font.face) != 0) {
        font.face = nullptr;
        return false;
    }
    if (!FT_HAS_COLOR(font.face)) return false;
    if (font.face->num_fixed_sizes > 0) {
        // A bitmap font: its largest strike, scaled down per request.
        int best = 0;
        for (int i = 1; i < font.face->num_fixed_sizes; i++)
            if (font.face->available_sizes[i].height > font.face->available_sizes[best].height)
                best = i;
        if (lib.FT_Select_Size(font.face, best) != 0) return false;
    } else if (lib.FT_Set_Pixel_Sizes(font.face, 0, 128) != 0) {
        return false;
    }
    font.shaper = lib.hb_ft_font_create_referenced(font.face);
    font.buffer = lib.hb_buffer_create();
    if (!lib.hb_buffer_allocation_successful(font.buffer)) {
        lib.hb_font_destroy(font.shaper);
        font.shaper = nullptr;
        return false;
    }
    return true;
}

// The one glyph the sequence shapes to, 0 when it is not exactly one.
unsigned shape_to_one_glyph(const char *sequence, size_t length) {
    hb_buffer_t *b = font.buffer;
    lib.hb_buffer_reset(b);
    // Joiners, variation selectors and tags only steer the ligature.
    lib.hb_buffer_set_flags(b, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    lib.hb_buffer_add_utf8(b, sequence, (int)length, 0, (int)length);
    lib.hb_buffer_guess_segment_properties(b);
    lib.hb_shape(font.shaper, b, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t *info = lib.hb_buffer_get_glyph_infos(b, &count);
    if (count != 1 || !info || info[0].codepoint == 0) return 0;
    return info[0].codepoint;
}

// Area average of the premultiplied source, then straight alpha.
bool scale_bgra(const FT_Bitmap &src, int height, kui_emoji_bitmap *out) {
    const int sw = (int)src.width, sh = (int)src.rows;
    if (sw <= 0 || sh <= 0 || height <= 0) return false;
    const int width = (int)((double)sw * height / sh + 0.5);
    if (!kui_emoji_bitmap_alloc(out, width < 1 ? 1 : width, height)) return false;
    const int w = out->width;
    const int pitch = src.pitch;
    const uint8_t *base = pitch >= 0 ? src.buffer : src.buffer - (ptrdiff_t)pitch * (sh - 1);
    for (int y = 0; y < height; y++) {
        const int y0 = (int)((long)y * sh / height);
        int y1 = (int)((long)(y + 1) * sh / height);
        if (y1 <= y0) y1 = y0 + 1;
        for (int x = 0; x < w; x++) {
            const int x0 = (int)((long)x * sw / w);
            int x1 = (int)((long)(x + 1) * sw / w);
            if (x1 <= x0) x1 = x0 + 1;
            unsigned b = 0, g = 0, r = 0, a = 0, n = 0;
            for (int sy = y0; sy < y1 && sy < sh; sy++) {
                const uint8_t *row = base + (ptrdiff_t)sy * pitch;
                for (int sx = x0; sx < x1 && sx < sw; sx++) {
                    const uint8_t *p = row + sx * 4;
                    b += p[0];
                    g += p[1];
                    r += p[2];
                    a += p[3];
                    n++;
                }
            }
            uint8_t *o = out->pixels + ((size_t)y * w + x) * 4;
            if (n == 0 || a == 0) continue;
            const unsigned pa = (a + n / 2) / n;
            if (pa == 0) continue;
            const unsigned pr = (r + n / 2) / n, pg = (g + n / 2) / n, pb = (b + n / 2) / n;
            auto straight = [pa](unsigned c) {
                return (uint8_t)(pa == 255 ? c : (c * 255 / pa > 255 ? 255 : c * 255 / pa));
            };
            o[0] = straight(pr);
            o[1] = straight(pg);
            o[2] = straight(pb);
            o[3] = (uint8_t)pa;
        }
    }
    return true;
}

bool freetype_rasterize(void *, const char *sequence, size_t length, int pixel_size,
                        kui_emoji_bitmap *out) {
    if (!sequence || length == 0 || length > 256 || pixel_size <= 0 || pixel_size > 1024 ||
        !open_font())
        return false;
    const unsigned glyph = shape_to_one_glyph(sequence, length);
    if (glyph == 0) return false;
    if (lib.FT_Load_Glyph(font.face, glyph, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && lib.FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) return false;
    return scale_bgra(slot->bitmap, pixel_size, out);
}

const kui_emoji_backend freetype_backend = {"freetype", nullptr, freetype_rasterize};

}  // namespace

const kui_emoji_backend *kui_emoji_freetype_backend() {
    return &freetype_backend;
}

const kui_emoji_backend *kui_emoji_system_backend() { return &freetype_backend; }

const char *kui_emoji_freetype_font_path() {
    const char *v = plat_env("LNG_COLOR_EMOJI_FONT");
    return v ? v : default_font;
}

#undef KUI_EMOJI_FREETYPE_CALLS
#undef KUI_EMOJI_HARFBUZZ_CALLS
