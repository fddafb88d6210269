// RAM views: compiled native versions of code that the game copies into RAM,
// each with the exact bytes it was compiled from. A view runs only while
// memory holds those bytes: it is compared with memory before its first use
// and withdrawn by the write watch as soon as a store changes a byte it
// covers. Beside them, the RAM-code capture records the code that ran from
// RAM on the interpreter, the source views are made from.
//
// Views, the write watch and the capture share one index space of $8800
// bytes: CPU RAM $0000-$07FF as itself (never its mirrors), and $6000-$7FFF
// (PRG RAM of a board that may hold views) or $6000-$DFFF (disk RAM) as
// address - $5800.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/machine_state.h"
#include "machine/native.h"
#include "machine/ramview_state.h"

struct cyc_ramview {
    cyc_native_fn run;        // obeys the translated-function contract
    const uint16_t *entries;  // PCs at which the view may be entered
    const uint16_t *runs;     // pairs {address, length}: the bytes it was made from
    const uint8_t *expected;  // the bytes of all runs, in run order
    uint16_t entry_count;     // at least 1
    uint16_t run_count;
    uint32_t hash;   // identification for the listing
    uint32_t image;  // the code image it was made from, recorded with volatile stores
};

enum cyc_ramview_state : uint8_t {
    CYC_RAMVIEW_UNKNOWN = 0,  // not compared with memory since the last change
    CYC_RAMVIEW_VALID = 1,
    CYC_RAMVIEW_INVALID = 2,
    CYC_RAMVIEW_UNUSABLE = 3,  // failed the index checks; never runs
};

enum { CYC_RAMVIEW_INDEX_SPACE = 0x8800 };

// The table of views the machine runs with (the build's own, or a test's);
// it takes effect at the next CPU power-on. Null or 0: no views.
void cyc_ramview_install_table(const cyc_ramview *const *views, uint32_t count);
uint32_t cyc_ramview_count();
uint32_t cyc_ramview_usable_count();

// At every CPU power-on: the index, the states and the statistics.
void cyc_ramview_build_index();
// The index and the capture let go of (a machine that is done with:
// machine/nes.h); the installed views stay.
void cyc_ramview_free();
bool cyc_ramview_usable(uint32_t view);
// The index of a CPU address, -1 for none (by the flags of the last build).
int32_t cyc_ramview_index_of(uint16_t address);
int cyc_ramview_find(uint16_t pc);  // -1: none
void cyc_ramview_run(int view);
void cyc_ramview_write_watch(uint32_t index, uint8_t value);
void cyc_ramview_note_interp(uint16_t pc);
void cyc_ramview_frame_event();
uint8_t cyc_ramview_state_of(uint32_t view);


// The views' run state, for snapshots: its size (0 without views), a copy
// out and back in. A state load resets it: views validate themselves again.
size_t cyc_ramview_states_size();
void cyc_ramview_save_states(uint8_t *dst, size_t size);
void cyc_ramview_load_states(const uint8_t *src, size_t size);
void cyc_ramview_reset_states();

// "# RAM views: ..." and one line per view.
void cyc_ramview_print(FILE *f);

// ---- RAM-code capture ----------------------------------------------------------
// Switches the capture on (before the first frame); false when its table
// cannot be allocated.
bool cyc_ramview_capture_enable();
bool cyc_ramview_capture_enabled();
// Merges the log at `path` into the tables and rewrites it through a
// temporary file; the number of "insn" lines, or -1 when the capture is off
// or the log cannot be written (the old log then stays as it was).
long cyc_ramview_capture_write(const char *path, const char *program);
// Reads a log into the tables (a missing file merges nothing).
void cyc_ramview_capture_merge(const char *path);
// The same from text in memory: what the merge does with a file's lines.
void cyc_ramview_capture_merge_text(const char *text, size_t size);
// The log's text for the tables as they are.
void cyc_ramview_capture_text(const char *program, char **out, size_t *size, long *insn_lines);
uint32_t cyc_ramview_capture_dropped();
// Drops every capture table (the capture is off afterwards).
void cyc_ramview_capture_free();

// Pieces of the capture, open for tests.
void cyc_ramview_capture_insn(uint32_t index, const uint8_t *bytes, uint8_t length, uint32_t count);
void cyc_ramview_capture_chunk(uint32_t row, uint16_t pc, const uint8_t *data, const uint8_t *bytes, uint8_t length,
                               uint32_t count);
void cyc_ramview_capture_volatile(uint16_t address, uint8_t value, uint32_t image, uint32_t count);
