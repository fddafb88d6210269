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

// Cycle statistics, accumulated from power-on.
extern uint64_t cyc_native_cycles;       // in translated code and RAM views
extern uint64_t cyc_ramview_cycles;      // in RAM views (part of the above)
extern uint64_t cyc_interp_ram_cycles;   // interpreted, PC below $2000
extern uint64_t cyc_interp_rom_cycles;   // interpreted, PC in mapped PRG ROM
extern uint64_t cyc_interp_io_cycles;    // interpreted, PC in $2000-$5FFF
extern uint64_t cyc_interp_wram_cycles;  // interpreted, PC at $6000 or above outside PRG ROM

// Profiles, counted only while the driver has allocated them (zero-filled).
extern uint32_t *cyc_profile_pages;    // cyc_machine_profile_slots() entries: page << 15 | (pc & $7FFF)
extern uint32_t *cyc_profile_pcs;      // 65,536 entries, code outside PRG ROM
extern uint8_t (*cyc_profile_opcodes)[32];  // 65,536 sets of 256 bits: opcodes begun at a PC

struct cyc_cpu_snapshot {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t p;  // reported form: bits 4 and 5 clear
    uint8_t nmi_pending;
    uint8_t irq_pending;
};

// Results of cyc_machine_run_until_return.
enum : int { CYC_RUN_RETURNED = 0, CYC_RUN_STOPPED = 1, CYC_RUN_UNWOUND = 2, CYC_RUN_HALTED = 3 };

void cyc_machine_run_frame();
void cyc_machine_step();
int cyc_machine_run_until_return(uint16_t pc, uint8_t s);
void cyc_machine_cpu_snapshot(cyc_cpu_snapshot *out);
void cyc_machine_cpu_power_on();
uint64_t cyc_machine_profile_slots();
void cyc_machine_split_profile_index(uint32_t index, uint32_t *page, uint16_t *address);

// ---- Machine interface -------------------------------------------------

// Extra scanlines inserted after scanline 240. Stored byte for byte as the
// save-state "TIME" chunk.
struct cyc_extra_lines_state {
    uint16_t count;   // 0..262, set between frames
    uint16_t line;    // extra lines run so far in this frame
    uint8_t active;   // an extra line is running now
    uint8_t pad[3];   // zero
};
static_assert(sizeof(cyc_extra_lines_state) == 8, "the TIME chunk is 8 bytes");
extern cyc_extra_lines_state cyc_extra_lines;

uint64_t cyc_machine_cycles();
bool cyc_machine_peek(uint16_t address, uint8_t *out);

// ---- Services of the program driver ------------------------------------
// Defined by the driver; the run loop and the bus only call them.
bool cyc_hooks_site_active(uint16_t pc);
void cyc_hooks_dispatch(uint16_t pc);
void cyc_hooks_flush_stats();
void cyc_mod_flush_call_stats();
void cyc_mod_rts_hook();  // the mod interface's after-RTS body; batching tolerates it
