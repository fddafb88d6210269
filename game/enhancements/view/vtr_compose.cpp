// Hardware sprites in the composed frame. The taken map is set before the
// behind-background test, as the PPU's sprite priority does: a sprite
// behind the background still hides later sprites there.
#include "game/enhancements/view/vtr_compose.h"

#include "driver/modcall.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/view/vtr_pose.h"

namespace {

// RAM $0048: how far the game has faded the picture out.
constexpr uint16_t FADE = 0x0048;

// Palettes 0 and 1 of low-numbered objects take the captured seat palette in co-op. The attribute
// bit 1 test keeps the index below 8, the size of that palette: palette 1 with v = 3 gives 7.
// Other sprites use the PPU's palette RAM.
uint32_t sprite_colour(uint8_t tag, uint8_t attribute, int v) {
    const vtr_view_capture &cap = vtr_view_latched;
    if (!vtr_view_switches.coop || !cap.pose_valid || tag > 7 || (attribute & 2))
        return cyc_mod_palette_ram_rgb(16 + 4 * (attribute & 3) + v);
    // The fade is subtracted here because the captured bytes come without it. With a fade of $10,
    // $26 becomes $16, while $06 goes below zero and becomes black, $0F.
    const int c = int(cap.pose.palette[4 * (attribute & 3) + v]) - int(cyc_mod_peek(FADE));
    return cyc_mod_color_rgb(c < 0 ? 0x0F : c & 0x3F);
}

}  // namespace

void vtr_view_draw_sprite(uint32_t *frame, int width, int left, int k, const uint8_t *oam) {
    if (k < 0 || k > 63) return;
    const vtr_view_capture &cap = vtr_view_latched;
    const uint8_t *s = oam + 4 * k;
    const int y0 = s[0] + 1, tile = s[1], attribute = s[2], sx = s[3];
    const uint8_t tag = cap.part_tag[k];
    const bool head_only = tag == 0 && vtr_view_switches.reskin && cap.pose_valid && cap.pose.draw_mode == 2;
    // The head goes in before this sprite's own pixels, so it claims its places in the taken map
    // first. The flag stops the player's later sprites from drawing it again.
    if (head_only && !vtr_view_map.head_drawn) {
        vtr_view_draw_pose_head(frame, width, left, cap.pose);
        vtr_view_map.head_drawn = true;
    }
    const bool tall = cyc_mod_line_sprite_16(y0 < 239 ? y0 : 239);
    const int height = tall ? 16 : 8;
    for (int line = y0; line < y0 + height && line < VTR_VIEW_HEIGHT; line++) {
        // Reads the map that vtr_view_line_visibility fills, so that must have run on the same OAM
        // when no-flicker is off.
        if (!vtr_view_switches.noflicker && !vtr_view_map.visible[k][line]) continue;
        const uint8_t mask = cyc_mod_line_mask(line);
        if (!(mask & 0x10)) continue;
        int r = line - y0;
        if (attribute & 0x80) r = height - 1 - r;
        // For 8x16 sprites bit 0 of the tile picks the pattern table and r / 8 steps to the lower
        // tile. Tile $41 at r = 10 gives $1000 + $41 * 16 + 2 = $1412.
        const int address = tall ? (tile & 1) * 0x1000 + ((tile & 0xFE) + r / 8) * 16 + r % 8
                                 : cyc_mod_line_sprite_table(line) + tile * 16 + r;
        const uint8_t low = cyc_mod_chr_read(uint16_t(address)), high = cyc_mod_chr_read(uint16_t(address + 8));
        for (int column = 0; column < 8; column++) {
            const int bit = attribute & 0x40 ? column : 7 - column;
            const int v = (low >> bit & 1) | (high >> bit & 1) << 1;
            if (!v) continue;
            const int x = left + sx + column;
            if (x < 0 || x >= width) continue;
            if (x <= 7 && !vtr_view_map.seat_view && !(mask & 0x04)) continue;
            if (head_only && vtr_view_pose_covers(cap.pose, x - left, line)) continue;
            const size_t at = size_t(line) * width + x;
            if (vtr_view_map.taken[at]) continue;
            vtr_view_map.taken[at] = 1;
            if ((attribute & 0x20) && vtr_view_map.opaque[at]) continue;
            frame[at] = sprite_colour(tag, uint8_t(attribute), v);
        }
    }
}
