// The Game Boy families' keyboard bindings in their runtime's
// runtime_prefs.ini: "keyboard.<button>.<slot>=key:<scancode>" lines among
// the runtime's other preferences, two slots per button, each key in at most
// one slot. Edits update those lines in place and keep every other line.
#pragma once

#include <cstdint>
#include <string>

constexpr int GB_PREFS_BUTTONS = 8;  // up, down, left, right, a, b, start, select
constexpr int GB_PREFS_SLOTS = 2;

struct gb_prefs_state {
    int32_t keys[GB_PREFS_BUTTONS][GB_PREFS_SLOTS];  // 0 none, SDL scancodes below 512
    int32_t loaded;
};

extern const char *const gb_prefs_button_names[GB_PREFS_BUTTONS];

// Text forms (no file involved).
void gb_prefs_defaults(gb_prefs_state *s);
// Read over the current keys (values outside 0..511 are left unread).
void gb_prefs_parse(gb_prefs_state *s, const std::string &text);
// Keep each key in one slot: a customised slot wins over one holding its
// default, then the lower slot, then the lower button.
void gb_prefs_dedupe(gb_prefs_state *s);
// `text` with the 16 binding lines set (missing ones appended).
std::string gb_prefs_format(const gb_prefs_state *s, const std::string &text);

const gb_prefs_state *gb_prefs_current();
// Defaults, the file when a path is given, then the dedupe. A file that exists
// but cannot be read is left alone (defaults, a line on stderr; false).
bool gb_prefs_load(const char *path);
int32_t gb_prefs_get(const char *path, int button, int slot);
// Codes from 512 (mouse buttons) and negative ones are refused; a non-zero key
// leaves every other slot first. The file is updated when a path is given;
// whether it holds the edit (a failed edit leaves the keys as they were).
bool gb_prefs_set(const char *path, int button, int slot, int32_t code);
bool gb_prefs_reset(const char *path);
bool gb_prefs_write(const char *path);
