// Choosing files: the desktop pickers run as programs (a fake zenity and a
// fake kdialog on PATH record their argument vectors and answer as told),
// the fallback to the built-in browser, the type check of opened files, and
// the built-in browser: its filter, order, start folder, Up and Home, save
// arming, typed paths, one completion per request, the listing read only
// when the folder changed, and the browser drawn headless by the screen kit.
#include <gtest/gtest.h>

#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/screen_kit.h"
#include "launcher/core/kui_atlas.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_preset.h"
#include "launcher/core/kui_text.h"
#include "launcher/screens/kui_screens.h"
#include "support/scratch.h"

namespace {

// Sets environment variables for one scope and puts them back after.
struct env_scope {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_names;
    void set(const char *name, const char *value) {
        remember(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    void remember(const char *name) {
        const char *v = getenv(name);
        if (v) saved.emplace_back(name, v);
        else unset_names.push_back(name);
    }
    ~env_scope() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) setenv(it->first.c_str(), it->second.c_str(), 1);
        for (const std::string &n : unset_names) unsetenv(n.c_str());
    }
};

// Runs the scope in another working folder.
struct cwd_scope {
    std::string old;
    explicit cwd_scope(const std::string &dir) {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
    }
    ~cwd_scope() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

// A fake desktop tool in a folder of its own, which becomes the whole PATH:
// each run appends its arguments (each ended by a zero byte, the run by a
// record separator) to a log, prints FAKE_ANSWER with a line break, and
// exits with FAKE_STATUS. A warning box exits 0. A run whose arguments
// mention "second" answers FAKE_SECOND instead.
struct fake_tool {
    temp_dir dir;
    env_scope env;
    std::string log;
    explicit fake_tool(const char *name, const char *display = ":fake") {
        log = dir / "log";
        std::string bin = dir / "bin";
        make_dirs(bin);
        std::string script = bin + "/" + name;
        put_file(script,
                 "#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FAKE_LOG\"; done\n"
                 "printf '\\036' >> \"$FAKE_LOG\"\n"
                 "case \"$1 $2\" in *--warning*|*--sorry*) exit 0;; esac\n"
                 "case \"$*\" in *second*) printf '%s\\n' \"$FAKE_SECOND\"; exit 0;; esac\n"
                 "[ -n \"$FAKE_ANSWER\" ] && printf '%s\\n' \"$FAKE_ANSWER\"\n"
                 "exit \"${FAKE_STATUS:-0}\"\n");
        chmod(script.c_str(), 0755);
        env.set("PATH", bin.c_str());
        env.set("DISPLAY", display);
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("XDG_CURRENT_DESKTOP", nullptr);
        env.set("FAKE_LOG", log.c_str());
        env.set("FAKE_ANSWER", "");
        env.set("FAKE_STATUS", "0");
        env.set("FAKE_SECOND", "");
    }
    void answer(const std::string &path, int status) {
        setenv("FAKE_ANSWER", path.c_str(), 1);
        setenv("FAKE_STATUS", std::to_string(status).c_str(), 1);
    }
    // The runs so far, each its argument vector.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        std::string text = slurp(log);
        if (text == "<missing>") return out;
        std::vector<std::string> run;
        std::string arg;
        for (char c : text) {
            if (c == '\036') {
                out.push_back(run);
                run.clear();
            } else if (c == 0) {
                run.push_back(arg);
                arg.clear();
            } else {
                arg += c;
            }
        }
        return out;
    }
};

// What a completion heard.
struct heard {
    int calls = 0;
    bool null = false;
    std::string path;
    kui_file_done done() {
        return [this](const char *p) {
            calls++;
            null = !p;
            path = p ? p : "";
        };
    }
};

const char *const nes_patterns[] = {"*.nes"};

std::vector<std::string> args_of(int tool, int kind, const char *title, std::vector<const char *> patterns,
                                 const char *description) {
    std::vector<std::string> args;
    EXPECT_TRUE(kui_picker_dialog_args(tool, kind, title, patterns.empty() ? nullptr : patterns.data(),
                                       (int)patterns.size(), description, &args));
    return args;
}

// ---- The desktop pickers ---------------------------------------------------------------

TEST(DesktopPicker, TheTitleReachesZenityAsOneArgumentAndNoShellRuns) {
    fake_tool zenity("zenity");
    temp_dir work;
    cwd_scope in(work.path);
    const char *title = "x\"; touch p; \"";
    zenity.answer("/games/Voltan Rising.NES", 0);
    heard h;
    kui_request_open_file(nullptr, title, {"*.nes"}, "NES image", h.done());
    EXPECT_EQ(h.calls, 1);
    EXPECT_FALSE(h.null);
    EXPECT_EQ(h.path, "/games/Voltan Rising.NES");  // the line break stripped, the blank kept
    auto runs = zenity.runs();
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> want = {"--file-selection", std::string("--title=") + title,
                                     "--file-filter=NES image | *.nes *.NES"};
    EXPECT_EQ(runs[0], want);
    EXPECT_FALSE(plat_file_exists((work / "p").c_str()));
    EXPECT_FALSE(kui_picker().open);
}

TEST(DesktopPicker, CancelFailureAndNoToolOrDisplay) {
    fake_tool zenity("zenity");
    kui_picker_fallback_used = false;
    {
        // Exit 1: the user cancelled; the completion hears null once.
        zenity.answer("", 1);
        heard h;
        kui_request_open_file(nullptr, nullptr, {}, nullptr, h.done());
        EXPECT_EQ(h.calls, 1);
        EXPECT_TRUE(h.null);
        EXPECT_FALSE(kui_picker().open);
        EXPECT_FALSE(kui_picker_fallback_used);
        // Exit 0 with no answer is a cancel too.
        zenity.answer("", 0);
        kui_request_folder(nullptr, nullptr, h.done());
        EXPECT_EQ(h.calls, 2);
        EXPECT_TRUE(h.null);
    }
    {
        // Any other status: the built-in browser takes the request.
        zenity.answer("/ignored", 255);
        heard h;
        kui_request_open_file(nullptr, "Pick", {"*.nes"}, nullptr, h.done());
        EXPECT_EQ(h.calls, 0);
        EXPECT_TRUE(kui_picker().open);
        EXPECT_STREQ(kui_picker().title, "Pick");
        EXPECT_TRUE(kui_picker_fallback_used);
        EXPECT_TRUE(kui_picker_native_failed());
        kui_picker_cancel();
        EXPECT_EQ(h.calls, 1);
        EXPECT_TRUE(h.null);
    }
    size_t runs = zenity.runs().size();
    for (int variant = 0; variant < 2; variant++) {
        env_scope env;
        if (variant == 0) env.set("DISPLAY", nullptr);  // a tool but no display
        else env.set("PATH", (zenity.dir / "empty").c_str());  // a display but no tool
        SCOPED_TRACE(variant == 0 ? "no display" : "no tool");
        EXPECT_EQ(kui_picker_tool(), KUI_TOOL_NONE);
        heard h;
        kui_request_save_file(nullptr, nullptr, {}, nullptr, h.done());
        EXPECT_TRUE(kui_picker().open);
        EXPECT_EQ(kui_picker().kind, KUI_FILE_SAVE);
        EXPECT_STREQ(kui_picker().title, "Save file");
        kui_picker_cancel();
        EXPECT_EQ(h.calls, 1);
        char out[64];
        EXPECT_EQ(kui_pick_folder(nullptr, out, sizeof out), -1);
    }
    {
        // A PATH entry that is relative (or empty) names whatever folder
        // the launcher runs in: a program is never taken from there.
        env_scope env;
        cwd_scope in(zenity.dir / "bin");
        env.set("PATH", ".::bin");
        EXPECT_EQ(kui_picker_tool(), KUI_TOOL_NONE);
    }
    EXPECT_EQ(zenity.runs().size(), runs);  // never started
    // A kind the pickers do not know goes to the browser as well.
    kui_picker_fallback_used = false;
    kui_file_request r;
    r.kind = 3;
    heard h;
    r.on_done = h.done();
    kui_run_file_dialog(nullptr, std::move(r));
    EXPECT_TRUE(kui_picker_fallback_used);
    EXPECT_TRUE(kui_picker().open);
    EXPECT_STREQ(kui_picker().title, "Select file");
    kui_picker_cancel();
    EXPECT_EQ(h.calls, 1);
}

TEST(DesktopPicker, ArgumentVectorsOfEveryKind) {
    using v = std::vector<std::string>;
    EXPECT_EQ(args_of(KUI_TOOL_ZENITY, KUI_FILE_SAVE, nullptr, {"*.mcd"}, "PS1 memory card (.mcd)"),
              (v{"--file-selection", "--save", "--confirm-overwrite", "--title=Save file",
                 "--file-filter=PS1 memory card (.mcd) | *.mcd *.MCD"}));
    EXPECT_EQ(args_of(KUI_TOOL_ZENITY, KUI_FILE_FOLDER, "HD pack", {"*.png"}, nullptr),
              (v{"--file-selection", "--directory", "--title=HD pack"}));
    // No description: the patterns name the filter; mixed case gets all
    // three forms, a "|" in the description cannot end it, and a pattern
    // with a blank is left out.
    EXPECT_EQ(args_of(KUI_TOOL_ZENITY, KUI_FILE_OPEN, "", {"*.Cue", "a b", "*.bin"}, "a|b"),
              (v{"--file-selection", "--title=Select file", "--file-filter=a/b | *.Cue *.cue *.CUE *.bin *.BIN"}));
    EXPECT_EQ(args_of(KUI_TOOL_ZENITY, KUI_FILE_OPEN, "T", {}, "ignored"), (v{"--file-selection", "--title=T"}));
    EXPECT_EQ(args_of(KUI_TOOL_KDIALOG, KUI_FILE_OPEN, "-t", {"*.nes"}, "NES image"),
              (v{"--title=-t", "--getopenfilename", ".", "NES image (*.nes *.NES)"}));
    EXPECT_EQ(args_of(KUI_TOOL_KDIALOG, KUI_FILE_SAVE, nullptr, {}, nullptr),
              (v{"--title=Save file", "--getsavefilename", "."}));
    EXPECT_EQ(args_of(KUI_TOOL_KDIALOG, KUI_FILE_FOLDER, nullptr, {"*.x"}, nullptr),
              (v{"--title=Select folder", "--getexistingdirectory", "."}));
    // kdialog reads a positional value beginning with "-" as an option.
    std::vector<std::string> args;
    const char *const pats[] = {"*.nes"};
    EXPECT_FALSE(kui_picker_dialog_args(KUI_TOOL_KDIALOG, KUI_FILE_OPEN, "t", pats, 1, "--help", &args));
    EXPECT_TRUE(args.empty());
    const char *const dash[] = {"-x"};
    EXPECT_FALSE(kui_picker_dialog_args(KUI_TOOL_KDIALOG, KUI_FILE_OPEN, "t", dash, 1, nullptr, &args));
    // The warning boxes: zenity's text is no markup.
    EXPECT_TRUE(kui_picker_warning_args(KUI_TOOL_ZENITY, "<b>T</b>", "a & b", &args));
    EXPECT_EQ(args, (v{"--warning", "--no-markup", "--title=<b>T</b>", "--text=a & b"}));
    EXPECT_TRUE(kui_picker_warning_args(KUI_TOOL_KDIALOG, nullptr, "-x", &args));
    EXPECT_EQ(args, (v{"--title=Select file", "--sorry=-x"}));
}

// The Windows dialog's file types: the same patterns in one row, joined by
// ";" (the dialog compares names without case, so no case forms), labelled
// by the description or else the patterns; a pattern the row cannot carry
// is left out, and no usable pattern gives no row.
TEST(DesktopPicker, WindowsFileTypes) {
    auto rows_of = [](std::vector<const char *> patterns, const char *description) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const kui_file_type_row &r :
             kui_picker_file_types(patterns.empty() ? nullptr : patterns.data(), (int)patterns.size(), description))
            out.push_back({r.label, r.spec});
        return out;
    };
    using rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(rows_of({"*.nes", "*.NES", "*.fds"}, "NES image"), (rows{{"NES image", "*.nes;*.NES;*.fds"}}));
    EXPECT_EQ(rows_of({"*.Cue", "a b", "*.x;*.y", "", "*.bin"}, nullptr), (rows{{"*.Cue *.bin", "*.Cue;*.bin"}}));
    EXPECT_EQ(rows_of({"*.rom"}, "line\nbreak"), (rows{{"line break", "*.rom"}}));
    EXPECT_EQ(rows_of({}, "ignored"), rows{});
    EXPECT_EQ(rows_of({"a b"}, "ignored"), rows{});
    EXPECT_STREQ(kui_picker_tool_name(KUI_TOOL_WINDOWS), "windows");
}

TEST(DesktopPicker, KdialogOnKdeAndItsRefusals) {
    fake_tool kdialog("kdialog");
    std::string zenity_path = kdialog.dir / "bin/zenity";
    put_file(zenity_path, "#!/bin/sh\nexit 3\n");
    chmod(zenity_path.c_str(), 0755);
    EXPECT_EQ(kui_picker_tool(), KUI_TOOL_ZENITY);  // zenity first elsewhere
    env_scope env;
    env.set("XDG_CURRENT_DESKTOP", "KDE");
    std::string path;
    EXPECT_EQ(kui_picker_tool(&path), KUI_TOOL_KDIALOG);
    EXPECT_EQ(path, kdialog.dir / "bin/kdialog");
    kdialog.answer("/roms/game.nes", 0);
    heard h;
    kui_request_open_file(nullptr, "Game", {"*.nes"}, "NES image", h.done());
    EXPECT_EQ(h.path, "/roms/game.nes");
    // A description that kdialog would take for an option: the browser.
    kui_request_open_file(nullptr, "Game", {"*.nes"}, "-rf", h.done());
    EXPECT_TRUE(kui_picker().open);
    kui_picker_cancel();
    EXPECT_EQ(h.calls, 2);
    auto runs = kdialog.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"--title=Game", "--getopenfilename", ".", "NES image (*.nes *.NES)"}));
}

TEST(DesktopPicker, TheTypeCheckOfAnOpenedFile) {
    fake_tool zenity("zenity");
    struct row {
        const char *path;
        std::vector<const char *> patterns;
        int refused;
    } rows[] = {
        {"/discs/Disc.CUE", {"*.cue"}, 0},      // case ignored
        {"/a/a.tar.gz", {"*.tar.gz"}, 1},       // only the text from the last "." counts
        {"/a/b.gz", {"*.bin", "*.gz"}, 0},      // any pattern in the list
        {"/a/README", {"*.bin"}, 1},            // no extension
        {"/a/README", {"*"}, 0},                // "*" takes anything
        {"/a/x.bin", {"*.*"}, 0},
        {"/a/x.bin", {}, 0},                    // no patterns
        {"C:\\roms\\X.Bin", {"*.bin"}, 0},      // either separator
        {"/a.bin/file", {"*.bin"}, 1},          // a folder's extension is no file's
        {"/a/x.bin", {"bin", "*.", nullptr, ""}, 1},  // patterns that never match
        {"", {"*.bin"}, 1},
    };
    int warnings = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        char path[64];
        snprintf(path, sizeof path, "%s", r.path);
        int got = kui_pick_check_filter("Select BIOS", r.patterns.empty() ? nullptr : r.patterns.data(),
                                        (int)r.patterns.size(), path);
        EXPECT_EQ(got, r.refused);
        if (r.refused) {
            warnings++;
            EXPECT_STREQ(path, "");
        } else {
            EXPECT_STREQ(path, r.path);
        }
    }
    auto runs = zenity.runs();
    ASSERT_EQ((int)runs.size(), warnings);
    EXPECT_EQ(runs[0], (std::vector<std::string>{
                           "--warning", "--no-markup", "--title=Select BIOS",
                           "--text=That file type is not allowed for this picker.\nPlease choose a file matching the "
                           "filter (for PlayStation discs, select the .cue sheet)."}));

    // Refused in the dialog: the completion hears null. A save is not
    // checked.
    zenity.answer("/a/readme.txt", 0);
    heard h;
    kui_request_open_file(nullptr, nullptr, {"*.nes"}, nullptr, h.done());
    EXPECT_TRUE(h.null);
    kui_request_save_file(nullptr, nullptr, {"*.nes"}, nullptr, h.done());
    EXPECT_EQ(h.path, "/a/readme.txt");
    EXPECT_EQ(h.calls, 2);
}

TEST(DesktopPicker, ALongPathIsNoChoiceAndARequestFromACompletionWorks) {
    fake_tool zenity("zenity");
    // A path that does not fit the launcher's buffer would be cut into
    // another file's name: nothing is chosen, and the user is told.
    zenity.answer("/" + std::string(600, 'a') + ".nes", 0);
    heard h;
    kui_request_open_file(nullptr, nullptr, {}, nullptr, h.done());
    EXPECT_EQ(h.calls, 1);
    EXPECT_TRUE(h.null);
    ASSERT_EQ(zenity.runs().size(), 2u);
    EXPECT_EQ(zenity.runs()[1][0], "--warning");

    // The first completion opens the next request; its own path stays.
    zenity.answer("/first.nes", 0);
    setenv("FAKE_SECOND", "/second.sav", 1);
    heard inner;
    std::string outer_before, outer_after;
    kui_request_open_file(nullptr, "first", {}, nullptr, [&](const char *p) {
        outer_before = p ? p : "(null)";
        kui_request_save_file(nullptr, "second", {}, nullptr, inner.done());
        outer_after = p ? p : "(null)";
    });
    EXPECT_EQ(outer_before, "/first.nes");
    EXPECT_EQ(outer_after, "/first.nes");
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(inner.path, "/second.sav");
}

// ---- The built-in browser's rules ------------------------------------------------------

TEST(BuiltinBrowser, FilterTable) {
    using v = std::vector<std::string>;
    struct row {
        v filters;
        const char *path;
        bool match;
    } rows[] = {
        {{}, "/a/anything", true},
        {{"*.bin"}, "/a/GAME.BIN", true},
        {{"*.bin"}, "/a/game.bin", true},
        {{"*.bin"}, "/a/game.bin.bak", false},
        {{"*.cue"}, "/discs/Disc.CUE", true},
        {{"*.tar.gz"}, "/a/a.tar.gz", true},  // a suffix, unlike the type check
        {{"*.bin"}, "/a/README", false},       // no extension
        {{"*"}, "/a/README", true},
        {{"*.*"}, "/a/README", true},
        {{""}, "/a/README", true},
        {{"readme"}, "/a/README", true},       // no "*": the whole name
        {{"readme"}, "/a/README.md", false},
        {{"*.nes", "*.fds"}, "/a/Disk.FDS", true},
        {{"*.bin"}, "/a.bin/file", false},
    };
    for (const row &r : rows) EXPECT_EQ(kui_picker_filter_match_in(r.filters, r.path), r.match) << r.path;
}

TEST(BuiltinBrowser, OrderFoldersFirstThenNamesIgnoringCase) {
    auto e = [](const char *path, bool folder) { return kui_picker_entry{path, folder}; };
    std::vector<kui_picker_entry> list = {e("/d/c.txt", false), e("/d/b", true), e("/d/B.txt", false),
                                          e("/d/A", true)};
    std::sort(list.begin(), list.end(), kui_picker_entry_less);
    std::vector<std::string> labels;
    for (const auto &x : list) labels.push_back(kui_picker_entry_label(x));
    EXPECT_EQ(labels, (std::vector<std::string>{"[Folder] A", "[Folder] b", "B.txt", "c.txt"}));
    // A prefix comes first; case does not count; bytes above 127 come last.
    EXPECT_TRUE(kui_picker_entry_less(e("/d/GAME.BIN", false), e("/x/game.bin.bak", false)));
    EXPECT_FALSE(kui_picker_entry_less(e("/d/game.bin.bak", false), e("/d/GAME.BIN", false)));
    EXPECT_FALSE(kui_picker_entry_less(e("/d/GAME.BIN", false), e("/d/game.bin", false)));
    EXPECT_FALSE(kui_picker_entry_less(e("/d/game.bin", false), e("/d/GAME.BIN", false)));
    EXPECT_TRUE(kui_picker_entry_less(e("/d/z", false), e("/d/\xc3\xa9", false)));
    EXPECT_TRUE(kui_picker_entry_less(e("/d/zz", true), e("/d/a", false)));

    // The same from a real folder, filtered by the request.
    temp_dir d;
    make_dirs(d / "b");
    make_dirs(d / "A");
    for (const char *f : {"c.txt", "B.txt", "GAME.BIN", "game.bin.bak", "notes.md"}) put_file(d / f, "x");
    kui_file_request r;
    r.default_path = d.path;
    r.filters = {"*.txt", "*.bin"};
    kui_open_builtin_picker(nullptr, std::move(r));
    labels.clear();
    for (const auto &x : kui_picker_listing()) labels.push_back(kui_picker_entry_label(x));
    EXPECT_EQ(labels, (std::vector<std::string>{"[Folder] A", "[Folder] b", "B.txt", "c.txt", "GAME.BIN"}));
    kui_picker_cancel();
    // A folder request lists folders only.
    kui_file_request f;
    f.kind = KUI_FILE_FOLDER;
    f.default_path = d.path;
    kui_open_builtin_picker(nullptr, std::move(f));
    EXPECT_EQ(kui_picker_listing().size(), 2u);
    kui_picker_cancel();
}

TEST(BuiltinBrowser, StartFolder) {
    temp_dir d;
    make_dirs(d / "roms");
    put_file(d / "roms/game.nes", "x");
    put_file(d / "last.nes", "x");
    env_scope env;
    env.set("HOME", (d / "home").c_str());
    env.set("KEST_APPIMAGE_PATH", nullptr);
    auto model = std::make_unique<kui_model>();
    snprintf(model->game_path, sizeof model->game_path, "%s", (d / "last.nes").c_str());

    // A default path that names a file: its folder, the file in the field
    // (but not for a folder request).
    for (int kind : {KUI_FILE_OPEN, KUI_FILE_SAVE, KUI_FILE_FOLDER}) {
        kui_file_request r;
        r.kind = kind;
        r.default_path = d / "roms/game.nes";
        kui_open_builtin_picker(model.get(), std::move(r));
        EXPECT_STREQ(kui_picker().folder, (d / "roms").c_str());
        EXPECT_STREQ(kui_picker().name, kind == KUI_FILE_FOLDER ? "" : (d / "roms/game.nes").c_str());
        EXPECT_TRUE(kui_picker().focus_name);
        kui_picker_cancel();
    }
    struct row {
        std::string default_path;
        bool with_game;
        std::string appimage;
        std::string want;
    } rows[] = {
        {d / "roms", true, "", d / "roms"},                     // a folder as given
        {d / "missing.nes", true, "", d / "last.nes"},          // the model's game file
        {"", false, d / "roms/app.AppImage", d / "roms"},       // the AppImage's folder
        {"", false, "/no/such/app.AppImage", d / "home"},       // HOME, unchecked
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.default_path);
        env_scope e;
        e.set("KEST_APPIMAGE_PATH", r.appimage.empty() ? nullptr : r.appimage.c_str());
        if (!r.with_game) model->game_path[0] = 0;
        EXPECT_EQ(kui_picker_start_folder(model.get(), r.default_path.c_str()), r.want);
    }
    // Without HOME: the working folder; a start that is no folder opens
    // there too.
    env.set("HOME", nullptr);
    cwd_scope in(d / "roms");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(kui_picker_start_folder(nullptr, ""), cwd);
    env.set("HOME", (d / "home").c_str());  // does not exist
    kui_open_builtin_picker(nullptr, kui_file_request());
    EXPECT_STREQ(kui_picker().folder, cwd);
    kui_picker_cancel();
}

// The launcher's font cache goes to the player's cache folder: an absolute
// $XDG_CACHE_HOME, else ~/.cache; never beside the program (a package's
// folder may not be the player's to write) nor among the saves.
TEST(LauncherFiles, TheFontCacheGoesToThePlayersCacheFolder) {
    struct row {
        const char *xdg, *home, *folder;
    } rows[] = {
        {"/var/cache/me", "/home/me", "/var/cache/me/Tobrin"},
        {nullptr, "/home/me", "/home/me/.cache/Tobrin"},
        {"", "/home/me", "/home/me/.cache/Tobrin"},
        {"relative/cache", "/home/me", "/home/me/.cache/Tobrin"},
        {nullptr, nullptr, ""},
        {nullptr, "relative/home", ""},
    };
    for (const row &r : rows) {
        env_scope env;
        env.set("XDG_CACHE_HOME", r.xdg);
        env.set("HOME", r.home);
        EXPECT_EQ(kui_atlas_user_cache_folder(), r.folder) << (r.xdg ? r.xdg : "(unset)") << ", "
                                                           << (r.home ? r.home : "(unset)");
    }
}

// A chosen name with control characters goes into the one-line File field
// escaped as the list shows it (a raw line feed cut the path there), and
// the field still stands for the file itself; so does the escaped text
// typed again, and a name filled in from the start.
TEST(BuiltinBrowser, AChosenNameWithALineFeedIsEscapedInTheFileField) {
    temp_dir d;
    const std::string odd = d / "two\nlines\x1b[31m \\ .nes";
    put_file(odd, "NES\x1a");
    kui_file_request r;
    r.filters = {"*.nes"};
    r.default_path = d.path;
    kui_open_builtin_picker(nullptr, std::move(r));
    kui_picker_state &st = kui_picker();
    const auto &list = kui_picker_listing();
    ASSERT_EQ(list.size(), 1u);
    kui_picker_choose_entry(list[0]);
    const std::string shown = d.path + "/two\\nlines\\x1b[31m \\\\ .nes";
    EXPECT_EQ(std::string(st.name), shown);
    EXPECT_EQ(strchr(st.name, '\n'), nullptr);
    EXPECT_EQ(kui_picker_name_path(), odd);
    std::string path;
    ASSERT_TRUE(kui_picker_accept(&path)) << st.message;
    EXPECT_EQ(path, odd);
    // Typed again by hand, relative to the folder.
    snprintf(st.name, sizeof st.name, "%s", "two\\nlines\\x1b[31m \\\\ .nes");
    ASSERT_TRUE(kui_picker_accept(&path)) << st.message;
    EXPECT_EQ(path, odd);
    kui_picker_cancel();
    // A request that starts on the file fills the field the same way.
    kui_file_request again;
    again.filters = {"*.nes"};
    again.default_path = odd;
    kui_open_builtin_picker(nullptr, std::move(again));
    EXPECT_EQ(std::string(kui_picker().name), shown);
    ASSERT_TRUE(kui_picker_accept(&path)) << kui_picker().message;
    EXPECT_EQ(path, odd);
    kui_picker_cancel();
}

// The escapes the launcher shows read back as the characters they stand
// for; a backslash before anything else stays.
TEST(BuiltinBrowser, EscapedTextReadsBack) {
    for (const char *raw : {"plain", "a\nb\tc\rd", "back\\slash", "\x1b[31m", "\xE2\x80\xAE rtl",
                            "\xF3\xA0\x80\x81 tag", "\x7f"}) {
        char shown[256];
        ASSERT_TRUE(kui_escape_text(shown, raw));
        EXPECT_EQ(kui_unescape_text(shown), raw) << shown;
    }
    EXPECT_EQ(kui_unescape_text("C:\\q \\z \\u{zz} \\x4"), "C:\\q \\z \\u{zz} \\x4");
}

TEST(BuiltinBrowser, UpHomeAndEntries) {
    temp_dir d;
    make_dirs(d / "a/b");
    put_file(d / "a/b/x.nes", "x");
    env_scope env;
    env.set("HOME", d.path.c_str());
    kui_file_request r;
    r.default_path = d / "a/b/x.nes";
    kui_open_builtin_picker(nullptr, std::move(r));
    kui_picker_state &st = kui_picker();
    kui_picker_up();
    EXPECT_STREQ(st.folder, (d / "a").c_str());
    EXPECT_STREQ(st.name, "");
    const auto &list = kui_picker_listing();
    ASSERT_EQ(list.size(), 1u);
    kui_picker_choose_entry(list[0]);  // into b
    EXPECT_STREQ(st.folder, (d / "a/b").c_str());
    kui_picker_choose_entry(kui_picker_listing()[0]);  // the file
    EXPECT_STREQ(st.name, (d / "a/b/x.nes").c_str());
    EXPECT_STREQ(st.folder, (d / "a/b").c_str());
    // Up from a folder written with a trailing "/" leaves it.
    snprintf(st.folder, sizeof st.folder, "%s/", (d / "a/b").c_str());
    kui_picker_up();
    EXPECT_STREQ(st.folder, (d / "a").c_str());
    // "/" stays "/".
    snprintf(st.folder, sizeof st.folder, "/");
    kui_picker_up();
    EXPECT_STREQ(st.folder, "/");
    kui_picker_up();
    EXPECT_STREQ(st.folder, "/");
    kui_picker_home();
    EXPECT_STREQ(st.folder, d.path.c_str());
    // Enter in the Folder field.
    snprintf(st.folder, sizeof st.folder, "%s", (d / "nope").c_str());
    kui_picker_folder_entered();
    EXPECT_STREQ(st.message, "That folder does not exist or cannot be opened.");
    snprintf(st.folder, sizeof st.folder, "%s", (d / "a").c_str());
    kui_picker_folder_entered();
    EXPECT_STREQ(st.message, "");
    kui_picker_cancel();
}

TEST(BuiltinBrowser, SaveArmsBeforeOverwriting) {
    temp_dir d;
    put_file(d / "save.dat", "old");
    make_dirs(d / "sub");
    heard h;
    kui_file_request r;
    r.kind = KUI_FILE_SAVE;
    r.default_path = d.path;
    r.on_done = h.done();
    kui_open_builtin_picker(nullptr, std::move(r));
    kui_picker_state &st = kui_picker();
    std::string path;
    struct row {
        const char *typed;
        const char *message;
    } refusals[] = {
        {"", "Type a file name to save as."},
        {"sub/", "Type a file name to save as."},
        {"nope/x.dat", "That folder does not exist."},
        {"sub", "That name is a folder. Type a file name to save as."},
    };
    for (const row &x : refusals) {
        snprintf(st.name, sizeof st.name, "%s", x.typed);
        EXPECT_FALSE(kui_picker_accept(&path)) << x.typed;
        EXPECT_STREQ(st.message, x.message) << x.typed;
    }
    EXPECT_STREQ(kui_picker_main_label(), "Save here");
    snprintf(st.name, sizeof st.name, "save.dat");
    EXPECT_FALSE(kui_picker_accept(&path));
    EXPECT_STREQ(st.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_STREQ(kui_picker_main_label(), "Overwrite");
    kui_picker_name_edited();  // an edit disarms
    EXPECT_STREQ(kui_picker_main_label(), "Save here");
    EXPECT_FALSE(kui_picker_accept(&path));
    ASSERT_TRUE(kui_picker_accept(&path));
    EXPECT_EQ(path, d / "save.dat");
    // A new name in the shown folder, or a full path, finishes at once.
    snprintf(st.name, sizeof st.name, "new.dat");
    ASSERT_TRUE(kui_picker_accept(&path));
    EXPECT_EQ(path, d / "new.dat");
    snprintf(st.name, sizeof st.name, "%s", (d / "sub/n.dat").c_str());
    ASSERT_TRUE(kui_picker_accept(&path));
    EXPECT_EQ(path, d / "sub/n.dat");
    EXPECT_EQ(h.calls, 0);
    kui_picker_finish(path.c_str());
    EXPECT_EQ(h.path, d / "sub/n.dat");
    EXPECT_FALSE(st.open);
}

TEST(BuiltinBrowser, TypedPathsGiveAMessageNeverAnEmptyChoice) {
    temp_dir d;
    make_dirs(d / "roms");
    put_file(d / "roms/game.nes", "x");
    put_file(d / "roms/notes.txt", "x");
    heard h;
    kui_file_request r;
    r.default_path = d / "roms";
    r.filters = {"*.nes"};
    r.filter_description = "NES image (.nes)";
    r.on_done = h.done();
    kui_open_builtin_picker(nullptr, std::move(r));
    kui_picker_state &st = kui_picker();
    std::string path;
    struct row {
        std::string typed;
        const char *message;
    } refusals[] = {
        {"", "Select an existing file matching: NES image (.nes)"},
        {d / "missing/game.nes", "That folder does not exist."},
        {d / "roms/other.nes", "Select an existing file matching: NES image (.nes)"},
        {d / "roms/notes.txt", "Select an existing file matching: NES image (.nes)"},
        {d / "roms", "Select an existing file matching: NES image (.nes)"},
    };
    for (const row &x : refusals) {
        snprintf(st.name, sizeof st.name, "%s", x.typed.c_str());
        EXPECT_FALSE(kui_picker_accept(&path)) << x.typed;
        EXPECT_STREQ(st.message, x.message) << x.typed;
    }
    // A name typed alone belongs to the shown folder.
    snprintf(st.name, sizeof st.name, "game.nes");
    ASSERT_TRUE(kui_picker_accept(&path));
    EXPECT_EQ(path, d / "roms/game.nes");
    // A file that cannot be read (a user other than root cannot).
    chmod((d / "roms/game.nes").c_str(), 0);
    FILE *probe = fopen((d / "roms/game.nes").c_str(), "rb");
    if (!probe) {
        EXPECT_FALSE(kui_picker_accept(&path));
        EXPECT_STREQ(st.message, "That file cannot be read: Permission denied.");
    } else {
        fclose(probe);
    }
    chmod((d / "roms/game.nes").c_str(), 0644);

    // A folder request: a missing folder is refused.
    kui_file_request f;
    f.kind = KUI_FILE_FOLDER;
    f.default_path = d.path;
    f.on_done = h.done();
    kui_open_builtin_picker(nullptr, std::move(f));
    EXPECT_EQ(h.calls, 1);  // the open request heard its cancel
    EXPECT_TRUE(h.null);
    snprintf(st.folder, sizeof st.folder, "%s", (d / "gone").c_str());
    EXPECT_FALSE(kui_picker_accept(&path));
    EXPECT_STREQ(st.message, "Open an existing folder first.");
    st.folder[0] = 0;
    EXPECT_FALSE(kui_picker_accept(&path));
    snprintf(st.folder, sizeof st.folder, "%s", (d / "roms").c_str());
    ASSERT_TRUE(kui_picker_accept(&path));
    EXPECT_EQ(path, d / "roms");
    EXPECT_EQ(h.calls, 1);
    kui_picker_cancel();
    EXPECT_EQ(h.calls, 2);
}

TEST(BuiltinBrowser, OneCompletionPerRequestAndARequestFromACompletion) {
    temp_dir d;
    heard first, second;
    kui_file_request a;
    a.default_path = d.path;
    a.on_done = [&](const char *p) {
        first.done()(p);
        // Opened from the completion: the state was reset before the call.
        kui_file_request b;
        b.title = "Second";
        b.default_path = d.path;
        b.on_done = second.done();
        kui_open_builtin_picker(nullptr, std::move(b));
    };
    kui_open_builtin_picker(nullptr, std::move(a));
    kui_picker_finish((d / "x").c_str());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.path, d / "x");
    ASSERT_TRUE(kui_picker().open);
    EXPECT_STREQ(kui_picker().title, "Second");
    // A path that lies in the state itself survives the reset.
    snprintf(kui_picker().name, sizeof kui_picker().name, "%s", (d / "typed").c_str());
    kui_picker_finish(kui_picker().name);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.path, d / "typed");
    EXPECT_FALSE(kui_picker().open);
    kui_picker_cancel();  // nothing open: nothing heard
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

TEST(BuiltinBrowser, TheListingIsReadOnlyWhenTheFolderChanged) {
    temp_dir d;
    for (int i = 0; i < 50; i++) put_file(d / ("f" + std::to_string(i) + ".nes"), "x");
    kui_file_request r;
    r.default_path = d.path;
    kui_open_builtin_picker(nullptr, std::move(r));
    uint64_t reads = kui_picker_listing_reads();
    EXPECT_EQ(kui_picker_listing().size(), 50u);
    for (int frame = 0; frame < 10; frame++) kui_picker_listing();
    EXPECT_EQ(kui_picker_listing_reads(), reads + 1);
    // A new file shows on the next frame.
    put_file(d / "new.nes", "x");
    EXPECT_EQ(kui_picker_listing().size(), 51u);
    EXPECT_EQ(kui_picker_listing_reads(), reads + 2);
    // A folder that cannot be opened lists nothing and says so.
    snprintf(kui_picker().folder, sizeof kui_picker().folder, "%s", (d / "gone").c_str());
    EXPECT_TRUE(kui_picker_listing().empty());
    EXPECT_STREQ(kui_picker().message, "Unable to open this folder.");
    kui_picker_cancel();
}

TEST(BuiltinBrowser, TheCommonRequests) {
    temp_dir d;
    put_file(d / "bios.rom", "x");
    put_file(d / "hint.cue", "x");
    env_scope env;
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    env.set("KEST_DISC_HINT", (d / "hint.cue").c_str());
    auto model = std::make_unique<kui_model>();
    snprintf(model->settings.bios_path, sizeof model->settings.bios_path, "%s", (d / "bios.rom").c_str());
    kui_request_bios_file(model.get(), nullptr, false);
    kui_picker_state &st = kui_picker();
    ASSERT_TRUE(st.open);
    EXPECT_STREQ(st.title, "Select BIOS file");
    EXPECT_EQ(st.filters, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(st.filter_description, "BIOS image (.bin .rom)");
    EXPECT_STREQ(st.name, (d / "bios.rom").c_str());
    kui_picker_cancel();
    const char *const bios[] = {"*.img", nullptr, "*.bin"};
    model->desc.bios_patterns = bios;
    model->desc.bios_pattern_count = 3;
    kui_request_bios_file(model.get(), "Disk BIOS", true);
    EXPECT_EQ(st.filters, (std::vector<std::string>{"*.img", "*.bin"}));
    EXPECT_EQ(st.filter_description, "BIOS image");
    EXPECT_TRUE(st.embedded);
    kui_picker_cancel();

    const char *const games[] = {"*.nes", nullptr};
    kui_file_request g = kui_make_game_file_request(model.get(), nullptr, games, 2, nullptr, false);
    EXPECT_EQ(g.title, "Select game file");
    EXPECT_EQ(g.filters, (std::vector<std::string>{"*.nes"}));
    EXPECT_EQ(g.default_path, d / "hint.cue");  // no game file: the hint
    snprintf(model->game_path, sizeof model->game_path, "%s", (d / "bios.rom").c_str());
    EXPECT_EQ(kui_make_game_file_request(model.get(), "T", nullptr, 0, "d", false).default_path, d / "bios.rom");
    kui_request_bios_file(nullptr, nullptr, false);
    kui_request_game_file(nullptr, nullptr, nullptr, 0, nullptr, false);
    EXPECT_FALSE(st.open);
}

// ---- The browser on screen ---------------------------------------------------------------

struct browser_screen : ::testing::Test {
    kui_host_desc desc{};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    screen_kit kit;
    temp_dir d;
    env_scope env;
    std::string pointer;
    void SetUp() override {
        env.set("DISPLAY", nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
        kui_console_preset("nes", &desc);
        desc.title = "Files";
        desc.no_pointer_files = 1;
        kui_launcher_init(model.get(), nullptr, &desc, "/nowhere/missing.nes");
        // The game file chosen is recorded here, not beside the program.
        pointer = d / "rom.cfg";
        model->desc.rom_pointer_file = pointer.c_str();
        make_dirs(d / "roms/saves");
        put_file(d / "roms/Voltan.nes", "x");
        put_file(d / "roms/readme.txt", "x");
        std::string rom = read_file_text(DEMO_ROM);
        put_file(d / "roms/demo.nes", rom);
    }
    static std::string read_file_text(const char *path) {
        std::vector<uint8_t> v = read_bytes(path);
        return std::string(v.begin(), v.end());
    }
    std::function<void()> draw() {
        return [this] { kui_draw_launcher(model.get(), &kit.theme, kit.width, kit.height); };
    }
};

TEST_F(browser_screen, BrowseWithoutADesktopPickerChoosesTheGame) {
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("Browse For ROM", draw())) << kit.labels();
    kui_picker_state &st = kui_picker();
    ASSERT_TRUE(st.open);
    snprintf(st.folder, sizeof st.folder, "%s", (d / "roms").c_str());
    kit.draw_launcher_frames(model.get(), 2);
    const kit_item *folder = kit.find("[Folder] saves");
    const kit_item *game = kit.find("Voltan.nes");
    ASSERT_NE(folder, nullptr) << kit.labels();
    ASSERT_NE(game, nullptr) << kit.labels();
    EXPECT_EQ(kit.find("readme.txt"), nullptr);  // the NES patterns
    EXPECT_LT(folder->rect.y0, game->rect.y0);
    const kit_item *use = kit.find("Use selected file");
    ASSERT_NE(use, nullptr) << kit.labels();
    EXPECT_FLOAT_EQ(use->rect.width(), 180);
    EXPECT_FLOAT_EQ(kit.find("Cancel")->rect.width(), 110);
    EXPECT_NE(kit.find("Up"), nullptr);
    EXPECT_NE(kit.find("Home"), nullptr);
    // Inside the modal: 720 wide at the window's centre.
    EXPECT_GE(folder->rect.x0, (kit.width - 720) / 2.0f);
    EXPECT_LE(kit.find("Cancel")->rect.x1, (kit.width + 720) / 2.0f);

    // A click on the file fills the File field; the main button chooses it.
    ASSERT_TRUE(kit.click("demo.nes", draw())) << kit.labels();
    EXPECT_STREQ(st.name, (d / "roms/demo.nes").c_str());
    ASSERT_TRUE(kit.click("Use selected file", draw()));
    EXPECT_FALSE(st.open);
    EXPECT_STREQ(model->game_path, (d / "roms/demo.nes").c_str());
    EXPECT_TRUE(model->game_selected);
    kit.draw_launcher_frames(model.get(), 2);
    EXPECT_EQ(kit.find("Use selected file"), nullptr);
}

TEST_F(browser_screen, AFolderClickCancelAndTheBuiltInButton) {
    std::string game_before = model->game_path;
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("Browse For ROM (built-in)", draw())) << kit.labels();
    kui_picker_state &st = kui_picker();
    ASSERT_TRUE(st.open);
    EXPECT_STREQ(st.title, "Select ROM");
    snprintf(st.folder, sizeof st.folder, "%s", (d / "roms").c_str());
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("[Folder] saves", draw())) << kit.labels();
    EXPECT_STREQ(st.folder, (d / "roms/saves").c_str());
    ASSERT_TRUE(kit.click("Up", draw()));
    EXPECT_STREQ(st.folder, (d / "roms").c_str());
    // The main button with nothing chosen keeps the browser open and says why.
    ASSERT_TRUE(kit.click("Use selected file", draw()));
    EXPECT_TRUE(st.open);
    EXPECT_EQ(std::string(st.message), "Select an existing file matching: " + st.filter_description);
    ASSERT_TRUE(kit.click("Cancel", draw()));
    EXPECT_FALSE(st.open);
    EXPECT_EQ(model->game_path, game_before);
}

}  // namespace
