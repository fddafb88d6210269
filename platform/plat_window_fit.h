// How large a game window may be made on a display: the rule the game
// window's menu and the launcher share, so that both offer the same scales.
#pragma once

#include <cstdint>

// The largest window scale (1 to 8) whose window, a picture of
// picture_width x picture_height that many times with a frame of
// frame_width x frame_height around it (the borders of both sides, the
// title bar and the bottom border), fits a usable area of usable_width x
// usable_height; 1 when none does.
int32_t plat_window_scale_max(int picture_width, int picture_height, int frame_width, int frame_height,
                              int usable_width, int usable_height);
