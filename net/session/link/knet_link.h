// One seat's end of an online match: the link owns the UDP endpoint, connects
// the seats with a HELLO / READY / START handshake, keeps one input ring per
// seat, sends the local input rows redundantly until the other seats
// acknowledge them, stores the rows that arrive, agrees input-delay changes on
// a common future tick and says goodbye with BYE.
//
// A session has 2..8 seats. A spectator is created with the seat count as its
// seat number and receives everything without sending input. On the wire each
// datagram carries the link's wire id: the relay slot when one is configured
// (a spectator's number on the lobby server's relay), else the seat number.
//
// Main thread only. The owner creates and starts the link and calls
// knet_link_pump once per frame; once RUNNING the rollback driver sets the
// tick, submits the local input and reads the samples. Nothing is allocated
// after knet_link_create.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/link/knet_blob.h"
#include "net/session/link/knet_endpoint.h"
#include "net/session/link/knet_farewell.h"
#include "net/session/link/knet_keepalive.h"
#include "net/session/link/knet_queues.h"
#include "net/session/link/knet_wire.h"

constexpr int KNET_RING_SIZE = 128;  // per-tick tables are indexed by tick mod 128
constexpr uint32_t KNET_HANDSHAKE_MS = 100;
constexpr uint32_t KNET_BUSY_HELLO_MS = 250;
constexpr uint32_t KNET_INPUT_RESEND_MS = 8;
constexpr uint32_t KNET_DELAY_RESEND_MS = 50;
constexpr uint32_t KNET_PING_MS = 250;  // a running link measures its round trip this often
constexpr uint32_t KNET_MAX_INPUT_SPAN = 64;  // ticks one send may cover for acknowledgements
constexpr uint32_t KNET_MAX_AHEAD = 8;  // ticks beyond the current one whose input may be given early
constexpr uint8_t KNET_MIN_DELAY = 2;
constexpr uint8_t KNET_MAX_DELAY = 20;

enum knet_link_state : uint32_t {
    KNET_LINK_CREATED = 0,
    KNET_LINK_CONNECTING = 1,  // transport started
    KNET_LINK_ANSWERED = 2,    // a HELLO with the same seat count arrived
    KNET_LINK_RUNNING = 3,
};

// One seat's input for one tick.
struct knet_input_sample {
    uint32_t tick;
    uint16_t length;  // 0..32
    uint8_t data[KNET_INPUT_BYTES];
    uint8_t valid;
};

// The samples of one seat; the sample of tick t lives in slot t mod 128.
struct knet_input_ring {
    knet_input_sample slots[KNET_RING_SIZE];
};

// Stores the sample when its valid flag is set, over whatever the slot held.
void knet_ring_put(knet_input_ring *r, const knet_input_sample *sample);
// Copies the slot of tick t when it is valid and holds exactly t.
bool knet_ring_get(const knet_input_ring *r, uint32_t tick, knet_input_sample *out);
// The largest tick held (unsigned), 0 when none.
uint32_t knet_ring_high_tick(const knet_input_ring *r);
void knet_ring_clear(knet_input_ring *r);

struct knet_link_config {
    uint8_t seats;       // 2..8
    uint8_t seat;        // local seat; == seats for a spectator
    uint8_t relay_slot;  // a spectator's wire id; 0 none
    uint8_t delay;       // initial input delay in ticks
    uint8_t redundancy;  // the newest ticks every INPUT repeats, at least
    uint32_t session_id; // written into and required of every datagram
    uint32_t magic;      // likewise (KNET_MAGIC)
    uint32_t seat_mask;  // bit s: seat s takes part; 0 all seats
    // What both seats of the match know beyond the session id: a FAREWELL
    // carrying it ends the wait for a seat never heard. 0: none is taken.
    uint32_t farewell_key;
};

struct knet_link_callbacks {
    // Required: the local input of tick `tick` (the sample arrives zeroed).
    void (*fill_row)(uint32_t tick, knet_input_sample *out, void *user);
    // Required to be present; the link never calls it.
    void (*hook)(void *user);
    // The link's clock; null: knet_sock_now_ms.
    uint64_t (*now_ms)(void *user);
    // Optional; the link never calls it.
    void (*second_hook)(void *user);
    void *user;
};

struct knet_link_session {
    knet_link_config config;
    knet_link_callbacks callbacks;
    knet_udp_endpoint ep;
    uint32_t state;  // knet_link_state
    knet_input_ring local;
    knet_input_ring peers[KNET_MAX_SEATS];  // by seat; the local seat's is never written
    uint8_t ready_seen[KNET_MAX_SEATS];
    uint8_t start_sent;
    uint8_t delay;  // current input delay
    uint32_t delay_pending;
    uint8_t pending_delay;
    uint32_t pending_tick;  // first tick of the pending delay
    uint64_t delay_sent_ms;
    uint32_t tick;  // current tick, set by the owner
    // The newest local row given ahead of the current tick (0: none): sent
    // with the others although it lies beyond tick + delay.
    uint32_t ahead_high;
    // The other seat's acknowledgement of our rows in two-seat sessions: the
    // tick up to which it holds all of them, KNET_NO_TICK while it holds none.
    uint32_t peer_ack;
    // Per seat: the tick up to which all its rows arrived without a gap,
    // KNET_NO_TICK while none did. Sent back as acknowledgement.
    uint32_t contig[KNET_MAX_SEATS];
    // Per seat (three or more seats): its last acknowledgement of our rows.
    uint32_t acked[KNET_MAX_SEATS];
    uint8_t ack_known[KNET_MAX_SEATS];
    uint64_t hello_ms;  // 0: never sent
    uint64_t ready_ms;
    uint64_t input_sent_ms;
    uint32_t input_sent_tick;
    uint32_t input_sent;
    uint32_t is_host;  // seat 0 and no spectator
    uint32_t is_spectator;
    uint8_t wire_id;
    uint64_t last_rx_ms;  // 0 until a datagram was accepted
    uint64_t created_ms;
    uint32_t peer_bye;
    uint64_t heard_ms[KNET_MAX_SEATS];  // 0 never
    uint32_t bye_mask;
    knet_blob_state blob;
    uint32_t resync;  // while set: no INPUT, a HELLO every 250 ms
    uint16_t epoch;   // input epoch: INPUT and DIGEST of another are ignored
    uint32_t rx_count;
    uint32_t input_tx_count;
    uint64_t arrival_ms[KNET_MAX_SEATS][KNET_RING_SIZE];
    uint32_t arrival_tick[KNET_MAX_SEATS][KNET_RING_SIZE];
    int32_t blob_source;  // seat whose blob messages are accepted, -1 any
    knet_link_queues queues;
    // The round trip of the link itself: a PING every KNET_PING_MS, answered
    // by a PONG as soon as the other end reads it (the newest of those read
    // together only); the median of the last five, 0 until measured.
    uint64_t ping_ms;
    uint32_t rtt_ms;
    uint32_t rtt_samples;
    uint32_t rtt_recent[5];
    uint32_t pong_due;  // the token of the newest PING read in this pump, 0 none
    uint32_t ping_tokens[2];  // the last two PINGs sent: only their PONGs count
    uint32_t bye_sent;          // nothing but the goodbye is sent after it
    knet_keepalive *keepalive;  // null: none could be made
};

struct knet_link_status {
    uint32_t tick;
    uint8_t delay;
    uint8_t seat;
    uint8_t seats;
    uint32_t running;
    uint32_t peer_bye;
    uint64_t silence_ms;   // since the last accepted datagram; 0 until one was
    uint32_t remote_tick;  // the largest tick held of another seat
    int32_t lead;          // remote_tick - tick
    char transport[16];    // "lan"
    uint32_t busy;
    uint8_t blob_kind;
    uint32_t blob_outgoing;
    uint32_t blob_size;
    uint32_t blob_done;
    uint32_t blob_targets;
    uint32_t blob_complete;
    uint32_t blob_incoming;
    uint32_t announce_targets;
    uint32_t announce_answered;
    uint32_t rx_count;
    uint32_t input_tx_count;
    uint32_t bye_mask;
    uint64_t seat_silence_ms[KNET_MAX_SEATS];  // all bits set: not a heard remote seat
    uint32_t rtt_ms;  // the link's round trip, 0 until measured
};

// Null for a missing record or callback, seats outside 2..8, a seat above
// the seat count, or a spectator whose relay slot is below the seat count.
knet_link_session *knet_link_create(const knet_link_config *config,
                                    const knet_link_callbacks *callbacks);
// Opens the endpoint on `bind` aimed at `peer` (null or empty: learn it): 0,
// or -1 with the link left created.
int knet_link_start(knet_link_session *s, const char *bind, const char *peer);
// The same over the owner's transport instead of a socket.
int knet_link_start_transport(knet_link_session *s, knet_ep_send_fn send, knet_ep_recv_fn recv,
                              void *user);
void knet_link_pump(knet_link_session *s);
void knet_link_free(knet_link_session *s);
// BYE three times: 0, or -1 without a session or endpoint.
int knet_link_bye(knet_link_session *s);
bool knet_link_is_running(const knet_link_session *s);
uint8_t knet_link_input_delay(const knet_link_session *s);
void knet_link_set_tick(knet_link_session *s, uint32_t tick);
// The local input of the current tick: 1, or 0 unless RUNNING at that tick.
int knet_link_submit_local(knet_link_session *s, uint32_t tick);
// The local input as the owner would give it at tick `tick`, which it has
// not reached yet (its current tick waits): `tick` lies 1..KNET_MAX_AHEAD
// beyond the current tick and the rows of every tick before it are held.
// The rows through tick + delay are stored and sent as if the owner had
// reached `tick`; the owner's later submit for that tick adds nothing. 1
// stored, 0 not (not RUNNING, a spectator, or a tick out of that range).
int knet_link_submit_ahead(knet_link_session *s, uint32_t tick);
int knet_link_get_sample(const knet_link_session *s, int seat, uint32_t tick,
                         knet_input_sample *out);
// A remote seat's sample; a seat outside the seat mask gives an empty one.
int knet_link_get_remote_sample(const knet_link_session *s, int seat, uint32_t tick,
                                knet_input_sample *out);
int knet_link_remote_high_tick(const knet_link_session *s, int seat, uint32_t *out);
// Milliseconds since that seat's row for that tick arrived; 0xFFFFFFFF unknown.
uint32_t knet_link_sample_age_ms(const knet_link_session *s, int seat, uint32_t tick);
// 1 when a BYE arrived or nothing was accepted for `silence_ms` (90 s, or 60
// times the limit, when nothing ever arrived).
int knet_link_peer_lost(const knet_link_session *s, uint64_t silence_ms);
// The link's smoothed round trip in ms (PING to PONG); 0 until measured.
uint32_t knet_link_rtt_ms(const knet_link_session *s);
// Asks every seat to change the input delay (clamped to 2..20) from a common
// future tick: 1 when a change was sent.
int knet_link_request_delay(knet_link_session *s, uint32_t delay);
void knet_link_status_get(const knet_link_session *s, knet_link_status *out);
