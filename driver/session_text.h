// The session configuration text: the settings every seat of an online match
// must share, as "nes-session/1" and one "key=value" line per setting.
// The text knows no keys of its own: modules register them, each with a
// getter for the local value, an apply for a value from the text, an
// optional reset, and an optional host getter for what the hosting seat
// announces. The one-line form (launch environment, lobby launch record)
// has ';' in place of every line break.
//
// This library depends on nothing, so the netplay bridge, the lobby and the
// game module can all reach it.
#pragma once

#include <cstdint>

// Writes the value as text, NUL-terminated, at most capacity - 1 characters,
// with no newline and no ';'.
typedef void (*nes_session_getter)(char *buffer, int capacity);
// Non-zero when the value was taken.
typedef int (*nes_session_apply_fn)(const char *value);
typedef void (*nes_session_reset_fn)();

constexpr int NES_SESSION_MAX_KEYS = 12;
constexpr int NES_SESSION_VALUE_BYTES = 96;  // a value is at most 95 characters
constexpr int NES_SESSION_LINE_CUT = 159;    // longer lines of an applied text are cut here

struct nes_session_key {
    char name[32];  // 1 to 31 characters, unique, case-sensitive
    nes_session_getter host_getter;
    nes_session_getter getter;
    nes_session_apply_fn apply;
    nes_session_reset_fn reset;
    uint32_t settled;  // applied from the text being applied
};

// 0 for a null, empty or too long name, a null getter or apply, or a 13th
// new name. A name registered again takes the new getter, apply and reset
// and keeps its host getter.
int nes_session_register_key(const char *name, nes_session_getter getter, nes_session_apply_fn apply,
                             nes_session_reset_fn reset);
int nes_session_set_host_getter(const char *name, nes_session_getter host_getter);
int nes_session_has_key(const char *name);
void nes_session_reset_all();

// The text from every key's getter (host getter where it has one, for the
// host text). Returns the full length of everything formatted; when that
// reaches `size`, the rest is left out and the buffer holds a cut,
// terminated text. 0 for a null buffer or a size below 1.
int nes_session_write_text(char *buffer, int size);
int nes_session_write_host_text(char *buffer, int size);
// Apply a text: 1 when every line applied and every key was settled; else
// 0 with the reason in `message` (lines before a failing one stay applied).
int nes_session_apply_text(const char *text, char *message, int size);
// Newlines to ';' (pack) and back (unpack), at most count - 1 characters.
void nes_session_pack(const char *text, char *out, int count);
void nes_session_unpack(const char *text, char *out, int count);

// The registry as it stands, for tests; and an empty one.
const nes_session_key *nes_session_keys(int *count);
void nes_session_clear_keys();
