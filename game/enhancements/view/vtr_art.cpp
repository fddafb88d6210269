// Shadon's character art loader. The sheet's identity is checked before any
// decoding, so a different revision never reaches the PNG decoder; the
// palette is built in the order colours are first met in an 8x8 block scan,
// which is the order the renderer and the menu's colour matching rely on.
#include "game/enhancements/view/vtr_art.h"

#include <cstdio>
#include <cstring>

#include "platform/digest.h"

#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

const char msg_missing[] = "Missing or unsupported character art";
const char msg_revision[] = "Unsupported character sheet revision";
const char msg_dimensions[] = "Invalid character art dimensions";
const char msg_palette[] = "Unsupported character art palette";

const char head_adapter_text[] =
    "VTR adapter head v1: IDLE0 rows8..19; mask dx[-8,8] dy[-13,-1]; native armor,wings,punches,exhaust";
static_assert(sizeof head_adapter_text - 1 == 98);

vtr_shadn_sheet_record module_sheet;
bool module_sheet_loaded = false;

bool fail_sheet(vtr_shadn_sheet_record *out, const char *text, char *message, size_t message_size) {
    if (out) memset(out, 0, sizeof *out);
    if (message && message_size) snprintf(message, message_size, "%s", text);
    return false;
}

uint32_t rgb_at(const uint8_t *rgba, int width, int x, int y) {
    const uint8_t *p = rgba + 4 * (size_t(y) * width + x);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

struct palette_builder {
    uint32_t *colours;
    int count;
    // The colour's index, appending it when new; -1 when the palette is full.
    int index_of(uint32_t rgb) {
        for (int i = 0; i < count; i++)
            if ((colours[i] & 0xFFFFFF) == rgb) return i;
        if (count >= VTR_SHADN_COLOURS) return -1;
        colours[count] = 0xFF000000u | rgb;
        return count++;
    }
};

// One sheet frame in two passes over its 8x8 blocks: indexes 0..2 first,
// then 3..5. Both passes meet every colour, so the palette's order is the
// order of first meeting in the block scan.
bool decode_sheet_frame(int n, const uint8_t *sheet, uint32_t key1, uint32_t key2, palette_builder &palette,
                        vtr_shadn_frame &frame) {
    const vtr_shadn_frame_rect &rect = vtr_shadn_frame_table[n];
    for (int pass = 0; pass < 2; pass++) {
        for (int by = 0; by < rect.height; by += 8)
            for (int bx = 0; bx < rect.width; bx += 8)
                for (int row = by; row < by + 8 && row < rect.height; row++)
                    for (int col = bx; col < bx + 8 && col < rect.width; col++) {
                        int sx = rect.x + col, sy = rect.y + row;
                        if (n <= 3 && row >= VTR_SHADN_IDLE_LEG_ROW) {
                            sx = vtr_shadn_frame_table[0].x + col;
                            sy = vtr_shadn_frame_table[0].y + row;
                        }
                        const uint32_t rgb = rgb_at(sheet, VTR_SHADN_SHEET_W, sx, sy);
                        if (rgb == key1 || rgb == key2) continue;
                        const int index = palette.index_of(rgb);
                        if (index < 0) return false;
                        if ((pass == 0) == (index <= 2)) frame.pixels[row][col] = uint8_t(index + 1);
                    }
    }
    return true;
}

// The head image maps each pixel to the nearest palette entry closer than a
// squared distance of 13 (the first of equal ones).
bool decode_head_frame(const uint8_t *head, uint32_t key1, uint32_t key2, const palette_builder &palette,
                       vtr_shadn_frame &frame) {
    for (int row = 0; row < VTR_SHADN_HEAD_H; row++)
        for (int col = 0; col < VTR_SHADN_HEAD_W; col++) {
            const uint8_t *p = head + 4 * (size_t(row) * VTR_SHADN_HEAD_W + col);
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (p[3] == 0 || rgb == key1 || rgb == key2) continue;
            int best = -1, best_distance = 13;
            for (int i = 0; i < palette.count; i++) {
                const int dr = int(p[0]) - int(palette.colours[i] >> 16 & 0xFF);
                const int dg = int(p[1]) - int(palette.colours[i] >> 8 & 0xFF);
                const int db = int(p[2]) - int(palette.colours[i] & 0xFF);
                const int d = dr * dr + dg * dg + db * db;
                if (d < best_distance) best = i, best_distance = d;
            }
            if (best < 0) return false;
            frame.pixels[row][col] = uint8_t(best + 1);
        }
    return true;
}

}  // namespace

bool vtr_shadn_load_art_checked(vtr_shadn_sheet_record *out, const uint8_t *sheet, size_t sheet_length,
                                const uint8_t *head, size_t head_length, char *message, size_t message_size,
                                size_t expected_size, uint32_t expected_crc) {
    if (!out) return fail_sheet(nullptr, msg_missing, message, message_size);
    if (!sheet || !head || sheet_length != expected_size || head_length >= (size_t(1) << 31))
        return fail_sheet(out, msg_missing, message, message_size);
    if (crc32_buffer(sheet, sheet_length) != expected_crc) return fail_sheet(out, msg_revision, message, message_size);

    int sw = 0, sh = 0, hw = 0, hh = 0, channels = 0;
    uint8_t *sheet_rgba = stbi_load_from_memory(sheet, int(sheet_length), &sw, &sh, &channels, 4);
    uint8_t *head_rgba = stbi_load_from_memory(head, int(head_length), &hw, &hh, &channels, 4);
    bool ok = sheet_rgba && head_rgba && sw == VTR_SHADN_SHEET_W && sh == VTR_SHADN_SHEET_H &&
              hw == VTR_SHADN_HEAD_W && hh == VTR_SHADN_HEAD_H;
    if (!ok) {
        stbi_image_free(sheet_rgba);
        stbi_image_free(head_rgba);
        return fail_sheet(out, msg_dimensions, message, message_size);
    }

    memset(out, 0, sizeof *out);
    const uint32_t key1 = rgb_at(sheet_rgba, sw, VTR_SHADN_KEY1_X, VTR_SHADN_KEY1_Y);
    const uint32_t key2 = rgb_at(sheet_rgba, sw, VTR_SHADN_KEY2_X, VTR_SHADN_KEY2_Y);
    palette_builder palette{out->palette, 0};
    for (int n = 0; n < VTR_SHADN_FRAMES && ok; n++) {
        const vtr_shadn_frame_rect &rect = vtr_shadn_frame_table[n];
        vtr_shadn_frame &frame = out->frames[n];
        frame.width = rect.width;
        frame.height = rect.height;
        frame.anchor_x = rect.anchor ? rect.anchor : uint8_t(rect.width / 2);
        frame.offset = uint8_t(rect.v - rect.height + 11);
        ok = n == VTR_SHADN_HEAD_FRAME ? decode_head_frame(head_rgba, key1, key2, palette, frame)
                                       : decode_sheet_frame(n, sheet_rgba, key1, key2, palette, frame);
    }
    stbi_image_free(sheet_rgba);
    stbi_image_free(head_rgba);
    if (!ok || palette.count != VTR_SHADN_COLOURS) return fail_sheet(out, msg_palette, message, message_size);
    if (message && message_size) message[0] = 0;
    return true;
}

bool vtr_shadn_load_art(vtr_shadn_sheet_record *out, const uint8_t *sheet, size_t sheet_length, const uint8_t *head,
                        size_t head_length, char *message, size_t message_size) {
    return vtr_shadn_load_art_checked(out, sheet, sheet_length, head, head_length, message, message_size,
                                      VTR_SHADN_SHEET_BYTES, vtr_shadn_sheet_png_crc);
}

const vtr_shadn_sheet_record *vtr_shadn_art_decode(char *message, size_t message_size) {
    if (!module_sheet_loaded)
        module_sheet_loaded = vtr_shadn_load_art(&module_sheet, vtr_shadn_sheet_png, vtr_shadn_sheet_png_size,
                                                 vtr_shadn_head_png, vtr_shadn_head_png_size, message, message_size);
    else if (message && message_size)
        message[0] = 0;
    return module_sheet_loaded ? &module_sheet : nullptr;
}

const vtr_shadn_sheet_record *vtr_shadn_sheet() { return module_sheet_loaded ? &module_sheet : nullptr; }

bool vtr_shadn_art_digest(uint8_t out[32]) {
    uint8_t parts[96];
    sha256_digest(vtr_shadn_sheet_png, vtr_shadn_sheet_png_size, parts);
    sha256_digest(vtr_shadn_head_png, vtr_shadn_head_png_size, parts + 32);
    sha256_digest(reinterpret_cast<const uint8_t *>(head_adapter_text), sizeof head_adapter_text - 1, parts + 64);
    sha256_digest(parts, sizeof parts, out);
    return true;
}
