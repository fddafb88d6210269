// Stand-in until account sign-in lands: no account is ever signed in, so the
// lobby's "hello" carries no session token.
#include "net/lobby/account.h"

bool knet_account_session(char *out, size_t size) {
    if (out && size) out[0] = 0;
    return false;
}
