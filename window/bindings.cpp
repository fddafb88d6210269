// Bindings: defaults, the game's profile, text forms, pad assignment and
// evaluation. Everything here reads a snapshot and writes a result; nothing
// touches SDL's state, so a test can feed synthetic snapshots.
#include "window/bindings.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The index is the button's place from the top of the pad byte, so the order has to match the
// arrays in cyc_bindings_defaults and the 0x80 >> k in cyc_bindings_evaluate.
const char *const button_keys[CYC_NES_BUTTONS] = {"a", "b", "select", "start", "up", "down", "left", "right"};
const char *const game_keys[CYC_GAME_BUTTONS] = {"l", "r"};
const char *const game_labels[CYC_GAME_BUTTONS] = {"Game L", "Game R"};
// Indexed by the CYC_SHORTCUT_ values, as are the labels below and the two default arrays; a new
// shortcut needs its entry at the same place in all of them.
const char *const shortcut_keys[CYC_SHORTCUTS] = {"disk",       "menu",       "fast_forward", "screenshot",
                                                  "fullscreen", "state_menu", "rewind"};
const char *const shortcut_labels[CYC_SHORTCUTS] = {"Disk (show / swap side)", "Menu",   "Fast-forward (hold)",
                                                    "Screenshot",              "Fullscreen", "Save-state menu",
                                                    "Rewind"};

const char *pick(const char *const *table, int count, int index) {
    return index >= 0 && index < count ? table[index] : "";
}

const char *skip_blanks(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    return s;
}

void copy_text(char *out, size_t size, const char *text) {
    // Cuts the text to fit and terminates it; with a size of 0 nothing is written.
    if (size) snprintf(out, size, "%s", text);
}

// Buttons named by a pad code (0 for axis halves and none).
uint32_t code_mask(int32_t code) {
    // A button code is one above SDL's number, which keeps 0 free for none: code 10 gives 1 << 9 =
    // 0x200. Codes 33 to 99 give 0, because the shift would pass the width of the mask.
    if (code >= 1 && code < CYC_PAD_AXIS_BASE) return code - 1 < 32 ? 1u << (code - 1) : 0;
    if (code >= CYC_PAD_CHORD_BASE) return (uint32_t)(code - CYC_PAD_CHORD_BASE);
    return 0;
}

bool is_axis_code(int32_t code) { return code >= CYC_PAD_AXIS_BASE && code < CYC_PAD_CHORD_BASE; }

// Whether `code` is pressed on controller `c` with `threshold` for axes.
bool pad_active(const cyc_input_snapshot *s, int c, int32_t code, int32_t threshold) {
    if (code <= 0) return false;
    if (is_axis_code(code)) {
        int axis = (code - CYC_PAD_AXIS_BASE) / 2;
        if (axis >= CYC_PAD_AXES) return false;
        int v = s->axes[c][axis];
        // Odd codes are positive halves: 111 - 100 = 11 is axis 5, positive. The threshold has to
        // be above 0, or a stick at rest would count as pressed.
        return (code & 1) ? v >= threshold : v <= -threshold;
    }
    uint32_t mask = code_mask(code);
    // A chord needs all of its buttons down, and other buttons held with it do not matter. The
    // test for an empty mask comes first, since (x & 0) == 0 would otherwise read as pressed for
    // good.
    return mask && (s->buttons[c] & mask) == mask;
}

int controller_count(const cyc_input_snapshot *s) {
    return s->controller_count < CYC_MAX_CONTROLLERS ? s->controller_count : CYC_MAX_CONTROLLERS;
}

bool key_down(const cyc_input_snapshot *s, int32_t key) {
    // Two upper bounds: key_count guards the snapshot's array, CYC_KEY_COUNT the `taken` array
    // that cyc_bindings_evaluate indexes with a key this function has accepted.
    return key > 0 && key < s->key_count && key < CYC_KEY_COUNT && s->keys && s->keys[key];
}

void set_default(cyc_binding *b, int32_t key, int32_t pad) {
    b->key = key;
    b->pad = pad;
}

}  // namespace

const char *cyc_bindings_button_key(int index) { return pick(button_keys, CYC_NES_BUTTONS, index); }
const char *cyc_bindings_game_key(int index) { return pick(game_keys, CYC_GAME_BUTTONS, index); }
const char *cyc_bindings_shortcut_key(int index) { return pick(shortcut_keys, CYC_SHORTCUTS, index); }
const char *cyc_settings_shortcut_label(int index) { return pick(shortcut_labels, CYC_SHORTCUTS, index); }
const char *cyc_settings_game_button_label(int index) { return pick(game_labels, CYC_GAME_BUTTONS, index); }

void cyc_bindings_defaults(cyc_binding_set *set) {
    // Clearing also leaves both device texts empty and the game buttons unbound; a game profile
    // can bind the latter afterwards.
    memset(set, 0, sizeof *set);
    set->source[0] = CYC_SOURCE_KEYBOARD;
    set->source[1] = CYC_SOURCE_CONTROLLER;
    set->deadzone[0] = set->deadzone[1] = 30;
    // Scancodes, not names: SDL names the backslash key "\".
    const int32_t keys[CYC_NES_BUTTONS] = {SDL_SCANCODE_Z,      SDL_SCANCODE_X,    SDL_SCANCODE_BACKSLASH,
                                           SDL_SCANCODE_RETURN, SDL_SCANCODE_UP,   SDL_SCANCODE_DOWN,
                                           SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT};
    // SDL's A and X buttons for NES A and B, then back, start and the four D-pad directions.
    const int32_t pads[CYC_NES_BUTTONS] = {1, 3, 5, 7, 12, 13, 14, 15};
    // Both players share the pad codes, since cyc_bindings_assign_pads gives them different
    // controllers; keys go to player 1 alone, or one key would serve both.
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < CYC_NES_BUTTONS; k++) set_default(&set->buttons[p][k], p == 0 ? keys[k] : 0, pads[k]);
    const int32_t short_keys[CYC_SHORTCUTS] = {SDL_SCANCODE_D,   SDL_SCANCODE_ESCAPE, SDL_SCANCODE_TAB,
                                               SDL_SCANCODE_F12, SDL_SCANCODE_F11,    SDL_SCANCODE_F7,
                                               SDL_SCANCODE_F8};
    // 10 and 11 are the shoulder buttons and 111 is the right trigger. 1144 is 1000 + 16 + 128,
    // back with the left stick pressed in; 1272 is 1000 + 16 + 256, back with the right stick.
    const int32_t short_pads[CYC_SHORTCUTS] = {10, 11, 111, 0, 0, 1144, 1272};
    for (int i = 0; i < CYC_SHORTCUTS; i++) set_default(&set->shortcuts[i], short_keys[i], short_pads[i]);
}

// Overwrites single fields of a set that is already filled, so it belongs after the defaults. A
// text that does not parse leaves its field alone, while "none" or an empty text unbinds it.
void cyc_settings_apply_binding_profile(cyc_binding_set *set, const game_module_binding_profile *profile) {
    if (!profile) return;
    auto key = [](const char *text, int32_t *field) {
        int32_t v;
        // The null test cannot be left to the parser: cyc_key_parse reads null as "none" and would
        // store 0 here, unbinding the key.
        if (text && cyc_key_parse(text, &v)) *field = v;
    };
    auto pad = [](const char *text, int32_t *field) {
        int32_t v;
        if (text && cyc_pad_parse(text, &v)) *field = v;
    };
    key(profile->key_l, &set->game_buttons[0][0].key);
    key(profile->key_r, &set->game_buttons[0][1].key);
    for (int p = 0; p < 2; p++) {
        pad(profile->pad_l, &set->game_buttons[p][0].pad);
        pad(profile->pad_r, &set->game_buttons[p][1].pad);
    }
    for (int i = 0; i < CYC_SHORTCUTS; i++) pad(profile->shortcut_pads[i], &set->shortcuts[i].pad);
}

bool cyc_name_equal_nocase(const char *a, const char *b) {
    if (!a || !b) return a == b;
    for (; *a && *b; a++, b++)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
    // The loop stops at the end of the shorter text, so this holds only if both ended together:
    // "esc" against "escape" compares 0 with 'a'.
    return *a == *b;
}

// `*out` is written only when the result is true. Leading blanks are skipped, trailing ones count
// as part of the name.
bool cyc_key_parse(const char *text, int32_t *out) {
    text = skip_blanks(text ? text : "");
    if (!*text || cyc_name_equal_nocase(text, "none")) {
        *out = 0;
        return true;
    }
    SDL_Scancode sc = SDL_GetScancodeFromName(text);
    if (sc != SDL_SCANCODE_UNKNOWN) {
        *out = sc;
        return true;
    }
    // Tried after SDL's own names, for keys SDL spells differently, such as "Return" for "enter"
    // or "Left Shift" for "lshift".
    static const struct {
        const char *name;
        int32_t code;
    } aliases[] = {{"enter", SDL_SCANCODE_RETURN}, {"esc", SDL_SCANCODE_ESCAPE},  {"lshift", SDL_SCANCODE_LSHIFT},
                   {"rshift", SDL_SCANCODE_RSHIFT}, {"lctrl", SDL_SCANCODE_LCTRL}, {"rctrl", SDL_SCANCODE_RCTRL}};
    for (const auto &a : aliases)
        if (cyc_name_equal_nocase(text, a.name)) {
            *out = a.code;
            return true;
        }
    return false;
}

void cyc_key_name(int32_t scancode, char *out, size_t size) {
    const char *name = scancode >= 1 && scancode < CYC_KEY_COUNT ? SDL_GetScancodeName((SDL_Scancode)scancode) : "";
    // A code out of range or without an SDL name becomes "None", which cyc_key_parse reads back as
    // 0.
    copy_text(out, size, name && *name ? name : "None");
}

// Works on a copy because it cuts the text apart in place. Anything from the first comma on is
// dropped, so "a, b" gives code 1.
bool cyc_pad_parse(const char *text, int32_t *out) {
    char buf[128];
    snprintf(buf, sizeof buf, "%s", skip_blanks(text ? text : ""));
    if (char *comma = strchr(buf, ',')) *comma = 0;
    size_t n = strlen(buf);
    while (n && (buf[n - 1] == ' ' || buf[n - 1] == '\t')) buf[--n] = 0;
    for (size_t i = 0; i < n; i++) buf[i] = (char)tolower((unsigned char)buf[i]);
    if (n == 0 || !strcmp(buf, "none")) {
        *out = 0;
        return true;
    }
    char last = buf[n - 1];
    // A sign at the end means an axis half, so this is tested before '+' is taken as the chord
    // separator: "lefttrigger+" is axis 4 and gives 100 + 8 + 1 = 109. An unfinished chord such as
    // "a+" also lands here and is refused, as no axis has that name.
    if (last == '+' || last == '-') {
        buf[n - 1] = 0;
        // SDL's parser skips a leading sign of its own mapping syntax.
        if (buf[0] == '+' || buf[0] == '-') return false;
        SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(buf);
        if (axis == SDL_CONTROLLER_AXIS_INVALID || (int)axis >= (int)CYC_PAD_AXES) return false;
        *out = CYC_PAD_AXIS_BASE + 2 * axis + (last == '+' ? 1 : 0);
        return true;
    }
    uint32_t mask = 0;
    // Each pass cuts one name off the front, and one empty or unknown name refuses the whole text.
    // "back+leftstick" sets bits 4 and 7, 16 + 128 = 144, and ends as 1144.
    for (char *part = buf;;) {
        char *plus = strchr(part, '+');
        if (plus) *plus = 0;
        SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(part);
        if (!*part || b == SDL_CONTROLLER_BUTTON_INVALID || (int)b >= (int)CYC_PAD_BUTTONS) return false;
        mask |= 1u << b;
        if (!plus) break;
        part = plus + 1;
    }
    // Counting bits rather than names makes "a+a" the plain button code 1, so a chord code from
    // here has at least two buttons.
    int distinct = __builtin_popcount(mask);
    *out = distinct == 1 ? __builtin_ctz(mask) + 1 : CYC_PAD_CHORD_BASE + (int32_t)mask;
    return true;
}

void cyc_pad_name(int32_t code, char *out, size_t size) {
    const char *name = nullptr;
    if (code <= 0) {
        name = "none";
    } else if (code < CYC_PAD_AXIS_BASE) {
        name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)(code - 1));
    } else if (code < CYC_PAD_CHORD_BASE) {
        const char *axis = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)((code - CYC_PAD_AXIS_BASE) / 2));
        if (axis) {
            if (size) snprintf(out, size, "%s%c", axis, (code & 1) ? '+' : '-');
            return;
        }
    } else {
        uint32_t mask = (uint32_t)(code - CYC_PAD_CHORD_BASE);
        char buf[512] = "";
        size_t used = 0;
        // Names come out lowest button first, whatever order was typed: "leftstick+back" returns
        // as "back+leftstick", which parses to the same code.
        for (int b = 0; b < CYC_PAD_BUTTONS; b++) {
            if (!(mask & (1u << b))) continue;
            const char *part = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b);
            // snprintf returns the length it wanted, not what it wrote, so the buffer must hold
            // the full text for `used` to stay inside it; SDL's names for 21 buttons come nowhere
            // near 512 characters.
            used += (size_t)snprintf(buf + used, sizeof buf - used, "%s%s", used ? "+" : "", part ? part : "?");
        }
        copy_text(out, size, used ? buf : "none");
        return;
    }
    copy_text(out, size, name ? name : "none");
}

void cyc_bindings_label(const cyc_binding *binding, char *out, size_t size) {
    char key[64] = "", pad[48] = "";
    if (binding->key != 0) cyc_key_name(binding->key, key, sizeof key);
    if (binding->pad != 0) {
        // These forms are for display, and cyc_pad_parse does not know them. Codes not listed,
        // chords among them, get the name from cyc_pad_name, cut to 47 characters.
        static const struct {
            int32_t code;
            const char *text;
        } short_forms[] = {{10, "LB"},  {11, "RB"},    {8, "L3"},    {9, "R3"},  {5, "BACK"},
                           {7, "START"}, {6, "GUIDE"}, {109, "LT"}, {111, "RT"}};
        const char *text = nullptr;
        for (const auto &f : short_forms)
            if (f.code == binding->pad) text = f.text;
        if (text) copy_text(pad, sizeof pad, text);
        else cyc_pad_name(binding->pad, pad, sizeof pad);
    }
    char buf[160];
    if (key[0] && pad[0]) snprintf(buf, sizeof buf, "%s / %s", key, pad);
    else snprintf(buf, sizeof buf, "%s", key[0] ? key : pad[0] ? pad : "DISK");
    for (char *c = buf; *c; c++) *c = (char)toupper((unsigned char)*c);
    copy_text(out, size, buf);
}

void cyc_bindings_assign_pads(const cyc_binding_set *set, const cyc_input_snapshot *snap, int32_t out[2]) {
    int n = controller_count(snap);
    // Marks controllers already given out, so that one never serves both players, even when two
    // share a GUID and both players name it.
    bool used[CYC_MAX_CONTROLLERS] = {};
    out[0] = out[1] = -1;
    auto first_unused = [&](const char *guid) {
        for (int c = 0; c < n; c++) {
            if (used[c]) continue;
            if (guid && (!snap->guids[c] || strcmp(snap->guids[c], guid) != 0)) continue;
            used[c] = true;
            return c;
        }
        return -1;
    };
    // Named devices are settled for both players first, so that a fallback for player 1 cannot
    // take the controller player 2 asks for.
    for (int p = 0; p < 2; p++)
        if (set->source[p] == CYC_SOURCE_CONTROLLER && set->device[p][0]) out[p] = first_unused(set->device[p]);
    // A keyboard player 1 gets a spare controller as well, ahead of player 2's fallback: with the
    // defaults and one controller connected, the result is {0, -1}.
    if (set->source[0] == CYC_SOURCE_KEYBOARD) out[0] = first_unused(nullptr);
    // Catches players with no named device and those whose named device is not connected; -1
    // remains when no controller is left.
    for (int p = 0; p < 2; p++)
        if (set->source[p] == CYC_SOURCE_CONTROLLER && out[p] < 0) out[p] = first_unused(nullptr);
}

void cyc_bindings_return_latch(uint8_t *keys, bool *latch) {
    bool enter = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER];
    // If Alt is let go just before Return, a bare Return would be left, which is Start by default.
    // The latch outlasts Alt and clears once both Return keys are up.
    if (!enter) *latch = false;
    else if (keys[SDL_SCANCODE_LALT] || keys[SDL_SCANCODE_RALT]) *latch = true;
    else if (*latch) keys[SDL_SCANCODE_RETURN] = keys[SDL_SCANCODE_KP_ENTER] = 0;
}

// Shortcuts are evaluated first and mark their inputs as taken; the players' buttons then skip
// those, so one press does not act twice. The order of the two loops matters for that.
void cyc_bindings_evaluate(const cyc_binding_set *set, const cyc_input_snapshot *snap, cyc_bindings_result *out) {
    memset(out, 0, sizeof *out);
    bool taken[CYC_KEY_COUNT] = {};
    uint32_t taken_mask[CYC_MAX_CONTROLLERS] = {};
    int32_t taken_axis[CYC_MAX_CONTROLLERS] = {};
    int n = controller_count(snap);

    bool alt = key_down(snap, SDL_SCANCODE_LALT) || key_down(snap, SDL_SCANCODE_RALT);
    bool enter = key_down(snap, SDL_SCANCODE_RETURN) || key_down(snap, SDL_SCANCODE_KP_ENTER);
    // Built in, whatever the fullscreen binding is. Marking the keys as taken keeps Return from
    // pressing Start as well.
    if (alt && enter) {
        out->shortcut_held[CYC_SHORTCUT_FULLSCREEN] = 1;
        for (int k : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}) taken[k] = true;
    }

    const int32_t shortcut_threshold = 16384;
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        const cyc_binding &b = set->shortcuts[i];
        if (key_down(snap, b.key)) {
            out->shortcut_held[i] = 1;
            taken[b.key] = true;
        }
        // Shortcuts listen on every controller in the snapshot, including one assigned to neither
        // player.
        for (int c = 0; c < n; c++) {
            if (!pad_active(snap, c, b.pad, shortcut_threshold)) continue;
            out->shortcut_held[i] = 1;
            // A held back + left stick chord takes 0x90, so back does not press Select too. Back
            // held alone completes no chord, takes nothing and still works as Select.
            taken_mask[c] |= code_mask(b.pad);
            if (is_axis_code(b.pad)) taken_axis[c] = b.pad;
        }
    }

    cyc_bindings_assign_pads(set, snap, out->pad_index);

    for (int p = 0; p < 2; p++) {
        int32_t source = set->source[p];
        if (source == CYC_SOURCE_NONE) continue;
        int c = out->pad_index[p];
        int32_t dz = set->deadzone[p] < 5 ? 5 : set->deadzone[p] > 95 ? 95 : set->deadzone[p];
        // The default of 30 percent gives 30 * 32767 / 100 = 9830. The clamp to 5..95 keeps the
        // threshold above 0 and within a stick's reach.
        int32_t t = dz * 32767 / 100;
        auto down = [&](const cyc_binding &b) {
            // Keys count only for a keyboard player, but the pad test below runs for both sources,
            // so player 1 can use the keyboard and a controller together.
            if (source == CYC_SOURCE_KEYBOARD && key_down(snap, b.key) && !taken[b.key]) return true;
            return c >= 0 && pad_active(snap, c, b.pad, t) && !(code_mask(b.pad) & taken_mask[c]) &&
                   !(is_axis_code(b.pad) && b.pad == taken_axis[c]);
        };
        uint8_t pad = 0;
        for (int k = 0; k < CYC_NES_BUTTONS; k++)
            if (down(set->buttons[p][k])) pad |= (uint8_t)(0x80 >> k);
        // The left stick works as a D-pad on top of the bindings. SDL's y axis grows downwards, so
        // a negative y is up.
        if (c >= 0) {
            int x = snap->axes[c][SDL_CONTROLLER_AXIS_LEFTX], y = snap->axes[c][SDL_CONTROLLER_AXIS_LEFTY];
            if (y <= -t) pad |= 0x08;
            if (y >= t) pad |= 0x04;
            if (x <= -t) pad |= 0x02;
            if (x >= t) pad |= 0x01;
        }
        // Opposite directions cancel out, as a real D-pad cannot press both: 0x8C (A, up, down)
        // becomes 0x80. This comes after the stick is merged, since D-pad and stick can disagree.
        if ((pad & 0x0C) == 0x0C) pad &= (uint8_t)~0x0C;
        if ((pad & 0x03) == 0x03) pad &= (uint8_t)~0x03;
        out->pads[p] = pad;
        for (int g = 0; g < CYC_GAME_BUTTONS; g++)
            if (down(set->game_buttons[p][g])) out->game_bits[p] |= 1 << g;
    }
}
