// What the driver's files share among themselves.
#pragma once

#include "net/session/rollback/knet_rb.h"

// A line behind the driver's prefix ("<log_name>: "), to the host's sink or
// standard error.
void knet_rb_log(const knet_rb_driver *d, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// An "rbe:" line, delivered the same way without the prefix.
void knet_rb_log_rbe(const knet_rb_driver *d, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
knet_link_session *knet_rb_link(const knet_rb_driver *d);
// Remote input must not be predicted now: lockstep, or a cooldown after a fork.
bool knet_rb_lockstep_now(const knet_rb_driver *d);
