// The game's compose callback: the native picture built from the PPU's
// background, the terrain beyond the 256-pixel window, the frame's OAM and
// the capture latched at the sprite DMA. Every buffer is module-level and
// reused: nothing is allocated per frame.
#include <cstring>

#include "driver/modcall.h"
#include "driver/presentation.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/view/vtr_compose.h"
#include "game/enhancements/view/vtr_pose.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"
#include "machine/ppu.h"

namespace {

constexpr int NATIVE_W = 256, H = VTR_VIEW_HEIGHT;
constexpr uint32_t BLACK = 0xFF000000u;

// The PPU's background without sprites. vtr_view_compose_frame must fill it before the terrain or
// a seat is drawn, because both read it.
uint32_t background[NATIVE_W * H];
// Each seat is first composed at 256 columns here, then scaled into the frame.
uint32_t seat_pictures[2][NATIVE_W * H];

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }

// Draw mode 1 replaces all of the player's sprites; mode 2, tested by pose_head, replaces just the
// head.
bool pose_whole(const vtr_view_capture &cap) {
    return vtr_view_switches.reskin && cap.pose_valid && cap.pose.draw_mode == 1;
}
bool pose_head(const vtr_view_capture &cap) {
    return vtr_view_switches.reskin && cap.pose_valid && cap.pose.draw_mode == 2;
}

int sprite_height(const uint8_t *oam, int k) {
    const int y0 = oam[4 * k] + 1;
    return cyc_mod_line_sprite_16(y0 < 239 ? y0 : 239) ? 16 : 8;
}

// The frame's hardware sprites: the ones no object drew, then the native
// sprite record, when no-flicker or wide has a complete record; otherwise
// OAM as it stands with the player's sprites given to the pose.
void draw_sprites(uint32_t *frame, int width, int left, const vtr_view_capture &cap, bool whole) {
    const uint8_t *oam = cyc_machine_oam();
    // Must come before the first vtr_view_draw_sprite, which looks up these lines when no-flicker
    // is off.
    vtr_view_line_visibility(oam);
    // 64 means that no sprite is tagged with slot 0. Otherwise this is the first sprite of the
    // player, the place in OAM order where the whole pose goes.
    int player = 64;
    for (int k = 0; k < 64 && player == 64; k++)
        if (cap.part_tag[k] == 0) player = k;
    const bool native = (vtr_view_switches.noflicker || vtr_view_switches.wide) && vtr_sprites_ready();
    if (native) {
        memset(vtr_view_map.line_count, 0, sizeof vtr_view_map.line_count);
        int counted = 0;
        for (int k = 0; k < 64; k++) {
            if (cap.part_tag[k] != VTR_VIEW_NO_ACTOR) continue;
            // A meter sprite is left out of the picture but still counted below, since it took up
            // room on its lines in the game's own OAM.
            if (!vtr_hud_is_meter_sprite(oam + 4 * k)) vtr_view_draw_sprite(frame, width, left, k, oam);
            const int y0 = oam[4 * k] + 1;
            // y0 runs up to 256, so a sprite parked below the picture adds nothing to the counts.
            if (y0 >= H) continue;
            counted++;
            const int height = sprite_height(oam, k);
            for (int line = y0; line < y0 + height && line < H; line++) vtr_view_map.line_count[line]++;
        }
        // Gets the per-line counts and the total gathered above, so it can carry on from the
        // hardware sprites already placed.
        vtr_sprites_draw_extra(frame, width, left, cap.pose, whole, vtr_view_map.opaque, vtr_view_map.taken,
                               !vtr_view_switches.noflicker, vtr_view_map.line_count, counted);
    } else {
        for (int k = 0; k < 64; k++) {
            if (whole && cap.part_tag[k] == 0) {
                // Drawing the pose at the player's first sprite keeps OAM priority, as the first
                // writer of a pixel wins: sprites before it stay in front and those after it fall
                // behind. The player's other sprites are skipped.
                if (k == player) vtr_view_draw_pose(frame, width, left, cap.pose);
                continue;
            }
            if (!vtr_hud_is_meter_sprite(oam + 4 * k)) vtr_view_draw_sprite(frame, width, left, k, oam);
        }
    }
    // With no sprite tagged as the player's during a solo swap, the OAM loop has no place to put
    // the pose. It is drawn last, behind whatever is already taken.
    if (player == 64 && vtr_shadn_swapping()) vtr_view_draw_pose(frame, width, left, cap.pose);
}

}  // namespace

// True only while vtr_view_render_seat is at work, which sets the flag and drops it again.
bool vtr_view_stock_window() { return vtr_view_map.seat_view; }

// Rebuilds one seat's 256-column picture from the captured tiles at that seat's camera, then lays
// the sprites, the other seat and the HUD over it. It clears the shared maps, so two seats must be
// rendered one after the other.
void vtr_view_render_seat(uint32_t *target, int seat) {
    const vtr_view_capture &cap = vtr_view_latched;
    seat &= 1;
    const int32_t b = cap.view_camera_x[seat];
    vtr_view_maps_clear(NATIVE_W);
    vtr_view_map.seat_view = true;
    const uint8_t *ppu_opaque = cyc_ppu_bg_opaque_map();
    for (int j = 0; j < H; j++) {
        const int sy = cyc_mod_line_scroll_y(j) % 240;
        const bool shows = cyc_mod_line_mask(j) & 0x08;
        const int table = cyc_mod_line_bg_table(j);
        for (int c = 0; c < NATIVE_W; c++) {
            const size_t at = size_t(j) * NATIVE_W + c;
            // Without captured terrain the seat shows the PPU's background as it stands, with the
            // PPU's opaque map so that sprites behind it still work.
            if (cap.terrain_skipped) {
                target[at] = background[at];
                vtr_view_map.opaque[at] = ppu_opaque ? ppu_opaque[at] : 0;
                continue;
            }
            // The low three camera bits are the fine scroll. With b = 13 they are 5, so c = 0
            // shows bit 2 of column 0 and c = 3 starts column 1. At most (255 + 7) / 8 = 32, which
            // is why 33 columns are captured.
            const int column = (c + (b & 7)) / 8, row = sy / 8;
            // The backdrop stays where the tile is invalid or the line has its background switched
            // off; the opaque map is then still 0 from the clear.
            uint32_t colour = cyc_mod_palette_ram_rgb(0);
            if (column < VTR_VIEW_TERRAIN_COLUMNS && cap.tile_valid[seat][row][column] && shows) {
                const int address = table + 16 * cap.tile[seat][row][column] + (sy & 7);
                const int bit = 7 - ((c + (b & 7)) & 7);
                const int v = (cyc_mod_chr_read(uint16_t(address)) >> bit & 1) |
                              (cyc_mod_chr_read(uint16_t(address + 8)) >> bit & 1) << 1;
                // Pixel value 0 is the shared backdrop whatever the tile's palette, so it must not
                // index that palette.
                colour = cyc_mod_palette_ram_rgb(v ? 4 * cap.tile_palette[seat][row][column] + v : 0);
                vtr_view_map.opaque[at] = v != 0;
            }
            target[at] = colour;
        }
    }
    // Moves positions from the game's camera to the seat's. With the game at 300 and the seat at
    // 280 the shift is 20, so an object at screen column 50 lands at 70.
    const int shift = int(cap.camera_x) - b;
    vtr_sprites_draw_extra(target, NATIVE_W, shift, cap.pose, pose_whole(cap), vtr_view_map.opaque,
                           vtr_view_map.taken, !vtr_view_switches.noflicker, nullptr, 0);
    vtr_coop_draw_other_seat(target, NATIVE_W, shift, vtr_view_map.opaque, vtr_view_map.taken);
    vtr_hud_draw(target, NATIVE_W, H, seat);
    // Must be dropped here, or later full-frame sprites would ignore the PPU's left-column mask.
    vtr_view_map.seat_view = false;
}

// Fills the frame with both seats side by side (mode 1) or with one seat. On false the frame is
// untouched and the caller goes on with the ordinary picture.
bool vtr_view_compose_coop(uint32_t *frame, int width, int height) {
    const uint32_t mode = vtr_coop_view_mode();
    if (mode == 0 || !vtr_view_latched.terrain_captured || width < NATIVE_W || height != H) return false;
    if (mode == 1) {
        vtr_view_render_seat(seat_pictures[0], 0);
        vtr_view_render_seat(seat_pictures[1], 1);
        // Each picture is scaled by nearest column. At width 400, d is 200 and j = 50 reads source
        // column 64. An odd width gives the extra column to the right half, hence the separate
        // divisor.
        const int d = width / 2;
        for (int y = 0; y < H; y++)
            for (int j = 0; j < width; j++) {
                const int seat = j < d ? 0 : 1;
                const int source = seat == 0 ? j * NATIVE_W / d : (j - d) * NATIVE_W / (width - d);
                frame[size_t(y) * width + j] = seat_pictures[seat][size_t(y) * NATIVE_W + source];
            }
    } else {
        const int seat = mode == 3 ? 1 : 0;
        vtr_view_render_seat(seat_pictures[seat], seat);
        for (int y = 0; y < H; y++)
            for (int j = 0; j < width; j++)
                frame[size_t(y) * width + j] = seat_pictures[seat][size_t(y) * NATIVE_W + j * NATIVE_W / width];
    }
    // A co-op picture fills the whole width, so there is no margin beside it.
    cyc_presentation_override_margin(0);
    return true;
}

// Returns 1 when the frame has been composed here and 0 when it declines. The menu overlay is
// tried first and ends the work if it draws.
int vtr_view_compose_frame(uint32_t *frame, int width, int height, int, const uint32_t *stock, void *) {
    if (vtr_menu_draw_overlay(frame, width, height, stock)) return 1;
    // Outside normal play, by the same test vtr_hud_capture makes, the native picture is not
    // built.
    if (ram(0x03A0) != 4 || (ram(0x03B7) & 0x02)) return 0;
    const vtr_view_capture &cap = vtr_view_latched;
    // The background copy comes before the co-op composition because a seat with skipped terrain
    // reads it.
    if (vtr_coop_personal_view() && cyc_presentation_background_copy(background) &&
        vtr_view_compose_coop(frame, width, height))
        return 1;
    const bool whole = pose_whole(cap), head = pose_head(cap);
    const bool native = vtr_view_switches.noflicker && vtr_sprites_ready();
    // With no pose, capture, native sprites or wide view there is nothing to add to the stock
    // picture.
    if (!whole && !head && !vtr_coop_has_capture() && !native && !vtr_view_switches.wide) return 0;
    // The maps hold rows of at most VTR_VIEW_MAX_WIDTH, so a wider frame would run past them.
    if (width < NATIVE_W || width > VTR_VIEW_MAX_WIDTH || height != H || !frame) return 0;
    if (!cyc_presentation_background_copy(background)) return 0;
    vtr_wide_audit_frame(background);

    // Centres the 256 columns: a width of 400 gives 72.
    int left = (width - NATIVE_W) / 2;
    vtr_view_maps_clear(width);
    for (size_t i = 0, n = size_t(width) * H; i < n; i++) frame[i] = BLACK;
    // The opaque map is shifted by the same `left` as the picture, so that the test for sprites
    // behind the background looks at the matching pixel.
    const uint8_t *ppu_opaque = cyc_ppu_bg_opaque_map();
    for (int y = 0; y < H; y++) {
        memcpy(frame + size_t(y) * width + left, background + size_t(y) * NATIVE_W, NATIVE_W * sizeof(uint32_t));
        if (ppu_opaque)
            memcpy(vtr_view_map.opaque + size_t(y) * width + left, ppu_opaque + size_t(y) * NATIVE_W, NATIVE_W);
    }
    // Takes `left` by address and may move it, so it must run before the sprites, the other seat
    // and the margin use the value.
    if (vtr_view_switches.wide) vtr_wide_draw_terrain(frame, width, background, vtr_view_map.opaque, &left);
    // The order sets the priority. The other seat respects the maps this fills, and the HUD comes
    // after both, on top.
    draw_sprites(frame, width, left, cap, whole);
    vtr_coop_draw_other_seat(frame, width, left, vtr_view_map.opaque, vtr_view_map.taken);
    vtr_hud_draw(frame, width, H, -1);
    cyc_presentation_override_margin(left);
    return 1;
}
