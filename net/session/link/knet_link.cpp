// The peer link session.
//
// [SECTION] Rings
// [SECTION] Helpers
// [SECTION] Creation and start
// [SECTION] Sending
// [SECTION] Receiving
// [SECTION] Handshake and pump
// [SECTION] Owner's calls
#include "net/session/link/knet_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// ---- [SECTION] Rings ---------------------------------------------------

void knet_ring_put(knet_input_ring *r, const knet_input_sample *sample) {
    if (sample->valid) r->slots[sample->tick % KNET_RING_SIZE] = *sample;
}

bool knet_ring_get(const knet_input_ring *r, uint32_t tick, knet_input_sample *out) {
    const knet_input_sample &s = r->slots[tick % KNET_RING_SIZE];
    if (!s.valid || s.tick != tick) return false;
    if (out) *out = s;
    return true;
}

uint32_t knet_ring_high_tick(const knet_input_ring *r) {
    uint32_t high = 0;
    for (const knet_input_sample &s : r->slots)
        if (s.valid && s.tick > high) high = s.tick;
    return high;
}

void knet_ring_clear(knet_input_ring *r) { memset(r, 0, sizeof *r); }

namespace {

bool ring_has(const knet_input_ring *r, uint32_t tick) { return knet_ring_get(r, tick, nullptr); }

// ---- [SECTION] Helpers -------------------------------------------------

uint64_t link_now_ms(const knet_link_session *s) {
    return s->callbacks.now_ms ? s->callbacks.now_ms(s->callbacks.user) : knet_sock_now_ms();
}

// A time stamp that is never 0, which means "never" in the record.
uint64_t stamp(uint64_t now) { return now ? now : 1; }

uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

uint8_t seats(const knet_link_session *s) { return s->config.seats; }

// Seat `seat` takes part in the match.
bool in_mask(const knet_link_session *s, uint32_t seat) {
    if (seat >= seats(s) || seat >= KNET_MAX_SEATS) return false;
    return s->config.seat_mask == 0 || (s->config.seat_mask >> seat) & 1;
}

// Another seat of the match than this link's own.
bool is_remote(const knet_link_session *s, int seat) {
    return seat >= 0 && seat < seats(s) && (s->is_spectator || seat != s->config.seat);
}

void send_datagram(knet_link_session *s, const uint8_t *bytes, int32_t length) {
    if (length <= 0) return;
    knet_ep_send(&s->ep, bytes, (size_t)length);
    knet_keepalive_note_send(s->keepalive);
}

// A PING (token: this link's clock, never 0) or, with token 0 from the
// keep-alive thread, a datagram that only says "still here".
void send_ping(knet_link_session *s, bool pong, uint32_t token) {
    uint8_t b[64];
    send_datagram(s, b, knet_wire_encode_ping(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id, pong,
                                              token));
}

void take_pong(knet_link_session *s, uint32_t token) {
    uint32_t now = (uint32_t)link_now_ms(s);
    uint32_t sample = now - token;
    // A keep-alive's, or the answer to a PING older than the last two (one
    // the other end read late, after a stall of its own).
    if (token == 0 || sample > 60000 || (token != s->ping_tokens[0] && token != s->ping_tokens[1])) return;
    // The median of the last five, the lower of the middle two while there
    // are fewer and an even count: one PING that waited out a stall of the
    // other end's frame loop does not move the figure, even when it is the
    // second answer of a short match.
    s->rtt_recent[s->rtt_samples % 5] = sample;
    s->rtt_samples++;
    uint32_t n = s->rtt_samples < 5 ? s->rtt_samples : 5, sorted[5];
    memcpy(sorted, s->rtt_recent, sizeof sorted);
    for (uint32_t i = 1; i < n; i++)
        for (uint32_t j = i; j > 0 && sorted[j - 1] > sorted[j]; j--) std::swap(sorted[j - 1], sorted[j]);
    s->rtt_ms = sorted[(n - 1) / 2];
}

// The round trip's PING, and what the keep-alive thread may send meanwhile:
// armed while the link sends over its own socket to one known peer.
void ping_and_keepalive(knet_link_session *s, uint64_t now) {
    if (s->bye_sent) return;
    if (s->state == KNET_LINK_RUNNING && (s->ping_ms == 0 || now - s->ping_ms >= KNET_PING_MS)) {
        uint32_t token = (uint32_t)now ? (uint32_t)now : 1;
        send_ping(s, false, token);
        s->ping_tokens[1] = s->ping_tokens[0];
        s->ping_tokens[0] = token;
        s->ping_ms = stamp(now);
    }
    if (!s->keepalive) return;
    const knet_udp_endpoint &ep = s->ep;
    if (s->state == KNET_LINK_CREATED || ep.mode != KNET_EP_UDP || ep.hub || !ep.has_peer || s->is_spectator) {
        knet_keepalive_disarm(s->keepalive);
        return;
    }
    uint8_t b[64];
    int32_t n = knet_wire_encode_ping(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id, false, 0);
    if (n > 0) knet_keepalive_arm(s->keepalive, ep.sock, &ep.peer, b, (size_t)n);
}

void send_hello(knet_link_session *s) {
    uint8_t b[64];
    send_datagram(s, b, knet_wire_encode_hello(b, sizeof b, s->config.magic, s->config.session_id,
                                               s->wire_id, seats(s), s->delay));
}

void send_start(knet_link_session *s) {
    uint8_t b[64];
    send_datagram(s, b, knet_wire_encode_start(b, sizeof b, s->config.magic, s->config.session_id, 0));
}

void send_delay_change(knet_link_session *s) {
    uint8_t b[64];
    send_datagram(s, b, knet_wire_encode_delay_change(b, sizeof b, s->config.magic,
                                                      s->config.session_id, s->pending_delay,
                                                      s->pending_tick));
    s->delay_sent_ms = stamp(link_now_ms(s));
}

// The first `delay` ticks of a match are played without input from this seat.
void fill_neutral(knet_link_session *s) {
    for (uint32_t t = 0; t < s->delay; t++) {
        if (ring_has(&s->local, t)) continue;
        knet_input_sample e = {};
        e.tick = t;
        e.valid = 1;
        knet_ring_put(&s->local, &e);
    }
}

void set_delay(knet_link_session *s, uint8_t delay) {
    s->delay = delay;
    s->config.delay = delay;
}

// ---- [SECTION] Sending -------------------------------------------------

// The oldest tick the other seats may still be missing, from their
// acknowledgements; never more than 64 ticks behind the newest tick c. In 64
// bits, so that a tick near the top of the range cannot wrap the span into
// billions of ticks.
uint64_t oldest_unacknowledged(const knet_link_session *s, uint64_t c) {
    uint64_t h;
    if (seats(s) == 2) {
        if (s->peer_ack != KNET_NO_TICK && s->peer_ack >= c) return c + 1;
        h = s->peer_ack == KNET_NO_TICK ? 0 : (uint64_t)s->peer_ack + 1;
    } else {
        h = c + 1;
        for (int seat = 0; seat < seats(s); seat++) {
            if (seat == s->config.seat || !in_mask(s, (uint32_t)seat)) continue;
            if (s->ack_known[seat] && s->acked[seat] != KNET_NO_TICK) {
                if ((uint64_t)s->acked[seat] + 1 < h) h = (uint64_t)s->acked[seat] + 1;
            } else {
                h = 0;
            }
        }
    }
    if (c + 1 > KNET_MAX_INPUT_SPAN && h + KNET_MAX_INPUT_SPAN <= c) h = c - (KNET_MAX_INPUT_SPAN - 1);
    return h;
}

// The local rows from the oldest unacknowledged tick (and at least the last
// max(redundancy, delay + 1) ticks) to the newest, in INPUTs of 21 rows.
void send_inputs(knet_link_session *s) {
    if (s->is_spectator || s->state != KNET_LINK_RUNNING || s->blob.busy || s->resync) return;
    uint64_t c = (uint64_t)s->tick + s->delay;
    if (s->ahead_high > c) c = s->ahead_high;
    uint64_t now = link_now_ms(s);
    if (s->input_sent && s->input_sent_tick == (uint32_t)c &&
        since(now, s->input_sent_ms) < KNET_INPUT_RESEND_MS)
        return;
    uint64_t w = s->config.redundancy ? s->config.redundancy : 1;
    if ((uint64_t)s->delay + 1 > w) w = (uint64_t)s->delay + 1;
    uint64_t e = c + 1 <= w ? 0 : c - w + 1;
    uint64_t h = oldest_unacknowledged(s, c);
    if (h < e) e = h;

    // What we hold of the other seats, as acknowledgement: the tick up to
    // which every row arrived, never merely the highest one, so that a row
    // lost in the middle of a burst is sent again.
    uint32_t ack_tick = s->contig[(s->config.seat + 1) % seats(s)];
    uint32_t acks[KNET_MAX_SEATS];
    int ack_count = seats(s) >= KNET_MIN_ACK_VECTOR ? seats(s) : 0;
    for (int i = 0; i < ack_count; i++) acks[i] = s->contig[i];

    knet_wire_row rows[KNET_MAX_INPUT_ROWS];
    int count = 0;
    bool sent = false;
    uint8_t buf[KNET_MAX_DATAGRAM];
    for (uint64_t t = e; t <= c; t++) {
        knet_input_sample sample;
        if (knet_ring_get(&s->local, (uint32_t)t, &sample)) {
            knet_wire_row &r = rows[count++];
            r.tick = sample.tick;
            r.length = sample.length;
            memcpy(r.data, sample.data, KNET_INPUT_BYTES);
        }
        if (count == KNET_MAX_INPUT_ROWS || (t == c && count > 0)) {
            int32_t n = ack_count
                ? knet_wire_encode_input_acks(buf, sizeof buf, s->config.magic, s->config.session_id,
                                              s->wire_id, count, s->epoch, ack_tick, rows,
                                              ack_count, acks)
                : knet_wire_encode_input(buf, sizeof buf, s->config.magic, s->config.session_id,
                                         s->wire_id, count, s->epoch, ack_tick, rows);
            if (n < 0) break;
            knet_ep_send(&s->ep, buf, (size_t)n);
            s->input_tx_count++;
            sent = true;
            count = 0;
        }
    }
    if (sent) {
        s->input_sent_tick = (uint32_t)c;
        s->input_sent_ms = now;
        s->input_sent = 1;
    }
}

// ---- [SECTION] Receiving -----------------------------------------------

// Advances seat `seat`'s gap-free tick over the rows it holds. A hole below
// `reach`, which no row will fill any more, is passed over: waiting for it
// would make the other seat repeat 64 ticks in every send for good.
void advance_contig(knet_link_session *s, int seat, uint32_t reach) {
    const knet_input_ring *ring = &s->peers[seat];
    uint32_t &contig = s->contig[seat];
    if (reach > 0 && (contig == KNET_NO_TICK || contig + 1 < reach) && knet_ring_high_tick(ring) >= reach)
        contig = reach - 1;
    while (ring_has(ring, contig + 1)) contig++;
}

void receive_row(knet_link_session *s, int seat, const knet_wire_row &row) {
    if (!is_remote(s, seat)) return;
    knet_input_ring *ring = &s->peers[seat];
    uint32_t t = row.tick;
    uint32_t reach = 0;
    if (s->state == KNET_LINK_RUNNING) {
        uint32_t w = (uint32_t)s->config.redundancy + 8;
        if (w < 8) w = 8;
        uint64_t hi = (uint64_t)s->tick + s->delay + w;
        if (t > hi) return;
        // Late rows are taken back to 64 ticks, which is as far back as the
        // other seat repeats them until acknowledged: a row that comes late
        // (its seat's program was starved, or every earlier copy was lost)
        // fills its hole, and the rollback driver replays the tick if it ran
        // it on another row. A hole left open for good would leave the tick
        // predicted on this seat forever, and no episode could load past it.
        reach = s->tick > KNET_MAX_INPUT_SPAN ? s->tick - KNET_MAX_INPUT_SPAN : 0;
        if (t < reach) return;
    }
    if (ring_has(ring, t)) return;  // the first copy wins
    knet_input_sample sample = {};
    sample.tick = t;
    sample.length = row.length;
    memcpy(sample.data, row.data, row.length);
    sample.valid = 1;
    knet_ring_put(ring, &sample);
    advance_contig(s, seat, reach);
    s->arrival_tick[seat][t % KNET_RING_SIZE] = t;
    s->arrival_ms[seat][t % KNET_RING_SIZE] = stamp(link_now_ms(s));
}

void handle_hello(knet_link_session *s, const knet_msg &m) {
    if (m.seats != seats(s)) return;
    if (s->state == KNET_LINK_CONNECTING) s->state = KNET_LINK_ANSWERED;
    // The host's HELLO carries the match's delay.
    if (m.sender != 0 || s->config.seat == 0) return;
    if (m.delay < KNET_MIN_DELAY || m.delay > KNET_MAX_DELAY || m.delay == s->delay) return;
    if (s->state == KNET_LINK_RUNNING && s->tick != 0) {
        static bool printed = false;
        if (!printed) {
            printed = true;
            fprintf(stderr,
                    "kest-net: HELLO delay mismatch local=%u peer=%u after RUNNING — not adopting\n",
                    s->delay, m.delay);
            fflush(stderr);
        }
        return;
    }
    set_delay(s, m.delay);
    if (s->state != KNET_LINK_RUNNING) fill_neutral(s);
}

void handle_input(knet_link_session *s, const knet_msg &m) {
    if (m.epoch != s->epoch) return;
    for (int i = 0; i < m.row_count; i++) receive_row(s, m.sender, m.rows[i]);
    if (!is_remote(s, m.sender)) return;
    if (seats(s) == 2) {
        // KNET_NO_TICK says "nothing yet", never a high acknowledgement.
        if (m.ack_tick != KNET_NO_TICK && (s->peer_ack == KNET_NO_TICK || m.ack_tick > s->peer_ack))
            s->peer_ack = m.ack_tick;
        return;
    }
    if (!in_mask(s, m.sender) || m.ack_count != seats(s) || s->is_spectator) return;
    uint32_t l = m.acks[s->config.seat];
    uint8_t from = m.sender;
    if (s->ack_known[from] &&
        (l == KNET_NO_TICK || (s->acked[from] != KNET_NO_TICK && s->acked[from] >= l)))
        return;
    s->acked[from] = l;
    s->ack_known[from] = 1;
}

void handle(knet_link_session *s, const knet_msg &m) {
    switch (m.type) {
        case KNET_MSG_HELLO: handle_hello(s, m); break;
        case KNET_MSG_READY:
            if (m.sender < seats(s)) s->ready_seen[m.sender] = 1;
            // A seat that missed START keeps saying READY: tell it again.
            if (s->is_host && s->start_sent && s->state == KNET_LINK_RUNNING && in_mask(s, m.sender))
                send_start(s);
            break;
        case KNET_MSG_START:
            if (s->state == KNET_LINK_RUNNING) break;
            s->tick = m.tick;
            s->state = KNET_LINK_RUNNING;
            fill_neutral(s);
            send_inputs(s);
            break;
        case KNET_MSG_INPUT: handle_input(s, m); break;
        case KNET_MSG_DELAY_CHANGE:
            // Only delays a seat may ask for; anything else is not ours.
            if (m.delay < KNET_MIN_DELAY || m.delay > KNET_MAX_DELAY) break;
            if (s->state == KNET_LINK_RUNNING && s->tick < m.tick) {
                s->delay_pending = 1;
                s->pending_delay = m.delay;
                s->pending_tick = m.tick;
            } else {
                set_delay(s, m.delay);
                s->delay_pending = 0;
            }
            break;
        case KNET_MSG_PING:
            // Answered at once, so that the other end measures the link and
            // not this end's frame loop; a keep-alive (token 0) needs none.
            if (m.sender != s->wire_id && m.token != 0) s->pong_due = m.token;
            break;
        case KNET_MSG_PONG:
            if (m.sender != s->wire_id) take_pong(s, m.token);
            break;
        case KNET_MSG_BYE:
            if (m.sender == s->wire_id) break;
            s->peer_bye = 1;
            if (m.sender < KNET_MAX_SEATS) s->bye_mask |= 1u << m.sender;
            break;
        case KNET_MSG_XFER_BEGIN:
        case KNET_MSG_XFER_CHUNK:
        case KNET_MSG_XFER_ACK:
        case KNET_MSG_BLOB_ANNOUNCE:
        case KNET_MSG_BLOB_ANSWER: knet_blob_handle(s, &m); break;
        case KNET_MSG_RB_SYNC:
        case KNET_MSG_RB_SEAL_ROWS:
        case KNET_MSG_RB_BASELINE:
        case KNET_MSG_RB_POST:
        case KNET_MSG_TICK_DIGEST:
        case KNET_MSG_WATERMARK:
        case KNET_MSG_MODSET_TEXT:
        case KNET_MSG_MODSET_REPLY: knet_queues_handle(s, &m); break;
        default: break;  // DIGEST and type 13 change nothing
    }
}

// The goodbye of a seat whose match could not open its port: it comes from
// another port, so only the match's key vouches for it, and only while that
// seat was never heard (a seat that was speaks from its own port, and says
// BYE). It is answered, back where it came from, so that its sender stops.
void take_farewell(knet_link_session *s, const knet_msg &m) {
    if (!s->config.farewell_key || m.token != s->config.farewell_key || !is_remote(s, m.sender) ||
        s->heard_ms[m.sender] != 0)
        return;
    s->peer_bye = 1;
    s->bye_mask |= 1u << m.sender;
    uint8_t b[64];
    int32_t n = knet_wire_encode_farewell(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id,
                                          s->config.farewell_key);
    if (n <= 0) return;
    if (s->ep.from_elsewhere) knet_ep_send_elsewhere(&s->ep, b, (size_t)n);
    else knet_ep_send(&s->ep, b, (size_t)n);
}

// Reads and handles what is waiting: up to 64 datagrams (512 while a blob
// transfer runs).
void receive_all(knet_link_session *s) {
    int budget = knet_blob_in_progress(s) ? 512 : 64;
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_msg m;
    for (int i = 0; i < budget; i++) {
        int n = knet_ep_recv(&s->ep, buf, sizeof buf);
        if (n <= 0) break;
        if (knet_wire_decode(buf, (size_t)n, s->config.magic, &m) != 0) continue;
        if (m.session != s->config.session_id) continue;
        if (m.type == KNET_MSG_FAREWELL) {
            take_farewell(s, m);
            continue;
        }
        if (s->ep.from_elsewhere) continue;
        knet_ep_adopt_sender(&s->ep);
        uint64_t now = stamp(link_now_ms(s));
        s->last_rx_ms = now;
        int from = m.type == KNET_MSG_START ? 0 : m.type == KNET_MSG_DELAY_CHANGE ? -1 : m.sender;
        if (from >= 0 && from < KNET_MAX_SEATS && from != s->wire_id) s->heard_ms[from] = now;
        s->rx_count++;
        handle(s, m);
    }
    // Only the newest PING of those read together is answered: the older
    // ones waited in the socket while this end was busy.
    if (s->pong_due) send_ping(s, true, s->pong_due);
    s->pong_due = 0;
}

// ---- [SECTION] Handshake and pump --------------------------------------

bool due(uint64_t now, uint64_t last, uint64_t period) { return last == 0 || since(now, last) >= period; }

void handshake_step(knet_link_session *s) {
    uint64_t now = link_now_ms(s);
    if (s->state == KNET_LINK_CONNECTING && due(now, s->hello_ms, KNET_HANDSHAKE_MS)) {
        send_hello(s);
        s->hello_ms = stamp(now);
    }
    if (s->state != KNET_LINK_CONNECTING && s->state != KNET_LINK_ANSWERED) return;
    if (due(now, s->ready_ms, KNET_HANDSHAKE_MS)) {
        uint8_t b[64];
        send_datagram(s, b, knet_wire_encode_ready(b, sizeof b, s->config.magic,
                                                   s->config.session_id, s->wire_id));
        s->ready_ms = stamp(now);
    }
    if (!s->is_spectator) s->ready_seen[s->config.seat] = 1;
    for (uint32_t seat = 0; seat < seats(s); seat++) {
        if (!in_mask(s, seat)) s->ready_seen[seat] = 1;
        else if (!s->ready_seen[seat]) return;
    }
    if (!s->is_host || s->start_sent) return;
    send_start(s);
    s->start_sent = 1;
    s->tick = 0;
    s->state = KNET_LINK_RUNNING;
    fill_neutral(s);
    send_inputs(s);
}

}  // namespace

// ---- [SECTION] Creation and start --------------------------------------

knet_link_session *knet_link_create(const knet_link_config *config,
                                    const knet_link_callbacks *callbacks) {
    if (!config || !callbacks || !callbacks->fill_row || !callbacks->hook) return nullptr;
    if (config->seats < 2 || config->seats > KNET_MAX_SEATS || config->seat > config->seats)
        return nullptr;
    bool spectator = config->seat == config->seats;
    if (spectator && config->relay_slot != 0 && config->relay_slot < config->seats) return nullptr;
    knet_link_session *s = (knet_link_session *)calloc(1, sizeof(knet_link_session));
    if (!s) return nullptr;
    s->config = *config;
    s->callbacks = *callbacks;
    s->delay = config->delay;
    s->state = KNET_LINK_CREATED;
    s->is_spectator = spectator;
    s->wire_id = config->relay_slot ? config->relay_slot : config->seat;
    s->is_host = !spectator && config->seat == 0;
    s->peer_ack = KNET_NO_TICK;
    for (uint32_t &c : s->contig) c = KNET_NO_TICK;
    s->blob_source = -1;
    knet_queues_init(&s->queues);
    s->keepalive = knet_keepalive_create();
    s->created_ms = link_now_ms(s);
    knet_ep_init(&s->ep);
    return s;
}

int knet_link_start(knet_link_session *s, const char *bind, const char *peer) {
    if (!s || knet_ep_start(&s->ep, bind, peer) != 0) return -1;
    s->state = KNET_LINK_CONNECTING;
    s->hello_ms = 0;
    return 0;
}

int knet_link_start_transport(knet_link_session *s, knet_ep_send_fn send, knet_ep_recv_fn recv,
                              void *user) {
    if (!s || !send || !recv) return -1;
    knet_ep_start_transport(&s->ep, send, recv, user);
    s->state = KNET_LINK_CONNECTING;
    s->hello_ms = 0;
    return 0;
}

void knet_link_pump(knet_link_session *s) {
    if (!s) return;
    receive_all(s);
    handshake_step(s);
    if (s->blob.announce_active) knet_blob_announce_step(s);
    if (knet_blob_in_progress(s)) {
        for (int pass = 0; pass < 4; pass++) {
            knet_blob_send_step(s);
            if (!knet_blob_incomplete(s)) break;
            receive_all(s);
        }
    }
    uint64_t now = link_now_ms(s);
    if (s->state == KNET_LINK_RUNNING && (s->blob.busy || s->resync) &&
        due(now, s->hello_ms, KNET_BUSY_HELLO_MS)) {
        send_hello(s);
        s->hello_ms = stamp(now);
    }
    send_inputs(s);
    if (s->delay_pending && s->state == KNET_LINK_RUNNING &&
        due(now, s->delay_sent_ms, KNET_DELAY_RESEND_MS))
        send_delay_change(s);
    ping_and_keepalive(s, now);
}

void knet_link_free(knet_link_session *s) {
    if (!s) return;
    knet_keepalive_free(s->keepalive);  // before the socket closes
    knet_blob_release(s);
    knet_ep_close(&s->ep);
    free(s);
}

// ---- [SECTION] Owner's calls -------------------------------------------

int knet_link_bye(knet_link_session *s) {
    if (!s || s->ep.mode == KNET_EP_CLOSED) return -1;
    uint8_t b[64];
    int32_t n = knet_wire_encode_bye(b, sizeof b, s->config.magic, s->config.session_id, s->wire_id);
    // No acknowledgement comes back: three copies make a lost one unlikely.
    for (int i = 0; i < 3; i++) send_datagram(s, b, n);
    knet_keepalive_disarm(s->keepalive);  // nothing more after a goodbye
    s->bye_sent = 1;
    return 0;
}

uint32_t knet_link_rtt_ms(const knet_link_session *s) { return s ? s->rtt_ms : 0; }

bool knet_link_is_running(const knet_link_session *s) {
    return s && s->state == KNET_LINK_RUNNING;
}

uint8_t knet_link_input_delay(const knet_link_session *s) { return s ? s->delay : 0; }

void knet_link_set_tick(knet_link_session *s, uint32_t tick) {
    if (!s) return;
    s->tick = tick;
    if (s->delay_pending && tick >= s->pending_tick) {
        set_delay(s, s->pending_delay);
        s->delay_pending = 0;
    }
}

int knet_link_submit_local(knet_link_session *s, uint32_t tick) {
    if (!s || s->state != KNET_LINK_RUNNING || tick != s->tick) return 0;
    knet_input_sample sample = {};
    s->callbacks.fill_row(tick, &sample, s->callbacks.user);
    if (sample.length > KNET_INPUT_BYTES) sample.length = KNET_INPUT_BYTES;
    memset(sample.data + sample.length, 0, KNET_INPUT_BYTES - sample.length);
    sample.valid = 1;
    // Normally only tick + delay is new; after a delay increase the extra
    // ticks get the same sample.
    for (uint64_t i = tick; i <= (uint64_t)tick + s->delay; i++) {
        if (ring_has(&s->local, (uint32_t)i)) continue;
        sample.tick = (uint32_t)i;
        knet_ring_put(&s->local, &sample);
    }
    send_inputs(s);
    return 1;
}

int knet_link_submit_ahead(knet_link_session *s, uint32_t tick) {
    if (!s || s->state != KNET_LINK_RUNNING || s->is_spectator) return 0;
    if (tick <= s->tick || tick - s->tick > KNET_MAX_AHEAD) return 0;
    // Each earlier tick's rows were given: the rows stay a run without holes.
    uint64_t last = (uint64_t)tick + s->delay;
    if (!ring_has(&s->local, (uint32_t)(last - 1))) return 0;
    if (ring_has(&s->local, (uint32_t)last)) return 1;
    knet_input_sample sample = {};
    s->callbacks.fill_row(tick, &sample, s->callbacks.user);
    if (sample.length > KNET_INPUT_BYTES) sample.length = KNET_INPUT_BYTES;
    memset(sample.data + sample.length, 0, KNET_INPUT_BYTES - sample.length);
    sample.valid = 1;
    for (uint64_t i = tick; i <= last; i++) {
        if (ring_has(&s->local, (uint32_t)i)) continue;
        sample.tick = (uint32_t)i;
        knet_ring_put(&s->local, &sample);
    }
    s->ahead_high = (uint32_t)last;
    send_inputs(s);
    return 1;
}

int knet_link_get_sample(const knet_link_session *s, int seat, uint32_t tick,
                         knet_input_sample *out) {
    if (!s || seat < 0 || seat >= seats(s)) return 0;
    const knet_input_ring *ring =
        !s->is_spectator && seat == s->config.seat ? &s->local : &s->peers[seat];
    return knet_ring_get(ring, tick, out) ? 1 : 0;
}

int knet_link_get_remote_sample(const knet_link_session *s, int seat, uint32_t tick,
                                knet_input_sample *out) {
    if (!s || !is_remote(s, seat)) return 0;
    if (!in_mask(s, (uint32_t)seat)) {
        if (out) {
            *out = knet_input_sample{};
            out->tick = tick;
            out->valid = 1;
        }
        return 1;
    }
    if (!out) return 0;
    return knet_ring_get(&s->peers[seat], tick, out) ? 1 : 0;
}

int knet_link_remote_high_tick(const knet_link_session *s, int seat, uint32_t *out) {
    if (!s || !out || !is_remote(s, seat) || !in_mask(s, (uint32_t)seat)) return 0;
    *out = knet_ring_high_tick(&s->peers[seat]);
    return 1;
}

uint32_t knet_link_sample_age_ms(const knet_link_session *s, int seat, uint32_t tick) {
    if (!s || !is_remote(s, seat)) return 0xFFFFFFFFu;
    uint32_t slot = tick % KNET_RING_SIZE;
    if (s->arrival_tick[seat][slot] != tick || s->arrival_ms[seat][slot] == 0) return 0xFFFFFFFFu;
    return (uint32_t)since(link_now_ms(s), s->arrival_ms[seat][slot]);
}

int knet_link_peer_lost(const knet_link_session *s, uint64_t silence_ms) {
    if (!s) return 0;
    if (s->peer_bye) return 1;
    if (silence_ms == 0) return 0;
    // The link's own clock, the one that stamped the arrivals.
    uint64_t now = link_now_ms(s);
    if (s->last_rx_ms) return now > s->last_rx_ms && now - s->last_rx_ms >= silence_ms;
    if (s->state != KNET_LINK_CONNECTING && s->state != KNET_LINK_RUNNING) return 0;
    uint64_t limit = 60 * silence_ms > 90000 ? 60 * silence_ms : 90000;
    return since(now, s->created_ms) > limit;
}

int knet_link_request_delay(knet_link_session *s, uint32_t delay) {
    if (!s || s->state != KNET_LINK_RUNNING) return 0;
    uint32_t d = delay % 256;
    if (d < KNET_MIN_DELAY) d = KNET_MIN_DELAY;
    if (d > KNET_MAX_DELAY) d = KNET_MAX_DELAY;
    uint32_t c = s->tick + 2u * s->delay + 8;
    if (d == s->delay && !s->delay_pending) return 0;
    if (!s->delay_pending || s->tick >= s->pending_tick || s->pending_delay != d) {
        s->delay_pending = 1;
        s->pending_delay = (uint8_t)d;
        s->pending_tick = c;
    }
    send_delay_change(s);
    return 1;
}

void knet_link_status_get(const knet_link_session *s, knet_link_status *out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    if (!s) return;
    uint64_t now = link_now_ms(s);
    out->tick = s->tick;
    out->delay = s->delay;
    out->seat = s->config.seat;
    out->seats = seats(s);
    out->running = s->state == KNET_LINK_RUNNING;
    out->peer_bye = s->peer_bye;
    if (s->last_rx_ms) out->silence_ms = since(now, s->last_rx_ms);
    bool any_remote = false;
    for (int seat = 0; seat < seats(s); seat++) {
        if (!is_remote(s, seat) || !in_mask(s, (uint32_t)seat)) continue;
        any_remote = true;
        uint32_t high = knet_ring_high_tick(&s->peers[seat]);
        if (high > out->remote_tick) out->remote_tick = high;
    }
    if (any_remote) out->lead = (int32_t)(out->remote_tick - s->tick);
    snprintf(out->transport, sizeof out->transport, "lan");
    out->busy = s->blob.busy;
    out->blob_outgoing = s->blob.outgoing_active;
    out->blob_incoming = s->blob.incoming_active;
    out->rx_count = s->rx_count;
    out->input_tx_count = s->input_tx_count;
    out->bye_mask = s->bye_mask;
    out->rtt_ms = s->rtt_ms;
    for (int seat = 0; seat < KNET_MAX_SEATS; seat++) {
        bool heard = is_remote(s, seat) && s->heard_ms[seat] != 0;
        out->seat_silence_ms[seat] = heard ? since(now, s->heard_ms[seat]) : ~0ull;
    }
}
