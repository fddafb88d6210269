// What the lobby client needs of account sign-in: the session token that its
// "hello" carries while an account is signed in.
#pragma once

#include <cstddef>

// Copies the session token into `out` and returns true when one is held.
bool knet_account_session(char *out, size_t size);
