// Input scripts and Zapper schedules: pad steps, cheat and disk commands by
// frame, read from text files and applied frame by frame.
#pragma once

#include <cstdint>

// Read a script; false after printing why.
bool cyc_script_read_input(const char *path);
bool cyc_script_read_zapper(const char *path);
// Set when a script was read for the window run.
extern uint8_t cyc_script_window;

// Cheat commands the script scheduled (cheats run only when nonzero).
uint32_t cyc_script_cheat_count();
// Headless frame `frame`: apply the due steps, then hand the four pads and
// extra words to the game module and ports 1 and 2 to the machine.
void cyc_script_apply_headless(int32_t frame);
// Aim the light gun for the Zapper events due by `frame`.
void cyc_script_apply_zapper(int32_t frame);
// After a state load: skip the steps and events before `frame`.
void cyc_script_skip_before(int32_t frame);
void cyc_script_free_zapper();
