// Scratch folders and whole-file reads for tests that write files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plat.h"

// A fresh folder under /tmp, removed with everything in it at scope end.
struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/tobrin-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// A file's content, or "<missing>" when it cannot be read.
inline std::string slurp(const std::string &path) {
    std::vector<uint8_t> v;
    char msg[256];
    if (!plat_read_file(path.c_str(), v, msg, sizeof msg)) return "<missing>";
    return std::string(v.begin(), v.end());
}

// Write `bytes` as the whole file (nothing when it cannot be opened).
inline void put_file(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
