// Account sign-in (see account.h). The main thread starts jobs and reads the
// account's texts; the worker runs one job at a time. State, busy and cancel
// are atomic; every text and the server settings pass between the two under
// one mutex, and the slots hand the main thread copies.
#include "net/lobby/account.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "net/lobby/lobby_client.h"
#include "net/lobby/tls.h"
#include "platform/digest.h"
#include "platform/knet_sock.h"
#include "platform/plat.h"
#include "platform/plat_format.h"
#include "platform/plat_keyring.h"
#include "platform/plat_protect.h"
#include "platform/plat_spawn.h"

namespace {

constexpr int default_port = 8765;
constexpr const char *default_credential = "netplay_secret";

// The first place `needle` stands in `text` without regard to ASCII case (a
// header's name), or null.
const char *find_caseless(const char *text, const char *needle) {
    const size_t n = strlen(needle);
    for (const char *p = text; *p; p++) {
        size_t i = 0;
        while (i < n && p[i] && tolower((unsigned char)p[i]) == tolower((unsigned char)needle[i])) i++;
        if (i == n) return p;
    }
    return nullptr;
}

struct account_texts {
    char player_id[64];
    char secret[96];
    char session[1024];
    char handle[64];
    char discord_name[64];
    char message[192];
    char wanted_handle[64];
    char host[192];
    int32_t port;
    int32_t tls;            // a wss:// lobby: https:// requests
    char ca_file[512];
    char credential_path[512];
};

struct account_record {
    std::atomic<int> state{KNET_ACCOUNT_SIGNED_OUT};
    std::atomic<bool> busy{false};
    std::atomic<bool> cancel{false};
    std::atomic<int> job{0};
    std::atomic<bool> not_offered{false};
    std::atomic<uint32_t> generation{0};  // counts server changes
    bool resume_tried = false;            // main thread only
    bool loaded = false;                  // main thread only
    std::mutex lock;
    account_texts t{};  // under `lock`
    std::thread worker;
    int64_t browser_process = 0;
    knet_account_browser_fn browser = nullptr;
    void *browser_user = nullptr;
    knet_account_sleep_fn sleep = nullptr;
    void *sleep_user = nullptr;
    std::atomic<uint32_t> connect_deadline_ms{0};  // 0: the lobby connection's
};

// Never destroyed: a worker still inside a request at exit may go on using it.
account_record &account = *new account_record;

// At exit a finished worker is joined and a running one left behind.
struct worker_guard {
    ~worker_guard() {
        account.cancel = true;
        if (!account.worker.joinable()) return;
        if (account.busy)
            account.worker.detach();
        else
            account.worker.join();
    }
} guard;

void account_log(const char *fmt, ...) PLAT_PRINTF(1, 2);
void account_log(const char *fmt, ...) {
    char line[1200];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(stderr, "knet_account: %s\n", line);
    fflush(stderr);
}

void copy_text(char *dst, size_t size, const char *src) {
    if (!size) return;
    snprintf(dst, size, "%s", src ? src : "");
}

// Overwrites a text that held something secret before it is let go.
void wipe(char *text, size_t size) {
    volatile char *p = text;
    for (size_t i = 0; i < size; i++) p[i] = 0;
}

void set_message(const char *text) {
    std::lock_guard<std::mutex> hold(account.lock);
    copy_text(account.t.message, sizeof account.t.message, text);
}

void worker_sleep(uint32_t ms) {
    if (account.sleep)
        account.sleep(ms, account.sleep_user);
    else
        plat_sleep_ns((uint64_t)ms * 1000000u);
}

// Escapes a request value: a backslash before '"' and '\', control characters
// dropped, the result cut at `cap` characters (never inside a pair).
void request_escape(const char *text, char *out, size_t cap) {
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
        if (*p < 32) continue;
        bool pair = *p == '"' || *p == '\\';
        if (n + (pair ? 2 : 1) > cap) break;
        if (pair) out[n++] = '\\';
        out[n++] = (char)*p;
    }
    out[n] = 0;
}

struct server_snapshot {
    char host[192];
    int32_t port;
    int32_t tls;
    char ca_file[512];
    uint32_t generation;
};

server_snapshot take_server() {
    server_snapshot s{};
    std::lock_guard<std::mutex> hold(account.lock);
    copy_text(s.host, sizeof s.host, account.t.host);
    s.port = account.t.port;
    s.tls = account.t.tls;
    copy_text(s.ca_file, sizeof s.ca_file, account.t.ca_file);
    s.generation = account.generation;
    return s;
}

constexpr int io_wait_ms = 5000;

// Why the last request of this thread was not made (-5, -6): the job's
// message.
thread_local char request_refusal[192];
// Why its connect failed (-1, -2): the system's words, or the deadline that
// ran out (then connect_timed_out); empty when it was made or cancelled.
thread_local char connect_failure[160];
thread_local bool connect_timed_out;
// The words after the status of the last answer of this thread ("Bad
// Gateway"), printable ASCII only, empty when it gave none.
thread_local char answer_reason[48];

// One request's connection: a socket, and TLS over it for https://.
struct http_link {
    knet_socket sock = KNET_INVALID_SOCKET;
    knet_tls *tls = nullptr;
    ~http_link() {
        knet_tls_close(&tls);
        knet_sock_close(&sock);
    }
    // Waits for what the last call that would block needs: false on time-out.
    bool wait(bool sending) const {
        bool write = tls ? knet_tls_wants_write(tls) : sending;
        return (write ? knet_sock_wait_writable(sock, io_wait_ms) : knet_sock_wait_readable(sock, io_wait_ms)) > 0;
    }
    int64_t send_bytes(const char *bytes, size_t n, int *would_block) {
        return tls ? knet_tls_send(tls, bytes, n, would_block) : knet_sock_send(sock, bytes, n, would_block);
    }
    int64_t recv_bytes(char *buffer, size_t n, int *would_block) {
        return tls ? knet_tls_recv(tls, buffer, n, would_block) : knet_sock_recv(sock, buffer, n, would_block);
    }
};

// Connects to the first of the addresses that takes the connection, the
// attempts staggered, within the lobby connection's deadline for all of
// them: a server whose queue is full, or a first address that drops, would
// otherwise hold the job for the system's own timeout of minutes. The socket
// is non-blocking. False when every address failed, the deadline ran out or
// the job was cancelled.
bool dial_within_deadline(const knet_sock_addr *addresses, int count, knet_socket *out, knet_sock_addr *at) {
    const uint32_t deadline = account.connect_deadline_ms ? account.connect_deadline_ms.load()
                                                          : KNET_LOBBY_HANDSHAKE_DEADLINE_MS;
    // The system's clock: the network clock's stand-in belongs to the main
    // thread's timers.
    const uint64_t started = plat_monotonic_ns() / 1000000u;
    uint64_t now = started;
    knet_sock_dial dial{};
    int r = knet_sock_dial_start(&dial, addresses, count, now);
    while (r == 0 && !account.cancel) {
        if (now - started >= deadline) {
            snprintf(connect_failure, sizeof connect_failure, "it did not accept the connection within %u s",
                     (unsigned)((deadline + 999) / 1000));
            connect_timed_out = true;
            break;
        }
        // Short waits, so that a cancel is seen soon.
        const uint64_t left = deadline - (now - started);
        knet_sock_dial_wait(&dial, now, left < 50 ? (int)left : 50);
        now = plat_monotonic_ns() / 1000000u;
        r = knet_sock_dial_step(&dial, now);
    }
    if (r > 0) {
        *out = knet_sock_dial_take(&dial, at);
        return true;
    }
    if (r < 0) knet_sock_error_text(dial.error, connect_failure, sizeof connect_failure);
    knet_sock_dial_close(&dial);
    return false;
}

// Connects and, for https://, completes the handshake: 0, or the request's
// negative result.
int http_open(const server_snapshot &server, http_link *link) {
    knet_sock_addr addresses[KNET_DIAL_MAX];
    char why[96];
    int count = knet_sock_resolve_tcp(server.host, (uint16_t)server.port, addresses, KNET_DIAL_MAX, why, sizeof why);
    if (count <= 0) {
        // The resolver's own reason: a machine with no network is told so,
        // not that the name does not exist.
        snprintf(connect_failure, sizeof connect_failure, "the name %.40s could not be looked up: %.80s",
                 server.host, why);
        account_log("could not reach the lobby server at %s:%d: %s", server.host, (int)server.port, connect_failure);
        return -1;
    }
    knet_sock_addr at{};
    if (!dial_within_deadline(addresses, count, &link->sock, &at)) {
        if (connect_failure[0])
            account_log("could not reach the lobby server at %s:%d: %s", server.host, (int)server.port,
                        connect_failure);
        return -2;
    }
    if (!server.tls) {
        // A proof, a session token and a new secret cross plain text only
        // inside this machine or the LAN.
        if (knet_tls_private_address(knet_sock_addr_host(&at))) return 0;
        snprintf(request_refusal, sizeof request_refusal,
                 "Signing in is not done over an unencrypted connection to a public address; use a wss:// "
                 "lobby URL.");
        account_log("refusing an unencrypted request to %s, not a private address", server.host);
        return -5;
    }
    char msg[200];
    if (!(link->tls = knet_tls_client(link->sock, server.host, server.ca_file, msg, sizeof msg))) {
        snprintf(request_refusal, sizeof request_refusal, "%.180s", msg);
        account_log("%s", msg);
        return -6;
    }
    for (;;) {
        int r = knet_tls_handshake(link->tls, msg, sizeof msg);
        if (r == 1) return 0;
        if (r < 0) {
            snprintf(request_refusal, sizeof request_refusal, "%.180s", msg);
            account_log("%s", msg);
            return -6;
        }
        if (!link->wait(false)) return -2;
    }
}

// One POST with a JSON body: the status, or -1 (no address), -2 (no
// connection), -3 (send failed), -4 (no answer, or one cut short), -5 (plain
// text to a public address) or -6 (TLS failed: the certificate, or the
// handshake); -5 and -6 leave the message in request_refusal, -1 and -2 the
// reason in connect_failure.
int http_post(const server_snapshot &server, const char *path, const char *body, char *reply, size_t reply_size) {
    if (reply_size) reply[0] = 0;
    answer_reason[0] = 0;
    request_refusal[0] = 0;
    connect_failure[0] = 0;
    connect_timed_out = false;
    http_link link;
    int opened = http_open(server, &link);
    if (opened < 0) return opened;
    static thread_local char request[2048];
    int length = snprintf(request, sizeof request,
                          "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\n"
                          "Content-Length: %d\r\nConnection: close\r\n\r\n%s",
                          path, server.host, server.port, (int)strlen(body), body);
    bool sent = length > 0 && (size_t)length < sizeof request;
    for (size_t at = 0; sent && at < (size_t)length;) {
        int would_block = 0;
        int64_t n = link.send_bytes(request + at, (size_t)length - at, &would_block);
        if (n < 0 && would_block && link.wait(true)) continue;
        if (n <= 0) sent = false;
        else at += (size_t)n;
    }
    wipe(request, sizeof request);  // it carried a proof
    if (!sent) return -3;
    static thread_local char answer[4096];
    size_t got = 0;
    while (got < sizeof answer - 1) {
        int would_block = 0;
        int64_t n = link.recv_bytes(answer + got, sizeof answer - 1 - got, &would_block);
        if (n < 0 && would_block && link.wait(false)) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    answer[got] = 0;
    if (got < 12) return -4;
    int status = atoi(answer + 9);
    // "HTTP/1.1 502 Bad Gateway": the words after the three digits, as far
    // as they are printable (they are shown to the player).
    if (strncmp(answer, "HTTP/", 5) == 0 && answer[12] == ' ') {
        size_t n = 0;
        for (const char *p = answer + 13; *p >= 32 && *p < 127 && n + 1 < sizeof answer_reason; p++)
            answer_reason[n++] = *p;
        while (n && answer_reason[n - 1] == ' ') n--;
        answer_reason[n] = 0;
    }
    const char *end = strstr(answer, "\r\n\r\n");
    // A body shorter than its stated length was cut off on the way (a
    // connection dropped, or a forged end of a TLS session): no answer.
    const char *length_field = find_caseless(answer, "\r\nContent-Length:");
    if (end && length_field && length_field < end && strlen(end + 4) < (size_t)atoi(length_field + 17)) {
        wipe(answer, sizeof answer);
        return -4;
    }
    if (end && reply_size) copy_text(reply, reply_size, end + 4);
    wipe(answer, sizeof answer);  // it may carry a session
    return status;
}

// ---- The credential: the user's keyring, else a file for its owner -------

// The credential file: the path the front end resolved, else the file of
// that name beside the program. Never the working folder: whoever can put a
// file where the program happens to be started could hand it a sign-in.
std::string credential_path_of(const account_texts &t) {
    if (t.credential_path[0]) return t.credential_path;
    const char *dir = plat_exe_dir();
    return std::string(dir && *dir ? dir : ".") + "/" + default_credential;
}

constexpr const char *keyring_label = "Tobrin online play sign-in";

// The plain form, "player_id secret" up to the end of the line; false without
// a space.
bool parse_credential(const char *text, size_t n, char *player_id, size_t id_size, char *secret,
                      size_t secret_size) {
    std::string line(text, n);
    size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    line = line.substr(0, strnlen(line.c_str(), line.size()));
    size_t space = line.find(' ');
    bool ok = space != std::string::npos;
    if (ok) {
        copy_text(player_id, id_size, line.substr(0, space).c_str());
        copy_text(secret, secret_size, line.substr(space + 1).c_str());
    }
    wipe(line.data(), line.size());
    return ok;
}

// Reads the credential file: the form wrapped with the user's data
// protection, or the plain form (its first 167 bytes). 1 read, 0 when
// there is none (missing, or holding neither form), -1 when the file was
// refused (a link, not a regular file, not the user's own, open to others)
// or could not be read, with the reason in `why`; *wrapped tells the form.
int read_credential(const char *path, char *player_id, size_t id_size, char *secret, size_t secret_size,
                    bool *wrapped, char *why, size_t why_size) {
    std::vector<uint8_t> bytes, plain;
    *wrapped = false;
    const int found = plat_read_private_file(path, 4096, bytes, why, why_size);
    if (found != 1) return found;
    bool ok;
    if (plat_unprotect(bytes.data(), bytes.size(), plain)) {
        *wrapped = true;
        ok = parse_credential((const char *)plain.data(), plain.size() < 167 ? plain.size() : 167, player_id,
                              id_size, secret, secret_size);
        wipe((char *)plain.data(), plain.size());
    } else {
        ok = parse_credential((const char *)bytes.data(), bytes.size() < 167 ? bytes.size() : 167, player_id,
                              id_size, secret, secret_size);
    }
    wipe((char *)bytes.data(), bytes.size());
    return ok ? 1 : 0;
}

// The keyring's item for the credential of that path.
bool keyring_read(const char *path, char *player_id, size_t id_size, char *secret, size_t secret_size) {
    char text[200];
    bool ok = plat_keyring_lookup(path, text, sizeof text) == 1 &&
              parse_credential(text, strlen(text), player_id, id_size, secret, secret_size);
    wipe(text, sizeof text);
    return ok;
}

// Writes the credential for its owner alone, through a temporary renamed over
// the file, wrapped with the user's data protection where the system has it:
// false when it cannot be written.
bool write_credential(const char *path, const char *player_id, const char *secret) {
    char text[200];
    int n = snprintf(text, sizeof text, "%s %s\n", player_id, secret);
    char msg[256];
    bool ok = n > 0 && (size_t)n < sizeof text;
    if (ok && plat_protect_available()) {
        std::vector<uint8_t> wrapped;
        ok = plat_protect(text, (size_t)n, keyring_label, wrapped) &&
             plat_write_file_atomic(path, wrapped.data(), wrapped.size(), msg, sizeof msg);
    } else if (ok) {
        ok = plat_write_file_atomic(path, text, (size_t)n, msg, sizeof msg);
    }
    wipe(text, sizeof text);
    if (!ok) account_log("could not write the credential file %s", path);
    return ok;
}

// Keeps the credential in the user's keyring when one answers on the
// session bus, and then in no file; else in the file, for its owner alone
// (and wrapped for the user where the system can).
bool save_credential(const char *path, const char *player_id, const char *secret) {
    if (plat_keyring_available()) {
        char text[200];
        int n = snprintf(text, sizeof text, "%s %s", player_id, secret);
        bool stored = n > 0 && (size_t)n < sizeof text && plat_keyring_store(path, keyring_label, text);
        wipe(text, sizeof text);
        if (stored) {
            plat_remove_file(path);
            account_log("the sign-in is kept in the user's keyring");
            return true;
        }
        account_log("the keyring did not take the sign-in; keeping it in %s", path);
    }
    if (!write_credential(path, player_id, secret)) return false;
    if (plat_protect_available())
        account_log("the sign-in is kept in %s, protected for this user on this machine", path);
    else
        account_log("the sign-in is kept in %s, readable by its owner only (no keyring answers on the session bus)",
                    path);
    return true;
}

// Stores a new credential; memory changes only when it was kept.
void store_credential(const char *player_id, const char *secret) {
    char path[512];
    {
        std::lock_guard<std::mutex> hold(account.lock);
        copy_text(path, sizeof path, credential_path_of(account.t).c_str());
    }
    if (!save_credential(path, player_id, secret)) return;
    std::lock_guard<std::mutex> hold(account.lock);
    copy_text(account.t.player_id, sizeof account.t.player_id, player_id);
    copy_text(account.t.secret, sizeof account.t.secret, secret);
}

void forget_credential() {
    char path[512];
    {
        std::lock_guard<std::mutex> hold(account.lock);
        copy_text(path, sizeof path, credential_path_of(account.t).c_str());
        wipe(account.t.player_id, sizeof account.t.player_id);
        wipe(account.t.secret, sizeof account.t.secret);
    }
    plat_keyring_clear(path);
    plat_remove_file(path);
}

void load_credential() {
    char path[512], player_id[64] = "", secret[96] = "";
    {
        std::lock_guard<std::mutex> hold(account.lock);
        copy_text(path, sizeof path, credential_path_of(account.t).c_str());
        wipe(account.t.player_id, sizeof account.t.player_id);
        wipe(account.t.secret, sizeof account.t.secret);
    }
    bool keyring = plat_keyring_available();
    // A file in the plain form (written while no keyring answered, or by an
    // older build) is taken first and moved into the keyring when there is
    // one, or written again wrapped for the user where the system can. A
    // file that someone else could have planted or read is not used at all:
    // its secret may be another account's, or already known to others.
    bool wrapped = false;
    char why[192] = "";
    const int read = read_credential(path, player_id, sizeof player_id, secret, sizeof secret, &wrapped, why,
                                     sizeof why);
    bool found = read == 1;
    if (found) {
        if (keyring || (!wrapped && plat_protect_available())) save_credential(path, player_id, secret);
    } else {
        if (read < 0) account_log("the saved sign-in in %s was not used: the file %s", path, why);
        found = keyring && keyring_read(path, player_id, sizeof player_id, secret, sizeof secret);
        if (read < 0 && !found) {
            char text[192];
            snprintf(text, sizeof text, "Your saved sign-in was not used: its file %.130s. Sign in again.", why);
            set_message(text);
            account.state = KNET_ACCOUNT_ERROR;
        }
    }
    if (found) {
        std::lock_guard<std::mutex> hold(account.lock);
        copy_text(account.t.player_id, sizeof account.t.player_id, player_id);
        copy_text(account.t.secret, sizeof account.t.secret, secret);
    }
    wipe(secret, sizeof secret);
}

// ---- Jobs ---------------------------------------------------------------

// What the account says while a job runs, until the browser's page is open.
constexpr const char *starting_text = "Asking the lobby server to start the sign-in\xE2\x80\xA6";
constexpr const char *checking_text = "Checking your saved sign-in\xE2\x80\xA6";

// The message of a request that was not answered: its refusal (a
// certificate, plain text to a public address), else `what` and why the
// connect failed, else `what` alone; `after` follows.
void set_failure(const char *what, const char *after = "") {
    char text[192];
    if (request_refusal[0]) {
        snprintf(text, sizeof text, "%s", request_refusal);
    } else if (connect_failure[0]) {
        // The reason is cut so that what follows it is always said.
        const int room = (int)sizeof text - 1 - (int)strlen(what) - 3 - (int)strlen(after);
        snprintf(text, sizeof text, "%s: %.*s.%s", what, room > 0 ? room : 0, connect_failure, after);
    } else {
        snprintf(text, sizeof text, "%s.%s", what, after);
    }
    set_message(text);
}

// The message of a sign-in start the lobby server answered, but not as
// asked: its status and its words for it ("The lobby server answered 502 Bad
// Gateway to the sign-in request."), or that the answer was no HTTP reply. A
// server behind a proxy that lost it, or one that failed inside, was
// reached: saying it could not be reached sends the player to look at the
// wrong thing.
void set_answer_failure(int status) {
    char text[192];
    if (status < 100 || status > 599)
        snprintf(text, sizeof text,
                 "The lobby server's answer to the sign-in request was not an HTTP reply. Press Retry.");
    else if (answer_reason[0])
        snprintf(text, sizeof text, "The lobby server answered %d %s to the sign-in request. Press Retry.", status,
                 answer_reason);
    else
        snprintf(text, sizeof text, "The lobby server answered %d to the sign-in request. Press Retry.", status);
    set_message(text);
}

bool open_browser(const char *url) {
    if (strncmp(url, "http://", 7) != 0 && strncmp(url, "https://", 8) != 0) {
        account_log("refusing to open a non-http(s) URL");
        return false;
    }
    bool ok;
    if (account.browser) {
        ok = account.browser(url, account.browser_user) == 0;
    } else {
        plat_reap_program(account.browser_process);
        const char *argv[] = {"xdg-open", url, nullptr};
        account.browser_process = plat_start_program(argv);
        ok = account.browser_process > 0;
    }
    if (!ok) account_log("could not launch a browser; visit:\n  %s", url);
    return ok;
}

// Takes the texts of a 200 answer that carries a session.
void take_session(const char *reply, uint32_t generation) {
    char session[1024], handle[64], discord[64];
    knet_account_reply_field(reply, "session", session, sizeof session);
    bool has_handle = knet_account_reply_field(reply, "handle", handle, sizeof handle);
    bool has_discord = knet_account_reply_field(reply, "discord_username", discord, sizeof discord);
    std::lock_guard<std::mutex> hold(account.lock);
    // A session is only good on the server that gave it.
    if (generation == account.generation) copy_text(account.t.session, sizeof account.t.session, session);
    if (has_handle) copy_text(account.t.handle, sizeof account.t.handle, handle);
    if (has_discord) copy_text(account.t.discord_name, sizeof account.t.discord_name, discord);
    wipe(session, sizeof session);
}

void job_signin() {
    server_snapshot server = take_server();
    static thread_local char reply[4096];
    int status = http_post(server, "/auth/discord/start", "{}", reply, sizeof reply);
    char url[1024], code[128];
    if (status == 503) {
        account.not_offered = true;
        set_message("This lobby server does not offer Discord sign-in.");
        account.state = KNET_ACCOUNT_ERROR;
        return;
    }
    if (status != 200 || !knet_account_reply_field(reply, "url", url, sizeof url) ||
        !knet_account_reply_field(reply, "code", code, sizeof code)) {
        if (status < 0 && account.cancel) return;
        if (status == -3 || status == -4) {
            // It took the connection: it was reached.
            set_message("The lobby server took the connection but gave no answer to the sign-in request. Press "
                        "Retry.");
            account_log("the sign-in start was not answered (%d)", status);
        } else if (status == 200) {
            set_message("The lobby server's answer to the sign-in request had no sign-in page to open. Press "
                        "Retry.");
            account_log("the sign-in start was answered without %s", url[0] ? "a code" : "a url");
        } else if (status >= 0) {
            set_answer_failure(status);
            account_log("the sign-in start was answered with HTTP %d %s", status, answer_reason);
        } else {
            set_failure("Could not reach the lobby server to start the sign-in");
        }
        account.state = KNET_ACCOUNT_ERROR;
        return;
    }
    account.not_offered = false;
    if (!open_browser(url)) {
        set_message("Could not launch a browser. Check your default browser setup, then press Retry.");
        account.state = KNET_ACCOUNT_ERROR;
        return;
    }
    // The page is open: the account now waits for Discord, which its empty
    // message says.
    set_message("");
    char escaped[160], body[200];
    request_escape(code, escaped, 158);
    snprintf(body, sizeof body, "{\"code\":\"%s\"}", escaped);
    for (int poll = 0; poll < 150 && !account.cancel; poll++) {
        status = http_post(server, "/auth/discord/poll", body, reply, sizeof reply);
        if (status == 200) {
            char secret[96], player_id[64];
            bool has_secret = knet_account_reply_field(reply, "netplay_secret", secret, sizeof secret);
            bool has_id = knet_account_reply_field(reply, "player_id", player_id, sizeof player_id);
            take_session(reply, server.generation);
            if (has_secret && has_id) store_credential(player_id, secret);
            wipe(secret, sizeof secret);
            wipe(reply, sizeof reply);
            account.state = KNET_ACCOUNT_SIGNED_IN;
            return;
        }
        if (status == 202) {
            for (int i = 0; i < 8 && !account.cancel; i++) worker_sleep(250);
            continue;
        }
        // The failure's own word, never the whole body.
        char error[64] = "";
        knet_account_reply_field(reply, "error", error, sizeof error);
        account_log("poll ended with HTTP %d %s", status, error);
        if (status == 403 && strstr(reply, "expired"))
            set_message("That sign-in expired before it finished. Press Retry to start a new one.");
        else if (status < 0)
            set_message("Lost contact with the lobby server during sign-in. Press Retry.");
        else
            set_message("Discord sign-in did not complete. Press Retry.");
        account.state = KNET_ACCOUNT_ERROR;
        return;
    }
    if (account.cancel) return;
    set_message("Discord did not answer in time. Press Retry.");
    account.state = KNET_ACCOUNT_ERROR;
}

struct held_credential {
    char player_id[64];
    char secret[96];
    ~held_credential() { wipe(secret, sizeof secret); }
};

bool take_credential(held_credential *out) {
    std::lock_guard<std::mutex> hold(account.lock);
    copy_text(out->player_id, sizeof out->player_id, account.t.player_id);
    copy_text(out->secret, sizeof out->secret, account.t.secret);
    return out->player_id[0] && out->secret[0];
}

// Asks for a nonce and proves the secret: the status of the challenge, and
// the escaped player id, nonce and proof for the next request.
struct proof_fields {
    char player_id[130];
    char nonce[160];
    char proof[65];
    ~proof_fields() { wipe(proof, sizeof proof); }
};

int challenge(const server_snapshot &server, const held_credential &cred, proof_fields *out) {
    request_escape(cred.player_id, out->player_id, 126);
    char body[200], reply[1024], nonce[128];
    snprintf(body, sizeof body, "{\"player_id\":\"%s\"}", out->player_id);
    int status = http_post(server, "/auth/challenge", body, reply, sizeof reply);
    if (status != 200) return status;
    if (!knet_account_reply_field(reply, "nonce", nonce, sizeof nonce)) return 0;
    knet_account_proof(cred.secret, nonce, out->proof);
    request_escape(nonce, out->nonce, 158);
    return 200;
}

// 0 signed in, 1 refused (*refusal: the server's status, 0 with no saved
// sign-in), 2 try again.
int resume_once(const server_snapshot &server, int *refusal) {
    *refusal = 0;
    held_credential cred;
    if (!take_credential(&cred)) return 1;
    proof_fields proof;
    int status = challenge(server, cred, &proof);
    *refusal = status;
    if (status == 401 || status == 403 || status == 404) return 1;
    if (status != 200) return 2;
    char body[512];
    static thread_local char reply[4096];
    snprintf(body, sizeof body, "{\"player_id\":\"%s\",\"nonce\":\"%s\",\"proof\":\"%s\"}", proof.player_id,
             proof.nonce, proof.proof);
    status = http_post(server, "/auth/session", body, reply, sizeof reply);
    wipe(body, sizeof body);
    *refusal = status;
    if (status == 401 || status == 403 || status == 404) return 1;
    if (status != 200) return 2;
    take_session(reply, server.generation);
    wipe(reply, sizeof reply);
    std::lock_guard<std::mutex> hold(account.lock);
    return account.t.session[0] ? 0 : 2;
}

void job_resume() {
    server_snapshot server = take_server();
    int refusal = 0;
    int result = resume_once(server, &refusal);
    for (uint32_t wait : {250u, 750u}) {
        // A certificate that failed, plain text to a public address, or a
        // server that let the whole deadline pass, is no hiccup to wait out.
        if (result != 2 || request_refusal[0] || connect_timed_out) break;
        if (account.cancel) return;
        worker_sleep(wait);
        if (account.cancel) return;
        result = resume_once(server, &refusal);
    }
    if (result == 0) {
        set_message("");
        account.state = KNET_ACCOUNT_SIGNED_IN;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(account.lock);
        wipe(account.t.session, sizeof account.t.session);
    }
    if (result == 1) {
        forget_credential();
        // A player whose name quietly stopped being theirs would not know
        // why: the sign-in screen and the log say it.
        if (refusal) {
            account_log("the lobby server refused the saved sign-in (%d); it is forgotten", refusal);
            char text[160];
            snprintf(text, sizeof text,
                     "The lobby server no longer accepts this machine's saved sign-in (%d), so it was forgotten. "
                     "Sign in again.",
                     refusal);
            set_message(text);
        } else {
            set_message("");
        }
        account.state = KNET_ACCOUNT_SIGNED_OUT;
    } else {
        set_failure("Could not reach the sign-in server", " Your sign-in is saved; this will retry next time.");
        account.state = KNET_ACCOUNT_ERROR;
    }
}

void job_handle() {
    server_snapshot server = take_server();
    held_credential cred;
    if (!take_credential(&cred)) {
        set_message("Sign in before changing your name.");
        return;
    }
    proof_fields proof;
    if (challenge(server, cred, &proof) != 200) {
        set_failure("Could not reach the lobby server");
        return;
    }
    char wanted[130];
    {
        std::lock_guard<std::mutex> hold(account.lock);
        request_escape(account.t.wanted_handle, wanted, 126);
    }
    char body[700], reply[1024], handle[64];
    snprintf(body, sizeof body, "{\"player_id\":\"%s\",\"nonce\":\"%s\",\"proof\":\"%s\",\"handle\":\"%s\"}",
             proof.player_id, proof.nonce, proof.proof, wanted);
    int status = http_post(server, "/auth/handle", body, reply, sizeof reply);
    wipe(body, sizeof body);
    if (status == 200) {
        if (knet_account_reply_field(reply, "handle", handle, sizeof handle)) {
            std::lock_guard<std::mutex> hold(account.lock);
            copy_text(account.t.handle, sizeof account.t.handle, handle);
        }
        return;
    }
    set_message("That name can't be used. Please pick another one.");
}

void job_revoke() {
    server_snapshot server = take_server();
    held_credential cred;
    if (take_credential(&cred)) {
        proof_fields proof;
        if (challenge(server, cred, &proof) == 200) {
            char body[512], reply[256];
            snprintf(body, sizeof body, "{\"player_id\":\"%s\",\"nonce\":\"%s\",\"proof\":\"%s\"}", proof.player_id,
                     proof.nonce, proof.proof);
            http_post(server, "/auth/secret/revoke", body, reply, sizeof reply);
            wipe(body, sizeof body);
        }
    }
    forget_credential();
    {
        std::lock_guard<std::mutex> hold(account.lock);
        wipe(account.t.session, sizeof account.t.session);
        account.t.handle[0] = 0;
        account.t.discord_name[0] = 0;
        account.t.message[0] = 0;  // what was said before belongs to the sign-in that ended
    }
    account.state = KNET_ACCOUNT_SIGNED_OUT;
}

void run_job(int job) {
    switch (job) {
        case KNET_ACCOUNT_JOB_SIGNIN: job_signin(); break;
        case KNET_ACCOUNT_JOB_RESUME: job_resume(); break;
        case KNET_ACCOUNT_JOB_HANDLE: job_handle(); break;
        case KNET_ACCOUNT_JOB_REVOKE: job_revoke(); break;
        default: break;
    }
    account.busy = false;  // after every result is written
}

void wait_idle(int times, int ms) {
    for (int i = 0; i < times && account.busy; i++) plat_sleep_ns((uint64_t)ms * 1000000u);
}

const char *copy_out(char *out, size_t size, const char *src) {
    std::lock_guard<std::mutex> hold(account.lock);
    copy_text(out, size, src);
    return out;
}

}  // namespace

// ---- Proof and reply reading ---------------------------------------------

void knet_account_hmac_sha256(const uint8_t *key, size_t key_length, const uint8_t *message, size_t length,
                              uint8_t out[32]) {
    uint8_t block[64] = {};
    if (key_length > 64)
        sha256_digest(key, key_length, block);
    else if (key_length)
        memcpy(block, key, key_length);
    uint8_t pad[64], inner[32];
    for (int i = 0; i < 64; i++) pad[i] = block[i] ^ 0x36;
    sha256_state st;
    sha256_init(&st);
    sha256_update(&st, pad, 64);
    sha256_update(&st, message, length);
    sha256_final(&st, inner);
    for (int i = 0; i < 64; i++) pad[i] = block[i] ^ 0x5c;
    sha256_init(&st);
    sha256_update(&st, pad, 64);
    sha256_update(&st, inner, 32);
    sha256_final(&st, out);
    wipe((char *)block, sizeof block);
    wipe((char *)pad, sizeof pad);
}

void knet_account_proof(const char *secret, const char *nonce, char out[65]) {
    uint8_t digest[32], mac[32];
    char key[65];
    sha256_digest((const uint8_t *)(secret ? secret : ""), secret ? strlen(secret) : 0, digest);
    digest_hex(digest, 32, key);
    const char *n = nonce ? nonce : "";
    knet_account_hmac_sha256((const uint8_t *)key, 64, (const uint8_t *)n, strlen(n), mac);
    digest_hex(mac, 32, out);
    wipe(key, sizeof key);
    wipe((char *)digest, sizeof digest);
}

bool knet_account_reply_field(const char *reply, const char *name, char *out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!reply || !name) return false;
    char quoted[80];
    int n = snprintf(quoted, sizeof quoted, "\"%s\"", name);
    if (n <= 0 || (size_t)n >= sizeof quoted) return false;
    const char *p = strstr(reply, quoted);
    if (!p) return false;
    p = strchr(p + n, ':');
    if (!p) return false;
    p++;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (*p != '"') return false;
    p++;
    size_t length = 0;
    for (; *p && *p != '"'; p++) {
        char ch = *p;
        if (ch == '\\') {
            p++;
            if (!*p) break;
            ch = *p == 'n' ? '\n' : *p == 'r' ? '\r' : *p == 't' ? '\t' : *p;
        }
        if (length + 1 < size) out[length++] = ch;
    }
    out[length] = 0;
    return length > 0;
}

// ---- Settings and jobs ------------------------------------------------------

bool knet_account_session(char *out, size_t size) {
    if (!out || !size) return false;
    std::lock_guard<std::mutex> hold(account.lock);
    copy_text(out, size, account.t.session);
    return out[0] != 0;
}

void knet_account_set_server(const char *url) {
    char host[192] = "";
    int32_t port = default_port;
    int32_t secure = 0;
    if (url) {
        const char *p = url;
        if (!strncmp(p, "ws://", 5)) {
            p += 5;
        } else if (!strncmp(p, "wss://", 6)) {
            p += 6;
            secure = 1;
        }
        size_t authority = strcspn(p, "/");
        std::string text(p, authority);
        size_t colon = text.rfind(':');
        if (colon != std::string::npos && text.find(']', colon) == std::string::npos) {
            port = atoi(text.c_str() + colon + 1);
            text.resize(colon);
        }
        copy_text(host, sizeof host, text.c_str());
    }
    {
        std::lock_guard<std::mutex> hold(account.lock);
        bool changed = strcmp(host, account.t.host) != 0 || port != account.t.port || secure != account.t.tls;
        if (changed && account.t.session[0]) {
            // The token was given by the old server; the saved sign-in stays.
            wipe(account.t.session, sizeof account.t.session);
            int signed_in = KNET_ACCOUNT_SIGNED_IN;
            account.state.compare_exchange_strong(signed_in, KNET_ACCOUNT_SIGNED_OUT);
        }
        if (changed) account.generation++;
        copy_text(account.t.host, sizeof account.t.host, host);
        account.t.port = port;
        account.t.tls = secure;
    }
    if (!url || account.loaded) return;
    if (!account.busy) account.state = KNET_ACCOUNT_SIGNED_OUT;
    load_credential();
    account.loaded = true;
}

void knet_account_server(char *host, size_t size, int *port) {
    std::lock_guard<std::mutex> hold(account.lock);
    if (host) copy_text(host, size, account.t.host);
    if (port) *port = account.t.port ? account.t.port : default_port;
}

void knet_account_set_credential_path(const char *path) {
    std::lock_guard<std::mutex> hold(account.lock);
    copy_text(account.t.credential_path, sizeof account.t.credential_path, path);
}

int knet_account_start_job(int job) {
    if (account.busy) return -1;
    {
        // The lobby's CA file verifies its https:// endpoints too.
        std::lock_guard<std::mutex> hold(account.lock);
        copy_text(account.t.ca_file, sizeof account.t.ca_file, knet_lobby_ca_file());
    }
    if (account.worker.joinable()) account.worker.join();  // its job has ended
    account.job = job;
    account.busy = true;
    try {
        account.worker = std::thread(run_job, job);
    } catch (const std::system_error &) {
        account.busy = false;
        return -1;
    }
    return 0;
}

void knet_account_pump() {
    if (!account.loaded || account.busy || account.resume_tried) return;
    {
        std::lock_guard<std::mutex> hold(account.lock);
        if (!account.t.player_id[0] || !account.t.secret[0]) return;
    }
    account.resume_tried = true;
    set_message(checking_text);
    account.state = KNET_ACCOUNT_WORKING;
    if (knet_account_start_job(KNET_ACCOUNT_JOB_RESUME) != 0) account.state = KNET_ACCOUNT_ERROR;
}

int knet_account_signin_offered() { return account.not_offered ? 0 : 1; }

int knet_account_start_signin() {
    if (account.busy) {
        account.cancel = true;
        wait_idle(40, 50);
        if (account.busy) {
            set_message("Still finishing the last sign-in attempt. Try again in a moment.");
            return -1;
        }
    }
    account.cancel = false;
    set_message(starting_text);
    account.state = KNET_ACCOUNT_WORKING;
    if (knet_account_start_job(KNET_ACCOUNT_JOB_SIGNIN) != 0) {
        account.state = KNET_ACCOUNT_ERROR;
        return -1;
    }
    return 0;
}

int knet_account_state() { return account.state; }

const char *knet_account_handle() {
    static char out[64];
    return copy_out(out, sizeof out, account.t.handle);
}

const char *knet_account_discord_name() {
    static char out[64];
    return copy_out(out, sizeof out, account.t.discord_name);
}

const char *knet_account_message() {
    static char out[192];
    return copy_out(out, sizeof out, account.t.message);
}

int knet_account_sign_out() {
    if (account.busy) return -1;
    return knet_account_start_job(KNET_ACCOUNT_JOB_REVOKE);
}

int knet_account_set_handle(const char *name) {
    if (account.busy || !name || !*name) return -1;
    {
        std::lock_guard<std::mutex> hold(account.lock);
        copy_text(account.t.wanted_handle, sizeof account.t.wanted_handle, name);
        account.t.message[0] = 0;
    }
    if (knet_account_start_job(KNET_ACCOUNT_JOB_HANDLE) != 0) return -1;
    wait_idle(400, 10);
    std::lock_guard<std::mutex> hold(account.lock);
    return account.t.message[0] ? -1 : 0;
}

int knet_account_busy() { return account.busy ? 1 : 0; }

void knet_account_shutdown() {
    account.cancel = true;
    if (account.worker.joinable()) account.worker.join();
    plat_reap_program(account.browser_process);
    account.browser_process = 0;
    account.cancel = false;
    account.busy = false;
    account.job = 0;
    account.state = KNET_ACCOUNT_SIGNED_OUT;
    account.not_offered = false;
    account.resume_tried = false;
    account.loaded = false;
    std::lock_guard<std::mutex> hold(account.lock);
    wipe((char *)&account.t, sizeof account.t);
    account.t.port = default_port;
}

void knet_account_set_browser(knet_account_browser_fn fn, void *user) {
    account.browser = fn;
    account.browser_user = user;
}

void knet_account_set_sleep(knet_account_sleep_fn fn, void *user) {
    account.sleep = fn;
    account.sleep_user = user;
}

void knet_account_set_connect_deadline(uint32_t ms) { account.connect_deadline_ms = ms; }
