// The event ring's state: its entries and counts. The live one is a section
// of the machine record (machine/machine_state.h).
#pragma once

#include <cstdint>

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
