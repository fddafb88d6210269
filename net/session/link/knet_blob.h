// The reliable blob transfer between the seats of a link (machine states, the
// capability record, the boot packet): its state in the link session and the
// link's calls into it. Nothing is transferred yet: the steps below are where
// the transfer plugs into the link's receive pass and pump.
#pragma once

#include <cstdint>

#include "net/session/link/knet_wire.h"

struct knet_link_session;

// The transfer's part of the link session.
struct knet_blob_state {
    uint32_t busy;              // a transfer suspends input sending
    uint32_t outgoing_active;   // a blob is being sent
    uint32_t incoming_active;   // a blob is being received
    uint32_t announce_active;   // an announce waits for answers
};

// A transfer under way in either direction (the link then reads more
// datagrams per pump).
bool knet_blob_in_progress(const knet_link_session *s);
// An outgoing or incoming transfer still incomplete.
bool knet_blob_incomplete(const knet_link_session *s);
// One XFER_* or BLOB_* datagram from seat or wire id `sender`.
void knet_blob_handle(knet_link_session *s, const knet_msg *m);
// The announce step of a pump, when an announce is active.
void knet_blob_announce_step(knet_link_session *s);
// One send step of an active transfer.
void knet_blob_send_step(knet_link_session *s);
// Frees the transfer's buffers (the link is being freed).
void knet_blob_release(knet_link_session *s);
