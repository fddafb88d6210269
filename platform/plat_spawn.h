// Programs started without waiting for them, and a look at who may read a
// file: what opening a web page and keeping a credential need.
#pragma once

#include <cstdint>

// Starts `argv` (argv[0] searched on PATH, a null entry last) without waiting
// for it and without a shell: its id, or -1 when it could not be started.
int64_t plat_start_program(const char *const *argv);
// Collects a started program's end without waiting: true once it has ended
// (or for an id that is no child).
bool plat_reap_program(int64_t id);
// 1 when users other than the owner may read or write the file, 0 when not,
// -1 when it cannot be looked at.
int plat_file_open_to_others(const char *path);
