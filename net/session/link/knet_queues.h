// The rollback driver's message queues in the link session. The driver never
// touches datagrams: it sends each of its messages through one call below and
// drains, between two pumps, one first-in-first-out queue per received type
// (episode control, seal rows, baselines, POSTs, tick digests, watermarks),
// plus the slots through which the host's mod-set text and the seats'
// replies to it travel.
//
// Fixed arrays inside the session; nothing allocates. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/link/knet_wire.h"

struct knet_link_session;

constexpr int KNET_RB_QUEUE_SIZE = 32;       // RB_* and WATERMARK
constexpr int KNET_DIGEST_QUEUE_SIZE = 256;  // TICK_DIGEST, the oldest overwritten

// A fixed first-in-first-out queue.
template <class T, int N>
struct knet_fifo {
    T items[N];
    uint32_t write;
    uint32_t read;
    uint32_t count;

    bool full() const { return count == (uint32_t)N; }
    // The slot to fill next; the caller fills it, then calls pushed().
    T &back() { return items[write]; }
    void pushed() {
        write = (write + 1) % N;
        if (full()) read = (read + 1) % N;  // the oldest was overwritten
        else count++;
    }
    bool pop(T *out) {
        if (!count) return false;
        *out = items[read];
        read = (read + 1) % N;
        count--;
        return true;
    }
};

struct knet_rb_sync_entry {
    uint32_t episode, mismatch, load, target;
    uint8_t slot, kind, flags, sender;
};

struct knet_rb_seal_entry {
    uint32_t episode, load_tick, target_tick, offset;
    uint8_t seat;
    uint8_t sender;
    uint16_t count;  // 0..24
    knet_rb_row rows[KNET_MAX_SEAL_ROWS];
};

struct knet_rb_baseline_entry {
    uint32_t episode, load_tick, master;
    uint32_t partitions[3];
    uint8_t sender;
};

struct knet_rb_post_entry {
    uint32_t episode, target_tick, digest, word4;
    uint8_t flag, sender;
};

struct knet_tick_digest_entry {
    uint32_t tick, digest;
    uint8_t sender;
};

struct knet_modset_reply_slot {
    char text[KNET_MODSET_REPLY_SIZE];
    uint8_t verdict;
};

struct knet_link_queues {
    knet_fifo<knet_rb_sync_entry, KNET_RB_QUEUE_SIZE> sync;
    knet_fifo<knet_rb_seal_entry, KNET_RB_QUEUE_SIZE> seal;
    knet_fifo<knet_rb_baseline_entry, KNET_RB_QUEUE_SIZE> baseline;
    knet_fifo<knet_rb_post_entry, KNET_RB_QUEUE_SIZE> post;
    knet_fifo<knet_tick_digest_entry, KNET_DIGEST_QUEUE_SIZE> digest;
    knet_fifo<uint32_t, KNET_RB_QUEUE_SIZE> watermark;
    int32_t last_source;  // sender of the entry taken last (watermarks aside), -1 none
    uint32_t dropped;     // drops of the four RB_* queues
    char modset_text[KNET_MODSET_TEXT_SIZE];
    uint32_t modset_present;
    knet_modset_reply_slot replies[KNET_MAX_SEATS];
    uint32_t reply_pending;  // bit s: seat s's reply waits
};

void knet_queues_init(knet_link_queues *q);
// One RB_*, TICK_DIGEST, WATERMARK or MODSET_* datagram.
void knet_queues_handle(knet_link_session *s, const knet_msg *m);
// Counts a message dropped from a full queue and says so at the first drop
// and every 64th.
void knet_link_queue_dropped(knet_link_session *s, const char *name);

// Sending: 0 when the datagram was built and handed to the endpoint (whether
// or not it arrives), -1 without a session, before RUNNING, without a
// required pointer, or when it cannot be encoded.
int knet_link_send_rb_sync(knet_link_session *s, uint32_t episode, uint32_t mismatch,
                           uint32_t load, uint32_t target, uint8_t slot, uint8_t kind,
                           uint8_t flags);
// At most 24 rows go out; each row's extra byte as 0 or 1.
int knet_link_send_rb_seal_rows(knet_link_session *s, uint32_t episode, uint32_t load_tick,
                                uint32_t target_tick, uint8_t seat, uint32_t offset,
                                const knet_rb_row *rows, int count);
int knet_link_send_rb_baseline(knet_link_session *s, uint32_t episode, uint32_t load_tick,
                               uint32_t master, uint32_t part0, uint32_t part1, uint32_t part2);
int knet_link_send_rb_post(knet_link_session *s, uint32_t episode, uint32_t target_tick,
                           uint32_t digest, uint32_t word4, uint8_t flag);
int knet_link_send_tick_digest(knet_link_session *s, uint32_t tick, uint32_t digest);
int knet_link_send_watermark(knet_link_session *s, uint32_t tick);
// The first 1023 characters of the text go out.
int knet_link_send_modset_text(knet_link_session *s, const char *text);
// The text may be null; the first 95 characters go out.
int knet_link_send_modset_reply(knet_link_session *s, uint8_t verdict, const char *text);

// Taking: 1 with the oldest entry removed and written to every non-null
// output, 0 when the queue is empty or there is no session.
int knet_link_poll_rb_sync(knet_link_session *s, uint32_t *episode, uint32_t *mismatch,
                           uint32_t *load, uint32_t *target, uint8_t *slot, uint8_t *kind,
                           uint8_t *flags);
// Row i's tick field holds its place in the span, offset + i.
int knet_link_poll_rb_seal_rows(knet_link_session *s, uint32_t *episode, uint32_t *load_tick,
                                uint32_t *target_tick, uint8_t *seat, uint32_t *offset,
                                knet_rb_row *rows, uint16_t *count);
int knet_link_poll_rb_baseline(knet_link_session *s, uint32_t *episode, uint32_t *load_tick,
                               uint32_t *master, uint32_t *part0, uint32_t *part1,
                               uint32_t *part2);
int knet_link_poll_rb_post(knet_link_session *s, uint32_t *episode, uint32_t *target_tick,
                           uint32_t *digest, uint32_t *word4, uint8_t *flag);
int knet_link_poll_tick_digest(knet_link_session *s, uint32_t *tick, uint32_t *digest);
int knet_link_poll_watermark(knet_link_session *s, uint32_t *tick);
// Sender of the entry taken last from any queue but the watermarks; -1 none.
int32_t knet_link_last_source(const knet_link_session *s);
// 1 when a text is present and shorter than `size`: copied with its
// terminator. A present text is consumed even when it does not fit.
int knet_link_take_modset_text(knet_link_session *s, char *buffer, size_t size);
// 1 with the reply of the lowest seat that has one waiting (its text cut to
// size - 1 characters); 0 when none waits.
int knet_link_take_modset_reply(knet_link_session *s, uint8_t *verdict, char *buffer,
                                size_t size);
