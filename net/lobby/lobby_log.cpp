// The lobby client's log lines.
#include "net/lobby/lobby_log.h"

#include <cstdarg>
#include <cstdio>

namespace {
knet_lobby_log_sink log_sink;
void *log_user;
}  // namespace

void knet_lobby_set_log_sink(knet_lobby_log_sink sink, void *user) {
    log_sink = sink;
    log_user = sink ? user : nullptr;
}

void knet_lobby_log(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (log_sink) {
        log_sink(line, log_user);
        return;
    }
    fprintf(stderr, "knet_lobby: %s\n", line);
    fflush(stderr);
}
