// Key and controller names through SDL's own tables (no SDL_Init needed).
#include "launcher/core/kui_keys.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_ini.h"

namespace {

// Turns key and pad codes into text, and key names from binding files back into codes, keeping no
// state between calls. Reading tries SDL's scancode names first and the alias tables after that,
// with 0 meaning no key. Writing goes through small wrappers that check the code's range before
// asking SDL and give "" instead of null, so their callers test just the first character and put
// in their own fallback word. Mouse buttons sit above the scancodes, at 513 to 517, and are named
// here without SDL.
struct key_alias {
    const char *name;
    int32_t code;
};

const key_alias common_aliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},
    {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49}, {"escape", 41},
    {"esc", 41},    {"backspace", 42},
};

// SDL counts the middle button as 2, hence mmb is 514 and rmb 515. The none row yields 0, the same
// as a name that is not found.
const key_alias psx_aliases[] = {
    {"lalt", 226},   {"ralt", 230},   {"none", 0},     {"mouse1", 513}, {"mouse2", 514},
    {"mouse3", 515}, {"mouse4", 516}, {"mouse5", 517}, {"lmb", 513},    {"mmb", 514},
    {"rmb", 515},
};

int32_t sdl_scancode_from(const char *name) {
    if (!name || !*name) return 0;
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    return sc > SDL_SCANCODE_UNKNOWN && sc < SDL_NUM_SCANCODES ? (int32_t)sc : 0;
}

// Leaves `out` alone on a miss, so callers pass a code that is already 0.
bool alias_lookup(const char *name, const key_alias *table, size_t n, int32_t *out) {
    // Aliases are matched on the first 31 characters, lowered.
    std::string lower = kui_lower(std::string_view(name).substr(0, 31));
    for (size_t i = 0; i < n; i++)
        if (lower == table[i].name) {
            *out = table[i].code;
            return true;
        }
    return false;
}

}  // namespace

const char *kui_scancode_name(int32_t code) {
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return "";
    const char *s = SDL_GetScancodeName((SDL_Scancode)code);
    return s ? s : "";
}

std::string kui_key_file_name(int32_t code, bool mouse_names) {
    // 515 gives "Mouse3". Without `mouse_names` the code fails the scancode range check below and
    // comes out as "None".
    if (mouse_names && code >= KUI_KEY_MOUSE_FIRST && code <= KUI_KEY_MOUSE_LAST)
        return "Mouse" + std::to_string(code - 512);
    const char *s = kui_scancode_name(code);
    return *s ? s : "None";
}

int32_t nes_key_from_name(const char *name) {
    if (!name) return 0;
    int32_t code = sdl_scancode_from(name);
    if (code) return code;
    alias_lookup(name, common_aliases, sizeof common_aliases / sizeof *common_aliases, &code);
    return code;
}

int32_t psx_key_from_name(const char *name) {
    if (!name) return 0;
    int32_t code = sdl_scancode_from(name);
    if (code) return code;
    if (alias_lookup(name, common_aliases, sizeof common_aliases / sizeof *common_aliases, &code))
        return code;
    alias_lookup(name, psx_aliases, sizeof psx_aliases / sizeof *psx_aliases, &code);
    return code;
}

void kui_bind_key_label(int32_t code, char *out, size_t cap) {
    if (code >= KUI_KEY_MOUSE_FIRST && code <= KUI_KEY_MOUSE_LAST) {
        char buf[16];
        snprintf(buf, sizeof buf, "Mouse%d", (int)(code - 512));
        kui_copy(out, cap < 32 ? cap : 32, buf);
        return;
    }
    const char *s = kui_scancode_name(code);
    kui_copy(out, cap < 32 ? cap : 32, *s ? s : "(unbound)");
}

const char *kui_sdl_pad_button_name(int32_t button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return "";
    const char *s = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
    return s ? s : "";
}

const char *kui_sdl_pad_axis_name(int32_t axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return "";
    const char *s = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis);
    return s ? s : "";
}

const char *kui_pad_button_name(int32_t button) {
    static const char *const shown[][2] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    const char *s = kui_sdl_pad_button_name(button);
    for (const auto &row : shown)
        if (strcmp(s, row[0]) == 0) return row[1];
    return *s ? s : "button";
}

void kui_binding_code_text(int32_t code, char *out, size_t cap) {
    std::string t;
    if (code >= 1000) {
        // Each set bit is one held button: 1003 gives mask 3, bits 0 and 1, so "a + b". 1000
        // itself has no bits and ends as "(unbound)".
        uint32_t mask = (uint32_t)(code - 1000);
        for (int b = 0; b < 32; b++)
            if (mask & (1u << b)) t += (t.empty() ? "" : " + ") + std::string(kui_pad_button_name(b));
    } else if (code >= 100) {
        // Two codes per axis, even for minus and odd for plus: 103 is (103 - 100) / 2 = axis 1 and
        // odd, so "lefty+", while 102 is "lefty-".
        const char *s = kui_sdl_pad_axis_name((code - 100) / 2);
        t = std::string(*s ? s : "axis") + (code % 2 ? "+" : "-");
    } else if (code >= 1) {
        t = kui_pad_button_name(code - 1);
    }
    if (t.empty()) t = "(unbound)";
    kui_copy(out, cap < 96 ? cap : 96, t);
}

void kui_bind_pad_code_label(int32_t type, int32_t code, int32_t direction, char *out,
                             size_t cap) {
    size_t lim = cap < 32 ? cap : 32;
    if (type == 1) {
        // SDL's own name is shown here, so "back" stays "back" where kui_pad_button_name gives
        // "select".
        const char *s = kui_sdl_pad_button_name(code);
        kui_copy(out, lim, *s ? s : "(unbound)");
    } else if (type == 2) {
        const char *s = kui_sdl_pad_axis_name(code);
        std::string t = std::string(*s ? s : "axis") + (direction < 0 ? "-" : "+");
        kui_copy(out, lim, t);
    } else {
        kui_copy(out, lim, "(unbound)");
    }
}

void kui_sibling_path(const char *path, const char *name, char *out, size_t cap) {
    if (!out || !cap) return;
    // Emptied first, so the return below and an oversized result both leave "". `path` must not
    // point into `out`, since it is read after this.
    out[0] = 0;
    if (!name || !*name) return;
    std::string r;
    if (path) {
        const char *a = strrchr(path, '/'), *b = strrchr(path, '\\');
        // Takes the later of the two separators, either of which may be absent: "roms/a\b.bin"
        // with "x.sav" gives "roms/a\x.sav".
        const char *sep = !a ? b : (!b || a > b ? a : b);
        if (sep) r.assign(path, (size_t)(sep - path) + 1);
    }
    r += name;
    // A cut path would name another file: nothing instead.
    if (r.size() < cap) kui_copy(out, cap, r);
}
