// Files for the binding-file tests: writing fixtures, and the two ways a write
// can fail here whoever runs the tests (root included).
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "support/scratch.h"

// While alive, no file of this process may grow past a few bytes: writes fail
// as on a full disk.
struct full_disk {
    rlimit old{};
    void (*old_handler)(int);
    full_disk() {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~full_disk() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
};

// Every temporary name the replacement could pick for `path` is taken.
inline void take_temporaries(const std::string &path) {
    for (int n = 0; n < 100; n++)
        put_file(path + ".tmp-" + std::to_string(plat_process_id()) + "-" + std::to_string(n), "x");
}

// A file over the read cap (sparse, so it costs nothing).
inline void put_huge_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fseek(f, (4L << 20) + 1, SEEK_SET);
    fputc('x', f);
    fclose(f);
}
