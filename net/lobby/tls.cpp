// TLS client sessions over our own sockets (see tls.h). OpenSSL reaches the
// socket through a BIO of ours that sends with knet_sock_send, so that a peer
// gone away never raises SIGPIPE, and that reports "would block" as a retry.
//
// OpenSSL is loaded at the first secure session, not at start: a run that
// never opens one (a headless run, a LAN match) does not map its libraries,
// about 1.7 MB of a run's resident memory. Its calls go through one table;
// OpenSSL's macros that stand for calls (BIO_set_retry_read, SSL_set_mode and
// the like) are written out as the calls they stand for.
#include "net/lobby/tls.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct knet_tls {
    SSL_CTX *ctx;
    SSL *ssl;
    bool wants_write;
    bool handshake_done;
    char error[256];
};

namespace {

// ---- OpenSSL, loaded at first use -----------------------------------------

#if OPENSSL_VERSION_MAJOR >= 3
constexpr const char *libssl_name = "libssl.so.3";
#else
constexpr const char *libssl_name = "libssl.so.1.1";
#endif

#define TLS_OPENSSL_CALLS(X)                                                                                    \
    X(BIO_clear_flags) X(BIO_get_data) X(BIO_set_data) X(BIO_set_flags) X(BIO_test_flags) X(BIO_set_init)       \
    X(BIO_get_new_index) X(BIO_meth_new) X(BIO_meth_set_write_ex) X(BIO_meth_set_read_ex) X(BIO_meth_set_ctrl)  \
    X(BIO_meth_set_create) X(BIO_new) X(ERR_get_error) X(ERR_peek_error) X(ERR_reason_error_string)            \
    X(ERR_clear_error) X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_set_verify) \
    X(SSL_CTX_load_verify_locations) X(SSL_CTX_set_default_verify_paths) X(SSL_new) X(SSL_free) X(SSL_ctrl)    \
    X(SSL_set1_host) X(SSL_set_bio) X(SSL_set_connect_state) X(SSL_connect) X(SSL_shutdown) X(SSL_get_error)     \
    X(SSL_get_verify_result) X(SSL_write_ex) X(SSL_read_ex) X(X509_verify_cert_error_string)

struct openssl_calls {
#define TLS_OPENSSL_MEMBER(name) decltype(&::name) name;
    TLS_OPENSSL_CALLS(TLS_OPENSSL_MEMBER)
#undef TLS_OPENSSL_MEMBER
};

openssl_calls ossl;

// Loads the library once, for every thread: false with the reason in `why`
// (the same reason on every later call) when it or one of its calls is
// missing.
bool openssl_loaded(char *why, size_t size) {
    static char reason[256];
    static const bool loaded = [] {
        void *lib = dlopen(libssl_name, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char *e = dlerror();
            snprintf(reason, sizeof reason, "OpenSSL (%s) could not be loaded: %s", libssl_name, e ? e : "not found");
            return false;
        }
        // libssl's handle also finds the calls of libcrypto, which it needs.
#define TLS_OPENSSL_LOAD(name)                                                                              \
    if (!(ossl.name = (decltype(ossl.name))dlsym(lib, #name))) {                                           \
        snprintf(reason, sizeof reason, "OpenSSL (%s) could not be loaded: it lacks %s", libssl_name, #name); \
        return false;                                                                                       \
    }
        TLS_OPENSSL_CALLS(TLS_OPENSSL_LOAD)
#undef TLS_OPENSSL_LOAD
        return true;
    }();
    if (!loaded && why && size) snprintf(why, size, "%s", reason);
    return loaded;
}

// ---- The socket BIO ------------------------------------------------------

knet_socket bio_socket(BIO *b) { return (knet_socket)(intptr_t)ossl.BIO_get_data(b); }

int bio_write(BIO *b, const char *data, size_t length, size_t *written) {
    ossl.BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    int would_block = 0;
    int64_t n = knet_sock_send(bio_socket(b), data, length, &would_block);
    if (n < 0) {
        if (would_block) ossl.BIO_set_flags(b, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
        return 0;
    }
    *written = (size_t)n;
    return 1;
}

int bio_read(BIO *b, char *data, size_t size, size_t *got) {
    ossl.BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    int would_block = 0;
    int64_t n = knet_sock_recv(bio_socket(b), data, size, &would_block);
    if (n < 0) {
        if (would_block) ossl.BIO_set_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        return 0;
    }
    if (n == 0) {
        ossl.BIO_set_flags(b, BIO_FLAGS_IN_EOF);
        return 0;
    }
    *got = (size_t)n;
    return 1;
}

long bio_ctrl(BIO *b, int cmd, long, void *) {
    switch (cmd) {
        case BIO_CTRL_FLUSH: return 1;
        case BIO_CTRL_EOF: return ossl.BIO_test_flags(b, BIO_FLAGS_IN_EOF) ? 1 : 0;
        default: return 0;
    }
}

int bio_create(BIO *b) {
    ossl.BIO_set_init(b, 1);
    return 1;
}

// Made once; OpenSSL 1.1 and later initialise themselves thread-safely.
BIO_METHOD *socket_method() {
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = ossl.BIO_meth_new(ossl.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "knet socket");
        if (m) {
            ossl.BIO_meth_set_write_ex(m, bio_write);
            ossl.BIO_meth_set_read_ex(m, bio_read);
            ossl.BIO_meth_set_ctrl(m, bio_ctrl);
            ossl.BIO_meth_set_create(m, bio_create);
        }
        return m;
    }();
    return method;
}

// The reason of the first error OpenSSL queued on this thread, and the
// queue cleared.
void take_error(char *out, size_t size, const char *fallback) {
    unsigned long e = ossl.ERR_get_error();
    const char *reason = e ? ossl.ERR_reason_error_string(e) : nullptr;
    snprintf(out, size, "%s", reason ? reason : fallback);
    ossl.ERR_clear_error();
}

bool is_dotted_quad(const char *host) {
    knet_sock_addr a;
    int parts = 0, digits = 0;
    for (const char *p = host; *p; p++) {
        if (*p == '.') {
            if (!digits) return false;
            parts++;
            digits = 0;
        } else if (*p >= '0' && *p <= '9') {
            digits++;
        } else {
            return false;
        }
    }
    return parts == 3 && digits && knet_sock_resolve_ipv4(host, 0, &a) == 0;
}

// What a failed call means: 0 would block, -1 failed (reason in t->error).
int failure(knet_tls *t, int result, int *would_block) {
    int e = ossl.SSL_get_error(t->ssl, result);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        t->wants_write = e == SSL_ERROR_WANT_WRITE;
        if (would_block) *would_block = 1;
        ossl.ERR_clear_error();
        return 0;
    }
    if (e == SSL_ERROR_SYSCALL && ossl.ERR_peek_error() == 0)
        snprintf(t->error, sizeof t->error, "the connection was lost");
    else
        take_error(t->error, sizeof t->error, "the secure session failed");
    return -1;
}

}  // namespace

knet_tls *knet_tls_client(knet_socket s, const char *host, const char *ca_file, char *msg, size_t size) {
    if (msg && size) msg[0] = 0;
    if (!openssl_loaded(msg, size)) return nullptr;
    knet_tls *t = (knet_tls *)calloc(1, sizeof(knet_tls));
    BIO *bio = nullptr;
    const char *step = "could not start a secure session";
    if (!t || !host || !*host || !socket_method()) goto fail;
    t->ctx = ossl.SSL_CTX_new(ossl.TLS_client_method());
    if (!t->ctx || ossl.SSL_CTX_ctrl(t->ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr) != 1) goto fail;
    ossl.SSL_CTX_set_verify(t->ctx, SSL_VERIFY_PEER, nullptr);
    if (ca_file && *ca_file) {
        if (ossl.SSL_CTX_load_verify_locations(t->ctx, ca_file, nullptr) != 1) {
            if (msg && size) snprintf(msg, size, "the lobby's CA file %s could not be read", ca_file);
            step = nullptr;
            goto fail;
        }
    } else if (ossl.SSL_CTX_set_default_verify_paths(t->ctx) != 1) {
        step = "could not read the system's CA store";
        goto fail;
    }
    t->ssl = ossl.SSL_new(t->ctx);
    if (!t->ssl) goto fail;
    // A send that would block is repeated from a queue that may have moved
    // and grown meanwhile; a partial send is reported like a socket's.
    ossl.SSL_ctrl(t->ssl, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    // The certificate must name the host: a DNS name, or an IP address as
    // one of its addresses (SSL_set1_host takes either).
    if (ossl.SSL_set1_host(t->ssl, host) != 1) goto fail;
    if (!is_dotted_quad(host) &&
        ossl.SSL_ctrl(t->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, (void *)host) != 1)
        goto fail;
    bio = ossl.BIO_new(socket_method());
    if (!bio) goto fail;
    ossl.BIO_set_data(bio, (void *)(intptr_t)s);
    ossl.SSL_set_bio(t->ssl, bio, bio);
    ossl.SSL_set_connect_state(t->ssl);
    return t;
fail:
    if (step && msg && size) {
        char reason[120];
        take_error(reason, sizeof reason, "out of memory");
        snprintf(msg, size, "%s: %s", step, reason);
    }
    ossl.ERR_clear_error();
    knet_tls_close(&t);
    return nullptr;
}

void knet_tls_close(knet_tls **t) {
    if (!t || !*t) return;
    if ((*t)->ssl) {
        if ((*t)->handshake_done) ossl.SSL_shutdown((*t)->ssl);  // one try; the socket may be full
        ossl.SSL_free((*t)->ssl);
    }
    ossl.SSL_CTX_free((*t)->ctx);
    ossl.ERR_clear_error();
    free(*t);
    *t = nullptr;
}

int knet_tls_handshake(knet_tls *t, char *msg, size_t size) {
    if (!t) return -1;
    if (t->handshake_done) return 1;
    int r = ossl.SSL_connect(t->ssl);
    if (r == 1) {
        t->handshake_done = true;
        return 1;
    }
    long verify = ossl.SSL_get_verify_result(t->ssl);
    int would_block = 0;
    if (failure(t, r, &would_block) == 0) return 0;
    if (verify != X509_V_OK)
        snprintf(t->error, sizeof t->error, "%s%s", KNET_TLS_VERIFY_FAILED, ossl.X509_verify_cert_error_string(verify));
    else if (!strcmp(t->error, "the connection was lost"))
        snprintf(t->error, sizeof t->error, "the lobby closed the connection during the secure handshake");
    else {
        char reason[120];
        snprintf(reason, sizeof reason, "%.100s", t->error);
        snprintf(t->error, sizeof t->error, "the secure connection to the lobby failed: %.100s", reason);
    }
    if (msg && size) snprintf(msg, size, "%s", t->error);
    return -1;
}

int64_t knet_tls_send(knet_tls *t, const void *bytes, size_t length, int *would_block) {
    if (would_block) *would_block = 0;
    if (!t || !t->handshake_done) return -1;
    if (length == 0) return 0;
    size_t written = 0;
    int r = ossl.SSL_write_ex(t->ssl, bytes, length, &written);
    if (r == 1) return (int64_t)written;
    failure(t, r, would_block);
    return -1;
}

int64_t knet_tls_recv(knet_tls *t, void *buffer, size_t size, int *would_block) {
    if (would_block) *would_block = 0;
    if (!t || !t->handshake_done) return -1;
    size_t got = 0;
    int r = ossl.SSL_read_ex(t->ssl, buffer, size, &got);
    if (r == 1) return (int64_t)got;
    if (ossl.SSL_get_error(t->ssl, r) == SSL_ERROR_ZERO_RETURN) {
        ossl.ERR_clear_error();
        return 0;
    }
    failure(t, r, would_block);
    return -1;
}

bool knet_tls_wants_write(const knet_tls *t) { return t && t->wants_write; }

const char *knet_tls_error(const knet_tls *t) { return t ? t->error : ""; }

#undef TLS_OPENSSL_CALLS
