// RAM views.
#include "machine/ramview.h"

uint8_t cyc_ramview_wram_watch;
cyc_ramview_counters cyc_ramview_stats;
uint8_t cyc_ramview_exit_flag;

// Stand-ins until the RAM views land: this build compiles no views, so none
// is ever found and there is nothing to count.
void cyc_ramview_build_index() {}
int cyc_ramview_find(uint16_t) { return -1; }
void cyc_ramview_run(int) {}
void cyc_ramview_note_interp(uint16_t) {}
void cyc_ramview_frame_event() {}

size_t cyc_ramview_states_size() { return 0; }
void cyc_ramview_save_states(uint8_t *, size_t) {}
void cyc_ramview_load_states(const uint8_t *, size_t) {}
void cyc_ramview_reset_states() {}
