// The native dispatcher: the junction between the PRG ROM the cartridge maps
// and the translated functions compiled into the program.
//
// Contents:
//   [tables]   the table set in use, its check and installation
//   [lookup]   lookup, entry test and the dispatch loop
//   [fetch]    the opcode and operand fetches of translated code
//   [hooks]    the hook-site exit
#include "machine/native.h"

#include <cassert>
#include <cstdio>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/trace.h"

// ---- [tables] -------------------------------------------------------------

const cyc_native_page_table cyc_native_empty_pages = {};
const cyc_native_straddle cyc_native_empty_straddle = {};

// A copy: the caller's record need not outlive the call, only its tables.
// Part of the live record, which is made before any code runs, so a set
// installed from another file's static initialiser is never overwritten.
static cyc_native_tables &tables_in_use = cyc_machine.native_tables;

bool cyc_native_tables_check(const cyc_native_tables *t, char *msg, size_t msg_cap) {
    for (uint32_t p = 0; p < CYC_NATIVE_PAGES; p++) {
        for (uint32_t w = 0; w < CYC_NATIVE_WINDOWS; w++) {
            const cyc_native_row &row = t->pages[p][w];
            if (row.bitmap && !row.slots) {
                snprintf(msg, msg_cap, "page %u at $%04X has an entry bitmap but no slots", p,
                         0x8000 + w * 0x1000);
                return false;
            }
            for (uint32_t k = 0; k < 2; k++) {
                const cyc_native_straddle_entry &s = t->straddle[p][w][k];
                if (w == 7 && s.present && s.next_count) {
                    snprintf(msg, msg_cap,
                             "page %u: the instruction at $%04X runs past $FFFF, where the CPU "
                             "continues at $0000, not in the next page",
                             p, 0xFFFE + k);
                    return false;
                }
            }
        }
    }
    return true;
}

bool cyc_native_install_tables(const cyc_native_tables *t, char *msg, size_t msg_cap) {
    if (!t) t = &cyc_native_no_tables;
    if (!cyc_native_tables_check(t, msg, msg_cap)) return false;
    tables_in_use = *t;
    return true;
}

// ---- [lookup] -------------------------------------------------------------

static inline bool entry_bit(const uint8_t *bitmap, uint32_t offset) {
    return (bitmap[offset >> 3] >> (offset & 7)) & 1;
}

const cyc_native_row *cyc_native_lookup(uint16_t pc, uint32_t *offset) {
    uint32_t page = (uint32_t)cyc_bus_prg_page(pc);
    if (page >= CYC_NATIVE_PAGES) return nullptr;
    uint32_t o = pc & 0xFFFu;
    uint32_t w = (pc >> 12) & 7;
    *offset = o;
    const cyc_native_tables *t = &tables_in_use;
    if (o >= 0xFFE) {
        // The translation took the next window's bytes from page + 1. (No
        // installed set straddles out of window 7: the check refuses it.)
        const cyc_native_straddle_entry &s = t->straddle[page][w][o - 0xFFE];
        if (s.next_count && s.present &&
            (uint32_t)cyc_bus_prg_page(uint16_t(pc + 0x1000)) != page + 1)
            return nullptr;
    }
    const cyc_native_row *row = &t->pages[page][w];
    return row->bitmap ? row : nullptr;
}

bool cyc_native_has_entry(uint16_t pc) {
    // The interpreter asks before every instruction: no set, no lookup.
    if (tables_in_use.pages == cyc_native_empty_pages) return false;
    if (!cyc_cart_addr_in_prg_rom(pc) || !cyc_board_outer_bank_consistent()) return false;
    uint32_t offset;
    const cyc_native_row *row = cyc_native_lookup(pc, &offset);
    return row && entry_bit(row->bitmap, offset);
}

void cyc_native_dispatch() {
    if (cyc_stop_flag) return;
    for (;;) {
        if (cyc_hook_exit_flag || cyc_cpu.halted) return;
        // Every test again before each call: the function returned after a
        // write to the board, which may have switched the bank under the PC,
        // or the PC may have moved to another window.
        const uint16_t pc = cyc_cpu.pc;
        if (!cyc_cart_addr_in_prg_rom(pc) || !cyc_board_outer_bank_consistent()) return;
        uint32_t offset;
        const cyc_native_row *row = cyc_native_lookup(pc, &offset);
        if (!row || !entry_bit(row->bitmap, offset)) return;
        cyc_native_fn fn = row->slots[offset >> 10];
        if (!fn) return;
        const uint64_t before = cyc_machine_cycles();
        fn();
        // A function that neither moved the PC nor spent a cycle (an entry bit
        // its function does not accept) would be called here for ever.
        if (cyc_cpu.pc == pc && cyc_machine_cycles() == before && !cyc_hook_exit_flag) {
            assert(!"a translated function returned without progress: broken dispatch tables");
            cyc_cpu_step();  // without assertions, the interpreter moves on
        }
        if (cyc_stop_flag) return;
    }
}

// ---- [fetch] --------------------------------------------------------------


bool cyc_native_opcode_fetch(uint16_t pc, uint8_t opcode) { return cyc_native_opcode_fetch_inline(pc, opcode); }

bool cyc_native_opcode_fetch_bus(uint16_t pc, uint8_t opcode) {
    cyc_bus_cycle_begin(pc, CYC_KIND_OPCODE);
    if (cyc_trace_enabled)
        cyc_trace_insn(pc, cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, cyc_cpu_p_reported());
    // The instruction runs as translated whatever a read patch would put on
    // the bus here.
    cyc_bus_fetch_known(pc, opcode);
    cyc_bus_cycle_end(0);
    return cyc_cpu_interrupt_waiting();
}

uint8_t cyc_native_operand_fetch(uint16_t address, uint8_t known, cyc_cycle_flags flags) {
    if (cyc_cpu_fast_take()) {
        cyc_cpu_fast_note_read(address, known, CYC_KIND_READ);
        cyc_cpu_fast_trace(address, known, false, flags);
        return known;
    }
    return cyc_native_operand_fetch_bus(address, known, flags);
}

uint8_t cyc_native_operand_fetch_bus(uint16_t address, uint8_t known, cyc_cycle_flags flags) {
    cyc_bus_cycle_begin(address, CYC_KIND_READ);
    CYC_CPU_PROBE(flags);
    cyc_cpu_poll(flags);
    uint8_t v = cyc_bus_fetch_known(address, known);
    cyc_bus_cycle_end((flags & CYC_CYCLE_LAST) ? 1 : 0);
    return v;
}

// ---- [hooks] --------------------------------------------------------------

bool cyc_native_hook_exit(uint16_t pc) {
    if (!cyc_hooks_enabled) return false;
    // The interrupt goes first; the site is tested again when its handler
    // returns here.
    if (cyc_cpu_interrupt_waiting()) return false;
    if (cyc_hook_declined_pc == (int32_t)pc) {
        // The site's plug-ins have just declined: its instruction runs once.
        cyc_hook_declined_pc = -1;
        return false;
    }
    cyc_hook_exit_flag = 1;
    return true;
}
