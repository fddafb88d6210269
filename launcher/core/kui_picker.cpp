// The built-in file browser's rules and the common requests.
//
// [paths]    small path helpers
// [state]    opening, finishing, the start folder
// [rules]    the filter and the order
// [controls] what the fields and buttons do
// [listing]  reading the shown folder, only when it changed
// [requests] the BIOS and game-file requests
#include "launcher/core/kui_picker.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_text.h"
#include "platform/plat.h"

namespace {

// Runs a file browser as plain state and rules, with one request open at a time. Opening a request
// fills this shared state and picks a start folder; the control functions then edit the folder,
// name and message fields, and kui_picker_listing reads the folder they point to.
// kui_picker_accept only checks the choice and returns its path. kui_picker_finish is what closes
// the request and calls its completion, with null for a cancel. The BIOS and game-file functions
// at the end build requests whose completions store the choice in the model.
kui_picker_state state;

// ---- [paths] ---------------------------------------------------------------------

size_t name_offset(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

const char *file_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The parent folder: "" for a bare name, "/" for "/" and "/x".
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are gone by now, so "/a/b/" and "/a/b" both give "/a".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string join_path(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    // A folder that already ends in a slash, such as the root, gets no second one.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string working_folder() {
    char buf[4096];
    return plat_absolute_path(".", buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Returns PLAT_KIND_NONE for an empty path and for one that cannot be examined, so callers need no
// separate error check. With `follow` false a link is judged as itself, not by its target.
int kind_of(const std::string &path, bool follow) {
    plat_file_info info;
    if (path.empty() || plat_stat(path.c_str(), follow, &info) != 0) return PLAT_KIND_NONE;
    return info.kind;
}

bool is_file(const std::string &path) { return kind_of(path, true) == PLAT_KIND_FILE; }
bool is_folder(const std::string &path) { return kind_of(path, true) == PLAT_KIND_DIR; }

// 0 when the file or folder opens for reading, else the system's error.
int open_error(const std::string &path, bool folder) { return plat_open_error(path.c_str(), folder); }

void set_message(const char *text) { kui_copy_text(state.message, text); }

// ---- [listing] state ----------------------------------------------------------------

struct listing_cache {
    bool valid = false;
    bool failed = false;
    std::string folder;
    int32_t kind = 0;
    std::vector<std::string> filters;
    int64_t write_time = 0;
    std::vector<kui_picker_entry> entries;
} cache;
// Counts how often the folder was really read, as opposed to answered from the cache.
uint64_t reads = 0;

}  // namespace

// ---- [state] --------------------------------------------------------------------------

kui_picker_state &kui_picker() { return state; }

namespace {

// The File field shows a chosen path escaped; the path itself is kept.
void set_name(const std::string &path) {
    // Both fields must change together: kui_picker_name_path compares them to tell a chosen name
    // from an edited one.
    kui_escape_text(state.name, path.c_str());
    state.name_path = path;
}

void clear_name() {
    state.name[0] = 0;
    state.name_path.clear();
}

}  // namespace

std::string kui_picker_name_path() {
    // While the field still shows exactly what set_name put there, the kept path is returned byte
    // for byte. Once the user edits the text the two differ and the typed text counts. The
    // comparison buffer has the size of the field so that both texts are made under the same
    // limit.
    if (!state.name_path.empty()) {
        char shown[sizeof state.name];
        kui_escape_text(shown, state.name_path.c_str());
        if (!strcmp(shown, state.name)) return state.name_path;
    }
#ifdef _WIN32
    // Windows names hold no control characters, so nothing is ever shown
    // escaped, and a typed path's backslashes are its separators ("C:\new"
    // is no line feed).
    return state.name;
#else
    // A typed escape is turned back into the character it stands for, the reverse of what set_name
    // shows.
    return kui_unescape_text(state.name);
#endif
}

void kui_open_builtin_picker(kui_model *m, kui_file_request request) {
    // An earlier request still open hears its cancel before it is replaced.
    for (int i = 0; state.open && i < 8; i++) kui_picker_finish(nullptr);
    // Starting from a fresh state drops the message, name and overwrite confirmation of the
    // previous request.
    state = kui_picker_state();
    state.open = true;
    state.kind = request.kind;
    state.embedded = request.embedded;
    // The filters must be in the state before the start path is examined below, because
    // kui_picker_filter_match reads them from there.
    state.filters = std::move(request.filters);
    state.filter_description = std::move(request.filter_description);
    state.completion = std::move(request.on_done);
    const char *title = !request.title.empty()             ? request.title.c_str()
                        : request.kind == KUI_FILE_FOLDER ? "Select folder"
                        : request.kind == KUI_FILE_SAVE   ? "Save file"
                                                           : "Select file";
    kui_copy_text(state.title, title);

    std::string start = kui_picker_start_folder(m, request.default_path.c_str());
    // A file starts in its folder with its name filled in, when the request
    // would take it (the game file is no answer to a request for a mod
    // package). Links do not count here: a link opens the working folder.
    if (kind_of(start, false) == PLAT_KIND_FILE) {
        // A file that the filter refuses still decides the start folder; only its name is left
        // out.
        if (request.kind != KUI_FILE_FOLDER && kui_picker_filter_match(start.c_str()))
            set_name(start);
        start = parent_of(start);
    }
    // A bare file name such as "a.rom" has the parent "", and so opens the working folder.
    if (start.empty() || kind_of(start, false) != PLAT_KIND_DIR) start = working_folder();
    kui_copy_text(state.folder, start.c_str());
    state.focus_name = true;
}

void kui_picker_finish(const char *path) {
    // The path may lie in the state's own fields, which the reset clears.
    std::string chosen = path ? path : "";
    // The completion is moved out and the state reset before it is called, because the callback
    // may itself open another request. Resetting afterwards would wipe out that new request.
    kui_file_done done = std::move(state.completion);
    state = kui_picker_state();
    cache = listing_cache();
    // Null means cancelled. An empty but non-null path is passed on as an empty string, so the two
    // stay distinct.
    if (done) done(path ? chosen.c_str() : nullptr);
}

void kui_picker_cancel() {
    // A completion may answer its cancel by opening the next request, so one pass may not be
    // enough. The limit of eight keeps a callback that always reopens from looping forever.
    for (int i = 0; state.open && i < 8; i++) kui_picker_finish(nullptr);
}

// May return a file as well as a folder; kui_open_builtin_picker splits a file into folder and
// name. The candidates are tried in order: the request's default, the current game file, the
// folder of the KEST_APPIMAGE_PATH file, HOME, then the working folder.
std::string kui_picker_start_folder(const kui_model *m, const char *default_path) {
    if (default_path && default_path[0]) {
        int kind = kind_of(default_path, true);
        if (kind == PLAT_KIND_FILE || kind == PLAT_KIND_DIR) return default_path;
    }
    if (m && m->game_path[0] && is_file(m->game_path)) return m->game_path;
    const char *appimage = plat_env("KEST_APPIMAGE_PATH");
    if (appimage) {
        std::string parent = parent_of(appimage);
        if (!parent.empty() && kind_of(parent, true) != PLAT_KIND_NONE) return parent;
    }
    const char *home = plat_env("HOME");
    // HOME is returned unchecked, as the opener replaces anything that is not a folder.
    if (home) return home;
    return working_folder();
}

// ---- [rules] ------------------------------------------------------------------------

namespace {

// Changes only ASCII letters, whatever the locale, so the bytes of a UTF-8 name pass through
// untouched.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

std::string lowered(const char *s) {
    std::string out = s ? s : "";
    for (char &c : out) c = lower(c);
    return out;
}

}  // namespace

bool kui_picker_filter_match_in(const std::vector<std::string> &filters, const char *path) {
    // No filters means that every name matches.
    if (filters.empty()) return true;
    std::string name = lowered(file_name(path ? path : ""));
    for (const std::string &f : filters) {
        std::string p = lowered(f.c_str());
        if (p.empty() || p == "*" || p == "*.*") return true;
        // A star counts only in first place, and the rest must be the end of the name. "*.SFC" has
        // n = 4 and matches "Game.sfc". A pattern without a leading star must equal the whole
        // name, and a star further in is an ordinary character.
        if (p[0] == '*') {
            // The length test comes first, as `name.size() - n` would wrap for a name shorter than
            // the suffix.
            size_t n = p.size() - 1;
            if (name.size() >= n && name.compare(name.size() - n, n, p, 1, n) == 0) return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

bool kui_picker_filter_match(const char *path) { return kui_picker_filter_match_in(state.filters, path); }

bool kui_picker_entry_less(const kui_picker_entry &a, const kui_picker_entry &b) {
    // Folders come before files whatever their names.
    if (a.folder != b.folder) return a.folder;
    const char *x = a.path.c_str() + name_offset(a.path);
    const char *y = b.path.c_str() + name_offset(b.path);
    for (;; x++, y++) {
        // Compared as unsigned, so bytes above 0x7f sort after ASCII on each platform, whether or
        // not plain char is signed.
        unsigned char cx = (unsigned char)lower(*x), cy = (unsigned char)lower(*y);
        if (cx != cy) return cx < cy;  // a name that ends first (0) comes first
        // Names that differ only in case are equal here and neither is less; the listing breaks
        // that tie itself.
        if (!cx) return false;
    }
}

// ---- [controls] ---------------------------------------------------------------------

void kui_picker_folder_entered() {
    // Runs after the folder field was edited. The text stays as typed even when it is no folder,
    // so that the user can correct it.
    if (is_folder(state.folder)) state.message[0] = 0;
    else set_message("That folder does not exist or cannot be opened.");
}

void kui_picker_up() {
    std::string folder = state.folder;
    // A relative folder has a parent too: the one of its absolute form.
    if (!folder.empty() && folder[0] != '/') folder = join_path(working_folder(), folder);
    // At "/" the parent is "/" again, so going up there stays in place. With "/home/u" as the
    // working folder, a typed "roms" becomes "/home/u/roms" and leads to "/home/u".
    std::string parent = parent_of(folder);
    if (parent.empty()) return;
    kui_copy_text(state.folder, parent.c_str());
    // The name belonged to the folder just left.
    clear_name();
    state.message[0] = 0;
}

void kui_picker_home() {
    const char *home = plat_env("HOME");
    if (!home) return;
    kui_copy_text(state.folder, home);
    clear_name();
    state.message[0] = 0;
}

// A folder is entered at once, while a file only fills the name field and still has to be
// accepted.
void kui_picker_choose_entry(const kui_picker_entry &e) {
    if (e.folder) {
        kui_copy_text(state.folder, e.path.c_str());
        clear_name();
    } else {
        set_name(e.path);
    }
    state.message[0] = 0;
}

// The confirmation was given for the earlier name, so an edited one has to be asked about again.
void kui_picker_name_edited() { state.overwrite_armed = false; }

const char *kui_picker_main_label() {
    if (state.kind == KUI_FILE_FOLDER) return "Use this folder";
    if (state.kind == KUI_FILE_SAVE) return state.overwrite_armed ? "Overwrite" : "Save here";
    return "Use selected file";
}

namespace {

bool accept_folder(std::string *out) {
    std::string folder = state.folder;
    if (!is_folder(folder)) {
        set_message("Open an existing folder first.");
        return false;
    }
    // A folder can exist and still refuse to be read, so opening it is tested apart from its kind,
    // and the system's reason is shown.
    if (int err = open_error(folder, true)) {
        kui_format_text(state.message, sizeof state.message, "That folder cannot be opened: %s.", plat_error_text(err));
        return false;
    }
    *out = folder;
    return true;
}

bool accept_save(std::string *out) {
    std::string target = kui_picker_name_path();
    // Refuses input that names no file: an empty field, a trailing slash, "." and "..".
    if (target.empty() || target.back() == '/' || !strcmp(file_name(target.c_str()), ".") ||
        !strcmp(file_name(target.c_str()), "..")) {
        set_message("Type a file name to save as.");
        return false;
    }
    // A relative name is placed in the folder on screen, not in the process's working folder.
    if (target[0] != '/') target = join_path(state.folder, target);
    std::string parent = parent_of(target);
    if (parent.empty()) parent = state.folder;
    if (!is_folder(parent)) {
        set_message("That folder does not exist.");
        return false;
    }
    if (is_folder(target)) {
        set_message("That name is a folder. Type a file name to save as.");
        return false;
    }
    // Links are not followed, so a link whose target is gone still counts as existing and needs
    // confirming. For an existing name the first press arms the button and returns false; the
    // second press passes this test.
    if (kind_of(target, false) == PLAT_KIND_NONE || state.overwrite_armed) {
        *out = target;
        return true;
    }
    state.overwrite_armed = true;
    set_message("That file already exists. Press Overwrite to replace it.");
    return false;
}

bool accept_open(std::string *out) {
    std::string path = kui_picker_name_path();
    // A typed name belongs to the folder on screen, as it does when saving.
    if (!path.empty() && path[0] != '/') path = join_path(state.folder, path);
    // Choosing by typing obeys the same filter as the listing, so a file hidden from the list
    // cannot be entered by name.
    if (!path.empty() && is_file(path) && kui_picker_filter_match(path.c_str())) {
        if (int err = open_error(path, false)) {
            kui_format_text(state.message, sizeof state.message, "That file cannot be read: %s.", plat_error_text(err));
            return false;
        }
        *out = path;
        return true;
    }
    // Reached when the path is no acceptable file. A missing parent folder is reported first, as
    // it says more than the general message below.
    if (!path.empty() && !is_folder(parent_of(path))) {
        set_message("That folder does not exist.");
        return false;
    }
    if (!state.filter_description.empty())
        kui_format_text(state.message, sizeof state.message, "Select an existing file matching: %s",
                        state.filter_description.c_str());
    else
        set_message("Select an existing file of the right type.");
    return false;
}

}  // namespace

// Checks the choice but leaves the picker open; the caller passes the path to kui_picker_finish.
// `path` may be null and is written only on success. On a refusal by one of the three checks the
// state's message says why.
bool kui_picker_accept(std::string *path) {
    std::string chosen;
    bool ok = state.kind == KUI_FILE_FOLDER ? accept_folder(&chosen)
              : state.kind == KUI_FILE_SAVE ? accept_save(&chosen)
                                            : accept_open(&chosen);
    // Never an empty path reported as a choice.
    if (ok && chosen.empty()) ok = false;
    if (ok && path) *path = chosen;
    return ok;
}

// ---- [listing] --------------------------------------------------------------------------

const std::vector<kui_picker_entry> &kui_picker_listing() {
    // The returned reference is to the cache's own vector, so its contents change at the next
    // re-read and are emptied by kui_picker_finish. Copy an entry that has to last longer.
    std::string folder = state.folder;
    plat_file_info info{};
    bool found = !folder.empty() && plat_stat(folder.c_str(), true, &info) == 0 && info.kind == PLAT_KIND_DIR;
    // A missing folder gets -1, so its appearing or vanishing changes the key and causes a new
    // read.
    int64_t write_time = found ? info.write_time : -1;
    if (!cache.valid || cache.folder != folder || cache.kind != state.kind || cache.filters != state.filters ||
        cache.write_time != write_time) {
        reads++;
        cache.valid = true;
        cache.folder = folder;
        cache.kind = state.kind;
        cache.filters = state.filters;
        cache.write_time = write_time;
        cache.entries.clear();
        std::vector<std::string> names;
        // A folder that was not found is never listed; the names stay empty and so does the
        // result.
        cache.failed = !found || plat_list_dir(folder.c_str(), names) != 0;
        for (const std::string &n : names) {
            kui_picker_entry e;
            e.path = join_path(folder, n);
            // Entries whose status cannot be read (a dangling link, one
            // the user may not look at) are left out.
            plat_file_info s;
            // Links are followed here, so a link to a folder is listed, and can be entered, as a
            // folder.
            if (plat_stat(e.path.c_str(), true, &s) != 0) continue;
            e.folder = s.kind == PLAT_KIND_DIR;
            // Folders skip the filter so that the user can walk through them. A folder request
            // shows no files at all.
            if (!e.folder && (state.kind == KUI_FILE_FOLDER || !kui_picker_filter_match(e.path.c_str()))) continue;
            cache.entries.push_back(std::move(e));
        }
        // Names equal but for case keep one order from one read to the next.
        std::sort(cache.entries.begin(), cache.entries.end(), [](const kui_picker_entry &a, const kui_picker_entry &b) {
            if (kui_picker_entry_less(a, b)) return true;
            if (kui_picker_entry_less(b, a)) return false;
            return a.path < b.path;
        });
    }
    // Done on each call, not only after a read, so the notice returns when the message was
    // cleared. It never replaces a message already on show.
    if (cache.failed && !state.message[0]) set_message("Unable to open this folder.");
    return cache.entries;
}

uint64_t kui_picker_listing_reads() { return reads; }

std::string kui_picker_entry_label(const kui_picker_entry &e) {
    // Control characters of a name are shown escaped ("\n", "\x1b").
    const char *raw = e.path.c_str() + name_offset(e.path);
    // An escape such as "\x1b" turns one byte into four characters, hence the factor; the 16 leave
    // room for the terminator. The resize below cuts the string to what was written.
    std::string name(strlen(raw) * 4 + 16, '\0');
    kui_escape_text(name.data(), name.size(), raw);
    name.resize(strlen(name.c_str()));
    return e.folder ? std::string("[Folder] ") + name : name;
}

// ---- [requests] -------------------------------------------------------------------------

void kui_request_bios_file(kui_model *m, const char *title, bool embedded) {
    if (!m) return;
    kui_file_request r;
    r.kind = KUI_FILE_OPEN;
    r.title = title ? title : "Select BIOS file";
    // Null patterns are skipped. The .bin and .rom defaults apply only when the description gives
    // no pattern list.
    if (m->desc.bios_patterns && m->desc.bios_pattern_count > 0) {
        for (int i = 0; i < m->desc.bios_pattern_count; i++)
            if (m->desc.bios_patterns[i]) r.filters.push_back(m->desc.bios_patterns[i]);
        r.filter_description = m->desc.bios_filter_label ? m->desc.bios_filter_label : "BIOS image";
    } else {
        r.filters = {"*.bin", "*.rom"};
        r.filter_description = "BIOS image (.bin .rom)";
    }
    if (m->settings.bios_path[0]) r.default_path = m->settings.bios_path;
    r.embedded = embedded;
    // The callback keeps the bare pointer, so the model must outlive the request. A cancel arrives
    // as null and leaves the current BIOS as it is.
    r.on_done = [m](const char *path) {
        if (path) kui_select_bios(m, path);
    };
    kui_run_file_dialog(m, std::move(r));
}

// Builds the request without running it and leaves on_done empty for the caller to set. `m` may be
// null, in which case only the hint can supply a start path.
kui_file_request kui_make_game_file_request(const kui_model *m, const char *title, const char *const *patterns,
                                            int count, const char *description, bool embedded) {
    kui_file_request r;
    r.kind = KUI_FILE_OPEN;
    r.title = title ? title : "Select game file";
    for (int i = 0; patterns && i < count; i++)
        if (patterns[i]) r.filters.push_back(patterns[i]);
    r.filter_description = description ? description : "";
    const char *hint = plat_env("KEST_DISC_HINT");
    // The current game file wins over KEST_DISC_HINT, and either counts only while it exists as a
    // file. With neither, default_path stays empty and kui_picker_start_folder goes on to its
    // other candidates.
    if (m && m->game_path[0] && is_file(m->game_path)) r.default_path = m->game_path;
    else if (hint && hint[0] && is_file(hint)) r.default_path = hint;
    r.embedded = embedded;
    return r;
}

void kui_request_game_file(kui_model *m, const char *title, const char *const *patterns, int count,
                           const char *description, bool embedded) {
    if (!m) return;
    kui_file_request r = kui_make_game_file_request(m, title, patterns, count, description, embedded);
    // As with the BIOS request, the model must still exist when this runs, and a cancel changes
    // nothing.
    r.on_done = [m](const char *path) {
        if (path) kui_select_game_file(m, path);
    };
    kui_run_file_dialog(m, std::move(r));
}
