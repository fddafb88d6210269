// The binding model: between the launcher model and each console's binding
// files. It remembers where the files lie, loads the host console's bindings
// when the launcher window opens, turns every stored binding into a label of
// the model, and routes each edit to the console's file module, which writes
// it at once. Players are numbered 1 to 8 here. An edit the file does not take
// keeps the label it had and says so on stderr.
#pragma once

#include <cstddef>
#include <cstdint>

struct kui_model;
struct kui_gamepad_info;

// ---- Module state and routing ------------------------------------------------------
void kui_bind_load_all(kui_model *m, const char *config_path, const char *bindings_path);
const char *kui_bind_config_path();  // "config.ini" when none was given
const char *kui_bind_nes_path();     // the bindings file, or "keybinds.ini"
// input.ini beside the psx and n64 binding files; empty (and the pad map
// unused) when that path does not fit.
const char *kui_bind_psx_pad_map_path();
const char *kui_bind_n64_pad_map_path();

void kui_bind_refresh_rows(kui_model *m, int player);
void kui_bind_refresh_all_rows(kui_model *m);
void kui_bind_set_key(kui_model *m, int player, int action, int32_t code);
void kui_bind_set_key_slot(kui_model *m, int player, int action, int slot, int32_t code);
// type 0 none, 1 button, 2 axis (direction -1 or +1).
void kui_bind_set_pad_binding(kui_model *m, int player, int action, int type, int32_t code,
                              int direction);
void kui_bind_reset_player(kui_model *m, int player);
// "Controller", "Controller <id>" below 8 characters, else "Controller …" and
// the identifier's last 8.
void kui_bind_fallback_pad_name(const char *identifier, char *out, size_t cap);

// ---- NES camera keys (nes, bindings in the launcher's files) ------------------------
void kui_bind_nes_load_camera_labels(kui_model *m);
void kui_bind_nes_reset_camera_keys(kui_model *m);
void kui_bind_nes_set_camera_key(kui_model *m, int action, int32_t code);

// ---- PlayStation pads ------------------------------------------------------------
void kui_bind_psx_load_pad_slot(kui_model *m, int player_index);
void kui_bind_psx_forget_pad(kui_model *m, int player);
void kui_bind_psx_rename_pad(kui_model *m, int player, const char *name);
void kui_bind_psx_save_pad_settings(kui_model *m, int player);
void kui_bind_psx_write_keys(kui_model *m, int player);
void kui_bind_psx_refresh_pad_names(kui_model *m);
int kui_bind_psx_known_pad(int i, char *identifier, size_t identifier_cap, char *name, size_t name_cap);
int kui_bind_psx_known_pad_count();
int kui_bind_psx_pad_has_custom_name(const char *identifier);
// Each launcher frame: give gamepad players a pad and follow the pads plugged in.
void kui_bind_psx_assign_pads(kui_model *m, const kui_gamepad_info *pads, int count);
// When the launcher closes to start the game: every gamepad player's pad name
// and dead zone into input.ini.
void kui_bind_save_all(kui_model *m, const kui_gamepad_info *pads, int count);

// ---- N64 ------------------------------------------------------------------------------
void kui_bind_n64_set_input(kui_model *m, int player, int input, int slot, int type, int32_t value);
void kui_bind_n64_forget_pad(kui_model *m, int player);
void kui_bind_n64_rename_pad(kui_model *m, int player, const char *name);
void kui_bind_n64_save_pad_settings(kui_model *m, int player);

// ---- Hotkeys (every console) ----------------------------------------------------------
void kui_bind_load_hotkey_labels(kui_model *m);
void kui_bind_set_hotkey(kui_model *m, int row, int32_t keycode, uint16_t modifiers);

// ---- SNES pads (players 1 and 2) ----------------------------------------------------
// 1 when stored (player index 0 or 1, row 0..11).
int kui_bind_snes_set_pad_binding(kui_model *m, int player_index, int row, int type, int32_t code,
                                  int direction);
void kui_bind_snes_load_pad_profile(kui_model *m, int player);
void kui_bind_snes_forget_pad(kui_model *m, int player);
void kui_bind_snes_rename_pad(kui_model *m, int player, const char *name);
void kui_bind_snes_save_pad_profile(kui_model *m, int player);
void kui_bind_snes_assign_pads(kui_model *m, const kui_gamepad_info *pads, int count);
