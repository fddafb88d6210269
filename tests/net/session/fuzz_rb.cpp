// libFuzzer target for the rollback driver's handling of episode and digest
// messages (see rollback.cmake):
//   CXX=clang++ CC=clang cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_rb && build/fuzz/tests/net/session/fuzz_rb -max_len=2000
#include <cstdlib>

#include "rb_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!rb_fuzz_one(data, size)) abort();
    return 0;
}
