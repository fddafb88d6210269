// The user's keyring through libsecret (see plat_keyring.h).
#include "platform/plat_keyring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <libsecret/secret.h>

namespace {

const SecretSchema schema = {
    "org.tobrin.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// A session bus is announced: its address, or the socket systemd's user
// session keeps.
bool bus_announced() {
    const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    char path[600];
    snprintf(path, sizeof path, "%s/bus", runtime);
    struct stat st;
    return stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool failed(GError *error) {
    if (!error) return false;
    g_error_free(error);
    return true;
}

}  // namespace

bool plat_keyring_available() {
    if (!bus_announced()) return false;
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(&schema, nullptr, &error, "key", "(availability probe)", nullptr);
    if (found) secret_password_free(found);
    return !failed(error);
}

bool plat_keyring_store(const char *key, const char *label, const char *secret) {
    if (!key || !secret || !bus_announced()) return false;
    GError *error = nullptr;
    gboolean ok = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label ? label : key, secret,
                                             nullptr, &error, "key", key, nullptr);
    return !failed(error) && ok;
}

int plat_keyring_lookup(const char *key, char *out, size_t size) {
    if (out && size) out[0] = 0;
    if (!key || !bus_announced()) return -1;
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(&schema, nullptr, &error, "key", key, nullptr);
    if (failed(error)) return -1;
    if (!found) return 0;
    if (out && size) snprintf(out, size, "%s", found);
    secret_password_free(found);  // wipes it
    return 1;
}

bool plat_keyring_clear(const char *key) {
    if (!key || !bus_announced()) return false;
    GError *error = nullptr;
    secret_password_clear_sync(&schema, nullptr, &error, "key", key, nullptr);
    return !failed(error);
}
