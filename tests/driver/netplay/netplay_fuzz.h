// One fuzz input through what a match takes from its peer before the first
// tick and what it reads from a test file: the boot packet check, the
// capability record check and the scripted-input reader. The first byte
// picks the reader; for packets and records the rest is laid over a valid
// one (so that the checks get past their magic), or taken as it stands.
// Returns false when a result breaks an invariant; the sanitizers catch the
// rest.
#pragma once

#include <cstddef>
#include <cstdint>

bool netplay_fuzz_one(const uint8_t *data, size_t size);
