// The user's data protection: bytes wrapped so that only the current user on
// this machine can unwrap them. Windows has it (DPAPI: CryptProtectData in
// the user's scope, the key derived from the user's logon secret). Linux
// keeps secrets in the user's keyring instead (plat_keyring.h); here it has
// nothing, and plat_protect_available says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

bool plat_protect_available();
// Wraps `size` bytes into `out` (the system's own format); `description` is
// stored beside them in the clear. False when nothing could be wrapped.
bool plat_protect(const void *data, size_t size, const char *description, std::vector<uint8_t> &out);
// Unwraps what plat_protect made for this user into `out`; false for
// anything else (another user's, damaged, or never wrapped: a plain text).
// The caller wipes `out` when done with it.
bool plat_unprotect(const void *data, size_t size, std::vector<uint8_t> &out);
