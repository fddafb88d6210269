// The reliable blob transfer: sending (window, budget, time-out and
// go-back), receiving (chunks checked against the transfer, the chunk
// bitmap, the digest at the end), the handout and the release.
#include "net/session/link/knet_blob.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/session/link/knet_link.h"
#include "platform/knet_sock.h"

namespace {

// Serves twice on the host transport: as the first chunk time-out, which then adapts, and as the
// fixed gap between repeated begins.
constexpr uint32_t HOST_TIMEOUT_MS = 80;
constexpr uint32_t BEGIN_REPEAT_MS = 40;
// Least gap between partial acknowledgements off the host transport; a full acknowledgement
// ignores it.
constexpr uint32_t ACK_GAP_MS = 4;
constexpr uint32_t REACK_GAP_MS = 20;
constexpr uint32_t LINE_GAP_MS = 500;

// Never returns 0, because a zero in progress_ms, line_ms, sent_ms and reack_ms means that nothing
// has happened yet.
uint64_t now_ms(const knet_link_session *s) {
    uint64_t now = s->callbacks.now_ms ? s->callbacks.now_ms(s->callbacks.user) : knet_sock_now_ms();
    return now ? now : 1;
}

// A clock that steps back gives 0 here; the plain unsigned difference would wrap to a huge span
// and fire every timer at once.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

bool host_transport(const knet_link_session *s) { return s->ep.mode == KNET_EP_TRANSPORT; }

uint32_t seat_count(const knet_link_session *s) {
    return s->config.seats < KNET_MAX_SEATS ? s->config.seats : KNET_MAX_SEATS;
}

// A seat_mask of 0 admits every seat below the count. The range test comes first so that the shift
// stays within the mask's width.
bool in_mask(const knet_link_session *s, uint32_t seat) {
    if (seat >= seat_count(s)) return false;
    return s->config.seat_mask == 0 || (s->config.seat_mask >> seat) & 1;
}

// An encoder result of 0 or less sends nothing; a negative length cast to size_t would become
// enormous.
void send(knet_link_session *s, const uint8_t *bytes, int32_t n) {
    if (n > 0) knet_ep_send(&s->ep, bytes, (size_t)n);
}

// The count is cumulative: the bytes held without a gap from the start of the blob, not the size
// of one chunk.
void send_ack(knet_link_session *s, uint32_t id, uint32_t received) {
    uint8_t b[64];
    send(s, b, knet_wire_encode_xfer_ack(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id, id, received));
}

// Stamps begin_ms on each call, so the repeat timer in knet_blob_send_step runs from the latest
// begin, not from the first.
void send_begin(knet_link_session *s) {
    knet_xfer_out &o = s->blob.out;
    uint8_t b[64];
    send(s, b,
         knet_wire_encode_xfer_begin(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id, o.kind, o.flag,
                                     o.id, o.size, o.digest));
    o.begin_ms = now_ms(s);
}

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The window is in bytes past the slowest target's count, the budget in chunks per step. On the
// host transport they start from what earlier transfers learned, but not too low: a learned window
// of 8192 starts at 32768 and a learned budget of 4 at 16.
void initial_window(knet_link_session *s) {
    knet_xfer_out &o = s->blob.out;
    if (host_transport(s)) {
        o.window = clamp(s->blob.learned_window ? s->blob.learned_window : KNET_XFER_WINDOW, 32768, KNET_XFER_WINDOW);
        o.budget = clamp(s->blob.learned_budget ? s->blob.learned_budget : 64, 16, 64);
        o.timeout_ms = HOST_TIMEOUT_MS;
    } else {
        o.window = KNET_XFER_WINDOW;
        o.budget = KNET_XFER_BUDGET;
        o.timeout_ms = KNET_XFER_TIMEOUT_MS;
    }
}

// Derives the three flags from the transfers and the announce. Whoever opens, frees or clears one
// of those must call this afterwards, or the checks that read the flags see the old state.
void update_flags(knet_link_session *s) {
    knet_blob_state &b = s->blob;
    b.outgoing_active = b.out.active;
    b.incoming_active = 0;
    for (const knet_xfer_in &in : b.in)
        if (in.active) b.incoming_active = 1;
    // An adopted announce holds nothing back: it is answered when it comes,
    // and nothing this seat does later closes it (input would wait for good).
    b.busy = b.outgoing_active || b.incoming_active || (b.announce_active && b.announce.announcer);
}

void clear_announce(knet_link_session *s) {
    s->blob.announce_active = 0;
    memset(&s->blob.announce, 0, sizeof s->blob.announce);
}

// Zeroing the struct also drops the active bit and the pointer, so a second call frees null and
// does no harm. The flags are left to the caller.
void free_out(knet_link_session *s) {
    free(s->blob.out.bytes);
    memset(&s->blob.out, 0, sizeof s->blob.out);
}

void free_in(knet_link_session *s, int seat) {
    knet_xfer_in &in = s->blob.in[seat];
    free(in.bytes);
    memset(&in, 0, sizeof in);
}

// The slowest target's acknowledged count.
uint32_t floor_acked(const knet_xfer_out &o) {
    // Starting from the full size leaves seats outside the targets without influence. With size
    // 5000 and two targets at 3000 and 5000 the result is 3000.
    uint32_t f = o.size;
    for (int seat = 0; seat < KNET_MAX_SEATS; seat++)
        if ((o.targets >> seat) & 1 && o.acked[seat] < f) f = o.acked[seat];
    return f;
}

bool every_target_done(const knet_xfer_out &o) { return floor_acked(o) >= o.size; }

// Runs its body once per transfer. The blob stays active with its bytes in place, so that
// knet_xfer_take can hand it out, until it is freed. The learned values only rise here; a loss in
// knet_blob_send_step lowers them.
void mark_out_complete(knet_link_session *s) {
    knet_xfer_out &o = s->blob.out;
    if (o.complete) return;
    o.complete = 1;
    if (host_transport(s)) {
        if (s->blob.learned_window < o.window) s->blob.learned_window = o.window;
        if (s->blob.learned_budget < o.budget) s->blob.learned_budget = o.budget;
    }
}

void progress_line(knet_link_session *s, uint32_t f, uint64_t now) {
    knet_xfer_out &o = s->blob.out;
    // Prints on the first call, whenever the slowest count has moved, and otherwise at most once
    // per LINE_GAP_MS.
    if (f == o.logged && o.line_ms && since(now, o.line_ms) < LINE_GAP_MS) return;
    o.logged = f;
    o.line_ms = now;
    uint64_t ms = since(now, o.start_ms);
    // Multiplied in 64 bits, since a 32-bit product would overflow past about 4 MB. 2048000 bytes
    // in 1000 ms give 2000 KiB/s; zero elapsed time gives 0 instead of a division by zero.
    uint32_t rate = ms ? (uint32_t)((uint64_t)f * 1000 / ms / 1024) : 0;
    int targets = 0, done = 0;
    for (int seat = 0; seat < KNET_MAX_SEATS; seat++) {
        if (!((o.targets >> seat) & 1)) continue;
        targets++;
        if (o.acked[seat] >= o.size) done++;
    }
    char tail[64] = "";
    if (targets > 1) snprintf(tail, sizeof tail, " rcv_done=%d/%d mask=0x%02x", done, targets, o.targets);
    fprintf(stderr, "knet_state: xfer_id=%u op=%u %u/%u acked (%u KiB/s) cwnd=%u chunks=%u to=%ums%s%s\n", o.id,
            o.kind, f, o.size, rate, o.window, o.budget, o.timeout_ms, host_transport(s) ? " (ice)" : "", tail);
    fflush(stderr);
}

// Ids from one seat: the difference modulo 2^24 for guest ids, 2^30 else.
bool older_id(uint32_t id, uint32_t last) {
    // Bit 30 marks a guest id, as knet_xfer_send builds it; the narrower mask then strips the seat
    // bits and leaves the 24-bit counter.
    bool guest = (id & 0x40000000u) && (last & 0x40000000u);
    uint32_t mask = guest ? 0xFFFFFFu : 0x3FFFFFFFu;
    uint32_t diff = (id - last) & mask;
    // A difference in the upper half of the range counts as older, which keeps the order right
    // across a wrap. Host id 5 after 7 gives 0x3FFFFFFE, so older; a guest counter of 1 after
    // 0xFFFFFF gives 2, so newer.
    return diff >= (guest ? 1u << 23 : 1u << 29);
}

// A negative blob_source accepts every sender.
bool from_other_source(const knet_link_session *s, const knet_msg *m) {
    return s->blob_source >= 0 && m->sender != s->blob_source;
}

// Takes cumulative counts, so a lost acknowledgement is made good by the next, and a late or
// repeated one with a smaller count changes nothing.
void handle_ack(knet_link_session *s, const knet_msg *m) {
    knet_xfer_out &o = s->blob.out;
    if (!o.active || m->transfer_id != o.id || m->sender >= KNET_MAX_SEATS || !((o.targets >> m->sender) & 1))
        return;
    uint32_t value = m->received < o.size ? m->received : o.size;
    if (value > o.acked[m->sender]) {
        uint32_t before = floor_acked(o);
        o.acked[m->sender] = value;
        o.progress_ms[m->sender] = now_ms(s);
        // Growth needs the slowest target to move, because the window is measured from its count;
        // progress by a faster seat alone opens nothing.
        if (host_transport(s) && floor_acked(o) > before) {
            o.window = o.window + 8192 > KNET_XFER_WINDOW ? KNET_XFER_WINDOW : o.window + 8192;
            o.budget = o.budget + 2 > 64 ? 64 : o.budget + 2;
            // Each step of progress takes 5 ms off, down to 40: 80 becomes 75, 46 becomes 41, and
            // 45 or less becomes 40.
            o.timeout_ms = o.timeout_ms > 45 ? o.timeout_ms - 5 : 40;
        }
    }
    if (every_target_done(o)) mark_out_complete(s);
}

// Opens a transfer from one seat. A begin for the recorded id only gets its acknowledgement again,
// an older id is dropped, and a newer one replaces whatever that seat had open.
void handle_begin(knet_link_session *s, const knet_msg *m) {
    int a = m->sender;
    if (a == s->wire_id || a >= KNET_MAX_SEATS || m->size == 0 || m->size > KNET_XFER_MAX || m->transfer_id == 0)
        return;
    bool guest_record = m->kind == 5;
    // Kind 5 is accepted only by the host and only from a seat other than 0; the other kinds are
    // accepted by any seat but 0.
    if (guest_record ? !(s->is_host && a != 0) : s->config.seat == 0) return;
    knet_xfer_last &last = s->blob.last[a];
    if (last.valid) {
        if (m->transfer_id == last.id) {
            if (last.size == m->size && last.digest == m->digest && last.kind == m->kind && last.flag == m->flag) {
                knet_xfer_in &in = s->blob.in[a];
                // After the release the buffer is gone, but the record still vouches for the whole
                // size. A transfer that failed its digest gets no answer, so the sender does not
                // count it done.
                if (last.released) send_ack(s, last.id, last.size);
                else if (in.active && in.id == m->transfer_id && !in.failed) send_ack(s, in.id, in.received);
            }
            return;
        }
        // A delayed begin of an earlier transfer must stop here, or it would throw away the newer
        // one.
        if (older_id(m->transfer_id, last.id)) return;
    }
    // A new transfer from seat a: it answers an adopted announce, and one of
    // ours that asked seat a alone.
    if (s->blob.announce_active && (!s->blob.announce.announcer || s->blob.announce.targets == (1u << a)))
        clear_announce(s);
    if (s->blob.out.active && s->blob.out.targets == (1u << a)) free_out(s);
    free_in(s, a);
    s->blob.failed_seats &= ~(1u << a);
    knet_xfer_in &in = s->blob.in[a];
    // The record in last is still the old one at this point, so if the allocation fails, the
    // sender's next begin passes the id checks and tries again.
    in.bytes = (uint8_t *)calloc(1, m->size);
    if (!in.bytes) {
        update_flags(s);
        return;
    }
    in.active = 1;
    in.kind = m->kind;
    in.flag = m->flag;
    in.id = m->transfer_id;
    in.size = m->size;
    in.digest = m->digest;
    in.start_ms = now_ms(s);
    // From here on repeated begins with this id take the branch above and no longer reset the
    // buffer or the bitmap.
    last = knet_xfer_last{1, m->transfer_id, m->size, m->digest, m->kind, m->flag, 0, 0};
    update_flags(s);
    send_ack(s, in.id, 0);
    in.ack_ms = now_ms(s);
}

void handle_chunk(knet_link_session *s, const knet_msg *m) {
    int a = m->sender;
    if (a == s->wire_id || a >= KNET_MAX_SEATS) return;
    knet_xfer_in &in = s->blob.in[a];
    if (!in.active || !in.bytes || in.id != m->transfer_id) {
        knet_xfer_last &last = s->blob.last[a];
        uint64_t now = now_ms(s);
        // The transfer was taken and released, yet the sender still sends chunks, so the final
        // acknowledgement may not have reached it. Repeat it, but at most once per REACK_GAP_MS,
        // as a whole window of chunks may come in together.
        if (last.valid && last.released && last.id == m->transfer_id &&
            (!last.reack_ms || since(now, last.reack_ms) >= REACK_GAP_MS)) {
            send_ack(s, last.id, last.size);
            last.reack_ms = now;
        }
        return;
    }
    if (in.complete || in.failed) {
        // Complete but not yet released: each further chunk brings the full count again, while a
        // failed blob stays silent.
        if (in.complete) send_ack(s, in.id, in.size);
        return;
    }
    // Only a chunk in its place and of its length: a chunk at another offset
    // or longer than what is left would write past the buffer, and one
    // shorter than its place would leave a gap the bitmap calls filled.
    uint32_t offset = m->offset, n = m->chunk_length;
    if (offset % KNET_MAX_CHUNK != 0 || offset >= in.size) return;
    uint32_t left = in.size - offset;
    // Were the chunk size 1000, a blob of 2500 bytes would take exactly 1000 at offsets 0 and 1000
    // and 500 at offset 2000, nothing else.
    if (n != (left < (uint32_t)KNET_MAX_CHUNK ? left : (uint32_t)KNET_MAX_CHUNK)) return;
    memcpy(in.bytes + offset, m->chunk, n);
    uint32_t index = offset / KNET_MAX_CHUNK;
    // Chunks may come in any order; a duplicate sets the same bit again and does not count twice.
    in.chunks[index / 8] |= (uint8_t)(1u << (index % 8));
    // Moves the count over every chunk now joined to the start. With chunks of 1000 and a size of
    // 2500, holding chunks 0 and 2 leaves it at 1000; chunk 1 then carries it through to 2500.
    while (in.received < in.size) {
        uint32_t next = in.received / KNET_MAX_CHUNK;
        if (!((in.chunks[next / 8] >> (next % 8)) & 1)) break;
        uint32_t end = in.received + KNET_MAX_CHUNK;
        in.received = end < in.size ? end : in.size;
    }
    uint64_t now = now_ms(s);
    if (in.received == in.size) {
        // The whole blob is acknowledged only once its digest holds: a
        // sender that counted it done could not send it again.
        uint32_t digest = knet_fnv1a32(in.bytes, in.size);
        if (digest == in.digest) {
            in.complete = 1;
            send_ack(s, in.id, in.size);
        } else {
            in.failed = 1;
            // The bit outlives knet_xfer_finish; a newer transfer from this seat or
            // knet_blob_release clears it.
            s->blob.failed_seats |= 1u << a;
            fprintf(stderr,
                    "knet_state: xfer_id=%u from seat %d failed its digest (%08x, announced %08x) — blob dropped\n",
                    in.id, a, digest, in.digest);
            fflush(stderr);
        }
        in.ack_ms = now;
        return;
    }
    if (host_transport(s) || since(now, in.ack_ms) >= ACK_GAP_MS) {
        send_ack(s, in.id, in.received);
        in.ack_ms = now;
    }
}

}  // namespace

// Starts a transfer and returns 0, or -1 if refused. Seat 0 sends kinds 0 to 4 to the other seats;
// another seat sends kind 5 to seat 0 alone. A previous outgoing blob, even a completed one,
// blocks this until it is finished.
int knet_xfer_send(knet_link_session *s, uint8_t kind, uint8_t flag, const void *bytes, uint64_t size) {
    if (!s || !bytes || size == 0 || size > KNET_XFER_MAX) return -1;
    if (s->state != KNET_LINK_RUNNING || s->blob.out.active || s->blob.incoming_active || s->is_spectator) return -1;
    bool host = s->config.seat == 0;
    if (kind == 5 ? host : (kind > 4 || !host)) return -1;
    uint32_t targets = 0;
    if (kind == 5) {
        targets = 1;
    } else {
        for (uint32_t seat = 0; seat < seat_count(s); seat++) {
            if (seat == s->config.seat || !in_mask(s, seat)) continue;
            if (s->blob_source >= 0 && (int32_t)seat != s->blob_source) continue;
            targets |= 1u << seat;
        }
    }
    if (!targets) return -1;
    clear_announce(s);
    free_out(s);
    // The session sends from its own copy, since chunks may be sent again long after this call;
    // the caller keeps its buffer.
    uint8_t *copy = (uint8_t *)malloc((size_t)size);
    if (!copy) {
        update_flags(s);
        return -1;
    }
    memcpy(copy, bytes, (size_t)size);
    knet_xfer_out &o = s->blob.out;
    // Wraps to 1 and skips 0, because handle_begin drops a transfer with id 0.
    s->blob.counter = s->blob.counter == 0xFFFFFFFFu ? 1 : s->blob.counter + 1;
    // Guest ids carry bit 30, the seat less one from bit 24 and the low 24 bits of the counter:
    // seat 3 with counter 5 gives 0x42000005.
    o.id = kind == 5 ? 0x40000000u | ((uint32_t)(s->config.seat - 1) & 0x3F) << 24 | (s->blob.counter & 0xFFFFFF)
                     : s->blob.counter;
    o.active = 1;
    o.kind = kind;
    o.flag = flag;
    o.bytes = copy;
    o.targets = targets;
    o.size = (uint32_t)size;
    o.digest = knet_fnv1a32(copy, (size_t)size);
    o.start_ms = now_ms(s);
    initial_window(s);
    update_flags(s);
    // The begin goes ahead of the first chunks, because a receiver ignores chunks of a transfer it
    // has not opened.
    send_begin(s);
    knet_blob_send_step(s);
    return 0;
}

// One round of sending, to be called repeatedly: repeat the begin if needed, go back after a
// time-out, then send chunks until the window or the budget is used up.
void knet_blob_send_step(knet_link_session *s) {
    knet_xfer_out &o = s->blob.out;
    if (!o.active || o.complete) return;
    if (!o.window || !o.budget) initial_window(s);
    uint64_t now = now_ms(s);
    uint32_t repeat = host_transport(s) ? HOST_TIMEOUT_MS : BEGIN_REPEAT_MS;
    for (int seat = 0; seat < KNET_MAX_SEATS; seat++) {
        // Only a count above 0 ends the repeats; the acknowledgement of 0 that answers a begin
        // does not. One begin per step is enough, as the message names no seat.
        if ((o.targets >> seat) & 1 && o.acked[seat] == 0 && since(now, o.begin_ms) >= repeat) {
            send_begin(s);
            break;
        }
    }
    uint32_t f = floor_acked(o);
    if (f >= o.size) {
        mark_out_complete(s);
        return;
    }
    bool loss = false;
    for (int seat = 0; seat < KNET_MAX_SEATS; seat++) {
        if (!((o.targets >> seat) & 1) || o.acked[seat] >= o.size) continue;
        // A target that has not acknowledged any bytes yet is timed from the start of the
        // transfer.
        uint64_t last = o.progress_ms[seat] ? o.progress_ms[seat] : o.start_ms;
        if (since(now, last) < o.timeout_ms) continue;
        if (o.acked[seat] < o.cursor || o.acked[seat] == f) loss = true;
        // Go back to the lowest count among the timed-out targets: with the cursor at 12000 and
        // targets stuck at 4000 and 9000, sending resumes from 4000.
        if (o.acked[seat] < o.cursor) o.cursor = o.acked[seat];
        // Restarts this seat's timer, so the resent chunks get a full time-out before the next
        // go-back.
        o.progress_ms[seat] = now;
    }
    if (loss && host_transport(s)) {
        // Halves down to floors of 8192 bytes and 4 chunks, while the time-out grows by 20 ms up
        // to 180. A window of 65536 becomes 32768 and 80 ms becomes 100.
        o.window = o.window < 16384 ? 8192 : o.window / 2;
        o.budget = o.budget < 8 ? 4 : o.budget / 2;
        o.timeout_ms = o.timeout_ms + 20 > 180 ? 180 : o.timeout_ms + 20;
        if (s->blob.learned_window > o.window) s->blob.learned_window = o.window;
        if (s->blob.learned_budget > o.budget) s->blob.learned_budget = o.budget;
    }
    // Every target already holds what lies below the slowest count.
    if (o.cursor < f) o.cursor = f;
    uint32_t limit = f + o.window < o.size ? f + o.window : o.size;
    // Chunks start on their boundaries: a count acknowledged off one (never
    // by this system's receiver) would otherwise misplace every later chunk.
    if (o.cursor < o.size) o.cursor -= o.cursor % KNET_MAX_CHUNK;
    uint8_t b[KNET_MAX_DATAGRAM];
    for (uint32_t sent = 0; o.cursor < limit && sent < o.budget; sent++) {
        uint32_t n = o.size - o.cursor < (uint32_t)KNET_MAX_CHUNK ? o.size - o.cursor : (uint32_t)KNET_MAX_CHUNK;
        int32_t len = knet_wire_encode_xfer_chunk(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id, o.id,
                                                  o.cursor, o.bytes + o.cursor, n);
        // The cursor has not moved yet, so a chunk that could not be encoded is tried again in the
        // next step.
        if (len <= 0) break;
        send(s, b, len);
        o.cursor += n;
    }
    progress_line(s, f, now);
    if (f >= o.size) mark_out_complete(s);
}

// Offers a completed blob, this seat's own first, then the lowest sender's. The bytes remain the
// session's and last only until that transfer is finished, replaced or released. Until then
// another call may return the same blob. Any output pointer may be null.
int knet_xfer_take(knet_link_session *s, int32_t *seat, uint8_t *kind, uint8_t *flag, const uint8_t **bytes,
                   uint32_t *size) {
    if (!s) return 0;
    const knet_xfer_out &o = s->blob.out;
    int found = -1;
    if (o.active && o.complete && o.bytes) found = KNET_XFER_OWN;
    for (int a = 0; found < 0 && a < KNET_MAX_SEATS; a++)
        if (s->blob.in[a].active && s->blob.in[a].complete && s->blob.in[a].bytes) found = a;
    if (found < 0) return 0;
    s->blob.handout = found;
    bool own = found == KNET_XFER_OWN;
    if (seat) *seat = own ? s->config.seat : found;
    if (kind) *kind = own ? o.kind : s->blob.in[found].kind;
    if (flag) *flag = own ? o.flag : s->blob.in[found].flag;
    if (bytes) *bytes = own ? o.bytes : s->blob.in[found].bytes;
    if (size) *size = own ? o.size : s->blob.in[found].size;
    return 1;
}

// Frees what knet_xfer_take handed out, or drops a transfer early: -1 means all of them, this
// seat's own number the outgoing one, another seat its incoming one.
void knet_xfer_finish(knet_link_session *s, int32_t seat, bool) {
    if (!s) return;
    auto release_in = [s](int a) {
        knet_xfer_in &in = s->blob.in[a];
        // Must run before free_in wipes the transfer. Only a complete blob is marked released, so
        // one dropped halfway is never acknowledged as whole.
        if (in.active && in.complete && s->blob.last[a].valid && s->blob.last[a].id == in.id)
            s->blob.last[a].released = 1;
        free_in(s, a);
    };
    if (seat == -1) {
        for (int a = 0; a < KNET_MAX_SEATS; a++) release_in(a);
        free_out(s);
    } else if (seat == s->config.seat && !s->is_spectator) {
        free_out(s);
    } else if (seat >= 0 && seat < KNET_MAX_SEATS) {
        release_in(seat);
    }
    s->blob.handout = -1;
    update_flags(s);
}

uint32_t knet_xfer_failed(const knet_link_session *s) { return s ? s->blob.failed_seats : 0; }

void knet_link_set_blob_source(knet_link_session *s, int32_t seat) {
    if (s) s->blob_source = seat < 0 ? -1 : seat;
}

// Also true for a blob that is complete or failed but not yet finished; knet_blob_incomplete
// covers only transfers still moving.
bool knet_blob_in_progress(const knet_link_session *s) {
    return s->blob.outgoing_active || s->blob.incoming_active;
}

bool knet_blob_incomplete(const knet_link_session *s) {
    if (s->blob.out.active && !s->blob.out.complete) return true;
    for (const knet_xfer_in &in : s->blob.in)
        if (in.active && !in.complete && !in.failed) return true;
    return false;
}

namespace {

bool same_blob(const knet_announce &a, const knet_msg *m) {
    return a.kind == m->kind && a.flag == m->flag && a.size == m->size && a.digest == m->digest;
}

// Whether this seat holds the blob an announce from seat `from` names: the
// last transfer taken from that seat, whole, with the same contents.
bool holds_blob(const knet_link_session *s, int from, const knet_announce &a) {
    const knet_xfer_last &last = s->blob.last[from];
    const knet_xfer_in &in = s->blob.in[from];
    // A released blob counts as held although its buffer is freed, since it arrived whole and was
    // finished.
    bool whole = last.released || (in.active && in.complete && in.id == last.id);
    return last.valid && whole && last.kind == a.kind && last.flag == a.flag && last.size == a.size &&
           last.digest == a.digest;
}

void send_answer(knet_link_session *s) {
    const knet_announce &a = s->blob.announce;
    uint8_t b[64];
    send(s, b,
         knet_wire_encode_blob_answer(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id, a.kind, a.flag,
                                      a.holds != 0, a.size, a.digest));
}

// Answers whether this seat holds the named blob. The verdict is kept, so a repeated announce only
// sends the same answer again.
void handle_announce(knet_link_session *s, const knet_msg *m) {
    knet_announce &a = s->blob.announce;
    if (m->sender == s->wire_id || m->sender >= KNET_MAX_SEATS || s->config.seat == 0) return;
    // The announcer already lists this seat's answer, so another would be wasted.
    if (s->wire_id < KNET_MAX_SEATS && ((m->answered >> s->wire_id) & 1)) return;
    // No answer during a transfer; the announcer goes on asking until every target has answered.
    if (s->blob.outgoing_active || s->blob.incoming_active) return;
    if (!(s->blob.announce_active && !a.announcer && !a.fresh && a.from == m->sender && same_blob(a, m))) {
        // This zeroes the struct that a refers to, so it has to come before the fields are filled
        // in.
        clear_announce(s);
        s->blob.announce_active = 1;
        a.fresh = 1;
        a.from = m->sender;
        a.kind = m->kind;
        a.flag = m->flag;
        a.size = m->size;
        a.digest = m->digest;
        // Examined at once: the question needs no more than what is held.
        a.holds = holds_blob(s, m->sender, a) ? 1 : 0;
        a.fresh = 0;
        update_flags(s);
    }
    send_answer(s);
}

void handle_answer(knet_link_session *s, const knet_msg *m) {
    knet_announce &a = s->blob.announce;
    if (!s->blob.announce_active || !a.announcer || m->sender == s->wire_id || m->sender >= KNET_MAX_SEATS) return;
    // An answer that names other contents belongs to an earlier announce and must not count for
    // this one.
    if (!((a.targets >> m->sender) & 1) || !same_blob(a, m)) return;
    a.answered |= 1u << m->sender;
    if (m->holds) a.holders |= 1u << m->sender;
    else a.holders &= ~(1u << m->sender);
}

}  // namespace

// The source filter covers acknowledgements and answers as well as incoming blobs.
void knet_blob_handle(knet_link_session *s, const knet_msg *m) {
    if (from_other_source(s, m)) return;
    switch (m->type) {
        case KNET_MSG_XFER_BEGIN: handle_begin(s, m); break;
        case KNET_MSG_XFER_CHUNK: handle_chunk(s, m); break;
        case KNET_MSG_XFER_ACK: handle_ack(s, m); break;
        case KNET_MSG_BLOB_ANNOUNCE: handle_announce(s, m); break;
        case KNET_MSG_BLOB_ANSWER: handle_answer(s, m); break;
        default: break;
    }
}

void knet_blob_announce_step(knet_link_session *s) {
    knet_announce &a = s->blob.announce;
    if (!s->blob.announce_active || !a.announcer || (a.answered & a.targets) == a.targets) return;
    uint64_t now = now_ms(s);
    // A sent_ms of 0 lets the first announce go out at once; later ones keep at least 8 ms apart.
    if (a.sent_ms && since(now, a.sent_ms) < 8) return;
    uint8_t b[64];
    send(s, b,
         knet_wire_encode_blob_announce(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id, a.kind, a.flag,
                                        (uint8_t)a.answered, a.size, a.digest));
    a.sent_ms = now;
}

// Asks the targets whether they already hold these contents. Only seat 0 may ask, and only the
// size and digest are kept, so the caller's bytes are not needed after the return.
int knet_link_announce(knet_link_session *s, uint8_t kind, uint8_t flag, const void *bytes, uint64_t size) {
    if (!s || !bytes || size == 0 || size > KNET_XFER_MAX || kind > 4 || s->config.seat != 0) return -1;
    if (s->state != KNET_LINK_RUNNING || s->blob.outgoing_active || s->blob.incoming_active || s->is_spectator)
        return -1;
    uint32_t targets = 0;
    for (uint32_t seat = 1; seat < seat_count(s); seat++) {
        if (!in_mask(s, seat)) continue;
        if (s->blob_source >= 0 && (int32_t)seat != s->blob_source) continue;
        targets |= 1u << seat;
    }
    if (!targets) return -1;
    clear_announce(s);
    knet_announce &a = s->blob.announce;
    s->blob.announce_active = 1;
    a.announcer = 1;
    a.from = s->config.seat;
    a.targets = targets;
    a.kind = kind;
    a.flag = flag;
    a.size = (uint32_t)size;
    a.digest = knet_fnv1a32(bytes, (size_t)size);
    update_flags(s);
    knet_blob_announce_step(s);
    return 0;
}

// Returns -1 without an announce of this seat's own, 0 while answers are outstanding and 1 once
// every target has answered. Both masks are zeroed first, so they are defined even on -1.
int knet_link_announce_result(const knet_link_session *s, uint32_t *answered, uint32_t *holders) {
    if (answered) *answered = 0;
    if (holders) *holders = 0;
    if (!s || !s->blob.announce_active || !s->blob.announce.announcer) return -1;
    const knet_announce &a = s->blob.announce;
    if (answered) *answered = a.answered;
    if (holders) *holders = a.holders;
    return (a.answered & a.targets) == a.targets ? 1 : 0;
}

// Needed after an announce of one's own even when all have answered, because busy stays set until
// it is cleared.
void knet_link_announce_end(knet_link_session *s) {
    if (!s) return;
    clear_announce(s);
    update_flags(s);
}

void knet_blob_release(knet_link_session *s) {
    // The buffers go first, as the memset below would lose their pointers.
    free_out(s);
    for (int a = 0; a < KNET_MAX_SEATS; a++) free_in(s, a);
    // The counter survives the reset: a peer that still remembers the last id would take a
    // restarted count for older transfers and ignore them.
    uint32_t counter = s->blob.counter;
    memset(&s->blob, 0, sizeof s->blob);
    s->blob.counter = counter;
    // Zero would name seat 0, so an empty handout has to be -1.
    s->blob.handout = -1;
}
