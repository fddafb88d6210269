// Stand-in until the traces and the event ring land.
#include "machine/ring.h"
#include "machine/trace.h"

// Defines the trace and event ring's variables, with functions that record nothing and leave the
// hash and cycle number alone.
uint8_t cyc_trace_enabled;
FILE *cyc_trace_file;
uint64_t cyc_trace_hash;
uint32_t cyc_trace_cycle;
// A bare exclusive or: the order of the values does not show, and one mixed in twice cancels.
uint64_t cyc_trace_mix(uint64_t h, uint64_t v) { return h ^ v; }
void cyc_trace_note_access(uint16_t, uint8_t, bool) {}
void cyc_trace_mark_dma(bool) {}
void cyc_trace_cycle_end(uint8_t, uint8_t) {}
void cyc_trace_insn(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}

uint8_t cyc_ring_off;
void cyc_ring_event(uint32_t, int, uint32_t) {}
void cyc_ring_event3(uint32_t, int, uint32_t, uint32_t) {}
void cyc_ring_reset() {}
uint64_t cyc_ring_count() { return 0; }
void cyc_ring_dump(FILE *, uint32_t, uint32_t) {}
void cyc_ring_dump_at_exit() {}
