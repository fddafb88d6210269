// The user's keyring on Windows: not reached. Every call answers "no
// keyring", so callers keep their secret in its file, which the account
// wraps with the user's data protection (plat_protect.h).
#include "platform/plat_keyring.h"

bool plat_keyring_available() { return false; }

bool plat_keyring_store(const char *, const char *, const char *) { return false; }

int plat_keyring_lookup(const char *, char *out, size_t size) {
    if (out && size) out[0] = 0;
    return -1;
}

bool plat_keyring_clear(const char *) { return false; }
