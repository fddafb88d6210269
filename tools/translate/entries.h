// Entry sets: which instruction starts of an image a plan translates, split
// into the functions of 1 KB quarters, with the straddle records, the hook
// exits and what each function does that matters to its reader.
//
// The entry set of a region is the smallest set of its addresses that holds
// the seeds and, with an instruction, every static successor of it that lies
// in the region: none after RTS, RTI, JMP indirect and JAM; the target of JMP;
// the target and the return point (+3) of JSR; +2 after BRK (where RTI
// resumes); both ways of a conditional branch; the next instruction after
// everything else. Nothing is special-cased: data after a call that skips it
// is decoded as whatever instruction it spells, and both decodings stand
// where they overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/translate/plan.h"
#include "tools/translate/translate.h"

// One translated instruction.
struct tr_insn {
    uint16_t pc;
    uint8_t bytes[3];  // the opcode and its operand bytes as the translation took them
    uint8_t length;    // the 6502 length (2 for BRK, whose second byte the CPU skips)
    bool straddles;    // its bytes run into the next window (taken from page + 1)
};

// A write that can reach $8000-$FFFF, after which the function leaves.
enum tr_store_exit : uint8_t { TR_STORE_NEVER, TR_STORE_ALWAYS, TR_STORE_RUNTIME };

// A transfer whose target the function does not hold.
struct tr_leave {
    uint16_t from, to;
};

// One function: the instruction starts of one quarter of one unit.
struct tr_function {
    std::string name;
    uint32_t page;
    uint16_t window;
    uint32_t quarter;                  // 0..3
    std::vector<tr_insn> insns;        // by address
    std::vector<uint16_t> hook_exits;  // entries that test for a hook exit, by address
    std::vector<uint16_t> in_place;    // entries whose hook test and RAM-read step are inline

    // What the report tells.
    struct run {
        uint16_t first, last;
        uint32_t entries;
    };
    std::vector<run> runs;
    std::vector<tr_leave> leaves;  // constant targets outside the function, fall-through included
    uint32_t computed_exits;       // RTS, RTI, JMP indirect
    uint32_t brk, jam;
    uint32_t stores_always, stores_runtime;
    std::vector<uint16_t> unofficial;  // PCs of unofficial opcodes (JAM included)
};

// What the dispatcher's straddle table says for one (page, window, offset).
struct tr_straddle {
    uint32_t next_offset;
    uint8_t next_count;
    uint8_t present;
    uint8_t next_bytes[2];
};

struct tr_unit_result {
    tr_unit unit;
    uint8_t entry_bits[512];
    tr_function functions[4];  // by quarter; a function without instructions has no slot
    tr_straddle straddle[2];   // offsets $FFE and $FFF
    // The page's bytes as the translation reads them: the page, then the
    // first bytes of page + 1 (for straddling instructions), 0 where there is
    // no next page.
    uint8_t bytes[0x1000 + 2];
};

// A declared hook site with its check value.
struct tr_site {
    tr_hook_row row;
    uint32_t check_value;
    bool owner_has_entry;   // the site's PC is an entry of its owner page's unit
    bool owner_translated;  // the owner page is a unit at the site's window
};

struct tr_translation {
    std::vector<tr_unit_result> units;  // in plan order
    std::vector<tr_site> sites;         // in table order
    uint32_t seeds_used;
    uint32_t seeds_skipped;             // pages or windows the plan does not translate
    std::vector<std::string> warnings;  // for the report
};

// Runs the closure of every unit of the plan over the image and places hook
// exits. False with a message when the plan does not fit the image (a unit
// page the PRG does not have, a site whose owner page is missing).
bool tr_translate(const tr_image *image, const tr_plan *plan, tr_translation *out, char *msg,
                  size_t msg_cap);

// Checks what the tables will promise against the functions they were built
// from: every entry bit is an instruction of its quarter's function and the
// reverse, a slot exactly where a quarter has entries, straddle records only
// for straddling instructions and never in window 7. False with the first
// fault in msg.
bool tr_self_check(const tr_translation *t, char *msg, size_t msg_cap);

// Compares the translation with the plan's expected figures. Differences in
// incomplete units go to `warnings`, the others to `errors`.
void tr_compare_expected(const tr_translation *t, const tr_plan *plan,
                         std::vector<std::string> *errors, std::vector<std::string> *warnings);

// The build-time report: per unit and function, what was translated.
std::string tr_report(const tr_translation *t, const tr_plan *plan,
                      const std::vector<std::string> &errors,
                      const std::vector<std::string> &warnings);

// CRC-32 (IEEE, reflected) of a unit's bytes from CPU address pc on, as a
// hook site's content check computes it with the page mapped at its window.
uint32_t tr_check_value(const tr_image *image, uint32_t page, uint16_t pc, uint32_t length);
