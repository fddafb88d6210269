// The translation plan: which PRG pages of an image are translated at which
// CPU window, where the closure of each starts, the hook sites the build
// declares, and the figures the result is expected to have.
//
// A plan is a text file, one item per line, fields separated by blanks,
// '#' starting a comment:
//
//   unit PAGE $WINDOW [region $FIRST-$LAST] [incomplete]
//       PAGE (decimal, below 128) is translated for the 4 KB CPU window at
//       $WINDOW ($8000, $9000 ... $F000). The closure of its entry set stays
//       inside the region, which is the window itself unless given (a fixed
//       bank spanning several windows is one region: every window of it needs
//       a unit with the same region, and they share one closure).
//       "incomplete" marks a unit whose seeds are known to be incomplete: a
//       difference from its expected figures is a warning, not an error.
//   4k:PP:AAAA [count]
//       A seed: the instruction at CPU address AAAA of PRG page PP (both in
//       hexadecimal) is an entry. This is the line format of the miss log
//       (--miss-log), so its output can be appended as it stands; the count is
//       ignored, and lines of pages or windows the plan does not translate are
//       counted and skipped.
//   vectors
//       Seeds the targets of the NMI, reset and IRQ vectors, read from the
//       unit at $F000, in the units of that unit's region.
//   hook NAME $PC LENGTH OWNER
//       A declared hook site, in table order: NAME ("-" for none), its PC, the
//       number of check bytes (0..16) and the PRG page (decimal) whose bytes at
//       PC the check value is computed from.
//   force PAGE $PC
//       Place the hook exit of the site at PC in PAGE's translation even when
//       that page's bytes do not give the site's check value.
//   inline PAGE $PC
//       In PAGE's translation, write the hook-exit test and the RAM-read step
//       of the instruction at PC out in place instead of calling the
//       operations that perform them (same steps, same order).
//   expect gen_pageNNN_qqqq ENTRIES $FIRST-$LAST [runs N]
//   expect gen_pageNNN_qqqq 0
//       The figures a function is expected to have (0: a quarter without
//       entries); compared after the translation (an error, or a warning in
//       an incomplete unit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct tr_unit {
    uint32_t page;
    uint16_t window;     // CPU address of the window: $8000 + w * $1000
    uint16_t region_lo;  // first CPU address of the closure region
    uint16_t region_hi;  // its last address
    bool incomplete;     // seeds known to be incomplete
    int line;
};

struct tr_seed {
    uint32_t page;
    uint16_t address;
    int line;
};

struct tr_hook_row {
    std::string name;  // empty: no name (plug-ins match by PC)
    bool has_name;
    uint16_t pc;
    uint8_t check_length;
    uint32_t owner_page;
    int line;
};

struct tr_force {
    uint32_t page;
    uint16_t pc;
    int line;
};

struct tr_inline {
    uint32_t page;
    uint16_t pc;
    int line;
};

struct tr_expect {
    std::string function;
    uint32_t page;     // from the name
    uint16_t quarter;  // the quarter's first CPU address, from the name
    uint32_t entries;
    uint16_t first, last;
    int runs;  // -1: not given
    int line;
};

struct tr_plan {
    std::string name;  // file name, for messages
    std::vector<tr_unit> units;
    std::vector<tr_seed> seeds;
    bool vectors;  // seed the vectors' targets
    int vectors_line;
    std::vector<tr_hook_row> hooks;
    std::vector<tr_force> forces;
    std::vector<tr_inline> inlines;
    std::vector<tr_expect> expects;
};

// The function name of a quarter: gen_page, the page in three decimal digits,
// '_', the quarter's first CPU address in four lower-case hex digits.
std::string tr_function_name(uint32_t page, uint16_t quarter_address);

// Parses a plan. `name` is used in messages ("<name>:<line>: ..."). False with
// the first fault in msg.
bool tr_plan_parse(const std::string &text, const char *name, tr_plan *plan, char *msg,
                   size_t msg_cap);
bool tr_plan_load(const char *path, tr_plan *plan, char *msg, size_t msg_cap);
// Adds the seed lines of a miss log (--miss-log output: seed lines and '#'
// comments, nothing else) to a parsed plan. False with the first fault.
bool tr_plan_add_seeds(const std::string &text, const char *name, tr_plan *plan, char *msg,
                       size_t msg_cap);
bool tr_plan_load_seeds(const char *path, tr_plan *plan, char *msg, size_t msg_cap);
