// The N64 family's input.cfg.
#include "launcher/core/n64_input.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_keys.h"
#include "platform/plat.h"

const char *const n64_input_names[N64_INPUT_COUNT] = {
    "A",     "B",      "Z",       "START",   "DPAD_UP",  "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT",
    "L",     "R",      "C_UP",    "C_DOWN",  "C_LEFT",   "C_RIGHT",    "STICK_UP",   "STICK_DOWN",
    "STICK_LEFT", "STICK_RIGHT"};

const char n64_input_file_header[] =
    "# Halvane input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

namespace {

const char *const device_names[N64_INPUT_DEVICES] = {"kb", "pad"};
const char *const field_names[8] = {"none",  "key",      "button",  "axis+",
                                    "axis-", "joybtn",   "joyaxis+", "joyaxis-"};

// {type, value} of slot 0 and slot 1 for each input, keyboard then pad.
const n64_input_record defaults[N64_INPUT_DEVICES][N64_INPUT_COUNT][N64_INPUT_SLOTS] = {
    {{{1, 27}, {0, -1}},  {{1, 29}, {0, -1}},  {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}},
     {{1, 82}, {0, -1}},  {{1, 81}, {0, -1}},  {{1, 80}, {0, -1}},  {{1, 79}, {0, -1}},
     {{1, 20}, {0, -1}},  {{1, 8}, {0, -1}},   {{1, 12}, {0, -1}},  {{1, 14}, {0, -1}},
     {{1, 13}, {0, -1}},  {{1, 15}, {0, -1}},  {{1, 26}, {0, -1}},  {{1, 22}, {0, -1}},
     {{1, 4}, {0, -1}},   {{1, 7}, {0, -1}}},
    {{{2, 0}, {0, -1}},   {{2, 1}, {0, -1}},   {{3, 4}, {3, 5}},    {{2, 6}, {0, -1}},
     {{2, 11}, {0, -1}},  {{2, 12}, {0, -1}},  {{2, 13}, {0, -1}},  {{2, 14}, {0, -1}},
     {{2, 9}, {0, -1}},   {{2, 10}, {0, -1}},  {{4, 3}, {0, -1}},   {{3, 3}, {0, -1}},
     {{4, 2}, {0, -1}},   {{3, 2}, {0, -1}},   {{4, 1}, {0, -1}},   {{3, 1}, {0, -1}},
     {{4, 0}, {0, -1}},   {{3, 0}, {0, -1}}},
};

n64_input_state n64_pads;

const char n64_default_file[] = "input.cfg";

void n64_ensure(const char *path) {
    if (!n64_pads.loaded) n64_input_load(path);
}

bool in_range(int device, int input, int slot) {
    return device >= 0 && device < N64_INPUT_DEVICES && input >= 0 && input < N64_INPUT_COUNT &&
           slot >= 0 && slot < N64_INPUT_SLOTS;
}

bool parse_int(std::string_view s, long long lo, long long hi, long long *out) {
    std::string t(s);
    return !t.empty() && plat_parse_int(t.c_str(), lo, hi, out);
}

bool n64_save_binds(const char *path, const n64_input_state &before) {
    if (kui_file_replace(kui_path_or(path, n64_default_file), n64_input_format(&n64_pads)))
        return true;
    n64_pads = before;
    return false;
}

}  // namespace

void n64_input_defaults(n64_input_state *s) { memcpy(s->rec, defaults, sizeof s->rec); }

void n64_input_parse(n64_input_state *s, const std::string &text) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, 255, lines);
    for (std::string_view l : lines) {
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
        if (l.empty() || l[0] == '#') continue;
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = l.substr(0, eq), field = l.substr(eq + 1);
        size_t d1 = name.find('.'), d2 = name.rfind('.');
        if (d1 == std::string_view::npos || d1 == d2) continue;
        int device = -1, input = -1;
        for (int i = 0; i < N64_INPUT_DEVICES; i++)
            if (name.substr(0, d1) == device_names[i]) device = i;
        for (int i = 0; i < N64_INPUT_COUNT; i++)
            if (name.substr(d1 + 1, d2 - d1 - 1) == n64_input_names[i]) input = i;
        long long slot = 0, value = -1;
        if (device < 0 || input < 0 || !parse_int(name.substr(d2 + 1), 0, 1, &slot)) continue;
        int type = 0;
        if (field != "none") {
            size_t colon = field.find(':');
            if (colon == std::string_view::npos ||
                !parse_int(field.substr(colon + 1), INT32_MIN, INT32_MAX, &value))
                continue;
            type = -1;
            for (int t = 1; t < 8; t++)
                if (field.substr(0, colon) == field_names[t]) type = t;
            if (type < 0) continue;
        }
        // A slot 0 line stands for the whole input: slot 1 stays unbound
        // unless a line of its own follows.
        s->rec[device][input][slot] = {type, (int32_t)value};
        if (slot == 0) s->rec[device][input][1] = {0, -1};
    }
}

std::string n64_input_format(const n64_input_state *s) {
    std::string out = n64_input_file_header;
    for (int d = 0; d < N64_INPUT_DEVICES; d++)
        for (int i = 0; i < N64_INPUT_COUNT; i++)
            for (int sl = 0; sl < N64_INPUT_SLOTS; sl++) {
                const n64_input_record &r = s->rec[d][i][sl];
                out += std::string(device_names[d]) + "." + n64_input_names[i] + "." +
                       std::to_string(sl) + "=";
                if (r.type >= 1 && r.type <= 7)
                    out += std::string(field_names[r.type]) + ":" + std::to_string(r.value);
                else
                    out += "none";
                out += "\n";
            }
    return out;
}

const n64_input_state *n64_input_current() { return &n64_pads; }

bool n64_input_load(const char *path) {
    const char *p = kui_path_or(path, n64_default_file);
    n64_input_defaults(&n64_pads);
    n64_pads.loaded = 1;
    std::string text;
    if (kui_file_load("[kui]", p, text) == KUI_FILE_UNREADABLE) return false;
    n64_input_parse(&n64_pads, text);
    return true;
}

void n64_input_get(const char *path, int device, int input, int slot, int32_t *type,
                   int32_t *value) {
    n64_ensure(path);
    bool ok = in_range(device, input, slot);
    if (type) *type = ok ? n64_pads.rec[device][input][slot].type : 0;
    if (value) *value = ok ? n64_pads.rec[device][input][slot].value : -1;
}

bool n64_input_set(const char *path, int device, int input, int slot, int32_t type,
                   int32_t value) {
    n64_ensure(path);
    if (!in_range(device, input, slot)) return false;
    n64_input_state before = n64_pads;
    n64_pads.rec[device][input][slot] = {type, value};
    return n64_save_binds(path, before);
}

bool n64_input_write(const char *path) {
    n64_ensure(path);
    return kui_file_replace(kui_path_or(path, n64_default_file), n64_input_format(&n64_pads));
}

bool n64_input_reset_device(const char *path, int device) {
    n64_ensure(path);
    if (device < 0 || device >= N64_INPUT_DEVICES) return false;
    n64_input_state before = n64_pads;
    memcpy(n64_pads.rec[device], defaults[device], sizeof n64_pads.rec[device]);
    return n64_save_binds(path, before);
}

void n64_input_label(int32_t type, int32_t value, char *out, size_t cap) {
    static const char *const buttons[15] = {"A",  "B",         "X",          "Y",
                                            "Back", "Guide",   "Start",      "L3",
                                            "R3", "LB",        "RB",         "D-Pad Up",
                                            "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char *const plus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                        "R-Stick Down",  "LT",           "RT"};
    static const char *const minus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                         "R-Stick Up",   "LT",         "RT"};
    char buf[64];
    switch (type) {
    case 1: {
        const char *s = kui_scancode_name(value);
        if (*s) snprintf(buf, sizeof buf, "%s", s);
        else snprintf(buf, sizeof buf, "Key %d", (int)value);
        break;
    }
    case 2: snprintf(buf, sizeof buf, "%s", value >= 0 && value < 15 ? buttons[value] : "Button"); break;
    case 3: snprintf(buf, sizeof buf, "%s", value >= 0 && value < 6 ? plus[value] : "Axis+"); break;
    case 4: snprintf(buf, sizeof buf, "%s", value >= 0 && value < 6 ? minus[value] : "Axis-"); break;
    case 5: snprintf(buf, sizeof buf, "Btn %d", (int)value); break;
    case 6: snprintf(buf, sizeof buf, "Axis %d+", (int)value); break;
    case 7: snprintf(buf, sizeof buf, "Axis %d-", (int)value); break;
    default: snprintf(buf, sizeof buf, "\xe2\x80\x94"); break;
    }
    kui_copy(out, cap, buf);
}

void n64_pad_map_file(const char *path, char *out, size_t cap) {
    kui_sibling_path(kui_path_or(path, n64_default_file), "input.ini", out, cap);
}
