// What each system's files of the platform layer give its shared ones.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One whole-file read: a regular file of at most `max_size` bytes, into
// `out`; a PLAT_READ_ result, and the system's error number in `err`.
int plat_system_read_regular(const char *path, uint64_t max_size, std::vector<uint8_t> &out, int *err);

// Whether `path` names a regular file (a link is followed), and the file
// opened for reading, as the system's runtime opens a UTF-8 path.
bool plat_system_is_regular(const char *path);
FILE *plat_system_open_read(const char *path);

// What the shared files give each system's: `rel` split at "/" into plain
// elements; false for an empty path or an empty, "." or ".." element.
bool plat_system_split_plain(const char *rel, std::vector<std::string> &out);

// A replacing write's temporary beside `path`: "<path>.tmp-<pid>-<n>", n in
// 0..99; and the process id a file name of that form carries (up to ten
// digits), 0 for any other name.
std::string plat_system_temporary_name(const char *path, unsigned long pid, unsigned n);
uint64_t plat_system_temporary_owner(const char *name);

// The system's monotonic clock in nanoseconds from its own origin (the
// machine's boot); the shared files move it to the program's start.
uint64_t plat_system_monotonic_ns();
