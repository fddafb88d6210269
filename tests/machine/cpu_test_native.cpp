// The native fetches of the known-fetch step on the CPU test bus, for the
// CPU tests that run without the dispatcher: they frame their cycles as the
// dispatcher's do, the known byte standing in for the read.
#include "cpu_test_bus.h"

#include "machine/bus.h"
#include "machine/native.h"
#include "machine/trace.h"

static void note_batched(uint16_t address, uint8_t value, uint8_t kind) {
    cyc_cpu_fast.last_addr = address;
    cyc_cpu_fast.last_value = value;
    cyc_cpu_fast.last_kind = kind;
    cyc_cpu_fast.last_driven = 1;
}

bool cyc_native_opcode_fetch(uint16_t pc, uint8_t opcode) {
    if (cyc_cpu_fast_take()) {
        note_batched(pc, opcode, CYC_KIND_OPCODE);
        return false;
    }
    cyc_bus_cycle_begin(pc, CYC_KIND_OPCODE);
    if (cyc_trace_enabled)
        cyc_trace_insn(pc, cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, cyc_cpu_p_reported());
    if (tbus.recording) tbus.log.back().value = opcode;
    cyc_bus_cycle_end(0);
    return cyc_cpu_interrupt_waiting();
}

uint8_t cyc_native_operand_fetch(uint16_t address, uint8_t known, cyc_cycle_flags flags) {
    if (cyc_cpu_fast_take()) {
        note_batched(address, known, CYC_KIND_READ);
        return known;
    }
    cyc_bus_cycle_begin(address, CYC_KIND_READ);
    CYC_CPU_PROBE(flags);
    cyc_cpu_poll(flags);
    if (tbus.recording) tbus.log.back().value = known;
    cyc_bus_cycle_end((flags & CYC_CYCLE_LAST) ? 1 : 0);
    return known;
}

