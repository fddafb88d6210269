// The DirectWrite colour emoji back end on Windows.
//   test_emoji_dwrite          the system's fonts: under Wine there is no
//                              colour "Segoe UI Emoji", so the back end answers
//                              "none" and draws nothing
//   test_emoji_dwrite colour   a colour font of that name is installed (the
//                              test's own COLR font, make_colr_font.py): the
//                              back end is "directwrite" and U+1F600 comes out
//                              in the font's two palette colours
#include <cstdio>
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

}  // namespace

int main(int argc, char **argv) {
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
