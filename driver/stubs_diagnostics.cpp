// Stand-ins until the diagnostics module lands: no session log is ever open,
// so errors go to stderr only and log lines go nowhere.
#include <cstdarg>
#include <cstdio>

#include "driver/diagnostics.h"

void diagnostics_log(const char *, ...) {}

void diagnostics_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
}

void diagnostics_apply_switch() {}
void diagnostics_exit_line(int) {}
