// Widescreen terrain: the game draws 256 pixels of its world; for wider
// pictures the module decodes the stage's level data from its private copy
// of the ROM and the live RAM and draws the columns on either side itself,
// within the bounds of the stage section that holds the camera. The same
// decoding gives co-op its stage bounds and terrain, and a QA option
// compares it with the PPU's picture every frame.
#include <cstdio>
#include <cstring>

#include "driver/modcall.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"
#include "machine/ppu.h"

namespace {

constexpr int NATIVE_W = 256, H = 240;
constexpr uint32_t BLACK = 0xFF000000u;

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }
// Low byte first, as the 6502 stores pointers.
uint16_t ram16(uint16_t low) { return uint16_t(ram(uint16_t(low + 1)) << 8 | ram(low)); }
// A page of 256 pixels and an offset in it: page 3 and offset 0x20 give world X 800.
int32_t camera() { return ram(0x0057) << 8 | ram(0x0056); }

// The authored-object tables' bytes: banks 58 and 59 by address.
uint8_t table_byte(uint32_t address) { return vtr_prg_copy_byte(address <= 0x9FFF ? 58 : 59, address); }

// The four tables' addresses and length, when they are laid out as the game's are.
bool object_tables(uint32_t t[4], int *n) {
    t[0] = ram16(0x0074);
    t[1] = ram16(0x0078);
    t[2] = ram16(0x007C);
    t[3] = ram16(0x007E);
    // The four tables lie back to back with one byte per object, so the distance between two of
    // them is the object count. Tables at 0x9000, 0x9020, 0x9040 and 0x9060 hold 32 objects;
    // unequal distances mean the pointers are not usable now.
    const int length = int(t[1]) - int(t[0]);
    if (!(t[0] & 0x8000) || length < 1 || length > 128) return false;
    if (int(t[2]) - int(t[1]) != length || int(t[3]) - int(t[2]) != length || t[3] + length > 0xC000) return false;
    *n = length;
    return true;
}

// A tile's pattern value at column `column` (0 left) of row `row`.
int pattern_value(int table, int tile, int row, int column) {
    // A tile takes 16 bytes, eight for the low bit plane and eight for the high one, with the
    // leftmost pixel in bit 7. Row 2 of tile 3 reads table + 50 and table + 58.
    const int address = table + 16 * tile + row;
    const int bit = 7 - column;
    return (cyc_mod_chr_read(uint16_t(address)) >> bit & 1) | (cyc_mod_chr_read(uint16_t(address + 8)) >> bit & 1) << 1;
}

FILE *audit_file = nullptr;
bool audit_printed = false;

}  // namespace

// The tables hold, in order, the page, the X within the page, the parameter and the kind. A page
// of 128 or more fails like an index past the end, so callers can loop until false. A null out
// only asks whether the entry exists.
bool vtr_stage_object(int index, vtr_stage_object_rec *out) {
    uint32_t t[4];
    int n = 0;
    if (!object_tables(t, &n) || index < 0 || index >= n) return false;
    const uint8_t page = table_byte(t[0] + index);
    if (page >= 128) return false;
    if (out) {
        out->kind = table_byte(t[3] + index);
        out->parameter = table_byte(t[2] + index);
        out->world_x = uint16_t(table_byte(t[1] + index) + 256 * page);
    }
    return true;
}

// Walks the object list for marker entries and finds the section holding the camera's page. A
// section is either a span between a code 1 and a code 2 marker or the single page of another
// marker. The results are written only on success, and either pointer may be null.
bool vtr_stage_bounds(int32_t *left, int32_t *right) {
    if (ram(0x0051) > 15 || ram(0x0058) || ram(0x0059)) return false;
    uint32_t t[4];
    int n = 0;
    if (!object_tables(t, &n)) return false;
    const int camera_page = ram(0x0057);
    int open = -1;
    for (int i = 0; i < n; i++) {
        const int v = table_byte(t[0] + i);
        if (v >= 128) return false;
        if (table_byte(t[3] + i) != 0x80) continue;
        const int w = table_byte(t[2] + i);
        // The script addresses are split into a low-byte table at 0x82EB and a high-byte table at
        // 0x836B, exactly 128 bytes apart; a larger number would read from the wrong one.
        if (w >= 128) return false;
        const uint32_t script = uint32_t(vtr_prg_copy_byte(57, 0x836B + w) << 8 | vtr_prg_copy_byte(57, 0x82EB + w));
        int code = -1;
        if (script >= 0x8000 && script <= 0x9FFF) {
            code = vtr_prg_copy_byte(57, script);
            // A first byte of 0x80 or more is not the code itself; the code then sits two bytes
            // further on.
            if (code >= 0x80) code = vtr_prg_copy_byte(57, script + 2);
        }
        int found = -1;
        if (code == 1) {
            open = v;
            continue;
        }
        // With code 1 on page 3, code 2 on page 6 and the camera on page 4, the section runs from
        // 768 to 1792; the right bound is exclusive, so page 6 counts whole.
        if (code == 2 && open >= 0 && camera_page >= open && camera_page <= v) found = open;
        else if (code >= 0 && code != 2 && v == camera_page) found = v;
        if (found >= 0) {
            if (left) *left = found * 256;
            if (right) *right = (v + 1) * 256;
            return true;
        }
        // Any marker other than code 1 ends the pending span, so a later code 2 cannot pair with
        // an opening that lies before it.
        open = -1;
    }
    return false;
}

bool vtr_wide_window(int width, int32_t *camera_out, int32_t *edge_out, int32_t *left_out, int32_t *right_out) {
    int32_t left = 0, right = 0;
    if (width < NATIVE_W || width > 864 || ram(0x0060) || !vtr_stage_bounds(&left, &right)) return false;
    const int32_t cam = camera();
    // Centres the game's screen: at width 426 the edge lies 85 pixels left of the camera, so
    // camera 800 gives 715.
    int32_t edge = cam - (width - NATIVE_W) / 2;
    if (right - left < width) {
        // A section narrower than the picture is centred instead, with the overhang shared by both
        // sides. Section 512 to 768 at width 426 is 170 short, so the edge is 512 - 85 = 427.
        edge = left - (left + width - right) / 2;
    } else {
        if (edge < left) edge = left;
        if (edge > right - width) edge = right - width;
    }
    if (camera_out) *camera_out = cam;
    if (edge_out) *edge_out = edge;
    if (left_out) *left_out = left;
    if (right_out) *right_out = right;
    return true;
}

// Goes from a 32-pixel block to its 16-pixel quarter and then to the 8-pixel tile inside that.
// World X 1000 and Y 100 read map offset 3 * 256 + 31, quarter 0 and tile quadrant 1. The four
// results are the tile, its palette, the quarter's number and the raw attribute byte.
bool vtr_terrain_tile(int32_t wx, int32_t sy, uint8_t out[4]) {
    const uint8_t stage = ram(0x0051), metatile_bank = ram(0x006E), map_bank = ram(0x006F);
    if (stage >= 16 || metatile_bank >= 64 || map_bank >= 64 || wx < 0 || wx > 8191 || sy < 0 || sy > 255)
        return false;
    const uint32_t map = ram16(0x0052);
    // The map spans 8 rows of 256 blocks, 0x800 bytes, so a start of at most 0xB800 keeps the last
    // read at 0xBFFF.
    if (map < 0xA000 || map > 0xB800) return false;
    const uint8_t block = vtr_prg_copy_byte(map_bank, map + (sy / 32) * 256 + wx / 32);
    const int q = ((wx >> 4) & 1) | (((sy >> 4) & 1) << 1);
    const uint8_t o = vtr_prg_copy_byte(metatile_bank, (ram16(0x0066) & 0xFFFC) + 4 * block + q);
    // A RAM bit chosen by the quarter's number switches it to a second set of tiles and
    // attributes, so the result depends on live state as well as on the stage.
    const bool alternate = (vtr_prg_copy_byte(62, 0xDFB1 + (o & 7)) & ram(uint16_t(0x0340 + (o >> 3)))) != 0;
    const int u = vtr_prg_copy_byte(62, 0xDF61 + stage);
    const uint8_t attribute = vtr_prg_copy_byte(metatile_bank, (alternate ? 0x9F00 : (u + 4) * 256) + o);
    const int quadrant = ((wx >> 3) & 1) | (((sy >> 3) & 1) << 1);
    out[0] = vtr_prg_copy_byte(metatile_bank, (quadrant + (alternate ? 155 : u)) * 256 + ram(0x0062) + o);
    out[1] = attribute & 3;
    out[2] = o;
    out[3] = attribute;
    return true;
}

bool vtr_wide_draw_terrain(uint32_t *frame, int width, const uint32_t *native, uint8_t *opaque, int *margin_out) {
    int32_t cam = 0, edge = 0, left = 0, right = 0;
    if (width <= NATIVE_W || width > 864 || ram(0x0060) || !vtr_wide_window(width, &cam, &edge, &left, &right))
        return false;
    // The columns left of the game's own picture. At the section's left end it is 0 and the whole
    // extra width falls on the right.
    const int margin = cam - edge;
    if (margin_out) *margin_out = margin;
    const uint8_t *ppu_opaque = cyc_ppu_bg_opaque_map();
    for (int y = 0; y < H; y++) {
        const int scroll = cyc_mod_line_scroll_x(y), line_y = cyc_mod_line_scroll_y(y) % 240;
        // World X of the line's first native pixel. The scroll repeats every 512 pixels, so its
        // distance from the camera is taken as -256 to 255: for camera 800, whose low nine bits
        // are 288, scroll 288 gives 800 and scroll 300 gives 812.
        const int32_t base = cam + ((256 - (cam & 0x1FF) + scroll) & 0x1FF) - 256;
        const uint8_t mask = cyc_mod_line_mask(y);
        const int table = cyc_mod_line_bg_table(y);
        // line_y is fixed along the row, so one decode serves all eight pixels of a tile column.
        int32_t cached_column = -1;
        bool cached_ok = false;
        uint8_t tile[4] = {};
        for (int k = 0; k < width; k++) {
            const size_t at = size_t(y) * width + k;
            const int i = k - margin;
            // Native pixels are copied as they are, except the leftmost eight when the PPU blanks
            // the background there: with a margin beside them they would show as a gap, so they
            // are decoded too.
            if (i >= 0 && i < NATIVE_W && !(i < 8 && !(mask & 0x02) && margin > 0)) {
                frame[at] = native[y * NATIVE_W + i];
                opaque[at] = ppu_opaque ? ppu_opaque[y * NATIVE_W + i] : 0;
                continue;
            }
            frame[at] = BLACK;
            opaque[at] = 0;
            const int32_t wx = base + i;
            if (wx < left || wx >= right) continue;
            if (wx >> 3 != cached_column) {
                cached_column = wx >> 3;
                cached_ok = vtr_terrain_tile(wx, line_y, tile);
            }
            if (!cached_ok || !(mask & 0x08)) continue;
            const int v = pattern_value(table, tile[0], line_y & 7, wx & 7);
            // Value 0 is transparent and shows the shared backdrop, entry 0, whatever the tile's
            // palette.
            frame[at] = cyc_mod_palette_ram_rgb(v ? 4 * tile[1] + v : 0);
            opaque[at] = v != 0;
        }
    }
    return true;
}

// ---- World audit ---------------------------------------------------------------------------------

bool vtr_wide_audit_open(const char *path) {
    // A new path replaces the running log, and a null path just closes it and returns false.
    if (audit_file) fclose(audit_file);
    audit_file = path ? fopen(path, "w") : nullptr;
    audit_printed = false;
    if (!audit_file) return false;
    fputs("frame,stage,camera,compared,mismatched,native_edge_pixels\n", audit_file);
    fflush(audit_file);
    return true;
}

void vtr_wide_audit_frame(const uint32_t *native) {
    if (!audit_file || !native || ram(0x03A0) != 4 || (ram(0x03B7) & 0x02)) return;
    const uint8_t stage = ram(0x0051);
    if (stage > 15 || ram(0x0058) || ram(0x0059)) return;
    const int32_t cam = camera();
    int compared = 0, mismatched = 0, edge_pixels = 0, printed = 0;
    for (int y = 0; y < H; y++) {
        // The same signed wrap of the scroll distance as in vtr_wide_draw_terrain.
        int s = (cyc_mod_line_scroll_x(y) - (cam & 0x1FF)) & 0x1FF;
        if (s >= 256) s -= 512;
        const int line_y = cyc_mod_line_scroll_y(y) % 240;
        const uint8_t mask = cyc_mod_line_mask(y);
        const int table = cyc_mod_line_bg_table(y);
        for (int x = 0; x < NATIVE_W; x++) {
            const int32_t wx = cam + s + x;
            uint8_t tile[4];
            if (!vtr_terrain_tile(wx, line_y, tile)) continue;
            compared++;
            const bool shown = (mask & 0x08) && (x >= 8 || (mask & 0x02));
            const int v = shown ? pattern_value(table, tile[0], line_y & 7, wx & 7) : 0;
            const uint32_t decoded = cyc_mod_palette_ram_rgb(v ? 4 * tile[1] + v : 0);
            const uint32_t pixel = native[y * NATIVE_W + x];
            if (decoded == pixel) continue;
            mismatched++;
            int live_tile = -1, live_palette = -1;
            // Near either side the live nametable is read too. When it differs from the decoded
            // tile but explains the pixel, the PPU was showing nametable contents other than the
            // level data, which is counted apart.
            if (x < 16 || x >= 240) {
                const int nx = wx & 255;
                const uint16_t nt = (wx >> 8) & 1 ? 0x2400 : 0x2000;
                live_tile = cyc_mod_nametable_read(uint16_t(nt + (line_y / 8) * 32 + nx / 8));
                const uint8_t attribute = cyc_mod_nametable_read(uint16_t(nt + 0x3C0 + (line_y / 32) * 8 + nx / 32));
                live_palette = attribute >> ((((line_y / 16) & 1) * 4) + (((nx / 16) & 1) * 2)) & 3;
                const int lv = shown ? pattern_value(table, live_tile, line_y & 7, wx & 7) : 0;
                const bool same = live_tile == tile[0] && live_palette == tile[1];
                if (!same && cyc_mod_palette_ram_rgb(lv ? 4 * live_palette + lv : 0) == pixel) edge_pixels++;
            }
            if (!audit_printed && printed < 12) {
                printed++;
                fprintf(stderr,
                        "terrain mismatch x=%d y=%d wx=%d sy=%d tile=%02x pal=%u live_tile=%02x live_pal=%u "
                        "decoded=%08x native=%08x\n",
                        x, y, int(wx), line_y, tile[0], unsigned(tile[1]), unsigned(live_tile & 0xFF),
                        unsigned(live_palette & 0xFF), decoded, pixel);
            }
        }
    }
    // Set after the whole picture, so the printed details, at most 12, come from the first frame
    // that mismatches.
    if (mismatched && !audit_printed) {
        audit_printed = true;
        fflush(stderr);
    }
    fprintf(audit_file, "%u,%u,%d,%d,%d,%d\n", cyc_frame_count, unsigned(stage), int(cam), compared, mismatched,
            edge_pixels);
    fflush(audit_file);
}
