// Features of the game module that are not built yet, in the form the rest of
// the module calls them: the co-op actor-loop, room,
// view and death hooks, the spot search, the charge effect, the pause menu,
// and the QA pokes with their report. Each keeps what the callers read back.
#include <cstring>

#include "game/enhancements/vtr_internal.h"

// ---- Co-op around the seats ------------------------------------------------------------------
// Until the actor loop, the rooms and the views are built, every co-op hook
// lets the game's code run.
namespace {
int coop_hook_runs_the_game(uint32_t) { return 0; }
}  // namespace
int (*vtr_coop_hook_callback(const char *))(uint32_t) { return coop_hook_runs_the_game; }
uint8_t vtr_coop_camera_read_hook(uint16_t, uint32_t, uint8_t value) { return value; }
bool vtr_coop_free_spot(int, uint8_t *, uint8_t *) { return false; }
void vtr_coop_regroup() {}
void vtr_charge_fx_register() {}
void vtr_charge_fx_enable(bool) {}
void vtr_charge_fx_frame() {}
void vtr_charge_fx_reset() {}
void vtr_menu_register() {}
void vtr_menu_on_input(uint8_t *) {}
void vtr_menu_frame_end() {}
void vtr_menu_reset() {}
bool vtr_coop_add_poke(const char *) { return false; }
void vtr_coop_apply_pokes() {}
void vtr_coop_capture_other_seat() {}
int vtr_coop_seat_cameras(int32_t[2]) { return 0; }
bool vtr_coop_scene_busy() { return false; }
void vtr_coop_latch_capture() {}
bool vtr_coop_has_capture() { return false; }
void vtr_coop_draw_other_seat(uint32_t *, int, int, const uint8_t *, uint8_t *) {}
int vtr_coop_teleport_offset(int) { return 0; }
bool vtr_menu_draw_overlay(uint32_t *, int, int, const uint32_t *) { return false; }
int vtr_coop_json(char *buffer, size_t size) {
    return snprintf(buffer, size, "\"coop\":{\"on\":%d,\"ready\":%d,\"owner\":%d}", vtr_coop_active() ? 1 : 0,
                    vtr_coop_running() ? 1 : 0, vtr_coop_current_seat());
}
