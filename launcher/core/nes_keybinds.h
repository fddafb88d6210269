// The NES family's keybinds.ini: keyboard keys of up to four players, the
// Zapper switches and the optional 3D-camera keys. Loaded once and kept in
// memory; single edits go through kui_ini_set so the rest of the file stays.
#pragma once

#include <cstdint>
#include <string>

constexpr int NES_KEYBINDS_PLAYERS = 4;
constexpr int NES_KEYBINDS_ACTIONS = 8;   // up, down, left, right, a, b, start, select
constexpr int NES_KEYBINDS_CAMERA = 12;

struct nes_keybinds_state {
    int32_t keys[NES_KEYBINDS_PLAYERS][NES_KEYBINDS_ACTIONS];
    int32_t zapper_mouse, zapper_crosshair;  // 0 or 1
    int32_t camera[NES_KEYBINDS_CAMERA];
    uint8_t camera_seen[NES_KEYBINDS_CAMERA];  // the file named the key
    int32_t loaded;
};

extern const char *const nes_keybinds_action_names[NES_KEYBINDS_ACTIONS];
extern const char *const nes_keybinds_camera_names[NES_KEYBINDS_CAMERA];

// Text forms (no file involved).
void nes_keybinds_defaults(nes_keybinds_state *s);
void nes_keybinds_parse(nes_keybinds_state *s, const std::string &text);  // over the defaults
// The comments the file starts with, and those before its gamepad sections.
extern const char nes_keybinds_file_header[];
extern const char nes_keybinds_gamepad_help[];
std::string nes_keybinds_format(const nes_keybinds_state *s);             // the whole file

// The module's copy. Every operation below loads `path` first when nothing
// is loaded yet.
const nes_keybinds_state *nes_keybinds_current();
// Defaults, then the file. A missing file is created whole; camera keys the
// file does not name are added to its [camera]; a file that exists but cannot
// be read is left alone (defaults in memory, a line on stderr). False when
// the file could not be read.
bool nes_keybinds_load(const char *path);
// Write the whole file from the module's copy.
bool nes_keybinds_write(const char *path);

int32_t nes_keybinds_get(const char *path, int player, int action);
// Edits return whether the file holds them; a failed edit leaves the copy.
bool nes_keybinds_set(const char *path, int player, int action, int32_t code);
bool nes_keybinds_reset_player(const char *path, int player);
int32_t nes_keybinds_camera_get(const char *path, int action);
bool nes_keybinds_camera_set(const char *path, int action, int32_t code);
bool nes_keybinds_reset_camera(const char *path);
void nes_keybinds_zapper_get(const char *path, int *mouse, int *crosshair);
bool nes_keybinds_zapper_set(const char *path, int mouse, int crosshair);
