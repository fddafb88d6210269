// RAM views: compiled native versions of code that the game copies into RAM.
#pragma once

#include <cstdint>

extern uint8_t cyc_ramview_wram_watch;  // the board's PRG RAM writes consult the write watch

void cyc_ramview_build_index();
int cyc_ramview_find(uint16_t pc);  // -1: none
void cyc_ramview_run(int view);
void cyc_ramview_note_interp(uint16_t pc);
void cyc_ramview_frame_event();
