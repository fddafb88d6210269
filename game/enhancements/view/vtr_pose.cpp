// Shadon's pose in the composed frame. The sheet's frames face left; the
// vertical offset byte puts the frame's bottom near the object's y. Rows
// outside 0..239 are never drawn: a teleport, the signed offset or a flip
// can move the pose above the top of the screen.
#include "game/enhancements/view/vtr_pose.h"

#include <cstring>

#include "driver/modcall.h"
#include "game/enhancements/view/vtr_art.h"

// Shared by the pose, the hardware sprites and the other composers. Rows lie `width` bytes apart,
// so a change of frame width needs vtr_view_maps_clear before anything is drawn.
vtr_view_maps vtr_view_map;

namespace {

bool line_shows_sprites(int line) { return (cyc_mod_line_mask(line) & 0x10) != 0; }
bool line_shows_left_sprites(int line) { return (cyc_mod_line_mask(line) & 0x04) != 0; }

// Rows [row_from, row_to) of sheet frame `n`, placed by `frame_of_offsets`'
// anchor and vertical offset.
void draw_rows(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose, const vtr_shadn_frame &sheet_frame,
               const vtr_shadn_frame &placement, int row_from, int row_to) {
    // The offset byte is signed: $F8 means 8 lines up.
    const int anchor = placement.anchor_x, offset = int8_t(placement.offset);
    for (int r = row_from; r < row_to && r < sheet_frame.height; r++) {
        const int y = pose.vflip ? pose.y - r - offset : pose.y + r + offset + 1;
        if (y < 0 || y >= VTR_VIEW_HEIGHT || !line_shows_sprites(y)) continue;
        const bool left_shown = vtr_view_map.seat_view || line_shows_left_sprites(y);
        for (int c = 0; c < sheet_frame.width; c++) {
            // 0 is transparent, so sheet pixels are one above their palette index; hence the v - 1
            // below.
            const uint8_t v = sheet_frame.pixels[r][c];
            if (!v) continue;
            // Mirrors about the anchor: with anchor 12, column 10 falls at x - 2 facing left and x
            // + 1 facing right. The extra 1 makes the anchor column fall just left of x.
            const int x = left + pose.x + (pose.facing_right ? anchor - c - 1 : c - anchor);
            if (x < 0 || x >= width || (x <= 7 && !left_shown)) continue;
            const size_t at = size_t(y) * width + x;
            if (vtr_view_map.taken[at]) continue;
            vtr_view_map.taken[at] = 1;
            if (pose.behind && vtr_view_map.opaque[at]) continue;
            frame[at] = vtr_view_pose_color(v - 1, pose);
        }
    }
}

}  // namespace

void vtr_view_maps_clear(int width) {
    // A width out of range clears the maps completely instead of writing past them.
    if (width < 0 || width > VTR_VIEW_MAX_WIDTH) width = VTR_VIEW_MAX_WIDTH;
    memset(vtr_view_map.opaque, 0, size_t(width) * VTR_VIEW_HEIGHT);
    memset(vtr_view_map.taken, 0, size_t(width) * VTR_VIEW_HEIGHT);
    // Lets the next head-only player sprite draw the head again. The visibility and line counts
    // are not touched here.
    vtr_view_map.head_drawn = false;
}

void vtr_view_line_visibility(const uint8_t *oam) {
    // Counts sprites per line in OAM order, including those already past the limit: the ninth
    // finds 8 and is marked hidden.
    uint8_t met[VTR_VIEW_HEIGHT] = {};
    memset(vtr_view_map.visible, 0, sizeof vtr_view_map.visible);
    for (int k = 0; k < 64; k++) {
        const int y0 = oam[4 * k] + 1;
        const int height = cyc_mod_line_sprite_16(y0 < 239 ? y0 : 239) ? 16 : 8;
        for (int line = y0; line < y0 + height && line < VTR_VIEW_HEIGHT; line++) {
            vtr_view_map.visible[k][line] = met[line] < 8;
            met[line]++;
        }
    }
}

uint32_t vtr_view_pose_color(int index, const vtr_shadn_pose &pose) {
    const vtr_shadn_sheet_record *sheet = vtr_shadn_sheet();
    if (!sheet || index < 0 || index >= VTR_SHADN_COLOURS) return 0xFF000000u;
    const uint32_t c = sheet->palette[index];
    // Checked before the normal sheet colours, because a faded-out player must be black in them
    // too.
    if (pose.palette[1] == 0x0F && pose.palette[2] == 0x0F && pose.palette[3] == 0x0F) return 0xFF000000u;
    if (!pose.not_shadon && pose.weapon == 0 && pose.charge <= 35) return c;
    const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    // Mid greys stand for the suit's main colour. Pure black fails r >= 33 and is handled below;
    // near-white keeps its sheet colour.
    if (r == g && g == b && r >= 33 && r <= 239) return cyc_mod_color_rgb(pose.palette[2] & 0x3F);
    // Red must outweigh green and blue together: 200, 40, 60 passes, 200, 120, 90 does not.
    if (r > 64 && g + b < r) return cyc_mod_color_rgb(pose.palette[3] & 0x3F);
    if (r == 0 && g == 0 && b == 0) return cyc_mod_color_rgb(pose.palette[1] & 0x3F);
    return c;
}

void vtr_view_draw_pose(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose) {
    const vtr_shadn_sheet_record *sheet = vtr_shadn_sheet();
    // Without a decoded sheet, or with a frame number beyond it, nothing is drawn.
    if (!sheet || pose.frame >= VTR_SHADN_FRAMES) return;
    const vtr_shadn_frame &f = sheet->frames[pose.frame];
    draw_rows(frame, width, left, pose, f, f, 0, f.height);
}

void vtr_view_draw_pose_full(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose) {
    vtr_view_draw_pose(frame, width, left, pose);
}

void vtr_view_draw_pose_head(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose) {
    const vtr_shadn_sheet_record *sheet = vtr_shadn_sheet();
    if (!sheet || pose.draw_mode != 2) return;
    draw_rows(frame, width, left, pose, sheet->frames[0], sheet->frames[0], 8, 20);
}

bool vtr_view_pose_covers(const vtr_shadn_pose &pose, int x, int y) {
    if (pose.draw_mode != 2) return false;
    const int dx = pose.facing_right ? pose.x - x - 1 : x - pose.x;
    const int dy = pose.vflip ? pose.y - y : y - pose.y - 1;
    return dx >= -8 && dx <= 8 && dy >= -13 && dy <= -1;
}
