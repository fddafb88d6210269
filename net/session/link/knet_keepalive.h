// The link's keep-alive: a thread of its own that sends a short datagram to
// the peer whenever the link itself has sent nothing for KNET_KEEPALIVE_MS.
// The link is pumped by the frame loop; a frame that stalls (a slow present,
// a window being dragged, a load spike) would otherwise leave the peer without
// a datagram for as long, and the peer's silence clock would take the stall
// for a lost connection.
//
// The thread only sends, on the endpoint's socket to the address the main
// thread gave it; it never reads, so the link stays a main-thread record. It
// keeps its own time (the monotonic clock), whatever clock the link runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/knet_sock.h"

constexpr uint64_t KNET_KEEPALIVE_MS = 100;

struct knet_keepalive;

// Null when it cannot be allocated (the link then runs without one).
knet_keepalive *knet_keepalive_create();
// Stops the thread (waiting for it) and frees the record.
void knet_keepalive_free(knet_keepalive *k);
// What to send, where and after how long a quiet (the datagram is copied, at
// most 64 bytes; a period of 0 is KNET_KEEPALIVE_MS); the thread starts at
// the first call. The socket must stay open until knet_keepalive_disarm or
// knet_keepalive_free returns.
void knet_keepalive_arm(knet_keepalive *k, knet_socket sock, const knet_sock_addr *peer, const uint8_t *datagram,
                        size_t length, uint64_t period_ms = 0);
// Nothing more is sent until the next arm.
void knet_keepalive_disarm(knet_keepalive *k);
// The link just sent a datagram: the next keep-alive waits a full period.
void knet_keepalive_note_send(knet_keepalive *k);
// Keep-alives sent so far.
uint64_t knet_keepalive_count(const knet_keepalive *k);
