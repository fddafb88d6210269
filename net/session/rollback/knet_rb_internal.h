// What the driver's files share among themselves.
#pragma once

#include "net/session/rollback/knet_rb.h"
#include "platform/plat_format.h"

// A line behind the driver's prefix ("<log_name>: "), to the host's sink or
// standard error.
void knet_rb_log(const knet_rb_driver *d, const char *fmt, ...) PLAT_PRINTF(2, 3);
// An "rbe:" line, delivered the same way without the prefix.
void knet_rb_log_rbe(const knet_rb_driver *d, const char *fmt, ...)
    PLAT_PRINTF(2, 3);
knet_link_session *knet_rb_link(const knet_rb_driver *d);
// Remote input must not be predicted now: lockstep, or a cooldown after a fork.
bool knet_rb_lockstep_now(const knet_rb_driver *d);

uint32_t knet_rb_now(const knet_rb_driver *d);
// The one remote seat, or -1 when there are none or several.
int knet_rb_only_remote(const knet_rb_driver *d);
// The chain seat a message from `sender` belongs to, or -1 when it fails the
// sender test.
int knet_rb_sender_seat(const knet_rb_driver *d, int sender);
// The oldest owed correction of the last 128 ticks.
bool knet_rb_first_owed(const knet_rb_driver *d, uint32_t *tick, int *seat);
// Refuses the match (only the first refusal acts).
void knet_rb_refuse(knet_rb_driver *d, const char *reason);

// Digests: a peer's TICK_DIGEST; our digest of a tick just run; digest
// requests and their answers; stalls; the boot check (1 wait, 0 go).
void knet_rb_digest_received(knet_rb_driver *d, int sender, uint32_t tick, uint32_t digest);
void knet_rb_digest_local(knet_rb_driver *d, uint32_t tick, uint32_t digest);
void knet_rb_digest_requests(knet_rb_driver *d, knet_link_session *link);
void knet_rb_digest_request_received(knet_rb_driver *d, knet_link_session *link, int sender,
                                     uint32_t tick, uint8_t slot);
void knet_rb_check_stalls(knet_rb_driver *d);
void knet_rb_after_tick_chains(knet_rb_driver *d);
int knet_rb_boot_check(knet_rb_driver *d);
// A peer's boot parts (a BASELINE of epoch 0 and load tick 0).
void knet_rb_boot_parts_received(knet_rb_driver *d, int sender, const uint32_t parts[4]);
// The name of the first of the three partitions whose digests differ
// between `ours` and `theirs` (master first, then the partitions), or
// "other" when only the masters differ.
const char *knet_rb_differing_part(const knet_rb_driver *d, const uint32_t ours[4], const uint32_t theirs[4]);

// Opens an episode as initiator for a misprediction at `tick` of `seat`.
bool knet_rb_open_episode(knet_rb_driver *d, uint32_t tick, int seat);
// The row getter of the episode engine (`user` is the driver).
bool knet_rb_seal_row(void *user, int seat, uint32_t tick, knet_rb_row *out);
// The newest snapshot at or below `tick` (below the fork cap while one is
// set), searched down to the oldest stored one.
bool knet_rb_snapshot_at_or_below(knet_rb_driver *d, uint32_t tick, uint32_t *out);
// A snapshot of the state before `tick` is kept (the SNAP_INTERVAL rule).
bool knet_rb_snapshot_due(const knet_rb_driver *d, uint32_t tick);
// Episode messages, taken from the link at every admit.
void knet_rb_episode_sync(knet_rb_driver *d, knet_link_session *link, int sender, uint32_t epoch,
                          uint32_t mismatch, uint32_t load, uint32_t target, uint8_t slot,
                          uint8_t kind, uint8_t flags);
void knet_rb_episode_chunk(knet_rb_driver *d, int sender, uint32_t epoch, uint32_t load,
                           uint32_t target, uint8_t seat, uint32_t offset, knet_rb_row *rows,
                           uint32_t count);
void knet_rb_episode_baseline(knet_rb_driver *d, int sender, uint32_t epoch, uint32_t load,
                              const uint32_t digests[4]);
void knet_rb_episode_post(knet_rb_driver *d, int sender, uint32_t epoch, uint32_t target,
                          uint32_t digest);
// A deferred follow resumed or given up (every admit, after the messages).
void knet_rb_deferred_step(knet_rb_driver *d, knet_link_session *link);
// The open episode's stage step (every admit, after the correction scan).
void knet_rb_advance_episode(knet_rb_driver *d, knet_link_session *link);
// The replayed tick of the cursor (incremental replay): 2, or 0 after an
// abort; and what follows once it has run.
int32_t knet_rb_replay_admit(knet_rb_driver *d);
void knet_rb_replay_after_tick(knet_rb_driver *d);
// A correction at `tick` while verifying or in tip-hold: true when the open
// episode now covers it.
bool knet_rb_tip_extend(knet_rb_driver *d, uint32_t tick, int seat, bool local);
void knet_rb_abort(knet_rb_driver *d, uint32_t cls, const char *why);
// The end of a cooldown begun now: COOLDOWN_TICKS, but never past the last
// tick at which the oldest owed correction can still be replayed.
uint32_t knet_rb_cooldown_end(const knet_rb_driver *d);
// Finds owed corrections (every admit, after the messages).
void knet_rb_scan_corrections(knet_rb_driver *d, knet_link_session *link);

// "idle", "sealing", "replaying", "verifying", "tiphold", else "?".
const char *knet_rb_stage_name(uint32_t stage);
// The drain: entered on request or at a peer's first marker; a received
// marker; one step per admit.
void knet_rb_begin_quiesce(knet_rb_driver *d, const char *reason);
void knet_rb_quiesce_marker(knet_rb_driver *d, int sender, uint32_t held, uint32_t their_sim);
void knet_rb_advance_quiesce(knet_rb_driver *d, knet_link_session *link, bool peers_present);

// Match agreement: the identity announcement (every admit and live tick
// while the match is young) and its receipt, the mod-set exchange (every
// admit until decided), and whether the start gate waits for it.
void knet_rb_identity_step(knet_rb_driver *d, knet_link_session *link);
void knet_rb_identity_received(knet_rb_driver *d, int sender, uint32_t build, uint32_t content, uint32_t held);
void knet_rb_modset_step(knet_rb_driver *d, knet_link_session *link);
bool knet_rb_modset_waiting(const knet_rb_driver *d);
