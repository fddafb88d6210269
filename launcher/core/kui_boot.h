// Two test and diagnostic aids of the launcher, switched on by the
// environment: the boot-timing marks (LNG_BOOT_TIMING) and the script driver
// (LNG_SCRIPT), which plays one command a frame: views, captures, window
// sizes, clicks, keys, text, a virtual controller's buttons, waits,
// screenshots and quit.
#pragma once

#include <cstdint>

struct kui_model;
struct kui_platform;

// One "[boot-timing]" line on stderr while boot timing is on (decided on the
// first call of the process).
void kui_boot_mark(const char *label);

// Reads LNG_SCRIPT anew (called once per launcher run). The position and the
// wait counter are kept for the whole process, so a second run continues.
void kui_script_load();
// At most one command (once a frame, after drawing and before the swap).
void kui_script_step(kui_platform *platform, kui_model *model);
bool kui_script_active();
// The script's virtual controller goes away at the end of a launcher run, so
// that the game window after it sees only its own pads.
void kui_script_end_run();
// Queues a key-down and a key-up event for the key code.
void kui_script_push_key(int32_t key);
// The back buffer just drawn, as PNG.
bool kui_debug_screenshot(const char *path, int width, int height);
// Forgets the script's position and the boot-timing decision (tests only).
void kui_script_reset_for_tests();
