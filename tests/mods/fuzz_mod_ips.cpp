// libFuzzer entry for the HD pack IPS reader (see tests/mods/mods.cmake).
#include "mod_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mod_fuzz_ips(data, size);
    return 0;
}
