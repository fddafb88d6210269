// Stand-ins for the driver services that have not landed yet: input scripts,
// cheats and the presentation composer. The headless loop
// already calls them where they belong; requesting one of the missing
// features is refused with a clear message.
#include <cstdio>

#include "driver/cheat.h"
#include "driver/game_module.h"
#include "driver/presentation.h"
#include "driver/script.h"
#include "machine/machine.h"

// ---- Input scripts: none can be read, so every frame has released pads.
uint8_t cyc_script_window = 0;

bool cyc_script_read_input(const char *path) {
    fprintf(stderr, "%s: input scripts are not supported by this build yet\n", path);
    return false;
}

bool cyc_script_read_zapper(const char *path) {
    fprintf(stderr, "%s: Zapper schedules are not supported by this build yet\n", path);
    return false;
}

uint32_t cyc_script_cheat_count() { return 0; }

void cyc_script_apply_headless(int32_t) {
    uint8_t pads[4] = {};
    uint32_t words[4] = {};
    game_module_set_pads(pads, 4);
    game_module_set_extra_inputs(words, 4);
    game_module_input(pads);
    cyc_machine_set_pad(0, pads[0]);
    cyc_machine_set_pad(1, pads[1]);
}

void cyc_script_apply_zapper(int32_t) {}
void cyc_script_skip_before(int32_t) {}
void cyc_script_free_zapper() {}

// ---- Cheats: none are ever scheduled.
void cyc_cheat_frame(int32_t) {}
void cyc_cheat_resync(int32_t) {}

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
