// Stand-in until the CPU core lands: every operation does nothing.
#include "machine/cpu.h"

// Holds the CPU's registers and hooks beside operations that leave them alone: no step, interrupt
// or reset changes a register, and reads give 0, but for cyc_cpu_ram_read, which hands back the
// value it was passed.
cyc_cpu_regs cyc_cpu;
cyc_cpu_read_hook_fn cyc_cpu_read_hook;
cyc_cpu_rts_hook_fn cyc_cpu_rts_hook;

uint8_t cyc_cpu_read(uint16_t, uint32_t) { return 0; }
void cyc_cpu_write(uint16_t, uint8_t, uint32_t) {}
bool cyc_cpu_fast_take() { return false; }
void cyc_cpu_interrupt(bool) {}
void cyc_cpu_jam() {}
uint8_t cyc_cpu_halted_step() { return 0; }
void cyc_cpu_reset() {}
void cyc_cpu_power_on() {}
void cyc_cpu_set_nmi_line(uint8_t) {}
void cyc_cpu_adc(uint8_t) {}
void cyc_cpu_sbc(uint8_t) {}
void cyc_cpu_set_p(uint8_t) {}
uint8_t cyc_cpu_ram_read(uint16_t, uint16_t, uint8_t value) { return value; }
uint8_t cyc_cpu_p_pushed(bool) { return 0; }
uint8_t cyc_cpu_p_reported() { return 0; }
void cyc_cpu_step() {}
