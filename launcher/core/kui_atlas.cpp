// The launcher's font atlas from kept glyphs.
//
// [keep]   the glyphs of one font set, rasterised once
// [file]   the cache file that keeps them between runs
// [build]  the atlas packed from them
#include "launcher/core/kui_atlas.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/kui_text.h"
#include "launcher/core/kui_theme.h"
#include "platform/plat.h"

// The rectangle packer ImGui's own builder uses, for the rectangles that
// come on top of the kept glyphs (ImGui packs them through our context).
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include "imstb_rectpack.h"
#pragma GCC diagnostic pop

namespace {

// ---- [keep] ---------------------------------------------------------------------

// One glyph as the atlas built from the files had it: its corners and
// advance in the font, and where its picture lies in the kept picture.
struct kept_glyph {
    uint32_t codepoint;
    uint32_t flags;  // bit 0 visible, bit 1 coloured
    float x0, y0, x1, y1, advance;
    uint16_t tx0, ty0, tx1, ty1;
};

struct kept_fonts {
    bool valid = false;
    uint64_t key = 0;
    uint32_t width = 0, height = 0;
    float font_size = 0, ascent = 0, descent = 0;
    std::vector<kept_glyph> glyphs;
    std::vector<uint8_t> pixels;  // width x height, alpha
};

kept_fonts kept;
std::string cache_folder;
int last_source = 0;

// Changes whenever what the atlas is built from changes in this program.
constexpr uint32_t RECIPE = 1;

uint64_t mix(uint64_t h, const void *data, size_t n) {
    const auto *p = (const uint8_t *)data;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

template <class T>
uint64_t mix_value(uint64_t h, T v) {
    return mix(h, &v, sizeof v);
}

uint64_t mix_ranges(uint64_t h, const ImWchar *ranges) {
    for (const ImWchar *r = ranges; r && r[0]; r += 2) h = mix(h, r, 2 * sizeof(ImWchar));
    return mix_value<uint32_t>(h, 0xFFFFFFFFu);
}

// The key of a font set: the recipe, ImGui's version and character width,
// the size, the scale, each file's path, size and time, and the ranges.
uint64_t key_of(const kui_font_set &set) {
    uint64_t h = 1469598103934665603ull;
    h = mix_value(h, RECIPE);
    h = mix_value<int>(h, IMGUI_VERSION_NUM);
    h = mix_value<uint32_t>(h, (uint32_t)sizeof(ImWchar));
    h = mix_value(h, set.size);
    h = mix_value(h, set.scale);
    for (const char *path : {set.main, set.japanese, set.symbols, set.emoji}) {
        const char *p = path ? path : "";
        h = mix(h, p, strlen(p) + 1);
        plat_file_info st = {};
        if (p[0] && plat_stat(p, true, &st) == 0 && st.kind == PLAT_KIND_FILE) {
            h = mix_value(h, st.size);
            h = mix_value(h, st.write_time);
        } else {
            h = mix_value<uint64_t>(h, ~0ull);
        }
    }
    ImFontAtlas ranges_of;
    h = mix_ranges(h, ranges_of.GetGlyphRangesJapanese());
    for (const uint32_t *r : {kui_main_font_ranges, kui_symbol_font_ranges, kui_emoji_font_ranges})
        h = mix_ranges(h, (const ImWchar *)r);
    return h;
}

// A texture coordinate the builder made from a whole texel (it divides the
// texel by the size): the texel, or -1.
int texel_of(float uv, uint32_t size) {
    const float scale = 1.0f / (float)size;
    const long t = lroundf(uv * (float)size);
    if (t < 0 || t > (long)size || (float)t * scale != uv) return -1;
    return (int)t;
}

// Rasterises the set's fonts the usual way into an atlas of their own and
// keeps what it made: the glyphs, the picture and the font's metrics.
bool rasterise(const kui_font_set &set, uint64_t key, kept_fonts *out) {
    auto atlas = std::make_unique<ImFontAtlas>();
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    ImFont *font = kui_atlas_add_fonts(atlas.get(), set);
    if (!font || !atlas->Build() || !atlas->TexPixelsAlpha8 || atlas->TexWidth <= 0 || atlas->TexHeight <= 0 ||
        atlas->TexWidth > 65535 || atlas->TexHeight > 65535)
        return false;
    kept_fonts k;
    k.key = key;
    k.width = (uint32_t)atlas->TexWidth;
    k.height = (uint32_t)atlas->TexHeight;
    k.font_size = font->FontSize;
    k.ascent = font->Ascent;
    k.descent = font->Descent;
    for (const ImFontGlyph &g : font->Glyphs) {
        // The lookup table's own tab glyph is made again with the table.
        if (g.Codepoint == '\t') continue;
        const int tx0 = texel_of(g.U0, k.width), ty0 = texel_of(g.V0, k.height), tx1 = texel_of(g.U1, k.width),
                  ty1 = texel_of(g.V1, k.height);
        if (tx0 < 0 || ty0 < 0 || tx1 < tx0 || ty1 < ty0) return false;
        k.glyphs.push_back({g.Codepoint, (uint32_t)g.Visible | (uint32_t)g.Colored << 1, g.X0, g.Y0, g.X1, g.Y1,
                            g.AdvanceX, (uint16_t)tx0, (uint16_t)ty0, (uint16_t)tx1, (uint16_t)ty1});
    }
    if (k.glyphs.empty()) return false;
    k.pixels.assign(atlas->TexPixelsAlpha8, atlas->TexPixelsAlpha8 + (size_t)k.width * k.height);
    k.valid = true;
    *out = std::move(k);
    return true;
}

// ---- [file] ---------------------------------------------------------------------

// Header: "TBFONTAT", u32 form, u32 payload length, u64 key, u64 digest of
// the payload. Payload: u32 width, u32 height, f32 size, ascent, descent,
// u32 glyph count, the glyphs (u32 code point, u32 flags, 5 x f32, 4 x
// u16), the picture. Numbers in this machine's order: the form's first
// word tells another order apart.
constexpr char MAGIC[8] = {'T', 'B', 'F', 'O', 'N', 'T', 'A', 'T'};
constexpr uint32_t FORM = 1;
constexpr size_t HEADER = 8 + 4 + 4 + 8 + 8;
constexpr size_t GLYPH = 4 + 4 + 5 * 4 + 4 * 2;
constexpr size_t FILE_LIMIT = 64u << 20;

uint64_t digest(const uint8_t *p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        memcpy(&v, p + i, 8);
        h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct writer {
    std::vector<uint8_t> bytes;
    template <class T>
    void push_value(T v) {
        const auto *p = (const uint8_t *)&v;
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
};

struct reader {
    const uint8_t *p;
    size_t left;
    template <class T>
    bool get(T *v) {
        if (left < sizeof *v) return false;
        memcpy(v, p, sizeof *v);
        p += sizeof *v;
        left -= sizeof *v;
        return true;
    }
};

bool plausible(float v) { return std::isfinite(v) && v > -16384 && v < 16384; }

void write_cache(const kept_fonts &k, const char *path) {
    writer payload;
    payload.push_value(k.width);
    payload.push_value(k.height);
    payload.push_value(k.font_size);
    payload.push_value(k.ascent);
    payload.push_value(k.descent);
    payload.push_value((uint32_t)k.glyphs.size());
    for (const kept_glyph &g : k.glyphs) {
        payload.push_value(g.codepoint);
        payload.push_value(g.flags);
        for (float f : {g.x0, g.y0, g.x1, g.y1, g.advance}) payload.push_value(f);
        for (uint16_t t : {g.tx0, g.ty0, g.tx1, g.ty1}) payload.push_value(t);
    }
    payload.bytes.insert(payload.bytes.end(), k.pixels.begin(), k.pixels.end());
    writer file;
    file.bytes.insert(file.bytes.end(), MAGIC, MAGIC + 8);
    file.push_value(FORM);
    file.push_value((uint32_t)payload.bytes.size());
    file.push_value(k.key);
    file.push_value(digest(payload.bytes.data(), payload.bytes.size()));
    file.bytes.insert(file.bytes.end(), payload.bytes.begin(), payload.bytes.end());
    char message[300];
    if (!plat_make_dirs(cache_folder.c_str(), message, sizeof message) ||
        !plat_write_file_atomic(path, file.bytes.data(), file.bytes.size(), message, sizeof message))
        fprintf(stderr, "[kui] font cache not written: %s\n", message);
}

// The cache file's glyphs when everything in it holds: its form, key,
// length and digest, and every value within the picture it carries. A file
// from elsewhere or damaged is never trusted: it is left for the next write
// to replace.
bool read_cache(const char *path, uint64_t key, kept_fonts *out) {
    std::vector<uint8_t> bytes;
    if (plat_read_file_max(path, FILE_LIMIT, bytes) != PLAT_READ_OK || bytes.size() < HEADER) return false;
    if (memcmp(bytes.data(), MAGIC, 8) != 0) return false;
    reader h{bytes.data() + 8, HEADER - 8};
    uint32_t form = 0, length = 0;
    uint64_t file_key = 0, file_digest = 0;
    h.get(&form);
    h.get(&length);
    h.get(&file_key);
    h.get(&file_digest);
    if (form != FORM || file_key != key || length != bytes.size() - HEADER) return false;
    if (digest(bytes.data() + HEADER, length) != file_digest) return false;
    reader r{bytes.data() + HEADER, length};
    kept_fonts k;
    uint32_t count = 0;
    if (!r.get(&k.width) || !r.get(&k.height) || !r.get(&k.font_size) || !r.get(&k.ascent) || !r.get(&k.descent) ||
        !r.get(&count))
        return false;
    if (k.width < 1 || k.width > 8192 || k.height < 1 || k.height > 32768 || count < 1 || count > 0xFFFE ||
        !plausible(k.font_size) || k.font_size <= 0 || !plausible(k.ascent) || !plausible(k.descent))
        return false;
    if (r.left != (size_t)count * GLYPH + (size_t)k.width * k.height) return false;
    k.glyphs.resize(count);
    for (kept_glyph &g : k.glyphs) {
        r.get(&g.codepoint);
        r.get(&g.flags);
        for (float *f : {&g.x0, &g.y0, &g.x1, &g.y1, &g.advance}) r.get(f);
        for (uint16_t *t : {&g.tx0, &g.ty0, &g.tx1, &g.ty1}) r.get(t);
        if (g.codepoint > 0x10FFFF || g.codepoint == '\t' || g.flags > 3) return false;
        for (float f : {g.x0, g.y0, g.x1, g.y1, g.advance})
            if (!plausible(f)) return false;
        if (g.tx0 > g.tx1 || g.tx1 > k.width || g.ty0 > g.ty1 || g.ty1 > k.height) return false;
    }
    k.pixels.assign(r.p, r.p + r.left);
    k.key = key;
    k.valid = true;
    *out = std::move(k);
    return true;
}

// ---- [build] --------------------------------------------------------------------

// ImGui's builder for an atlas whose fonts are the kept ones: the kept
// picture at the top, the custom rectangles (the mouse cursors, the lines,
// colour emoji, invisible marks) packed below it, then the glyphs.
bool build_from_kept(ImFontAtlas *atlas) {
    if (!kept.valid || atlas->Fonts.Size != 1 || atlas->ConfigData.Size != 1) return false;
    ImFontAtlasBuildInit(atlas);
    atlas->TexWidth = (int)kept.width;
    const int padding = atlas->TexGlyphPadding;
    const int pack_width = atlas->TexWidth - padding;
    if (pack_width < 1) return false;
    std::vector<stbrp_node> nodes((size_t)pack_width);
    stbrp_context pack = {};
    stbrp_init_target(&pack, pack_width, 1024 * 32 - padding, nodes.data(), pack_width);
    stbrp_rect top = {};
    top.w = pack_width;
    top.h = (stbrp_coord)kept.height;
    stbrp_pack_rects(&pack, &top, 1);
    if (!top.was_packed) return false;
    atlas->TexHeight = (int)kept.height;
    ImFontAtlasBuildPackCustomRects(atlas, &pack);
    for (const ImFontAtlasCustomRect &r : atlas->CustomRects)
        if (!r.IsPacked()) return false;
    if (atlas->TexHeight > (int)kept.height) atlas->TexHeight += 1;  // as the builder leaves a row
    atlas->TexUvScale = ImVec2(1.0f / (float)atlas->TexWidth, 1.0f / (float)atlas->TexHeight);
    const size_t size = (size_t)atlas->TexWidth * (size_t)atlas->TexHeight;
    atlas->TexPixelsAlpha8 = (unsigned char *)IM_ALLOC(size);
    memcpy(atlas->TexPixelsAlpha8, kept.pixels.data(), kept.pixels.size());
    memset(atlas->TexPixelsAlpha8 + kept.pixels.size(), 0, size - kept.pixels.size());

    ImFont *font = atlas->Fonts[0];
    ImFontAtlasBuildSetupFont(atlas, font, &atlas->ConfigData[0], kept.ascent, kept.descent);
    font->FontSize = kept.font_size;
    const float ipw = 1.0f / (float)atlas->TexWidth, iph = 1.0f / (float)atlas->TexHeight;
    font->Glyphs.reserve((int)kept.glyphs.size() + atlas->CustomRects.Size + 1);
    for (const kept_glyph &g : kept.glyphs) {
        font->AddGlyph(nullptr, (ImWchar)g.codepoint, g.x0, g.y0, g.x1, g.y1, (float)g.tx0 * ipw, (float)g.ty0 * iph,
                       (float)g.tx1 * ipw, (float)g.ty1 * iph, g.advance);
        ImFontGlyph &added = font->Glyphs.back();
        added.Visible = g.flags & 1;
        added.Colored = (g.flags >> 1) & 1;
    }
    ImFontAtlasBuildFinish(atlas);
    return true;
}

const ImFontBuilderIO kept_builder = {build_from_kept};

}  // namespace

void kui_atlas_set_cache_folder(const char *folder) { cache_folder = folder ? folder : ""; }

std::string kui_atlas_user_cache_folder() {
    // Only an absolute folder counts: a relative one would follow the
    // working folder.
    auto absolute = [](const char *p) {
        return p && (p[0] == '/' || (p[0] && p[1] == ':' && (p[2] == '/' || p[2] == '\\')));
    };
#if defined(_WIN32)
    const char *local = plat_env("LOCALAPPDATA");
    if (absolute(local)) return std::string(local) + "/Tobrin/cache";
#else
#if !defined(__APPLE__)
    const char *xdg = plat_env("XDG_CACHE_HOME");
    if (absolute(xdg)) return std::string(xdg) + "/Tobrin";
#endif
    const char *home = plat_env("HOME");
#if defined(__APPLE__)
    if (absolute(home)) return std::string(home) + "/Library/Caches/Tobrin";
#else
    if (absolute(home)) return std::string(home) + "/.cache/Tobrin";
#endif
#endif
    return std::string();
}

void kui_atlas_cache_path(float scale, bool japanese, char *out, size_t size) {
    if (!out || !size) return;
    if (cache_folder.empty()) {
        out[0] = 0;
        return;
    }
    kui_format_text(out, size, "%s/launcher-fonts-%d%s.cache", cache_folder.c_str(), (int)lroundf(scale * 100),
                    japanese ? "" : "-no-japanese");
}

int kui_atlas_last_source() { return last_source; }

void kui_atlas_forget() {
    kept = kept_fonts{};
    last_source = 0;
}

ImFont *kui_atlas_begin_kept(ImFontAtlas *atlas, const kui_font_set &set) {
    if (!atlas) return nullptr;
    atlas->FontBuilderIO = nullptr;
    const uint64_t key = key_of(set);
    if (kept.valid && kept.key == key) {
        last_source = 1;
    } else {
        char path[1200];
        kui_atlas_cache_path(set.scale, set.japanese && set.japanese[0], path, sizeof path);
        kept_fonts fresh;
        if (path[0] && read_cache(path, key, &fresh)) {
            last_source = 2;
        } else if (rasterise(set, key, &fresh)) {
            last_source = 3;
            if (path[0]) write_cache(fresh, path);
        } else {
            kept = kept_fonts{};
            return nullptr;
        }
        kept = std::move(fresh);
    }
    // The main font alone stands for the set: its glyphs come from the kept
    // picture, so the configuration only needs a size and a density.
    ImFontConfig config;
    config.FontData = IM_ALLOC(1);
    config.FontDataSize = 1;
    config.FontDataOwnedByAtlas = true;
    config.SizePixels = kept.font_size;
    config.RasterizerDensity = set.scale > 0 ? set.scale : 1;
    ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "launcher fonts, kept");
    ImFont *font = atlas->AddFont(&config);
    atlas->FontBuilderIO = &kept_builder;
    return font;
}
