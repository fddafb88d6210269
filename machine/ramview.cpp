// RAM views.
#include "machine/ramview.h"

uint8_t cyc_ramview_wram_watch;

// Stand-ins until the RAM views land: this build compiles no views, so none
// is ever found and there is nothing to count.
void cyc_ramview_build_index() {}
int cyc_ramview_find(uint16_t) { return -1; }
void cyc_ramview_run(int) {}
void cyc_ramview_note_interp(uint16_t) {}
void cyc_ramview_frame_event() {}
