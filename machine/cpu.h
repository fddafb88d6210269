// The 2A03's 6502 core below the instruction level: the register block, the
// two bus-cycle operations every CPU access goes through, interrupts, reset
// and JAM. Every CPU cycle is exactly one cyc_cpu_read or cyc_cpu_write.
#pragma once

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

extern cyc_cpu_regs cyc_cpu;

// cyc_cycle_flags: the bits passed with every CPU bus cycle.
enum : uint32_t {
    CYC_POLL = 1,       // latch NMI, re-evaluate IRQ
    CYC_POLL_KEEP = 2,  // latch NMI, evaluate IRQ only when none is pending (reads only)
    CYC_BOUNDARY = 4,   // last cycle of an instruction
};

// Bus-cycle kinds given to cyc_bus_cycle_begin.
enum : int { CYC_KIND_NONE = 0, CYC_KIND_READ = 1, CYC_KIND_WRITE = 2, CYC_KIND_OPCODE = 3 };

// Hook slots, empty at start.
typedef uint8_t (*cyc_cpu_read_hook_fn)(uint16_t pc, uint32_t ram_offset, uint8_t value);
typedef void (*cyc_cpu_rts_hook_fn)();
extern cyc_cpu_read_hook_fn cyc_cpu_read_hook;
extern cyc_cpu_rts_hook_fn cyc_cpu_rts_hook;

uint8_t cyc_cpu_read(uint16_t address, uint32_t flags);
void cyc_cpu_write(uint16_t address, uint8_t value, uint32_t flags);
bool cyc_cpu_fast_take();
void cyc_cpu_interrupt(bool brk);
void cyc_cpu_jam();
uint8_t cyc_cpu_halted_step();
void cyc_cpu_reset();
void cyc_cpu_power_on();
void cyc_cpu_set_nmi_line(uint8_t level);
void cyc_cpu_adc(uint8_t operand);
void cyc_cpu_sbc(uint8_t operand);
void cyc_cpu_set_p(uint8_t status);
uint8_t cyc_cpu_ram_read(uint16_t pc, uint16_t address, uint8_t value);

// Status byte in its three packings.
uint8_t cyc_cpu_p_pushed(bool brk);  // bit 5 set, bit 4 = brk
uint8_t cyc_cpu_p_reported();        // bits 4 and 5 clear

// The instruction interpreter: one instruction or one interrupt sequence.
void cyc_cpu_step();
