// The bus's and the master clock's state: the blocks the save state stores,
// the light gun, the batching record and the read patches. The live ones are
// sections of the machine record (machine/machine_state.h).
#pragma once

#include <cstdint>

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

// The region and the PAL clock phase. Stored byte for byte as the save-state
// "REGN" chunk (written for PAL only).
struct cyc_region_state {
    uint8_t region;     // 1 PAL, 0 NTSC
    uint8_t pal_phase;  // 0..4
    uint8_t pad[6];     // zero
};
static_assert(sizeof(cyc_region_state) == 8, "the REGN chunk is 8 bytes");

// An isolated call (a game subroutine run for game-module code): bus cycles
// only count toward the budget; no master tick runs.
struct cyc_isolated_state {
    uint64_t budget;  // cycles allowed; STOP rises once `cycles` exceeds it
    uint64_t cycles;  // cycles counted since the call began
    uint8_t active;
    uint8_t pad[7];
};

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

typedef void (*cyc_write_watch_fn)(uint32_t index, uint8_t value);
inline void cyc_write_watch_none(uint32_t, uint8_t) {}  // the callback at rest

struct cyc_read_patch {
    uint16_t address;
    uint8_t value;
    uint8_t compare;
    uint8_t by_prg_offset;
    uint32_t prg_offset;
};
