// libFuzzer entry for the manifest and state readers (build with
// -DTOBRIN_FUZZ=ON and clang; see tests/mods/mods.cmake).
#include "mod_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mod_fuzz_text(data, size);
    return 0;
}
