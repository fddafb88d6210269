// libFuzzer target for the boot packet and capability checks and the
// scripted-input reader (see nes.cmake):
//   CXX=clang++ CC=clang cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_netplay && build/fuzz/tests/net/session/fuzz_netplay -max_len=1200
#include <cstdlib>

#include "netplay_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!netplay_fuzz_one(data, size)) abort();
    return 0;
}
