// No data protection of the user's on Linux: secrets go to the keyring
// (plat_keyring.h), or to a file only its owner may read.
#include "platform/plat_protect.h"

bool plat_protect_available() { return false; }

bool plat_protect(const void *, size_t, const char *, std::vector<uint8_t> &out) {
    out.clear();
    return false;
}

bool plat_unprotect(const void *, size_t, std::vector<uint8_t> &out) {
    out.clear();
    return false;
}
