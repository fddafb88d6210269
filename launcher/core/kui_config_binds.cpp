// Hotkeys, SNES gamepad lists and SNES pad profiles in the host's config file.
#include "launcher/core/kui_config_binds.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/kui_ini.h"

// The index into this table is the hotkey row. kui_hotkey_defaults and the labels array use the
// same index, so an entry moved here must move in both tables: row 14 is "Rewind" with default
// "F8".
const char *const kui_hotkey_keys[KUI_HOTKEY_COUNT] = {
    "Fullscreen", "Reset",        "Pause",          "PauseDimmed",  "Turbo",
    "WindowBigger", "WindowSmaller", "VolumeUp",    "VolumeDown",   "DisplayPerf",
    "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive", "Rewind",
    "SaveStateMenu", "OpenLauncher", "TurboToggle"};
const char *const kui_hotkey_defaults[KUI_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",       "Keypad +", "Keypad -",
    "F",          "R",      "",        "",   "",    "F8", "F7",     "Ctrl+L",   "F9"};
// In position order, the order of the comma-separated items in the file. kui_snes_map_rows turns a
// position into a launcher row.
const char *const kui_snes_map_defaults[KUI_SNES_MAP_SIZE] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
    "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Has to stay a permutation of 0 to 11: the row view fills its output through it and
// position_of_row searches it backwards. Position 4 ("Back") is shown at row 11, position 6 ("B")
// at row 4.
const int kui_snes_map_rows[KUI_SNES_MAP_SIZE] = {0, 1, 2, 3, 11, 10, 4, 5, 6, 7, 8, 9};

namespace {

// Indexed by SDL's game controller button number, so the order must follow SDL's enumeration (0 is
// A, 11 is D-pad up).
const char *const snes_button_names[15] = {"A",  "B",  "X",      "Y",        "Back",
                                           "Guide", "Start", "L3", "R3",    "Lb",
                                           "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

const char config_default_file[] = "config.ini";

// with_cr also strips '\r', which matters where the text may still carry the end of a CRLF line.
// Callers pass false for pieces of a line that walk_section has already trimmed.
std::string_view drop_trailing(std::string_view s, bool with_cr) {
    while (!s.empty() && (kui_is_blank(s.back()) || (with_cr && s.back() == '\r')))
        s.remove_suffix(1);
    return s;
}

// Walk the lines of a configuration file as the hotkey and gamepad-list readers
// see them: trimmed, empty and "#" lines skipped; `line` gets (in section,
// trimmed line) for the lines of sections named `section`. Stops when `line`
// returns false.
template <class F>
void walk_section(const std::string &text, const char *section, F line) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, 0, lines);
    bool inside = false;
    for (std::string_view raw : lines) {
        std::string_view l = drop_trailing(kui_skip_blanks(raw), true);
        if (l.empty() || l[0] == '#') continue;
        if (l[0] == '[') {
            std::string_view name = l.substr(1);
            // Text after ']' is ignored, and a header lacking ']' is taken whole because substr
            // accepts npos. Blanks inside the brackets stay part of the name.
            name = name.substr(0, name.find(']'));
            // Set anew at each header, so a section that appears twice in the file is read in both
            // places.
            inside = kui_iequals(name, section);
            continue;
        }
        if (inside && !line(l)) return;
    }
}

// Inverse of kui_snes_map_rows: row 11 gives position 4. The result is -1 for a row outside 0 to
// 11, so callers check the range before indexing with it.
int position_of_row(int row) {
    for (int p = 0; p < KUI_SNES_MAP_SIZE; p++)
        if (kui_snes_map_rows[p] == row) return p;
    return -1;
}

}  // namespace

// ---- Hotkeys ----------------------------------------------------------------

void kui_keymap_read_labels(const char *config_path, char labels[KUI_HOTKEY_COUNT][32]) {
    // The defaults go in first, so a file that cannot be read, or one that names few keys, still
    // leaves every label filled.
    for (int r = 0; r < KUI_HOTKEY_COUNT; r++) kui_copy(labels[r], 32, kui_hotkey_defaults[r]);
    std::string text;
    if (kui_file_read(kui_path_or(config_path, config_default_file), text) != KUI_FILE_OK) return;
    walk_section(text, "KeyMap", [&](std::string_view l) {
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) return true;
        std::string_view key = drop_trailing(l.substr(0, eq), false);
        std::string_view value = kui_skip_blanks(l.substr(eq + 1));
        // A '#' after the value starts a comment: "F8 # back" gives "F8". Without one, find
        // returns npos and the whole value is kept.
        value = drop_trailing(value.substr(0, value.find('#')), false);
        // The walk goes on after a match, so when a key is listed twice the last line wins.
        for (int r = 0; r < KUI_HOTKEY_COUNT; r++) {
            if (!kui_iequals(key, kui_hotkey_keys[r])) continue;
            // An unbound key gets the visible text "(unbound)", while a hotkey that has no default
            // and no line in the file keeps its empty label.
            bool unbound = value.empty() || kui_iequals(value, "None") ||
                           kui_iequals(value, "(unbound)");
            kui_copy(labels[r], 32, unbound ? std::string_view("(unbound)") : value);
        }
        return true;
    });
}

void kui_hotkey_text(int32_t keycode, uint16_t modifiers, char *out, size_t cap) {
    std::string text;
    const char *name = keycode ? SDL_GetKeyName((SDL_Keycode)keycode) : "";
    if (name && *name) {
        // Each KMOD mask covers the left and the right key. The prefixes come in a fixed order, so
        // holding Shift and Ctrl with R gives "Ctrl+Shift+R" whichever was pressed first.
        if (modifiers & KMOD_CTRL) text += "Ctrl+";
        if (modifiers & KMOD_ALT) text += "Alt+";
        if (modifiers & KMOD_SHIFT) text += "Shift+";
        text += name;
    }
    kui_copy(out, cap < 64 ? cap : 64, text);
}

bool kui_keymap_write(const char *config_path, int row, int32_t keycode, uint16_t modifiers,
                      char *label, size_t label_cap) {
    if (row < 0 || row >= KUI_HOTKEY_COUNT) return false;
    char text[64];
    kui_hotkey_text(keycode, modifiers, text, sizeof text);
    // The file is written before the label changes, so a failed write leaves the page showing the
    // old binding. "None" is stored as a value because a key absent from the file would read back
    // as its default.
    if (!kui_ini_set(kui_path_or(config_path, config_default_file), "KeyMap", kui_hotkey_keys[row],
                     text[0] ? text : "None"))
        return false;
    kui_copy(label, label_cap < 32 ? label_cap : 32, text[0] ? text : "(unbound)");
    return true;
}

// ---- SNES gamepad lists -----------------------------------------------------

void kui_bind_snes_read_gamepad_map(const char *config_path, int player,
                                    char out[KUI_SNES_MAP_SIZE][48]) {
    for (int p = 0; p < KUI_SNES_MAP_SIZE; p++) kui_copy(out[p], 48, kui_snes_map_defaults[p]);
    if (player < 0 || player > 1) return;
    std::string text;
    if (kui_file_read(kui_path_or(config_path, config_default_file), text) != KUI_FILE_OK) return;
    // Player index 0 uses "Controls" and index 1 "ControlsP2"; other indexes have already returned
    // with the defaults.
    const char *want = player == 0 ? "Controls" : "ControlsP2";
    walk_section(text, "GamepadMap", [&](std::string_view l) {
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) return true;
        if (!kui_iequals(drop_trailing(l.substr(0, eq), false), want)) return true;
        std::string_view value = l.substr(eq + 1);
        value = value.substr(0, value.find('#'));
        // An empty list counts as not set and keeps the defaults. Returning false ends the walk,
        // so the first line with the player's key decides.
        if (drop_trailing(kui_skip_blanks(value), true).empty()) return false;
        // Items replace the defaults position by position. "A,,B" sets position 0 to "A", 1 to an
        // empty (unbound) name and 2 to "B"; positions 3 to 11 keep their defaults, and items
        // after the twelfth are ignored.
        for (int p = 0; p < KUI_SNES_MAP_SIZE; p++) {
            size_t comma = value.find(',');
            kui_copy(out[p], 48, drop_trailing(kui_skip_blanks(value.substr(0, comma)), true));
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
        return false;
    });
}

void kui_bind_snes_gamepad_map_rows(const char *config_path, int player,
                                    char out[KUI_SNES_MAP_SIZE][48]) {
    char names[KUI_SNES_MAP_SIZE][48];
    kui_bind_snes_read_gamepad_map(config_path, player, names);
    // names is in position order and out in row order, so "Back" at position 4 lands in out[11].
    for (int p = 0; p < KUI_SNES_MAP_SIZE; p++) kui_copy(out[kui_snes_map_rows[p]], 48, names[p]);
}

bool kui_bind_snes_write_gamepad_map(const char *config_path, int player,
                                     const char names[KUI_SNES_MAP_SIZE][48]) {
    if (player < 0 || player > 1) return false;
    std::string joined;
    for (int p = 0; p < KUI_SNES_MAP_SIZE; p++) {
        // strnlen bounds the read for a name that fills all 48 bytes with no zero byte.
        std::string_view n(names[p], strnlen(names[p], 48));
        if (n.find(',') != std::string_view::npos || n.find('#') != std::string_view::npos)
            return false;
        // Empty names still get their separators. Twelve unbound buttons are written as a list of
        // commas, which the reader sees as set, instead of an empty value, which would bring the
        // defaults back.
        if (p) joined += ", ";
        joined += n;
    }
    return kui_ini_set(kui_path_or(config_path, config_default_file), "GamepadMap",
                       player == 0 ? "Controls" : "ControlsP2", joined.c_str());
}

bool kui_bind_snes_reset_gamepad_map(const char *config_path, int player) {
    char names[KUI_SNES_MAP_SIZE][48];
    // A reset writes the default names out as a full list; the key is not removed from the file.
    for (int p = 0; p < KUI_SNES_MAP_SIZE; p++) kui_copy(names[p], 48, kui_snes_map_defaults[p]);
    return kui_bind_snes_write_gamepad_map(config_path, player, names);
}

bool kui_bind_snes_pad_name(int32_t type, int32_t code, int32_t direction, char *out,
                            size_t cap) {
    // A null name means refused, while "" is a valid result that clears the binding. Axes 4 and 5
    // are SDL's trigger axes, so stick axes are refused.
    const char *name = nullptr;
    if (type == 0) name = "";
    else if (type == 1 && code >= 0 && code < 15) name = snes_button_names[code];
    else if (type == 2 && direction >= 0 && code == 4) name = "L2";
    else if (type == 2 && direction >= 0 && code == 5) name = "R2";
    if (!name) return false;
    kui_copy(out, cap, name);
    return true;
}

bool kui_bind_snes_store_pad_binding(const char *config_path, int player, int row, int32_t type,
                                     int32_t code, int32_t direction) {
    // This range check is what makes the position_of_row result below usable as an index.
    if (player < 0 || player > 1 || row < 0 || row >= KUI_SNES_MAP_SIZE) return false;
    char name[48];
    if (!kui_bind_snes_pad_name(type, code, direction, name, sizeof name)) return false;
    char names[KUI_SNES_MAP_SIZE][48];
    // The file keeps all twelve names in one value, so changing one button means reading the list,
    // replacing one position and writing everything back. Positions that came from the defaults
    // become explicit in the file.
    kui_bind_snes_read_gamepad_map(config_path, player, names);
    kui_copy(names[position_of_row(row)], 48, name);
    return kui_bind_snes_write_gamepad_map(config_path, player, names);
}

void kui_bind_snes_button_label(const char *name, char *out, size_t cap) {
    // "Lb" and "L1" share one display form, as do "Rb" and "R1". Names outside the table fall
    // through and are shown as written in the file.
    static const struct {
        const char *name, *shown;
    } forms[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"},
                 {"Start", "Start"}, {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"},
                 {"L2", "L2"}, {"R2", "R2"}, {"L3", "L3"}, {"R3", "R3"}};
    if (!name || !*name) {
        kui_copy(out, cap, "(unbound)");
        return;
    }
    for (const auto &f : forms)
        if (kui_iequals(name, f.name)) {
            kui_copy(out, cap, f.shown);
            return;
        }
    kui_copy(out, cap, name);
}

// ---- SNES pad profiles --------------------------------------------------------

int kui_bind_snes_profile_get(const char *config_path, const char *identifier, const char *key,
                              char *out, size_t cap) {
    if (out && cap) out[0] = 0;
    if (!identifier || !*identifier || !key || !*key) return 0;
    std::string section = std::string("Controller.") + identifier;
    // The section name is cut to 95 characters. "Controller." takes 11 of them, so at most the
    // first 84 characters of the identifier take part in the lookup.
    section.resize(section.size() < 95 ? section.size() : 95);
    return kui_ini_get(kui_path_or(config_path, config_default_file), section.c_str(), key, out,
                       cap);
}
