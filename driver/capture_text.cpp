// Text over pictures: the 3 × 5 overlay font and the status box that
// presentation shots of disk programs carry.
#include <cstring>

#include "driver/capture.h"

namespace {

// Draws small text and a status box straight into a 32-bit picture, keeping nothing between calls.
// A character's place in the list picks its glyph, and each set bit of the glyph becomes a filled
// square, clipped to the picture. The box splits its body into lines, sizes itself by the longest,
// darkens the pixels beneath and then draws each line with the same text routine.
const char glyph_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:/()=+!?,'";

// Five rows per glyph, top first; bit 2 is the left column.
const uint8_t glyph_rows[48][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5},
    {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2}, {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5},
    {2, 5, 5, 5, 2}, {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2},
    {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2}, {7, 1, 2, 4, 7},
    {0, 0, 7, 0, 0}, {0, 0, 0, 0, 2}, {0, 2, 0, 2, 0}, {1, 1, 2, 4, 4}, {1, 2, 2, 2, 1}, {4, 2, 2, 2, 4},
    {0, 7, 0, 7, 0}, {0, 2, 7, 2, 0}, {2, 2, 2, 0, 2}, {7, 1, 3, 0, 2}, {0, 0, 0, 2, 4}, {2, 2, 0, 0, 0},
};
static_assert(sizeof glyph_chars - 1 == 48, "one glyph per character");

const uint8_t *glyph_of(char c) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    // strchr would also find the list's own ending zero, at index 48 and so past the last glyph,
    // which is why a zero is turned away first.
    if (!c) return nullptr;
    const char *at = strchr(glyph_chars, c);
    return at ? glyph_rows[at - glyph_chars] : nullptr;
}

// Clips by corners: x of -2 with a width of 5 fills columns 0 to 2, and a rectangle wholly outside
// leaves the loops empty.
void fill_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h, uint32_t colour) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > width ? width : x + w, y1 = y + h > height ? height : y + h;
    for (int yy = y0; yy < y1; yy++)
        for (int xx = x0; xx < x1; xx++) pixels[(size_t)yy * width + xx] = colour;
}

// Mixes 27 parts of the pixel with 228 parts of a dark blue (24, 24, 32): a red of 255 becomes
// 12357 / 255 = 48, and a red of 0 becomes 21.
uint32_t darken(uint32_t p) {
    uint32_t r = (27 * ((p >> 16) & 0xFF) + 228 * 24) / 255;
    uint32_t g = (27 * ((p >> 8) & 0xFF) + 228 * 24) / 255;
    uint32_t b = (27 * (p & 0xFF) + 228 * 32) / 255;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

const int box_max_lines = 8;
const int line_max_chars = 95;

}  // namespace

int cyc_capture_draw_text(uint32_t *pixels, int width, int height, int x, int y, int scale, uint32_t colour,
                          const char *text) {
    colour |= 0xFF000000u;
    for (; *text; text++, x += 4 * scale) {
        const uint8_t *g = glyph_of(*text);
        if (!g) continue;
        // The mask runs 4, 2, 1 from left to right, so a row of 6 sets the two left columns.
        for (int row = 0; row < 5; row++)
            for (int col = 0; col < 3; col++)
                if (g[row] & (4 >> col))
                    fill_rect(pixels, width, height, x + col * scale, y + row * scale, scale, scale, colour);
    }
    return x;
}

void cyc_capture_draw_box(uint32_t *pixels, int width, int height, const char *title, const char *body) {
    const char *line[box_max_lines];
    int length[box_max_lines];
    int count = 0;
    bool has_title = title && title[0];
    if (has_title) {
        line[count] = title;
        length[count++] = (int)strlen(title);
    }
    if (body && body[0]) {
        // The title counts towards the eight lines, so a titled box holds seven of the body and
        // drops the rest. A newline at the end of the body adds an empty line while there is room.
        for (const char *p = body; count < box_max_lines;) {
            const char *end = strchr(p, '\n');
            line[count] = p;
            length[count++] = end ? (int)(end - p) : (int)strlen(p);
            if (!end) break;
            p = end + 1;
        }
    }
    if (count == 0 || width <= 0 || height <= 0) return;
    int longest = 0;
    for (int j = 0; j < count; j++)
        if (length[j] > longest) longest = length[j];
    // On a picture narrower than the margins the box shrinks to nothing
    // rather than reaching outside it.
    int box_width = 4 * longest + 7 < width - 4 ? 4 * longest + 7 : width - 4;
    if (box_width < 0) box_width = 0;
    int left = (width - box_width) / 2;
    // Lines are 8 rows apart from row 10: with 3 lines the last text row is 30 and the border is
    // at 34.
    int top = 6, bottom = 8 * count + 10;
    for (int y = top; y <= bottom && y < height; y++)
        for (int x = left; x < left + box_width; x++) pixels[(size_t)y * width + x] = darken(pixels[(size_t)y * width + x]);
    fill_rect(pixels, width, height, left, top, box_width, 1, 0xFFFFD25Au);
    fill_rect(pixels, width, height, left, bottom, box_width, 1, 0xFFFFD25Au);
    for (int j = 0; j < count; j++) {
        // The text routine needs an ending zero, which a line inside the body lacks, so each line
        // is copied, up to 95 characters.
        char text[line_max_chars + 1];
        int n = length[j] < line_max_chars ? length[j] : line_max_chars;
        memcpy(text, line[j], (size_t)n);
        text[n] = 0;
        // Ten characters make a box 47 wide: the text starts 4 columns in and is 39 wide, leaving
        // 4 on the right.
        cyc_capture_draw_text(pixels, width, height, left + 4, 8 * j + 10, 1,
                              j == 0 && has_title ? 0xFFD25Au : 0xE6E6E6u, text);
    }
}
