// libFuzzer target for the peer datagram decoder and the link's handling of
// decoded datagrams (see link.cmake):
//   CXX=clang++ CC=clang cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_link && build/fuzz/tests/net/session/fuzz_link -max_len=4000
#include <cstdlib>

#include "link_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!link_fuzz_one(data, size)) abort();
    return 0;
}
