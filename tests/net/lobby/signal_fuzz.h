// One fuzz input through what the mod transfer reads from other players: the
// "signal" messages the lobby relays (mod requests, refusals and negotiation
// texts, as a host with a published plan) and the transfer's header and
// package as they arrive over the direct link. The first byte picks the
// target. Returns false when a result breaks an invariant (the sanitizers
// catch the rest).
#pragma once

#include <cstddef>
#include <cstdint>

enum signal_fuzz_target { SIGNAL_FUZZ_SIGNAL, SIGNAL_FUZZ_HEADER, SIGNAL_FUZZ_TARGETS };

bool signal_fuzz_one(const uint8_t *data, size_t size);
