// libFuzzer target for what the lobby server sends (see lobby.cmake):
//   CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_lobby && build/fuzz/tests/net/lobby/fuzz_lobby -max_len=5000
// The first byte of an input picks the reader (frames, Upgrade answer, JSON
// readers, match caps, dispatcher).
#include <cstdlib>

#include "lobby_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!lobby_fuzz_one(data, size)) abort();
    return 0;
}
