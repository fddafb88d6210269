// The rollback driver's message queues in the link session.
#include "net/session/link/knet_queues.h"

#include <cstdio>
#include <cstring>

#include "net/session/link/knet_link.h"

namespace {

// Sorts the rollback driver's received messages into the queues and slots of the session, and
// sends its outgoing ones. Incoming datagrams enter through knet_queues_handle, which drops echoes
// of this link, filters some types by sender and stores the rest until the driver polls them. The
// RB_* and watermark queues refuse new messages when full, the digest queue overwrites its oldest,
// and the mod-set slots keep just the latest text. Taking an entry, watermarks and the mod-set
// text aside, also records its sender in last_source, so that has to be read before the next take.
// Sending bypasses the queues: a message is encoded into a stack buffer and given to the endpoint
// at once.
knet_link_queues &queues(knet_link_session *s) { return s->queues; }

// A full RB_* queue drops the newest message: the driver is not draining.
template <class T, int N>
T *append(knet_link_session *s, knet_fifo<T, N> &q, const char *name) {
    if (q.full()) {
        knet_link_queue_dropped(s, name);
        return nullptr;
    }
    // The slot is not yet part of the queue: the caller fills it and then calls pushed(),
    // otherwise the next append hands out the same slot again.
    return &q.back();
}

// A blob_source of -1 lets every sender through; with 0, a message from sender 1 is filtered. Only
// RB_SYNC, RB_BASELINE and RB_POST are tested, and before append, so a filtered message neither
// takes a slot nor counts as dropped.
bool blob_filtered(const knet_link_session *s, const knet_msg *m) {
    return s->blob_source >= 0 && m->sender != s->blob_source;
}

// A negative length is the encoder's failure and becomes -1. What the endpoint returns is not
// looked at, so 0 does not mean delivery.
int send(knet_link_session *s, const uint8_t *bytes, int32_t length) {
    if (length < 0) return -1;
    knet_ep_send(&s->ep, bytes, (size_t)length);
    return 0;
}

// The null test comes first, so the senders can call this before they touch the session.
bool can_send(const knet_link_session *s) { return s && s->state == KNET_LINK_RUNNING; }

// Always terminates the copy unless there is no room at all. The source is read for at most size -
// 1 characters: with size 4, "abcdef" arrives as "abc".
void copy_cut(char *dst, size_t size, const char *src) {
    if (!dst || size == 0) return;
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

template <class T>
void put(T *out, T value) {
    // Lets a caller pass null for an output it does not want. T is deduced from both arguments, so
    // the pointer and the value must have exactly the same type.
    if (out) *out = value;
}

}  // namespace

void knet_queues_init(knet_link_queues *q) {
    memset(q, 0, sizeof *q);
    // Has to follow the memset, because 0 would name seat 0 as the last sender.
    q->last_source = -1;
}

void knet_link_queue_dropped(knet_link_session *s, const char *name) {
    // One counter serves all four RB_* queues, so the printed name is only that of the queue whose
    // drop hit the reporting step. Lines appear at drops 1, 64, 128 and so on; a queue whose first
    // drop is number 2 stays silent then.
    uint32_t n = ++queues(s).dropped;
    if (n == 1 || n % 64 == 0) {
        fprintf(stderr,
                "kest_net: %s dropped -- episode-control queue full (%d entries, %u dropped this "
                "session); the host is not draining rb_* messages between pumps\n",
                name, KNET_RB_QUEUE_SIZE, n);
        fflush(stderr);
    }
}

void knet_queues_handle(knet_link_session *s, const knet_msg *m) {
    // Messages under this link's own wire id are skipped, so the driver never reads back what it
    // sent itself.
    if (m->sender == s->wire_id) return;
    knet_link_queues &q = queues(s);
    switch (m->type) {
        case KNET_MSG_RB_SYNC: {
            if (blob_filtered(s, m)) return;
            knet_rb_sync_entry *e = append(s, q.sync, "RB_SYNC");
            if (!e) return;
            *e = {m->episode, m->mismatch, m->load, m->target, m->slot, m->kind, m->flags, m->sender};
            q.sync.pushed();
            return;
        }
        case KNET_MSG_RB_SEAL_ROWS: {
            // The driver indexes its rows by this seat: a seat that is no
            // seat of the match is not taken.
            if (m->slot >= KNET_MAX_SEATS || m->slot >= s->config.seats) return;
            // The slot may still hold an older message. All header fields are rewritten but only
            // the first count rows, so nothing may read the rows beyond count.
            knet_rb_seal_entry *e = append(s, q.seal, "RB_SEAL_ROWS");
            if (!e) return;
            e->episode = m->episode;
            e->load_tick = m->load_tick;
            e->target_tick = m->target_tick;
            e->offset = m->offset;
            e->seat = m->slot;
            e->sender = m->sender;
            e->count = m->seal_count;
            // The row count is taken as it stands in the message, so it must already be within
            // KNET_MAX_SEAL_ROWS, the size of the entry's array.
            memcpy(e->rows, m->seal_rows, sizeof(knet_rb_row) * m->seal_count);
            q.seal.pushed();
            return;
        }
        case KNET_MSG_RB_BASELINE: {
            if (blob_filtered(s, m)) return;
            knet_rb_baseline_entry *e = append(s, q.baseline, "RB_BASELINE");
            if (!e) return;
            *e = {m->episode, m->load_tick, m->master,
                  {m->partitions[0], m->partitions[1], m->partitions[2]}, m->sender};
            q.baseline.pushed();
            return;
        }
        case KNET_MSG_RB_POST: {
            if (blob_filtered(s, m)) return;
            knet_rb_post_entry *e = append(s, q.post, "RB_POST");
            if (!e) return;
            *e = {m->episode, m->target_tick, m->digest, m->word4, m->flag, m->sender};
            q.post.pushed();
            return;
        }
        case KNET_MSG_TICK_DIGEST:
            // There is no test for a full queue here: back() is then the oldest entry, and
            // pushed() moves the read position past it. With 256 digests waiting, the next one
            // replaces the first.
            q.digest.back() = {m->tick, m->digest, m->sender};
            q.digest.pushed();
            return;
        case KNET_MSG_WATERMARK:
            // A watermark that finds the queue full is discarded without a message and without
            // counting in dropped.
            if (q.watermark.full()) return;
            q.watermark.back() = m->tick;
            q.watermark.pushed();
            return;
        case KNET_MSG_MODSET_TEXT:
            // There is one slot, not a queue: a text not yet taken is replaced by the newer one.
            copy_cut(q.modset_text, sizeof q.modset_text, m->text);
            q.modset_present = 1;
            return;
        case KNET_MSG_MODSET_REPLY:
            // The sender is used as array index and as bit number below, so it has to be a seat
            // number.
            if (m->sender >= KNET_MAX_SEATS) return;
            copy_cut(q.replies[m->sender].text, sizeof q.replies[m->sender].text, m->reply);
            q.replies[m->sender].verdict = m->verdict;
            // A second reply from the same seat overwrites the first and leaves the same bit set,
            // so the driver sees just the newer one.
            q.reply_pending |= 1u << m->sender;
            return;
        default: return;
    }
}

// ---- Sending -----------------------------------------------------------

int knet_link_send_rb_sync(knet_link_session *s, uint32_t episode, uint32_t mismatch,
                           uint32_t load, uint32_t target, uint8_t slot, uint8_t kind,
                           uint8_t flags) {
    if (!can_send(s)) return -1;
    uint8_t b[KNET_MAX_DATAGRAM];
    return send(s, b, knet_wire_encode_rb_sync(b, sizeof b, s->config.magic, s->config.session_id,
                                               s->wire_id, slot, kind, flags, episode, mismatch,
                                               load, target));
}

int knet_link_send_rb_seal_rows(knet_link_session *s, uint32_t episode, uint32_t load_tick,
                                uint32_t target_tick, uint8_t seat, uint32_t offset,
                                const knet_rb_row *rows, int count) {
    if (!can_send(s) || !rows || count < 0) return -1;
    // Of 30 rows the first 24 go out and the call still returns 0; the rest need another call with
    // the offset raised by 24.
    if (count > KNET_MAX_SEAL_ROWS) count = KNET_MAX_SEAL_ROWS;
    // The caller's rows are const, so the extra byte is reduced to 0 or 1 in a copy.
    knet_rb_row copy[KNET_MAX_SEAL_ROWS];
    for (int i = 0; i < count; i++) {
        copy[i] = rows[i];
        copy[i].extra = rows[i].extra ? 1 : 0;
    }
    uint8_t b[KNET_MAX_DATAGRAM];
    return send(s, b, knet_wire_encode_rb_seal_rows(b, sizeof b, s->config.magic,
                                                    s->config.session_id, s->wire_id, seat, count,
                                                    episode, load_tick, target_tick, offset, copy));
}

int knet_link_send_rb_baseline(knet_link_session *s, uint32_t episode, uint32_t load_tick,
                               uint32_t master, uint32_t part0, uint32_t part1, uint32_t part2) {
    if (!can_send(s)) return -1;
    const uint32_t parts[3] = {part0, part1, part2};
    uint8_t b[KNET_MAX_DATAGRAM];
    return send(s, b, knet_wire_encode_rb_baseline(b, sizeof b, s->config.magic,
                                                   s->config.session_id, s->wire_id, episode,
                                                   load_tick, master, parts));
}

int knet_link_send_rb_post(knet_link_session *s, uint32_t episode, uint32_t target_tick,
                           uint32_t digest, uint32_t word4, uint8_t flag) {
    if (!can_send(s)) return -1;
    uint8_t b[KNET_MAX_DATAGRAM];
    // Any non-zero flag is passed to the encoder as true, so its exact value does not reach the
    // other side.
    return send(s, b, knet_wire_encode_rb_post(b, sizeof b, s->config.magic, s->config.session_id,
                                               s->wire_id, flag != 0, episode, target_tick, digest,
                                               word4));
}

int knet_link_send_tick_digest(knet_link_session *s, uint32_t tick, uint32_t digest) {
    if (!can_send(s)) return -1;
    uint8_t b[KNET_MAX_DATAGRAM];
    return send(s, b, knet_wire_encode_tick_digest(b, sizeof b, s->config.magic,
                                                   s->config.session_id, s->wire_id, tick, digest));
}

int knet_link_send_watermark(knet_link_session *s, uint32_t tick) {
    if (!can_send(s)) return -1;
    uint8_t b[KNET_MAX_DATAGRAM];
    return send(s, b, knet_wire_encode_watermark(b, sizeof b, s->config.magic,
                                                 s->config.session_id, s->wire_id, tick));
}

int knet_link_send_modset_text(knet_link_session *s, const char *text) {
    if (!can_send(s) || !text) return -1;
    uint8_t b[KNET_MAX_DATAGRAM];
    return send(s, b, knet_wire_encode_modset_text(b, sizeof b, s->config.magic,
                                                   s->config.session_id, s->wire_id, text));
}

int knet_link_send_modset_reply(knet_link_session *s, uint8_t verdict, const char *text) {
    if (!can_send(s)) return -1;
    uint8_t b[KNET_MAX_DATAGRAM];
    return send(s, b, knet_wire_encode_modset_reply(b, sizeof b, s->config.magic,
                                                    s->config.session_id, s->wire_id, verdict,
                                                    text));
}

// ---- Taking ------------------------------------------------------------

int knet_link_poll_rb_sync(knet_link_session *s, uint32_t *episode, uint32_t *mismatch,
                           uint32_t *load, uint32_t *target, uint8_t *slot, uint8_t *kind,
                           uint8_t *flags) {
    knet_rb_sync_entry e;
    // When nothing waits, the outputs and last_source keep their former values.
    if (!s || !queues(s).sync.pop(&e)) return 0;
    queues(s).last_source = e.sender;
    put(episode, e.episode);
    put(mismatch, e.mismatch);
    put(load, e.load);
    put(target, e.target);
    put(slot, e.slot);
    put(kind, e.kind);
    put(flags, e.flags);
    return 1;
}

int knet_link_poll_rb_seal_rows(knet_link_session *s, uint32_t *episode, uint32_t *load_tick,
                                uint32_t *target_tick, uint8_t *seat, uint32_t *offset,
                                knet_rb_row *rows, uint16_t *count) {
    knet_link_queues *q = s ? &queues(s) : nullptr;
    if (!q || !q->seal.count) return 0;
    // Read in place instead of through pop(), which would copy the whole entry with all its rows
    // first.
    const knet_rb_seal_entry &e = q->seal.items[q->seal.read];
    q->last_source = e.sender;
    put(episode, e.episode);
    put(load_tick, e.load_tick);
    put(target_tick, e.target_tick);
    put(seat, e.seat);
    put(offset, e.offset);
    put(count, e.count);
    if (rows) {
        // The caller's array must have room for the entry's count, up to KNET_MAX_SEAL_ROWS rows.
        for (int i = 0; i < e.count; i++) {
            rows[i] = e.rows[i];
            // The stored tick is replaced by the row's position: with offset 100, the third row
            // gets tick 102.
            rows[i].tick = e.offset + (uint32_t)i;
            rows[i].extra = e.rows[i].extra ? 1 : 0;
            rows[i].pad = 0;
        }
    }
    // The same steps as pop(), done last because e refers to the slot that is released here.
    q->seal.read = (q->seal.read + 1) % KNET_RB_QUEUE_SIZE;
    q->seal.count--;
    return 1;
}

int knet_link_poll_rb_baseline(knet_link_session *s, uint32_t *episode, uint32_t *load_tick,
                               uint32_t *master, uint32_t *part0, uint32_t *part1,
                               uint32_t *part2) {
    knet_rb_baseline_entry e;
    if (!s || !queues(s).baseline.pop(&e)) return 0;
    queues(s).last_source = e.sender;
    put(episode, e.episode);
    put(load_tick, e.load_tick);
    put(master, e.master);
    put(part0, e.partitions[0]);
    put(part1, e.partitions[1]);
    put(part2, e.partitions[2]);
    return 1;
}

int knet_link_poll_rb_post(knet_link_session *s, uint32_t *episode, uint32_t *target_tick,
                           uint32_t *digest, uint32_t *word4, uint8_t *flag) {
    knet_rb_post_entry e;
    if (!s || !queues(s).post.pop(&e)) return 0;
    queues(s).last_source = e.sender;
    put(episode, e.episode);
    put(target_tick, e.target_tick);
    put(digest, e.digest);
    put(word4, e.word4);
    put(flag, e.flag);
    return 1;
}

int knet_link_poll_tick_digest(knet_link_session *s, uint32_t *tick, uint32_t *digest) {
    knet_tick_digest_entry e;
    if (!s || !queues(s).digest.pop(&e)) return 0;
    queues(s).last_source = e.sender;
    put(tick, e.tick);
    put(digest, e.digest);
    return 1;
}

int knet_link_poll_watermark(knet_link_session *s, uint32_t *tick) {
    uint32_t t;
    // A watermark is queued as a bare tick without its sender, so last_source is left alone.
    if (!s || !queues(s).watermark.pop(&t)) return 0;
    put(tick, t);
    return 1;
}

int32_t knet_link_last_source(const knet_link_session *s) { return s ? s->queues.last_source : -1; }

int knet_link_take_modset_text(knet_link_session *s, char *buffer, size_t size) {
    if (!s || !queues(s).modset_present) return 0;
    knet_link_queues &q = queues(s);
    // Cleared before the size test, so a text that does not fit is gone and a retry with a larger
    // buffer finds nothing.
    q.modset_present = 0;
    size_t n = strnlen(q.modset_text, sizeof q.modset_text);
    // Room for the terminator is required: a buffer of 10 takes at most 9 characters. Unlike a
    // reply, the text is never cut here.
    if (!buffer || n >= size) return 0;
    memcpy(buffer, q.modset_text, n + 1);
    return 1;
}

int knet_link_take_modset_reply(knet_link_session *s, uint8_t *verdict, char *buffer,
                                size_t size) {
    if (!s || !queues(s).reply_pending) return 0;
    knet_link_queues &q = queues(s);
    // The search ends because at least one bit is set. With bits 1 and 2 pending, seat 1 is taken
    // and bit 2 remains for the next call.
    int seat = 0;
    while (!((q.reply_pending >> seat) & 1)) seat++;
    q.reply_pending &= ~(1u << seat);
    q.last_source = seat;
    put(verdict, q.replies[seat].verdict);
    copy_cut(buffer, size, q.replies[seat].text);
    return 1;
}
