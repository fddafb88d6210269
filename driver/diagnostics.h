// Diagnostics: the session log and the error path shared by every component.
#pragma once

// One "[diagnostics] " line in the session log (nothing when none is open).
void diagnostics_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// An error for the user: to stderr, and once to the session log when open.
void diagnostics_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The catalog may switch the session log on or off.
void diagnostics_apply_switch();
// Records the process's exit status with the frame, cycle count and PC.
void diagnostics_exit_line(int code);
