// The DirectWrite colour emoji back end on Windows.
//   test_emoji_dwrite          the system's fonts: under Wine there is no
//                              colour "Segoe UI Emoji", so the back end answers
//                              "none" and draws nothing
//   test_emoji_dwrite colour   a colour font of that name is installed (the
//                              test's own COLR font, make_colr_font.py): the
//                              back end is "directwrite" and U+1F600 comes out
//                              in the font's two palette colours
//   test_emoji_dwrite noto FILE  a real colour bitmap font (Debian's Noto
//                              Color Emoji) loaded by its path for this
//                              process: a ZWJ family and a flag each come out
//                              as one colour glyph (as wide as high, in
//                              colour), and two emoji side by side, which no
//                              glyph joins, are not one picture
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/kui_emoji.h"

namespace {

int failures = 0;

#define CHECK(cond, ...)                                              \
    do {                                                              \
        if (!(cond)) {                                                \
            failures++;                                               \
            printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            printf(__VA_ARGS__);                                      \
            printf("\n");                                             \
        }                                                             \
    } while (0)

const char grinning[] = "\xF0\x9F\x98\x80";
// Man, woman, girl, boy joined by ZWJ; the flag of Japan.
const char family[] = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
const char flag_jp[] = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";

// One colour glyph: about as wide as high, and a picture of several tones
// (Noto's family is dark figures on a light tile, the flag red on white),
// not a mask of one colour as text would be.
void expect_one_colour_glyph(const char *what, const char *sequence, int pixels) {
    kui_emoji_bitmap b{};
    bool drawn = kui_dwrite_rasterize_emoji(sequence, strlen(sequence), pixels, &b);
    CHECK(drawn, "%s was not drawn as one picture", what);
    if (!drawn) return;
    int opaque = 0, light = 0, dark_or_coloured = 0;
    for (int i = 0; i < b.width * b.height; i++) {
        const uint8_t *p = b.pixels + i * 4;
        if (p[3] < 128) continue;
        opaque++;
        int lo = p[0] < p[1] ? (p[0] < p[2] ? p[0] : p[2]) : (p[1] < p[2] ? p[1] : p[2]);
        if (lo > 180) light++;
        if (lo < 100) dark_or_coloured++;
    }
    CHECK(b.height == pixels, "%s: %d high", what, b.height);
    CHECK(b.width * 10 >= b.height * 8 && b.width * 10 <= b.height * 13, "%s: %dx%d, not one glyph", what, b.width,
          b.height);
    CHECK(opaque > pixels * pixels / 4 && light * 20 > opaque && dark_or_coloured * 20 > opaque,
          "%s: %d opaque, %d light, %d dark or in colour", what, opaque, light, dark_or_coloured);
    printf("ok: %s as one glyph, %dx%d pixels, %d opaque: %d light, %d dark or in colour\n", what, b.width, b.height,
           opaque, light, dark_or_coloured);
    kui_emoji_bitmap_free(&b);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2 && strcmp(argv[1], "noto") == 0) {
        // The font is named before the back end first starts.
        _putenv_s("LNG_COLOR_EMOJI_FONT", argv[2]);
        const char *name = kui_emoji_backend_name();
        CHECK(strcmp(name, "directwrite") == 0, "back end %s with %s", name, argv[2]);
        kui_emoji_bitmap face{};
        CHECK(kui_dwrite_rasterize_emoji(grinning, 4, 32, &face) && face.height == 32, "U+1F600 was not drawn");
        kui_emoji_bitmap_free(&face);
        expect_one_colour_glyph("the ZWJ family", family, 32);
        expect_one_colour_glyph("the flag of Japan", flag_jp, 24);
        kui_emoji_bitmap b{};
        const char two[] = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
        CHECK(!kui_dwrite_rasterize_emoji(two, strlen(two), 32, &b), "two emoji came out as one picture");
        kui_emoji_bitmap_free(&b);
        printf("%s\n", failures ? "FAILED" : "PASSED");
        return failures ? 1 : 0;
    }
    const bool colour = argc > 1 && strcmp(argv[1], "colour") == 0;
    const char *name = kui_emoji_backend_name();
    kui_emoji_bitmap bitmap{};
    bool drawn = kui_rasterize_emoji(grinning, 4, 18, &bitmap);
    if (!colour) {
        CHECK(strcmp(name, "none") == 0, "back end %s", name);
        CHECK(!drawn, "an emoji was drawn without a colour font");
        printf("ok: no colour font, back end \"%s\"\n", name);
    } else {
        CHECK(strcmp(name, "directwrite") == 0, "back end %s", name);
        CHECK(drawn, "U+1F600 was not drawn");
        int red = 0, blue = 0, other = 0;
        for (int i = 0; drawn && i < bitmap.width * bitmap.height; i++) {
            const uint8_t *p = bitmap.pixels + i * 4;
            if (p[3] < 200) continue;
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) red++;
            else if (p[2] > 200 && p[0] < 60 && p[1] < 60) blue++;
            else other++;
        }
        CHECK(bitmap.height > 8 && bitmap.height <= 18, "height %d", bitmap.height);
        CHECK(red > 20 && blue > 4, "red %d, blue %d, other %d", red, blue, other);
        printf("ok: back end \"%s\", %dx%d pixels, %d red and %d blue\n", name, bitmap.width, bitmap.height, red,
               blue);
    }
    kui_emoji_bitmap_free(&bitmap);
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
