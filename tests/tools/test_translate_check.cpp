// The self-check of a translated build, on hand-written functions and tables:
// it must accept a function that runs exactly its entries and name each way
// a function and its tables can disagree.
#include <gtest/gtest.h>

#include <string>

#include "machine/cpu.h"
#include "machine/native.h"
#include "tools/translate/check_tables.h"

namespace {

// A translated function in miniature: runs the NOPs at `entries` (opcode
// fetch, interrupt hand-off) and returns at once for any other PC.
template <uint16_t A, uint16_t B>
void nops() {
    const uint16_t pc = cyc_cpu.pc;
    if (pc != A && pc != B) return;
    if (cyc_native_opcode_fetch(pc, 0xEA)) {
        cyc_cpu.pc = pc;
        cyc_cpu_interrupt(false);
        return;
    }
    cyc_native_operand_fetch(uint16_t(pc + 1), 0xEA, CYC_CYCLE_POLL | CYC_CYCLE_LAST);
    cyc_cpu.pc = uint16_t(pc + 1);
}

// Refuses its PC, but touches A first.
void clobbers() {
    cyc_cpu.a ^= 1;
}

struct table_set {
    cyc_native_block block{};
    cyc_native_page_table pages{};
    cyc_native_straddle straddle{};
    cyc_native_tables tables{};

    // Page 3 at $9000, entries at the given offsets, slot 0 = fn.
    table_set(cyc_native_fn fn, std::initializer_list<uint32_t> offsets) {
        for (uint32_t o : offsets) block.entry_bits[o >> 3] |= uint8_t(1 << (o & 7));
        block.slots[0] = fn;
        pages[3][1] = {block.entry_bits, block.slots};
        tables = {pages, straddle};
    }
};

std::string check(const table_set &t, bool *ok) {
    char msg[512] = "";
    int functions = 0;
    *ok = tr_check_tables(&t.tables, &functions, msg, sizeof msg);
    return msg;
}

}  // namespace

TEST(TranslateCheck, function_running_exactly_its_entries_passes) {
    table_set t(nops<0x9000, 0x9003>, {0x000, 0x003});
    char msg[512] = "";
    int functions = 0;
    EXPECT_TRUE(tr_check_tables(&t.tables, &functions, msg, sizeof msg)) << msg;
    EXPECT_EQ(functions, 1);
}

TEST(TranslateCheck, each_disagreement_is_named) {
    struct row {
        cyc_native_fn fn;
        std::initializer_list<uint32_t> bits;
        const char *message;
    };
    const row rows[] = {
        // A PC the function runs without a bit: the dispatcher would never
        // send it there, but the invariant is broken.
        {nops<0x9000, 0x9003>, {0x000}, "runs $9003, which is not one of its entries"},
        // A bit whose PC the function refuses: the dispatcher would spin.
        {nops<0x9000, 0x9003>, {0x000, 0x003, 0x005}, "does not run its entry $9005"},
        // A PC outside the quarter (here outside the window) that it runs.
        {nops<0x9000, 0x8FFF>, {0x000}, "runs $8FFF"},
        {clobbers, {}, "changes the machine for $8FFF"},
        // A bit in a quarter without a function: the table check refuses it.
        {nops<0x9000, 0x9003>, {0x000, 0x400}, "quarter without a function"},
    };
    for (const row &r : rows) {
        table_set t(r.fn, r.bits);
        bool ok = true;
        const std::string msg = check(t, &ok);
        EXPECT_FALSE(ok) << r.message;
        EXPECT_NE(msg.find(r.message), std::string::npos) << msg;
    }
}
