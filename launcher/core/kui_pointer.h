// Pointer files: small text files whose first line names a file the user
// chose ("rom.cfg", "disc.cfg", "bios.cfg" and the host's own game pointer).
// Every failure to read or write one is silent: they are a convenience.
#pragma once

#include <cstddef>

struct kui_model;
struct kui_host_desc;

// The executable's folder is injectable, so that tests never write beside
// their binary; null restores the running executable's folder. The working
// folder is the process's own.
void kui_cfg_set_exe_dir(const char *dir);

bool kui_cfg_find_game_path(const kui_host_desc *desc, const char *initial, char *out, size_t size);
bool kui_cfg_read_pointer(const char *name, char *out, size_t size);
void kui_cfg_write_pointer(const char *folder, const char *name, const char *value);
void kui_cfg_publish_selection(kui_model *m);
bool kui_exe_dir(char *out, size_t size);
// A whole file into a malloc'd buffer the caller frees (one byte for an
// empty file); regular files of at most `max_size` bytes only.
bool kui_read_file(const char *path, unsigned char **data, size_t *size, size_t max_size);
