// TLS under the lobby connection and the account requests (OpenSSL): a client
// session over a connected TCP socket that verifies the server's certificate
// against the system's CA store, or against one CA file for a private server,
// and checks the host name (or the IP address) the URL named. TLS 1.2 or
// later. Every call works on a non-blocking socket: the handshake, sends and
// receives say "would block" and are called again later.
//
// Where plain text stays: a connection without TLS may carry a session token,
// a password or a sign-in secret only to a private address (loopback, the
// private LAN ranges, link-local); knet_tls_private_address says which.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/knet_sock.h"

struct knet_tls;

// A client session on `s` (which the caller keeps and closes) for `host` (a
// name or a dotted quad: the certificate must name it). `ca_file` null or
// empty: the system's CA store. Null with a message when the CA file cannot
// be read or OpenSSL fails.
knet_tls *knet_tls_client(knet_socket s, const char *host, const char *ca_file, char *msg, size_t size);
// Frees the session after a best-effort close_notify; *t becomes null.
void knet_tls_close(knet_tls **t);

// Drives the handshake: 1 done, 0 call again (the socket would block), -1
// failed with a message ("the lobby's certificate could not be verified: ...",
// or why the secure connection failed).
int knet_tls_handshake(knet_tls *t, char *msg, size_t size);
// Like knet_sock_send and knet_sock_recv (0 from recv: the server closed the
// session). A send that would block must be repeated with the same bytes
// (more may follow them). After an error the reason is in knet_tls_error.
int64_t knet_tls_send(knet_tls *t, const void *bytes, size_t length, int *would_block);
int64_t knet_tls_recv(knet_tls *t, void *buffer, size_t size, int *would_block);
// Whether the last call that would block waits for the socket to be writable
// (else readable).
bool knet_tls_wants_write(const knet_tls *t);
// Why the last call failed (empty when it did not).
const char *knet_tls_error(const knet_tls *t);

// The message of a certificate that fails verification.
constexpr const char *KNET_TLS_VERIFY_FAILED = "the lobby's certificate could not be verified: ";

// ---- Where plain text may carry secrets ---------------------------------
// Loopback (127/8), the private ranges (10/8, 172.16/12, 192.168/16) and
// link-local (169.254/16); the address in host byte order.
bool knet_tls_private_address(uint32_t address);
// Replaces the rule (null restores it), for tests that need a reachable
// address taken for a public one.
void knet_tls_set_private_rule(bool (*rule)(uint32_t address));
