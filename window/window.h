// The game window as the program driver calls it.
#pragma once

#include <cstdint>

// Before the window opens: settings, mod catalog, launcher. Returns 0 to go
// on (the path may have been replaced, or be null), 1 when the user chose to
// quit, anything else for an error.
int cyc_window_prepare(char **image_path, const char *fds_bios, int16_t *disk_assist,
                       const char **config_bios);
// Set by the program before a return to the launcher: the window shows it
// whatever the skip settings say, and clears this.
extern uint8_t cyc_launcher_forced;
// The interactive run: 0 normal end, 1 window failure, 2 bad options,
// 3 ended while an online session was active.
int cyc_window_run(const char *title, int32_t scale);
// One window option from the command line (value "" for switches).
void cyc_window_parse_option(const char *name, const char *value);
void cyc_window_set_present_out(const char *path, int32_t every);
void cyc_window_set_game_path(const char *path);
// Shows an error box unless the window is hidden; true when shown.
bool cyc_window_error_box(const char *title, const char *text);
// The settings file this run reads and writes ("" before start-up set it).
const char *cyc_window_config_path();
// "<program folder>/config.ini".
const char *cyc_settings_default_path();
