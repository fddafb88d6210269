// The window settings and config.ini: the record the window, its menu and
// the launcher change in place, its defaults, the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "window/bindings.h"

struct cyc_settings_record {
    int32_t window_scale;      // 1..8
    int32_t fullscreen;        // 0 windowed, 1 desktop, 2 exclusive
    int32_t integer_scale;
    int32_t linear_filter;
    int32_t vsync;
    int32_t audio_enabled;
    int32_t volume;            // percent
    int32_t skip_launcher;
    int32_t rewind_enabled;
    int32_t rewind_depth;      // 4..240 snapshots
    int32_t rewind_interval;   // 1..60 frames
    char player_name[64];
    int32_t view_mode;         // 0..2
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    uint32_t zapper_keys_seen;  // bit 0 Mouse, bit 1 Crosshair were in the file read
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int8_t fds_assist[2];       // AutoSwap, FastLoad: -1 the game's own, 0 off, 1 on
    char fds_bios[512];
    cyc_binding_set bindings;
    char game_profile[64];
};

// The game module's keys in config.ini: every [Game] key but ViewMode goes
// to `read_key`; `write` appends lines after ViewMode.
struct cyc_settings_hooks {
    void *user;
    void (*read_key)(void *user, const char *key, const char *value);
    void (*write)(void *user, FILE *file);
};
// Hooks that forward to the game module's descriptor.
extern const cyc_settings_hooks cyc_settings_game_hooks;
void cyc_settings_game_key_hook(void *user, const char *key, const char *value);
void cyc_settings_game_write_hook(void *user, FILE *file);

void cyc_settings_defaults(cyc_settings_record *r);
// False when the file cannot be opened (the record untouched); otherwise
// every line is read and unreadable values are reported to `errors`.
bool cyc_settings_read(cyc_settings_record *r, const char *path, FILE *errors, const cyc_settings_hooks *hooks);
// The same, telling what became of the file: read, missing, or there but
// not readable whole (larger than 1 MiB, not a regular file, no permission),
// with "cannot read PATH: REASON" in `why` for the last.
enum cyc_settings_file : int {
    CYC_SETTINGS_FILE_READ = 0,
    CYC_SETTINGS_FILE_MISSING,
    CYC_SETTINGS_FILE_UNREADABLE,
};
int cyc_settings_read_file(cyc_settings_record *r, const char *path, FILE *errors, const cyc_settings_hooks *hooks,
                           char *why, size_t why_size);
// The same over an open stream; `path` names it in error lines.
bool cyc_settings_read_stream(cyc_settings_record *r, FILE *f, const char *path, FILE *errors,
                              const cyc_settings_hooks *hooks);
// Whether and why the settings file at `path` cannot be written now: the one
// check the write makes first and the launcher shows at its top. A link
// that leads to no file or back to itself, a folder or a device under the
// name, a folder that takes no new file: CYC_SETTINGS_NOT_WRITABLE, with
// "cannot write the settings file PATH: REASON" in `why`. A file the player
// made read-only: CYC_SETTINGS_READ_ONLY, the player's word that it is not
// to be written ("PATH is read-only: ..." in `why`). `brief` (optional)
// receives a few words for a status line ("Not saved: ...").
enum cyc_settings_writable : int {
    CYC_SETTINGS_WRITABLE = 0,
    CYC_SETTINGS_READ_ONLY,
    CYC_SETTINGS_NOT_WRITABLE,
};
int cyc_settings_write_problem(const char *path, char *why, size_t why_size, char *brief = nullptr,
                               size_t brief_size = 0);
// Replaces the file whole, keeping its permissions; false (the old file
// intact) when cyc_settings_write_problem finds a problem (a read-only file
// included), it could not be written or a text field holds a control
// character.
// `why` (optional) receives "cannot write the settings file PATH: REASON",
// `brief` (optional) a few words for a status line ("Not saved: REASON").
// The lines of the file the program does not know are kept; `lines_from`
// names another file to take them from (null: the file written).
bool cyc_settings_write(const cyc_settings_record *r, const char *path, const cyc_settings_hooks *hooks,
                        char *why = nullptr, size_t why_size = 0, const char *lines_from = nullptr,
                        char *brief = nullptr, size_t brief_size = 0);
// The comments the written file starts with.
extern const char cyc_settings_file_header[];
// The game's shortcut defaults replace the record's untouched ones once
// per profile name.
void cyc_settings_adopt_profile(cyc_settings_record *r, const game_module_binding_profile *profile);

// The process's settings, as the window and the launcher share them.
cyc_settings_record *cyc_settings_current();
// Writes the current settings to the window's config path, if any; while
// that file is kept (below), to the file beside it, and only once the
// settings differ from those the window started with.
// False, with "cannot write the settings file PATH: REASON" printed and in
// `why` (optional) and a few words for a status line in `brief` (optional),
// when it could not be written; the file stays whole. A file the player
// made read-only is not written: the settings live in memory from then on
// (cyc_settings_read_only), and that is said once.
bool cyc_settings_save(char *why = nullptr, size_t why_size = 0, char *brief = nullptr, size_t brief_size = 0);
// The settings file was found read-only in this run (cyc_settings_hold):
// the settings live in memory until the program ends.
bool cyc_settings_read_only();
// Holds the settings in memory for the read-only file at `path` (null: no
// longer), telling the window `why` once (cyc_window_note_settings_file).
void cyc_settings_hold(const char *path, const char *why);
// A settings file that exists but cannot be read whole is never
// overwritten: from now on cyc_settings_save writes `elsewhere_of(path)`
// instead, and only when the current settings differ from `started` (the
// settings the window runs with now).
void cyc_settings_keep_unreadable(const char *path, const cyc_settings_record *started,
                                  const cyc_settings_hooks *hooks);
// Where the settings go while `path` is kept: the path with ".new" appended.
void cyc_settings_elsewhere_of(const char *path, char *out, size_t size);
// The file being written instead of an unreadable one ("" when none).
const char *cyc_settings_elsewhere();
bool cyc_settings_get_player_name(char *out, size_t size);
// False (nothing stored) for a name with control characters.
bool cyc_settings_set_player_name(const char *name);
