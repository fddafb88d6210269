// The game module's settings rows: each row is a kui_overlay_setting
// (window/overlay.h) of the descriptor's `settings` table, read and changed
// through this table; a null slot makes that operation fail (get, set,
// press) or succeed (enabled).
#pragma once

#include <cstdint>

struct kui_overlay_setting;

struct game_module_settings_ops {
    void *user;
    bool (*get)(void *user, const kui_overlay_setting *row, int32_t *out);
    bool (*set)(void *user, const kui_overlay_setting *row, int32_t value);
    bool (*press)(void *user, const kui_overlay_setting *row);
    bool (*enabled)(void *user, const kui_overlay_setting *row);
};
