// The user's keyring: where this system keeps a secret protected for the
// current user (on Linux the Secret Service, reached through libsecret on the
// session bus; gnome-keyring, KWallet and KeePassXC offer it). An item is
// named by one text, its key; the stored secret is a text.
//
// Nothing here touches the session bus unless one is announced
// (DBUS_SESSION_BUS_ADDRESS, or the bus socket in XDG_RUNTIME_DIR), so that a
// machine without a desktop session never waits for one. Calls may block for
// a moment on the bus: the account worker makes them, or the main thread once
// per process. Nothing is logged. On Linux libsecret (libsecret-1.so.0) is
// loaded at the first call that reaches the bus; without it there is no
// keyring.
#pragma once

#include <cstddef>

// Whether a Secret Service answers on the session bus now (it may be started
// by the bus on demand).
bool plat_keyring_available();
// Stores `secret` under `key` with a label the user sees in the keyring's
// manager, replacing an item of the same key: true when stored.
bool plat_keyring_store(const char *key, const char *label, const char *secret);
// 1 found (the secret in out, cut to its size), 0 none, -1 no keyring.
int plat_keyring_lookup(const char *key, char *out, size_t size);
// Removes the item: true when it is gone (or never was).
bool plat_keyring_clear(const char *key);
