// Takes the lobby client's log lines while in scope.
#pragma once

#include <string>
#include <vector>

#include "net/lobby/lobby_log.h"

// The constructor registers `take` with `this` as its user pointer, so the object must outlive
// every logged line. The destructor clears the sink instead of restoring an earlier one, so two of
// these cannot nest.
struct test_log {
    std::vector<std::string> lines;
    test_log() { knet_lobby_set_log_sink(take, this); }
    ~test_log() { knet_lobby_set_log_sink(nullptr, nullptr); }
    static void take(const char *line, void *user) { ((test_log *)user)->lines.push_back(line); }
    bool has(const std::string &part) const {
        for (const std::string &l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string s;
        for (const std::string &l : lines) s += l + "\n";
        return s;
    }
};
