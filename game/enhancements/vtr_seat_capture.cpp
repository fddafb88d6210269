// The other co-op seat's sprites. The game draws only the seat whose bytes
// are live (the anchor, once its actor loop is through); at the start of the
// game's object drawing the other seat's bytes are loaded inside an isolated
// scope, with its personal camera in a personal view, and the game's own
// actor update and drawing routines run for its player and shots. The
// sprites they write are kept with their pattern pixels and colours; the
// composition draws them into the shared picture and into each seat's view.
#include "game/enhancements/vtr_seat_capture.h"

#include <cstring>

#include "driver/modcall.h"
#include "game/enhancements/vtr_coop_record.h"

namespace {

using namespace vtr_coop_words;

constexpr uint16_t OAM = 0x0200;
constexpr uint16_t TYPE = 0x03A0, FLAGS = 0x03B7, X_PAGE = 0x046F, X_LOW = 0x0486, Y_PAGE = 0x04B4;
constexpr uint16_t PLAYER_PALETTES = 0x0370;

// Module-level, so a frame allocates nothing: the capture being built and
// the seat's weapon and form tiles for pattern addresses $1000-$17FF.
vtr_coop_capture building;
uint8_t seat_tiles[2048];

bool call(uint16_t pc, int x) {
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    if (x >= 0) r.x = uint8_t(x);
    return cyc_mod_call(pc, &r);
}

uint8_t pattern_byte(int address) {
    return address >= 0x1800 ? cyc_mod_chr_read(uint16_t(address)) : seat_tiles[(address - 0x1000) & 0x7FF];
}

void append_sprites(vtr_coop_capture &c, int slot, int camera) {
    const int written = ram(0x008C) ? ram(0x008C) / 4 : 64;
    for (int k = 0; k < written; k++) {
        const uint16_t e = uint16_t(OAM + 4 * k);
        const int y = ram(e), tile = ram(uint16_t(e + 1)), attribute = ram(uint16_t(e + 2)), x = ram(uint16_t(e + 3));
        if (y >= 239) continue;
        if (c.count >= VTR_COOP_CAPTURE_ENTRIES) return;
        vtr_coop_capture_entry &out = c.entry[c.count++];
        out.x = int16_t(x + camera);
        out.y1 = int16_t(y + 1);
        out.slot = uint8_t(slot);
        out.attribute = uint8_t(attribute);
        for (int i = 0; i < 4; i++) out.palette[i] = ram(uint16_t(PLAYER_PALETTES + 4 * (attribute & 3) + i)) & 0x3F;
        for (int row = 0; row < 8; row++) {
            const int address = 0x1000 + 16 * tile + (attribute & 0x80 ? 7 - row : row);
            const uint8_t low = pattern_byte(address), high = pattern_byte(address + 8);
            for (int column = 0; column < 8; column++) {
                const int bit = attribute & 0x40 ? column : 7 - column;
                out.pixels[row * 8 + column] = uint8_t((low >> bit & 1) | (high >> bit & 1) << 1);
            }
        }
    }
}

// Inside the scope, with seat f's bytes live: its player and shots through
// the game's actor update and drawing. False when a game call failed.
bool draw_seat(vtr_coop_capture &c, int f, int camera, bool *took_pose) {
    for (int i = 0; i < 8; i++) {
        if (ram(uint16_t(TYPE + i)) == 0 || (ram(uint16_t(FLAGS + i)) & 0x02)) continue;
        // A player in its teleport effect is drawn although the game would
        // hide it.
        const bool teleporting = i == 0 && rec.teleport[f] != 0;
        const uint8_t a2 = ram(0x00A2);
        if (teleporting) {
            poke(0x00A2, 0);
            poke(FLAGS, ram(FLAGS) & 0xFE);
        }
        vtr_coop_set_capture_prerun(true);
        const bool updated = call(0xE21A, i);
        vtr_coop_set_capture_prerun(false);
        if (teleporting) poke(0x00A2, a2);
        if (!updated) return false;
        const int x = ram(uint16_t(X_PAGE + i)) << 8 | ram(uint16_t(X_LOW + i));
        const int screen_x = x - camera;
        if ((ram(uint16_t(FLAGS + i)) & 0x01) || ram(uint16_t(Y_PAGE + i)) || screen_x < 4 || screen_x > 255) continue;
        for (int k = 0; k < 64; k++) poke(uint16_t(OAM + 4 * k), 0xF0);
        poke(0x008C, 0);
        poke(0x0000, uint8_t(ram(uint16_t(X_LOW + i)) - ram(0x00F7)));
        const bool drawn = call(0xE2A9, i);
        if (i == 0) {
            vtr_shadn_player_pose(&c.pose);
            c.pose.x = int16_t(x - c.camera);
            *took_pose = true;
        }
        if (!drawn) return false;
        append_sprites(c, i, camera);
    }
    return true;
}

}  // namespace

void vtr_coop_capture_read(const uint8_t *bytes, vtr_coop_capture *out) { memcpy(out, bytes, sizeof *out); }

void vtr_coop_capture_read_entry(const uint8_t *bytes, int index, vtr_coop_capture_entry *out) {
    memcpy(out, bytes + offsetof(vtr_coop_capture, entry) + sizeof *out * size_t(index), sizeof *out);
}

void vtr_coop_capture_other_seat() {
    if (rec.target_active) return;
    memset(rec.capture, 0, sizeof rec.capture);
    if (!on_and_ready() || ram(TYPE) != 4 || (ram(FLAGS) & 0x02) || rec.round != 0) return;
    if (!cyc_mod_isolate_begin()) return;
    const uint8_t owner = rec.owner;
    const int f = rec.anchor ^ 1;
    rec.owner = uint8_t(f);
    vtr_coop_load_personal(rec.personal[f]);
    vtr_coop_capture &c = building;
    memset(&c, 0, sizeof c);
    int camera = game_camera();
    memset(seat_tiles, 0, sizeof seat_tiles);
    const bool prepared = vtr_weapon_tiles_to_buffer(seat_tiles);
    c.seat = uint8_t(f);
    c.camera = int16_t(camera);
    int32_t left = 0, right = 0;
    if (vtr_coop_personal_view() && !vtr_coop_scene_busy() && vtr_stage_bounds(&left, &right)) {
        camera = vtr_coop_camera_for(vtr_coop_view_x(f), left, right);
        set_game_camera(camera);
    }
    poke(0x008C, 0);
    bool ok = true;
    if (prepared && !vtr_coop_seat_idle(f)) ok = call(0xCF4A, -1);
    cyc_mod_allow_hooks(1);
    bool took_pose = false;
    if (ok) ok = draw_seat(c, f, camera, &took_pose);
    if (ok) {
        vtr_coop_save_personal(rec.personal[f]);
        c.captured = 1;
        if (!took_pose) c.pose.draw_mode = 0;
        memcpy(rec.capture, &c, sizeof c);
    }
    cyc_mod_allow_hooks(0);
    cyc_mod_isolate_end();
    rec.owner = owner;
}

void vtr_coop_latch_capture() { memcpy(rec.capture_latched, rec.capture, sizeof rec.capture_latched); }

bool vtr_coop_has_capture() { return vtr_coop_active() && rec.capture_latched[0]; }

void vtr_coop_draw_other_seat(uint32_t *pixels, int width, int x_offset, const uint8_t *opaque, uint8_t *drawn) {
    if (!vtr_coop_has_capture() || !pixels || !drawn) return;
    const uint8_t *latched = rec.capture_latched;
    uint16_t count = 0;
    int16_t camera = 0;
    vtr_shadn_pose pose;
    memcpy(&count, latched + offsetof(vtr_coop_capture, count), sizeof count);
    memcpy(&camera, latched + offsetof(vtr_coop_capture, camera), sizeof camera);
    memcpy(&pose, latched + offsetof(vtr_coop_capture, pose), sizeof pose);
    if (count > VTR_COOP_CAPTURE_ENTRIES) count = VTR_COOP_CAPTURE_ENTRIES;
    bool pose_drawn = false;
    for (int n = 0; n < count; n++) {
        vtr_coop_capture_entry e;
        vtr_coop_capture_read_entry(latched, n, &e);
        const bool player = e.slot == 0;
        if (player && pose.draw_mode == 1) {
            if (!pose_drawn) vtr_view_draw_pose_full(pixels, width, x_offset, pose);
            pose_drawn = true;
            continue;
        }
        const bool head_only = player && pose.draw_mode == 2;
        if (head_only && !pose_drawn) {
            vtr_view_draw_pose_head(pixels, width, x_offset, pose);
            pose_drawn = true;
        }
        for (int row = 0; row < 8; row++) {
            const int y = e.y1 + row;
            if (y < 0 || y > 239) continue;
            for (int column = 0; column < 8; column++) {
                const uint8_t v = e.pixels[row * 8 + column];
                const int x = x_offset + e.x + column - camera;
                if (!v || x < 0 || x >= width) continue;
                if (head_only && vtr_view_pose_covers(pose, x - x_offset, y)) continue;
                const size_t at = size_t(y) * size_t(width) + size_t(x);
                if (drawn[at]) continue;
                drawn[at] = 1;
                if ((e.attribute & 0x20) && opaque && opaque[at]) continue;
                pixels[at] = cyc_mod_color_rgb(e.palette[v] & 0x3F);
            }
        }
    }
}
