// Features of the game module that are not built yet, in the form the rest of
// the module calls them: the pause menu's overlay. Each keeps what the
// callers read back.
#include <cstring>

#include "game/enhancements/vtr_internal.h"

bool vtr_menu_draw_overlay(uint32_t *, int, int, const uint32_t *) { return false; }
