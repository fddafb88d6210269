// Features of the game module that are not built yet, in the form the rest of
// the module calls them: the capture and drawing of the other co-op seat and
// the pause menu's overlay. Each keeps what the callers read back.
#include <cstring>

#include "game/enhancements/vtr_internal.h"

void vtr_coop_capture_other_seat() {}
void vtr_coop_latch_capture() {}
bool vtr_coop_has_capture() { return false; }
void vtr_coop_draw_other_seat(uint32_t *, int, int, const uint8_t *, uint8_t *) {}
bool vtr_menu_draw_overlay(uint32_t *, int, int, const uint32_t *) { return false; }
