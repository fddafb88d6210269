// The CPU bus and the master clock: every CPU cycle is framed here as cycle
// begin (master ticks up to the access point, DMA claims), one access, and
// cycle end. Also cycle batching, the write watch, read patches and the light
// gun's sensing.
#pragma once

#include <cstdint>

#include "machine/bus_state.h"
#include "machine/machine_state.h"
#include "machine/speed.h"

// Cycle framing: begin, optional interrupt poll, one access, end.
void cyc_bus_cycle_begin(uint16_t address, int kind);
void cyc_bus_cycle_end(uint8_t boundary);
void cyc_bus_run_ticks(int n);
// cyc_bus_run_ticks(n) in two parts: this runs its ticks up to and including
// the last one that holds a second half-dot and returns how many are left,
// which cyc_bus_run_ticks_left then runs.
int cyc_bus_run_ticks_to_half_b(int n);
void cyc_bus_run_ticks_left(int left);

uint8_t cyc_bus_read(uint16_t address);
uint8_t cyc_bus_read_cpu(uint16_t address);
void cyc_bus_write(uint16_t address, uint8_t value);
void cyc_bus_write_dma(uint16_t address, uint8_t value);
uint8_t cyc_bus_fetch_known(uint16_t address, uint8_t known);
uint8_t cyc_bus_read_patch(uint16_t address, uint8_t value);
int cyc_bus_prg_page(uint16_t address);
bool cyc_bus_irq_line();

void cyc_machine_tick_ntsc(int t);
void cyc_machine_tick_pal(int t);

// What the bus drives of its neighbours: the PPU's half-dots, line step and
// registers, the APU's cycle, IRQ line, ports and DMA unit, the CPU's NMI
// input. A test of the bus's own decisions installs recording stand-ins for
// all of them; null (always, outside such a test) means the real units, at
// the cost of one pointer test per call.
struct cyc_bus_neighbours {
    void (*ppu_half_dot_a)();
    void (*ppu_half_dot_b)();
    bool (*ppu_fast_cycle)(uint32_t align);
    uint8_t (*ppu_read_register)(uint16_t address);
    void (*apu_tick)();
    void (*apu_update_irq_line)();
    uint8_t (*apu_read_status)();
    uint8_t (*apu_read_pad)(int port);
    bool (*apu_dma_pending)();
    void (*apu_dma_cycle)();
    bool (*apu_oam_dma_active)();
    void (*cpu_set_nmi_line)(uint8_t level);
};
extern const cyc_bus_neighbours *cyc_bus_stand_ins;

// Batching around translated code and PRG RAM views.
void cyc_bus_fast_enable();
// Batching around an interpreted instruction (switch: CYC_SWITCH_CPU_BATCHING_OFF).
void cyc_bus_fast_enable_interpreter();
void cyc_bus_fast_disable();
void cyc_bus_fast_flush();
bool cyc_bus_fast_budget();
// A read of $8000-$FFFF taken into the batch; false when it must go to the
// bus (switch: CYC_SWITCH_BUS_PRG_READS_OFF).
bool cyc_bus_fast_prg_read(uint16_t address, uint8_t *value);

void cyc_bus_zapper_sense(int x, int y, uint16_t pixel);
