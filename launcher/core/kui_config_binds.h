// Bindings kept in the host's own configuration file (default "config.ini"):
// the launcher hotkeys ([KeyMap]), the SNES gamepad button lists ([GamepadMap]
// Controls / ControlsP2) and the SNES per-pad profiles ([Controller.<guid>]).
// Every edit goes through kui_ini_set, so the rest of the file stays.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KUI_HOTKEY_COUNT = 18;
constexpr int KUI_SNES_MAP_SIZE = 12;

extern const char *const kui_hotkey_keys[KUI_HOTKEY_COUNT];      // [KeyMap] key names
extern const char *const kui_hotkey_defaults[KUI_HOTKEY_COUNT];  // labels; "" for no key
extern const char *const kui_snes_map_defaults[KUI_SNES_MAP_SIZE];
// Launcher row shown at each position of a Controls list.
extern const int kui_snes_map_rows[KUI_SNES_MAP_SIZE];

// ---- Hotkeys ----------------------------------------------------------------
// The 18 hotkey labels (32 characters each) from [KeyMap]: the defaults, then
// each key the file names ("(unbound)" for an empty value, None or
// (unbound)).
void kui_keymap_read_labels(const char *config_path, char labels[KUI_HOTKEY_COUNT][32]);
// "Ctrl+", "Alt+", "Shift+" for the SDL modifier bits held, then SDL's key
// name; empty for keycode 0 or a key SDL cannot name. Cut to 63 characters.
void kui_hotkey_text(int32_t keycode, uint16_t modifiers, char *out, size_t cap);
// Store one hotkey in [KeyMap] ("None" when the text is empty) and give its
// label; false (label untouched) when the row is out of range or the file
// does not take the edit.
bool kui_keymap_write(const char *config_path, int row, int32_t keycode, uint16_t modifiers,
                      char *label, size_t label_cap);

// ---- SNES gamepad lists -----------------------------------------------------
// The 12 names of player index 0 (Controls) or 1 (ControlsP2) in position
// order: defaults, replaced by the items the file lists.
void kui_bind_snes_read_gamepad_map(const char *config_path, int player,
                                    char out[KUI_SNES_MAP_SIZE][48]);
// The same names in launcher row order.
void kui_bind_snes_gamepad_map_rows(const char *config_path, int player,
                                    char out[KUI_SNES_MAP_SIZE][48]);
// Join the 12 names with ", " into the player's key. Names holding "," or "#"
// (they would not read back) are refused.
bool kui_bind_snes_write_gamepad_map(const char *config_path, int player,
                                     const char names[KUI_SNES_MAP_SIZE][48]);
bool kui_bind_snes_reset_gamepad_map(const char *config_path, int player);
// The list name of a captured binding: "" for type 0, the button names for
// type 1 (buttons 0 to 14), "L2" / "R2" for type 2 on axes 4 / 5 with a
// direction that is not negative. False for anything else.
bool kui_bind_snes_pad_name(int32_t type, int32_t code, int32_t direction, char *out,
                            size_t cap);
// Put a captured binding at the position of launcher row `row` (0..11) of the
// player's list and write the list; false when refused or not written.
bool kui_bind_snes_store_pad_binding(const char *config_path, int player, int row, int32_t type,
                                     int32_t code, int32_t direction);
// Display form of a list name ("D-Pad Up", "L1", ...; "(unbound)" when empty).
void kui_bind_snes_button_label(const char *name, char *out, size_t cap);

// ---- SNES pad profiles --------------------------------------------------------
// A key of the section "Controller.<identifier>"; 1 when a non-empty value
// was found.
int kui_bind_snes_profile_get(const char *config_path, const char *identifier, const char *key,
                              char *out, size_t cap);
