// Key and controller names as the binding files spell them. Key codes: 0
// none, 1 to 511 an SDL scancode, 513 to 517 mouse buttons 1 to 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t KUI_KEY_MOUSE_FIRST = 513;
constexpr int32_t KUI_KEY_MOUSE_LAST = 517;

// SDL's name of a scancode ("" for none, for 0 and outside 1..511).
const char *kui_scancode_name(int32_t code);
// The name a key is written under: the SDL name, "None" for 0 or a code SDL
// cannot name; with `mouse_names` 513 to 517 are "Mouse1" to "Mouse5".
std::string kui_key_file_name(int32_t code, bool mouse_names);

// Key from a name in a binding file: SDL's scancode names (any letter case),
// then the aliases enter, return, tab, space, lshift, rshift, lctrl, rctrl,
// backslash, escape, esc, backspace; 0 for anything else ("None" included).
int32_t nes_key_from_name(const char *name);
// The PlayStation files' reader: the same plus lalt, ralt, none, mouse1 to
// mouse5, lmb, mmb and rmb.
int32_t psx_key_from_name(const char *name);

// Label of a key code: "(unbound)" for 0 or a code SDL cannot name, "Mouse1"
// to "Mouse5" for 513 to 517, else the SDL scancode name; cut to `cap`.
void kui_bind_key_label(int32_t code, char *out, size_t cap);
// Label of a pad binding: type 1 the SDL controller button's name, type 2 the
// axis's name (or "axis") with "-" for a negative direction and "+" otherwise,
// "(unbound)" for anything else.
void kui_bind_pad_code_label(int32_t type, int32_t code, int32_t direction, char *out,
                             size_t cap);
// SDL's controller names ("" when SDL has none).
const char *kui_sdl_pad_button_name(int32_t button);
const char *kui_sdl_pad_axis_name(int32_t axis);
// A pad button as the controller page shows it: SDL's name with "back" as
// "select", the sticks' buttons as "l3" / "r3", the shoulders as "l1" / "r1";
// "button" when SDL has no name.
const char *kui_pad_button_name(int32_t button);
// A pad code of the window's bindings as text (at most 95 characters):
// "(unbound)" for 0 or below, a button for 1..99, an axis and its direction
// for 100..999, the held buttons joined by " + " from 1000.
void kui_binding_code_text(int32_t code, char *out, size_t cap);

// `path` up to and including its last "/" or "\", followed by `name`; just
// `name` when the path has neither or is null; empty when `name` is null or
// empty or the result does not fit `cap` (a cut path names another file).
void kui_sibling_path(const char *path, const char *name, char *out, size_t cap);
