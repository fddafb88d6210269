// LAN direct join: the KNETDJ1 messages and the host and guest ends.
#include "net/lobby/lan_direct.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/netif.h"
#include "net/session/link/knet_wire.h"
#include "platform/plat_format.h"

namespace {

const char magic[] = "KNETDJ1";

// Datagrams one poll reads at most: everything waiting, bounded so that an
// error that keeps coming cannot hold the pump.
constexpr int POLL_BUDGET = 1024;

int clamp_delay(int v) { return v < 2 ? 2 : v > 20 ? 20 : v; }
int written_prediction(int v) { return v < 2 ? 4 : v > 16 ? 16 : v; }

bool full_int(const char *text, long *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (*end || errno == ERANGE) return false;
    *out = v;
    return true;
}

void copy(char *dst, size_t size, const char *src) { knet_copy_bounded(dst, size, src ? src : "", src ? strlen(src) : 0); }

// "KNETDJ1\n<type>\n" and then each field with its LF; -7 when it does not fit.
int message(char *out, size_t size, const char *type, const char *fmt, ...) PLAT_PRINTF(4, 5);
int message(char *out, size_t size, const char *type, const char *fmt, ...) {
    if (!out || size == 0) return -7;
    int head = snprintf(out, size, "%s\n%s\n", magic, type);
    if (head < 0 || (size_t)head >= size) return -7;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out + head, size - (size_t)head, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= size - (size_t)head) return -7;
    return 0;
}

int send_text(knet_socket s, const char *text, const knet_sock_addr *to) {
    size_t n = strlen(text);
    return knet_sock_sendto(s, text, n, to) == (int)n ? 0 : -1;
}

void ring_add(knet_lan_chat_ring *r, const char *from, const char *name, const char *text) {
    knet_lan_chat_entry *e;
    if (r->count < KNET_LAN_CHAT_LINES) {
        e = &r->lines[(r->head + r->count) % KNET_LAN_CHAT_LINES];
        r->count++;
    } else {
        e = &r->lines[r->head];
        r->head = (r->head + 1) % KNET_LAN_CHAT_LINES;
    }
    memset(e, 0, sizeof *e);
    copy(e->from, sizeof e->from, from);
    copy(e->name, sizeof e->name, name);
    copy(e->text, sizeof e->text, text);
}

int ring_take(knet_lan_chat_ring *r, knet_lan_chat_entry *out) {
    if (r->count == 0) return 0;
    if (out) *out = r->lines[r->head];
    r->head = (r->head + 1) % KNET_LAN_CHAT_LINES;
    r->count--;
    return 1;
}

int simple(knet_socket s, const char *type, const knet_sock_addr *to) {
    char text[64];
    snprintf(text, sizeof text, "%s\n%s\n", magic, type);
    return send_text(s, text, to);
}

// A datagram of the match link (its magic, then the session id at offset 6,
// both little-endian) of the given session.
bool is_match_datagram(const uint8_t *d, int n, uint32_t session) {
    if (n < (int)(KNET_HEADER_SIZE + KNET_TRAILER_SIZE)) return false;
    uint32_t magic = (uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16 | (uint32_t)d[3] << 24;
    uint32_t id = (uint32_t)d[6] | (uint32_t)d[7] << 8 | (uint32_t)d[8] << 16 | (uint32_t)d[9] << 24;
    return magic == KNET_MAGIC && id == session;
}

// A match datagram that is the match link's goodbye (BYE).
bool is_match_goodbye(const uint8_t *d, int n) {
    static knet_msg m;
    return knet_wire_decode(d, (size_t)n, KNET_MAGIC, &m) == 0 && m.type == KNET_MSG_BYE;
}

// The PONG says, after the token, how long the PING waited here before the
// loop read it: the asker takes that out of its round trip. A host's answer
// also says, in its third line, whether the asker holds the room's seat ("1"
// or "0"): a guest the host gave up for silence (a stalled program, a cut
// link) learns it from the answers to its own pings. An older peer reads the
// token alone. A guest's answer carries no seat line.
int pong(knet_socket s, const knet_lan_msg *m, const knet_sock_addr *to, uint32_t waited_ms, int seated = -1) {
    const char *token = knet_lan_msg_field(m, 0);
    token = token && *token ? token : "0";
    char text[128];
    int r = seated < 0 ? message(text, sizeof text, "PONG", "%.60s\n%u\n", token, waited_ms)
                       : message(text, sizeof text, "PONG", "%.60s\n%u\n%d\n", token, waited_ms, seated);
    if (r != 0) return -7;
    return send_text(s, text, to);
}

int ping(knet_socket s, const knet_sock_addr *to) {
    char text[64];
    message(text, sizeof text, "PING", "%llu\n", (unsigned long long)knet_sock_now_ms());
    return send_text(s, text, to);
}

// A socket for either end, bound to `endpoint` (null or unusable: 0.0.0.0 and a
// system-chosen port when `fallback_any`). 0, -7 or -1.
int open_socket(const char *endpoint, bool fallback_any, knet_socket *out) {
    *out = KNET_INVALID_SOCKET;
    char host[64];
    uint16_t port = 0;
    knet_sock_addr addr = knet_sock_addr_ipv4(0, 0);
    bool have = endpoint && *endpoint && knet_sock_split_host_port(endpoint, host, sizeof host, &port) == 0 && port;
    if (have) {
        if (knet_sock_resolve_ipv4(host, port, &addr) != 0) return -1;
    } else if (!fallback_any) {
        return -7;
    }
    knet_socket s = knet_sock_open_udp();
    if (!knet_sock_is_valid(s)) return -1;
    // A system-chosen port (the guest without a bind) takes no reuse: on
    // Linux it could be given a port that another program's reusing socket
    // holds, and the host's answers would go to whichever of them the
    // system picks.
    if (addr.port_be != 0) knet_sock_set_reuseaddr(s, true);
    // The room's pings are read once a launcher frame: the arrival times let
    // the round trip leave the frames' waits out (where the system keeps them).
    knet_sock_set_arrival_stamps(s);
    if (knet_sock_bind(s, &addr) != 0 || knet_sock_set_nonblocking(s) != 0) {
        knet_sock_close(&s);
        return -1;
    }
    *out = s;
    return 0;
}

// One datagram of a room's socket, through the link simulator when the
// KNET_SIM_ variables asked for one (a test gives the room loss, latency and
// cuts as it gives them to the match link). As knet_sock_recvfrom_waited; a
// datagram the simulator held comes out with no wait of its own.
int room_recv(knet_socket s, knet_link_simulator *sim, char *buf, size_t size, knet_sock_addr *from,
              int *would_block, uint32_t *waited) {
    if (!sim) return knet_sock_recvfrom_waited(s, buf, size, from, would_block, waited);
    knet_sim_tick(sim);
    for (;;) {
        int n = knet_sock_recvfrom_waited(s, buf, size, from, would_block, waited);
        if (n > 0 && knet_sim_admit(sim, (const uint8_t *)buf, (size_t)n, from)) continue;
        if (n >= 0 || !*would_block) return n;
        size_t got = knet_sim_release(sim, (uint8_t *)buf, size, from);
        if (got == 0) return n;
        *would_block = 0;
        if (waited) *waited = 0;
        return (int)got;
    }
}

}  // namespace

// ---- Messages ---------------------------------------------------------

bool knet_lan_msg_parse(const void *data, size_t length, knet_lan_msg *m) {
    if (!data || !m) return false;
    if (length > KNET_LAN_DATAGRAM_MAX) length = KNET_LAN_DATAGRAM_MAX;
    memcpy(m->text, data, length);
    m->text[length] = 0;
    m->count = 0;
    char *p = m->text;
    char *end = m->text + length;
    while (p < end && m->count < (int)(sizeof m->lines / sizeof *m->lines)) {
        char *lf = (char *)memchr(p, '\n', (size_t)(end - p));
        char *line_end = lf ? lf : end;
        *line_end = 0;
        for (char *q = line_end; q > p && (q[-1] == '\r' || q[-1] == '\n'); q--) q[-1] = 0;
        m->lines[m->count++] = p;
        if (!lf) break;
        p = lf + 1;
    }
    return m->count >= 2 && !strcmp(m->lines[0], magic) && m->lines[1][0];
}

const char *knet_lan_msg_field(const knet_lan_msg *m, int i) {
    return m && i >= 0 && 2 + i < m->count ? m->lines[2 + i] : nullptr;
}

bool knet_lan_msg_is(const knet_lan_msg *m, const char *type) { return m->count >= 2 && !strcmp(m->lines[1], type); }

int knet_lan_direct_format_join_ok(char *out, size_t size, const knet_lan_room *r) {
    if (!r) return -7;
    return message(out, size, "JOIN_OK", "%s\n%s\n%s\n%s\n%s\n%s\n%s\n%d\n%d\n%d\n%d\n%s\n", r->endpoint, r->host_name,
                   r->guest_name, r->host_seat == 1 ? "1" : "0", r->name, r->game, r->version,
                   clamp_delay(r->input_delay), r->option_flag ? 1 : 0, written_prediction(r->prediction), r->variant,
                   r->extra);
}

int knet_lan_direct_format_room(char *out, size_t size, const knet_lan_room *r) {
    if (!r) return message(out, size, "ROOM", "0\n\n\n0\n");
    return message(out, size, "ROOM", "%s\n%s\n%s\n%d\n", r->host_seat == 1 ? "1" : "0", r->host_name, r->guest_name,
                   r->started ? 1 : 0);
}

int knet_lan_direct_format_caps(char *out, size_t size, const knet_lan_room *r) {
    if (!r) return message(out, size, "CAPS", "2\n0\n4\n0\n\n");
    return message(out, size, "CAPS", "%d\n%d\n%d\n%d\n%s\n", clamp_delay(r->input_delay), r->option_flag ? 1 : 0,
                   written_prediction(r->prediction), r->variant, r->extra);
}

int knet_lan_direct_format_start(char *out, size_t size, const knet_lan_room *r) {
    if (!r) return message(out, size, "START", "2\n0\n4\n0\n0\n\n");
    return message(out, size, "START", "%d\n%d\n%d\n%u\n%d\n%s\n", clamp_delay(r->input_delay), r->option_flag ? 1 : 0,
                   written_prediction(r->prediction), r->session_id, r->variant, r->extra);
}

int knet_lan_parse_input_delay(const char *text, int def) {
    long v;
    if (!full_int(text, &v)) return def;
    return v <= 1 ? 2 : v > 20 ? 20 : (int)v;
}

int knet_lan_parse_prediction(const char *text, int def) {
    long v;
    if (!full_int(text, &v)) v = def;
    return v < 2 ? 2 : v > 16 ? 16 : (int)v;
}

void knet_lan_direct_parse_join_ok(const knet_lan_msg *m, const char *joined, const char *own_name, const char *own_game,
                                   const char *own_version, knet_lan_room *r) {
    memset(r, 0, sizeof *r);
    auto line = [&](int i) { return knet_lan_msg_field(m, i); };
    auto or_else = [&](int i, const char *fallback) {
        const char *v = line(i);
        return v && *v ? v : fallback;
    };
    copy(r->extra, sizeof r->extra, line(11));
    copy(r->endpoint, sizeof r->endpoint, or_else(0, joined));
    copy(r->host_name, sizeof r->host_name, or_else(1, "Host"));
    copy(r->guest_name, sizeof r->guest_name, or_else(2, own_name && *own_name ? own_name : "Player"));
    r->host_seat = line(3) && !strcmp(line(3), "1");
    copy(r->name, sizeof r->name, or_else(4, "LAN Lobby"));
    copy(r->game, sizeof r->game, or_else(5, own_game));
    copy(r->version, sizeof r->version, or_else(6, own_version));
    long v;
    r->input_delay = full_int(line(7), &v) && v > 1 ? (v > 20 ? 20 : (int)v) : 2;
    r->option_flag = full_int(line(8), &v) && v != 0;
    r->prediction = full_int(line(9), &v) ? (v < 2 ? 2 : v > 16 ? 16 : (int)v) : 4;
    r->variant = line(10) ? (int)strtol(line(10), nullptr, 10) : 0;
}

void knet_lan_read_room(const knet_lan_msg *m, knet_lan_room *r) {
    const char *seat = knet_lan_msg_field(m, 0), *host = knet_lan_msg_field(m, 1);
    const char *guest = knet_lan_msg_field(m, 2), *started = knet_lan_msg_field(m, 3);
    r->host_seat = seat && seat[0] == '1';
    r->started = started && started[0] == '1';
    if (host) copy(r->host_name, sizeof r->host_name, host);
    if (guest) copy(r->guest_name, sizeof r->guest_name, guest);
}

namespace {
void read_options(const knet_lan_msg *m, knet_lan_room *r) {
    r->input_delay = knet_lan_parse_input_delay(knet_lan_msg_field(m, 0), 2);
    long v;
    if (full_int(knet_lan_msg_field(m, 1), &v)) r->option_flag = v != 0;
    r->prediction = knet_lan_parse_prediction(knet_lan_msg_field(m, 2), r->prediction);
}
}  // namespace

void knet_lan_read_caps(const knet_lan_msg *m, knet_lan_room *r) {
    read_options(m, r);
    const char *variant = knet_lan_msg_field(m, 3);
    r->variant = variant ? (int)strtol(variant, nullptr, 10) : 0;
    copy(r->extra, sizeof r->extra, knet_lan_msg_field(m, 4));
}

void knet_lan_read_start(const knet_lan_msg *m, knet_lan_room *r) {
    read_options(m, r);
    const char *session = knet_lan_msg_field(m, 3), *variant = knet_lan_msg_field(m, 4);
    r->session_id = session && *session ? (uint32_t)strtoul(session, nullptr, 10) : 0;
    r->variant = variant ? (int)strtol(variant, nullptr, 10) : 0;
    copy(r->extra, sizeof r->extra, knet_lan_msg_field(m, 5));
    r->started = 1;
}

size_t knet_lan_clean_chat(const char *text, char out[256]) {
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p && n < 255; p++) {
        if (*p == '\r' || *p == '\n') out[n++] = ' ';
        else if (*p >= 0x20) out[n++] = (char)*p;
    }
    out[n] = 0;
    return n;
}

int knet_lan_latency(const char *token, uint64_t now) {
    if (!token || !*token) return -1;
    char *end;
    unsigned long long v = strtoull(token, &end, 10);
    if (*end || v > now) return -1;
    uint64_t d = now - v;
    return d > 60000 ? 60000 : (int)d;
}

int knet_lan_round_trip(const knet_lan_msg *pong_msg, uint64_t now, uint32_t waited_ms) {
    int l = knet_lan_latency(knet_lan_msg_field(pong_msg, 0), now);
    if (l < 0) return -1;
    long long held = 0;
    const char *h = knet_lan_msg_field(pong_msg, 1);
    char *end;
    if (h && *h) {
        unsigned long long v = strtoull(h, &end, 10);
        if (!*end && v <= 60000) held = (long long)v;
    }
    const long long rtt = (long long)l - held - (long long)waited_ms;
    return rtt < 0 ? 0 : (int)rtt;
}

// ---- Host end ---------------------------------------------------------

int knet_lan_direct_listen(knet_lan_direct_host **out, const char *bind_endpoint) {
    if (!out) return -7;
    *out = nullptr;
    uint16_t port = 0;
    if (!bind_endpoint || !*bind_endpoint || knet_sock_split_host_port(bind_endpoint, nullptr, 0, &port) != 0 || !port)
        return -7;
    knet_lan_direct_host *h = (knet_lan_direct_host *)calloc(1, sizeof *h);
    if (!h) return -1;
    if (open_socket(bind_endpoint, false, &h->socket) != 0) {
        free(h);
        return -1;
    }
    copy(h->bind_endpoint, sizeof h->bind_endpoint, bind_endpoint);
    h->sim = knet_sim_create();
    *out = h;
    return 0;
}

namespace {

// The guest left (its LEAVE, or its match's goodbye): the seat opens and a
// start is over.
void guest_left(knet_lan_direct_host *h, knet_lan_room *room) {
    room->guest_name[0] = 0;
    room->started = 0;
    h->guest_present = 0;
    h->guest_lost = KNET_LAN_GUEST_LEFT;
    h->start_sent = h->start_heard = 0;
}

}  // namespace

int knet_lan_direct_host_poll(knet_lan_direct_host *h, knet_lan_room *room, int *latency) {
    if (!h || !room || !knet_sock_is_valid(h->socket)) return 0;
    int changed = 0;
    static knet_lan_msg m;
    char buf[KNET_LAN_DATAGRAM_MAX];
    char text[KNET_LAN_DATAGRAM_MAX];
    for (int budget = 0; budget < POLL_BUDGET; budget++) {
        knet_sock_addr from;
        int would_block = 0;
        uint32_t waited = 0;
        int n = room_recv(h->socket, h->sim, buf, sizeof buf, &from, &would_block, &waited);
        if (n < 0) {
            if (would_block) break;
            continue;   // a datagram too long for a message, or a stray error: skip it
        }
        if (!knet_lan_msg_parse(buf, (size_t)n, &m)) {
            // The guest's match link talks to this port once the guest has
            // started (from a port of its own): the start reached it. Its
            // goodbye says that the match will not start there: the guest
            // has left, as with a LEAVE.
            if (h->guest_present && h->start_sent && from.addr_be == h->guest.addr_be &&
                is_match_datagram((const uint8_t *)buf, n, h->start_session ? h->start_session : 1)) {
                if (!is_match_goodbye((const uint8_t *)buf, n)) {
                    h->start_heard = 1;
                } else if (room->guest_name[0]) {
                    guest_left(h, room);
                    changed = 1;
                }
            }
            continue;
        }
        bool from_guest = h->guest_present && knet_sock_addr_equal(&from, &h->guest);
        // A PONG only echoes this host's own PING: whatever holds the
        // guest's port once the guest's program is gone (another program's
        // socket, an older build that answers anyone) would send it too, and
        // keep a dead guest's seat. The guest's own PINGs and keep-alives
        // say that it is there.
        if (from_guest && !knet_lan_msg_is(&m, "PONG")) h->guest_heard_ms = knet_sock_now_ms();
        if (knet_lan_msg_is(&m, "PING")) {
            pong(h->socket, &m, &from, waited, from_guest ? 1 : 0);
        } else if (knet_lan_msg_is(&m, "PONG")) {
            int l = knet_lan_round_trip(&m, knet_sock_now_ms(), waited);
            if (latency && l >= 0) *latency = l;
        } else if (knet_lan_msg_is(&m, "JOIN_REQ")) {
            const char *game = knet_lan_msg_field(&m, 0), *version = knet_lan_msg_field(&m, 1);
            const char *password = knet_lan_msg_field(&m, 2), *player = knet_lan_msg_field(&m, 3);
            game = game ? game : "";
            version = version ? version : "";
            password = password ? password : "";
            if (from_guest && room->guest_name[0] && !strcmp(password, room->password) && !room->started) {
                if (knet_lan_direct_format_join_ok(text, sizeof text, room) == 0) send_text(h->socket, text, &from);
                continue;
            }
            const char *reason = nullptr;
            if (strcmp(game, room->game) != 0 || strcmp(version, room->version) != 0) reason = "identity";
            else if (strcmp(password, room->password) != 0) reason = "password";
            else if (room->started) reason = "started";
            else if (room->guest_name[0]) reason = "full";
            if (reason) {
                char nak[64];
                message(nak, sizeof nak, "JOIN_NAK", "%s\n", reason);
                send_text(h->socket, nak, &from);
                continue;
            }
            copy(room->guest_name, sizeof room->guest_name, player && *player ? player : "Player");
            h->guest = from;
            room->started = 0;
            h->guest_present = 1;
            h->guest_heard_ms = knet_sock_now_ms();
            h->guest_lost = 0;
            h->start_sent = h->start_heard = 0;
            changed = 1;
            if (knet_lan_direct_format_join_ok(text, sizeof text, room) == 0) send_text(h->socket, text, &from);
        } else if (!from_guest) {
            continue;
        } else if (knet_lan_msg_is(&m, "STARTED")) {
            const char *session = knet_lan_msg_field(&m, 0);
            if (h->start_sent && session && strtoul(session, nullptr, 10) == h->start_session) h->start_heard = 1;
        } else if (knet_lan_msg_is(&m, "SWAPREQ")) {
            h->swap_requested = 1;
        } else if (knet_lan_msg_is(&m, "CHATREQ")) {
            char clean[256];
            if (!knet_lan_clean_chat(knet_lan_msg_field(&m, 1), clean)) continue;
            const char *from_name = knet_lan_msg_field(&m, 0);
            const char *seat_name = room->guest_name[0] ? room->guest_name : "Player";
            ring_add(&h->chat, from_name, seat_name, clean);
            if (message(text, sizeof text, "CHAT", "%.63s\n%.63s\n%s\n", from_name ? from_name : "", seat_name, clean) == 0)
                send_text(h->socket, text, &h->guest);
        } else if (knet_lan_msg_is(&m, "LEAVE") && room->guest_name[0]) {
            const char *why = knet_lan_msg_field(&m, 0);
            guest_left(h, room);
            if (why && !strcmp(why, "unheard")) h->guest_lost = KNET_LAN_GUEST_UNHEARD;
            changed = 1;
        }
    }
    // A guest whose program ended without a word (killed, a closed laptop, a
    // pulled cable) frees its seat once the room's silence limit has passed,
    // also while its start is pending: a start it never answers would
    // otherwise go ahead and wait out the match's own time limit. (Once the
    // match is under way this end is closed.)
    if (h->guest_present && knet_lan_direct_guest_silence_ms(h) >= KNET_LAN_SILENCE_MS) {
        guest_left(h, room);
        h->guest_lost = KNET_LAN_GUEST_SILENT;
        changed = 1;
    }
    return changed;
}

uint64_t knet_lan_direct_guest_silence_ms(const knet_lan_direct_host *h) {
    if (!h || !h->guest_present) return 0;
    uint64_t now = knet_sock_now_ms();
    return now > h->guest_heard_ms ? now - h->guest_heard_ms : 0;
}

uint64_t knet_lan_direct_host_silence_ms(const knet_lan_direct_guest *g) {
    if (!g || g->joining || !g->host_heard_ms) return 0;
    uint64_t now = knet_sock_now_ms();
    return now > g->host_heard_ms ? now - g->host_heard_ms : 0;
}

namespace {
int host_send(knet_lan_direct_host *h, const knet_lan_room *room, int (*format)(char *, size_t, const knet_lan_room *)) {
    if (!h) return -7;
    if (!h->guest_present) return -1;
    char text[KNET_LAN_DATAGRAM_MAX];
    if (format(text, sizeof text, room) != 0) return -7;
    return send_text(h->socket, text, &h->guest);
}
}  // namespace

int knet_lan_direct_send_room(knet_lan_direct_host *h, const knet_lan_room *room) {
    if (!h || !room) return -7;
    if (!h->guest_present) return 0;
    return host_send(h, room, knet_lan_direct_format_room);
}

int knet_lan_direct_send_caps(knet_lan_direct_host *h, const knet_lan_room *room) {
    return host_send(h, room, knet_lan_direct_format_caps);
}

int knet_lan_direct_send_start(knet_lan_direct_host *h, const knet_lan_room *room) {
    int r = host_send(h, room, knet_lan_direct_format_start);
    if (r != -7 && h->guest_present) {
        // A repeat of the same start keeps what was heard of it.
        uint32_t session = room ? room->session_id : 0;
        if (!h->start_sent || h->start_session != session) h->start_heard = 0;
        h->start_session = session;
        h->start_sent = 1;
    }
    return r;
}

int knet_lan_direct_host_start_heard(const knet_lan_direct_host *h) { return h && h->start_sent && h->start_heard; }

int knet_lan_direct_host_ping(knet_lan_direct_host *h) {
    if (!h || !h->guest_present) return -1;
    return ping(h->socket, &h->guest);
}

int knet_lan_direct_send_kick(knet_lan_direct_host *h) {
    if (!h || !h->guest_present) return -1;
    simple(h->socket, "KICK", &h->guest);
    h->guest_present = 0;
    return 0;
}

int knet_lan_direct_send_close(knet_lan_direct_host *h) {
    if (!h) return -7;
    if (!h->guest_present) return 0;
    simple(h->socket, "CLOSE", &h->guest);
    h->guest_present = 0;
    return 0;
}

int knet_lan_direct_send_swap_result(knet_lan_direct_host *h, int accepted) {
    if (!h) return -7;
    if (!h->guest_present) return 0;
    char text[64];
    message(text, sizeof text, "SWAPRES", "%s\n", accepted ? "1" : "0");
    return send_text(h->socket, text, &h->guest);
}

int knet_lan_direct_host_chat(knet_lan_direct_host *h, const char *from, const char *name, const char *msg) {
    char clean[256];
    if (!h || !knet_lan_clean_chat(msg, clean)) return -7;
    ring_add(&h->chat, from, name, clean);
    if (!h->guest_present) return 0;
    char text[KNET_LAN_DATAGRAM_MAX];
    if (message(text, sizeof text, "CHAT", "%.63s\n%.63s\n%s\n", from ? from : "", name ? name : "", clean) != 0) return -7;
    return send_text(h->socket, text, &h->guest);
}

int knet_lan_direct_host_next_chat(knet_lan_direct_host *h, knet_lan_chat_entry *out) {
    return h ? ring_take(&h->chat, out) : 0;
}

int knet_lan_direct_host_take_swap_request(knet_lan_direct_host *h) {
    if (!h || !h->swap_requested) return 0;
    h->swap_requested = 0;
    return 1;
}

// ---- Guest end --------------------------------------------------------

int knet_lan_direct_join(const char *endpoint, const char *game, const char *version, const char *password,
                         const char *player, const char *bind_endpoint, knet_lan_direct_guest **out) {
    if (out) *out = nullptr;
    char host[64];
    uint16_t port = 0;
    if (!out || !endpoint || !*endpoint || !game || !*game ||
        knet_sock_split_host_port(endpoint, host, sizeof host, &port) != 0 || !port || !endpoint[0] ||
        endpoint[0] == ':')
        return -7;
    knet_lan_direct_guest *g = (knet_lan_direct_guest *)calloc(1, sizeof *g);
    if (!g) return -1;
    g->socket = KNET_INVALID_SOCKET;
    if (knet_sock_resolve_ipv4(host, port, &g->host) != 0) {
        free(g);
        return -1;
    }
    copy(g->target, sizeof g->target, endpoint);
    copy(g->game, sizeof g->game, game);
    copy(g->version, sizeof g->version, version);
    copy(g->player, sizeof g->player, player);
    if (open_socket(bind_endpoint, true, &g->socket) != 0) {
        free(g);
        return -1;
    }
    if (message(g->request, sizeof g->request, "JOIN_REQ", "%s\n%s\n%s\n%s\n", g->game, g->version,
                password ? password : "", g->player[0] ? g->player : "Player") != 0) {
        knet_sock_close(&g->socket);
        free(g);
        return -7;
    }
    g->request_length = strlen(g->request);
    g->sim = knet_sim_create();
    g->joining = 1;
    g->last_request = knet_sock_now_ms();
    knet_sock_sendto(g->socket, g->request, g->request_length, &g->host);
    *out = g;
    return 0;
}

int knet_lan_direct_join_poll(knet_lan_direct_guest *g, knet_lan_room *room) {
    if (!g || !room) return -7;
    if (!g->joining) return 0;
    if (g->join_result) return g->join_result;
    if (!knet_sock_is_valid(g->socket)) return -1;
    static knet_lan_msg m;
    char buf[KNET_LAN_DATAGRAM_MAX];
    for (int budget = 0;; budget++) {
        knet_sock_addr from;
        int would_block = 0;
        int n = room_recv(g->socket, g->sim, buf, sizeof buf, &from, &would_block, nullptr);
        if (n < 0 && !would_block && budget < POLL_BUDGET) continue;
        if (n < 0) {
            uint64_t now = knet_sock_now_ms();
            if (now - g->last_request >= 400) {
                knet_sock_sendto(g->socket, g->request, g->request_length, &g->host);
                g->last_request = now;
            }
            return 1;
        }
        if (!knet_lan_msg_parse(buf, (size_t)n, &m)) continue;
        // Only the machine we asked may answer: any port of its address, so
        // that a host answering from another socket is still followed.
        if (from.addr_be != g->host.addr_be) continue;
        if (knet_lan_msg_is(&m, "JOIN_NAK")) {
            const char *reason = knet_lan_msg_field(&m, 0);
            reason = reason ? reason : "";
            g->join_result = !strcmp(reason, "password") ? -3
                             : !strcmp(reason, "full")     ? -2
                             : !strcmp(reason, "identity") ? -4
                             : !strcmp(reason, "started")  ? -5
                                                           : -1;
            return g->join_result;
        }
        if (knet_lan_msg_is(&m, "JOIN_OK")) {
            knet_lan_direct_parse_join_ok(&m, g->target, g->player, g->game, g->version, room);
            g->joining = 0;
            g->host = from;
            g->host_heard_ms = knet_sock_now_ms();
            return 0;
        }
    }
}

int knet_lan_direct_join_wait(const char *endpoint, const char *game, const char *version, const char *password,
                              const char *player, const char *bind_endpoint, int timeout_ms, knet_lan_room *room,
                              knet_lan_direct_guest **out) {
    if (out) *out = nullptr;
    if (!room) return -7;
    memset(room, 0, sizeof *room);
    knet_lan_direct_guest *g = nullptr;
    int r = knet_lan_direct_join(endpoint, game, version, password, player, bind_endpoint, &g);
    if (r != 0) return r;
    int timeout = timeout_ms > 0 ? timeout_ms : 2000;
    uint64_t start = knet_sock_now_ms();
    while ((r = knet_lan_direct_join_poll(g, room)) == 1) {
        uint64_t spent = knet_sock_now_ms() - start;
        if (spent >= (uint64_t)timeout) {
            r = -6;
            break;
        }
        uint64_t left = (uint64_t)timeout - spent;
        knet_sock_wait_readable(g->socket, (int)(left < 400 ? left : 400));
    }
    if (r != 0) {
        knet_lan_close_guest(&g);
        memset(room, 0, sizeof *room);
        return r;
    }
    if (out) *out = g;
    else knet_lan_close_guest(&g);
    return 0;
}

namespace {

// One datagram read by a joined guest: what knet_lan_direct_guest_poll returns
// for it, 0 when it changes nothing the caller acts on.
int guest_take(knet_lan_direct_guest *g, const char *buf, int n, const knet_sock_addr *from, uint32_t waited,
               knet_lan_room *room, int *latency) {
    static knet_lan_msg m;
    if (!knet_lan_msg_parse(buf, (size_t)n, &m)) return 0;
    // Only the room's host is answered or believed: a guest that answered
    // every PING would echo a stranger's flood back onto the network.
    if (!knet_sock_addr_equal(from, &g->host)) return 0;
    g->host_heard_ms = knet_sock_now_ms();
    if (knet_lan_msg_is(&m, "PING")) {
        pong(g->socket, &m, from, waited);
        return 0;
    }
    if (knet_lan_msg_is(&m, "PONG")) {
        const char *seated = knet_lan_msg_field(&m, 2);
        if (seated && !strcmp(seated, "0")) return 4;
        int l = knet_lan_round_trip(&m, knet_sock_now_ms(), waited);
        if (!latency || l < 0) return 0;
        *latency = l;
        return 3;
    }
    if (knet_lan_msg_is(&m, "ROOM")) {
        if (room) knet_lan_read_room(&m, room);
    } else if (knet_lan_msg_is(&m, "SWAPRES")) {
        const char *v = knet_lan_msg_field(&m, 0);
        g->swap_answered = 1;
        g->swap_accepted = v && v[0] == '1';
    } else if (knet_lan_msg_is(&m, "CHAT")) {
        char clean[256];
        if (knet_lan_clean_chat(knet_lan_msg_field(&m, 2), clean))
            ring_add(&g->chat, knet_lan_msg_field(&m, 0), knet_lan_msg_field(&m, 1), clean);
    } else if (knet_lan_msg_is(&m, "START")) {
        if (room) knet_lan_read_start(&m, room);
        // The host repeats its START until it hears this; a host that
        // does not know STARTED ignores it.
        const char *session = knet_lan_msg_field(&m, 3);
        char ack[64];
        if (message(ack, sizeof ack, "STARTED", "%.20s\n", session ? session : "0") == 0)
            send_text(g->socket, ack, &g->host);
        return 1;
    } else if (knet_lan_msg_is(&m, "CAPS")) {
        if (room) knet_lan_read_caps(&m, room);
    } else if (knet_lan_msg_is(&m, "KICK") || knet_lan_msg_is(&m, "CLOSE")) {
        return 2;
    }
    return 0;
}

}  // namespace

int knet_lan_direct_guest_poll(knet_lan_direct_guest *g, knet_lan_room *room, int *latency) {
    if (!g || !knet_sock_is_valid(g->socket)) return -1;
    if (g->joining) return 0;
    char buf[KNET_LAN_DATAGRAM_MAX];
    // Everything waiting is read, as the host does: datagrams of anyone on
    // the network (or a flood of them) ahead of the host's would otherwise
    // hold its pings back until the guest takes the host for gone. A START, a
    // goodbye or a lost seat ends the read at once: the caller acts on it
    // before anything behind it.
    int result = 0, errors = 0;
    for (int budget = 0; budget < POLL_BUDGET; budget++) {
        knet_sock_addr from;
        int would_block = 0;
        uint32_t waited = 0;
        int n = room_recv(g->socket, g->sim, buf, sizeof buf, &from, &would_block, &waited);
        if (n < 0) {
            if (would_block) break;
            errors++;
            continue;
        }
        int r = guest_take(g, buf, n, &from, waited, room, latency);
        if (r == 1 || r == 2 || r == 4) return r;
        if (r == 3) result = 3;
    }
    return result == 0 && errors ? -1 : result;
}

int knet_lan_direct_send_leave(knet_lan_direct_guest *g) {
    if (!g || !knet_sock_is_valid(g->socket)) return -1;
    if (g->joining) return 0;
    return simple(g->socket, "LEAVE", &g->host);
}

int knet_lan_direct_send_leave_unheard(knet_lan_direct_guest *g) {
    if (!g || !knet_sock_is_valid(g->socket)) return -1;
    if (g->joining) return 0;
    char text[64];
    message(text, sizeof text, "LEAVE", "unheard\n");
    return send_text(g->socket, text, &g->host);
}

int knet_lan_direct_guest_ping(knet_lan_direct_guest *g) {
    if (!g || g->joining) return -1;
    return ping(g->socket, &g->host);
}

int knet_lan_direct_send_chat_request(knet_lan_direct_guest *g, const char *from, const char *msg) {
    char clean[256];
    if (!g || !knet_lan_clean_chat(msg, clean)) return -7;
    if (g->joining) return -1;
    char text[KNET_LAN_DATAGRAM_MAX];
    if (message(text, sizeof text, "CHATREQ", "%.63s\n%s\n", from ? from : "", clean) != 0) return -7;
    return send_text(g->socket, text, &g->host);
}

int knet_lan_direct_send_swap_request(knet_lan_direct_guest *g) {
    if (!g) return -7;
    if (g->joining) return -1;
    return simple(g->socket, "SWAPREQ", &g->host);
}

int knet_lan_direct_guest_next_chat(knet_lan_direct_guest *g, knet_lan_chat_entry *out) {
    return g ? ring_take(&g->chat, out) : 0;
}

int knet_lan_direct_guest_take_swap_result(knet_lan_direct_guest *g, int *accepted) {
    if (!g || !g->swap_answered) return 0;
    g->swap_answered = 0;
    if (accepted) *accepted = g->swap_accepted;
    return 1;
}

void knet_lan_close_host(knet_lan_direct_host **h) {
    if (!h || !*h) return;
    knet_sim_free((*h)->sim);
    knet_sock_close(&(*h)->socket);
    free(*h);
    *h = nullptr;
}

void knet_lan_close_guest(knet_lan_direct_guest **g) {
    if (!g || !*g) return;
    knet_sim_free((*g)->sim);
    knet_sock_close(&(*g)->socket);
    free(*g);
    *g = nullptr;
}
