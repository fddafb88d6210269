// A CYCSTATE buffer made as it is read, the form in which the rollback ring
// hands a packed snapshot to the machine's state loader, and the spans of one
// made without copying its bulk. They stand on their own so that the state
// code (in the driver) takes them without the rest of rollback.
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

// Bytes [offset, offset + n) of a buffer that are the n bytes at `bytes`, a
// block of the machine as it stands, not copied into the buffer: a tick's
// digest and snapshot read them there, one pass over the machine where a
// copy first would be two.
struct cycle_rollback_span {
    size_t offset;
    size_t n;
    const uint8_t *bytes;
};
