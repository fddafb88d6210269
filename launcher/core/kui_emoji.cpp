// Colour emoji in the launcher's text: UTF-8, the emoji sequence rules, the
// colour back end slot, the flag sheet, the glyph registry and the text
// rewriting both ways.
//
// [utf8]      decode, encode
// [classes]   the code-point sets
// [sequences] sequence length, next emoji with its ZWJ chain
// [backend]   bitmaps, the back end slot and its probe
// [flags]     the flag sheet
// [registry]  glyph entries, rebuild, atlas copy
// [rewrite]   substitution, restoration, the input callback
// [widget]    the country flag
#include "launcher/core/kui_emoji.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_theme.h"
#include "platform/plat_utf8.h"

// ---- [utf8] -------------------------------------------------------------------

int kui_utf8_decode(const char *s, size_t len, uint32_t *out) {
    // Lets callers that need just the length pass a null out; the code below can then write
    // without checking.
    uint32_t ignored;
    if (!out) out = &ignored;
    if (!s || len == 0) {
        *out = 0;
        return 0;
    }
    // A broken sequence costs one byte and shows as the replacement
    // character, so a walk over bad text always moves on.
    int n = plat_utf8_decode((const unsigned char *)s, len, out);
    if (n == 0) {
        *out = 0xFFFD;
        return 1;
    }
    return n;
}

// Returns the byte count. A four-byte character fills out completely, so there is no room for a
// zero byte and callers work with the count or add their own terminator.
int kui_utf8_encode(uint32_t cp, char out[4]) { return plat_utf8_encode(cp, out); }

// ---- [classes] ------------------------------------------------------------------

namespace {

// Both ends are inclusive.
struct cp_range {
    uint32_t first, last;
};

// Must stay sorted and free of overlaps, since in_ranges does a binary search. These code points
// count as emoji without a variation selector.
const cp_range emoji_presentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Sorted for the same search. These count as emoji just when U+FE0F follows. Some ranges also
// cover code points of the table above, such as U+26CE; kui_emoji_sequence_length tests that table
// first, so they need no selector there.
const cp_range text_default[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},
    {0x2122, 0x2122},   {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},
    {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},
    {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},
    {0x2638, 0x263A},   {0x2640, 0x2640},   {0x2642, 0x2642},   {0x265F, 0x2660},
    {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},
    {0x26D3, 0x26D3},   {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},   {0x270F, 0x270F},
    {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},
    {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Binary search over the half-open span lo to hi; each step drops the middle range and the half
// that cannot hold cp, so an unsorted table would miss entries.
template <size_t N>
bool in_ranges(const cp_range (&ranges)[N], uint32_t cp) {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (cp < ranges[mid].first)
            hi = mid;
        else if (cp > ranges[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

bool is_skin_tone(uint32_t cp) {
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}
// 26 code points, one for each letter: U+1F1E6 stands for A and U+1F1FF for Z.
bool is_regional_indicator(uint32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}
// The cancel tag U+E007F lies just past this range, so it ends a tag run and can be tested
// separately.
bool is_tag(uint32_t cp) {
    return cp >= 0xE0020 && cp <= 0xE007E;
}

}  // namespace

bool kui_is_emoji_presentation(uint32_t cp) {
    return in_ranges(emoji_presentation, cp);
}
bool kui_is_text_default_emoji(uint32_t cp) {
    return in_ranges(text_default, cp);
}

// ---- [sequences] ----------------------------------------------------------------

namespace {

// The code point at s[at] (U+FFFD past the end is never a match: n = 0).
struct cursor {
    const char *s;
    size_t len;
    size_t at;
    uint32_t peek_code(int *n) const {
        uint32_t cp = 0;
        *n = at < len ? kui_utf8_decode(s + at, len - at, &cp) : 0;
        // At the end of the text n is 0 and the result is a value no code point has, so take()
        // fails there without a length check of its own.
        return *n ? cp : 0xFFFFFFFFu;
    }
    // Takes the next code point when it is `want`.
    bool take(uint32_t want) {
        int n;
        if (peek_code(&n) != want) return false;
        at += (size_t)n;
        return true;
    }
};

}  // namespace

// Measures in bytes the single emoji at the start of s, or gives 0 when there is none. Joined
// chains are not followed here; kui_find_next_emoji links them with repeated calls.
size_t kui_emoji_sequence_length(const char *s, size_t len) {
    if (!s || len == 0) return 0;
    cursor c{s, len, 0};
    int n;
    const uint32_t first = c.peek_code(&n);
    c.at = (size_t)n;
    // A plain digit, '#' or '*' stays text unless the keycap mark follows, with or without the
    // selector between. "1", U+FE0F, U+20E3 measures 1 + 3 + 3 = 7 bytes, while "10" gives 0.
    if (first == '#' || first == '*' || (first >= '0' && first <= '9')) {
        c.take(KUI_VS16);
        return c.take(KUI_KEYCAP) ? c.at : 0;
    }
    // Two indicators make one flag of 8 bytes. A lone one still counts, with 4 bytes, so a run of
    // three splits into a flag and a single.
    if (is_regional_indicator(first)) {
        const uint32_t next = c.peek_code(&n);
        if (n && is_regional_indicator(next)) c.at += (size_t)n;
        return c.at;
    }
    if (!kui_is_emoji_presentation(first) && !is_skin_tone(first)) {
        // The selector is what turns these into emoji: U+00A9 alone gives 0, and followed by
        // U+FE0F it gives 2 + 3 = 5 bytes.
        if (!kui_is_text_default_emoji(first) || !c.take(KUI_VS16)) return 0;
        const uint32_t next = c.peek_code(&n);
        if (n && is_skin_tone(next)) c.at += (size_t)n;
        return c.at;
    }
    c.take(KUI_VS16);
    // A skin tone attaches to the emoji before it (4 + 4 bytes for a thumbs up with a tone), but a
    // tone standing first does not absorb another.
    if (!is_skin_tone(first)) {
        const uint32_t next = c.peek_code(&n);
        if (n && is_skin_tone(next)) c.at += (size_t)n;
    }
    // A tag run counts only when the cancel tag closes it.
    cursor tags = c;
    bool any = false;
    for (uint32_t cp = tags.peek_code(&n); n && is_tag(cp); cp = tags.peek_code(&n)) {
        tags.at += (size_t)n;
        any = true;
    }
    // tags is a copy, so a run that is not closed leaves c at the end of the base emoji and the
    // tags are scanned later as separate characters. The flag of England is a base, five tags and
    // the cancel tag: 7 x 4 = 28 bytes.
    if (any && tags.take(KUI_CANCEL_TAG)) c = tags;
    return c.at;
}

// start has to lie on a character boundary. On false the two outputs are left untouched.
bool kui_find_next_emoji(const char *text, size_t len, size_t start, size_t *out_offset,
                         size_t *out_length) {
    if (!text) return false;
    for (size_t at = start; at < len;) {
        size_t n = kui_emoji_sequence_length(text + at, len - at);
        if (n == 0) {
            uint32_t cp;
            int step = kui_utf8_decode(text + at, len - at, &cp);
            at += step > 0 ? (size_t)step : 1;
            continue;
        }
        size_t end = at + n;
        // Extends the match while a joiner is followed by another emoji: man, U+200D, woman
        // measures 4 + 3 + 4 = 11 bytes. A joiner with no emoji after it is left out, because end
        // moves just after the next part has been measured.
        for (;;) {
            cursor c{text, len, end};
            if (!c.take(KUI_ZWJ)) break;
            size_t more = kui_emoji_sequence_length(text + c.at, len - c.at);
            if (more == 0) break;
            end = c.at + more;
        }
        if (out_offset) *out_offset = at;
        if (out_length) *out_length = end - at;
        return true;
    }
    return false;
}

// ---- [backend] ------------------------------------------------------------------

void kui_emoji_bitmap_free(kui_emoji_bitmap *b) {
    if (!b) return;
    // The pixels must come from the malloc family. Clearing the pointer and the size makes a
    // second call on the same bitmap do nothing.
    free(b->pixels);
    b->pixels = nullptr;
    b->width = b->height = 0;
}

bool kui_emoji_bitmap_alloc(kui_emoji_bitmap *b, int width, int height) {
    if (!b) return false;
    // An earlier picture is not released here, so b must not own one when it is passed in.
    b->pixels = nullptr;
    b->width = b->height = 0;
    // Sides are limited to 1024 pixels, at most 4 MiB per picture. calloc leaves the pixels
    // transparent black, which kui_rasterize_flag relies on when it skips empty pixels.
    if (width < 1 || height < 1 || width > 1024 || height > 1024) return false;
    b->pixels = (uint8_t *)calloc((size_t)width * (size_t)height, 4);
    if (!b->pixels) return false;
    b->width = width;
    b->height = height;
    return true;
}

namespace {

// installed is what was asked for and active is what passed the probe. installed_set tells a null
// back end installed on purpose, meaning none, from the state where nothing was installed and the
// system's own is used.
struct backend_state {
    const kui_emoji_backend *installed = nullptr;
    bool installed_set = false;  // false: the system's own
    bool probed = false;
    const kui_emoji_backend *active = nullptr;  // after the probe; null: none
};
backend_state backend;

const kui_emoji_backend *installed_backend() {
    return backend.installed_set ? backend.installed : kui_emoji_system_backend();
}

}  // namespace

// Keeps the pointer, so the back end must outlive its use. The probe runs again at the next
// kui_emoji_available call. Glyphs already registered are not redrawn by this.
void kui_emoji_set_backend(const kui_emoji_backend *b) {
    backend.installed = b;
    backend.installed_set = true;
    backend.probed = false;
    backend.active = nullptr;
}

// The first call probes the back end by drawing U+1F600 at 16 pixels, and the answer, good or bad,
// is kept until another back end is set. Having a rasterize function is not enough: the trial
// drawing must succeed.
bool kui_emoji_available() {
    if (!backend.probed) {
        backend.probed = true;
        backend.active = nullptr;
        const kui_emoji_backend *b = installed_backend();
        if (b && b->rasterize) {
            static const char grinning[] = "\xF0\x9F\x98\x80";
            kui_emoji_bitmap probe{};
            if (b->rasterize(b->user, grinning, 4, 16, &probe)) backend.active = b;
            // Released whether or not the trial succeeded, since a back end may have filled the
            // bitmap before failing.
            kui_emoji_bitmap_free(&probe);
        }
    }
    return backend.active != nullptr;
}

const char *kui_emoji_backend_name() {
    return kui_emoji_available() && backend.active->name ? backend.active->name : "none";
}

// Clears out without freeing it, so the caller releases any old picture first, as rasterize_entry
// does. Flags on the sheet are served before the back end is asked and therefore work without one.
bool kui_rasterize_emoji(const char *seq, size_t len, int size, kui_emoji_bitmap *out) {
    if (!seq || !out) return false;
    out->pixels = nullptr;
    out->width = out->height = 0;
    uint32_t a = 0, b = 0;
    // Exactly two four-byte indicators are a country flag. They are turned back into letters, so
    // U+1F1FA U+1F1F8 looks up 'U' and 'S'.
    if (len == 8 && kui_utf8_decode(seq, 4, &a) == 4 && kui_utf8_decode(seq + 4, 4, &b) == 4 &&
        is_regional_indicator(a) && is_regional_indicator(b)) {
        const char first = (char)('A' + (a - 0x1F1E6)), second = (char)('A' + (b - 0x1F1E6));
        if (kui_flag_sheet_has(first, second)) return kui_rasterize_flag(first, second, size, out);
    }
    if (!kui_emoji_available()) return false;
    if (!backend.active->rasterize(backend.active->user, seq, len, size, out)) {
        kui_emoji_bitmap_free(out);
        return false;
    }
    // A back end that reports success but delivers no pixels counts as a failure.
    return out->pixels && out->width > 0 && out->height > 0;
}

// ---- [flags] --------------------------------------------------------------------

namespace {

// A 26 by 26 grid: the first letter picks the row and the second the column. On a 520 x 390 sheet
// the cells are 20 x 15 and US (row 20, column 18) starts at x 360, y 300.
struct flag_sheet {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0, cell_w = 0, cell_h = 0;
    bool present[26][26] = {};
};
flag_sheet sheet;

int letter_index(char c) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

}  // namespace

bool kui_set_flag_sheet(const uint8_t *rgba, int width, int height) {
    // Both sides must divide evenly by 26 for cells of whole pixels. A refused image leaves the
    // sheet already loaded in place.
    if (!rgba || width < 26 || height < 26 || width % 26 || height % 26) return false;
    // The pixels are copied, so the caller may free its image straight after, as
    // kui_load_flag_sheet does.
    sheet.rgba.assign(rgba, rgba + (size_t)width * height * 4);
    sheet.width = width;
    sheet.height = height;
    sheet.cell_w = width / 26;
    sheet.cell_h = height / 26;
    for (int r = 0; r < 26; r++)
        for (int c = 0; c < 26; c++) {
            // A cell holds a flag when at least one of its pixels is not fully transparent. Blank
            // cells are recorded as absent, so their codes go on to the back end or to letters.
            bool any = false;
            for (int y = 0; y < sheet.cell_h && !any; y++) {
                const uint8_t *row =
                    &sheet
                         .rgba[(((size_t)r * sheet.cell_h + y) * width + (size_t)c * sheet.cell_w) *
                               4];
                for (int x = 0; x < sheet.cell_w && !any; x++) any = row[x * 4 + 3] != 0;
            }
            sheet.present[r][c] = any;
        }
    return true;
}

bool kui_load_flag_sheet(const char *path) {
    if (!path || !path[0]) return false;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8] = {};
    // The signature is checked before decoding, so a short file or one of another format never
    // reaches the image loader.
    const bool is_png = fread(head, 1, 8, f) == 8 && memcmp(head, png_signature, 8) == 0;
    fclose(f);
    if (!is_png) return false;
    int w = 0, h = 0;
    uint8_t *px = kui_image_load_rgba(path, &w, &h);
    if (!px) return false;
    const bool ok = kui_set_flag_sheet(px, w, h);
    kui_image_free(px);
    return ok;
}

bool kui_flag_sheet_loaded() {
    return !sheet.rgba.empty();
}

bool kui_flag_sheet_has(char first, char second) {
    const int r = letter_index(first), c = letter_index(second);
    // The letter indexes are tested before the table is read, because letter_index gives -1 for
    // anything but a letter.
    return kui_flag_sheet_loaded() && r >= 0 && c >= 0 && sheet.present[r][c];
}

bool kui_rasterize_flag(char first, char second, int h, kui_emoji_bitmap *out) {
    if (!out) return false;
    out->pixels = nullptr;
    out->width = out->height = 0;
    if (!kui_flag_sheet_has(first, second) || h <= 0) return false;
    const int cw = sheet.cell_w, ch = sheet.cell_h;
    // Keeps the cell's proportions, rounded to the nearest pixel: a 20 x 15 cell at height 32 is
    // 42.67 wide and becomes 43.
    const int w = (int)((double)cw * h / ch + 0.5);
    if (w <= 0 || !kui_emoji_bitmap_alloc(out, w, h)) return false;
    const int cell_x = letter_index(second) * cw, cell_y = letter_index(first) * ch;
    for (int y = 0; y < h; y++) {
        // Each output row averages the source rows y0 up to but not including y1. When enlarging,
        // the span can be empty, so it is widened to one row: with 15 source rows and h 32, y 1
        // gives 0 to 0 and becomes 0 to 1. Columns work the same way.
        const int y0 = (int)((long)y * ch / h);
        int y1 = (int)((long)(y + 1) * ch / h);
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > ch) y1 = ch;
        for (int x = 0; x < w; x++) {
            const int x0 = (int)((long)x * cw / w);
            int x1 = (int)((long)(x + 1) * cw / w);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > cw) x1 = cw;
            double r = 0, g = 0, b = 0, a = 0;
            int count = 0;
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++) {
                    const uint8_t *p =
                        &sheet.rgba[(((size_t)cell_y + sy) * sheet.width + cell_x + sx) * 4];
                    // Colours are weighted by alpha so that the hidden colour of transparent
                    // pixels does not tint the edges. One opaque pixel of red 255 beside a
                    // transparent one keeps red 255 and gets alpha 128.
                    const double pa = p[3] / 255.0;
                    r += p[0] * pa;
                    g += p[1] * pa;
                    b += p[2] * pa;
                    a += pa;
                    count++;
                }
            uint8_t *o = &out->pixels[((size_t)y * w + x) * 4];
            if (a <= 0 || count == 0) continue;  // transparent black
            o[0] = (uint8_t)(r / a + 0.5);
            o[1] = (uint8_t)(g / a + 0.5);
            o[2] = (uint8_t)(b / a + 0.5);
            o[3] = (uint8_t)(a / count * 255 + 0.5);
        }
    }
    return true;
}

// ---- [registry] -----------------------------------------------------------------

namespace {

// code_point is KUI_GLYPH_BASE plus the entry's index, so entries must not be reordered or removed
// while text holding these codes is in use. rect_id belongs to the atlas of the latest rebuild.
struct glyph_entry {
    std::string sequence;
    uint32_t code_point = 0;
    kui_emoji_bitmap bitmap{};
    bool drawn = false;
    int rect_id = -1;
};

// index maps a sequence to its place in entries. bytes is the total of the drawn bitmaps and is
// compared with KUI_GLYPH_BYTES_LIMIT.
struct glyph_registry {
    std::vector<glyph_entry> entries;
    std::unordered_map<std::string, int> index;
    int size = 0;  // pixel size; 0 until the first font build
    size_t bytes = 0;
    ImFont *font = nullptr;
};
glyph_registry registry;

size_t bitmap_bytes(const kui_emoji_bitmap &b) {
    return (size_t)b.width * (size_t)b.height * 4;
}

// Adds to registry.bytes without taking off the old bitmap's share. That holds because a new entry
// has none and a rebuild zeroes the total first.
void rasterize_entry(glyph_entry &e) {
    kui_emoji_bitmap_free(&e.bitmap);
    e.drawn = kui_rasterize_emoji(e.sequence.data(), e.sequence.size(), registry.size, &e.bitmap);
    if (e.drawn) registry.bytes += bitmap_bytes(e.bitmap);
}

}  // namespace

uint32_t kui_emoji_glyph_for_sequence(const char *seq, size_t len) {
    // Before the first font build there is no pixel size to draw at, so the text stays as it is.
    if (registry.size == 0 || !seq || len == 0) return 0;
    std::string key(seq, len);
    auto found = registry.index.find(key);
    if (found != registry.index.end()) {
        const glyph_entry &e = registry.entries[(size_t)found->second];
        // A sequence that could not be drawn stays registered and answers 0 here without another
        // attempt; a rebuild at a different size tries it again.
        return e.drawn ? e.code_point : 0;
    }
    // The byte limit is tested before drawing, so the last picture accepted may pass it by its own
    // size.
    if (registry.entries.size() >= (size_t)KUI_GLYPH_LIMIT ||
        registry.bytes >= KUI_GLYPH_BYTES_LIMIT)
        return 0;
    const int i = (int)registry.entries.size();
    registry.entries.emplace_back();
    glyph_entry &e = registry.entries.back();
    e.sequence = key;
    e.code_point = KUI_GLYPH_BASE + (uint32_t)i;
    // key is moved from here, so the entry must have taken its copy before this.
    registry.index.emplace(std::move(key), i);
    rasterize_entry(e);
    if (!e.drawn) return 0;
    // The bitmap exists now but has no place in the atlas yet; the flag asks for the font rebuild
    // that gives it one.
    kui_fonts_dirty = true;
    return e.code_point;
}

// Runs before the atlas is built, because it reserves the rectangles that the build packs.
// kui_emoji_copy_to_atlas then fills in the pixels after the build.
void kui_rebuild_emoji_glyphs(ImFontAtlas *atlas, ImFont *font, float font_size) {
    registry.font = font;
    const int size = (int)(font_size + 0.5f);
    // Pictures are redrawn just when the rounded pixel size changes (15.6 becomes 16). Code points
    // stay the same, so text already converted remains valid.
    if (size != registry.size) {
        registry.size = size;
        registry.bytes = 0;
        for (glyph_entry &e : registry.entries) {
            kui_emoji_bitmap_free(&e.bitmap);
            e.drawn = false;
            // Past the limit, entries stay undrawn and lookups for them return 0 until a later
            // change of size.
            if (registry.bytes < KUI_GLYPH_BYTES_LIMIT) rasterize_entry(e);
        }
    }
    for (glyph_entry &e : registry.entries) {
        // Rectangles are requested on each rebuild, even at the same size, and ids from an earlier
        // atlas are dropped first. The offset centres the picture on the line: a 20 pixel bitmap
        // in a 24 pixel font moves down by 2. The cast needs an ImWchar that holds four-byte
        // characters, since restore_emoji recognises glyph codes of that length.
        e.rect_id = -1;
        if (e.drawn && font && atlas)
            e.rect_id = atlas->AddCustomRectFontGlyph(
                font, (ImWchar)e.code_point, e.bitmap.width, e.bitmap.height,
                (float)e.bitmap.width + 1, ImVec2(0, (font_size - (float)e.bitmap.height) / 2));
    }
}

void kui_emoji_copy_to_atlas(ImFontAtlas *atlas) {
    // Asking ImGui for the texture data of an unbuilt atlas would start a build, so that case
    // returns first.
    if (!atlas || !atlas->IsBuilt()) return;
    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
    if (!pixels) return;
    for (const glyph_entry &e : registry.entries) {
        // Skips entries that failed to draw or have no rectangle in this atlas, such as glyphs
        // registered after the rebuild.
        if (!e.drawn || e.rect_id < 0 || e.rect_id >= atlas->CustomRects.Size) continue;
        const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(e.rect_id);
        if (!r->IsPacked()) continue;
        const int rows = e.bitmap.height < r->Height ? e.bitmap.height : r->Height;
        const int cols = e.bitmap.width < r->Width ? e.bitmap.width : r->Width;
        for (int y = 0; y < rows && r->Y + y < th; y++) {
            // Cuts the row at the texture's right edge: with X 1000, 30 columns and a width of
            // 1024, 24 pixels are copied.
            const int n = r->X + cols <= tw ? cols : tw - r->X;
            if (n <= 0) break;
            memcpy(pixels + (((size_t)r->Y + y) * tw + r->X) * 4,
                   e.bitmap.pixels + (size_t)y * e.bitmap.width * 4, (size_t)n * 4);
        }
    }
}

int kui_emoji_glyph_count() {
    // Counts sequences that failed to draw as well, since they hold an entry too.
    return (int)registry.entries.size();
}
size_t kui_emoji_glyph_bytes() {
    return registry.bytes;
}
int kui_emoji_glyph_size() {
    return registry.size;
}

// ---- [rewrite] ------------------------------------------------------------------

namespace {

// Appends whole characters of src[0..n) while they fit (never half of a
// multi-byte character); false when something was left out.
bool append_chars(char *out, size_t size, size_t *used, const char *src, size_t n) {
    size_t at = 0;
    while (at < n) {
        uint32_t cp;
        const size_t step = (size_t)kui_utf8_decode(src + at, n - at, &cp);
        // The comparison keeps one byte for the terminator, which the caller writes. With size 8
        // and 4 bytes used, a three-byte character fits and a four-byte one does not.
        if (*used + step >= size) return false;
        memcpy(out + *used, src + at, step);
        *used += step;
        at += step;
    }
    return true;
}

// Appends src[0..n) only whole.
bool append_whole(char *out, size_t size, size_t *used, const char *src, size_t n) {
    if (*used + n >= size) return false;
    memcpy(out + *used, src, n);
    *used += n;
    return true;
}

// Both rewrites report whether the whole text fitted.
bool substitute(const char *text, char *out, size_t size) {
    if (!out || size == 0) return false;
    // out is cleared before text is measured, so the two must be different buffers.
    out[0] = 0;
    if (!text) return true;
    const size_t len = strlen(text);
    size_t used = 0, at = 0, seq_at = 0, seq_len = 0;
    bool whole = true;
    while (at < len) {
        if (!kui_find_next_emoji(text, len, at, &seq_at, &seq_len)) {
            whole = append_chars(out, size, &used, text + at, len - at);
            break;
        }
        // Copies the plain text in front of the emoji, then the emoji as a glyph code, or in its
        // original characters when no glyph is available.
        if (!append_chars(out, size, &used, text + at, seq_at - at)) {
            whole = false;
            break;
        }
        const uint32_t glyph = kui_emoji_glyph_for_sequence(text + seq_at, seq_len);
        if (glyph) {
            char enc[4];
            const int n = kui_utf8_encode(glyph, enc);
            if (!append_whole(out, size, &used, enc, (size_t)n)) {
                whole = false;
                break;
            }
        } else if (!append_chars(out, size, &used, text + seq_at, seq_len)) {
            whole = false;
            break;
        }
        at = seq_at + seq_len;
    }
    // Reached after a cut as well, so out is terminated in either case.
    out[used] = 0;
    return whole;
}

bool restore_emoji(const char *text, char *out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!text) return true;
    const size_t len = strlen(text);
    // Codes from the base up to the number of registered entries are ours. Other characters of
    // that area pass through unchanged.
    const uint32_t end = KUI_GLYPH_BASE + (uint32_t)registry.entries.size();
    size_t used = 0, at = 0;
    bool whole = true;
    while (at < len) {
        uint32_t cp;
        const int n = kui_utf8_decode(text + at, len - at, &cp);
        const char *piece = text + at;
        size_t piece_len = (size_t)n;
        if (n == 4 && cp >= KUI_GLYPH_BASE && cp < end) {
            const std::string &s = registry.entries[cp - KUI_GLYPH_BASE].sequence;
            piece = s.data();
            piece_len = s.size();
        }
        // A sequence goes in whole or not at all, so a full buffer cannot leave an emoji that lost
        // its tone or its joined parts.
        if (!append_whole(out, size, &used, piece, piece_len)) {
            whole = false;
            break;
        }
        at += (size_t)n;
    }
    out[used] = 0;
    return whole;
}

}  // namespace

void kui_substitute_emoji(const char *text, char *out, size_t out_size) {
    substitute(text, out, out_size);
}
void kui_restore_emoji(const char *text, char *out, size_t out_size) {
    restore_emoji(text, out, out_size);
}

int kui_emoji_input_callback(ImGuiInputTextCallbackData *data) {
    if (!data || !data->Buf) return 0;
    // Static work areas, so calls must not run at the same time. Glyphs are turned back into
    // sequences before substituting, so that a tone typed after an emoji joins it and the two
    // become one glyph.
    static char restored[1024], converted[1024];
    // A text that does not fit the work areas whole is left alone rather
    // than replaced by a cut copy.
    if (!restore_emoji(data->Buf, restored, sizeof restored) ||
        !substitute(restored, converted, sizeof converted))
        return 0;
    const size_t len = strlen(converted);
    // Unchanged text is left alone, which spares an edit on each call, and a result that would not
    // fit ImGui's buffer with its zero byte is dropped.
    if (strcmp(converted, data->Buf) == 0 || len >= (size_t)data->BufSize) return 0;
    int cursor = data->CursorPos;
    if (cursor < 0) cursor = 0;
    if (cursor > data->BufTextLen) cursor = data->BufTextLen;
    if (cursor > 1023) cursor = 1023;
    char prefix[1024];
    // The cursor is a byte offset and the conversion changes lengths, so the text before it is
    // converted by itself and measured. After a 7-byte keycap that became one 4-byte glyph, the
    // cursor goes from 7 to 4.
    memcpy(prefix, data->Buf, (size_t)cursor);
    prefix[cursor] = 0;
    char prefix_restored[1024], prefix_converted[1024];
    restore_emoji(prefix, prefix_restored, sizeof prefix_restored);
    substitute(prefix_restored, prefix_converted, sizeof prefix_converted);
    int new_cursor = (int)strlen(prefix_converted);
    if (new_cursor > (int)len) new_cursor = (int)len;
    // The edit goes through ImGui's own functions so that its length and changed flag stay right.
    // They move the cursor, so it is set afterwards, and the selection is collapsed onto it.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, converted);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}

// ---- [widget] -------------------------------------------------------------------

int kui_country_flag_mode(const char *code, char *out_letters) {
    char letters[3];
    if (out_letters) out_letters[0] = 0;
    // Returns 0 when the code does not begin with two letters, 1 for a picture and 2 for letters
    // in brackets. Characters after the second are ignored, and lower case is accepted: "us" gives
    // "US".
    if (!code || !code[0] || !code[1]) return 0;
    const int a = letter_index(code[0]), b = letter_index(code[1]);
    if (a < 0 || b < 0) return 0;
    letters[0] = (char)('A' + a);
    letters[1] = (char)('A' + b);
    letters[2] = 0;
    if (out_letters) memcpy(out_letters, letters, 3);
    if (kui_flag_sheet_has(letters[0], letters[1])) return 1;
    // The colour back end draws flags too; a pair it cannot draw as one
    // picture would show as two missing glyphs, so its letters stand in.
    if (kui_emoji_available()) {
        char pair[8];
        kui_utf8_encode(0x1F1E6 + (uint32_t)a, pair);
        kui_utf8_encode(0x1F1E6 + (uint32_t)b, pair + 4);
        // This lookup also registers the glyph, so asking for the mode can mark the fonts for a
        // rebuild. Before the first font build it returns 0 and the letters are used.
        if (kui_emoji_glyph_for_sequence(pair, 8)) return 1;
    }
    return 2;
}

void kui_country_flag(const char *code) {
    char letters[3];
    const int mode = kui_country_flag_mode(code, letters);
    if (mode == 0) return;
    if (mode == 1) {
        char pair[9];
        kui_utf8_encode(0x1F1E6 + (uint32_t)(letters[0] - 'A'), pair);
        kui_utf8_encode(0x1F1E6 + (uint32_t)(letters[1] - 'A'), pair + 4);
        pair[8] = 0;
        // Large enough for either result: one 4-byte glyph, or the 8-byte pair unchanged when the
        // registry has no picture.
        char text[16];
        kui_substitute_emoji(pair, text, sizeof text);
        ImGui::TextUnformatted(text);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", letters[0], letters[1]);
    } else {
        ImGui::Text("[%c%c]", letters[0], letters[1]);
    }
    // Keeps the next item on the same line, 6 pixels to the right. An invalid code has returned
    // earlier and leaves the layout untouched.
    ImGui::SameLine(0, 6);
}

void kui_emoji_reset_for_tests() {
    // The entries hold plain pointers and have no destructor that frees them, so the bitmaps are
    // released before the list is cleared. With size back at 0, lookups return 0 until the next
    // rebuild.
    for (glyph_entry &e : registry.entries) kui_emoji_bitmap_free(&e.bitmap);
    registry.entries.clear();
    registry.index.clear();
    registry.size = 0;
    registry.bytes = 0;
    registry.font = nullptr;
    sheet = flag_sheet();
    backend = backend_state();
}
