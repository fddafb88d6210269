// libFuzzer target for the signal texts and the mod transfer's header (see
// lobby.cmake); built like fuzz_lobby:
//   ninja -C build/fuzz fuzz_signal && build/fuzz/tests/net/lobby/fuzz_signal -max_len=4000
#include <cstdlib>

#include "signal_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!signal_fuzz_one(data, size)) abort();
    return 0;
}
