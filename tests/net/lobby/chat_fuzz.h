// One fuzz input through the chat filter (in buffers of several sizes), the
// chat report builder or the reader of the account server's replies. The first byte picks the target. Returns false when a
// result breaks an invariant (the sanitizers catch the rest).
#pragma once

#include <cstddef>
#include <cstdint>

enum chat_fuzz_target { CHAT_FUZZ_FILTER, CHAT_FUZZ_REPORT, CHAT_FUZZ_ACCOUNT_REPLY, CHAT_FUZZ_TARGETS };

bool chat_fuzz_one(const uint8_t *data, size_t size);
