// File-selection requests: every place of the launcher that asks for a file
// or a folder builds one kui_file_request and runs it. The desktop's own
// picker serves it (zenity on GNOME and most desktops, kdialog on KDE, each
// run as a program with an argument vector, never through a shell); when
// there is none, no display for it, or it fails, the launcher's built-in
// browser takes the same request (kui_picker.h). The caller learns the result
// only through the request's completion, called exactly once: with the
// chosen path, or with null when the user cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct kui_model;

enum : int32_t { KUI_FILE_OPEN = 0, KUI_FILE_SAVE = 1, KUI_FILE_FOLDER = 2 };

// The completion: the chosen path (valid during the call), or null.
using kui_file_done = std::function<void(const char *path)>;

struct kui_file_request {
    int32_t kind = KUI_FILE_OPEN;
    std::string title;                // empty: the kind's default title
    std::vector<std::string> filters;  // patterns such as "*.bin"; may be empty
    std::string filter_description;    // "BIOS image (.bin .rom)"; may be empty
    std::string default_path;  // start file or folder of the built-in browser
    bool embedded = false;     // the browser draws inside the set-up dialog
    kui_file_done on_done;     // may be empty
};

void kui_request_open_file(kui_model *m, const char *title, std::vector<std::string> filters,
                           const char *description, kui_file_done done);
void kui_request_save_file(kui_model *m, const char *title, std::vector<std::string> filters,
                           const char *description, kui_file_done done);
void kui_request_folder(kui_model *m, const char *title, kui_file_done done);
// Runs the request on the desktop's picker and calls its completion, or
// hands it to the built-in browser (which calls it later).
void kui_run_file_dialog(kui_model *m, kui_file_request request);

// Set once a request went to the built-in browser in this process.
extern bool kui_picker_fallback_used;

// ---- The desktop's pickers -------------------------------------------------
// Each returns 1 picked (the path in out), 0 cancelled or refused, -1 when no
// desktop picker could serve (no display, no tool, the tool failed, or an
// argument it cannot take safely) or the output buffer is missing or empty.

int kui_pick_open_file(const char *title, const char *const *patterns, int count, const char *description,
                       char *out, int out_size);
int kui_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                       char *out, int out_size);
int kui_pick_folder(const char *title, char *out, int out_size);
// The type check of an opened file: 0 accepted, 1 refused (a warning is
// shown and the path cleared).
int kui_pick_check_filter(const char *title, const char *const *patterns, int count, char *path);

enum kui_picker_tool : int { KUI_TOOL_NONE = 0, KUI_TOOL_ZENITY, KUI_TOOL_KDIALOG, KUI_TOOL_WINDOWS };
// The tool that serves this desktop: on Windows the system's own dialogs
// (the common item dialog), always there; elsewhere none without DISPLAY or
// WAYLAND_DISPLAY; on KDE kdialog when installed; otherwise zenity, then
// kdialog. `path` receives the program's full path (empty on Windows).
int kui_picker_tool(std::string *path = nullptr);
const char *kui_picker_tool_name(int tool);
// True when a desktop picker failed to run in this process (the fallback
// then says so rather than "not found").
bool kui_picker_native_failed();

// The argument vectors, without the program's path: a dialog of a request
// kind (title empty for the kind's default), and the warning box. False for
// a value the tool would misread (a kdialog positional value beginning with
// "-").
bool kui_picker_dialog_args(int tool, int kind, const char *title, const char *const *patterns, int count,
                            const char *description, std::vector<std::string> *args);
bool kui_picker_warning_args(int tool, const char *title, const char *text, std::vector<std::string> *args);
// The Windows dialog's file types for a request's patterns: one row, its
// label the description (else the patterns) and its patterns joined by ";"
// (the dialog compares names without case); none without a usable pattern.
struct kui_file_type_row {
    std::string label;
    std::string spec;
};
std::vector<kui_file_type_row> kui_picker_file_types(const char *const *patterns, int count, const char *description);
#ifdef _WIN32
// The common item dialog of a request kind (launcher/core/windows): 1 with
// the chosen path (UTF-8, '/' separators) in out, 0 cancelled, 2 when the
// path does not fit in out (nothing chosen), -1 when the dialog could not be
// made or shown.
int kui_windows_file_dialog(int kind, const char *title, const std::vector<kui_file_type_row> &types, char *out,
                            int out_size);
#endif
// A warning box: the desktop tool's when there is one, else the launcher's
// own (SDL's message box).
void kui_show_warning(const char *title, const char *text);
