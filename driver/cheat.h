// Cheats: scheduled POKE and HOLD commands applied between frames.
#pragma once

#include <cstdint>

// Apply the commands due at `frame`.
void cyc_cheat_frame(int32_t frame);
// Continue at `frame` after a state load: rebuild the holds in force then.
void cyc_cheat_resync(int32_t frame);
