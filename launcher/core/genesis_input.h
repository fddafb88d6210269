// The Genesis family's bindings in its runtime's settings.ini: one section per
// player ([input.p1] to [input.p4]) of "key.<Button> = <scancode>" and
// "pad.<Button> = button:<n> | axis:<n>:<+|-> | none" lines. An edit rewrites
// one player's lines in place and keeps every other line of the file.
#pragma once

#include <cstdint>
#include <string>

constexpr int GENESIS_INPUT_PLAYERS = 4;
constexpr int GENESIS_INPUT_BUTTONS = 12;

struct genesis_pad_binding {
    int32_t type;       // 0 none, 1 button, 2 axis
    int32_t code;       // SDL controller button or axis
    int32_t direction;  // -1 or +1 for an axis, 0 otherwise
};

struct genesis_input_state {
    int32_t keys[GENESIS_INPUT_PLAYERS][GENESIS_INPUT_BUTTONS];
    genesis_pad_binding pads[GENESIS_INPUT_PLAYERS][GENESIS_INPUT_BUTTONS];
    int32_t loaded;
};

extern const char *const genesis_button_names[GENESIS_INPUT_BUTTONS];

// Text forms (no file involved).
void genesis_input_defaults(genesis_input_state *s);
void genesis_input_parse(genesis_input_state *s, const std::string &text);  // over the current
// `text` with player `player`'s 24 lines set (its section appended when
// missing); lines of any length are kept.
std::string genesis_input_format_player(const genesis_input_state *s, int player,
                                        const std::string &text);

const genesis_input_state *genesis_input_current();
// Defaults of all four players, then the file. A file that exists but cannot be
// read is left alone (defaults, a line on stderr; false).
bool genesis_input_load(const char *path);
int32_t genesis_input_key(const char *path, int player, int button);
void genesis_input_pad(const char *path, int player, int button, int32_t *type, int32_t *code,
                       int32_t *direction);
// Edits rewrite the player's section; whether the file holds the edit (a
// failed edit leaves the module's copy as it was).
bool genesis_input_set_key(const char *path, int player, int button, int32_t code);
bool genesis_input_set_pad(const char *path, int player, int button, int32_t type, int32_t code,
                           int32_t direction);
bool genesis_input_reset_player(const char *path, int player);
bool genesis_input_write_player(const char *path, int player);
int genesis_button_index(const char *name);
