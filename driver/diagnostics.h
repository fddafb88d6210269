// Diagnostics: the session log and the error path shared by every component.
//
// A session log opens when the mod catalog switches it on (the developer
// feature "diagnostics" of "tobrin.developer.diagnostics", or a package that
// uses the trusted plug-in "tobrin.diagnostics"). It holds facts about the
// machine and the build, the components' own lines, a heartbeat of the
// emulation, the exit status, and when the program crashes a CRASH line with
// a crash report beside the log (the log's name with ".crash"), and on Windows
// a minidump (".dmp") that a debugger opens.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/plat_format.h"

struct kui_mods_provider;

// Opens a new session log (true when one is open afterwards).
bool diagnostics_start();
void diagnostics_stop();
bool diagnostics_is_open();
// The catalog may switch the session log on or off.
void diagnostics_apply_switch();

// One "[diagnostics] " line in the session log (nothing when none is open).
void diagnostics_log(const char *format, ...) PLAT_PRINTF(1, 2);
// An error for the user: to stderr, and once to the session log when open.
void diagnostics_error(const char *format, ...) PLAT_PRINTF(1, 2);
// The emulation's position after each frame; a line at frame 1 and every 300th.
void diagnostics_heartbeat(uint64_t frame, uint64_t cycles, uint16_t pc);
// Records the process's exit status with the last heartbeat's position.
void diagnostics_exit_line(int code);

// A copy of the catalog's table whose PLAY and feature switch also write
// their lines and apply the switch; null for null. The copy lives until the
// next call.
const kui_mods_provider *diagnostics_wrap_catalog_ops(const kui_mods_provider *ops);
// One "enabled mod" line per enabled feature.
void diagnostics_log_mods();

// The log's and the crash report's paths while a log is open (else "").
const char *diagnostics_log_path();
const char *diagnostics_report_path();

// Pieces of the start-up, open for tests: the exclusive creation of the log
// in the first folder that works (descriptor or −1), and pointing a
// terminal (or closed) standard stream at the log.
int diagnostics_open_file();
void diagnostics_redirect_stream(FILE *stream, int log_fd, int *saved);
