// The whole program's launcher under an X server of its own: Xvfb on a free
// display (pinned to 1280 x 1024 at 96 DPI, so that the UI scale is 1),
// ended by its process id; the program hard-linked into a scratch folder
// with the build's assets beside it, driven by LNG_SCRIPT, its shots
// collected from the folder. Tests skip with a message without Xvfb.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"
#include "support/xvfb.h"
#include "window/window_process.h"

inline std::string kit_find_tool(const char *name) { return support_find_tool(name); }
using kit_xvfb = support_xvfb;

// One program folder: the program and a link to the build's assets.
struct kit_program_dir {
    temp_dir dir;
    std::string exe;
    kit_program_dir(const std::string &program, const std::string &assets) {
        exe = window_program_in(program, dir);
        if (symlink(assets.c_str(), (dir / "assets").c_str()) != 0) ADD_FAILURE() << "cannot link " << assets;
    }
    std::string operator/(const std::string &name) const { return dir / name; }
};

// A launcher run in this process keeps its font cache in a folder of the
// tests' own, never in the cache folder of the user who runs them (runs
// started with window_start get one in their own folder).
inline void kit_private_font_cache() {
    static temp_dir cache;
    setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
}

// The environment of a launcher run on `display`: X11 named outright, no
// sound card, the leak checker off for the X11 and GL libraries' own
// blocks, and no desktop file picker on PATH whatever the machine has
// installed (the launcher's own browser serves, and the dashboard says so).
inline std::vector<std::string> kit_launcher_env(const std::string &display, std::vector<std::string> extra = {}) {
    std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                    "TOBRIN_NO_LAUNCHER=", "LSAN_OPTIONS=detect_leaks=0",
                                    "PATH=/nonexistent-tobrin-test-path"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Seconds on the monotonic clock.
inline double kit_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Seconds from `start` (kit_now) until `line` shows in the file, polled
// every `poll_ms` milliseconds; -1 after 60 s.
inline double kit_seconds_until(const std::string &path, const std::string &line, double start, int poll_ms) {
    while (kit_now() - start < 60) {
        if (slurp(path).find(line) != std::string::npos) return kit_now() - start;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    return -1;
}

// The machine's load averages over 1, 5 and 15 minutes, for a benchmark to
// print beside its figures.
inline std::string kit_load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The lines of `text` that begin with `prefix`.
inline std::vector<std::string> kit_lines_with(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}
