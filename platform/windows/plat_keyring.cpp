// The user's keyring on Windows: not reached yet. Every call answers "no
// keyring", so callers fall back as they do on a machine without a Secret
// Service.
#include "platform/plat_keyring.h"

bool plat_keyring_available() { return false; }

bool plat_keyring_store(const char *, const char *, const char *) { return false; }

int plat_keyring_lookup(const char *, char *out, size_t size) {
    if (out && size) out[0] = 0;
    return -1;
}

bool plat_keyring_clear(const char *) { return false; }
