// The PlayStation family's bindings: keyboard keys (a primary and an alternate
// per action, five players) in keybinds.ini, written whole, and the pad map of
// input.ini beside it (pad_binds with psx_pad_spec).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/core/pad_binds.h"

constexpr int PSX_KEYBINDS_PLAYERS = 5;
constexpr int PSX_KEYBINDS_ACTIONS = 24;

struct psx_keybinds_state {
    int32_t primary[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_ACTIONS];
    int32_t alternate[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_ACTIONS];
    int32_t loaded;
};

extern const char *const psx_keybinds_action_names[PSX_KEYBINDS_ACTIONS];

// Text forms (no file involved).
void psx_keybinds_defaults(psx_keybinds_state *s);
// Read over the current keys; returns the number of usable lines (bindings
// of triangle, circle, cross, square, l1, r1 and the stick directions).
int psx_keybinds_parse(psx_keybinds_state *s, const std::string &text);
// The comments the file starts with.
extern const char psx_keybinds_file_header[];
std::string psx_keybinds_format(const psx_keybinds_state *s);

const psx_keybinds_state *psx_keybinds_current();
// Defaults, then the file: a missing file, or one without a usable line, is
// written whole with the defaults; players with no primary key at all take the
// default primaries. A file that exists but cannot be read is left alone
// (defaults in memory, a line on stderr); false then.
bool psx_keybinds_load(const char *path);
// slot 1: the alternate key; any other slot: the primary.
int32_t psx_keybinds_get(const char *path, int player, int action, int slot);
// Store a key (clearing the same key from the action's other slot) and write
// the whole file. A "," key ("," or "Keypad ,") is refused as a primary: the
// file separates primary and alternate by the first comma. Returns whether
// the file holds the edit; a failed edit leaves the keys as they were.
bool psx_keybinds_set(const char *path, int player, int action, int slot, int32_t code);
bool psx_keybinds_reset_player(const char *path, int player);
bool psx_keybinds_save(const char *path);

// ---- Pad map wrappers (path: the input.ini beside keybinds.ini) ---------------
inline int psx_pad_deadzone(const char *path, const char *id) {
    return pad_binds_deadzone(&psx_pad_spec, path, id);
}
inline bool psx_pad_forget(const char *path, const char *id) {
    return pad_binds_forget(&psx_pad_spec, path, id);
}
inline void psx_pad_reload(const char *path) { pad_binds_reload(&psx_pad_spec, path); }
inline int psx_pad_known(const char *path, int i, char *id, size_t id_cap, char *name,
                         size_t name_cap) {
    return pad_binds_known_pad(&psx_pad_spec, path, i, id, id_cap, name, name_cap);
}
inline int psx_pad_known_count(const char *path) {
    return pad_binds_known_count(&psx_pad_spec, path);
}
inline void psx_pad_label(const char *path, const char *id, int action, char *out, size_t cap) {
    pad_binds_label(&psx_pad_spec, path, id, action, out, cap);
}
inline void psx_pad_name(const char *path, const char *id, char *out, size_t cap) {
    pad_binds_name(&psx_pad_spec, path, id, out, cap);
}
inline int psx_pad_has_custom_name(const char *path, const char *id) {
    return pad_binds_has_custom_name(&psx_pad_spec, path, id);
}
inline bool psx_pad_note(const char *path, const char *id, const char *name, int deadzone) {
    return pad_binds_note_pad(&psx_pad_spec, path, id, name, deadzone);
}
inline bool psx_pad_rename(const char *path, const char *id, const char *name) {
    return pad_binds_rename(&psx_pad_spec, path, id, name);
}
inline bool psx_pad_reset(const char *path, const char *id) {
    return pad_binds_reset_device(&psx_pad_spec, path, id);
}
inline bool psx_pad_save(const char *path, const char *id, const char *name, int custom,
                         int deadzone) {
    return pad_binds_save_device(&psx_pad_spec, path, id, name, custom, deadzone);
}
inline bool psx_pad_set_binding(const char *path, const char *id, int action, int type, int code,
                                int value) {
    return pad_binds_set_binding(&psx_pad_spec, path, id, action, type, code, value);
}
