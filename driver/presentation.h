// The presentation composer: the picture as shown, stock 256 pixels wide or
// widened by the game module.
#pragma once

#include <cstdint>

struct cyc_presentation_counts {
    uint64_t composed;
    uint64_t pillarboxed;
    uint64_t native;
};

int32_t cyc_presentation_width();
uint32_t cyc_presentation_mode();
void cyc_presentation_counters(cyc_presentation_counts *out);
void cyc_presentation_set_drawable(int width, int height);
bool cyc_presentation_apply_replay_video(uint32_t mode, uint32_t width, int drawable_width, int drawable_height);
// The composed frame (0xFFRRGGBB, 240 lines).
const uint32_t *cyc_presentation_compose(int *width, int *height);
