// The CPU bus and the master clock: every CPU cycle is framed here as cycle
// begin (master ticks up to the access point, DMA claims), one access, and
// cycle end. Also cycle batching, the write watch, read patches and the light
// gun's sensing.
#pragma once

#include <cstdint>

#include "machine/speed.h"

// Stored byte for byte as the save-state "HW  " chunk.
struct cyc_bus_state {
    uint8_t tick;          // next master tick inside the current CPU cycle
    uint8_t align;         // CPU/PPU alignment 0..3
    uint8_t pad0[6];       // zero
    uint64_t cycles;       // CPU cycles since power-on (batched ones once flushed)
    uint16_t cpu_addr;     // address on the bus during the current cycle
    uint8_t cpu_reading;   // current cycle is a read (kind 1 or 3)
    uint8_t data_bus;      // external data bus: what an undriven read returns
    uint8_t internal_bus;  // what the CPU last saw or wrote
    uint8_t data_driven;   // the last read was driven by a device
    uint8_t irq_line;      // CPU IRQ input level
    uint8_t ram[2048];     // internal RAM, mirrored up to $1FFF
    uint8_t pad1[1];       // zero
};
static_assert(sizeof(cyc_bus_state) == 2072, "the HW chunk is 2072 bytes");

extern cyc_bus_state cyc_bus;

// The region and the PAL clock phase. Stored byte for byte as the save-state
// "REGN" chunk (written for PAL only).
struct cyc_region_state {
    uint8_t region;     // 1 PAL, 0 NTSC
    uint8_t pal_phase;  // 0..4
    uint8_t pad[6];     // zero
};
static_assert(sizeof(cyc_region_state) == 8, "the REGN chunk is 8 bytes");
extern cyc_region_state cyc_clock;
inline uint8_t &cyc_region = cyc_clock.region;
inline uint8_t &cyc_pal_phase = cyc_clock.pal_phase;
extern uint8_t cyc_bus_opcode_fetch;

// An isolated call (a game subroutine run for game-module code): bus cycles
// only count toward the budget; no master tick runs.
struct cyc_isolated_state {
    uint64_t budget;  // cycles allowed; STOP rises once `cycles` exceeds it
    uint64_t cycles;  // cycles counted since the call began
    uint8_t active;
    uint8_t pad[7];
};
extern cyc_isolated_state cyc_isolated;
extern uint64_t cyc_isolated_writes;  // writes outside RAM and PRG RAM during isolated calls

// The light gun. Stored byte for byte as the save-state "ZAPP" chunk.
struct cyc_zapper_state {
    uint64_t light_clock;  // PPU dots
    uint64_t light_until;  // the sensor sees light while light_clock < light_until
    int16_t x, y;          // aim point, -1 = not aimed
    uint8_t port;          // 0 unplugged, 1 or 2
    uint8_t trigger;
    uint8_t pad[2];  // zero
};
static_assert(sizeof(cyc_zapper_state) == 24, "the ZAPP chunk is 24 bytes");
extern cyc_zapper_state cyc_zapper;
// The light gun unplugged and not aimed.
inline constexpr cyc_zapper_state cyc_zapper_at_rest = {0, 0, -1, -1, 0, 0, {0, 0}};

// The batching record.
struct cyc_cpu_fast_state {
    uint8_t *ram;
    uint32_t budget;  // cycles still granted
    uint32_t taken;   // cycles taken since the last flush
    uint16_t last_addr;
    uint8_t last_value;
    uint8_t last_kind;  // 1 read, 2 write, 3 opcode fetch
    uint8_t last_driven;
    uint8_t enabled;
    uint32_t dma_halts;  // DMA cycles that halted the current CPU cycle
    uint32_t ram_changes;  // batched RAM writes that changed their byte, ever (wraps)
};
extern cyc_cpu_fast_state cyc_cpu_fast;

// One mark per watched byte: 0..2047 CPU RAM, 2048 + n PRG RAM byte n.
extern uint8_t cyc_write_watch[0x8800];
typedef void (*cyc_write_watch_fn)(uint32_t index, uint8_t value);
extern cyc_write_watch_fn cyc_write_watch_callback;
void cyc_write_watch_none(uint32_t index, uint8_t value);  // the callback at rest

extern uint8_t cyc_prg_refetch;

struct cyc_read_patch {
    uint16_t address;
    uint8_t value;
    uint8_t compare;
    uint8_t by_prg_offset;
    uint32_t prg_offset;
};
extern const cyc_read_patch *cyc_read_patches;
extern uint32_t cyc_read_patch_count;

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
