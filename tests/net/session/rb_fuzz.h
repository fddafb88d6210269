// One fuzz input against a running match of rollback drivers on toy
// machines. The input is a script of episode and digest messages that the
// harness seals with the match's magic and session (else the trailer check
// stops nearly every input before the driver sees it), each from a sender
// seat the script names (also this seat or one outside the match), with
// fields picked near what the drivers are doing (their epochs, load and
// target ticks, their tips) or at random, mixed with iterations of the host
// loop and time passing. Returns false when a driver breaks an invariant: a
// stage or a deferred follow older than the episode time-out, a replay
// window open while idle, a stage outside the known ones; the sanitizers
// catch the rest.
#pragma once

#include <cstddef>
#include <cstdint>

bool rb_fuzz_one(const uint8_t *data, size_t size);
