// The generic two-player keybinds.ini of consoles without a binding format of
// their own (16 buttons per player), always written whole.
#pragma once

#include <cstdint>
#include <string>

constexpr int KEYBINDS_PLAYERS = 2;
constexpr int KEYBINDS_BUTTONS = 16;  // a b x y l r start select up down left right l2 r2 l3 r3

struct keybinds_state {
    int32_t keys[KEYBINDS_PLAYERS][KEYBINDS_BUTTONS];
};

extern const char *const keybinds_button_names[KEYBINDS_BUTTONS];

// Text forms (no file involved).
void keybinds_defaults(keybinds_state *s);
void keybinds_parse(keybinds_state *s, const std::string &text);  // over the current keys
// The comment block the file starts with.
extern const char keybinds_file_header[];
std::string keybinds_format(const keybinds_state *s);

const keybinds_state *keybinds_current();
// The file becomes "keybinds.ini" in the folder of `path` (the working folder
// for null). A missing file is created from the current keys; one that exists
// but cannot be read is left alone (a line on stderr; false).
bool keybinds_load(const char *path);
// Player 2 is the second player, any other value the first.
int32_t keybinds_get(int player, int row);
void keybinds_set(int player, int row, int32_t code);  // memory only
void keybinds_reset_player(int player);                // memory only
// Write the whole file. On failure the file is left as it was and the keys go
// back to what the file last held.
bool keybinds_save();
bool keybinds_read(const char *path);
bool keybinds_write(const char *path);
const char *keybinds_path();
