// What the generated functions of tobrin_translate's emitter share: the
// instruction prologue and the RAM-read step. Everything an instruction does
// to the registers comes from machine/cpu_exec.h, the interpreter's own code.
//
// A generated function touches the machine only through cyc_cpu (registers
// and flags, read and written at every use), cyc_stop_flag, and the
// operations called here and in the generated code: the native fetches and
// hook exit, cyc_cpu_read / cyc_cpu_write (through gen_read / gen_write),
// cyc_cpu_ram_read, cyc_cpu_adc / cyc_cpu_sbc, cyc_cpu_set_p,
// cyc_cpu_interrupt, cyc_cpu_jam and the after-RTS hook. The PC in cyc_cpu is
// written only when the function leaves.
//
// Optimised, a generated function holds the batched path of its fetches and
// of its CPU RAM reads and writes, and calls out only for the cycles that go
// to the bus: a call costs about what the batched cycle itself does.
// Unoptimised (the test images' translations, which prove behaviour, not
// speed) each is a call, which keeps their build short.
#pragma once

#include <cstdint>

#include "machine/cpu.h"
#include "machine/cpu_exec.h"
#include "machine/machine.h"
#include "machine/native.h"

// A cycle of the budget in hand, taken into the batch (a traced run folds it
// into the trace through a call); false sends it to the out-of-line
// operation, which makes every other case: a new budget, or the bus.
[[gnu::always_inline]] inline bool gen_take() {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    if (!f.enabled || f.budget == 0) return false;
    f.dma_halts = 0;
    f.taken++;
    f.budget--;
    return true;
}

// An interrupt found pending at the opcode fetch of the instruction at pc is
// taken instead of it; pc is what the sequence pushes. Kept out of line: it is
// the rare path of every instruction.
[[gnu::noinline, gnu::cold]] inline void gen_interrupt(uint16_t pc) {
    cyc_cpu.pc = pc;
    cyc_cpu_interrupt(false);
}

// The opcode fetch, last step of every prologue. True: an interrupt was
// taken instead of the instruction and the function must return.
[[gnu::always_inline]] inline bool gen_fetch(uint16_t pc, uint8_t opcode) {
#ifdef __OPTIMIZE__
    if (gen_take()) {
        cyc_cpu_fast_note_read(pc, opcode, CYC_KIND_OPCODE);
        if (cyc_trace_enabled) cyc_cpu_fast_trace_fold_opcode(pc, opcode);
        return false;
    }
#endif
    if (!cyc_native_opcode_fetch(pc, opcode)) return false;
    gen_interrupt(pc);
    return true;
}

// The prologue of the instruction at pc: the STOP test, then the opcode
// fetch. True: the function must return (the PC is stored).
[[gnu::always_inline]] inline bool gen_enter(uint16_t pc, uint8_t opcode) {
    if (!cyc_stop_flag) return gen_fetch(pc, opcode);
    cyc_cpu.pc = pc;
    return true;
}

// The prologue of an instruction at a hook site the function carries: the
// hook-exit test sits between the STOP test and the opcode fetch.
[[gnu::always_inline]] inline bool gen_enter_site(uint16_t pc, uint8_t opcode) {
    if (!cyc_stop_flag && !cyc_native_hook_exit(pc)) return gen_fetch(pc, opcode);
    cyc_cpu.pc = pc;
    return true;
}

// The RAM-read step of a load from `address` (which may be CPU RAM): the
// pointer test is done here so that a load without a hook costs no call.
[[gnu::always_inline]] inline uint8_t gen_ram_read(uint16_t pc, uint16_t address, uint8_t value) {
    return cyc_cpu_read_hook ? cyc_cpu_ram_read(pc, address, value) : value;
}

// A read of a byte of the function's own code whose value was known when it
// was made (cyc_native_operand_fetch).
[[gnu::always_inline]] inline uint8_t gen_operand_fetch(uint16_t address, uint8_t known, cyc_cycle_flags flags) {
#ifdef __OPTIMIZE__
    if (gen_take()) {
        cyc_cpu_fast_note_read(address, known, CYC_KIND_READ);
        if (cyc_trace_enabled) cyc_cpu_fast_trace_fold(address, known, false, flags);
        return known;
    }
#endif
    return cyc_native_operand_fetch(address, known, flags);
}

// A bus read or write of the CPU (cyc_cpu_read / cyc_cpu_write), CPU RAM
// taken into the batch as they take it.
[[gnu::always_inline]] inline uint8_t gen_read(uint16_t address, cyc_cycle_flags flags) {
#ifdef __OPTIMIZE__
    if (address < 0x2000 && gen_take()) {
        const uint8_t v = cyc_cpu_fast.ram[address & 0x7FF];
        cyc_cpu_fast_note_read(address, v, CYC_KIND_READ);
        if (cyc_trace_enabled) cyc_cpu_fast_trace_fold(address, v, false, flags);
        return v;
    }
#endif
    return cyc_cpu_read(address, flags);
}
[[gnu::always_inline]] inline void gen_write(uint16_t address, uint8_t value, cyc_cycle_flags flags) {
#ifdef __OPTIMIZE__
    // A watched RAM byte always takes the bus, so its callback sees the write.
    if (address < 0x2000 && !cyc_write_watch[address & 0x7FF] && gen_take()) {
        cyc_cpu_fast_ram_store(address, value);
        if (cyc_trace_enabled) cyc_cpu_fast_trace_fold(address, value, true, flags);
        return;
    }
#endif
    cyc_cpu_write(address, value, flags);
}
