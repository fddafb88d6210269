// tobrin_glyph_list <out.txt>: writes the code points of Dear ImGui's
// Japanese glyph ranges (the ones the launcher's atlas asks its Japanese
// font for), as "U+XXXX-YYYY" ranges one a line, for the font subsetter
// that cuts the Japanese font down to them at build time.
#include <imgui.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tobrin_glyph_list <out.txt>\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "w");
    if (!f) {
        fprintf(stderr, "tobrin_glyph_list: cannot write %s\n", argv[1]);
        return 1;
    }
    ImFontAtlas atlas;
    for (const ImWchar *r = atlas.GetGlyphRangesJapanese(); r[0]; r += 2)
        fprintf(f, "U+%04X-%04X\n", (unsigned)r[0], (unsigned)r[1]);
    return fclose(f) == 0 ? 0 : 1;
}
