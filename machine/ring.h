// The event ring: the machine's flight recorder. A fixed-size circular log of
// notable events, each stamped with the CPU cycle and the frame, with per-kind
// totals kept apart so that the dump can say how often each kind happened
// even after the ring has wrapped. Recording does no formatting.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cartridge/event_kinds.h"

enum {
    CYC_RING_KINDS = 35,
    CYC_RING_CAPACITY = 0x100000,  // entries; the ring is allocated on first use
};

// One event, 24 bytes.
struct cyc_ring_entry {
    uint64_t cycle;  // CPU cycle count when recorded
    uint32_t frame;  // cyc_frame_count when recorded
    uint16_t kind;
    uint16_t a;
    uint32_t b;
    uint32_t last;  // folded repeats, or the third value of a three-value kind
};
static_assert(sizeof(cyc_ring_entry) == 24, "ring entries are 24 bytes");

struct cyc_event_ring_state {
    cyc_ring_entry *entries;  // CYC_RING_CAPACITY entries once allocated
    uint64_t count;           // events appended since power-on (folded repeats not)
    uint64_t totals[CYC_RING_KINDS];  // calls per kind since power-on, repeats included
};

extern cyc_event_ring_state cyc_event_ring;
extern const char *const cyc_event_kind_names[CYC_RING_KINDS];
// While set (isolated mod calls), nothing is recorded or counted.
extern uint8_t cyc_ring_off;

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
