// The rollback driver: runs one online match on top of a peer link. Once per
// host iteration the host asks whether the next guest tick may run and with
// which input rows (knet_rb_admit, which hands them to `publish`); after the
// tick it reports back (knet_rb_after_tick), and the driver publishes the
// tick's state digest and moves on. Remote rows that have not arrived are
// predicted when the pacing module allows it.
//
// The driver knows nothing of the machine: snapshots, digests, decoding an
// input sample into a row and running a replayed tick are reached through
// the host table. A driver is created once by its host and started and
// stopped for each match. Frame-loop thread only; nothing is allocated per
// tick.
#pragma once

#include <cstdint>

#include "net/session/link/knet_link.h"
#include "net/session/rollback/knet_rb_chain.h"
#include "net/session/rollback/knet_rb_history.h"
#include "net/session/rollback/rbe_pacing.h"

// (host's text, reason buffer, its size) -> 0 or a refusal.
using knet_rb_mod_fn = int (*)(const char *text, char *reason, int size);

struct knet_rb_host {
    void *user;
    bool (*snap_save)(void *user, uint32_t tick);
    bool (*snap_load)(void *user, uint32_t tick);
    bool (*snap_has)(void *user, uint32_t tick);
    bool (*snap_oldest)(void *user, uint32_t *out);
    void (*snap_drop_after)(void *user, uint32_t tick);
    // count rows, one per seat in seat order; replay 0 live, 1 replayed.
    int (*publish)(void *user, uint32_t tick, const knet_rb_row *rows, int32_t count, int32_t replay);
    bool (*run_tick)(void *user, uint32_t tick);  // required with inline replay only
    void (*resim_begin)(void *user);
    void (*resim_end)(void *user);
    uint32_t (*digest_master)(void *user);
    void (*digest_parts)(void *user, uint32_t out[4]);
    void (*decode_sample)(void *user, int32_t seat, const knet_input_sample *in, knet_rb_row *out);
    void (*normalize_row)(void *user, int32_t seat, knet_rb_row *row);  // optional
    // The row of a seat that pressed nothing (`in` may be null).
    void (*neutral_row)(void *user, int32_t seat, knet_rb_row *out, const knet_input_sample *in);
    void (*row_arrived)(void *user, int32_t seat, uint32_t tick, const knet_input_sample *in);  // optional
    void (*boot_taken)(void *user, uint32_t tick, const uint32_t *digest);  // optional
    void (*request_return_to_lobby)(void *user);
    int (*log_sink)(void *user, const char *text);  // optional: standard error
    uint32_t (*now_ms)(void *user);
};

struct knet_rb_config {
    knet_link_session **session;  // the slot holding the link pointer; required
    int32_t *slot;                // read at every use
    int32_t *seats;
    int32_t *delay;
    int32_t *prediction;
    uint32_t force_turn;
    uint32_t seat_mask;           // 0: every seat below `seats`
    uint32_t replay_shape;        // 1 incremental, 0 inline
    uint32_t tick_us;             // the console's tick in microseconds; 0: 16639 (60.1 a second)
    const char *part_names[3];
    int32_t snap_depth;
    const char *log_name;         // null: "knet_rb"
    const char *env_prefix;       // null or empty: only KNET_RB_
    uint16_t inject_bits;         // 0: 64
};

constexpr int KNET_RB_SPAN = 64;  // rows per seat an episode can seal

// Reads the row of a seat at a tick for sealing: false when there is none.
using knet_rb_row_getter = bool (*)(void *user, int seat, uint32_t tick, knet_rb_row *out);

// The episode engine: the sealed input rows of the open episode, per seat,
// with a bit per row that says it is real and final, and the
// confirmed-through tick (kept across episodes).
struct knet_rb_episode {
    uint32_t slot;
    uint32_t span_limit;      // 1..64
    uint32_t seats;           // 1..8
    uint32_t tip_runway;
    uint32_t near_tip_limit;  // 16..32
    uint32_t seat_mask;
    uint32_t confirmed_through;
    knet_rb_row_getter get_row;
    void *user;
    // 0 none, 1 sealing, 2 loading, 3 replaying, 4 verifying, 5 committed
    // with tip-hold, 6 committed without; in 0 and 6 nothing can be added.
    uint32_t state;
    uint32_t sealed;
    uint32_t rows_sealed, seal_base, sealed_through;
    uint64_t seal_mask[KNET_RB_SEATS];
    knet_rb_row rows[KNET_RB_SEATS][KNET_RB_SPAN];
};

enum knet_rb_stage : uint32_t {
    KNET_RB_IDLE = 0,
    KNET_RB_SEALING = 1,
    KNET_RB_REPLAYING = 2,
    KNET_RB_VERIFYING = 3,
    KNET_RB_TIPHOLD = 4,
};

struct knet_rb_correction {
    uint32_t tick;
    int8_t seat;  // -1 none
};

// What an episode is about; cleared whenever one ends.
struct knet_rb_open {
    uint32_t epoch;  // (serial << 3) | initiator seat
    uint32_t mismatch, load, target;
    int32_t slot;  // the seat whose input was mispredicted
    uint8_t initiator, follower, near_tip, pad;
};

struct knet_rb_nack {
    uint32_t epoch, mismatch, load, frontier;
    int32_t slot;
};

// A BEGIN whose load tick this seat has yet to reach.
struct knet_rb_deferred {
    uint32_t active, epoch, mismatch, load, target;
    int32_t slot;
    uint32_t flags, since_ms;
};

// An episode committed here, for the seats that still verify it.
struct knet_rb_committed {
    uint32_t epoch, target, post, ms;
};

// An episode aborted here, for the seats that missed the abort.
struct knet_rb_aborted {
    uint32_t epoch, cls, ms;
    int32_t slot;
};

struct knet_rb_early_chunk {
    uint32_t used, epoch, load, target, offset, count;
    uint8_t seat, pad[3];
    knet_rb_row rows[KNET_MAX_SEAL_ROWS];
};

struct knet_rb_driver {
    knet_rb_config cfg;
    knet_rb_host host;
    knet_rb_episode *episode;
    knet_rb_history history;
    rbe_state pacing;
    uint32_t running;
    uint32_t sim;
    knet_rb_row rows[KNET_RB_SEATS];
    uint32_t stage;
    uint32_t replay_open;
    uint32_t replay_cursor;
    uint32_t last_admit;  // 1 live, 2 replayed, 0 none
    uint32_t own_capture_tick;
    uint32_t own_capture_valid;
    // The console's clock for this seat's input: the tick it would be at
    // (console_tick, counted from console_ms) while its own ticks wait.
    uint32_t console_valid, console_tick, console_ms;
    uint32_t console_due;  // the console's tick at this admit
    uint32_t pace_restart;  // a phase hold ended: the frame loop starts its clock again
    int32_t forced_seat;
    uint32_t forced_marker[KNET_RB_SEATS];
    uint32_t forced_count;
    int32_t failed_replay_seat;
    uint32_t lockstep_until;
    uint32_t draining;
    uint32_t quiesce;  // 0 running, 1 draining, 2 quiesced, 3 timed out
    uint32_t refused;
    char refusal[96];
    knet_rb_correction corrections[KNET_RB_HISTORY];
    // configuration keys
    int32_t prediction;  // P
    int32_t prediction_start;
    uint32_t prediction_follows;  // no PREDICTION key: P grows with D, from its start value
    uint32_t snap_interval;
    uint32_t episode_timeout_ms;
    uint32_t lockstep_ticks;
    uint32_t lockstep;
    uint32_t tip_runway;
    int32_t force_fork;
    int32_t force_mispredict;
    uint32_t force_boot_fork;
    uint32_t force_mod_mismatch;
    char force_modset[1024];
    uint32_t allow_boot_fork;
    uint32_t allow_mod_mismatch;
    char allow_boot_fork_name[96];
    char allow_mod_mismatch_name[96];
    char lockstep_name[96];
    // statistics
    uint32_t episodes;
    uint32_t desyncs;
    uint64_t resim_ticks;
    uint32_t rtt_ms;
    uint32_t post_mask;
    uint32_t commit_mask;
    // fork record, read by the host
    uint32_t fork_seen;
    uint32_t fork_tick;
    const char *fork_partition;
    uint32_t fork_local;
    uint32_t fork_peer;
    // identity and mod set: kept across starts
    uint32_t build_id;
    uint32_t content_id;
    uint32_t identity_set;
    const char *mod_set;
    knet_rb_mod_fn mod_apply;
    knet_rb_mod_fn mod_adopt;
    // agreement: reset at every start
    uint32_t identity_mask;  // seats whose identity is held
    uint32_t peer_build[KNET_RB_SEATS], peer_content[KNET_RB_SEATS];
    uint32_t identity_announced, identity_reannounce, identity_announced_ms;
    uint32_t modset_started, modset_done, modset_agreed, modset_sent, modset_start_ms, modset_confirmed;
    int32_t rollback_mode;  // the pacing module's rollback flag
    // digest chains, the boot digest and stalls
    knet_rb_chain chains[KNET_RB_SEATS];
    uint32_t boot_digest;
    uint32_t boot_taken;
    uint32_t peer_boot[KNET_RB_SEATS];
    uint32_t peer_boot_mask;
    uint32_t boot_settled;
    uint32_t boot_wait_start;
    uint32_t boot_waiting;
    uint32_t boot_wait_logged;
    // The boot state's parts (master and the three partitions), ours and the
    // peers': they travel as a BASELINE of epoch 0, which no episode uses,
    // so that a refused boot names the part that differs.
    uint32_t boot_parts[4];
    uint32_t peer_boot_parts[KNET_RB_SEATS][4];
    uint32_t peer_parts_mask;
    uint32_t boot_parts_sent_ms;
    uint32_t boot_mismatch;     // the masters differ; waiting for the peers' parts
    uint32_t boot_mismatch_ms;  // since when
    const char *boot_partition;  // the first part that differs, once refused
    uint32_t stall_tick[KNET_RB_SEATS];
    uint32_t stall_start[KNET_RB_SEATS];
    uint32_t stall_logged_tick[KNET_RB_SEATS];
    uint8_t stall_active[KNET_RB_SEATS];
    uint8_t stall_logged[KNET_RB_SEATS];
    uint32_t digest_request_ms;
    uint32_t digest_requested;
    uint32_t fork_cap;  // 0 none
    // corrections
    uint32_t cooldown_until;  // no episode is initiated before this tick
    uint32_t retry_until;     // owed corrections are not retried before this tick
    // The owed correction last retried, the tick this seat stood at then, and
    // how often it was retried since without a tick run.
    uint32_t retried_tick, retried_at_sim, retries_in_place;
    // episode counters
    uint32_t opened_initiator, opened_follower, drain_not_opened;
    uint32_t follows_waited, follows_at_tip, posts_resent, begins_resent;
    // the open episode
    knet_rb_open ep;
    uint32_t stage_start_ms;
    uint32_t episode_counter;  // episodes this seat initiated
    uint32_t tip_extends;
    uint32_t extended_here, extend_tick;  // the last tip-extend was ours, for that tick
    knet_rb_committed committed[8];  // the last episodes committed here, a ring
    uint32_t committed_count;
    knet_rb_aborted aborted[8];  // the last episodes aborted here, a ring
    uint32_t aborted_count;
    uint32_t abort_answered_ms[KNET_RB_SEATS];  // our abort last sent again to a seat
    uint8_t abort_answered[KNET_RB_SEATS];      // abort_answered_ms holds a time
    uint32_t commits_epoch, commits_target, commits_heard;  // seats whose commit of that span came
    uint32_t post_answered_ms[KNET_RB_SEATS];  // our POST last sent again to a late verifier
    uint8_t post_answered[KNET_RB_SEATS];      // post_answered_ms holds a time
    uint32_t local_post;
    uint32_t peer_post[KNET_RB_SEATS], peer_post_target[KNET_RB_SEATS];
    uint32_t local_baseline[4], baseline_sent, baseline_mask;
    uint32_t peer_baseline[KNET_RB_SEATS][4];
    uint32_t heard_mask;
    uint32_t loaded_mask;  // seats whose BASELINE or POST of this episode came: they hold every row
    uint32_t begin_sent_ms, post_sent_ms, post_resent_ms, post_pending;
    uint32_t tip_tick, tip_saved;
    uint32_t replay_digest[KNET_RB_SPAN];
    uint64_t replay_mask;
    uint32_t tiphold_start;
    const char *end_reason;
    uint32_t prefix_logged;
    uint32_t force_fork_count;
    uint32_t seen[32], seen_count;
    knet_rb_nack nacks[16];
    uint32_t nack_count;
    uint32_t high_serial[KNET_RB_SEATS];
    knet_rb_deferred deferred;
    // messages that came before their BEGIN
    knet_rb_early_chunk early_chunks[16];
    uint32_t early_chunk_count;  // chunks ever held (the oldest is overwritten)
    uint32_t early_post_mask, early_post_epoch[KNET_RB_SEATS], early_post_target[KNET_RB_SEATS],
        early_post_digest[KNET_RB_SEATS];
    uint32_t early_base_mask, early_base_epoch[KNET_RB_SEATS], early_base_load[KNET_RB_SEATS],
        early_base[KNET_RB_SEATS][4];
    // quiesce
    uint32_t q_requested_ms, q_requested_sim, q_marker_ms, q_all_held_ms;
    uint32_t q_marker_sent, q_all_held, q_markers, q_acked;
    char q_reason[64];
};

knet_rb_driver *knet_rb_create();
void knet_rb_free(knet_rb_driver *d);
void knet_rb_set_identity(knet_rb_driver *d, uint32_t build_id, uint32_t content_id);
// The host's mod-set text (kept by the caller) and what a guest does with
// it: apply returns 0 when this seat can run the host's set, adopt 0 when it
// changed its settings so that a restart joins; both write a reason.
void knet_rb_set_mod_set(knet_rb_driver *d, const char *text, knet_rb_mod_fn apply, knet_rb_mod_fn adopt);
// 1 started, 0 refused (the reason is logged).
int knet_rb_start(knet_rb_driver *d, const knet_rb_config *cfg, const knet_rb_host *host);
// 0 no tick now, 1 a live tick, 2 a replayed tick.
int32_t knet_rb_admit(knet_rb_driver *d);
// The prediction window P for an input delay D when none was given.
int32_t knet_rb_prediction_for_delay(int32_t delay);
// Once after every tick that admit allowed, when it has run.
void knet_rb_after_tick(knet_rb_driver *d);
void knet_rb_request_quiesce(knet_rb_driver *d);
uint32_t knet_rb_quiesce_state(const knet_rb_driver *d);
const char *knet_rb_refusal(const knet_rb_driver *d);
// After a refused boot: the name of the first part of the boot state that
// differs (a configured part name, "other" when only the master digest
// differs, "unknown" when the peer never said); null otherwise.
const char *knet_rb_boot_partition(const knet_rb_driver *d);
void knet_rb_stop(knet_rb_driver *d);

uint32_t knet_rb_sim(const knet_rb_driver *d);
uint32_t knet_rb_confirmed(const knet_rb_driver *d);
uint32_t knet_rb_episodes(const knet_rb_driver *d);
// True once after the pacing held this seat to bring it in step with the
// other (it had run ahead): the host's frame loop starts its deadline again
// from now, instead of running the held time up in a burst of ticks.
bool knet_rb_take_pace_restart(knet_rb_driver *d);
uint32_t knet_rb_desyncs(const knet_rb_driver *d);
uint64_t knet_rb_resim_ticks(const knet_rb_driver *d);
uint32_t knet_rb_invents(const knet_rb_driver *d);
uint32_t knet_rb_promotes(const knet_rb_driver *d);
uint32_t knet_rb_rtt_ms(const knet_rb_driver *d);

// The driver's reading of its pointer fields.
int32_t knet_rb_slot(const knet_rb_driver *d);
int32_t knet_rb_seats(const knet_rb_driver *d);
int32_t knet_rb_delay(const knet_rb_driver *d);
// Bit s: seat s is a remote seat of the match.
uint32_t knet_rb_remote_seats(const knet_rb_driver *d);
// Whether a message from `sender` counts as coming from a remote seat.
bool knet_rb_from_remote(const knet_rb_driver *d, int sender);

// The episode engine: null for a slot above the seat count or without a
// row getter.
knet_rb_episode *knet_rb_episode_create(uint32_t slot, uint32_t span_limit, uint32_t seats,
                                        uint32_t tip_runway, uint32_t near_tip_limit,
                                        uint32_t seat_mask, knet_rb_row_getter get_row, void *user);
void knet_rb_episode_free(knet_rb_episode *e);
