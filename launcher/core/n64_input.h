// The N64 family's input.cfg ("kb.A.0=key:27" lines: one keyboard and one
// shared pad device, two slots per input), its input labels, and the pad map
// of input.ini beside it (pad_binds with n64_pad_spec).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/core/pad_binds.h"

constexpr int N64_INPUT_DEVICES = 2;  // 0 "kb", 1 "pad"
constexpr int N64_INPUT_COUNT = 18;
constexpr int N64_INPUT_SLOTS = 2;

// Types: 0 none (value -1), 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn,
// 6 joyaxis+, 7 joyaxis-.
struct n64_input_record {
    int32_t type;
    int32_t value;
};

struct n64_input_state {
    n64_input_record rec[N64_INPUT_DEVICES][N64_INPUT_COUNT][N64_INPUT_SLOTS];
    int32_t loaded;
};

extern const char *const n64_input_names[N64_INPUT_COUNT];

// Text forms (no file involved).
void n64_input_defaults(n64_input_state *s);
void n64_input_parse(n64_input_state *s, const std::string &text);  // over the current records
// Every record is written; an unbound one as "none", so that reading the file
// back keeps it unbound instead of restoring its default.
std::string n64_input_format(const n64_input_state *s);
// The comments the file starts with.
extern const char n64_input_file_header[];

const n64_input_state *n64_input_current();
// Defaults, then the file (null or empty path: "input.cfg"). A missing file is
// not created here; one that exists but cannot be read gives the defaults and
// a line on stderr (false).
bool n64_input_load(const char *path);
void n64_input_get(const char *path, int device, int input, int slot, int32_t *type,
                   int32_t *value);
// Store and write the whole file; whether the file holds the edit (a failed
// edit leaves the records as they were).
bool n64_input_set(const char *path, int device, int input, int slot, int32_t type,
                   int32_t value);
bool n64_input_reset_device(const char *path, int device);
// Write the whole file from the module's records.
bool n64_input_write(const char *path);
void n64_input_label(int32_t type, int32_t value, char *out, size_t cap);

// input.ini in the folder of the input.cfg at `path` (default "input.cfg").
void n64_pad_map_file(const char *path, char *out, size_t cap);

// ---- Pad map wrappers (path: the input.ini of n64_pad_map_file) ----------------
inline bool n64_pad_forget(const char *path, const char *id) {
    return pad_binds_forget(&n64_pad_spec, path, id);
}
inline void n64_pad_reload(const char *path) { pad_binds_reload(&n64_pad_spec, path); }
inline int n64_pad_has_custom_name(const char *path, const char *id) {
    return pad_binds_has_custom_name(&n64_pad_spec, path, id);
}
inline bool n64_pad_note(const char *path, const char *id, const char *name, int deadzone) {
    return pad_binds_note_pad(&n64_pad_spec, path, id, name, deadzone);
}
inline bool n64_pad_rename(const char *path, const char *id, const char *name) {
    return pad_binds_rename(&n64_pad_spec, path, id, name);
}
inline bool n64_pad_reset(const char *path, const char *id) {
    return pad_binds_reset_device(&n64_pad_spec, path, id);
}
inline bool n64_pad_save(const char *path, const char *id, const char *name, int custom,
                         int deadzone) {
    return pad_binds_save_device(&n64_pad_spec, path, id, name, custom, deadzone);
}
inline bool n64_pad_set_binding(const char *path, const char *id, int action, int type, int code,
                                int value) {
    return pad_binds_set_binding(&n64_pad_spec, path, id, action, type, code, value);
}
inline void n64_pad_label(const char *path, const char *id, int action, char *out, size_t cap) {
    pad_binds_label(&n64_pad_spec, path, id, action, out, cap);
}
