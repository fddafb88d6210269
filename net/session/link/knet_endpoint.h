// The UDP endpoint of a link: a non-blocking IPv4 UDP socket bound to a local
// host:port and aimed at one peer, through which every datagram of the link
// goes. Without a peer it learns one: the link adopts the sender of a datagram
// that passed its checks (knet_ep_adopt_sender), and from then on datagrams of
// every other sender are discarded. The link simulator sits here, between the
// socket and the link.
//
// Two further options, switched on by nothing in the program yet: the hub, with
// which the endpoint of seat 0 relays every datagram of its match to the other
// seats that wrote to it, and the host transport, with which datagrams travel
// through two callbacks of the owner instead of a socket (tests use it to wire
// links together in memory).
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/link/knet_sim.h"
#include "platform/knet_sock.h"

enum knet_ep_mode : uint32_t { KNET_EP_CLOSED = 0, KNET_EP_UDP = 1, KNET_EP_TRANSPORT = 2 };

// Host transport: send returns the bytes sent or -1; receive returns 0 with
// the datagram's length in *length when one was waiting (0 for none), or
// nonzero for nothing.
typedef int (*knet_ep_send_fn)(void *user, const uint8_t *bytes, size_t length);
typedef int (*knet_ep_recv_fn)(void *user, uint8_t *buffer, size_t size, size_t *length);

struct knet_udp_endpoint {
    uint32_t mode;  // knet_ep_mode
    knet_socket sock;
    knet_sock_addr peer;
    knet_sock_addr learned_addr;  // sender of the latest datagram while the peer is unknown
    uint32_t has_peer;
    uint32_t learned;     // learned_addr is fresh
    uint32_t learn_peer;  // no peer was given: adopt one
    uint32_t hub;
    uint32_t hub_registered[KNET_MAX_SEATS];
    knet_sock_addr hub_addr[KNET_MAX_SEATS];
    knet_ep_send_fn send_cb;
    knet_ep_recv_fn recv_cb;
    void *cb_user;
    knet_link_simulator *sim;
    uint32_t sim_checked;  // the simulator was looked for since the last open
    uint32_t hub_magic;    // the owning link's, for the hub's checks
    uint32_t hub_session;
    // The datagram just received came from the peer's host but another port
    // (only a FAREWELL is let through so), and where it came from.
    uint32_t from_elsewhere;
    knet_sock_addr elsewhere;
};

void knet_ep_init(knet_udp_endpoint *ep);
// Binds a fresh socket to "host:port": 0 or -1 (the endpoint is then closed).
int knet_ep_open(knet_udp_endpoint *ep, const char *bind);
// Opens, then aims at `peer` ("host:port", port not 0) or, for a null or empty
// peer, learns one. 0 or -1 (closed).
int knet_ep_start(knet_udp_endpoint *ep, const char *bind, const char *peer);
// Switches to the host transport (closing any socket). Both callbacks are
// needed for a working endpoint; the simulator applies as with a socket.
void knet_ep_start_transport(knet_udp_endpoint *ep, knet_ep_send_fn send, knet_ep_recv_fn recv,
                             void *user);
// The hub option, for the link with this magic and session id.
void knet_ep_set_hub(knet_udp_endpoint *ep, bool on, uint32_t magic, uint32_t session);
void knet_ep_close(knet_udp_endpoint *ep);

// One datagram: its length (> 0), 0 when nothing is waiting, -1 on a receive
// error (a datagram longer than `size` is one) with nothing held.
int knet_ep_recv(knet_udp_endpoint *ep, uint8_t *buffer, size_t size);
// The sender of the datagram just received becomes the peer, when the
// endpoint is still learning one.
void knet_ep_adopt_sender(knet_udp_endpoint *ep);
// The answer to a datagram that came from elsewhere (knet_ep_recv set
// from_elsewhere), sent back there: bytes sent or -1.
int knet_ep_send_elsewhere(knet_udp_endpoint *ep, const uint8_t *bytes, size_t length);
// Bytes sent; 0 when the hub had nobody to send to or every send failed; -1
// when the endpoint cannot send.
int knet_ep_send(knet_udp_endpoint *ep, const uint8_t *bytes, size_t length);
