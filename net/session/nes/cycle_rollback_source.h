// A CYCSTATE buffer made as it is read, the form in which the rollback ring
// hands a packed snapshot to the machine's state loader. It stands on its own
// so that the loader (in the driver) takes it without the rest of rollback.
#pragma once

#include <cstddef>
#include <cstdint>

// `bytes` has the buffer's `length` bytes at their offsets, but only those
// that `view` made are there. `copy` writes bytes of the buffer straight to
// where the machine keeps them, so a restore passes over the bulk of a state
// once. Both take ranges within the buffer and cannot fail: the packed form
// is checked whole before a restore reads it.
struct cycle_rollback_source {
    void *user;
    const uint8_t *bytes;
    size_t length;
    void (*view)(void *user, size_t offset, size_t n);
    void (*copy)(void *user, size_t offset, size_t n, void *dst);
};
