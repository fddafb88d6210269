// Pad maps: for each action of a console, the SDL game-controller source that
// drives it ("a", "dpup", "lefty-", ...), globally ([mapping]) and per physical
// pad ([mapping.<guid>]), with the pads seen before ([gamepads]), kept in the
// input.ini that the console's own runtime reads too. One generic module; a
// constant spec selects the family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int PAD_BINDS_MAX_ACTIONS = 24;
constexpr int PAD_BINDS_MAX_PADS = 16;
constexpr int KUI_PAD_MAX_STORES = 4;

struct pad_binds_spec {
    const char *const *action_names;     // lower case
    const char *const *default_sources;
    int32_t action_count;                // used clamped to 0..24
    int32_t repair_first, repair_length;  // d-pad actions repaired on load
    int32_t default_deadzone;
    int32_t name_width;                  // 0 or less: longest action name, at least 11
    const char *header_text;             // written when the file has nothing else to keep
    const char *const *required_prefixes;  // null-terminated, may be null
};

struct pad_binds_pad {
    char identifier[40];  // lower case when it came from a section header
    char name[64];
    int32_t name_custom;
    int32_t deadzone;  // 0..100
    char mapping[PAD_BINDS_MAX_ACTIONS][48];
    int32_t in_use;
};

struct pad_binds_file {
    const pad_binds_spec *spec;
    char global[PAD_BINDS_MAX_ACTIONS][48];
    pad_binds_pad pads[PAD_BINDS_MAX_PADS];
    int32_t loaded;
    char path[1024];
};

extern const pad_binds_spec psx_pad_spec;
extern const pad_binds_spec n64_pad_spec;

// ---- Stores -----------------------------------------------------------------
// The spec's store (bound at first use), or null after a line on stderr when
// all KUI_PAD_MAX_STORES are taken by other specs.
pad_binds_file *pad_binds_store(const pad_binds_spec *spec);
// The store loaded from `path` (null: "input.ini"), read again only when the
// path changed. A missing file is created; one that exists but cannot be read
// is left alone (defaults in memory, a line on stderr).
pad_binds_file *pad_binds_load(const pad_binds_spec *spec, const char *path);
void pad_binds_reload(const pad_binds_spec *spec, const char *path);
// Unbind every store from its spec (a fresh start for tools and tests).
void pad_binds_release_stores();

// ---- Queries ------------------------------------------------------------------
int pad_binds_deadzone(const pad_binds_spec *spec, const char *path, const char *identifier);
int pad_binds_known_count(const pad_binds_spec *spec, const char *path);
int pad_binds_known_pad(const pad_binds_spec *spec, const char *path, int i, char *identifier,
                        size_t identifier_cap, char *name, size_t name_cap);
void pad_binds_label(const pad_binds_spec *spec, const char *path, const char *identifier,
                     int action, char *out, size_t cap);
void pad_binds_name(const pad_binds_spec *spec, const char *path, const char *identifier,
                    char *out, size_t cap);
int pad_binds_has_custom_name(const pad_binds_spec *spec, const char *path,
                              const char *identifier);

// ---- Edits --------------------------------------------------------------------
// Each writes the file at once and returns whether the file holds the edit; a
// failed edit leaves the store as it was. Identifiers that could not be
// written and read back as themselves (empty, control characters, "]", "=",
// surrounding blanks, a first "#", ";" or "[") are refused.
bool pad_binds_forget(const pad_binds_spec *spec, const char *path, const char *identifier);
bool pad_binds_note_pad(const pad_binds_spec *spec, const char *path, const char *identifier,
                        const char *name, int deadzone);
bool pad_binds_rename(const pad_binds_spec *spec, const char *path, const char *identifier,
                      const char *name);
bool pad_binds_reset_device(const pad_binds_spec *spec, const char *path,
                            const char *identifier);
bool pad_binds_save_device(const pad_binds_spec *spec, const char *path, const char *identifier,
                           const char *name, int custom, int deadzone);
// type 1: SDL controller button `code`; type 2: axis `code`, "-" for a
// negative value, "+" otherwise; any other type unbinds.
bool pad_binds_set_binding(const pad_binds_spec *spec, const char *path, const char *identifier,
                           int action, int type, int code, int value);

// ---- Text forms (no file involved) ----------------------------------------------
// Fill `f` (spec already set) from the text of an input.ini: defaults first.
void pad_binds_parse(pad_binds_file *f, const std::string &text);
// Repair the d-pad range of one mapping; true when anything changed.
bool pad_binds_repair_dpad(const pad_binds_spec *spec, char (*mapping)[48]);
// The file as the writer makes it from `f`, keeping the lines of `existing`
// outside [mapping], [mapping.*] and [gamepads].
std::string pad_binds_format(const pad_binds_file *f, const std::string &existing);
// Write the store's file; false (file unchanged) on failure.
bool pad_binds_write(pad_binds_file *f);
