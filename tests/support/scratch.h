// Scratch folders and whole-file reads for tests that write files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plat.h"

// A fresh folder under the temporary folder, removed with everything in it
// at scope end. A folder that cannot be made fails the test at once instead
// of letting it write beside the working folder.
struct temp_dir {
    std::string path;
    temp_dir() {
        char made[4096], msg[512];
        if (plat_make_private_dir("tobrin-test-", made, sizeof made, msg, sizeof msg)) path = made;
        else ADD_FAILURE() << "cannot make a scratch folder: " << msg;
    }
    ~temp_dir() {
        if (!path.empty()) plat_remove_tree(path.c_str());
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Makes a folder and its parents; fails the test when that cannot be done.
inline void make_dirs(const std::string &path) {
    char msg[256];
    EXPECT_TRUE(plat_make_dirs(path.c_str(), msg, sizeof msg)) << path << ": " << msg;
}

// A file's bytes, or an empty vector when it cannot be read.
inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::vector<uint8_t> v;
    char msg[256];
    if (!plat_read_file(path.c_str(), v, msg, sizeof msg)) v.clear();
    return v;
}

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
