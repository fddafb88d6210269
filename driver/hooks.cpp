// Hook sites and plug-ins.
#include "machine/machine.h"

// Stand-ins until the hook registry lands: no site is active.
bool cyc_hooks_site_active(uint16_t) { return false; }
void cyc_hooks_dispatch(uint16_t) {}
void cyc_hooks_flush_stats() {}
