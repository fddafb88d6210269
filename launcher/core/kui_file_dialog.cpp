// File-selection requests and the desktop's pickers.
//
// [requests] building and running a request, the fallback
// [tools]    which desktop tool serves, and its argument vectors
// [pickers]  open, save and folder dialogs, the type check, the warning box
#include "launcher/core/kui_file_dialog.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_text.h"
#include "platform/plat.h"
#include "platform/plat_spawn.h"

bool kui_picker_fallback_used = false;

namespace {

// Shared by the native dialogs, as the completion's path lives only for the
// call.
char result_buffer[512];
bool native_failed = false;

const char *const refused_text =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

const char *default_title(int kind) {
    return kind == KUI_FILE_SAVE ? "Save file" : kind == KUI_FILE_FOLDER ? "Select folder" : "Select file";
}

bool env_nonempty(const char *name) {
    const char *v = plat_env(name);
    return v && v[0];
}

}  // namespace

// ---- [requests] ---------------------------------------------------------------

namespace {

void request_file(kui_model *m, int kind, const char *title, std::vector<std::string> filters,
                  const char *description, kui_file_done done) {
    kui_file_request r;
    r.kind = kind;
    r.title = title ? title : "";
    r.filters = std::move(filters);
    r.filter_description = description ? description : "";
    r.on_done = std::move(done);
    kui_run_file_dialog(m, std::move(r));
}

}  // namespace

void kui_request_open_file(kui_model *m, const char *title, std::vector<std::string> filters,
                           const char *description, kui_file_done done) {
    request_file(m, KUI_FILE_OPEN, title, std::move(filters), description, std::move(done));
}

void kui_request_save_file(kui_model *m, const char *title, std::vector<std::string> filters,
                           const char *description, kui_file_done done) {
    request_file(m, KUI_FILE_SAVE, title, std::move(filters), description, std::move(done));
}

void kui_request_folder(kui_model *m, const char *title, kui_file_done done) {
    kui_file_request r;
    r.kind = KUI_FILE_FOLDER;
    r.title = title ? title : "";
    r.on_done = std::move(done);
    kui_run_file_dialog(m, std::move(r));
}

void kui_run_file_dialog(kui_model *m, kui_file_request request) {
    if (request.kind >= KUI_FILE_OPEN && request.kind <= KUI_FILE_FOLDER) {
        std::vector<const char *> patterns;
        for (const std::string &f : request.filters) patterns.push_back(f.c_str());
        const char *title = request.title.empty() ? nullptr : request.title.c_str();
        const char *description = request.filter_description.empty() ? nullptr : request.filter_description.c_str();
        const char *const *list = patterns.empty() ? nullptr : patterns.data();
        int count = (int)patterns.size();
        int r;
        if (request.kind == KUI_FILE_OPEN)
            r = kui_pick_open_file(title, list, count, description, result_buffer, (int)sizeof result_buffer);
        else if (request.kind == KUI_FILE_SAVE)
            r = kui_pick_save_file(title, list, count, description, result_buffer, (int)sizeof result_buffer);
        else
            r = kui_pick_folder(title, result_buffer, (int)sizeof result_buffer);
        if (r >= 0) {
            // The completion gets its own copy: one that opens the next
            // request would otherwise see its path overwritten under it.
            std::string path = r == 1 ? std::string(result_buffer) : std::string();
            kui_file_done done = std::move(request.on_done);
            if (done) done(r == 1 ? path.c_str() : nullptr);
            return;
        }
    }
    kui_picker_fallback_used = true;
    kui_open_builtin_picker(m, std::move(request));
}

// ---- [tools] --------------------------------------------------------------------

int kui_picker_tool(std::string *path) {
    if (path) path->clear();
#ifdef _WIN32
    return KUI_TOOL_WINDOWS;
#endif
    if (!env_nonempty("DISPLAY") && !env_nonempty("WAYLAND_DISPLAY")) return KUI_TOOL_NONE;
    std::string zenity = plat_find_program("zenity");
    std::string kdialog = plat_find_program("kdialog");
    const char *desktop = plat_env("XDG_CURRENT_DESKTOP");
    bool kde = desktop && strstr(desktop, "KDE");
    int tool = KUI_TOOL_NONE;
    if (kde && !kdialog.empty()) tool = KUI_TOOL_KDIALOG;
    else if (!zenity.empty()) tool = KUI_TOOL_ZENITY;
    else if (!kdialog.empty()) tool = KUI_TOOL_KDIALOG;
    if (path) *path = tool == KUI_TOOL_ZENITY ? zenity : tool == KUI_TOOL_KDIALOG ? kdialog : "";
    return tool;
}

const char *kui_picker_tool_name(int tool) {
    return tool == KUI_TOOL_ZENITY    ? "zenity"
           : tool == KUI_TOOL_KDIALOG ? "kdialog"
           : tool == KUI_TOOL_WINDOWS ? "windows"
                                      : "none";
}

bool kui_picker_native_failed() { return native_failed; }

namespace {

// A filter's patterns as the tools list them: each usable pattern with its
// lower- and upper-case forms, as GTK compares names with case. A pattern
// with a blank or a "|" cannot be written into a filter and is left out.
std::string filter_patterns(const char *const *patterns, int count) {
    std::vector<std::string> seen;
    std::string out;
    for (int i = 0; patterns && i < count; i++) {
        const char *p = patterns[i];
        if (!p || !p[0] || strpbrk(p, " \t\r\n|")) continue;
        std::string forms[3] = {p, p, p};
        for (char &c : forms[1]) c = (char)tolower((unsigned char)c);
        for (char &c : forms[2]) c = (char)toupper((unsigned char)c);
        for (const std::string &f : forms) {
            bool dup = false;
            for (const std::string &s : seen) dup = dup || s == f;
            if (dup) continue;
            seen.push_back(f);
            if (!out.empty()) out += ' ';
            out += f;
        }
    }
    return out;
}

// A description that cannot break the filter's syntax.
std::string filter_label(const char *description) {
    std::string out = description ? description : "";
    for (char &c : out) {
        if (c == '|') c = '/';
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

}  // namespace

bool kui_picker_dialog_args(int tool, int kind, const char *title, const char *const *patterns, int count,
                            const char *description, std::vector<std::string> *args) {
    if (!args) return false;
    args->clear();
    std::string t = std::string("--title=") + (title && title[0] ? title : default_title(kind));
    std::string pats = kind == KUI_FILE_FOLDER ? std::string() : filter_patterns(patterns, count);
    std::string label = filter_label(description);
    if (tool == KUI_TOOL_ZENITY) {
        // Every value is glued to its option, so none can pass for another
        // option whatever it begins with.
        args->push_back("--file-selection");
        if (kind == KUI_FILE_SAVE) {
            args->push_back("--save");
            args->push_back("--confirm-overwrite");
        } else if (kind == KUI_FILE_FOLDER) {
            args->push_back("--directory");
        }
        args->push_back(t);
        if (!pats.empty()) args->push_back("--file-filter=" + (label.empty() ? pats : label) + " | " + pats);
        return true;
    }
    if (tool == KUI_TOOL_KDIALOG) {
        // kdialog takes the start folder and the filter ("Label (*.a *.A)",
        // the form its Qt dialog shows) as positional values, which it would
        // read as options when they begin with "-".
        args->push_back(t);
        args->push_back(kind == KUI_FILE_SAVE     ? "--getsavefilename"
                        : kind == KUI_FILE_FOLDER ? "--getexistingdirectory"
                                                  : "--getopenfilename");
        args->push_back(".");
        if (!pats.empty()) args->push_back(label.empty() ? pats : label + " (" + pats + ")");
        for (size_t i = 2; i < args->size(); i++)
            if ((*args)[i][0] == '-') {
                args->clear();
                return false;
            }
        return true;
    }
    return false;
}

std::vector<kui_file_type_row> kui_picker_file_types(const char *const *patterns, int count, const char *description) {
    std::string spec, shown;
    for (int i = 0; patterns && i < count; i++) {
        const char *p = patterns[i];
        // ";" separates the dialog's patterns; a blank is no part of one.
        if (!p || !p[0] || strpbrk(p, " \t\r\n;")) continue;
        if (!spec.empty()) {
            spec += ';';
            shown += ' ';
        }
        spec += p;
        shown += p;
    }
    if (spec.empty()) return {};
    std::string label = filter_label(description);
    return {{label.empty() ? shown : label, spec}};
}

bool kui_picker_warning_args(int tool, const char *title, const char *text, std::vector<std::string> *args) {
    if (!args) return false;
    args->clear();
    std::string t = std::string("--title=") + (title && title[0] ? title : "Select file");
    if (tool == KUI_TOOL_ZENITY) {
        *args = {"--warning", "--no-markup", t, std::string("--text=") + (text ? text : "")};
        return true;
    }
    if (tool == KUI_TOOL_KDIALOG) {
        *args = {t, std::string("--sorry=") + (text ? text : "")};
        return true;
    }
    return false;
}

// ---- [pickers] -----------------------------------------------------------------

namespace {

// Runs the tool with the arguments: its exit status (-1 when it could not
// start or was killed) and its answer.
int run_tool(const std::string &program, const std::vector<std::string> &args, std::string *answer) {
    std::vector<const char *> argv;
    argv.push_back(program.c_str());
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return plat_run_program_output(argv.data(), answer, 1 << 16);
}

// One dialog of a kind: 1 with the path in out, 0 cancelled, -1 no desktop
// picker served.
int native_dialog(int kind, const char *title, const char *const *patterns, int count, const char *description,
                  char *out, int out_size) {
    if (!out || out_size <= 0) return -1;
    out[0] = 0;
    std::string program;
    int tool = kui_picker_tool(&program);
    if (tool == KUI_TOOL_NONE) return -1;
#ifdef _WIN32
    int r = kui_windows_file_dialog(kind, title, kind == KUI_FILE_FOLDER ? std::vector<kui_file_type_row>()
                                                                          : kui_picker_file_types(patterns, count, description),
                                    out, out_size);
    if (r < 0) {
        native_failed = true;
        fprintf(stderr, "[kui] the system's file dialog could not open; the built-in browser serves the request\n");
    } else if (r == 2) {
        kui_show_warning(title && title[0] ? title : default_title(kind),
                         "That path is too long for the launcher. Please choose a file with a shorter path.");
        r = 0;
    }
    return r;
#endif
    std::vector<std::string> args;
    if (!kui_picker_dialog_args(tool, kind, title, patterns, count, description, &args)) {
        native_failed = true;
        fprintf(stderr, "[kui] %s cannot take this request's title or filter safely; the built-in browser serves it\n",
                kui_picker_tool_name(tool));
        return -1;
    }
    std::string answer;
    int status = run_tool(program, args, &answer);
    if (status == 1) return 0;
    if (status != 0) {
        native_failed = true;
        fprintf(stderr, "[kui] %s ended with status %d; the built-in browser serves the request\n",
                kui_picker_tool_name(tool), status);
        return -1;
    }
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (answer.empty()) return 0;
    if (answer.size() >= (size_t)out_size) {
        // A cut path names some other file: nothing is chosen.
        fprintf(stderr, "[kui] the chosen path is %zu bytes long, more than the launcher keeps\n", answer.size());
        kui_show_warning(title && title[0] ? title : default_title(kind),
                         "That path is too long for the launcher. Please choose a file with a shorter path.");
        return 0;
    }
    memcpy(out, answer.c_str(), answer.size() + 1);
    return 1;
}

}  // namespace

int kui_pick_open_file(const char *title, const char *const *patterns, int count, const char *description,
                       char *out, int out_size) {
    if (!title) title = "Select file";
    if (count <= 0) patterns = nullptr;
    int r = native_dialog(KUI_FILE_OPEN, title, patterns, patterns ? count : 0, description, out, out_size);
    if (r != 1) return r;
    return kui_pick_check_filter(title, patterns, count, out) == 0 ? 1 : 0;
}

int kui_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                       char *out, int out_size) {
    if (!title) title = "Save file";
    if (count <= 0) patterns = nullptr;
    return native_dialog(KUI_FILE_SAVE, title, patterns, patterns ? count : 0, description, out, out_size);
}

int kui_pick_folder(const char *title, char *out, int out_size) {
    return native_dialog(KUI_FILE_FOLDER, title ? title : "Select folder", nullptr, 0, nullptr, out, out_size);
}

int kui_pick_check_filter(const char *title, const char *const *patterns, int count, char *path) {
    if (!patterns || count <= 0) return 0;
    if (path && path[0]) {
        const char *name = path;
        for (const char *p = path; *p; p++)
            if (*p == '/' || *p == '\\') name = p + 1;
        const char *ext = strrchr(name, '.');
        for (int i = 0; ext && i < count; i++) {
            const char *p = patterns[i];
            if (!p || !p[0]) continue;
            if (!strcmp(p, "*") || !strcmp(p, "*.*")) return 0;
            if (p[0] == '*' && p[1] == '.' && p[2] && kui_ascii_iequal(p + 1, ext)) return 0;
        }
        // "*" and "*.*" accept a name without an extension too.
        for (int i = 0; !ext && i < count; i++)
            if (patterns[i] && (!strcmp(patterns[i], "*") || !strcmp(patterns[i], "*.*"))) return 0;
    }
    kui_show_warning(title && title[0] ? title : "Select file", refused_text);
    if (path) path[0] = 0;
    return 1;
}

void kui_show_warning(const char *title, const char *text) {
    std::string program;
    int tool = kui_picker_tool(&program);
    std::vector<std::string> args;
    if (tool != KUI_TOOL_NONE && kui_picker_warning_args(tool, title, text, &args)) {
        int status = run_tool(program, args, nullptr);
        if (status == 0 || status == 1) return;
    }
    plat_child_box_begin();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title ? title : "", text ? text : "", nullptr);
    plat_child_box_end();
}
