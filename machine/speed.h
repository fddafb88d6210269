// The machine's speed paths as one set of switches, and its statistics as one
// record.
//
// Every shortcut of the speed paths must leave the machine exactly as the full
// model does; the comparisons run ROMs with the shortcuts forced off and on.
// A switch set forces its shortcut off (or the full model on). The switches
// are the bits of one word, so a test sets and clears them together and a
// reset clears them with one store; a hot path tests its bit in that word,
// which costs what testing a byte of its own did.
#pragma once

#include <cstdint>

#include "machine/machine_state.h"

enum cyc_speed_switch : uint32_t {
    // Every half-dot and every bulk advance runs the full model. The modes
    // are still decided, so batching budgets are granted as usual.
    CYC_SWITCH_PPU_FULL_MODEL_ONLY,
    // Spans of the fast mode run dot by dot instead of a tile group at a
    // time.
    CYC_SWITCH_PPU_LINE_SPANS_OFF,
    // Line spans lay out every tile group dot by dot and run the sprite
    // evaluation one dot at a time.
    CYC_SWITCH_PPU_TILE_GROUPS_OFF,
    // The sprite fetches in a stretch across a line's end run through the
    // stretch's halves one by one instead of whole dots laid out by phase.
    CYC_SWITCH_PPU_SPRITE_TURN_OFF,
    // A $2002 read always leaves the dot mode to be decided again instead of
    // keeping the fast mode or a line turn on a visible line.
    CYC_SWITCH_PPU_STATUS_READ_REDECIDES,
    // A board that counts A12 rises keeps the end of every line cycle by
    // cycle instead of in a batched stretch.
    CYC_SWITCH_PPU_A12_TURN_OFF,
    // A stretch across a line's end runs its dots (or its sprites' eight
    // dots) one by one instead of the whole line end at once.
    CYC_SWITCH_PPU_LINE_END_OFF,
    // The vertical blank batches within its lines only, and the end of line
    // 239 and the pre-render line not at all.
    CYC_SWITCH_PPU_BLANK_EDGES_OFF,
    // A visible line with rendering off batches nothing.
    CYC_SWITCH_PPU_QUIET_LINES_OFF,
    // cyc_apu_run_cycles ticks every cycle singly, and every tick runs the
    // whole per-cycle model.
    CYC_SWITCH_APU_SINGLE_TICKS_ONLY,
    // Single ticks inside a quiet span run the whole model too.
    CYC_SWITCH_APU_QUIET_TICKS_OFF,
    // A bulk advance stops before each output sample.
    CYC_SWITCH_APU_SAMPLE_BLOCKS_OFF,
    // A bulk advance ends where a playing channel's output changes, and that
    // cycle runs as a whole tick, instead of running through the change.
    CYC_SWITCH_APU_CHANNEL_STRETCHES_OFF,
    // cyc_bus_fast_enable never enables batching.
    CYC_SWITCH_BUS_BATCHING_OFF,
    // Reads of $8000-$FFFF are never taken into the batch.
    CYC_SWITCH_BUS_PRG_READS_OFF,
    // The ticks that a register access moves past its cycle's access point,
    // and the rest of the next cycle's, run one by one instead of as
    // stretches.
    CYC_SWITCH_BUS_TICK_STRETCHES_OFF,
    // No batching budget in the cycle after a register access, whose ticks
    // begin where the access left them rather than at tick 1.
    CYC_SWITCH_BUS_BUDGET_AFTER_ACCESS_OFF,
    // An OAM DMA in the vertical blank runs cycle by cycle instead of its
    // reads and writes at once.
    CYC_SWITCH_BUS_OAM_DMA_OFF,
    // Status reads always take the bus.
    CYC_SWITCH_BUS_STATUS_READS_AHEAD_OFF,
    // No batching budget while the APU's frame interrupt is enabled, instead
    // of one that ends before the interrupt rises.
    CYC_SWITCH_BUS_FRAME_IRQ_BUDGET_OFF,
    // Status reads are taken from the budget only on the line of a visible
    // line's fast mode or turn where the budget began, and not while a
    // sprite-0 hit may still come on it: none on the next line, none in the
    // vertical blank.
    CYC_SWITCH_BUS_STATUS_READS_BEYOND_LINE_OFF,
    // The flush makes the last status read taken at its place, as the bus
    // makes it, rather than its marks after the stretch.
    CYC_SWITCH_BUS_STATUS_READ_MARKS_OFF,
    // Translated loops never have passes taken at once.
    CYC_SWITCH_NATIVE_LOOP_PASSES_OFF,
    // The interpreter never batches.
    CYC_SWITCH_CPU_BATCHING_OFF,
    CYC_SWITCH_COUNT
};
static_assert(CYC_SWITCH_COUNT <= 32, "the switches fit one word");

inline bool cyc_switch(cyc_speed_switch s) {
    return (cyc_speed_switches >> s) & 1u;
}
inline void cyc_switch_set(cyc_speed_switch s, bool on) {
    cyc_speed_switches = on ? cyc_speed_switches | 1u << s : cyc_speed_switches & ~(1u << s);
}

