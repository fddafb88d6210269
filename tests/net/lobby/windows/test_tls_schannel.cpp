// The Windows TLS back end (Schannel) against the echo servers of
// tls_echo_servers.py, which appends the CA file and the ports of its four
// servers to this program's command line:
//   test_tls_schannel CA GOOD_PORT WRONG_HOST_PORT UNKNOWN_CA_PORT EXPIRED_PORT
// A good server is reached by address and by name and echoes a long message
// through many records; every bad certificate, and a good one checked
// against the system's roots (which do not know the test CA), is refused
// with the verification message; an unreadable CA file is refused at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/lobby/tls.h"
#include "platform/knet_sock.h"

namespace {

int failures = 0;

#define CHECK(cond, ...)                                 \
    do {                                                 \
        if (!(cond)) {                                   \
            failures++;                                  \
            printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            printf(__VA_ARGS__);                         \
            printf("\n");                                \
        }                                                \
    } while (0)

struct session {
    knet_socket sock = KNET_INVALID_SOCKET;
    knet_tls *tls = nullptr;
    ~session() {
        knet_tls_close(&tls);
        knet_sock_close(&sock);
    }
};

// Connects and shakes hands: 1 done, -1 refused (message in msg).
int open_session(session &s, const char *host, int port, const char *ca, char *msg, size_t size) {
    knet_sock_addr addr;
    if (knet_sock_resolve_tcp("127.0.0.1", (uint16_t)port, &addr, 1) != 1) {
        snprintf(msg, size, "no address");
        return -1;
    }
    s.sock = knet_sock_open_tcp();
    if (!knet_sock_is_valid(s.sock) || knet_sock_connect(s.sock, &addr) != 0 ||
        knet_sock_set_nonblocking(s.sock) != 0) {
        snprintf(msg, size, "no connection");
        return -1;
    }
    s.tls = knet_tls_client(s.sock, host, ca, msg, size);
    if (!s.tls) return -1;
    uint64_t deadline = knet_sock_now_ms() + 30000;
    for (;;) {
        int r = knet_tls_handshake(s.tls, msg, size);
        if (r != 0) return r;
        if (knet_sock_now_ms() > deadline) {
            snprintf(msg, size, "the handshake did not finish");
            return -1;
        }
        if (knet_tls_wants_write(s.tls)) knet_sock_wait_writable(s.sock, 50);
        else knet_sock_wait_readable(s.sock, 50);
    }
}

// Sends `text` and reads it back.
std::string echo(session &s, const std::string &text) {
    size_t sent = 0;
    std::string back;
    uint64_t deadline = knet_sock_now_ms() + 30000;
    char buffer[8192];
    while (back.size() < text.size() && knet_sock_now_ms() < deadline) {
        if (sent < text.size()) {
            int would_block = 0;
            int64_t n = knet_tls_send(s.tls, text.data() + sent, text.size() - sent, &would_block);
            if (n > 0) sent += (size_t)n;
            else if (!would_block) return "send failed: " + std::string(knet_tls_error(s.tls));
        }
        int would_block = 0;
        int64_t n = knet_tls_recv(s.tls, buffer, sizeof buffer, &would_block);
        if (n > 0) back.append(buffer, (size_t)n);
        else if (n == 0) return back + " (closed)";
        else if (!would_block) return "recv failed: " + std::string(knet_tls_error(s.tls));
        else knet_sock_wait_readable(s.sock, 10);
    }
    return back;
}

bool starts_with(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        printf("usage: test_tls_schannel CA GOOD WRONG_HOST UNKNOWN_CA EXPIRED\n");
        return 2;
    }
    const char *ca = argv[1];
    const int good = atoi(argv[2]), wrong_host = atoi(argv[3]), unknown_ca = atoi(argv[4]), expired = atoi(argv[5]);
    char msg[300];

    // The trusted server, by address and by name; a long message crosses
    // many records (and many partial sends) both ways.
    const char *hosts[] = {"127.0.0.1", "localhost"};
    for (const char *host : hosts) {
        session s;
        int r = open_session(s, host, good, ca, msg, sizeof msg);
        CHECK(r == 1, "%s: %s", host, msg);
        if (r != 1) continue;
        std::string text;
        for (int i = 0; text.size() < 200000; i++) text += "line " + std::to_string(i) + " of the echo\n";
        std::string back = echo(s, text);
        CHECK(back == text, "%s: %zu bytes back of %zu: %.80s", host, back.size(), text.size(), back.c_str());
        printf("ok: %s echoed %zu bytes\n", host, back.size());
    }

    struct refusal {
        const char *what;
        const char *host;
        int port;
        const char *ca;
        const char *reason;
    };
    const refusal refusals[] = {
        {"a certificate for another name", "127.0.0.1", wrong_host, ca, "IP address mismatch"},
        {"a certificate for another name, by name", "localhost", wrong_host, ca, "hostname mismatch"},
        {"a certificate of an unknown CA", "127.0.0.1", unknown_ca, ca, nullptr},
        {"an expired certificate", "127.0.0.1", expired, ca, "certificate has expired"},
        {"the test CA unknown to the system's roots", "127.0.0.1", good, "", nullptr},
    };
    for (const refusal &c : refusals) {
        session s;
        int r = open_session(s, c.host, c.port, c.ca, msg, sizeof msg);
        CHECK(r == -1, "%s was accepted", c.what);
        CHECK(starts_with(msg, KNET_TLS_VERIFY_FAILED), "%s: %s", c.what, msg);
        if (c.reason) CHECK(strstr(msg, c.reason) != nullptr, "%s: %s", c.what, msg);
        printf("ok: %s refused: %s\n", c.what, msg);
    }

    {
        knet_socket none = KNET_INVALID_SOCKET;
        knet_tls *t = knet_tls_client(none, "127.0.0.1", "no-such-ca-file.pem", msg, sizeof msg);
        CHECK(t == nullptr, "a missing CA file was taken");
        CHECK(strstr(msg, "could not be read") != nullptr, "%s", msg);
        knet_tls_close(&t);
    }

    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
