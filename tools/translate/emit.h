// The code emitter of tobrin_translate: one translated function as C++.
//
// A translated function covers the instruction starts ("entries") whose
// opcode lies in one 1 KB quarter of one 4 KB PRG page, as that page runs at
// one 4 KB CPU window. The emitter turns the page's bytes and the quarter's
// entries into the source of that function; it knows nothing of how entries
// are found, of plans or of dispatch tables.
//
// Interface:
//   tr_emit_unit unit;                 what to translate (fields below)
//   std::string src;
//   tr_emit_stats stats;
//   tr_emit_function(unit, &src, &stats, msg, cap)
//       appends `void gen_pageNNN_qqqq() { ... }` to src (or the name given in
//       unit.name). False, with the reason in msg and src untouched, when the
//       unit is malformed: an entry outside the quarter, a hook PC or an
//       in-place PC that is no entry, an instruction running past the page
//       without next_page bytes or past $FFFF.
//   tr_emit_prelude()                  what a file of generated functions
//       starts with (its includes); once per file, before the functions.
//   tr_emit_function_name(page, address of the quarter's first byte)
//       "gen_page104_8000".
//
// Each generated function reads the PC from cyc_cpu, runs from that entry
// and chains on through its own entries until it leaves with the next PC
// stored: at STOP, a hook exit, an interrupt, BRK, JAM, RTS, RTI, JMP
// indirect, a transfer to a PC that is not one of its entries (or is an
// instruction that straddles into the next window), or after the last write of
// an instruction that can reach $8000-$FFFF. A PC that is not one of its
// entries returns at once with nothing changed. The bus cycles of every
// instruction are those of the interpreter: both walk the opcode rows and
// cycle scripts of machine/cpu_ops.h.
//
// The functions need machine/cpu_exec.h, machine/machine.h, machine/native.h
// and game/translated/gen_support.h (what the prelude includes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct tr_emit_unit {
    // The 4096 bytes of the PRG page as the translation assumes them.
    const uint8_t *page = nullptr;
    // The first two bytes of PRG page + 1, for an entry at page offset $FFE
    // or $FFF whose bytes run into the next window; null when there is none.
    // The dispatcher runs such an entry only while page + 1 is mapped there.
    const uint8_t *next_page = nullptr;
    uint32_t page_number = 0;        // PRG 4 KB page, for the name
    uint16_t window_base = 0;        // CPU address of the page's first byte: $8000 .. $F000
    uint8_t quarter = 0;             // 0..3: the function covers window_base + quarter * $400 ..
    std::vector<uint16_t> entries;   // CPU addresses of the quarter's instruction starts
    std::vector<uint16_t> hook_pcs;  // entries that carry the hook-exit test
    // Entries whose hook-exit test and RAM-read step are written out in place
    // instead of calling cyc_native_hook_exit and cyc_cpu_ram_read (same steps,
    // same order).
    std::vector<uint16_t> in_place;
    std::string name;  // empty: tr_emit_function_name's
};

// What the emitted function holds, for the translator's report.
struct tr_emit_stats {
    uint32_t entries;
    uint32_t unofficial;  // entries with an undocumented opcode (JAM included)
    uint32_t jams;
    uint32_t brks;
    uint32_t write_exits;  // writes that always leave ($8000 and above, fixed address)
    uint32_t write_tests;  // writes whose address is tested at run time
    uint32_t inside;       // constant transfers that continue inside the function
    uint32_t outside;      // constant transfers that leave with the PC
    uint32_t returns;      // RTS, RTI, JMP indirect
    uint32_t hook_exits;
    uint32_t straddlers;  // entries running into the next window
    uint32_t ram_reads;   // loads that keep the RAM-read step
    uint32_t hook_exits_in_place;
    uint32_t ram_reads_in_place;
    uint32_t loop_passes;  // backward branches and jumps that mark a loop pass
};

bool tr_emit_function(const tr_emit_unit &unit, std::string *source, tr_emit_stats *stats,
                      char *msg, size_t msg_cap);
std::string tr_emit_prelude();
std::string tr_emit_function_name(uint32_t page, uint16_t quarter_address);
