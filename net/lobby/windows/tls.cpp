// Secure sessions on Windows: not offered yet. A session cannot be made, so a
// wss:// lobby or an https:// account request fails with a message, and a
// plain connection to a private address works as everywhere.
#include "net/lobby/tls.h"

#include <cstdio>

struct knet_tls {
    char error[64];
};

knet_tls *knet_tls_client(knet_socket, const char *, const char *, char *msg, size_t size) {
    if (msg && size) snprintf(msg, size, "secure connections are not available on this platform");
    return nullptr;
}

void knet_tls_close(knet_tls **t) {
    if (t) *t = nullptr;
}

int knet_tls_handshake(knet_tls *, char *msg, size_t size) {
    if (msg && size) snprintf(msg, size, "secure connections are not available on this platform");
    return -1;
}

int64_t knet_tls_send(knet_tls *, const void *, size_t, int *would_block) {
    if (would_block) *would_block = 0;
    return -1;
}

int64_t knet_tls_recv(knet_tls *, void *, size_t, int *would_block) {
    if (would_block) *would_block = 0;
    return -1;
}

bool knet_tls_wants_write(const knet_tls *) { return false; }

const char *knet_tls_error(const knet_tls *) { return "secure connections are not available on this platform"; }
