// Native sprites: at the end of the game's object drawing the module runs
// the game's drawing routine once more for every active object, inside one
// isolated scope, and records every sprite the routine writes, with its
// pattern pixels and colours, up to 4,096 of them. The composition draws the
// record without the hardware's eight-per-line limit and beyond the
// 256-pixel window. A frame that writes more than the record holds stays
// incomplete, and the hardware sprites are shown instead.
#include "game/enhancements/view/vtr_sprites.h"

#include <cstring>

#include "driver/modcall.h"
#include "driver/state.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/view/vtr_pose.h"
#include "game/enhancements/view/vtr_twin.h"
#include "game/enhancements/vtr_internal.h"

// The build fills this record through the part hook, and vtr_sprites_latch then copies it whole
// into vtr_sprites_latched. Drawing and vtr_sprites_ready read the latched copy, so a half-built
// frame does not reach the picture.
vtr_sprite_record vtr_sprites_working;
vtr_sprite_record vtr_sprites_latched;

namespace {

const char magic[4] = {'V', 'R', 'S', '2'};
constexpr uint16_t TYPE = 0x03A0, FLAGS = 0x03B7, LAYER = 0x04B4, X_HIGH = 0x046F, X_LOW = 0x0486, BANK = 0x0458;
constexpr uint16_t SLOT_ORDER = 0x07D9, CAMERA_LOW = 0x00F7, OAM = 0x0200;

int32_t native_on = 0;
bool capturing = false;
bool player_recorded = false;
bool overflow = false;
uint8_t drawing_slot = 0;
int32_t drawing_world_x = 0;

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }

void hide_oam() {
    for (int i = 0; i < 64; i++) cyc_mod_poke(uint16_t(OAM + 4 * i), 0xF0);
}

// Checks what drawing relies on: count bounds the entry loop, and a pixel value picks one of four
// colours. Entries past count are not examined.
bool record_ok(const vtr_sprite_record &r) {
    if (memcmp(r.magic, magic, 4) || r.count > VTR_SPRITES_MAX || r.complete > 1 || r.wide > 1) return false;
    for (int i = 0; i < r.count; i++) {
        const vtr_sprite_entry &e = r.entry[i];
        if (e.slot > 22 || e.y1 > 239) return false;
        for (uint8_t c : e.colour)
            if (c > 63) return false;
        for (uint8_t p : e.pixel)
            if (p > 3) return false;
    }
    return true;
}

}  // namespace

void vtr_sprites_set_enabled(bool on) { native_on = on ? 1 : 0; }

bool vtr_sprites_ready() { return native_on && vtr_sprites_latched.complete; }

void vtr_sprites_reset() {
    memset(&vtr_sprites_working, 0, sizeof vtr_sprites_working);
    memset(&vtr_sprites_latched, 0, sizeof vtr_sprites_latched);
    capturing = false;
}

void vtr_sprites_latch() { vtr_sprites_latched = vtr_sprites_working; }

bool vtr_sprites_build_frame() {
    vtr_sprite_record &w = vtr_sprites_working;
    // Cleared before the early returns, so a frame that cannot be rebuilt latches as incomplete
    // instead of repeating the previous one.
    memset(&w, 0, sizeof w);
    if (!native_on || cyc_mod_in_isolation() || ram(TYPE) != 4 || (ram(FLAGS) & 0x02)) return false;
    w.wide = vtr_wide_active() ? 1 : 0;
    w.camera_x = uint16_t(ram(0x0057) << 8 | ram(0x0056));
    if (!cyc_mod_isolate_begin()) return false;
    capturing = true;
    player_recorded = overflow = false;
    // Hooks have to run inside the scope, since the part hooks hand each written sprite to
    // vtr_sprites_on_part.
    cyc_mod_allow_hooks(1);
    bool ok = true;
    // Walks the order table from its last entry to its first. This order becomes the priority when
    // drawing, where the first recorded sprite to reach a pixel keeps it.
    for (int n = 22; n >= 0 && ok && !overflow; n--) {
        const uint8_t c = ram(uint16_t(SLOT_ORDER + n));
        // The object tables hold 23 bytes each (X_HIGH + 23 is X_LOW), so a larger index would
        // read the next table; the frame is given up as incomplete.
        if (c > 22) {
            overflow = true;
            break;
        }
        if (ram(uint16_t(TYPE + c)) == 0 || (ram(uint16_t(FLAGS + c)) & 0x03) || ram(uint16_t(LAYER + c))) continue;
        const int32_t world_x = ram(uint16_t(X_HIGH + c)) << 8 | ram(uint16_t(X_LOW + c));
        uint8_t o = 128;
        if (w.wide) {
            // Puts the object 128 pixels from the camera wherever it is in the world. With world_x
            // 0x0345 the camera low byte becomes 0xC5, and 0x45 - 0xC5 wraps to 0x80, the 128
            // already in o.
            cyc_mod_poke(CAMERA_LOW, uint8_t(world_x - 128));
        } else {
            o = uint8_t(ram(uint16_t(X_LOW + c)) - ram(CAMERA_LOW));
            if (o < 4) continue;
        }
        cyc_mod_regs regs = {};
        regs.y = ram(uint16_t(BANK + c));
        ok = cyc_mod_call(0xCBC0, &regs);
        hide_oam();
        cyc_mod_poke(0x008C, 0);
        cyc_mod_poke(0x0000, o);
        if (!ok) break;
        // Set before the drawing call because the part hook reads both values while that call
        // runs.
        drawing_slot = c;
        drawing_world_x = world_x;
        regs = {};
        regs.x = c;
        ok = cyc_mod_call(0xE2A9, &regs);
    }
    capturing = false;
    cyc_mod_allow_hooks(0);
    cyc_mod_isolate_end();
    if (!ok || overflow) {
        w.complete = 0;
        return false;
    }
    w.complete = 1;
    return player_recorded;
}

void vtr_sprites_on_part() {
    if (!capturing || !cyc_mod_in_isolation()) return;
    vtr_sprite_record &w = vtr_sprites_working;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    // X already points past the sprite just written, so its four bytes start at X - 4. The cast
    // handles the wrap: X = 0 gives 252, the 64th entry.
    const uint8_t a = uint8_t(regs.x - 4);
    const uint8_t b = ram(uint16_t(OAM + a));
    if (b < 239) {
        if (w.count >= VTR_SPRITES_MAX) {
            overflow = true;
        } else {
            vtr_sprite_entry &e = w.entry[w.count++];
            memset(&e, 0, sizeof e);
            const uint8_t attribute = ram(uint16_t(OAM + a + 2));
            // Undoes the 128-pixel placement: OAM x 120 for an object at world x 837 becomes 829.
            e.x = int16_t(ram(uint16_t(OAM + a + 3)) + (w.wide ? drawing_world_x - 128 : 0));
            e.y1 = uint8_t(b + 1);
            e.slot = drawing_slot;
            e.attribute = attribute;
            for (int i = 0; i < 4; i++) e.colour[i] = ram(uint16_t(0x0370 + 4 * (attribute & 3) + i)) & 0x3F;
            // A pattern is 16 bytes: eight rows of the low bit plane, then eight of the high one.
            // Flips are resolved here, so drawing can read the pixels in order.
            const int address = cyc_mod_line_sprite_table(b + 1) + ram(uint16_t(OAM + a + 1)) * 16;
            for (int r = 0; r < 8; r++) {
                const int row = attribute & 0x80 ? 7 - r : r;
                const uint8_t low = cyc_mod_chr_read(uint16_t(address + row));
                const uint8_t high = cyc_mod_chr_read(uint16_t(address + row + 8));
                for (int c = 0; c < 8; c++) {
                    const int bit = attribute & 0x40 ? c : 7 - c;
                    e.pixel[8 * r + c] = uint8_t((low >> bit & 1) | (high >> bit & 1) << 1);
                }
            }
            if (drawing_slot == 0) player_recorded = true;
        }
    }
    // The game's 64-entry buffer has wrapped: its routine would stop here.
    if (regs.x == 0 && !overflow) {
        // Clearing the zero flag lets the routine carry on past the wrap. Reusing the buffer loses
        // nothing, as each sprite was recorded when written.
        regs.p &= uint8_t(~0x02);
        cyc_mod_set_regs(&regs);
    }
}

void vtr_sprites_draw_extra(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose, bool whole,
                            const uint8_t *opaque, uint8_t *taken, bool line_limit, uint8_t *line_counters,
                            int counted) {
    const vtr_sprite_record &r = vtr_sprites_latched;
    if (!native_on || !r.complete || !frame) return;
    uint8_t own_counters[VTR_VIEW_HEIGHT];
    if (line_limit && !line_counters) {
        memset(own_counters, 0, sizeof own_counters);
        line_counters = own_counters;
    }
    const bool head = !whole && vtr_view_switches.reskin && pose.draw_mode == 2;
    // Turns a recorded x into a frame column. With left 85 and camera_x 1000, a wide entry at 1010
    // lands in column 95.
    const int shift = left - (r.wide ? int(r.camera_x) : 0);
    const int fade = cyc_mod_peek(0x0048);
    bool player_done = false;
    int total = counted;
    for (int i = 0; i < r.count; i++) {
        const vtr_sprite_entry &e = r.entry[i];
        const int u = e.x + shift;
        if (u <= -8 || u >= width) continue;
        bool visible[8];
        bool any = false;
        if (line_limit) {
            if (total >= 64) break;
            total++;
            for (int row = 0; row < 8; row++) {
                const int line = e.y1 + row;
                visible[row] = false;
                if (line >= VTR_VIEW_HEIGHT) continue;
                // The counter is tested before it grows, so the eighth sprite on a line (counter
                // 7) shows and the ninth does not. A sprite can lose some rows and keep others.
                visible[row] = line_counters[line] < 8;
                line_counters[line]++;
                any = any || visible[row];
            }
        } else {
            for (bool &v : visible) v = true;
            any = true;
        }
        if (!any) continue;
        bool under_head = false;
        if (e.slot == 0) {
            // The first visible player sprite draws the whole pose at its place in the order, and
            // the remaining slot 0 sprites are skipped.
            if (whole) {
                if (!player_done) vtr_view_draw_pose_full(frame, width, left, pose);
                player_done = true;
                continue;
            }
            if (head) {
                if (!player_done) vtr_view_draw_pose_head(frame, width, left, pose);
                player_done = true;
                under_head = true;
            }
        }
        for (int row = 0; row < 8; row++) {
            const int line = e.y1 + row;
            if (!visible[row] || line >= VTR_VIEW_HEIGHT) continue;
            const uint8_t mask = cyc_mod_line_mask(line);
            if (!(mask & 0x10)) continue;
            for (int c = 0; c < 8; c++) {
                const int v = e.pixel[8 * row + c];
                const int x = u + c;
                if (!v || x < 0 || x >= width) continue;
                if (!vtr_view_map.seat_view && x < 8 && !(mask & 0x04)) continue;
                if (under_head && vtr_view_pose_covers(pose, x - left, line)) continue;
                const size_t at = size_t(line) * width + x;
                if (taken[at]) continue;
                // Claimed before the background test, as on the hardware: a sprite hidden behind
                // opaque background still blocks later sprites at this pixel.
                taken[at] = 1;
                if ((e.attribute & 0x20) && opaque[at]) continue;
                // Fading subtracts from the colour number: 0x21 - 0x10 gives 0x11, while 0x08 -
                // 0x10 falls below zero and becomes black, 0x0F.
                const int colour = int(e.colour[v]) - fade;
                frame[at] = cyc_mod_color_rgb(colour < 0 ? 0x0F : colour & 0x3F);
            }
        }
    }
}

// ---- The section -------------------------------------------------------------------------------

int vtr_sprites_state_save(uint8_t *dst, int capacity) {
    // The build zeroes the working magic, so saving stamps it into both records for record_ok to
    // find on loading.
    return vtr_twin_save(dst, capacity, vtr_sprites_working, vtr_sprites_latched, magic);
}

bool vtr_sprites_state_validate(const uint8_t *data, int length) {
    if (length == 0) return !native_on;
    return vtr_twin_valid<vtr_sprite_record>(data, length, record_ok);
}

bool vtr_sprites_state_load(const uint8_t *data, int length) {
    // Checked in full before copying, so a rejected section leaves both records as they were.
    if (!vtr_sprites_state_validate(data, length)) return false;
    if (length == 0) {
        vtr_sprites_reset();
        return true;
    }
    vtr_twin_copy_in(data, vtr_sprites_working, vtr_sprites_latched);
    return true;
}

void vtr_sprites_register() {
    vtr_section_register("vtr.sprites", vtr_sprites_state_save, vtr_sprites_state_load, vtr_sprites_state_validate);
}
