// The mod call interface: what game-module code may do with the machine.
#include "driver/modcall.h"

// Stand-ins until the mod call interface lands: no calls, nothing to flush.
void cyc_mod_flush_call_stats() {}
void cyc_mod_rts_hook() {}
