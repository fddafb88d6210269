// The RAM views' counters: the live ones are a section of the machine record
// (machine/machine_state.h).
#pragma once

#include <cstdint>

// The views' counters.
enum {
    CYC_RAMVIEW_RUNS,
    CYC_RAMVIEW_VALIDATED,
    CYC_RAMVIEW_REJECTED,
    CYC_RAMVIEW_INVALIDATED,   // by stores
    CYC_RAMVIEW_BLOCK_EXITS,   // after code stores
    CYC_RAMVIEW_RAM_INTERPRETED,
    CYC_RAMVIEW_SPARE,
};
struct cyc_ramview_counters {
    uint64_t value[7];
};

struct cyc_ramview;

// The index of the installed views, built from them (machine/ramview.cpp).
struct cyc_ramview_index {
    uint32_t count;          // views of the last build
    uint8_t wram_views;      // PRG RAM $6000-$7FFF has indexes
    uint8_t disk_views;      // disk RAM $6000-$DFFF has indexes
    uint32_t usable;
    uint8_t *states;         // one per view; null without views
    uint32_t *entry_off;     // CYC_RAMVIEW_INDEX_SPACE + 1
    uint32_t *entry_list;
    uint32_t *cover_off;     // CYC_RAMVIEW_INDEX_SPACE + 1
    uint32_t *cover_view;
    uint8_t *cover_byte;
    uint32_t runs_frame, valid_frame;
};

// The capture of the code RAM holds, its tables allocated while it is on
// (their rows are private to machine/ramview.cpp).
struct cyc_ramview_insn_slot;
struct cyc_ramview_snapshot;
struct cyc_ramview_volatile;
struct cyc_ramview_chunk_row {
    cyc_ramview_snapshot *snapshots;
    uint32_t count, capacity;
};
enum { CYC_RAMVIEW_CHUNK_ROWS = 34 };
struct cyc_ramview_capture {
    cyc_ramview_insn_slot *insns;  // CYC_RAMVIEW_INDEX_SPACE slots; null while the capture is off
    cyc_ramview_chunk_row rows[CYC_RAMVIEW_CHUNK_ROWS];
    cyc_ramview_volatile *volatiles;
    uint32_t volatile_capacity, volatile_used;
    uint32_t dropped;
};

// The installed views (what they point to is the program's), their index
// and the capture.
struct cyc_ramview_tables {
    const cyc_ramview *const *table;
    uint32_t table_count;
    cyc_ramview_index index;
    cyc_ramview_capture capture;
};

