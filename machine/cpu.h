// The 2A03's 6502 core below the instruction level: the register block, the
// two bus-cycle operations every CPU access goes through, interrupts, reset
// and JAM. Every CPU cycle is exactly one cyc_cpu_read or cyc_cpu_write.
//
// The instruction set itself is described once, as data, in cpu_ops.h; the
// interpreter (cyc_cpu_step) and the translator both work from that
// description, and cpu_exec.h holds what each operation does to the registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/bus.h"
#include "machine/cpu_ops.h"
#include "machine/cpu_state.h"
#include "machine/machine_state.h"
#include "machine/speed.h"
#include "machine/trace.h"

// Bus-cycle kinds given to cyc_bus_cycle_begin.
enum : int { CYC_KIND_NONE = 0, CYC_KIND_READ = 1, CYC_KIND_WRITE = 2, CYC_KIND_OPCODE = 3 };

uint8_t cyc_cpu_read(uint16_t address, cyc_cycle_flags flags);
void cyc_cpu_write(uint16_t address, uint8_t value, cyc_cycle_flags flags);
// Takes the current cycle from the batching budget (asking for a new budget
// when the last one is spent): false when the cycle must go to the bus.
bool cyc_cpu_fast_take_slow();
inline bool cyc_cpu_fast_take() {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    if (!f.enabled) return false;
    if (f.budget == 0) return cyc_cpu_fast_take_slow();
    f.dma_halts = 0;
    f.taken++;
    f.budget--;
    return true;
}
// What a batched read leaves on the bus once the batch is applied.
inline void cyc_cpu_fast_note_read(uint16_t address, uint8_t value, uint8_t kind) {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    f.last_addr = address;
    f.last_value = value;
    f.last_kind = kind;
    f.last_driven = 1;
}
// A batched write to CPU RAM: the byte, the count of writes that changed
// one, and what the write leaves on the bus once the batch is applied.
inline void cyc_cpu_fast_ram_store(uint16_t address, uint8_t value) {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    uint8_t &byte = f.ram[address & 0x7FF];
    f.ram_changes += byte != value;
    byte = value;
    f.last_addr = address;
    f.last_value = value;
    f.last_kind = CYC_KIND_WRITE;
}
// BRK (brk = true) or the IRQ / NMI / reset sequence, after the opcode fetch.
void cyc_cpu_interrupt(bool brk);
void cyc_cpu_jam();
uint8_t cyc_cpu_halted_step();
void cyc_cpu_reset();
void cyc_cpu_power_on();
void cyc_cpu_set_nmi_line(uint8_t level);
void cyc_cpu_adc(uint8_t operand);
void cyc_cpu_sbc(uint8_t operand);
void cyc_cpu_set_p(uint8_t status);
// A memory operand of a read instruction: passes through the RAM-read hook
// when one is installed and the address is CPU RAM ($0000-$1FFF).
uint8_t cyc_cpu_ram_read(uint16_t pc, uint16_t address, uint8_t value);

// Test builds observe the flags of every CPU bus cycle right after its begin
// (a test bus defines the probe).
#ifdef CYC_CPU_CYCLE_PROBE
void cyc_cpu_cycle_probe(cyc_cycle_flags flags);
#define CYC_CPU_PROBE(flags) cyc_cpu_cycle_probe(flags)
#else
#define CYC_CPU_PROBE(flags) ((void)0)
#endif

// The interrupt poll a cycle makes after its begin and before its access
// (flags bits 0 and 1). Shared with the translated code's operand fetch.
inline void cyc_cpu_poll(cyc_cycle_flags flags) {
    if (flags & (CYC_CYCLE_POLL | CYC_CYCLE_POLL_KEEP)) {
        if (cyc_cpu.nmi_edge) cyc_cpu.nmi_pending = 1;
        if ((flags & CYC_CYCLE_POLL) || !cyc_cpu.irq_pending)
            cyc_cpu.irq_pending = (cyc_bus_irq_line() && !cyc_cpu.i) ? 1 : 0;
    }
}

// An interrupt or reset waits for the next instruction start.
inline bool cyc_cpu_interrupt_waiting() {
    return (cyc_cpu.nmi_pending | cyc_cpu.irq_pending | cyc_cpu.reset_pending) != 0;
}

// Status byte in its three packings: pushed by BRK and PHP (bits 5 and 4
// set), pushed by IRQ and NMI (bit 5 set, bit 4 clear), and reported in traces
// and snapshots (bits 4 and 5 clear).
inline uint8_t cyc_cpu_p_reported() {
    const cyc_cpu_regs &r = cyc_cpu;
    return uint8_t(r.n << 7 | r.v << 6 | r.d << 3 | r.i << 2 | r.z << 1 | r.c);
}
inline uint8_t cyc_cpu_p_pushed(bool brk) {
    return uint8_t(cyc_cpu_p_reported() | 0x20 | (brk ? 0x10 : 0));
}

// A cycle taken from the budget goes into the trace hash as the bus would
// have put it there; an opcode fetch's instruction record first.
inline void cyc_cpu_fast_trace(uint16_t address, uint8_t value, bool write, cyc_cycle_flags flags) {
    if (cyc_trace_enabled) cyc_trace_fold_cycle(address, value, write, (flags & CYC_CYCLE_LAST) ? 1 : 0);
}
inline void cyc_cpu_fast_trace_opcode(uint16_t pc, uint8_t opcode) {
    if (!cyc_trace_enabled) return;
    cyc_trace_fold_insn(pc, cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, cyc_cpu_p_reported());
    cyc_trace_fold_cycle(pc, opcode, false, 0);
}
// The same folds out of line, for the batched cycles translated functions
// write out at every fetch and RAM access: traced runs alone need them.
void cyc_cpu_fast_trace_fold(uint16_t address, uint8_t value, bool write, cyc_cycle_flags flags);
void cyc_cpu_fast_trace_fold_opcode(uint16_t pc, uint8_t opcode);

// The instruction interpreter: one instruction or one interrupt sequence.
void cyc_cpu_step();
// The same while batching may take cycles (cyc_bus_fast_enable_interpreter):
// an opcode in PRG ROM or CPU RAM and the instruction's own bytes in PRG ROM
// are fetched as bytes nothing outside the CPU can change, so a budget takes
// them like the instruction's RAM cycles. Elsewhere it is cyc_cpu_step.
// pc_in_prg_rom: the PC lies in mapped PRG ROM (cyc_cart_addr_in_prg_rom).
// loop_passes: an idle loop in PRG ROM that only reads may have its further
// passes taken from the budget at once (false while something counts the
// instructions one by one).
void cyc_cpu_step_batched(bool pc_in_prg_rom, bool loop_passes);
// Something outside the instructions may have changed the machine without a
// cycle (a frame boundary, where states are loaded; a plug-in): the pass under
// way no longer counts.
void cyc_cpu_loop_pass_forget();
// Translated code at the backward branch or jump that closes a loop at pc
// whose body only reads and always takes `length` cycles a pass (the branch
// or jump included): the passes the budget still holds are taken at once.
void cyc_cpu_native_loop_pass(uint16_t pc, uint32_t length);
// The same for a loop that holds a hook site: while hooks are on, the site
// leaves to the run loop on every pass and its plug-ins may change anything,
// so no pass counts; while they are off, the site is a plain instruction.
void cyc_cpu_native_site_loop_pass(uint16_t pc, uint32_t length);
// Translated code at the backward branch or jump that closes a loop at pc
// whose body calls subroutines the translation cannot see (a program
// polling a variable through a call): a pass from the last mark at pc that
// ran within the budget, left the registers as it found them and wrote no
// RAM byte other than it was (a call rewrites its return address) is made
// again exactly while the budget lasts, and the passes it still holds are
// taken at once. Not while hooks are on or an RTS hook is set: they act
// inside the pass.
void cyc_cpu_native_call_loop_pass(uint16_t pc);
// The same instruction made the way translated code makes it: the opcode and
// the instruction's own bytes are fetched as bytes known from the PRG ROM
// mapped at them (cyc_native_opcode_fetch / cyc_native_operand_fetch), so
// batching can take those cycles too. The PC must lie in PRG ROM. Stands in
// for translated code where none exists (tests and benchmarks of batching).
void cyc_cpu_step_known_fetch();
