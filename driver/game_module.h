// The game module and its host. The game module is one constant table of
// callbacks, `game_module_descriptor`, handed out by `vtr_get_game_module`;
// every slot is optional (null: the game offers nothing there). The host
// functions below are the rest of the program's only way to reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct game_module_binding_profile;
struct kui_mods_provider;

// One row of the runtime menu and settings overlay. The game's rows are
// those whose key does not begin with "cyc.", "display.", "graphics.",
// "audio." or "system.".
struct kui_overlay_setting {
    const char *key;
    const char *category;
    const char *label;
    const char *help;
    int32_t kind;  // 0 toggle, 1 range, 2 choice, 3 action, 4 text
    int32_t minimum;
    int32_t maximum;
    int32_t step;
    const char *const *choice_labels;
    uint64_t choice_count;
    const int32_t *choice_values;  // null: a choice's value is its index
};

// Value access for the game's setting rows; the row is identified by its key.
struct game_module_settings_ops {
    void *user_data;
    bool (*get)(void *user, const kui_overlay_setting *row, int32_t *value);
    bool (*set)(void *user, const kui_overlay_setting *row, int32_t value);
    bool (*activate)(void *user, const kui_overlay_setting *row);  // action rows
    bool (*enabled)(void *user, const kui_overlay_setting *row);
};

// One command-line option of the game.
struct game_module_option {
    const char *name;      // the exact argument, e.g. "--wide"
    uint64_t takes_value;  // nonzero low byte: the next argument is its value; GAME_MODULE_OPTION_* above it
    const char *help;      // for the usage listing, or null
};
// The option's value names a file the run writes (a log, an audit): an
// output, not what the machine computes. Replays leave such an option out,
// and a re-run never takes one from a segment.
constexpr uint64_t GAME_MODULE_OPTION_NAMES_FILE = 0x100;

struct game_module_descriptor {
    void *user_data;
    const uint32_t *(*present_frame)(void *user, int32_t *width, int32_t *height);
    uint32_t view_mode_count;
    int32_t (*get_view_mode)(void *user);
    bool (*set_view_mode)(void *user, int32_t mode);
    const kui_overlay_setting *settings;
    uint64_t settings_count;
    const game_module_settings_ops *settings_ops;
    void (*config_read_key)(void *user, const char *key, const char *value);
    void (*config_write_keys)(void *user, FILE *file);
    void (*options_applied)(void *user);
    void (*frame_begin)(void *user);
    void (*frame_end)(void *user);
    const game_module_option *options;
    uint64_t option_count;
    bool (*apply_option)(void *user, const char *name, const char *value);
    void (*register_qa_commands)(void *user);
    void (*input)(void *user, uint8_t pads[2]);
    void (*window_event)(void *user, const void *event, int32_t player);
    uint32_t audio_rate;
    void (*audio_samples)(void *user, const int16_t *samples, uint32_t count);
    bool (*state_loaded)(void *user);
    const game_module_binding_profile *binding_profile;
    bool (*choice_enabled)(void *user, const kui_overlay_setting *row, int32_t choice);
};

// Defined by the game module.
const game_module_descriptor *vtr_get_game_module();

// ---- Host ------------------------------------------------------------------
const game_module_descriptor *game_module_descriptor_get();

uint32_t game_module_audio_rate(int default_rate);
void game_module_audio_samples(const int16_t *samples, uint32_t count);
void game_module_frame_begin();
// After each frame: the diagnostics heartbeat, a new presentation frame, the
// game's frame end and its isolated calls' statistics.
void game_module_frame_end();
// A window event (SDL_Event), with the player it belongs to or -1.
void game_module_window_event(const void *event, int player);
// The frame's pad bytes of ports 1..4 before the game module's rewrite, and
// one extra input word per player (bit 0 L, bit 1 R).
extern uint8_t game_module_pad_record[4];
extern uint32_t game_module_extra_inputs[4];
void game_module_set_pads(const uint8_t *bytes, uint32_t n);
void game_module_set_extra_inputs(const uint32_t *words, uint32_t n);
void game_module_input(uint8_t pads[2]);
uint32_t game_module_extra_input(int player);
void game_module_after_state_load();

// Options: listed in the usage text, taken from argv by the command line,
// applied after power-on.
void game_module_print_options(FILE *stream);
bool game_module_take_option(int argc, char **argv, int *index, bool *failed);
bool game_module_apply_options();
// "OPTION name[ value]\n" per taken option, for replay headers (options
// that name a file left out); cut back to the last whole line. The
// characters written.
size_t game_module_option_lines(char *buffer, size_t size);

// The mod catalog of this game: opened once (null folder: no catalog), then
// the selection committed and its plug-ins started once the image is known.
bool game_module_open_catalog(const char *mods_root, char *message, size_t size);
bool game_module_catalog_is_open();
const kui_mods_provider *game_module_catalog_ops();
bool game_module_start_plugins(const char *rom_path, char *message, size_t size);
// The mod selection changed: the plug-ins start again.
void game_module_mods_changed();
extern uint32_t game_module_mods_generation;
