// The speed switches and the statistics: their own file, so that the CPU
// core compiled on its own (the CPU tests, the translator's tests) has them.
#include "machine/speed.h"

uint32_t cyc_speed_switches;
cyc_machine_stats cyc_stats;
