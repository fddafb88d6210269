#include "platform/plat_window_fit.h"

int32_t plat_window_scale_max(int picture_width, int picture_height, int frame_width, int frame_height,
                              int usable_width, int usable_height) {
    int32_t scale = 8;
    while (scale > 1 && ((int64_t)picture_width * scale + frame_width > usable_width ||
                         (int64_t)picture_height * scale + frame_height > usable_height))
        scale--;
    return scale;
}
