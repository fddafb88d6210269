// libFuzzer target for the cartridge image parser (see ines.cmake):
//   CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_ines && build/fuzz/tests/cartridge/fuzz_ines -max_len=20000
#include <cstdlib>

#include "ines_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!ines_fuzz_one(data, size)) abort();
    return 0;
}
