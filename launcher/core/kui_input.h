// Controller operations of the launcher model: input sources and gamepads,
// pad types, dead zones, the mouse of player 1, the multitap, binding-capture
// starters and the guided Map All sequence, storing captured codes, the
// Zapper switches, memory cards and Transfer Pak slots. Players are numbered
// from 0; an operation given a player, button, row or slot outside its range
// does nothing.
#pragma once

#include <cstdint>

struct kui_model;

constexpr int KUI_MAP_ALL_STEPS = 24;
extern const int32_t kui_map_all_order[KUI_MAP_ALL_STEPS];

// ---- Input sources and devices -------------------------------------------------
// Source 0 none, 1 keyboard, 2 gamepad (clamped). For a gamepad `pad_id` is
// the pad's SDL instance id, `name` its display name ("Gamepad" when null or
// empty) and `identity` its GUID text; other sources clear the four.
void kui_set_input_source(kui_model *m, int player, int source, int32_t pad_id, const char *name,
                          const char *identity);
void kui_set_keyboard_source(kui_model *m, int mouse);
void kui_sync_pad_type_with_source(kui_model *m, int player);
void kui_set_pad_type(kui_model *m, int player, int type);
int kui_bindable_button_count(const kui_model *m, int player);
const char *kui_input_source_label(const kui_model *m, int player);
bool kui_player_uses_gamepad(const kui_model *m);
void kui_set_deadzone(kui_model *m, int player, int value);
void kui_set_mouse_sensitivity(kui_model *m, float value);
void kui_set_mouse_button_action(kui_model *m, int button, int action);
void kui_toggle_mouse_invert_x(kui_model *m);
void kui_toggle_mouse_invert_y(kui_model *m);
void kui_open_controller_view(kui_model *m, int player);

// ---- Players and the multitap -----------------------------------------------------
bool kui_multitap_supported(const kui_model *m);
bool kui_multitap_enabled(const kui_model *m);
bool kui_multitap_analog_supported(const kui_model *m);
bool kui_multitap_analog_enabled(const kui_model *m);
void kui_toggle_multitap(kui_model *m);
void kui_toggle_multitap_analog(kui_model *m);

// ---- Binding captures ---------------------------------------------------------------
// The key and pad starters return the button limit of the profile (12
// without one, at most 24); a button outside it starts nothing.
int kui_capture_key(kui_model *m, int button);
int kui_capture_pad_button(kui_model *m, int button);
int kui_capture_key_slot(kui_model *m, int button, int slot);
void kui_capture_host_action(kui_model *m, int row, int device);
void kui_capture_camera_key(kui_model *m, int row);
void kui_capture_camera_end(kui_model *m);
void kui_capture_hotkey(kui_model *m, int row);
void kui_capture_hotkey_end(kui_model *m);
void kui_capture_cancel(kui_model *m);
void kui_map_all_bindings(kui_model *m);
// The controller page's Auto Map walk: the number of cells already started
// (-1 idle) and its player (-1 none). The loop keeps gamepad navigation off
// while it runs, so the pad's presses go to the captures.
extern int kui_auto_map_step;
extern int kui_auto_map_player;
void kui_map_all_step(kui_model *m);
// Store a captured code in the settings block: the host action row, or the
// current player's button (keyboard and gamepad captures respectively).
void kui_capture_store_key(kui_model *m, int32_t code);
void kui_capture_store_pad(kui_model *m, int32_t code);
void kui_reset_host_actions(kui_model *m);
void kui_reset_player_bindings(kui_model *m, int player);
const char *kui_hotkey_name(int row);

// ---- Zapper ---------------------------------------------------------------------------
// Host-held switches become 1 or -1 in the settings; otherwise both go to the
// NES binding file, and a switch the file did not take flips back.
void kui_toggle_zapper_crosshair(kui_model *m);
void kui_toggle_zapper_mouse(kui_model *m);

// ---- Memory cards (slots 0 and 1) -------------------------------------------------------
void kui_set_memcard_path(kui_model *m, int slot, const char *path);
// A fresh card image at `path`; nothing changes when it cannot be written.
// True when created.
bool kui_memcard_create(kui_model *m, int slot, const char *path);
void kui_toggle_memcard_slot(kui_model *m, int slot);
uint16_t kui_memcard_block_mask(const kui_model *m, int slot);

// ---- Transfer Pak (slots below kui_pak_slot_count) ------------------------------------
void kui_tpak_set_rom(kui_model *m, int slot, const char *path);
void kui_tpak_set_save(kui_model *m, int slot, const char *path);
void kui_tpak_remove_cartridge(kui_model *m, int slot);
void kui_tpak_toggle(kui_model *m, int slot);
bool kui_tpak_enabled(const kui_model *m, int slot);

bool kui_virtual_stylus_supported(const kui_model *m);
bool kui_virtual_stylus_enabled(const kui_model *m);
