// The translated code's tables: the dispatch records, the page table and
// the instructions that run into the next window. The set in use is a
// section of the machine record (machine/machine_state.h).
#pragma once

#include <cstdint>

// A translated function: takes the PC from cyc_cpu, runs from there, and
// leaves the PC of the next instruction in cyc_cpu when it returns.
typedef void (*cyc_native_fn)();

enum : uint32_t {
    CYC_NATIVE_PAGES = 128,   // PRG pages the tables can describe (512 KB)
    CYC_NATIVE_WINDOWS = 8,   // 4 KB CPU windows of $8000-$FFFF
    CYC_NATIVE_QUARTERS = 4,  // 1 KB quarters of a page, one function each
};

// The dispatch record of one (page, window) pair.
struct cyc_native_block {
    // Bit (o & 7) of byte (o >> 3): a translated instruction starts at page
    // offset o.
    uint8_t entry_bits[512];
    // Slot q runs the instruction starts of offsets q * $400 .. q * $400 +
    // $3FF; null when that quarter has none.
    cyc_native_fn slots[CYC_NATIVE_QUARTERS];
};

// One row of the page table; both null where nothing of the page is
// translated for the window.
struct cyc_native_row {
    const uint8_t *bitmap;       // a block's entry_bits
    const cyc_native_fn *slots;  // the same block's slots
};
typedef cyc_native_row cyc_native_page_table[CYC_NATIVE_PAGES][CYC_NATIVE_WINDOWS];

// An instruction at page offset $FFE or $FFF whose bytes run into the next
// window. All zero: none. 8 bytes, little-endian.
struct cyc_native_straddle_entry {
    uint32_t next_offset;   // PRG offset of its first byte in the next window: (page + 1) * $1000
    uint8_t next_count;     // its bytes in the next window (1 or 2)
    uint8_t present;        // 1: a translated instruction that runs into the next window
    uint8_t next_bytes[2];  // those bytes as the translation took them; 0 beyond next_count
};
static_assert(sizeof(cyc_native_straddle_entry) == 8, "straddle records are 8 bytes");
// Indexed [page][window][offset - $FFE].
typedef cyc_native_straddle_entry cyc_native_straddle[CYC_NATIVE_PAGES][CYC_NATIVE_WINDOWS][2];

// A program's table set.
struct cyc_native_tables {
    const cyc_native_row (*pages)[CYC_NATIVE_WINDOWS];                   // a cyc_native_page_table
    const cyc_native_straddle_entry (*straddle)[CYC_NATIVE_WINDOWS][2];  // a cyc_native_straddle
};

// The empty set: no page has translated code.
extern const cyc_native_page_table cyc_native_empty_pages;
extern const cyc_native_straddle cyc_native_empty_straddle;
inline constexpr cyc_native_tables cyc_native_no_tables = {cyc_native_empty_pages, cyc_native_empty_straddle};
