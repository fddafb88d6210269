// Programs started without waiting for them, and a look at who may read a
// file: what opening a web page and keeping a credential need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Starts `argv` (argv[0] searched on PATH, a null entry last) without waiting
// for it and without a shell: its id, or -1 when it could not be started.
int64_t plat_start_program(const char *const *argv);
// Runs `argv` (argv[0] a program name searched on PATH, or a path; a null
// entry last) without a shell and waits for it: its standard input is empty,
// its error output dropped, and at most `cap` bytes of its standard output
// land in `out` (the rest is read and dropped, so that it never blocks).
// Returns its exit status, or -1 when it could not be started or was ended
// by a signal.
int plat_run_program_output(const char *const *argv, std::string *out, size_t cap);
// The full path of the program `name` (no "/" in it) in one of PATH's
// absolute folders, or "" when none holds an executable file of that name.
// Relative and empty PATH entries are skipped: a program is never taken
// from whatever folder the process happens to run in.
std::string plat_find_program(const char *name);
// Collects a started program's end without waiting: true once it has ended
// (or for an id that is no child).
bool plat_reap_program(int64_t id);
// 1 when users other than the owner may read or write the file, 0 when not,
// -1 when it cannot be looked at.
int plat_file_open_to_others(const char *path);
