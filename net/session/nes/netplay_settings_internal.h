// What the launch settings share with the running match above them
// (driver/netplay/).
#pragma once

#include <cstdint>

// The running session's input player, active flag and last published tick,
// which the input-player override reads and writes; nulls detach.
void nes_netplay_settings_attach(int32_t *input_player, const int32_t *active, const uint32_t *published);
