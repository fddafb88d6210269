// Stand-ins for the driver services that have not landed yet: the
// presentation composer. The headless loop already calls it where it
// belongs.
#include <cstdio>

#include "driver/presentation.h"
#include "machine/machine.h"

// ---- Presentation: the stock picture only.
int32_t cyc_presentation_width() { return 256; }
uint32_t cyc_presentation_mode() { return 0; }
void cyc_presentation_counters(cyc_presentation_counts *out) { *out = {}; }
void cyc_presentation_set_drawable(int, int) {}
bool cyc_presentation_apply_replay_video(uint32_t, uint32_t, int, int) { return false; }

const uint32_t *cyc_presentation_compose(int *width, int *height) {
    *width = 256;
    *height = 240;
    return cyc_machine_frame_argb();
}
