// The lobby connection: connect and Upgrade, the pump's transport steps, the
// send path with its pre-handshake queue, and the outbound queue's flush.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/hostep.h"
#include "net/lobby/lobby_automatch.h"
#include "net/lobby/lobby_client_state.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/mod_transfer.h"

namespace {

void dispatch_text(const char *text, void *) { knet_lobby_dispatch(text); }

// The connection's bytes go through TLS when it has a session.
int64_t conn_send(const void *bytes, size_t n, int *would_block, void *) {
    knet_lobby_client &c = knet_lobby;
    return c.tls ? knet_tls_send(c.tls, bytes, n, would_block) : knet_sock_send(c.socket, bytes, n, would_block);
}

int64_t conn_recv(void *buffer, size_t size, int *would_block) {
    knet_lobby_client &c = knet_lobby;
    return c.tls ? knet_tls_recv(c.tls, buffer, size, would_block) : knet_sock_recv(c.socket, buffer, size, would_block);
}

// A receive that failed: a TLS session says why (a record that does not
// decrypt, a forged alert), a plain socket has nothing to add.
void lost_on_receive(int64_t n) {
    knet_lobby_client &c = knet_lobby;
    if (n < 0 && c.tls) knet_lobby_log("the secure connection failed: %s", knet_tls_error(c.tls));
    knet_lobby_reset();
}

void ping_step() {
    knet_lobby_client &c = knet_lobby;
    if (!c.in_lobby || c.is_host || c.launch_ready) return;
    uint64_t now = knet_lobby_now_ms();
    if (now < c.next_ping) return;
    char text[24];
    snprintf(text, sizeof text, "%llu", (unsigned long long)now);
    if (knet_lobby_send_signal("", 100, 0, text) == 0) {
        c.pings[c.ping_next] = now;
        c.ping_next = (c.ping_next + 1) % KNET_LOBBY_PINGS_KEPT;
    }
    c.next_ping = now + 1000;
}

// The handshake: one receive per pump until the answer's blank line.
void handshake_step() {
    knet_lobby_client &c = knet_lobby;
    // Never read past what the answer may hold, so that frames the server sends
    // right behind it stay in the socket for the frame reader.
    size_t room = sizeof c.handshake_text - 1 - c.handshake_len;
    int would_block = 0;
    int64_t n = conn_recv(c.handshake_text + c.handshake_len, room, &would_block);
    if (n < 0 && would_block) return;
    if (n <= 0) {
        lost_on_receive(n);
        return;
    }
    c.handshake_len += (uint64_t)n;
    c.handshake_text[c.handshake_len] = 0;
    const char *blank = strstr(c.handshake_text, "\r\n\r\n");
    if (!blank) {
        if (c.handshake_len >= sizeof c.handshake_text - 1) {
            knet_lobby_set_status("the server's answer to the WebSocket upgrade passed %u bytes without ending; "
                                  "disconnecting",
                                  (unsigned)(sizeof c.handshake_text - 1));
            knet_lobby_reset();
        }
        return;
    }
    size_t answer_len = (size_t)(blank - c.handshake_text) + 4;
    if (!knet_ws_check_upgrade_answer(c.handshake_text, answer_len, c.ws_key)) {
        knet_lobby_log("the server did not accept the WebSocket upgrade; disconnecting");
        knet_lobby_reset();
        return;
    }
    c.ws_open = 1;
    c.rx.len = 0;
    c.rx.skip = 0;
    size_t rest = c.handshake_len - answer_len;
    memcpy(c.rx.data, c.handshake_text + answer_len, rest);
    c.rx.len = rest;
    c.handshake_len = 0;
    knet_lobby_flush();
    knet_ws_drain_frames();
}

// Bytes one pump reads: a server that keeps the socket full cannot keep the
// pump, and with it its caller's deadlines, from coming back.
constexpr uint64_t RECEIVE_PER_PUMP = 256 * 1024;

void frames_step() {
    knet_lobby_client &c = knet_lobby;
    knet_lobby_flush();
    if (c.send_failed) {
        knet_lobby_reset();
        return;
    }
    knet_ws_drain_frames();
    uint64_t taken = 0;
    while (c.connected && taken < RECEIVE_PER_PUMP) {
        size_t room = KNET_WS_RX_SIZE - c.rx.len;
        if (room == 0) {
            knet_lobby_reset();
            return;
        }
        int would_block = 0;
        int64_t n = conn_recv(c.rx.data + c.rx.len, room, &would_block);
        if (n < 0 && would_block) return;
        if (n <= 0) {
            lost_on_receive(n);
            return;
        }
        c.rx.len += (uint64_t)n;
        taken += (uint64_t)n;
        knet_ws_drain_frames();
    }
}

// Every address failed: the system's reason (the last address's) in the
// status line.
void dial_failed() {
    knet_lobby_client &c = knet_lobby;
    char why[160];
    knet_sock_error_text(c.dial.error, why, sizeof why);
    knet_lobby_set_status("could not reach the lobby server at %s:%d: %s", c.server_host, (int)c.server_port, why);
}

// wss://: the TLS session on the connected socket, whose handshake the pump
// drives. False, with the reason in the status line, when it cannot be made.
bool start_tls() {
    knet_lobby_client &c = knet_lobby;
    char msg[200];
    c.tls = knet_tls_client(c.socket, c.server_host, knet_lobby_ca_file(), msg, sizeof msg);
    if (!c.tls) {
        knet_lobby_set_status("%s", msg);
        return false;
    }
    c.secrets_ok = 1;
    return true;
}

// The TCP connect, one look per pump: true once an address took it. When
// every address failed the client is reset.
bool tcp_step() {
    knet_lobby_client &c = knet_lobby;
    if (c.tcp_open) return true;
    const int r = knet_sock_dial_step(&c.dial, knet_lobby_now_ms());
    if (r == 0) return false;
    if (r < 0) {
        dial_failed();
        knet_lobby_reset();
        return false;
    }
    knet_sock_addr at;
    c.socket = knet_sock_dial_take(&c.dial, &at);
    // The lobby's messages are small and waited for (the ping times the
    // round trip): send each at once rather than gathering them.
    knet_sock_set_nodelay(c.socket);
    // What waits for a slow server waits in the client's own queue, whose
    // cap ends a connection to a server that stopped reading: a fixed system
    // buffer keeps that limit the same on every machine instead of growing
    // by megabytes with the system's tuning.
    knet_sock_set_sndbuf(c.socket, 64 * 1024);
    // Plain text carries secrets only inside this machine or the LAN.
    c.secrets_ok = knet_tls_private_address(knet_sock_addr_host(&at)) ? 1 : 0;
    if (c.tls_wanted && !start_tls()) {
        knet_lobby_reset();
        return false;
    }
    c.tcp_open = 1;
    return true;
}

// wss://: the TLS handshake; then the Upgrade request, one step per pump.
// True once the request is out and the answer may be read.
bool start_step() {
    knet_lobby_client &c = knet_lobby;
    if (c.tls && !c.tls_open) {
        char msg[200];
        int r = knet_tls_handshake(c.tls, msg, sizeof msg);
        if (r == 0) return false;
        if (r < 0) {
            // Never a fall-back to plain text: the connection ends here.
            knet_lobby_set_status("%s", msg);
            knet_lobby_reset();
            return false;
        }
        c.tls_open = 1;
    }
    while (c.request_sent < c.request_len) {
        int would_block = 0;
        int64_t n = conn_send(c.request + c.request_sent, c.request_len - c.request_sent, &would_block, nullptr);
        if (n < 0 && would_block) return false;
        if (n <= 0) {
            if (c.tls) knet_lobby_log("the Upgrade request could not be sent: %s", knet_tls_error(c.tls));
            else knet_lobby_log("the Upgrade request could not be sent");
            knet_lobby_reset();
            return false;
        }
        c.request_sent += (uint32_t)n;
    }
    return true;
}

}  // namespace

int knet_lobby_connect(const char *url) {
    knet_lobby_client &c = knet_lobby;
    knet_lobby_log("this build presents game_version=\"%s\"", c.game_version[0] ? c.game_version : "dev");
    knet_lobby_reset();
    knet_lobby_set_status("%s", "");
    knet_sock_startup();
    const char *use = url && *url ? url : knet_lobby_default_url();
    knet_ws_url parsed;
    knet_ws_parse_url(use, &parsed);
    knet_lobby_copy(c.server_host, sizeof c.server_host, parsed.host);
    c.server_port = parsed.port;
    knet_lobby_copy(c.path, sizeof c.path, parsed.path);
    knet_lobby_copy(c.url, sizeof c.url, parsed.url);
    if (parsed.port < 1 || parsed.port > 65535) return -2;
    knet_sock_addr addrs[KNET_DIAL_MAX];
    const int count = knet_sock_resolve_tcp(parsed.host, (uint16_t)parsed.port, addrs, KNET_DIAL_MAX);
    if (count <= 0) return -2;
    int n = -1;
    if (knet_ws_make_key(c.ws_key))
        n = knet_ws_upgrade_request(c.request, sizeof c.request, c.path, c.server_host, c.server_port, c.ws_key);
    if (n < 0) return -4;
    c.request_len = (uint32_t)n;
    c.request_sent = 0;
    if (parsed.tls) {
        // The session goes on the socket that connects; whether one can be
        // made at all (the CA file read) is known now.
        char msg[200];
        knet_tls *probe = knet_tls_client(KNET_INVALID_SOCKET, c.server_host, knet_lobby_ca_file(), msg, sizeof msg);
        if (!probe) {
            knet_lobby_set_status("%s", msg);
            knet_lobby_reset();
            return -5;
        }
        knet_tls_close(&probe);
        c.tls_wanted = 1;
        c.secrets_ok = 1;
    } else {
        // Until an address takes the connection, a secret may wait in the
        // queue only when whichever one does would be private.
        c.secrets_ok = 1;
        for (int i = 0; i < count; i++)
            if (!knet_tls_private_address(knet_sock_addr_host(&addrs[i]))) c.secrets_ok = 0;
    }
    // The connect goes on in the pump, inside the connection's deadline: a
    // server that never takes it (its queue full, a firewall that drops)
    // must not hold the caller, and with it the launcher's window, for the
    // system's own connect timeout of minutes.
    if (knet_sock_dial_start(&c.dial, addrs, count, knet_lobby_now_ms()) < 0) {
        dial_failed();
        knet_lobby_reset();
        return -3;
    }
    c.connected = 1;
    c.ws_open = 0;
    c.handshake_len = 0;
    c.connect_ms = knet_lobby_now_ms();
    return 0;
}

namespace {

void hostep_step() {
    knet_lobby_client &c = knet_lobby;
    if (!knet_lobby_opts.hostep && !(knet_lobby_opts.hostep = knet_hostep_ctl_create())) return;
    const char *colon = strrchr(c.bind_text, ':');
    long port = strtol(colon ? colon + 1 : c.bind_text, nullptr, 10);
    knet_hostep_params p{};
    p.port = port >= 1 && port <= 65535 ? (uint16_t)port : 0;
    p.hosting = c.is_host;
    p.active = knet_lobby_is_connected() && c.in_lobby && !c.launch_ready && !c.launch.spectator &&
               c.match_caps.valid && c.match_caps.relay_host && !(c.is_host && p.port == 0);
    p.probe_target = c.launch.host_endpoint;
    p.send = knet_lobby_send_json_cb;
    knet_hostep_pump(knet_lobby_opts.hostep, &p);
}

// A server that takes the connection and then never finishes the TLS
// handshake or the upgrade would otherwise be waited for without end.
bool handshake_overdue() {
    knet_lobby_client &c = knet_lobby;
    const uint32_t limit =
        knet_lobby_opts.handshake_deadline_ms ? knet_lobby_opts.handshake_deadline_ms : KNET_LOBBY_HANDSHAKE_DEADLINE_MS;
    if (knet_lobby_now_ms() - c.connect_ms < limit) return false;
    const unsigned seconds = (unsigned)((limit + 999) / 1000);
    if (!c.tcp_open)
        knet_lobby_set_status("could not reach the lobby server at %s:%d: it did not accept the connection within %u s",
                              c.server_host, (int)c.server_port, seconds);
    else
        knet_lobby_set_status("the lobby server did not finish %s within %u s; disconnecting",
                              c.tls && !c.tls_open ? "the secure (TLS) handshake" : "the WebSocket upgrade", seconds);
    knet_lobby_reset();
    return true;
}

}  // namespace

void knet_lobby_pump() {
    // The host endpoint controller, the mod transfer link and the RTT probe
    // answer come first, then the transport and the ping.
    knet_lobby_client &c = knet_lobby;
    hostep_step();
    knet_lobby_xfer_pump();
    knet_lobby_probe_step();
    if (knet_lobby_is_connected()) {
        if (c.send_failed) knet_lobby_reset();
        else if (!c.ws_open) {
            if (tcp_step() && start_step()) handshake_step();
            if (c.connected && !c.ws_open) handshake_overdue();
        } else frames_step();
    }
    ping_step();
}

void knet_ws_drain_frames() {
    const uint64_t dropped = knet_lobby.rx.dropped_texts;
    int r = knet_ws_rx_drain(&knet_lobby.rx, dispatch_text, nullptr);
    if (knet_lobby.rx.dropped_texts != dropped)
        knet_lobby_log("the server sent a %llu-byte message, more than the %u bytes a message may have; skipped it",
                       (unsigned long long)knet_lobby.rx.dropped_len, (unsigned)KNET_WS_TEXT_MAX);
    if (r == KNET_WS_DRAIN_BAD) {
        knet_lobby_log("the server sent a frame the protocol does not allow (masked, 64-bit length, a reserved bit "
                       "or opcode, or a bad control frame); disconnecting");
        knet_lobby_reset();
    } else if (r == KNET_WS_DRAIN_TOO_LONG) {
        knet_lobby_set_status("the server sent a message of more than %u bytes in fragments; disconnecting",
                              (unsigned)KNET_WS_TEXT_MAX);
        knet_lobby_reset();
    } else if (r == KNET_WS_DRAIN_CLOSE) {
        knet_lobby_reset();
    }
}

// ---- Send path --------------------------------------------------------

int64_t knet_ws_queue_flush(knet_ws_queue *q, knet_ws_send_fn send, void *user) {
    for (;;) {
        if (q->sent >= q->end) {
            q->end = q->sent = q->frame_boundary = 0;
            return 0;
        }
        int would_block = 0;
        int64_t n = send(q->data + q->sent, q->end - q->sent, &would_block, user);
        if (n < 0 && would_block) {
            q->would_blocks++;
            if (q->sent != q->frame_boundary) q->mid_frame++;
            return (int64_t)(q->end - q->sent);
        }
        if (n <= 0) return -1;
        knet_ws_queue_advance(q, (uint64_t)n);
    }
}

void knet_lobby_send_failed(const char *reason) {
    knet_lobby_client &c = knet_lobby;
    if (c.send_failed) return;
    c.send_failed = 1;
    knet_lobby_log("lobby connection lost on send: %s (backlog %zu bytes, %llu would-blocks, %llu mid-frame); "
                   "disconnecting",
                   reason ? reason : "", (size_t)knet_ws_queue_backlog(&c.out),
                   (unsigned long long)c.out.would_blocks, (unsigned long long)c.out.mid_frame);
}

int knet_lobby_flush_outbound() {
    knet_lobby_client &c = knet_lobby;
    if (c.send_failed) return -1;
    if (knet_ws_queue_flush(&c.out, conn_send, nullptr) < 0) {
        knet_lobby_send_failed("socket error");
        return -1;
    }
    return 0;
}

int knet_lobby_send_now(const char *json) {
    knet_lobby_client &c = knet_lobby;
    if (!c.ws_open || !knet_sock_is_valid(c.socket) || c.send_failed || !json) return -1;
    int r = knet_ws_queue_append(&c.out, json, true);
    if (r == -2) {
        knet_lobby_send_failed("outbound backlog over its cap (server not reading)");
        return -1;
    }
    if (r < 0) {
        char quote[64];
        knet_lobby_quote(json, quote, sizeof quote);
        knet_lobby_log("cannot frame a %zu-byte message: %s...", strlen(json), quote);
        return -1;
    }
    return knet_lobby_flush_outbound();
}

void knet_lobby_send_text(const char *json) {
    knet_lobby_client &c = knet_lobby;
    if (!json) return;
    size_t n = strlen(json);
    char quote[64];
    if (n > KNET_LOBBY_TEXT_MAX) {
        knet_lobby_quote(json, quote, sizeof quote);
        knet_lobby_log("refusing to send a %zu-byte frame (limit %zu): %s...", n, KNET_LOBBY_TEXT_MAX, quote);
        return;
    }
    // Whatever the sender, a token or a password never goes out in clear to
    // a public address.
    char token[8], password[8];
    knet_lobby_json_get_string(json, "session", token, sizeof token);
    knet_lobby_json_get_string(json, "password", password, sizeof password);
    if (!c.secrets_ok && (token[0] || password[0])) {
        knet_lobby_quote(json, quote, sizeof quote);
        knet_lobby_may_send_secret("a session token or a password");
        return;
    }
    if (c.ws_open && knet_sock_is_valid(c.socket)) {
        knet_lobby_send_now(json);
        return;
    }
    if (c.pending_count < KNET_LOBBY_PENDING_MAX) {
        memcpy(c.pending[c.pending_count++], json, n + 1);
        return;
    }
    knet_lobby_quote(json, quote, sizeof quote);
    knet_lobby_log("send queue full before the handshake; dropping %s...", quote);
}

void knet_lobby_flush() {
    knet_lobby_client &c = knet_lobby;
    if (!c.ws_open) return;
    for (int i = 0; i < c.pending_count; i++)
        if (knet_lobby_send_now(c.pending[i]) != 0) break;
    c.pending_count = 0;
    if (!c.send_failed && knet_ws_queue_flush(&c.out, conn_send, nullptr) < 0) knet_lobby_send_failed("socket error");
}

int knet_lobby_send_json_cb(const char *json, void *) {
    if (!knet_lobby_is_connected() || !knet_lobby.in_lobby) return -1;
    knet_lobby_send_text(json);
    knet_lobby_flush();
    return 0;
}
