// Hand-written translated functions and dispatch tables over the UxROM
// fixture (native_rom.s), written as the translator writes them: an entry
// switch, then per instruction the STOP test, the opcode fetch, and the
// instruction's cycles in the order of its cycle script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/cpu_exec.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ppu_rom_harness.h"
#include "machine/trace.h"

// Which function was called, and with which PC.
struct native_call {
    int page;
    uint16_t pc;
};
inline std::vector<native_call> native_calls;
// Raised by the subroutine's first function before it returns, as the PPU
// raises STOP during an instruction.
inline bool native_stop_in_first;

inline std::vector<int> native_pages_called() {
    std::vector<int> v;
    for (const native_call &c : native_calls) v.push_back(c.page);
    return v;
}

// Where a run of frames from power-on ends, natively or on the interpreter
// only (traced, so that every bus cycle counts into the hash).
struct native_run_outcome {
    cyc_cpu_regs cpu;
    uint64_t cycles, native_cycles, trace_hash;
    std::vector<uint8_t> ram;
};

inline native_run_outcome native_run_frames(bool native, int frames) {
    harness_power_on(0);
    cyc_native_enabled = native;
    cyc_stats.native_cycles = 0;
    cyc_trace_enabled = 1;
    harness_frames(frames);
    cyc_trace_enabled = 0;
    return native_run_outcome{cyc_cpu, cyc_machine_cycles(), cyc_stats.native_cycles, cyc_trace_hash,
                              std::vector<uint8_t>(cyc_bus.ram, cyc_bus.ram + 2048)};
}

inline void native_expect_same_run(const native_run_outcome &a, const native_run_outcome &b) {
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.trace_hash, b.trace_hash);
    EXPECT_EQ(memcmp(&a.cpu, &b.cpu, sizeof a.cpu), 0);
    EXPECT_EQ(a.ram, b.ram);
}

// The PRG ROM the functions were "translated" from.
inline const uint8_t *native_prg;

// The byte at CPU address `address` of a page translated for the window of
// `base` (addresses past the window read the next page, as a straddling
// instruction's bytes do).
inline uint8_t native_known(int page, uint16_t base, uint16_t address) {
    return native_prg[page * 0x1000 + (address - base)];
}

// The start of every instruction: STOP, the optional hook exit, the opcode
// fetch with its interrupt. False: the function returns (PC already stored).
inline bool native_begin(int page, uint16_t base, uint16_t pc, bool site = false) {
    if (cyc_stop_flag || (site && cyc_native_hook_exit(pc))) {
        cyc_cpu.pc = pc;
        return false;
    }
    if (cyc_native_opcode_fetch(pc, native_known(page, base, pc))) {
        cyc_cpu.pc = pc;
        cyc_cpu_interrupt(false);
        return false;
    }
    return true;
}

inline uint8_t native_fetch(int page, uint16_t base, uint16_t address, cyc_cycle_flags flags) {
    return cyc_native_operand_fetch(address, native_known(page, base, address), flags);
}

inline void native_implied(int page, uint16_t base, uint16_t pc, uint8_t op) {
    native_fetch(page, base, uint16_t(pc + 1), CYC_CYCLE_POLL | CYC_CYCLE_LAST);
    cyc_exec_implied(op);
}

inline void native_immediate(int page, uint16_t base, uint16_t pc, uint8_t op) {
    cyc_exec_read(op, native_fetch(page, base, uint16_t(pc + 1), CYC_CYCLE_POLL | CYC_CYCLE_LAST));
}

// The absolute operand of the instruction at pc, as translated.
inline uint16_t native_operand_word(int page, uint16_t base, uint16_t pc) {
    return uint16_t(native_known(page, base, uint16_t(pc + 2)) << 8 |
                    native_known(page, base, uint16_t(pc + 1)));
}

inline uint16_t native_jmp(int page, uint16_t base, uint16_t pc) {
    native_fetch(page, base, uint16_t(pc + 1), 0);
    native_fetch(page, base, uint16_t(pc + 2), CYC_CYCLE_POLL | CYC_CYCLE_LAST);
    return native_operand_word(page, base, pc);
}

inline void native_inc_zp(int page, uint16_t base, uint16_t pc) {
    native_fetch(page, base, uint16_t(pc + 1), 0);
    uint16_t zp = native_known(page, base, uint16_t(pc + 1));
    uint8_t old = cyc_cpu_read(zp, 0);
    cyc_cpu_write(zp, old, 0);
    uint8_t v = cyc_exec_rmw(CYC_OP_INC, old);
    cyc_cpu_write(zp, v, CYC_CYCLE_POLL | CYC_CYCLE_LAST);
}

inline void native_sta_abs(int page, uint16_t base, uint16_t pc) {
    native_fetch(page, base, uint16_t(pc + 1), 0);
    native_fetch(page, base, uint16_t(pc + 2), 0);
    uint16_t ea = native_operand_word(page, base, pc);
    cyc_cpu_write(ea, cyc_exec_store(CYC_OP_STA, 0), CYC_CYCLE_POLL | CYC_CYCLE_LAST);
}

inline uint16_t native_rts(int page, uint16_t base, uint16_t pc) {
    cyc_cpu_regs &r = cyc_cpu;
    native_fetch(page, base, uint16_t(pc + 1), 0);
    cyc_cpu_read(uint16_t(0x100 | r.s), 0);
    uint8_t lo = cyc_cpu_read(uint16_t(0x100 | uint8_t(r.s + 1)), 0);
    uint8_t hi = cyc_cpu_read(uint16_t(0x100 | uint8_t(r.s + 2)), 0);
    uint16_t target = uint16_t(hi << 8 | lo);
    cyc_cpu_read(target, CYC_CYCLE_POLL | CYC_CYCLE_LAST);
    r.s = uint8_t(r.s + 2);
    if (cyc_cpu_rts_hook) cyc_cpu_rts_hook();
    return uint16_t(target + 1);
}

// The subroutine's first page at $8000, quarter 0: $8000 LDA #imm, $8002 INX,
// $8003 JMP $8400 (page 4 of the UxROM fixture, page 112 of the MMC3 one).
template <int PAGE>
inline void gen_routine_8000() {
    native_calls.push_back({PAGE, cyc_cpu.pc});
    const uint16_t base = 0x8000;
    switch (cyc_cpu.pc) {
        case 0x8000:
            goto at_8000;
        case 0x8002:
            goto at_8002;
        case 0x8003:
            goto at_8003;
        default:
            return;
    }
at_8000:
    if (!native_begin(PAGE, base, 0x8000)) return;
    native_immediate(PAGE, base, 0x8000, CYC_OP_LDA);
at_8002:
    if (!native_begin(PAGE, base, 0x8002)) return;
    native_implied(PAGE, base, 0x8002, CYC_OP_INX);
at_8003:
    if (!native_begin(PAGE, base, 0x8003)) return;
    cyc_cpu.pc = native_jmp(PAGE, base, 0x8003);  // another quarter: the dispatcher calls it
    if (native_stop_in_first) cyc_stop_flag = 1;
}

// Quarter 1: $8400 INY (a hook site), $8401 JMP $9000.
template <int PAGE>
inline void gen_routine_8400() {
    native_calls.push_back({PAGE, cyc_cpu.pc});
    const uint16_t base = 0x8000;
    switch (cyc_cpu.pc) {
        case 0x8400:
            goto at_8400;
        case 0x8401:
            goto at_8401;
        default:
            return;
    }
at_8400:
    if (!native_begin(PAGE, base, 0x8400, true)) return;
    native_implied(PAGE, base, 0x8400, CYC_OP_INY);
at_8401:
    if (!native_begin(PAGE, base, 0x8401)) return;
    cyc_cpu.pc = native_jmp(PAGE, base, 0x8401);
}

// Page 5 at $9000, quarter 0: $9000 INC $10, $9002 LDA #3, $9004 STA $8000,
// $900C RTS, $900D JAM.
inline void gen_page005_9000() {
    native_calls.push_back({5, cyc_cpu.pc});
    const uint16_t base = 0x9000;
    switch (cyc_cpu.pc) {
        case 0x9000:
            goto at_9000;
        case 0x9002:
            goto at_9002;
        case 0x9004:
            goto at_9004;
        case 0x900C:
            goto at_900c;
        case 0x900D:
            goto at_900d;
        default:
            return;
    }
at_9000:
    if (!native_begin(5, base, 0x9000)) return;
    native_inc_zp(5, base, 0x9000);
at_9002:
    if (!native_begin(5, base, 0x9002)) return;
    native_immediate(5, base, 0x9002, CYC_OP_LDA);
at_9004:
    if (!native_begin(5, base, 0x9004)) return;
    native_sta_abs(5, base, 0x9004);
    cyc_cpu.pc = 0x9007;  // a write to the board: leave, the bank may have changed
    return;
at_900c:
    if (!native_begin(5, base, 0x900C)) return;
    cyc_cpu.pc = native_rts(5, base, 0x900C);
    return;
at_900d:
    if (!native_begin(5, base, 0x900D)) return;
    cyc_cpu.pc = 0x900D;
    cyc_cpu_jam();
}

// A JMP at the last byte of a window whose operand is the first word of the
// next one, translated with page + 1's bytes: $BFFF of pages 27 and 11
// (UxROM), $9FFF of page 113 (MMC3).
template <int PAGE, uint16_t BASE>
inline void gen_straddling_jmp() {
    native_calls.push_back({PAGE, cyc_cpu.pc});
    const uint16_t pc = BASE + 0xFFF;
    if (cyc_cpu.pc != pc) return;
    if (!native_begin(PAGE, BASE, pc)) return;
    cyc_cpu.pc = native_jmp(PAGE, BASE, pc);
}

// A function whose entry bit is set but which accepts nothing: a broken table.
inline void gen_broken() {
    native_calls.push_back({-1, cyc_cpu.pc});
}

// The UxROM fixture's tables.
struct native_fixture_tables {
    cyc_native_block page4, page5, page27, page11;
    cyc_native_page_table pages;
    cyc_native_straddle straddle;
    cyc_native_tables set;
};

inline void native_set_bit(cyc_native_block &b, uint32_t offset) {
    b.entry_bits[offset >> 3] |= uint8_t(1u << (offset & 7));
}

inline void native_fixture_build(native_fixture_tables &t) {
    memset(&t, 0, sizeof t);
    for (uint32_t o : {0x000u, 0x002u, 0x003u, 0x400u, 0x401u}) native_set_bit(t.page4, o);
    t.page4.slots[0] = gen_routine_8000<4>;
    t.page4.slots[1] = gen_routine_8400<4>;
    // An entry bit in a quarter without a function: never called.
    native_set_bit(t.page4, 0x800);
    for (uint32_t o : {0x000u, 0x002u, 0x004u, 0x00Cu, 0x00Du}) native_set_bit(t.page5, o);
    t.page5.slots[0] = gen_page005_9000;
    native_set_bit(t.page27, 0xFFF);
    t.page27.slots[3] = gen_straddling_jmp<27, 0xB000>;
    native_set_bit(t.page11, 0xFFF);
    t.page11.slots[3] = gen_straddling_jmp<11, 0xB000>;

    t.pages[4][0] = {t.page4.entry_bits, t.page4.slots};
    t.pages[5][1] = {t.page5.entry_bits, t.page5.slots};
    t.pages[27][3] = {t.page27.entry_bits, t.page27.slots};
    t.pages[11][3] = {t.page11.entry_bits, t.page11.slots};
    const uint8_t lo = native_prg[28 * 0x1000], hi = native_prg[28 * 0x1000 + 1];
    t.straddle[27][3][1] = {28 * 0x1000, 2, 1, {lo, hi}};
    t.straddle[11][3][1] = {12 * 0x1000, 2, 1, {lo, hi}};
    t.set = {t.pages, t.straddle};
}
