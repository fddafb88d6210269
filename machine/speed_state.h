// What the machine counts as it runs: the live counts are a section of the
// machine record (machine/machine_state.h).
#pragma once

#include <cstdint>

struct cyc_native_interval_counts {
    uint64_t spans;
    uint64_t cycles;
};

// Counted by bulk advances that computed the sprite output in advance.
struct cyc_ppu_span_counts {
    uint64_t spans;
    uint64_t dots;
};

// What the machine counts as it runs; nothing it does depends on them. Each
// counts from the power-on (or the unit's reset) named beside it.
struct cyc_machine_stats {
    // The run loop's cycles, from the first power-on.
    uint64_t native_cycles;       // in translated code and RAM views
    uint64_t ramview_cycles;      // in RAM views (part of the above)
    uint64_t interp_ram_cycles;   // interpreted, PC below $2000
    uint64_t interp_rom_cycles;   // interpreted, PC in mapped PRG ROM
    uint64_t interp_io_cycles;    // interpreted, PC in $2000-$5FFF
    uint64_t interp_wram_cycles;  // interpreted, PC at $6000 or above outside PRG ROM
    // Batched cycles around translated code; from power-on.
    cyc_native_interval_counts native_intervals;
    // Cycles taken as whole passes of idle loops; from power-on.
    uint64_t loop_cycles;
    // Status reads taken from budgets.
    uint64_t status_reads_taken;
    // Read and write pairs of OAM DMAs taken at once; from power-on.
    uint64_t oam_dma_pairs;
    // The APU's bulk advances and the cycles they covered; from its reset.
    uint64_t apu_spans;
    uint64_t apu_span_cycles;
    // The cycles where a playing channel's output changed that bulk advances
    // ran through; from the APU's reset.
    uint64_t apu_output_changes;
    // The PPU's line spans with their sprites computed ahead, the tile groups
    // line spans laid out, and the line ends taken whole; from its reset.
    cyc_ppu_span_counts ppu_sprite_spans;
    uint64_t ppu_raster_tiles;
    uint64_t ppu_line_ends;
};
