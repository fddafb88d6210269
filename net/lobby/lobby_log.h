// The lobby client's log lines: one line each on standard error with the
// prefix "knet_lobby: ", flushed at once. Tests may take the lines instead.
#pragma once

#include "platform/plat_format.h"

void knet_lobby_log(const char *fmt, ...) PLAT_PRINTF(1, 2);

// Receives every line (without the prefix and the line feed) in place of
// standard error; null restores standard error.
typedef void (*knet_lobby_log_sink)(const char *line, void *user);
void knet_lobby_set_log_sink(knet_lobby_log_sink sink, void *user);
