// The self-check of a translated build (see check_tables.h).
#include "tools/translate/check_tables.h"

#include <cstdio>
#include <cstring>

#include "machine/cpu.h"
#include "machine/machine.h"

namespace {

// Calls fn with the PC at pc and an NMI pending, hooks off: a function that
// runs the instruction there spends its opcode fetch and hands over to the
// interrupt sequence; one that does not must return with nothing changed.
bool runs_at(cyc_native_fn fn, uint16_t pc, bool *unchanged) {
    cyc_cpu_regs before{};
    before.pc = pc;
    before.s = 0xFD;
    before.i = 1;
    before.nmi_pending = 1;
    cyc_cpu = before;
    cyc_stop_flag = 0;
    cyc_hooks_enabled = 0;
    cyc_hook_exit_flag = 0;
    const uint64_t cycles = cyc_machine_cycles();
    fn();
    *unchanged = memcmp(&cyc_cpu, &before, sizeof before) == 0 && !cyc_hook_exit_flag;
    return cyc_machine_cycles() != cycles;
}

}  // namespace

bool tr_check_tables(const cyc_native_tables *t, int *functions, char *msg, size_t msg_cap) {
    *functions = 0;
    if (!cyc_native_tables_check(t, msg, msg_cap)) return false;
    for (uint32_t p = 0; p < CYC_NATIVE_PAGES; p++) {
        for (uint32_t w = 0; w < CYC_NATIVE_WINDOWS; w++) {
            const cyc_native_row &row = t->pages[p][w];
            if (!row.bitmap) continue;
            const uint32_t base = 0x8000 + w * 0x1000;
            // A bit in a quarter without a function would send the
            // dispatcher to a null slot.
            for (uint32_t o = 0; o < 0x1000; o++) {
                if (row.slots[o >> 10] || !((row.bitmap[o >> 3] >> (o & 7)) & 1)) continue;
                snprintf(msg, msg_cap, "page %u: entry $%04X lies in a quarter without a function",
                         p, base + o);
                return false;
            }
            for (uint32_t q = 0; q < CYC_NATIVE_QUARTERS; q++) {
                const cyc_native_fn fn = row.slots[q];
                if (!fn) continue;
                ++*functions;
                // Every PC of the window and one on either side of it.
                for (uint32_t pc = base - 1; pc <= base + 0x1000 && pc <= 0xFFFF; pc++) {
                    const uint32_t o = pc - base;
                    const bool entry = pc >= base && o < 0x1000 && (o >> 10) == q &&
                                       ((row.bitmap[o >> 3] >> (o & 7)) & 1);
                    bool unchanged = false;
                    const bool ran = runs_at(fn, uint16_t(pc), &unchanged);
                    if (ran == entry && (ran || unchanged)) continue;
                    snprintf(msg, msg_cap,
                             ran     ? "the function of page %u at $%04X, quarter %u, runs $%04X, "
                                       "which is not one of its entries"
                             : entry ? "the function of page %u at $%04X, quarter %u, does not run "
                                       "its entry $%04X"
                                     : "the function of page %u at $%04X, quarter %u, changes the "
                                       "machine for $%04X, which it does not run",
                             p, base, q, pc);
                    return false;
                }
            }
        }
    }
    return true;
}
