// Stand-in until the bus and run loop land.
#include "machine/bus.h"
#include "machine/machine.h"

// Supplies the bus and run-loop symbols as plain globals and functions without effect, so that
// code calling them links and runs with no machine behind it. Reads give 0, batching is never
// granted a budget, and running a frame or a step advances nothing. cyc_machine_cycles only
// reports what stands in cyc_bus.cycles, which no function here changes.
cyc_bus_state cyc_bus;
uint8_t cyc_region;
uint8_t cyc_pal_phase;
uint8_t cyc_bus_opcode_fetch;
cyc_cpu_fast_state cyc_cpu_fast;
uint8_t cyc_write_watch[0x8800];
static void watch_nothing(uint32_t, uint8_t) {}
// Points at a function from the start, so a call through it before anyone installs a callback does
// not jump to null.
cyc_write_watch_fn cyc_write_watch_callback = watch_nothing;
cyc_native_interval_counts cyc_native_intervals;
uint8_t cyc_prg_refetch;
const cyc_read_patch *cyc_read_patches;
uint32_t cyc_read_patch_count;

void cyc_bus_cycle_begin(uint16_t, int) {}
void cyc_bus_cycle_end(uint8_t) {}
void cyc_bus_run_ticks(int) {}
uint8_t cyc_bus_read(uint16_t) { return 0; }
uint8_t cyc_bus_read_cpu(uint16_t) { return 0; }
void cyc_bus_write(uint16_t, uint8_t) {}
void cyc_bus_write_dma(uint16_t, uint8_t) {}
// The byte the caller already knows comes back, not the 0 of the other reads.
uint8_t cyc_bus_fetch_known(uint16_t, uint8_t known) { return known; }
uint8_t cyc_bus_read_patch(uint16_t, uint8_t value) { return value; }
int cyc_bus_prg_page(uint16_t) { return 0; }
bool cyc_bus_irq_line() { return false; }
void cyc_machine_tick_ntsc(int) {}
void cyc_machine_tick_pal(int) {}
void cyc_bus_fast_enable() {}
void cyc_bus_fast_disable() {}
void cyc_bus_fast_flush() {}
bool cyc_bus_fast_budget() { return false; }
void cyc_bus_zapper_sense(int, int, uint16_t) {}

uint8_t cyc_stop_flag;
uint8_t cyc_frame_done;
uint8_t cyc_capture_hit;
int32_t cyc_capture_scanline = -1;
void (*cyc_capture_callback)();
uint32_t cyc_frame_count;
uint8_t cyc_native_enabled = 1;
uint8_t cyc_native_blocked;
uint8_t cyc_hooks_enabled;
uint8_t cyc_hook_exit_flag;
int32_t cyc_hook_declined_pc = -1;
void cyc_machine_run_frame() {}
void cyc_machine_step() {}
int cyc_machine_run_until_return(uint16_t, uint8_t) { return 1; }
void cyc_machine_cpu_power_on() {}
uint64_t cyc_machine_cycles() { return cyc_bus.cycles; }
// The output byte stays unwritten, so a caller must test the result before using it.
bool cyc_machine_peek(uint16_t, uint8_t *) { return false; }
