// libFuzzer target for the ROM patchers (see patch.cmake):
//   CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
//       -DTOBRIN_SANITIZE=address,undefined -DTOBRIN_ROM_TESTS=OFF
//   ninja -C build/fuzz fuzz_patch && build/fuzz/tests/launcher/core/fuzz_patch -max_len=4096
// The first byte picks a source length from the rest; the remainder is the patch.
#include <cstdlib>

#include "launcher/core/kui_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t source_size = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t *source = data + 1, *patch = data + 1 + source_size;
    uint8_t *out = nullptr;
    size_t out_size = 0;
    if (kui_apply_rom_patch(source, source_size, patch, size - 1 - source_size, &out, &out_size)) {
        if (out_size > kui_patch_max_output) abort();
        free(out);
    }
    return 0;
}
