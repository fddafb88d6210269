/*
 * Runs the CPU core against flat memory and keeps a record of each framed cycle.
 * cyc_bus_cycle_begin opens a log entry, the probe and the read or write fill in that last entry,
 * and cyc_bus_cycle_end adds the latches and advances the count, so the calls must come in that
 * order. All of it works on the global tbus, which test_bus_reset returns to a known state between
 * tests.
 */
#include "cpu_test_bus.h"

#include <cstdio>
#include <cstring>

#include "machine/bus.h"
#include "machine/bus_access.h"
#include "machine/trace.h"

test_bus tbus;


static uint8_t test_ram_for_batching[0x800];

void test_bus_reset() {
    std::memset(tbus.mem, 0, sizeof tbus.mem);
    tbus.log.clear();
    tbus.recording = true;
    tbus.cycles = 0;
    tbus.irq_line = false;
    tbus.on_begin = nullptr;
    tbus.read_io = nullptr;
    tbus.write_io = nullptr;
    tbus.mirror_ram = false;
    tbus.budget_grant = 0;
    tbus.budget_calls = 0;
    tbus.flush_calls = 0;
    tbus.trace.clear();
    cyc_cpu = cyc_cpu_regs{};
    cyc_cpu_fast = cyc_cpu_fast_state{};
    // The assignment above wiped this pointer, so it is set again on every reset.
    cyc_cpu_fast.ram = test_ram_for_batching;
    std::memset(test_ram_for_batching, 0, sizeof test_ram_for_batching);
    std::memset(cyc_write_watch, 0, sizeof cyc_write_watch);
    cyc_trace_enabled = 0;
    cyc_cpu_read_hook = nullptr;
    cyc_cpu_rts_hook = nullptr;
}

// With mirroring on, $0801 and $1801 both give $0001, while $2000 stays as it is; the log keeps
// the address the CPU used.
static uint16_t mapped(uint16_t addr) {
    return (tbus.mirror_ram && addr < 0x2000) ? uint16_t(addr & 0x7FF) : addr;
}

void cyc_bus_cycle_begin(uint16_t address, int kind) {
    cyc_cpu_fast.dma_halts = 0;
    // The hook runs after dma_halts is cleared, so halts it sets survive into this cycle, and
    // before the push, so log.back() is still the previous cycle.
    if (tbus.on_begin) tbus.on_begin(tbus.cycles, address, kind);
    if (tbus.recording) tbus.log.push_back(test_cycle{kind, address, 0, 0, 0, 0, 0});
}

void cyc_cpu_cycle_probe(cyc_cycle_flags flags) {
    if (tbus.recording) tbus.log.back().flags = flags;
}

uint8_t cyc_bus_read_cpu(uint16_t address) {
    int io = tbus.read_io ? tbus.read_io(address) : -1;
    uint8_t v = io >= 0 ? uint8_t(io) : tbus.mem[mapped(address)];
    if (tbus.recording) tbus.log.back().value = v;
    return v;
}

void cyc_bus_write(uint16_t address, uint8_t value) {
    if (!(tbus.write_io && tbus.write_io(address, value))) tbus.mem[mapped(address)] = value;
    if (tbus.recording) tbus.log.back().value = value;
}

void cyc_bus_cycle_end(uint8_t boundary) {
    if (tbus.recording) {
        test_cycle &c = tbus.log.back();
        c.boundary = boundary;
        c.nmi_pending = cyc_cpu.nmi_pending;
        c.irq_pending = cyc_cpu.irq_pending;
    }
    // Counts with recording off too, so on_begin still gets the right cycle number.
    tbus.cycles++;
}

bool cyc_bus_irq_line() {
    return tbus.irq_line;
}

bool cyc_bus_fast_status_read(uint16_t, uint8_t *) { return false; }
bool cyc_bus_fast_prg_read(uint16_t, uint8_t *) { return false; }
bool cyc_bus_fast_status_known(uint32_t) { return false; }

bool cyc_bus_fast_budget() {
    tbus.budget_calls++;
    // The grant replaces the budget rather than adding to it; 0 refuses batching.
    cyc_cpu_fast.budget = tbus.budget_grant;
    return tbus.budget_grant != 0;
}

void cyc_bus_fast_flush() {
    tbus.flush_calls++;
    cyc_trace_kept_clear();
    cyc_cpu_fast.budget = 0;
    // Batched cycles are dropped here, not added to tbus.cycles.
    cyc_cpu_fast.taken = 0;
}

// The ROM of the known-fetch step is the flat memory.
uint8_t cyc_cart_prg_byte(uint16_t address, uint8_t) { return tbus.mem[address]; }
bool cyc_cart_prg_answers(uint16_t) { return true; }

void cyc_trace_insn(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    // The opcode's cycle has begun but its byte is not read yet.
    tbus.trace.push_back({pc, a, x, y, s, p});
}

// Clearing first limits the result to this step; with recording off it is empty.
std::vector<test_cycle> test_step() {
    tbus.log.clear();
    cyc_cpu_step();
    return tbus.log;
}

// A cycle of kind 1 at $8000 with value $A9, flags 0 and a nonzero boundary prints as "R 8000 A9
// f0 last".
std::string test_cycles_text(const std::vector<test_cycle> &cycles) {
    static const char kinds[] = "-RWO";
    std::string out;
    char buf[48];
    for (const test_cycle &c : cycles) {
        std::snprintf(buf, sizeof buf, "%c %04X %02X f%u%s\n", kinds[c.kind & 3], c.addr, c.value,
                      unsigned(c.flags), c.boundary ? " last" : "");
        out += buf;
    }
    return out;
}
