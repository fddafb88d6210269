// The rules of the launcher's control screens as plain functions of the
// model: the controller page's cards, input-source list, dead zone, pad types
// and gyro meter; the binding grids' modes, cell order and texts with the
// Auto Map walk and the PlayStation duplicates; the hotkeys, input, system and
// assist pages with their host action table. The draw code calls them every
// frame; the tests call them directly.
#pragma once

#include <cstddef>
#include <cstdint>

struct kui_model;
struct kui_gamepad_info;

// ---- Controller page -------------------------------------------------------------

struct kui_controller_plan {
    bool pak;          // "cfg_pak": the player has a Transfer Pak slot
    bool mouse;        // "cfg_mouse": mouse offered, the player on the keyboard
    bool motion;       // "cfg_motion": player 1 and motion offered
    bool camera;       // "cfg_camera": player 1 and an enabled camera mod
    bool binds;        // "cfg_binds" (not with hide_binding_table)
    bool zapper;       // "cfg_zapper"
    bool assist_binds; // "cfg_assist_binds"
    int profile_family;  // 0 none, 1 snes, 2 n64, 3 psx: the profile buttons
};
kui_controller_plan kui_plan_controller_page(const kui_model *m);
// The mods provider's first enabled feature that declares camera controls.
bool kui_camera_mod_enabled(const kui_model *m);
// The dead zone slider's top: 50, or 100 while the stored value is above 50.
int kui_deadzone_slider_max(const kui_model *m, int player);
// The profile buttons of the source card take input: the player uses a
// gamepad with a saved identifier.
bool kui_profile_buttons_enabled(const kui_model *m, int player);

// One item of an input-source combo.
enum kui_source_kind : int {
    KUI_SOURCE_NONE,
    KUI_SOURCE_KEYBOARD,
    KUI_SOURCE_KEYBOARD_MOUSE,
    KUI_SOURCE_PAD,
    KUI_SOURCE_NO_PAD,  // the disabled "(no gamepad connected)"
};
struct kui_source_item {
    int kind;
    char label[96];
    bool selected;
    bool disabled;
    int32_t instance_id;  // pads
    char name[64];
    char guid[40];
    bool connected;
};
// The items of player p's combo for the connected pads given (at most `max`,
// which 40 always holds).
int kui_input_source_items(const kui_model *m, int player, const kui_gamepad_info *pads, int pad_count,
                           kui_source_item *out, int max);
// Choosing an item: the source and, per console, the pad's bindings.
void kui_choose_input_source(kui_model *m, int player, const kui_source_item &item);

struct kui_pad_type_choice {
    int32_t value;
    const char *label;
    bool disabled;  // "Analog" while the player is on the keyboard
};
int kui_pad_type_choices(const kui_model *m, int player, kui_pad_type_choice *out, int max);

// The gyro meter of player 1's gamepad.
struct kui_gyro_view {
    bool found;     // the player's gamepad is connected
    bool has_gyro;
    const char *name;  // the pad's name when it has a gyro
    float sensor;      // rad/s, 0 without a gyro
    float output;      // -1536..1536
    const char *line;  // the text line above the meter
};
kui_gyro_view kui_gyro_reading(const kui_model *m, const kui_gamepad_info *pads, int pad_count);
float kui_gyro_output(float sensor, float sensitivity);

// The pad picture of a player card: 0 the profile's pad, 1 the analog
// picture, 2 the digital picture.
int kui_player_card_picture(const kui_model *m, int player);
// The card's heading ("PLAYER 1", "PLAYER 2 / NETPLAY" with the seat online).
void kui_player_card_heading(const kui_model *m, int player, char *out, size_t size);
// The status beside a player card's Configure button: no source chosen,
// the chosen source present (the keyboard always is; a gamepad only while
// one of that source is attached: the chosen pad when it has an identity,
// else any), or chosen but absent. `detail` says which controller is meant.
enum : int { KUI_SOURCE_UNASSIGNED = 0, KUI_SOURCE_CONNECTED = 1, KUI_SOURCE_ABSENT = 2 };
int kui_player_source_status(const kui_model *m, int player, const kui_gamepad_info *pads, int pad_count,
                             char *detail, size_t size);
const char *kui_player_source_word(int status);

// 3D-camera actions: name and gamepad default ("-" for none).
extern const char *const kui_camera_action_names[12];
extern const char *const kui_camera_gamepad_defaults[12];

// ---- Binding grids -----------------------------------------------------------------

struct kui_grid_plan {
    bool psx;          // the PlayStation grids
    bool psx_pad;      // its gamepad grid (else its keyboard grid)
    bool host_mode;    // one slot, the settings' codes
    bool pad_grid;     // gamepad bindings in the generic grid
    int slots;         // 1 or 2
    int count;         // n: the bindable buttons
    int columns;
    int order[24];     // the button of each cell in display order
    char heading[64];
};
// Player p's grid at an available width; `name_width` is the widest of the
// buttons' names (measured by the caller).
// `gap`: the space the table keeps between two columns (its cell padding on
// both sides), so that the last column fits whole.
kui_grid_plan kui_plan_binding_grid(const kui_model *m, int player, float available, float name_width,
                                    float gap = 0);
// The generic grid's column width for a name width and slot count.
float kui_grid_column_width(float name_width, int slots);
// The button a table cell shows: row-major cells of the plan.
int kui_grid_cell_button(const kui_grid_plan &plan, int row, int column);
// The PlayStation grids' 8 x 3 cells (row-major).
extern const int kui_psx_grid[8][3];

// A generic cell's text: the capture prompt while it is being captured, the
// settings' code in host mode, else the binding model's label.
void kui_grid_cell_text(const kui_model *m, const kui_grid_plan &plan, int player, int button, int slot, char *out,
                        size_t size);
// The cell is being captured (pad or key, slot).
bool kui_grid_cell_capturing(const kui_model *m, const kui_grid_plan &plan, int button, int slot);
// Pressing a generic cell: the capture of the grid's kind.
void kui_press_grid_cell(kui_model *m, const kui_grid_plan &plan, int button, int slot);

// The Auto Map walk (one at a time; its state is kui_auto_map_step and
// kui_auto_map_player of kui_input.h).
bool kui_auto_map_running(int player);
void kui_auto_map_start(int player);
void kui_auto_map_stop();
// One frame of a running walk for player p: Escape (pressed in ImGui, or
// ending the capture) stops it; otherwise, with no capture active and the
// input released, the next cell's capture starts. `input_idle`: the player's
// gamepad in the gamepad grid, the keyboard otherwise.
void kui_auto_map_frame(kui_model *m, const kui_grid_plan &plan, int player, bool escape_pressed, bool input_idle);
// The walk's status line: 0 none, 1 the accent "Auto Map i/n - press ...",
// 2 the warning "release the controller", 3 "Listening..." for a capture.
int kui_auto_map_status(const kui_model *m, const kui_grid_plan &plan, int player, bool input_idle, char *out,
                        size_t size);

// PlayStation keys: a bound slot whose text another primary or alternate
// slot of the player also has, and the names of those buttons (", ").
bool kui_psx_key_duplicate(const kui_model *m, int player, int button, int slot);
void kui_psx_duplicate_names(const kui_model *m, int player, int button, int slot, char *out, size_t size);
// The PlayStation capture prompts ("" when the grid has no capture running).
void kui_psx_pad_prompt(const kui_model *m, char *out, size_t size);
void kui_psx_key_prompt(const kui_model *m, char *out, size_t size);

// ---- System, input, hotkeys and assist pages ----------------------------------------

// The hotkeys shown, in index order; the count.
int kui_hotkeys_shown(const kui_model *m, int *out, int max);
int kui_hotkey_columns(float available);
// A hotkey button's text: "[ press... ]" while captured, the label, else
// "(unbound)".
const char *kui_hotkey_text(const kui_model *m, int hotkey);

enum kui_input_row : int { KUI_INPUT_MULTITAP, KUI_INPUT_MULTITAP_ANALOG, KUI_INPUT_VIRTUAL_STYLUS };
int kui_input_rows(const kui_model *m, int *out, int max);
bool kui_input_row_value(const kui_model *m, int row);
// The checkbox's new value: toggled only when it differs.
void kui_set_input_row(kui_model *m, int row, bool value);

// The SYSTEM panel without a host BIOS kind: the shown BIOS text, whether it
// is the dim fallback, the Browse title and the second row.
struct kui_system_plan {
    bool bios_row_only;  // the host names a BIOS kind: its row alone
    const char *shown;   // the path, or the fallback text
    bool dim;
    const char *browse_title;
    bool openbios_button;  // psx
    bool openbios_enabled;
    const char *openbios_tooltip;
    bool optimize;         // psx with an FMV optimisation job
    bool optimize_enabled;
    const char *optimize_tooltip;
    bool clear_button;     // other consoles with a path
    const char *clear_tooltip;
};
kui_system_plan kui_plan_system_page(const kui_model *m);

bool kui_controller_shortcuts_available(const kui_model *m);
bool kui_host_action_table_shown(const kui_model *m);
// A host action's key and pad texts ("[ press ... ]" while captured).
void kui_host_action_key_text(const kui_model *m, int row, bool compact, char *out, size_t size);
void kui_host_action_pad_text(const kui_model *m, int row, bool compact, char *out, size_t size);
// The line under the table when the controller column is hidden.
const char *kui_host_shortcuts_hidden_text(const kui_model *m);
// The PlayStation chord hint shows: a host action with a single button.
bool kui_psx_shortcut_hint_shown(const kui_model *m);
