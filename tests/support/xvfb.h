// An X server of a test's own: Xvfb on a free display it picks itself
// (-displayfd; TOBRIN_XVFB_DISPLAYS names the displays it may take instead),
// 1280 x 1024 at 96 DPI so that the launcher's UI scale is 1,
// ended with the object. `display` stays empty when Xvfb is missing or did
// not start, and the tests skip with a message then.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The full path of the program `name` on PATH, or "" when there is none.
inline std::string support_find_tool(const char *name) {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

struct support_xvfb {
    pid_t pid = -1;
    std::string display;  // ":N", empty when the server did not start
    // A machine shared by several test runs can give this one its own
    // display numbers: TOBRIN_XVFB_DISPLAYS="960-969" takes the first of
    // them whose server starts, in place of any free one.
    support_xvfb() {
        int first = -1, last = -1;
        const char *range = getenv("TOBRIN_XVFB_DISPLAYS");
        if (range && sscanf(range, "%d-%d", &first, &last) == 2 && first >= 0 && last >= first) {
            for (int n = first; n <= last && display.empty(); n++) start(n);
        } else {
            start(-1);
        }
    }
    // Starts the server on display `number` (-1: a free one it picks).
    void start(int number) {
        std::string program = support_find_tool("Xvfb");
        if (program.empty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // -noreset: a server that resets when its last client leaves refuses
        // a program that connects meanwhile (SDL: "x11 not available").
        std::vector<std::string> args = {program,   "-displayfd", std::to_string(fds[1]),
                                         "-screen", "0",          "1280x1024x24",
                                         "-dpi",    "96",         "-nolisten",
                                         "tcp",     "-noreset"};
        if (number >= 0) args.insert(args.begin() + 1, ":" + std::to_string(number));
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number and a newline once it listens.
        char buf[32] = {};
        size_t got = 0;
        while (pid > 0 && got < sizeof buf - 1) {
            ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0) break;
            got += (size_t)n;
            if (memchr(buf, '\n', got)) break;
        }
        close(fds[0]);
        if (got > 0) {
            display = ":" + std::to_string(atoi(buf));
        } else if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~support_xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    support_xvfb(const support_xvfb &) = delete;
    support_xvfb &operator=(const support_xvfb &) = delete;
};
