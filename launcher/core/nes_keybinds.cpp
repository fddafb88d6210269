// The NES family's keybinds.ini.
#include "launcher/core/nes_keybinds.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_keys.h"

const char *const nes_keybinds_action_names[NES_KEYBINDS_ACTIONS] = {
    "up", "down", "left", "right", "a", "b", "start", "select"};
const char *const nes_keybinds_camera_names[NES_KEYBINDS_CAMERA] = {
    "look_up",   "look_down",  "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in",   "zoom_out",   "sprite_smaller", "sprite_larger", "reset",     "toggle"};

namespace {

const int32_t nes_pad_default_keys[2][NES_KEYBINDS_ACTIONS] = {
    {82, 81, 80, 79, 29, 27, 40, 49},   // Up Down Left Right Z X Return Backslash
    {26, 22, 4, 7, 14, 15, 49, 229},    // W S A D K L Backslash Right Shift
};
const int32_t default_camera[NES_KEYBINDS_CAMERA] = {96, 90, 92, 94, 95, 97,
                                                     87, 86, 89, 91, 93, 98};

nes_keybinds_state nes_pads;

// Edits go to the section this module's reader reads: its names are compared
// with case ("[Player1]" is not player 1) and its lines end at 255 characters.
const kui_ini_rules edit_rules = {true, 255};

const char nes_default_file[] = "keybinds.ini";

void nes_ensure(const char *path) {
    if (!nes_pads.loaded) nes_keybinds_load(path);
}

void default_player(int player, int32_t out[NES_KEYBINDS_ACTIONS]) {
    for (int a = 0; a < NES_KEYBINDS_ACTIONS; a++)
        out[a] = player < 2 ? nes_pad_default_keys[player][a] : 0;
}

// Set keys of one section in one replacement; the copy goes back on failure.
bool write_key_section(const char *path, const char *section, const std::vector<std::string> &keys,
                const std::vector<std::string> &values, const nes_keybinds_state &before) {
    std::vector<kui_ini_pair> pairs;
    for (size_t i = 0; i < keys.size(); i++) pairs.push_back({keys[i].c_str(), values[i].c_str()});
    if (kui_ini_set_many(kui_path_or(path, nes_default_file), section, pairs.data(), pairs.size(),
                         nullptr, 0, &edit_rules))
        return true;
    nes_pads = before;
    return false;
}

}  // namespace

void nes_keybinds_defaults(nes_keybinds_state *s) {
    memset(s, 0, sizeof *s);
    for (int p = 0; p < NES_KEYBINDS_PLAYERS; p++) default_player(p, s->keys[p]);
    s->zapper_mouse = s->zapper_crosshair = 1;
    memcpy(s->camera, default_camera, sizeof s->camera);
}

void nes_keybinds_parse(nes_keybinds_state *s, const std::string &text) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, 255, lines);
    enum { NONE, PLAYER, ZAPPER, CAMERA } kind = NONE;
    int player = 0;
    for (std::string_view raw : lines) {
        std::string_view l = kui_trim_space(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            std::string_view name = l.substr(1);
            name = name.substr(0, name.find(']'));
            kind = NONE;
            if (name.size() == 7 && name.substr(0, 6) == "player" && name[6] >= '1' &&
                name[6] <= '4') {
                kind = PLAYER;
                player = name[6] - '1';
            } else if (name == "zapper") {
                kind = ZAPPER;
            } else if (name == "camera") {
                kind = CAMERA;
            }
            continue;
        }
        size_t eq = l.find('=');
        if (kind == NONE || eq == std::string_view::npos) continue;
        std::string key = kui_lower(kui_trim_space(l.substr(0, eq)));
        std::string value(kui_trim_space(l.substr(eq + 1)));
        if (kind == PLAYER) {
            for (int a = 0; a < NES_KEYBINDS_ACTIONS; a++)
                if (key == nes_keybinds_action_names[a])
                    s->keys[player][a] = nes_key_from_name(value.c_str());
        } else if (kind == ZAPPER) {
            std::string v = kui_lower(std::string_view(value).substr(0, 15));
            int on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse") s->zapper_mouse = on;
            if (key == "crosshair") s->zapper_crosshair = on;
        } else {
            for (int c = 0; c < NES_KEYBINDS_CAMERA; c++)
                if (key == nes_keybinds_camera_names[c]) {
                    s->camera[c] = nes_key_from_name(value.c_str());
                    s->camera_seen[c] = 1;
                }
        }
    }
}

const char nes_keybinds_file_header[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n";

const char nes_keybinds_gamepad_help[] =
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n";

std::string nes_keybinds_format(const nes_keybinds_state *s) {
    std::string out = nes_keybinds_file_header;
    static const int order[NES_KEYBINDS_ACTIONS] = {4, 5, 7, 6, 0, 1, 2, 3};
    for (int p = 0; p < 2; p++) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int a : order)
            out += std::string(nes_keybinds_action_names[a]) + " = " +
                   kui_key_file_name(s->keys[p][a], false) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (s->zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (s->zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < NES_KEYBINDS_CAMERA; c++)
        out += std::string(nes_keybinds_camera_names[c]) + " = " +
               kui_key_file_name(s->camera[c], false) + "\n";
    out += "\n";
    out += nes_keybinds_gamepad_help;
    for (int p = 1; p <= 2; p++)
        out += "[gamepad" + std::to_string(p) +
               "]\n"
               "a = a,b\n"
               "b = x,y\n"
               "select = back\n"
               "start = start\n"
               "up = dpup\n"
               "down = dpdown\n"
               "left = dpleft\n"
               "right = dpright\n"
               "deadzone = 16000\n"
               "analog = true\n"
               "\n";
    return out;
}

const nes_keybinds_state *nes_keybinds_current() { return &nes_pads; }

bool nes_keybinds_load(const char *path) {
    const char *p = kui_path_or(path, nes_default_file);
    nes_keybinds_defaults(&nes_pads);
    std::string text;
    int status = kui_file_load("[kui]", p, text);
    if (status == KUI_FILE_OK) {
        nes_keybinds_parse(&nes_pads, text);
        // Older files gain the camera keys they do not name.
        std::vector<std::string> keys, values;
        for (int c = 0; c < NES_KEYBINDS_CAMERA; c++)
            if (!nes_pads.camera_seen[c]) {
                keys.push_back(nes_keybinds_camera_names[c]);
                values.push_back(kui_key_file_name(nes_pads.camera[c], false));
            }
        if (!keys.empty()) write_key_section(p, "camera", keys, values, nes_pads);
    } else if (status == KUI_FILE_MISSING) {
        kui_file_replace(p, nes_keybinds_format(&nes_pads));
    }
    nes_pads.loaded = 1;
    return status != KUI_FILE_UNREADABLE;
}

bool nes_keybinds_write(const char *path) {
    return kui_file_replace(kui_path_or(path, nes_default_file), nes_keybinds_format(&nes_pads));
}

int32_t nes_keybinds_get(const char *path, int player, int action) {
    nes_ensure(path);
    if (player < 0 || player >= NES_KEYBINDS_PLAYERS || action < 0 ||
        action >= NES_KEYBINDS_ACTIONS)
        return 0;
    return nes_pads.keys[player][action];
}

bool nes_keybinds_set(const char *path, int player, int action, int32_t code) {
    nes_ensure(path);
    if (player < 0 || player >= NES_KEYBINDS_PLAYERS || action < 0 ||
        action >= NES_KEYBINDS_ACTIONS)
        return false;
    nes_keybinds_state before = nes_pads;
    nes_pads.keys[player][action] = code;
    return write_key_section(path, ("player" + std::to_string(player + 1)).c_str(),
                      {nes_keybinds_action_names[action]}, {kui_key_file_name(code, false)},
                      before);
}

bool nes_keybinds_reset_player(const char *path, int player) {
    nes_ensure(path);
    if (player < 0 || player >= NES_KEYBINDS_PLAYERS) return false;
    nes_keybinds_state before = nes_pads;
    default_player(player, nes_pads.keys[player]);
    std::vector<std::string> keys, values;
    for (int a = 0; a < NES_KEYBINDS_ACTIONS; a++) {
        keys.push_back(nes_keybinds_action_names[a]);
        values.push_back(kui_key_file_name(nes_pads.keys[player][a], false));
    }
    return write_key_section(path, ("player" + std::to_string(player + 1)).c_str(), keys, values,
                      before);
}

int32_t nes_keybinds_camera_get(const char *path, int action) {
    nes_ensure(path);
    return action >= 0 && action < NES_KEYBINDS_CAMERA ? nes_pads.camera[action] : 0;
}

bool nes_keybinds_camera_set(const char *path, int action, int32_t code) {
    nes_ensure(path);
    if (action < 0 || action >= NES_KEYBINDS_CAMERA) return false;
    nes_keybinds_state before = nes_pads;
    nes_pads.camera[action] = code;
    return write_key_section(path, "camera", {nes_keybinds_camera_names[action]},
                      {kui_key_file_name(code, false)}, before);
}

bool nes_keybinds_reset_camera(const char *path) {
    nes_ensure(path);
    nes_keybinds_state before = nes_pads;
    memcpy(nes_pads.camera, default_camera, sizeof nes_pads.camera);
    std::vector<std::string> keys, values;
    for (int c = 0; c < NES_KEYBINDS_CAMERA; c++) {
        keys.push_back(nes_keybinds_camera_names[c]);
        values.push_back(kui_key_file_name(nes_pads.camera[c], false));
    }
    return write_key_section(path, "camera", keys, values, before);
}

void nes_keybinds_zapper_get(const char *path, int *mouse, int *crosshair) {
    nes_ensure(path);
    if (mouse) *mouse = nes_pads.zapper_mouse;
    if (crosshair) *crosshair = nes_pads.zapper_crosshair;
}

bool nes_keybinds_zapper_set(const char *path, int mouse, int crosshair) {
    nes_ensure(path);
    nes_keybinds_state before = nes_pads;
    nes_pads.zapper_mouse = mouse ? 1 : 0;
    nes_pads.zapper_crosshair = crosshair ? 1 : 0;
    return write_key_section(path, "zapper", {"mouse", "crosshair"},
                      {nes_pads.zapper_mouse ? "true" : "false", nes_pads.zapper_crosshair ? "true" : "false"},
                      before);
}
