// What the generated functions of tobrin_translate's emitter share: the
// instruction prologue and the RAM-read step. Everything an instruction does
// to the registers comes from machine/cpu_exec.h, the interpreter's own code.
//
// A generated function touches the machine only through cyc_cpu (registers
// and flags, read and written at every use), cyc_stop_flag, and the
// operations called here and in the generated code: the native fetches and
// hook exit, cyc_cpu_read / cyc_cpu_write, cyc_cpu_ram_read, cyc_cpu_adc /
// cyc_cpu_sbc, cyc_cpu_set_p, cyc_cpu_interrupt, cyc_cpu_jam and the after-RTS
// hook. The PC in cyc_cpu is written only when the function leaves.
#pragma once

#include <cstdint>

#include "machine/cpu.h"
#include "machine/cpu_exec.h"
#include "machine/machine.h"
#include "machine/native.h"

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
