// The CPU's state: the register block and the hooks' shapes. The live ones
// are sections of the machine record (machine/machine_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The register block. Stored byte for byte as the save-state "CPU " chunk.
struct cyc_cpu_regs {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t c, z, i, d, v, n;  // one byte per flag, 0 or 1
    uint8_t nmi_line;          // NMI input level last driven
    uint8_t nmi_edge;          // rising edge seen, NMI not taken yet
    uint8_t nmi_pending;       // latched by a poll: next instruction start takes it
    uint8_t irq_pending;       // latched by a poll
    uint8_t reset_pending;     // the next interrupt sequence is a reset
    uint8_t halted;            // a JAM opcode stopped the CPU
    uint8_t reset_requested;   // the run loop performs the reset before the next frame
    uint8_t zero;              // padding, always 0
};
static_assert(sizeof(cyc_cpu_regs) == 20, "the CPU chunk is 20 bytes");
static_assert(offsetof(cyc_cpu_regs, a) == 2 && offsetof(cyc_cpu_regs, c) == 6 &&
                  offsetof(cyc_cpu_regs, nmi_line) == 12 &&
                  offsetof(cyc_cpu_regs, reset_requested) == 18 &&
                  offsetof(cyc_cpu_regs, zero) == 19,
              "the CPU chunk's field order");

// Hook slots, empty at start.
typedef uint8_t (*cyc_cpu_read_hook_fn)(uint16_t pc, uint32_t ram_offset, uint8_t value);
typedef void (*cyc_cpu_rts_hook_fn)();

// An idle loop's pass under way: where it began, and whether every
// instruction since only read.
struct cyc_cpu_loop_pass {
    uint64_t cycles;       // cyc_bus.cycles when it began: any flush or bus cycle moves it
    uint32_t taken;        // batched cycles then
    uint32_t ram_changes;  // cyc_cpu_fast.ram_changes then
    uint32_t trace_at;     // trace records kept then (cyc_trace_kept)
    uint8_t reads_only;    // every instruction since only read
    uint8_t regs[offsetof(cyc_cpu_regs, nmi_line)];  // the registers a pass must leave as it found them: PC to N
};

// The passes under way: the interpreter's, translated code's (at the mark
// that closes its loop) and the one through calls (checked as it ran).
struct cyc_cpu_loop_passes {
    cyc_cpu_loop_pass pass;
    cyc_cpu_loop_pass native_pass;
    cyc_cpu_loop_pass call_pass;
    uint16_t native_pass_pc;
    uint16_t call_pass_pc;
};
