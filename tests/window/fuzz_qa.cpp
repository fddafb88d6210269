// libFuzzer target for the QA server's framing, dispatch and fields (see qa.cmake):
//   CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_qa && build/fuzz/tests/window/fuzz_qa -max_len=20000
#include <cstdlib>

#include "qa_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!qa_fuzz::one(data, size)) abort();
    return 0;
}
