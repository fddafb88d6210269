// One fuzz input through the readers of what the lobby server sends: the
// frame parser, the Upgrade answer check, every JSON reader, the match caps
// reader and the dispatcher. The first byte picks the target, the rest is the
// input. Returns false when a result breaks an invariant (the sanitizers catch
// the rest).
#pragma once

#include <cstddef>
#include <cstdint>

enum lobby_fuzz_target {
    LOBBY_FUZZ_FRAMES,
    LOBBY_FUZZ_UPGRADE,
    LOBBY_FUZZ_JSON,
    LOBBY_FUZZ_CAPS,
    LOBBY_FUZZ_DISPATCH,
    LOBBY_FUZZ_TARGETS
};

bool lobby_fuzz_one(const uint8_t *data, size_t size);
