// RAM views: compiled native versions of code that the game copies into RAM.
#pragma once

#include <cstddef>
#include <cstdint>

extern uint8_t cyc_ramview_wram_watch;  // the board's PRG RAM writes consult the write watch

void cyc_ramview_build_index();
int cyc_ramview_find(uint16_t pc);  // -1: none
void cyc_ramview_run(int view);
void cyc_ramview_note_interp(uint16_t pc);
void cyc_ramview_frame_event();

// The views' counters (entries, validated, rejected, invalidated by stores,
// block exits after code stores, RAM instructions interpreted, spare).
struct cyc_ramview_counters {
    uint64_t value[7];
};
extern cyc_ramview_counters cyc_ramview_stats;
extern uint8_t cyc_ramview_exit_flag;  // a view left because code it covers was stored to

// The views' run state, for snapshots: its size (0 without views), a copy
// out and back in. A state load resets it: views validate themselves again.
size_t cyc_ramview_states_size();
void cyc_ramview_save_states(uint8_t *dst, size_t size);
void cyc_ramview_load_states(const uint8_t *src, size_t size);
void cyc_ramview_reset_states();
