// libFuzzer target for the save-state loader (see driver.cmake):
//   CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_state && build/fuzz/tests/driver/fuzz_state
// An input is a list of six-byte edits of a good state (state_fuzz_edit).
#include <cstdio>
#include <cstdlib>

#include "state_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string why;
    if (!state_fuzz_edit(data, size, &why)) {
        fprintf(stderr, "%s\n", why.c_str());
        abort();
    }
    return 0;
}
