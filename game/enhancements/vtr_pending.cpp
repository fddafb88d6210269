// Features of the game module that are not built yet, in the form the rest of
// the module calls them: the second character (switching it on succeeds
// without its art), the native view, widescreen, the co-op actor-loop, room,
// view and death hooks, the spot search, the charge effect, the pause menu,
// and the QA pokes with their report. Each keeps what the callers read back.
#include <cstring>

#include "game/enhancements/vtr_internal.h"

namespace {
bool shadn_on = false;
bool noflicker = false;
bool wide_on = false;
bool coop_view_on = false;
}  // namespace

// ---- Second character ------------------------------------------------------------------
void vtr_shadn_register() {}
bool vtr_shadn_enable(bool on, int, int) {
    shadn_on = on;
    return true;
}
bool vtr_shadn_enabled() { return shadn_on; }
bool vtr_shadn_swapping() { return false; }
bool vtr_shadn_swap_check(int) { return false; }
void vtr_shadn_reset() {}
void vtr_shadn_frame() {}
int vtr_shadn_log_fields(char *buffer, size_t size) {
    return snprintf(buffer, size, "\"shadon\":%d", shadn_on ? 1 : 0);
}
void vtr_shadn_copy_anim(int, int) {}
void vtr_shadn_sheet_digest(uint8_t out[32]) { memset(out, 0, 32); }

// ---- Native view and widescreen ----------------------------------------------------------
void vtr_view_set_noflicker(bool on) { noflicker = on; }
bool vtr_view_set_aspect(bool on, const char *) {
    wide_on = on;
    return true;
}
void vtr_view_set_coop(bool on) { coop_view_on = on; }
void vtr_wide_register() {}
void vtr_wide_reset() {}
int vtr_wide_json(char *buffer, size_t size) { return snprintf(buffer, size, "\"wide\":%d", wide_on ? 1 : 0); }
bool vtr_wide_audit_open(const char *path) {
    FILE *f = fopen(path, "w");
    if (!f) return false;
    fclose(f);
    return true;
}
void vtr_wide_refresh_hooks() {}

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
int vtr_coop_json(char *buffer, size_t size) {
    return snprintf(buffer, size, "\"coop\":{\"on\":%d,\"ready\":%d,\"owner\":%d}", vtr_coop_active() ? 1 : 0,
                    vtr_coop_running() ? 1 : 0, vtr_coop_current_seat());
}
