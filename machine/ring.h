// The event ring: the machine's flight recorder. A fixed-size circular log of
// notable events, each stamped with the CPU cycle and the frame, with per-kind
// totals kept apart so that the dump can say how often each kind happened
// even after the ring has wrapped. Recording does no formatting.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cartridge/event_kinds.h"
#include "machine/machine_state.h"
#include "machine/ring_state.h"

extern const char *const cyc_event_kind_names[CYC_RING_KINDS];

void cyc_ring_event(uint32_t kind, int a, uint32_t b);
// For the kinds whose last word is a third value (12-15, 24-32, 34).
void cyc_ring_event3(uint32_t kind, int a, uint32_t b, uint32_t third);
// Count, totals and cyc_frame_count back to 0; the entries stay allocated.
void cyc_ring_reset();
// The entries let go of too (a machine that is done with: machine/nes.h).
void cyc_ring_free();
uint64_t cyc_ring_count();
// The held events whose frame lies in first..last (inclusive), after a
// header and the whole run's totals.
void cyc_ring_dump(FILE *f, uint32_t first, uint32_t last);
// Arms the dump at process exit to the file named by TOBRIN_CYC_RING_DUMP
// (unset or empty: no dump). Called once at start.
void cyc_ring_dump_at_exit();
// The exit dump itself: every held event to that file; nothing when the file
// cannot be opened.
void cyc_ring_exit_dump();
