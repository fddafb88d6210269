// The user's keyring through libsecret (see plat_keyring.h). libsecret is
// loaded at the first call that reaches the bus, not at start: it brings GLib,
// GIO and their own libraries (about 2 MB of a run's resident memory), which a
// run that keeps no secret (a headless run, a LAN match) never needs. Without
// it there is no keyring, as without a session bus.
#include "platform/plat_keyring.h"

#include <dlfcn.h>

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

#define PLAT_KEYRING_CALLS(X)                                                                          \
    X(secret_password_lookup_sync) X(secret_password_store_sync) X(secret_password_clear_sync)        \
    X(secret_password_free) X(g_error_free)

struct libsecret_calls {
#define PLAT_KEYRING_MEMBER(name) decltype(&::name) name;
    PLAT_KEYRING_CALLS(PLAT_KEYRING_MEMBER)
#undef PLAT_KEYRING_MEMBER
};

libsecret_calls libsecret;

// Loads libsecret once, for every thread: false when it, or one of its calls,
// is missing.
bool libsecret_loaded() {
    static const bool loaded = [] {
        void *lib = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        // libsecret's handle also finds the calls of GLib, which it needs.
#define PLAT_KEYRING_LOAD(name) \
    if (!(libsecret.name = (decltype(libsecret.name))dlsym(lib, #name))) return false;
        PLAT_KEYRING_CALLS(PLAT_KEYRING_LOAD)
#undef PLAT_KEYRING_LOAD
        return true;
    }();
    return loaded;
}

// Somewhere to ask: a session bus, and libsecret to ask it with.
bool keyring_reachable() { return bus_announced() && libsecret_loaded(); }

bool failed(GError *error) {
    if (!error) return false;
    libsecret.g_error_free(error);
    return true;
}

}  // namespace

bool plat_keyring_available() {
    if (!keyring_reachable()) return false;
    GError *error = nullptr;
    gchar *found = libsecret.secret_password_lookup_sync(&schema, nullptr, &error, "key", "(availability probe)", nullptr);
    if (found) libsecret.secret_password_free(found);
    return !failed(error);
}

bool plat_keyring_store(const char *key, const char *label, const char *secret) {
    if (!key || !secret || !keyring_reachable()) return false;
    GError *error = nullptr;
    gboolean ok = libsecret.secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label ? label : key, secret,
                                             nullptr, &error, "key", key, nullptr);
    return !failed(error) && ok;
}

int plat_keyring_lookup(const char *key, char *out, size_t size) {
    if (out && size) out[0] = 0;
    if (!key || !keyring_reachable()) return -1;
    GError *error = nullptr;
    gchar *found = libsecret.secret_password_lookup_sync(&schema, nullptr, &error, "key", key, nullptr);
    if (failed(error)) return -1;
    if (!found) return 0;
    if (out && size) snprintf(out, size, "%s", found);
    libsecret.secret_password_free(found);  // wipes it
    return 1;
}

bool plat_keyring_clear(const char *key) {
    if (!key || !keyring_reachable()) return false;
    GError *error = nullptr;
    libsecret.secret_password_clear_sync(&schema, nullptr, &error, "key", key, nullptr);
    return !failed(error);
}
