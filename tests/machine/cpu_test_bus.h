// A recording bus for the CPU tests: a flat 64 KB memory behind the cycle
// framing the CPU uses, logging every cycle (kind, address, value, flags,
// boundary and the interrupt latches after the poll). Compiled together with
// the CPU sources instead of the machine library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/cpu.h"

struct test_cycle {
    int kind;  // CYC_KIND_*
    uint16_t addr;
    uint8_t value;                     // byte read or written (0 for the bare reset cycle)
    uint32_t flags;                    // cycle flags the CPU passed (0 for the opcode fetch)
    uint8_t boundary;                  // as handed to the cycle end
    uint8_t nmi_pending, irq_pending;  // after the cycle
};

struct test_bus {
    uint8_t mem[0x10000];
    std::vector<test_cycle> log;
    bool recording = true;
    uint64_t cycles = 0;  // cycles ended so far
    bool irq_line = false;
    // Called at every cycle begin with the number of the cycle (the count of
    // cycles ended before it): tests drive the NMI and IRQ lines and DMA halts
    // from here.
    std::function<void(uint64_t cycle, uint16_t addr, int kind)> on_begin;
    // Device reads and writes; a read returning -1 or a write returning false
    // falls through to the flat memory.
    std::function<int(uint16_t addr)> read_io;
    std::function<bool(uint16_t addr, uint8_t value)> write_io;
    bool mirror_ram = false;  // $0800-$1FFF mirror $0000-$07FF
    // Batching: the budget granted by each cyc_bus_fast_budget call.
    uint32_t budget_grant = 0;
    int budget_calls = 0;
    int flush_calls = 0;
    // Instruction trace lines received.
    struct trace_line {
        uint16_t pc;
        uint8_t a, x, y, s, p;
    };
    std::vector<trace_line> trace;
};

extern test_bus tbus;

// Clears the bus, the memory, the CPU and the batching record.
void test_bus_reset();

// One instruction (or interrupt sequence) from the current pc; returns its cycles.
std::vector<test_cycle> test_step();

std::string test_cycles_text(const std::vector<test_cycle> &cycles);
