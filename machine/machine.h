// The machine as a whole: the run loop that drives the CPU frame by frame, and
// the machine interface (power-on, loading, accessors) the driver uses.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Run loop ----------------------------------------------------------
extern uint8_t cyc_stop_flag;  // STOP: ends a frame, an isolated call, a capture point
extern uint8_t cyc_frame_done;
extern uint8_t cyc_capture_hit;
extern int32_t cyc_capture_scanline;  // -1: none
extern void (*cyc_capture_callback)();
extern uint32_t cyc_frame_count;
extern uint8_t cyc_native_enabled;
extern uint8_t cyc_native_blocked;
extern uint8_t cyc_hooks_enabled;
extern uint8_t cyc_hook_exit_flag;
extern int32_t cyc_hook_declined_pc;

void cyc_machine_run_frame();
void cyc_machine_step();
// 0 returned, 1 stopped, 2 stack unwound, 3 halted.
int cyc_machine_run_until_return(uint16_t pc, uint8_t s);
void cyc_machine_cpu_power_on();

// ---- Machine interface -------------------------------------------------
uint64_t cyc_machine_cycles();
bool cyc_machine_peek(uint16_t address, uint8_t *out);
