// The built-in file browser's rules: the one browser state of the process,
// where it starts, what it lists and in which order, what its buttons do, and
// the two requests every console's screens make (BIOS file, game file). The
// drawing is in launcher/screens/kui_file_browser.cpp; everything it decides
// is here, in functions the tests call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/kui_file_dialog.h"

struct kui_model;

struct kui_picker_state {
    bool open = false;
    bool embedded = false;
    bool focus_name = false;  // focus the File field on the next frame
    int32_t kind = KUI_FILE_OPEN;
    char title[96] = "Select file";
    char folder[1024] = {};  // the folder shown, editable
    // File / Save as: a typed name or a chosen file's path, shown with its
    // control characters escaped as the list shows names (the field is one
    // line); name_path is the chosen path itself.
    char name[1024] = {};
    std::string name_path;
    char message[256] = {};  // the last error or hint
    bool overwrite_armed = false;  // the next main-button press overwrites
    std::vector<std::string> filters;
    std::string filter_description;
    kui_file_done completion;
};

// One listed item: its full path and whether it is a folder.
struct kui_picker_entry {
    std::string path;
    bool folder = false;
};

// The browser's state (at most one browser is open at a time).
kui_picker_state &kui_picker();
// The path the File / Save as field stands for: the chosen file's own path
// while the field still shows it, else the typed text with its escapes
// turned back into characters.
std::string kui_picker_name_path();

// Takes over the request and opens the browser. A browser still open for an
// earlier request first finishes that one with null (a cancel), so that
// every request hears back exactly once.
void kui_open_builtin_picker(kui_model *m, kui_file_request request);
// Closes the browser and calls the completion with the path (null: cancel).
// The state is reset first, so the completion may open a new request.
void kui_picker_finish(const char *path);
// Finishes an open browser with null: the launcher is closing and its
// completions must not outlive the model they were made for.
void kui_picker_cancel();

// Where a request starts: the default path when it names an existing file
// or folder, the model's game file, the AppImage's folder, HOME, the working
// folder.
std::string kui_picker_start_folder(const kui_model *m, const char *default_path);
// The browser's filter against the state's patterns, and against a list.
bool kui_picker_filter_match(const char *path);
bool kui_picker_filter_match_in(const std::vector<std::string> &filters, const char *path);
// Folders first, then by name ignoring ASCII case, a prefix first.
bool kui_picker_entry_less(const kui_picker_entry &a, const kui_picker_entry &b);

// ---- What the controls do --------------------------------------------------

// Enter in the Folder field.
void kui_picker_folder_entered();
// "Up": the parent folder ("/" stays "/"). "Home": HOME.
void kui_picker_up();
void kui_picker_home();
// A click (or double click) on a listed item.
void kui_picker_choose_entry(const kui_picker_entry &e);
// An edit of the File / Save as field.
void kui_picker_name_edited();
// The main button's label of the current request.
const char *kui_picker_main_label();
// The main button: true with the path to finish with, or false after
// putting the reason into the message (the browser stays open).
bool kui_picker_accept(std::string *path);

// The shown folder's entries, filtered and sorted. The folder is read again
// only when the folder text, the request or the folder itself changed (its
// modification time), not on every frame: a folder of thousands of files
// stays quick. A folder that cannot be read lists nothing and sets the
// message "Unable to open this folder." when none is showing.
const std::vector<kui_picker_entry> &kui_picker_listing();
// How many times a folder was read (for tests and the benchmark).
uint64_t kui_picker_listing_reads();

// The entry's name as the list shows it ("[Folder] " before a folder's).
std::string kui_picker_entry_label(const kui_picker_entry &e);

// ---- The requests of every console's screens ---------------------------------

void kui_request_bios_file(kui_model *m, const char *title, bool embedded);
kui_file_request kui_make_game_file_request(const kui_model *m, const char *title, const char *const *patterns,
                                            int count, const char *description, bool embedded);
void kui_request_game_file(kui_model *m, const char *title, const char *const *patterns, int count,
                           const char *description, bool embedded);
