// Account sign-in on the lobby server: Discord sign-in through the server's
// device flow, the automatic resume of a saved sign-in, the change of handle
// and the sign-out. Every request runs on a worker thread, one job at a time,
// as HTTP/1.1 with JSON bodies to the lobby server's host and port: over TLS
// (https://) for a wss:// lobby, verified like the lobby connection; plain
// only to a private address (this machine, the LAN).
//
// The account's secret never leaves this machine: the server is shown a proof,
// the hex HMAC-SHA256 of its nonce keyed with the hex SHA-256 of the secret.
// The player id and the secret are kept in the user's keyring when a Secret
// Service answers on the session bus (the item is named by the credential
// file's path, and no file holds them); else in the credential file
// "netplay_secret", readable by its owner only, and on Windows wrapped with
// the user's data protection (DPAPI). A credential file in the plain form is
// still read (from the path given only, never the working folder), and moved
// into the keyring, or written again wrapped, where the system can. Nothing the account holds (secret, proof, session token) is
// ever logged.
#pragma once

#include <cstddef>
#include <cstdint>

enum knet_account_state_value {
    KNET_ACCOUNT_SIGNED_OUT = 0,
    KNET_ACCOUNT_WORKING = 1,
    KNET_ACCOUNT_SIGNED_IN = 2,
    KNET_ACCOUNT_ERROR = 3,
};

enum knet_account_job {
    KNET_ACCOUNT_JOB_SIGNIN = 1,
    KNET_ACCOUNT_JOB_RESUME = 2,
    KNET_ACCOUNT_JOB_HANDLE = 3,
    KNET_ACCOUNT_JOB_REVOKE = 4,
};

// Copies the session token into `out` and returns true when one is held.
bool knet_account_session(char *out, size_t size);

// Points the account at the lobby server of a URL ("wss://host:port/path" for
// https://, "ws://" for plain HTTP; port 8765 unless given) and reads the
// credential once per process. A change of scheme, host or port drops the
// session token, which only its server knows.
void knet_account_set_server(const char *url);
// Where account requests go: the host (cut to its size) and the port.
void knet_account_server(char *host, size_t size, int *port);
// The credential file's path; empty or null: "netplay_secret" beside the
// program. The working folder is never read: a credential file is used only
// when it is a regular file of this user's own, closed to others (mode 0600),
// not reached through a link; any other is refused with the reason in the
// log and in the account's message.
void knet_account_set_credential_path(const char *path);
// Starts one job on the worker: 0, or -1 when a job runs or the thread
// cannot start. The lobby's CA file (knet_lobby_ca_file) is taken now.
int knet_account_start_job(int job);
// Once per process, when a saved sign-in was loaded and nothing runs: starts
// its resume. Called on every pump of the front end.
void knet_account_pump();

// The front end's account slots.
int knet_account_signin_offered();
int knet_account_start_signin();
int knet_account_state();
// Texts of the account, copied for the main thread; valid until the next call
// of the same function. The message, while a job runs (state 1), says what is
// under way ("Checking your saved sign-in…") and is empty once the browser's
// page is open and the sign-in waits for Discord; after an error (state 3), or
// a saved sign-in the server refused (state 0), it says why.
const char *knet_account_handle();
const char *knet_account_discord_name();
const char *knet_account_message();
int knet_account_sign_out();
int knet_account_set_handle(const char *name);
// 1 while a job runs.
int knet_account_busy();

// Cancels a running job, waits for the worker and forgets everything held in
// memory (the next set_server reads the credential file again). For the end
// of the process and for tests.
void knet_account_shutdown();

// The proof of holding `secret` for the server's nonce: 64 lowercase hex
// characters and a zero into out.
void knet_account_proof(const char *secret, const char *nonce, char out[65]);
// HMAC-SHA256 (a key longer than a block is hashed first).
void knet_account_hmac_sha256(const uint8_t *key, size_t key_length, const uint8_t *message, size_t length,
                              uint8_t out[32]);
// Reads the string field `name` of a server reply into out (cut to its size);
// true when it is present and non-empty.
bool knet_account_reply_field(const char *reply, const char *name, char *out, size_t size);

// Test hooks: how the browser is opened (null: xdg-open) and how the worker
// sleeps between polls and retries (null: the clock).
typedef int (*knet_account_browser_fn)(const char *url, void *user);
void knet_account_set_browser(knet_account_browser_fn fn, void *user);
typedef void (*knet_account_sleep_fn)(uint32_t ms, void *user);
void knet_account_set_sleep(knet_account_sleep_fn fn, void *user);
// How long a request's connect may take, every address of the server
// together (0: KNET_LOBBY_HANDSHAKE_DEADLINE_MS, the lobby connection's).
void knet_account_set_connect_deadline(uint32_t ms);
