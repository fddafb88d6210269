// The link's UDP endpoint.
#include "net/session/link/knet_endpoint.h"

#include <cstring>

namespace {

constexpr int RECEIVE_BUFFER_BYTES = 256 * 1024;

// Back to a closed endpoint without peer, learning or hub; the peer and
// learned addresses keep their bytes.
void reset_endpoint(knet_udp_endpoint *ep) {
    if (ep->mode == KNET_EP_UDP) knet_sock_close(&ep->sock);
    ep->sock = KNET_INVALID_SOCKET;
    ep->mode = KNET_EP_CLOSED;
    ep->send_cb = nullptr;
    ep->recv_cb = nullptr;
    ep->cb_user = nullptr;
    ep->has_peer = 0;
    ep->learned = 0;
    ep->learn_peer = 0;
    ep->hub = 0;
    memset(ep->hub_registered, 0, sizeof ep->hub_registered);
    memset(ep->hub_addr, 0, sizeof ep->hub_addr);
    knet_sim_free(ep->sim);
    ep->sim = nullptr;
    ep->sim_checked = 0;
}

int resolve(const char *text, knet_sock_addr *out, bool need_port) {
    char host[128];
    uint16_t port = 0;
    if (knet_sock_split_host_port(text, host, sizeof host, &port) != 0) return -1;
    if (need_port && port == 0) return -1;
    return knet_sock_resolve_ipv4(host, port, out);
}

// The hub's view of a datagram of its match: registers the seat it claims on
// first sight and relays it to every other registered seat. A seat's address
// is never replaced, so nobody who merely knows the session id can take over a
// seat's traffic; a datagram claiming a registered seat from another address
// is discarded (false).
bool hub_forward(knet_udp_endpoint *ep, const uint8_t *bytes, size_t length,
                 const knet_sock_addr *sender) {
    knet_msg m;
    if (knet_wire_decode(bytes, length, ep->hub_magic, &m) != 0 || m.session != ep->hub_session)
        return true;
    if (m.type != KNET_MSG_START && m.type != KNET_MSG_DELAY_CHANGE) {
        uint8_t seat = bytes[10];
        if (seat < KNET_MAX_SEATS) {
            if (!ep->hub_registered[seat]) {
                ep->hub_addr[seat] = *sender;
                ep->hub_registered[seat] = 1;
                ep->has_peer = 1;
            } else if (!knet_sock_addr_equal(&ep->hub_addr[seat], sender)) {
                return false;
            }
        }
    }
    for (int s = 0; s < KNET_MAX_SEATS; s++) {
        if (ep->hub_registered[s] && !knet_sock_addr_equal(&ep->hub_addr[s], sender))
            knet_sock_sendto(ep->sock, bytes, length, &ep->hub_addr[s]);
    }
    return true;
}

// A seat whose match could not open its port (another program holds it)
// says its goodbye from another port of its host: that datagram, and no
// other, passes the peer filter. The link checks it further.
bool farewell_from_peer_host(const knet_udp_endpoint *ep, const uint8_t *bytes, size_t length,
                             const knet_sock_addr *from) {
    return length >= KNET_HEADER_SIZE && from->family == ep->peer.family && from->addr_be == ep->peer.addr_be &&
           bytes[4] == (uint8_t)KNET_MSG_FAREWELL && bytes[5] == 0;
}

// One datagram from the socket or the transport: its length with *from set
// (*has_from tells whether there is a sender), 0 when nothing waits, -1 on error.
int recv_raw(knet_udp_endpoint *ep, uint8_t *buffer, size_t size, knet_sock_addr *from,
             bool *has_from) {
    *has_from = false;
    if (ep->mode == KNET_EP_UDP) {
        if (!knet_sock_is_valid(ep->sock)) return -1;
        for (;;) {
            int would_block = 0;
            int n = knet_sock_recvfrom(ep->sock, buffer, size, from, &would_block);
            if (n < 0) return would_block ? 0 : -1;
            if (n == 0) continue;  // an empty datagram carries nothing
            if (ep->hub) {
                if (!hub_forward(ep, buffer, (size_t)n, from)) continue;
            } else if (ep->has_peer && !knet_sock_addr_equal(from, &ep->peer) &&
                       !farewell_from_peer_host(ep, buffer, (size_t)n, from)) {
                continue;
            }
            *has_from = true;
            return n;
        }
    }
    if (ep->mode == KNET_EP_TRANSPORT) {
        if (!ep->recv_cb) return -1;
        size_t length = 0;
        if (ep->recv_cb(ep->cb_user, buffer, size, &length) != 0) return 0;
        return length > size ? -1 : (int)length;
    }
    return 0;
}

void note_sender(knet_udp_endpoint *ep, const knet_sock_addr *from) {
    ep->from_elsewhere = ep->mode == KNET_EP_UDP && !ep->hub && ep->has_peer && !knet_sock_addr_equal(from, &ep->peer);
    if (ep->from_elsewhere) ep->elsewhere = *from;
    if (!ep->hub && ep->learn_peer && !ep->has_peer) {
        ep->learned_addr = *from;
        ep->learned = 1;
    }
}

}  // namespace

void knet_ep_init(knet_udp_endpoint *ep) {
    memset(ep, 0, sizeof *ep);
    ep->sock = KNET_INVALID_SOCKET;
}

int knet_ep_open(knet_udp_endpoint *ep, const char *bind) {
    reset_endpoint(ep);
    knet_sock_startup();
    knet_sock_addr local;
    if (!bind || resolve(bind, &local, false) != 0) return -1;
    knet_socket s = knet_sock_open_udp();
    if (!knet_sock_is_valid(s)) return -1;
    // The match's port is this socket's alone: with address reuse a second
    // program could bind it too (one that found it free before this match
    // bound it), and the system would hand that program the match's
    // datagrams, ending the match as if the other player had gone silent.
    // A UDP port is free again the moment its socket closes, so the next
    // match binds it without reuse.
    knet_sock_set_reuseaddr(s, false);
    knet_sock_set_rcvbuf(s, RECEIVE_BUFFER_BYTES);
    if (knet_sock_bind(s, &local) != 0 || knet_sock_set_nonblocking(s) != 0) {
        knet_sock_close(&s);
        return -1;
    }
    ep->sock = s;
    ep->mode = KNET_EP_UDP;
    return 0;
}

int knet_ep_start(knet_udp_endpoint *ep, const char *bind, const char *peer) {
    if (knet_ep_open(ep, bind) != 0) return -1;
    if (!peer || !*peer) {
        ep->learn_peer = 1;
        ep->has_peer = 0;
        return 0;
    }
    knet_sock_addr addr;
    if (resolve(peer, &addr, true) != 0) {
        reset_endpoint(ep);
        return -1;
    }
    ep->peer = addr;
    ep->has_peer = 1;
    return 0;
}

void knet_ep_start_transport(knet_udp_endpoint *ep, knet_ep_send_fn send, knet_ep_recv_fn recv,
                             void *user) {
    reset_endpoint(ep);
    ep->mode = KNET_EP_TRANSPORT;
    ep->send_cb = send;
    ep->recv_cb = recv;
    ep->cb_user = user;
}

void knet_ep_set_hub(knet_udp_endpoint *ep, bool on, uint32_t magic, uint32_t session) {
    ep->hub = on ? 1 : 0;
    ep->hub_magic = magic;
    ep->hub_session = session;
}

void knet_ep_close(knet_udp_endpoint *ep) { reset_endpoint(ep); }

int knet_ep_recv(knet_udp_endpoint *ep, uint8_t *buffer, size_t size) {
    if (ep->mode == KNET_EP_CLOSED) return 0;
    if (!ep->sim_checked) {
        ep->sim = knet_sim_create();
        ep->sim_checked = 1;
    }
    knet_sock_addr from;
    bool has_from = false;
    ep->from_elsewhere = 0;
    if (!ep->sim) {
        int n = recv_raw(ep, buffer, size, &from, &has_from);
        if (n > 0 && has_from) note_sender(ep, &from);
        return n;
    }
    knet_sim_tick(ep->sim);
    uint8_t local[KNET_MAX_DATAGRAM];
    for (;;) {
        int n = recv_raw(ep, local, sizeof local, &from, &has_from);
        if (n > 0) {
            if (knet_sim_admit(ep->sim, local, (size_t)n, has_from ? &from : nullptr)) continue;
            if ((size_t)n > size) return -1;
            memcpy(buffer, local, (size_t)n);
            if (has_from) note_sender(ep, &from);
            return n;
        }
        // The socket is empty (or failed): the earliest due held datagram.
        // One held since before the peer was adopted may come from a stranger.
        for (;;) {
            knet_sock_addr held_from;
            size_t got = knet_sim_release(ep->sim, buffer, size, &held_from);
            if (got == 0) return n;
            if (held_from.family == 0) return (int)got;
            if (ep->mode == KNET_EP_UDP && !ep->hub && ep->has_peer &&
                !knet_sock_addr_equal(&held_from, &ep->peer) &&
                !farewell_from_peer_host(ep, buffer, got, &held_from))
                continue;
            note_sender(ep, &held_from);
            return (int)got;
        }
    }
}

void knet_ep_adopt_sender(knet_udp_endpoint *ep) {
    if (ep->hub || !ep->learn_peer || ep->has_peer || !ep->learned) return;
    ep->peer = ep->learned_addr;
    ep->has_peer = 1;
    ep->learned = 0;
}

int knet_ep_send_elsewhere(knet_udp_endpoint *ep, const uint8_t *bytes, size_t length) {
    if (ep->mode != KNET_EP_UDP || !ep->from_elsewhere || !knet_sock_is_valid(ep->sock)) return -1;
    return knet_sock_sendto(ep->sock, bytes, length, &ep->elsewhere);
}

int knet_ep_send(knet_udp_endpoint *ep, const uint8_t *bytes, size_t length) {
    if (ep->mode == KNET_EP_UDP && knet_sock_is_valid(ep->sock)) {
        if (ep->hub) {
            int last = 0;
            // Seat 0 is the hub's own seat, never a target.
            for (int s = 1; s < KNET_MAX_SEATS; s++) {
                if (!ep->hub_registered[s]) continue;
                int r = knet_sock_sendto(ep->sock, bytes, length, &ep->hub_addr[s]);
                if (r >= 0) last = r;
            }
            return last;
        }
        if (!ep->has_peer) return -1;
        return knet_sock_sendto(ep->sock, bytes, length, &ep->peer);
    }
    if (ep->mode == KNET_EP_TRANSPORT) return ep->send_cb ? ep->send_cb(ep->cb_user, bytes, length) : -1;
    return -1;
}
