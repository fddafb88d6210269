// The generic two-player keybinds.ini.
#include "launcher/core/keybinds.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_keys.h"

// Keeps both players' bindings in memory, with a second copy of what the file last held. Loading
// picks a keybinds.ini beside the given path and creates it from the current bindings if it is
// missing. Edits change memory alone until keybinds_save writes them, and a failed save returns
// both players to the second copy. The file is always written whole from a fixed header and the
// bindings, so a user's own comments in it do not survive a save.
const char *const keybinds_button_names[KEYBINDS_BUTTONS] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right",
    "l2", "r2", "l3", "r3"};

namespace {

// X Z S A C V Return Right Shift, the arrows, Q E, l3 and r3 unbound.
const int32_t nes_default_keys[KEYBINDS_BUTTONS] = {27, 29, 22, 4,  6,  25, 40, 229,
                                                82, 81, 80, 79, 20, 8,  0,  0};

// Lets binds be initialised by an expression, so the getters give the default keys even before a
// load.
keybinds_state make_defaults() {
    keybinds_state s;
    keybinds_defaults(&s);
    return s;
}

// Must stay ahead of on_disk, which copies it: initialisers in one source file run in the order of
// definition.
keybinds_state binds = make_defaults();
// What the file held when last read or written: a failed save goes back to it.
keybinds_state on_disk = binds;
// Empty until keybinds_load has chosen a path; keybinds_path then falls back to the working
// folder's file.
char path_buf[512] = "";

// Callers number players from 1. Any value other than 2 selects the first player, so the index
// always fits the table.
int player_index(int player) { return player == 2 ? 1 : 0; }

}  // namespace

void keybinds_defaults(keybinds_state *s) {
    for (auto &p : s->keys) memcpy(p, nes_default_keys, sizeof nes_default_keys);
}

void keybinds_parse(keybinds_state *s, const std::string &text) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, 255, lines);
    int player = -1;
    for (std::string_view raw : lines) {
        std::string_view l = kui_trim_space(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            std::string_view name = l.substr(1);
            // Text after "]" is dropped, and without a "]" the whole rest is the name, so
            // "[player1" still works. The match is case-sensitive, and any other section gives -1,
            // which skips its lines.
            name = name.substr(0, name.find(']'));
            player = name == "player1" ? 0 : (name == "player2" ? 1 : -1);
            continue;
        }
        size_t eq = l.find('=');
        if (player < 0 || eq == std::string_view::npos) continue;
        // Only the button name is lowercased, so "L2" finds "l2"; the key name is passed on in its
        // own case.
        std::string name = kui_lower(kui_trim_space(l.substr(0, eq)));
        std::string key(kui_trim_space(l.substr(eq + 1)));
        for (int b = 0; b < KEYBINDS_BUTTONS; b++)
            if (name == keybinds_button_names[b]) s->keys[player][b] = nes_key_from_name(key.c_str());
    }
}

const char keybinds_file_header[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

std::string keybinds_format(const keybinds_state *s) {
    std::string out = keybinds_file_header;
    for (int p = 0; p < KEYBINDS_PLAYERS; p++) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int b = 0; b < KEYBINDS_BUTTONS; b++) {
            std::string name = keybinds_button_names[b];
            // Pads names to seven columns so the "=" signs line up: "a" gets six spaces and
            // "select" one. The parser trims them again.
            name.resize(name.size() < 7 ? 7 : name.size(), ' ');
            out += name + " = " + kui_key_file_name(s->keys[p][b], false) + "\n";
        }
        out += "\n";
    }
    return out;
}

const keybinds_state *keybinds_current() { return &binds; }
const char *keybinds_path() { return path_buf[0] ? path_buf : "keybinds.ini"; }

bool keybinds_read(const char *path) {
    std::string text;
    if (kui_file_load("[Keybinds]", path, text) != KUI_FILE_OK) return false;
    // Parsed over the current bindings, so a button the file does not mention keeps the key it
    // had.
    keybinds_parse(&binds, text);
    on_disk = binds;
    printf("[Keybinds] Loaded %s\n", path);
    fflush(stdout);
    return true;
}

bool keybinds_write(const char *path) {
    if (!kui_file_replace(path, keybinds_format(&binds))) return false;
    // Updated only once the file has been replaced, so after a failure it still describes the old
    // contents for keybinds_save to return to.
    on_disk = binds;
    printf("[Keybinds] Wrote %s\n", path);
    fflush(stdout);
    return true;
}

bool keybinds_load(const char *path) {
    // The folder of `path` when it is short enough, else the working folder.
    const char *a = path ? strrchr(path, '/') : nullptr, *b = path ? strrchr(path, '\\') : nullptr;
    // Takes whichever separator comes later, so a path mixing both kinds, such as "roms/a\b.nes",
    // is cut at the backslash.
    const char *sep = !a ? b : (!b || a > b ? a : b);
    // The folder with its separator is at most 497 characters; the 12 of "keybinds.ini" and the
    // terminator make 510, which fits the 512-byte buffer.
    if (sep && (size_t)(sep - path) + 1 < 498)
        kui_sibling_path(path, "keybinds.ini", path_buf, sizeof path_buf);
    else
        kui_copy(path_buf, sizeof path_buf, "keybinds.ini");
    std::string text;
    // Only a missing file is created. One that exists but cannot be read goes on to keybinds_read,
    // which returns false without writing.
    if (kui_file_read(path_buf, text) == KUI_FILE_MISSING) return keybinds_write(path_buf);
    return keybinds_read(path_buf);
}

int32_t keybinds_get(int player, int row) {
    if (row < 0 || row >= KEYBINDS_BUTTONS) return 0;
    return binds.keys[player_index(player)][row];
}

// Changes memory only, and a row out of range is ignored. The edit reaches the file through
// keybinds_save.
void keybinds_set(int player, int row, int32_t code) {
    if (row < 0 || row >= KEYBINDS_BUTTONS) return;
    binds.keys[player_index(player)][row] = code;
}

void keybinds_reset_player(int player) {
    memcpy(binds.keys[player_index(player)], nes_default_keys, sizeof nes_default_keys);
}

bool keybinds_save() {
    if (keybinds_write(keybinds_path())) return true;
    // Drops every edit since the last successful read or write, for both players and not just the
    // latest change.
    binds = on_disk;
    return false;
}
