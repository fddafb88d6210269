// The reliable blob transfer between the seats of a link (the capability
// record, the boot packet): XFER_BEGIN / XFER_CHUNK / XFER_ACK with
// cumulative acknowledgements, go-back-N over a byte window, a chunk budget
// per step and a retransmission time-out, checked at the end by the FNV-1a
// digest of the whole blob. A link has at most one outgoing transfer and one
// incoming transfer per sending seat. While any is active the link is busy:
// it sends no INPUT.
//
// Kinds 0..4 travel from the host (seat 0) to the other seats, kind 5 from a
// guest to the host. A blob is 1 byte to 8 MiB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/link/knet_wire.h"

struct knet_link_session;

constexpr uint32_t KNET_XFER_MAX = 8u << 20;
constexpr uint32_t KNET_XFER_CHUNKS = (KNET_XFER_MAX + KNET_MAX_CHUNK - 1) / KNET_MAX_CHUNK;  // 7490
constexpr uint32_t KNET_XFER_WINDOW = 262144;
constexpr uint32_t KNET_XFER_BUDGET = 128;
constexpr uint32_t KNET_XFER_TIMEOUT_MS = 40;
constexpr int KNET_XFER_OWN = 8;  // handout index of the own outgoing blob

struct knet_xfer_out {
    uint32_t active, complete;
    uint8_t kind, flag;
    uint32_t id, size, digest;
    uint8_t *bytes;
    uint32_t targets;
    uint32_t acked[KNET_MAX_SEATS];       // never above the size, never lowered
    uint64_t progress_ms[KNET_MAX_SEATS];  // last acknowledgement progress; 0 none
    uint32_t cursor, logged;
    uint32_t window, budget, timeout_ms;
    uint64_t begin_ms, line_ms, start_ms;
};

struct knet_xfer_in {
    uint32_t active, complete;
    uint32_t failed;  // all of it came and its digest differed: dropped
    uint8_t kind, flag;
    uint32_t id, size, digest, received;
    uint8_t *bytes;
    uint64_t ack_ms, start_ms;
    uint8_t chunks[(KNET_XFER_CHUNKS + 7) / 8];
};

// The last transfer taken from a seat, so that a late BEGIN or CHUNK of it is
// answered instead of opening it again.
struct knet_xfer_last {
    uint32_t valid, id, size, digest;
    uint8_t kind, flag;
    uint32_t released;  // it was complete when released
    uint64_t reack_ms;
};

// A BLOB_ANNOUNCE: the host asks which seats already hold a blob (kind, flag,
// size and digest), so that it sends only to those that lack it. The
// announcer repeats it until every target answered; a seat that adopts
// another's announce examines it at once and answers whether it holds the
// blob.
struct knet_announce {
    uint32_t announcer;   // this link asked
    int32_t from;         // adopted: the seat that asked
    uint32_t targets, answered, holders;
    uint32_t fresh;       // adopted and not examined yet
    uint32_t holds;       // adopted: this seat holds the blob
    uint8_t kind, flag;
    uint32_t size, digest;
    uint64_t sent_ms;     // the last BLOB_ANNOUNCE
};

// The transfer's part of the link session.
struct knet_blob_state {
    uint32_t busy;              // a transfer suspends input sending
    uint32_t outgoing_active;   // a blob is being sent (or waits to be released)
    uint32_t incoming_active;   // a blob is being received (or waits to be released)
    uint32_t announce_active;   // an announce of ours, or one adopted
    knet_announce announce;
    knet_xfer_out out;
    knet_xfer_in in[KNET_MAX_SEATS];
    knet_xfer_last last[KNET_MAX_SEATS];
    int32_t handout;  // seat of the blob handed out last, KNET_XFER_OWN, -1 none
    uint32_t counter;
    uint32_t learned_window, learned_budget;  // host transport only
    uint32_t failed_seats;  // incoming blobs that failed their digest
};

// Starts an outgoing transfer (the bytes are copied): 0, or -1 with nothing
// changed when the link is not RUNNING, a transfer is active, the size is
// outside 1..8 MiB, the kind does not fit the seat, the link spectates or
// there is no target.
int knet_xfer_send(knet_link_session *s, uint8_t kind, uint8_t flag, const void *bytes, uint64_t size);
// The next complete blob: 1 with its seat, kind, flag, bytes (owned by the
// link until released) and size; 0 when none. Outputs may be null.
int knet_xfer_take(knet_link_session *s, int32_t *seat, uint8_t *kind, uint8_t *flag, const uint8_t **bytes,
                   uint32_t *size);
// Releases transfers: -1 all, the local seat its own outgoing blob, another
// seat 0..7 that seat's incoming blob. `reset` is not supported (no caller
// needs the input state reset) and is ignored.
void knet_xfer_finish(knet_link_session *s, int32_t seat, bool reset);
// The host asks the targets a transfer of this kind would have (seat 0 only;
// kinds 0..4; the link RUNNING; no transfer under way) whether they already
// hold this blob: 0, or -1 with nothing changed. Input waits while the
// question is open: until knet_xfer_send or knet_link_announce_end.
int knet_link_announce(knet_link_session *s, uint8_t kind, uint8_t flag, const void *bytes, uint64_t size);
// The answers so far: 1 when every target answered, else 0 (-1 when no
// announce of ours is open). `answered` and `holders` are seat masks; either
// may be null.
int knet_link_announce_result(const knet_link_session *s, uint32_t *answered, uint32_t *holders);
// Closes the announce of ours or the one adopted.
void knet_link_announce_end(knet_link_session *s);

// The mask of seats whose incoming blob arrived whole but failed its digest.
uint32_t knet_xfer_failed(const knet_link_session *s);
// Accept transfer datagrams (and the driver's RB_SYNC, RB_BASELINE and
// RB_POST) only from that seat; -1 any.
void knet_link_set_blob_source(knet_link_session *s, int32_t seat);

// A transfer under way in either direction (the link then reads more
// datagrams per pump).
bool knet_blob_in_progress(const knet_link_session *s);
// An outgoing or incoming transfer still incomplete.
bool knet_blob_incomplete(const knet_link_session *s);
// One XFER_* or BLOB_* datagram.
void knet_blob_handle(knet_link_session *s, const knet_msg *m);
// The announce step of a pump, when an announce is active.
void knet_blob_announce_step(knet_link_session *s);
// One send step of an active transfer.
void knet_blob_send_step(knet_link_session *s);
// Frees the transfer's buffers (the link is being freed).
void knet_blob_release(knet_link_session *s);
