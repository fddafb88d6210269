// The native view's switches and hooks: the four switches whose union turns
// the view on, the thirteen hooks in the game's drawing code that fill the
// capture record while the game builds its frame, the latch at the sprite
// DMA, and the compose callback installed while the view is on.
#include <cstring>

#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/state.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/view/vtr_sprites.h"
#include "game/enhancements/vtr_internal.h"
#include "mods/mod_api.h"

namespace {

// Within a frame, begin and actor prepare the working capture, the part hooks tag sprites,
// complete replays the objects into the sprite record, and dma latches the results. Inside an
// isolated scope the handlers return at once, so a replay cannot disturb the capture; only
// vtr_view_on_part does work there.
const vtr_hook_row hooks[] = {
    {"vtr.view.begin", 0xE1DD, vtr_view_on_begin},
    {"vtr.view.frame", 0xD1D4, vtr_view_on_begin},
    {"vtr.view.actor", 0xE263, vtr_view_on_actor},
    {"vtr.view.part0", 0xE349, vtr_view_on_part},
    {"vtr.view.part1", 0xE387, vtr_view_on_part},
    {"vtr.view.part2", 0xE3C6, vtr_view_on_part},
    {"vtr.view.part3", 0xE40E, vtr_view_on_part},
    {"vtr.view.dma", 0xC02E, vtr_view_on_dma},
    {"vtr.view.animation", 0xE522, vtr_view_on_animation},
    {"vtr.view.animation-update", 0xE55D, vtr_view_on_animation},
    {"vtr.view.complete", 0xE27A, vtr_view_on_complete},
    {"vtr.view.complete-full", 0xE283, vtr_view_on_complete},
    {"vtr.view.hud", 0xD1F2, vtr_view_on_hud},
};

const char *const wide_label = "VTR horizontal terrain prototype (unqualified netplay)";

// The background record's state as last applied: -1 unknown, so the first
// refresh always applies it.
int background_state = -1;

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }

// Can run more than once in a frame: at the start, at object 0 and after a complete sprite build.
// Each call replaces the previous pose.
void capture_pose() {
    vtr_shadn_player_pose(&vtr_view_working.pose);
    vtr_view_working.pose_valid = 1;
}

// The terrain around both co-op cameras, for the seats' own pictures.
void capture_terrain(const int32_t cameras[2]) {
    vtr_view_capture &w = vtr_view_working;
    w.terrain_captured = 1;
    w.camera_x = uint16_t(ram(0x0057) << 8 | ram(0x0056));
    int32_t left = 0, right = 0;
    w.terrain_skipped = vtr_coop_scene_busy() || !vtr_stage_bounds(&left, &right);
    w.view_camera_x[0] = cameras[0];
    w.view_camera_x[1] = cameras[1];
    if (w.terrain_skipped) return;
    for (int v = 0; v < 2; v++)
        for (int r = 0; r < VTR_VIEW_TERRAIN_ROWS; r++)
            for (int c = 0; c < VTR_VIEW_TERRAIN_COLUMNS; c++) {
                // Rounds the camera down to a tile edge: camera 837 starts at 832, and the next
                // column is 840. Positions outside the stage, with right itself excluded, are not
                // marked valid.
                const int32_t x = (cameras[v] & ~7) + 8 * c;
                uint8_t tile[4];
                if (x < left || x >= right || !vtr_terrain_tile(x, 8 * r, tile)) continue;
                w.tile[v][r][c] = tile[0];
                w.tile_palette[v][r][c] = tile[1];
                w.tile_valid[v][r][c] = 1;
            }
}

}  // namespace

// ---- Switches -------------------------------------------------------------------------------

void vtr_view_refresh() {
    // Every setter changes its own switch and then calls this, which applies the union, so turning
    // one feature off keeps the view running while another needs it.
    const bool on = vtr_view_on();
    vtr_sprites_set_enabled(on);
    vtr_hooks_enable(hooks, on);
    cyc_presentation_set_compose(on ? vtr_view_compose_frame : nullptr, nullptr);
    cyc_presentation_enable_stock_compose(on);
    // The background record is switched only when the state changes, while the calls above are
    // repeated on every refresh.
    if (background_state != (on ? 1 : 0)) {
        cyc_presentation_background_enable(on);
        background_state = on ? 1 : 0;
    }
}

void vtr_view_set_reskin(bool on) {
    vtr_view_switches.reskin = on;
    vtr_view_refresh();
}

void vtr_view_set_coop(bool on) {
    vtr_view_switches.coop = on;
    vtr_view_refresh();
}

void vtr_view_set_noflicker(bool on) {
    vtr_view_switches.noflicker = on;
    vtr_view_refresh();
}

bool vtr_view_set_aspect(bool on, const char *aspect) {
    vtr_view_switches.wide = on;
    vtr_wide_enable(on);
    static const char *const modes[] = {"stock", "16-9", "21-9", "32-9"};
    // A null or unknown aspect keeps CYC_PRESENT_FIT. A match uses its position as the mode
    // number, so "21-9" gives 2 and the list must stay in the order of the presentation modes.
    uint32_t mode = CYC_PRESENT_FIT;
    for (uint32_t i = 0; i < 4; i++)
        if (aspect && !strcmp(aspect, modes[i])) mode = i;
    cyc_presentation_set_mode(on ? mode : CYC_PRESENT_STOCK);
    mod_catalog_set_local_only(wide_label, on ? 1 : 0);
    vtr_view_refresh();
    return true;
}

void vtr_view_reset() {
    vtr_sprites_reset();
    vtr_hud_reset();
    vtr_view_capture_clear();
    const bool on = vtr_view_on();
    // Applied without comparing the cached state, unlike a refresh, so the cache matches what was
    // last set.
    cyc_presentation_background_enable(on);
    background_state = on ? 1 : 0;
}

// ---- Hooks ----------------------------------------------------------------------------------

int vtr_view_on_begin(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    vtr_view_capture_begin();
    vtr_coop_capture_other_seat();
    int32_t cameras[2] = {0, 0};
    if (vtr_coop_seat_cameras(cameras) == 2 && ram(0x0051) < 16) capture_terrain(cameras);
    // During a swap the pose is taken here as well, without waiting for object 0 to be drawn.
    if (vtr_shadn_swapping()) capture_pose();
    return 0;
}

int vtr_view_on_actor(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    vtr_view_working.actor = regs.x;
    if (regs.x == 0) capture_pose();
    return 0;
}

int vtr_view_on_part(uint32_t) {
    // Inside a scope the part belongs to a replay, and vtr_sprites_on_part ignores it unless a
    // sprite build is running. Outside, it is the game's own drawing and is tagged.
    if (cyc_mod_in_isolation()) {
        vtr_sprites_on_part();
        return 0;
    }
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    vtr_view_tag_part(regs.x);
    return 0;
}

int vtr_view_on_dma(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    // Latched together at the sprite DMA, so the capture, sprites and HUD handed to the
    // composition belong to the same frame.
    vtr_view_capture_latch();
    vtr_sprites_latch();
    vtr_hud_latch();
    vtr_coop_latch_capture();
    return 0;
}

int vtr_view_on_animation(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    if (regs.x == 0) vtr_shadn_set_anim(regs.y);
    return 0;
}

int vtr_view_on_complete(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    // True means a complete record with at least one player sprite; the pose is then taken again
    // to go with those sprites.
    if (vtr_sprites_build_frame()) capture_pose();
    return 0;
}

int vtr_view_on_hud(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    vtr_hud_capture();
    return 0;
}

// ---- Registration ---------------------------------------------------------------------------

namespace {
// An absent section also empties the sprite and HUD records.
bool view_section_load(const uint8_t *data, int length) {
    // A rejected section returns before the sprite and HUD records are touched.
    if (!vtr_view_section_load(data, length)) return false;
    if (length == 0) {
        vtr_sprites_reset();
        vtr_hud_reset();
        background_state = vtr_view_on() ? 1 : 0;
    }
    return true;
}
}  // namespace

void vtr_view_register() {
    vtr_sprites_register();
    vtr_hud_register();
    // vtr_view_refresh later turns these same rows on and off as the switches change.
    vtr_hooks_register(hooks);
    vtr_section_register("vtr.view", vtr_view_section_save, view_section_load, vtr_view_section_validate);
}
