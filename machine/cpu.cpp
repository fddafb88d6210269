// The 6502 core below the instruction level: bus cycles with their interrupt
// polls, the interrupt / reset / JAM sequences, the NMI input, binary ADC and
// SBC, and the RAM-read hook.
#include "machine/cpu.h"

#include "machine/bus.h"
#include "machine/bus_access.h"

// ---- Bus cycles --------------------------------------------------------

uint8_t cyc_cpu_read(uint16_t address, cyc_cycle_flags flags) {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    // Batched RAM read: the budget guarantees nothing outside the CPU can
    // change in these cycles, so the skipped poll cannot latch anything.
    if (address < 0x2000 && cyc_cpu_fast_take()) {
        uint8_t v = f.ram[address & 0x7FF];
        cyc_cpu_fast_note_read(address, v, CYC_KIND_READ);
        cyc_cpu_fast_trace(address, v, false, flags);
        return v;
    }
    if (address >= 0x8000 && f.enabled) {
        uint8_t v;
        if (cyc_bus_fast_prg_read(address, &v)) {
            cyc_cpu_fast_trace(address, v, false, flags);
            return v;
        }
    }
    if ((address & 0xE007) == 0x2002 && f.enabled) {
        uint8_t v;
        if (cyc_bus_fast_status_read(address, &v)) {
            cyc_cpu_fast_trace(address, v, false, flags);
            return v;
        }
    }
    cyc_bus_cycle_begin(address, CYC_KIND_READ);
    CYC_CPU_PROBE(flags);
    cyc_cpu_poll(flags);
    uint8_t v = cyc_bus_read_cpu(address);
    cyc_bus_cycle_end((flags & CYC_CYCLE_LAST) ? 1 : 0);
    return v;
}

void cyc_cpu_write(uint16_t address, uint8_t value, cyc_cycle_flags flags) {
    // A watched RAM byte always takes the bus, so its callback sees the write.
    if (address < 0x2000 && !cyc_write_watch[address & 0x7FF] && cyc_cpu_fast_take()) {
        cyc_cpu_fast_ram_store(address, value);
        cyc_cpu_fast_trace(address, value, true, flags);
        return;
    }
    cyc_bus_cycle_begin(address, CYC_KIND_WRITE);
    CYC_CPU_PROBE(flags);
    cyc_cpu_poll(flags & CYC_CYCLE_POLL);  // writes honour bit 0 only
    cyc_bus_write(address, value);
    cyc_bus_cycle_end((flags & CYC_CYCLE_LAST) ? 1 : 0);
}

void cyc_cpu_fast_trace_fold(uint16_t address, uint8_t value, bool write, cyc_cycle_flags flags) {
    cyc_cpu_fast_trace(address, value, write, flags);
}

void cyc_cpu_fast_trace_fold_opcode(uint16_t pc, uint8_t opcode) {
    cyc_cpu_fast_trace_opcode(pc, opcode);
}

bool cyc_cpu_fast_take_slow() {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    if (!cyc_bus_fast_budget()) return false;
    f.dma_halts = 0;
    f.taken++;
    f.budget--;
    return true;
}

// ---- Interrupts, reset, JAM --------------------------------------------

static uint16_t stack_addr(uint8_t s) {
    return uint16_t(0x100 | s);
}

void cyc_cpu_interrupt(bool brk) {
    cyc_cpu_regs &r = cyc_cpu;
    uint16_t pc = r.pc;
    cyc_cpu_read(brk ? uint16_t(pc + 1) : pc, 0);
    if (r.reset_pending) {
        // A reset runs the same cycles with the writes turned into reads.
        cyc_cpu_read(stack_addr(r.s), 0);
        r.s--;
        cyc_cpu_read(stack_addr(r.s), 0);
        r.s--;
        cyc_cpu_read(stack_addr(r.s), CYC_CYCLE_POLL);
        r.s--;
    } else {
        uint16_t ret = brk ? uint16_t(pc + 2) : pc;
        cyc_cpu_write(stack_addr(r.s), uint8_t(ret >> 8), 0);
        r.s--;
        cyc_cpu_write(stack_addr(r.s), uint8_t(ret), 0);
        r.s--;
        cyc_cpu_write(stack_addr(r.s), cyc_cpu_p_pushed(brk), CYC_CYCLE_POLL);
        r.s--;
    }
    // The vector is chosen only now: an NMI latched up to the third stack
    // cycle takes over a BRK, an IRQ or a reset.
    uint16_t vector;
    if (r.nmi_pending) {
        vector = 0xFFFA;
        r.nmi_edge = 0;
    } else if (r.reset_pending) {
        vector = 0xFFFC;
    } else {
        vector = 0xFFFE;
    }
    uint8_t lo = cyc_cpu_read(vector, 0);
    uint8_t hi = cyc_cpu_read(uint16_t(vector + 1), CYC_CYCLE_LAST);
    r.nmi_pending = 0;
    r.irq_pending = 0;
    r.pc = uint16_t(hi << 8 | lo);
    r.reset_pending = 0;
    r.i = 1;
}

void cyc_cpu_jam() {
    cyc_cpu_read(uint16_t(cyc_cpu.pc + 1), 0);
    cyc_cpu_read(0xFFFF, 0);
    cyc_cpu_read(0xFFFE, 0);
    cyc_cpu_read(0xFFFE, 0);
    cyc_cpu.halted = 1;
}

uint8_t cyc_cpu_halted_step() {
    return cyc_cpu_read(0xFFFF, 0);
}

void cyc_cpu_reset() {
    cyc_cpu.reset_requested = 0;
    // The bare first cycle: no access at all.
    cyc_bus_cycle_begin(0x0000, CYC_KIND_NONE);
    CYC_CPU_PROBE(0);
    cyc_bus_cycle_end(0);
    cyc_cpu.reset_pending = 1;
    cyc_cpu_interrupt(false);
}

void cyc_cpu_power_on() {
    cyc_cpu = cyc_cpu_regs{};
    cyc_cpu.reset_pending = 1;
    cyc_cpu.reset_requested = 1;
}

void cyc_cpu_set_nmi_line(uint8_t level) {
    if (level && !cyc_cpu.nmi_line) cyc_cpu.nmi_edge = 1;
    cyc_cpu.nmi_line = level;
}

// ---- Arithmetic and status ---------------------------------------------

// No decimal mode on the 2A03: D is stored but never read here.
void cyc_cpu_adc(uint8_t m) {
    cyc_cpu_regs &r = cyc_cpu;
    unsigned sum = r.a + m + r.c;
    uint8_t res = uint8_t(sum);
    r.v = ((r.a ^ res) & (m ^ res) & 0x80) != 0;
    r.c = sum > 0xFF;
    r.a = res;
    r.z = res == 0;
    r.n = res >> 7;
}

void cyc_cpu_sbc(uint8_t m) {
    cyc_cpu_regs &r = cyc_cpu;
    int diff = int(r.a) - int(m) - (1 - r.c);
    uint8_t res = uint8_t(diff);
    r.v = ((r.a ^ m) & (r.a ^ res) & 0x80) != 0;
    r.c = diff >= 0;
    r.a = res;
    r.z = res == 0;
    r.n = res >> 7;
}

void cyc_cpu_set_p(uint8_t p) {
    cyc_cpu_regs &r = cyc_cpu;
    r.c = p & 1;
    r.z = (p >> 1) & 1;
    r.i = (p >> 2) & 1;
    r.d = (p >> 3) & 1;
    r.v = (p >> 6) & 1;
    r.n = p >> 7;
}

// ---- RAM-read hook -----------------------------------------------------

uint8_t cyc_cpu_ram_read(uint16_t pc, uint16_t address, uint8_t value) {
    if (address > 0x1FFF || !cyc_cpu_read_hook) return value;
    // The hook sees an exact machine, never one with cycles still batched.
    cyc_bus_fast_flush();
    return cyc_cpu_read_hook(pc, address & 0x7FF, value);
}
