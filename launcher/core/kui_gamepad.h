// The launcher's gamepads: SDL game controllers opened into eight slots by a
// poll each frame, the list of connected pads the binding model and the
// controller page read, and the held state the binding capture asks about.
#pragma once

#include <cstdint>

constexpr int KUI_GAMEPAD_MAX = 8;

struct kui_gamepad_info {
    int32_t instance_id;
    char name[64];  // "Gamepad" when SDL has none
    char guid[40];  // SDL's GUID text
    int32_t gyro_valid;
    float gyro;  // the third component of the gyro's reading
};

// Fill `list` (capacity clamped to 8) with the connected game controllers,
// opening new ones into free slots and closing slots whose device went away;
// gyros are switched on with `want_gyro`, off without. The count written.
int kui_gamepads_poll(kui_gamepad_info *list, int capacity, bool want_gyro);
// True when no open slot has the id, or none of its buttons 0..20 is down and
// every axis is within -7999..7999.
bool kui_gamepad_is_idle(int32_t instance_id);
// Bit n set while button n (0..20) is down; 0 when no open slot has the id.
uint32_t kui_gamepad_buttons(int32_t instance_id);
void kui_gamepads_close_all();

// The list of the last kui_gamepads_refresh, which the launcher loop makes
// once a frame for the binding model and the capture.
int kui_gamepads_refresh(bool want_gyro);
const kui_gamepad_info *kui_gamepad_list(int *count);
// The connected pad with this identifier, or null.
const kui_gamepad_info *kui_gamepad_find(const kui_gamepad_info *list, int count, const char *guid);
