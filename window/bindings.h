// Bindings of the game window: keyboard keys and controller inputs for the
// two players' NES buttons, their game buttons L and R and the seven window
// shortcuts; the input snapshot they are evaluated on; the text forms kept
// in config.ini.
//
// A controller binding is one pad code:
//   0          none
//   1..99      one game-controller button, code - 1 (SDL's numbering)
//   100..999   an axis half, 100 + 2 x axis + 1 for the positive half
//   1000..     a chord, 1000 + mask of buttons held together
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    CYC_PAD_AXIS_BASE = 100,
    CYC_PAD_CHORD_BASE = 1000,
    CYC_PAD_BUTTONS = 21,
    CYC_PAD_AXES = 6,
    CYC_MAX_CONTROLLERS = 8,
    CYC_KEY_COUNT = 512,
};

// Sources of a player's input.
enum : int32_t { CYC_SOURCE_NONE = 0, CYC_SOURCE_KEYBOARD = 1, CYC_SOURCE_CONTROLLER = 2 };

// NES buttons in the order of the pad byte's bits from the top (A is 0x80).
enum : int { CYC_NES_BUTTONS = 8, CYC_GAME_BUTTONS = 2, CYC_SHORTCUTS = 7 };
enum : int {
    CYC_SHORTCUT_DISK = 0,
    CYC_SHORTCUT_MENU,
    CYC_SHORTCUT_FAST_FORWARD,
    CYC_SHORTCUT_SCREENSHOT,
    CYC_SHORTCUT_FULLSCREEN,
    CYC_SHORTCUT_STATE_MENU,
    CYC_SHORTCUT_REWIND,
};

struct cyc_binding {
    int32_t key;  // SDL scancode, 0 none, valid 1..511
    int32_t pad;  // pad code
};

struct cyc_binding_set {
    int32_t source[2];
    char device[2][40];  // GUID text of the preferred controller
    int32_t deadzone[2];  // percent
    cyc_binding buttons[2][CYC_NES_BUTTONS];
    cyc_binding shortcuts[CYC_SHORTCUTS];
    cyc_binding game_buttons[2][CYC_GAME_BUTTONS];
};

// What one evaluation reads: filled once per pass.
struct cyc_input_snapshot {
    const uint8_t *keys;  // CYC_KEY_COUNT bytes, 1 = down
    int32_t key_count;
    int32_t controller_count;
    uint32_t buttons[CYC_MAX_CONTROLLERS];  // bit b = button b down
    int16_t axes[CYC_MAX_CONTROLLERS][CYC_PAD_AXES];
    const char *guids[CYC_MAX_CONTROLLERS];
};

struct cyc_bindings_result {
    uint8_t pads[2];  // bit 0x80 >> k for NES button k
    uint8_t shortcut_held[CYC_SHORTCUTS];
    int32_t pad_index[2];  // controller of each player, -1 none
    int32_t game_bits[2];  // bit 0 L, bit 1 R
};

// The game's own defaults, supplied through its descriptor: texts in the
// forms of config.ini, a null entry leaving that binding unchanged.
struct game_module_binding_profile {
    const char *name;
    const char *label_l;
    const char *label_r;
    const char *key_l;  // player 1
    const char *key_r;
    const char *pad_l;  // both players
    const char *pad_r;
    const char *shortcut_pads[CYC_SHORTCUTS];
};

void cyc_bindings_defaults(cyc_binding_set *set);
void cyc_settings_apply_binding_profile(cyc_binding_set *set, const game_module_binding_profile *profile);

// Config keys and labels; out of range gives "".
const char *cyc_bindings_button_key(int index);    // "a" .. "right"
const char *cyc_bindings_game_key(int index);      // "l", "r"
const char *cyc_bindings_shortcut_key(int index);  // "disk" .. "rewind"
const char *cyc_settings_shortcut_label(int index);
const char *cyc_settings_game_button_label(int index);

// Text forms.
bool cyc_key_parse(const char *text, int32_t *out);
void cyc_key_name(int32_t scancode, char *out, size_t size);
bool cyc_pad_parse(const char *text, int32_t *out);
void cyc_pad_name(int32_t code, char *out, size_t size);
bool cyc_name_equal_nocase(const char *a, const char *b);
// Upper-cased "KEY / PAD", one part, or "DISK" when neither is bound.
void cyc_bindings_label(const cyc_binding *binding, char *out, size_t size);

// Controllers for each player by the five assignment rules.
void cyc_bindings_assign_pads(const cyc_binding_set *set, const cyc_input_snapshot *snap, int32_t out[2]);
void cyc_bindings_evaluate(const cyc_binding_set *set, const cyc_input_snapshot *snap, cyc_bindings_result *out);

// Alt+Return: clears the latch when Return is up, sets it while an Alt key
// is held with it, and otherwise hides a latched Return from the bindings.
// `keys` is the snapshot's writable key array.
void cyc_bindings_return_latch(uint8_t *keys, bool *latch);
