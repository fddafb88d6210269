// Rollback episodes: every seat rewinds to a snapshot before a mispredicted
// tick, replays the span on the same real rows, and compares the result.
// One seat opens an episode (the initiator), the others follow its BEGIN;
// competing BEGINs are settled in favour of the lower seat.
//
// [SECTION] The engine: sealed rows
// [SECTION] Stages, clearing and aborts
// [SECTION] Opening and following
// [SECTION] Messages
// [SECTION] Load, replay, verify and commit
#include <cstdio>
#include <cstring>

#include "net/session/rollback/knet_rb_internal.h"

namespace {

// Rewinds and replays a span of ticks together with the other seats and keeps the result only when
// all state digests agree. An episode first seals real rows for load..target, then loads the
// snapshot, compares baseline digests, replays, compares digests again, and commits into a
// tip-hold in which it can still be lengthened. Message handlers mostly set bits in the driver's
// masks, and knet_rb_advance_episode polls the waiting stages against those masks and a time-out.
// Messages may come early, late, twice or not at all, so early ones are buffered, and recent
// refusals, aborts and commits are remembered for answering repeats. An episode ends through
// clear_episode, which puts the live tip back if a replay was cut short.
constexpr uint32_t COOLDOWN_TICKS = 30;
// Floor of the re-send gap, which also covers the time before the first round-trip sample, when
// rtt_ms is still 0.
constexpr uint32_t RESEND_MIN_MS = 20;
// Counted per episode, over the extends made here and those taken from peers together. Each one
// sends the episode back to sealing, so without a limit a busy match could keep it from
// committing.
constexpr uint32_t MAX_TIP_EXTENDS = 4;
// A longer delay between our POST and a peer's is left out of the average, since a stalled peer
// would otherwise stretch every later re-send gap.
constexpr uint32_t RTT_SAMPLE_MAX_MS = 1000;
constexpr uint32_t REACH_MARGIN = 8;

// ---- [SECTION] The engine: sealed rows ---------------------------------

uint64_t span_bits(uint32_t rows) { return rows >= 64 ? ~0ull : (1ull << rows) - 1; }

// Forgets the span but leaves confirmed_through alone: the confirmed frontier outlives the episode
// and may only be moved by a commit or a NACK.
void engine_reset(knet_rb_episode *e) {
    e->state = 0;
    e->sealed = 0;
    e->rows_sealed = e->seal_base = e->sealed_through = 0;
    memset(e->seal_mask, 0, sizeof e->seal_mask);
    memset(e->rows, 0, sizeof e->rows);
}

// Rows [from, to) of the span from the row getter: this seat's row is always
// kept, another seat's only when it is real.
void engine_fill(knet_rb_episode *e, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; i++) {
        for (uint32_t seat = 0; seat < e->seats; seat++) {
            knet_rb_row row = {};
            knet_rb_row &held = e->rows[seat][i];
            // The old row and its bit are wiped before the getter is asked, so a tick without a
            // row can't keep one from an earlier fill.
            held = knet_rb_row{};
            e->seal_mask[seat] &= ~(1ull << i);
            if (!e->get_row(e->user, (int)seat, e->seal_base + i, &row)) continue;
            bool real = row.present && !row.predicted;
            // This seat's row is stored even while predicted, but its bit is set only for a real
            // one. engine_row goes by the bit, so such a row can't reach a replay.
            if (seat != e->slot && !real) continue;
            held = row;
            held.tick = e->seal_base + i;
            // Bit i stands for tick seal_base + i. The mask has 64 bits, so the span limit must
            // not exceed 64 rows.
            if (real) e->seal_mask[seat] |= 1ull << i;
        }
    }
}

// Fixes the span, both ends included: load 100 and target 109 give 10 rows. Rows this seat already
// holds are filled in at once, and the rest must come through engine_add.
bool engine_seal(knet_rb_episode *e, uint32_t load, uint32_t target) {
    // The order test comes first because the subtraction is unsigned and would wrap for a target
    // below the load tick.
    if (target < load || target - load >= e->span_limit) return false;
    e->seal_base = load;
    e->sealed_through = target;
    e->rows_sealed = target - load + 1;
    memset(e->seal_mask, 0, sizeof e->seal_mask);
    engine_fill(e, 0, e->rows_sealed);
    e->sealed = 1;
    return true;
}

// Longer sealed rows, up to `target`; refused in no state or a final one,
// or past the span limit.
bool engine_extend(knet_rb_episode *e, uint32_t target) {
    if (!e->sealed || e->state == 0 || e->state == 6) return false;
    // A target already covered counts as success, so a repeated extend does no harm.
    if (target <= e->sealed_through) return true;
    if (target - e->seal_base >= e->span_limit) return false;
    // Only the added rows are filled. engine_fill wipes what it touches, so starting again from 0
    // would throw away rows that peers have already sent for the old span.
    uint32_t old = e->rows_sealed;
    e->rows_sealed = target - e->seal_base + 1;
    e->sealed_through = target;
    engine_fill(e, old, e->rows_sealed);
    // State 4 stands for a replay awaiting its verdict. Longer rows mean that replay no longer
    // covers the span, so the state steps back and commit will not enter tip-hold on it.
    if (e->state == 4) e->state = 3;
    return true;
}

// Every remote seat's rows of the span are real and final.
bool engine_complete(const knet_rb_episode *e) {
    // span_bits gives a full mask at 64 rows instead of shifting by 64, which is undefined in C++.
    // For 10 rows it is 0x3ff.
    uint64_t want = span_bits(e->rows_sealed);
    for (uint32_t seat = 0; seat < e->seats; seat++) {
        // Our own rows are not asked for here, as they come from the getter and not from a peer. A
        // seat_mask of 0 means that no seat is left out.
        if (seat == e->slot || (e->seat_mask && !((e->seat_mask >> seat) & 1))) continue;
        if ((e->seal_mask[seat] & want) != want) return false;
    }
    return true;
}

// Hands out a row only when its seal bit is set, so a caller can tell a missing row from a neutral
// one.
bool engine_row(const knet_rb_episode *e, uint32_t seat, uint32_t tick, knet_rb_row *out) {
    // The lower bound is tested before the subtraction, which would otherwise wrap for a tick in
    // front of the span.
    if (seat >= e->seats || tick < e->seal_base || tick - e->seal_base >= e->rows_sealed) return false;
    uint32_t i = tick - e->seal_base;
    if (!((e->seal_mask[seat] >> i) & 1)) return false;
    *out = e->rows[seat][i];
    return true;
}

// A peer's chunk of its own rows; false when it does not fit.
bool engine_add(knet_rb_episode *e, uint32_t target, uint32_t seat, uint32_t offset,
                const knet_rb_row *rows, uint32_t count) {
    if (seat >= e->seats || !e->sealed) return false;
    // A chunk may come from a peer whose span is already longer. The sealed rows grow first so
    // that its tail has a place; when they can't, nothing of the chunk is taken.
    if (target > e->sealed_through && !engine_extend(e, target)) return false;
    for (uint32_t k = 0; k < count; k++) {
        // Widened to 64 bits, so a large offset from the wire can't wrap round to a low index.
        uint64_t i = (uint64_t)offset + k;
        // Rows beyond the span are dropped quietly and the chunk still counts as taken.
        if (i >= e->rows_sealed) break;
        const knet_rb_row &in = rows[k];
        knet_rb_row &held = e->rows[seat][i];
        // A real row replaces whatever is held, while a predicted or absent one may only fill a
        // gap or replace another prediction. A chunk that arrives late therefore can't turn a real
        // row back into a guess.
        if ((in.present && !in.predicted) || !held.present || held.predicted) {
            held = in;
            held.tick = e->seal_base + (uint32_t)i;
        }
        if (in.present) e->seal_mask[seat] |= 1ull << i;
    }
    return true;
}

// ---- [SECTION] Stages, clearing and aborts -----------------------------

uint32_t confirmed(const knet_rb_driver *d) { return d->episode->confirmed_through; }
int own_slot(const knet_rb_driver *d) { return knet_rb_slot(d); }
// A slot at or past the seat count is an observer: it sends no rows and ignores BEGINs.
bool plays(const knet_rb_driver *d) { return own_slot(d) < knet_rb_seats(d); }

// Every stage change goes through here, because stage_start_ms is what the stage time-outs measure
// from. end_reason is used up by this call, so a caller that wants it in the log sets it just
// before.
void set_stage(knet_rb_driver *d, uint32_t stage) {
    if (d->stage == KNET_RB_TIPHOLD && stage != KNET_RB_TIPHOLD)
        knet_rb_log(d, "RB tip-hold ended epoch=%u held=%u ticks (runway %u) — %s", d->ep.epoch,
                    d->sim - d->tiphold_start, d->tip_runway, d->end_reason ? d->end_reason : "cleared");
    d->stage = stage;
    d->stage_start_ms = knet_rb_now(d);
    d->end_reason = nullptr;
}

// Closes an open replay window and, when the baseline load happened and the
// replay did not finish, puts the live tip back.
void leave_replay(knet_rb_driver *d) {
    // The replay window is closed before the snapshot load below, so that the host isn't still in
    // replay mode when the live state returns.
    if (d->replay_open) {
        d->replay_open = 0;
        d->host.resim_end(d->host.user);
    }
    // The flag is set only after the baseline load has succeeded and is cleared by finish_replay.
    // An episode that never loaded, or whose replay is complete, leaves the engine state as it is.
    if (!d->tip_saved) return;
    d->tip_saved = 0;
    // The tip was saved under the value sim had at the load, and sim does not move until the
    // replay finishes, so state and tick counter match again after this.
    if (d->host.snap_load(d->host.user, d->tip_tick))
        knet_rb_log(d, "RB tip restored after the episode ended mid-replay (tick %u) — the baseline load is undone",
                    d->tip_tick);
    else
        knet_rb_log(d,
                    "RB tip NOT restored — no snapshot at tick %u. The engine is on the load tick's "
                    "state while sim=%u, and this peer has diverged",
                    d->tip_tick, d->sim);
}

void clear_episode(knet_rb_driver *d) {
    // The order matters: leave_replay needs the tip fields, and set_stage logs the epoch, so both
    // run before d->ep is wiped. The deferred follow and the early buffers are not part of the
    // episode and stay.
    leave_replay(d);
    set_stage(d, KNET_RB_IDLE);
    d->ep = knet_rb_open{};
    d->post_mask = d->commit_mask = 0;
    d->baseline_sent = d->baseline_mask = 0;
    d->heard_mask = d->loaded_mask = 0;
    d->replay_mask = 0;
    d->post_pending = 0;
    engine_reset(d->episode);
}

// Sends both the opening BEGIN and the tip-extend. In flags, bit 0 carries near_tip and bit 1
// (value 2) marks an extend, for which the mismatch field holds the tick that asked for it.
void send_begin(knet_rb_driver *d, knet_link_session *link, uint32_t mismatch, uint8_t flags) {
    if (link)
        knet_link_send_rb_sync(link, d->ep.epoch, mismatch, d->ep.load, d->ep.target,
                               (uint8_t)d->ep.slot, 1, flags);
    // Stamped even without a link, so that resend_begin keeps to its gap.
    d->begin_sent_ms = knet_rb_now(d);
}

void send_nack(knet_rb_driver *d, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier,
               int32_t slot, bool keep) {
    // The last-but-one argument is the message kind that knet_rb_episode_sync switches on: 0 NACK,
    // 1 BEGIN, 2 abort, 3 commit. A NACK carries the frontier in the field where a BEGIN has its
    // target.
    if (knet_link_session *link = knet_rb_link(d))
        knet_link_send_rb_sync(link, epoch, mismatch, load, frontier, (uint8_t)slot, 0, 0);
    // Kept in a ring of 16 so that a repeated BEGIN gets the same refusal again. The counter runs
    // on, and readers cap it at 16 to know how many entries are filled.
    if (keep) d->nacks[d->nack_count++ % 16] = {epoch, mismatch, load, frontier, slot};
}

// This seat's rows of the span, in chunks of at most 24.
void send_seal_rows(knet_rb_driver *d, knet_link_session *link) {
    if (!link || !plays(d)) return;
    const knet_rb_episode *e = d->episode;
    int own = own_slot(d);
    // A span of 60 rows goes out as chunks at offsets 0, 24 and 48 with 24, 24 and 12 rows. Each
    // chunk names the whole span, so the receiver can place it whatever the order of arrival.
    for (uint32_t off = 0; off < e->rows_sealed; off += KNET_MAX_SEAL_ROWS) {
        uint32_t n = e->rows_sealed - off;
        if (n > (uint32_t)KNET_MAX_SEAL_ROWS) n = KNET_MAX_SEAL_ROWS;
        knet_link_send_rb_seal_rows(link, d->ep.epoch, e->seal_base, e->sealed_through, (uint8_t)own, off,
                                    &e->rows[own][off], (int)n);
    }
}

void send_post(knet_rb_driver *d, knet_link_session *link) {
    if (link) knet_link_send_rb_post(link, d->ep.epoch, d->ep.target, d->local_post, 0, 1);
}

// A lost message of an episode holds both seats until it is sent again: the
// gap is a third of the round trip, not a whole one (a copy that was not
// needed is taken as a repeat and changes nothing).
uint32_t resend_gap(const knet_rb_driver *d) {
    // A round trip of 90 ms gives a gap of 30 ms; one of 45 ms would give 15 and is raised to 20.
    return d->rtt_ms / 3 > RESEND_MIN_MS ? d->rtt_ms / 3 : RESEND_MIN_MS;
}

// The initiator asks again while a seat may still lack rows (ours, or
// another seat's) until it has sent its BASELINE or POST, and while we lack
// some of its own: its chunk may have come and ours been lost. Every
// follower answers a repeated BEGIN with its rows again. A seat that
// extended the episode itself asks with its tip-extend, so that a seat that
// missed it extends too.
void resend_begin(knet_rb_driver *d, knet_link_session *link, uint32_t now) {
    // The remote mask decides below when to stop asking: once each of those seats is known to have
    // loaded the baseline and our own rows are complete, nobody can need this message.
    uint32_t remote = knet_rb_remote_seats(d);
    if (!d->ep.initiator && !d->extended_here) {
        // A follower that still waits for rows asks as a seat that extended
        // the episode would, for the span it has: a seat on that span sends
        // its rows again, one on a shorter span extends to it, and one that
        // has left the episode answers with a NACK or its abort (the first
        // answer may have been lost). Its own rows go with the question.
        if (d->stage != KNET_RB_SEALING || engine_complete(d->episode) ||
            now - d->begin_sent_ms < resend_gap(d))
            return;
        send_begin(d, link, d->ep.target, (uint8_t)(d->ep.near_tip | 2));
        send_seal_rows(d, link);
        return;
    }
    if ((d->loaded_mask & remote) == remote && engine_complete(d->episode)) return;
    if (now - d->begin_sent_ms < resend_gap(d)) return;
    // An extend repeats the tick that caused it and not the original mismatch, since the extend
    // flag is what makes a peer on the shorter span lengthen its own.
    if (d->extended_here)
        send_begin(d, link, d->extend_tick, (uint8_t)(d->ep.near_tip | 2));
    else
        send_begin(d, link, d->ep.mismatch, d->ep.near_tip);
    send_seal_rows(d, link);
    d->begins_resent++;
}

void resend_post(knet_rb_driver *d, knet_link_session *link, uint32_t now) {
    // post_resent_ms starts at the first send, so the first repeat also waits a full gap. Both the
    // verifying stage and tip-hold use this, as a peer may still miss our POST after we have
    // committed.
    if (now - d->post_resent_ms < resend_gap(d)) return;
    send_post(d, link);
    d->post_resent_ms = now;
    d->posts_resent++;
}

// The end of the cooldown an abort starts: COOLDOWN_TICKS, but never past
// the last tick at which the oldest owed correction can still be replayed.
// Its snapshot leaves the ring one tick per live tick once the ring is full,
// and its span grows by one; a cooldown longer than what a shallow ring
// holds would turn every refused episode into a lost correction. The margin
// leaves room for a follower whose ring is a few ticks further on.
uint32_t cooldown_end(const knet_rb_driver *d) {
    // For example, with sim 1000, a correction owed at 990 and the oldest snapshot at 970, the
    // ring can keep up until 1000 + 20 = 1020. Less the margin of 8 that is 1012, which comes
    // before 1030 and becomes the end.
    const uint32_t until = d->sim + COOLDOWN_TICKS;
    uint32_t owed = 0, oldest = 0;
    int seat = -1;
    if (!knet_rb_first_owed(d, &owed, &seat)) return until;
    // With no snapshot at or before the owed tick, no haste can save that correction, so the full
    // cooldown applies.
    if (!d->host.snap_oldest(d->host.user, &oldest) || oldest > owed) return until;
    uint32_t last = owed + KNET_RB_SPAN;
    const uint32_t ring_last = d->sim + (owed - oldest);
    if (ring_last < last) last = ring_last;
    last = last > REACH_MARGIN ? last - REACH_MARGIN : 0;
    // The window is closing or closed already: the cooldown ends on the current tick, so that an
    // episode may open at once.
    if (last < d->sim) return d->sim;
    return last < until ? last : until;
}

// A message of an episode we aborted: its sender missed our abort (it is
// sent once, and may be lost) and would wait for us until its time-out. It
// hears the abort again, at most once per re-send gap. True when the epoch
// is one we aborted.
bool answer_aborted(knet_rb_driver *d, int seat, uint32_t epoch) {
    // Epoch 0 stands for none. Epochs made here start from serial 1, which gives at least 8.
    if (seat < 0 || !epoch) return false;
    const uint32_t kept = d->aborted_count < 8 ? d->aborted_count : 8;
    for (uint32_t i = 0; i < kept; i++) {
        const knet_rb_aborted &a = d->aborted[i];
        if (a.epoch != epoch) continue;
        const uint32_t now = knet_rb_now(d);
        // Past the time-out the sender has stopped waiting, so no answer goes out. The result is
        // still true, which makes the caller drop the message instead of buffering it for an
        // episode that is over.
        if (now - a.ms < d->episode_timeout_ms &&
            (!d->abort_answered[seat] || now - d->abort_answered_ms[seat] >= resend_gap(d))) {
            d->abort_answered[seat] = 1;
            d->abort_answered_ms[seat] = now;
            // The class is repeated as first sent, because the hearer takes a cooldown only when
            // it is not 0.
            if (knet_link_session *link = knet_rb_link(d))
                knet_link_send_rb_sync(link, epoch, a.cls, d->sim, 0, (uint8_t)a.slot, 2, 0);
        }
        return true;
    }
    return false;
}

// Requests lockstep from the current tick on. A setting of 0 turns it off, and a running lockstep
// is only ever lengthened by this call, not shortened.
void enter_lockstep(knet_rb_driver *d, const char *why) {
    if (!d->lockstep_ticks) return;
    uint32_t until = d->sim + d->lockstep_ticks;
    if (until <= d->lockstep_until) return;
    d->lockstep_until = until;
    knet_rb_log(d, "RB lockstep for %u ticks (through %u) — %s", d->lockstep_ticks, until, why);
}

}  // namespace

// An interval of 0 or 1 makes each tick due; an interval of 4 gives ticks 0, 4, 8 and so on. Both
// replay paths ask this too, so replayed ticks refresh the same snapshots as the rule allows.
bool knet_rb_snapshot_due(const knet_rb_driver *d, uint32_t tick) {
    return d->snap_interval <= 1 || tick % d->snap_interval == 0;
}

uint32_t knet_rb_cooldown_end(const knet_rb_driver *d) { return cooldown_end(d); }

// Ends the episode for all seats: peers are told, the epoch is remembered, the live tip returns
// and a cooldown starts. After it d->ep is empty, so callers must return at once and not go on
// with the stage they were in.
void knet_rb_abort(knet_rb_driver *d, uint32_t cls, const char *why) {
    if (d->stage == KNET_RB_IDLE) return;
    knet_rb_log(d, "RB abort epoch=%u load=%u target=%u class=%u — %s", d->ep.epoch, d->ep.load,
                d->ep.target, cls, why);
    // Sent before the clearing below, which wipes the epoch and slot it needs. The class goes in
    // the mismatch field, and 0 tells the peers to take no cooldown.
    if (knet_link_session *link = knet_rb_link(d))
        knet_link_send_rb_sync(link, d->ep.epoch, cls, d->sim, 0, (uint8_t)d->ep.slot, 2, 0);
    // answer_aborted looks here when a seat that missed the message above keeps sending for this
    // epoch.
    d->aborted[d->aborted_count++ % 8] = {d->ep.epoch, cls, knet_rb_now(d), d->ep.slot};
    leave_replay(d);
    d->end_reason = "aborted";
    clear_episode(d);
    // Set whatever the class is. A caller that wants to open again at once has to overwrite it
    // afterwards, as advance_sealing does for a late correction.
    d->cooldown_until = cooldown_end(d);
}

// ---- [SECTION] Opening and following -----------------------------------

bool knet_rb_seal_row(void *user, int seat, uint32_t tick, knet_rb_row *out) {
    knet_rb_driver *d = (knet_rb_driver *)user;
    if (seat < 0 || seat >= KNET_RB_SEATS) return false;
    // A seat outside the mask gets the host's neutral row for any tick, so that a replay still
    // finds a row for each seat. A mask of 0 leaves no seat out.
    if (d->cfg.seat_mask && !((d->cfg.seat_mask >> seat) & 1)) {
        *out = knet_rb_row{};
        d->host.neutral_row(d->host.user, seat, out, nullptr);
    } else if (!knet_rb_history_get(&d->history, seat, tick, out)) {
        knet_link_session *link = knet_rb_link(d);
        knet_input_sample sample;
        // Only our own input can be looked up this way: it may be published on the link for a tick
        // that has no history row yet. Another seat's missing row stays missing, and the episode
        // waits for that seat's chunk.
        if (seat != own_slot(d) || !link || !knet_link_get_sample(link, seat, rbe_consume_tick(tick), &sample))
            return false;
        *out = knet_rb_row{};
        d->host.decode_sample(d->host.user, seat, &sample, out);
        out->tick = tick;
        out->present = 1;
        out->predicted = 0;
        // Stored as a real row, so a later request for this tick finds the same input in the
        // history.
        knet_rb_history_store(&d->history, seat, out);
        knet_rb_log(d, "RB local row sealed from published input tick=%u (our tip=%u) slot=%d buttons=%04x",
                    tick, d->sim - 1, seat, out->buttons);
    }
    out->tick = tick;
    // The predicted flag is left as the history had it. engine_fill depends on that to tell real
    // rows from guesses.
    out->present = 1;
    // Rows from peers are normalized on arrival in the same way, so all seats replay from rows of
    // the same form.
    if (d->host.normalize_row) d->host.normalize_row(d->host.user, seat, out);
    return true;
}

// Finds the newest usable load tick for a correction. While a fork cap is set, the result must
// also lie below it, because the seats disagreed about the state at the cap.
bool knet_rb_snapshot_at_or_below(knet_rb_driver *d, uint32_t tick, uint32_t *out) {
    uint32_t oldest;
    if (!d->host.snap_oldest(d->host.user, &oldest)) return false;
    // No snapshot is left from below the cap, so keeping it would refuse each load from now on.
    if (d->fork_cap && oldest >= d->fork_cap) {
        knet_rb_log(d, "RB fork cap %u aged out (oldest snap %u) — lifted", d->fork_cap, oldest);
        d->fork_cap = 0;
    }
    // A cap so far back that no span from below it reaches our tip would
    // refuse every episode until the snapshots pass it (never, with a deep
    // ring): the corrections it holds back would all be lost.
    const uint32_t tip = d->sim ? d->sim - 1 : 0;
    // With a cap of 900 and a tip of 1000, the nearest load would be 899, and 101 ticks back does
    // not fit a 64-row span.
    if (d->fork_cap && tip >= d->fork_cap && tip - (d->fork_cap - 1) >= KNET_RB_SPAN) {
        knet_rb_log(d, "RB fork cap %u out of reach (tip %u, %u-row seal mask) — lifted", d->fork_cap, tip,
                    KNET_RB_SPAN);
        d->fork_cap = 0;
    }
    uint32_t t = tick;
    // The cap is at least 1 here, so the subtraction can't wrap.
    if (d->fork_cap && t >= d->fork_cap) t = d->fork_cap - 1;
    // Walks back because snapshots may be spaced out: with copies at 100 and 104, a mismatch at
    // 103 loads 100. The test for 0 stops the unsigned counter before it wraps.
    for (;; t--) {
        if (t < oldest) return false;
        if (d->host.snap_has(d->host.user, t)) {
            *out = t;
            return true;
        }
        if (t == 0) return false;
    }
}

namespace {

// Whether a message of another episode may still become ours: a newer BEGIN
// of another seat, or the follow we wait for.
bool may_come(const knet_rb_driver *d, uint32_t epoch) {
    if (d->deferred.active && epoch == d->deferred.epoch) return true;
    // An epoch is the opener's serial shifted left by three with its seat in the low bits: serial
    // 5 from seat 2 is 42. Serials are comparable only within one seat.
    uint32_t seat = epoch & 7;
    return (int)seat != own_slot(d) && (epoch >> 3) > d->high_serial[seat];
}

void take_early(knet_rb_driver *d) {
    // Hands the new follower what arrived ahead of its BEGIN. It has to run after the masks are
    // zeroed and the rows are sealed, or its results would be wiped or have nowhere to go.
    const uint32_t epoch = d->ep.epoch;
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        uint32_t bit = 1u << seat;
        if (d->early_post_mask & bit) {
            if (d->early_post_epoch[seat] == epoch) {
                d->peer_post[seat] = d->early_post_digest[seat];
                d->peer_post_target[seat] = d->early_post_target[seat];
                d->post_mask |= bit;
                d->heard_mask |= bit;
                // A seat that has sent its POST has replayed the span and so needs no more rows,
                // which lets resend_begin stop asking on its account.
                d->loaded_mask |= bit;
                knet_rb_log(d, "RB POST epoch=%u taken from the early buffer", epoch);
                d->early_post_mask &= ~bit;
            } else if (!may_come(d, d->early_post_epoch[seat])) {
                d->early_post_mask &= ~bit;
            }
        }
        if (d->early_base_mask & bit) {
            if (d->early_base_epoch[seat] == epoch && d->early_base_load[seat] == d->ep.load) {
                // Only stored for now: our own digest does not exist until the baseline is loaded,
                // and load_and_replay compares the two then.
                memcpy(d->peer_baseline[seat], d->early_base[seat], sizeof d->early_base[seat]);
                d->baseline_mask |= bit;
                d->heard_mask |= bit;
                d->loaded_mask |= bit;
                knet_rb_log(d, "RB BASELINE epoch=%u taken from the early buffer", epoch);
                d->early_base_mask &= ~bit;
            } else if (!may_come(d, d->early_base_epoch[seat])) {
                d->early_base_mask &= ~bit;
            }
        }
    }
    uint32_t taken = 0;
    for (knet_rb_early_chunk &c : d->early_chunks) {
        if (!c.used) continue;
        if (c.epoch == epoch) {
            if (c.load == d->ep.load &&
                engine_add(d->episode, c.target, c.seat, c.offset, c.rows, c.count)) {
                d->heard_mask |= 1u << c.seat;
                taken++;
            }
            // The slot is freed whether or not the chunk fitted. Chunks refused here have to come
            // again through the re-send path.
            c.used = 0;
        } else if (!may_come(d, c.epoch)) {
            c.used = 0;
        }
    }
    if (taken) knet_rb_log(d, "RB SEAL_ROWS epoch=%u: %u chunk(s) taken from the early buffer", epoch, taken);
}

// Opens an episode: as initiator with only the mismatch and the slot, as a
// follower with the BEGIN's fields.
bool begin_episode(knet_rb_driver *d, uint32_t mismatch, int32_t slot, bool follower, uint32_t load,
                   uint32_t target, uint32_t epoch, uint32_t flags) {
    // Checks come first and state changes later, so a refusal up to the span test leaves the
    // driver idle with no episode to clear. A refused follower mostly answers with a NACK, which
    // spares the initiator its time-out.
    knet_rb_episode *e = d->episode;
    if (!e || d->stage != KNET_RB_IDLE) {
        if (follower)
            knet_rb_log(d, "RB follow refused epoch=%u — busy in %s when the BEGIN reached rb_begin_episode",
                        epoch, knet_rb_stage_name(d->stage));
        return false;
    }
    if (!follower) {
        // Cooldown and draining hold back only episodes opened here. A follower goes on, since
        // refusing would leave a peer's correction undone.
        if (d->sim < d->cooldown_until) return false;
        if (d->draining) {
            d->drain_not_opened++;
            knet_rb_log(d,
                        "RB drain: correction not opened mismatch=%u slot=%d — draining, so no new "
                        "episode opens (%u so far)",
                        mismatch, slot, d->drain_not_opened);
            return false;
        }
    }
    if (mismatch == 0) {
        if (follower) knet_rb_log(d, "RB follow refused epoch=%u — BEGIN carried no mismatch tick", epoch);
        return false;
    }
    if (follower) {
        if (!d->host.snap_has(d->host.user, load)) {
            // A snapshot for tick T holds the state before T runs. When load equals sim, the live
            // state is that state, so it can be saved now instead of refusing. An open replay
            // window would make the live state something else.
            if (load == d->sim && !d->replay_open && d->host.snap_save(d->host.user, load)) {
                d->follows_at_tip++;
                knet_rb_log(d, "RB follow at our live tip epoch=%u load=%u — the load snapshot is the live state; taken now",
                            epoch, load);
            } else {
                uint32_t oldest = 0;
                d->host.snap_oldest(d->host.user, &oldest);
                knet_rb_log(d,
                            "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick "
                            "(ring oldest=%u, our sim=%u)",
                            epoch, load, target, oldest, d->sim);
                send_nack(d, epoch, mismatch, load, confirmed(d), slot, true);
                return false;
            }
        }
        uint32_t owed = 0;
        int owed_seat = -1;
        // A correction owed before the load tick means our snapshot there was built on a wrong
        // input, and the baselines would differ. With a correction owed at 240 the NACK reports
        // 239 as the frontier.
        if (knet_rb_first_owed(d, &owed, &owed_seat) && owed < load) {
            uint32_t frontier = owed ? owed - 1 : 0;
            knet_rb_log(d,
                        "RB follow refused epoch=%u span=%u..%u — we owe a correction at tick=%u "
                        "slot=%d before it; NACK at frontier=%u",
                        epoch, load, target, owed, owed_seat, frontier);
            send_nack(d, epoch, mismatch, load, frontier, slot, true);
            return false;
        }
        if (plays(d)) {
            // Covers the mismatch even if the BEGIN's target lies below it, matching the target
            // raised further down.
            uint32_t last = target > mismatch ? target : mismatch;
            for (uint32_t t = load; t <= last && t - load < KNET_RB_SPAN; t++) {
                knet_rb_row row;
                // Each of our own rows must be available before we agree to follow. Otherwise the
                // peers would wait for a row that we can't send.
                if (knet_rb_seal_row(d, own_slot(d), t, &row)) continue;
                knet_rb_log(d,
                            "RB follow refused epoch=%u span=%u..%u — no local row at tick=%u (our "
                            "sim=%u); NACK at frontier=%u",
                            epoch, load, target, t, d->sim, confirmed(d));
                send_nack(d, epoch, mismatch, load, confirmed(d), slot, true);
                return false;
            }
        }
    } else {
        // The initiator chooses the load tick itself; followers take it from the BEGIN, because
        // the baselines can be compared only for one common tick.
        if (!knet_rb_snapshot_at_or_below(d, mismatch, &load)) {
            uint32_t oldest = 0;
            d->host.snap_oldest(d->host.user, &oldest);
            knet_rb_log(d,
                        "RB episode refused at mismatch=%u — no snapshot in reach (ring oldest=%u, "
                        "confirmed through=%u, fork_cap=%u)",
                        mismatch, oldest, confirmed(d), d->fork_cap);
            rbe_note_mispredict(d->sim - mismatch);
            return false;
        }
        // sim is the next tick to run, so the last one already simulated is sim - 1.
        target = d->sim ? d->sim - 1 : 0;
    }
    if (target < mismatch) target = mismatch;
    // With load 100, target 163 is the last that fits 64 rows. The subtraction is unsigned, so a
    // target below the load wraps to a huge number and is refused as well.
    if (target - load >= KNET_RB_SPAN) {
        knet_rb_log(d, "RB episode refused — span %u..%u exceeds the 64-row seal mask (fork_cap=%u)", load,
                    target, d->fork_cap);
        return false;
    }
    d->ep = knet_rb_open{};
    // The serial grows with each episode opened here, and peers use that to tell a newer BEGIN
    // from a late one. A follower keeps the initiator's epoch.
    if (!follower) epoch = (++d->episode_counter << 3) | ((uint32_t)own_slot(d) & 7);
    uint8_t near;
    if (follower) {
        // The follower adopts the initiator's verdict instead of working out its own, as the two
        // seats may have different frontiers.
        near = flags & 1;
    } else {
        uint32_t c = confirmed(d);
        // With a confirmed frontier the load must not lie before it. Without one, only spans of up
        // to three rows count as near the tip, for example load 100 and target 102.
        near = target >= load && target - load <= e->near_tip_limit && (c ? load >= c : target - load < 3);
    }
    d->ep = {epoch, mismatch, load, target, slot, (uint8_t)!follower, (uint8_t)follower, near, 0};
    engine_reset(e);
    e->state = 1;
    // Seals before anything is sent, so a span the engine refuses is never announced to the peers.
    if (!engine_seal(e, load, target)) {
        knet_rb_log(d, "RB %s refused epoch=%u span=%u..%u slot=%d — engine would not seal the span",
                    follower ? "follow" : "episode", epoch, load, target, slot);
        clear_episode(d);
        return false;
    }
    knet_link_session *link = knet_rb_link(d);
    // The BEGIN goes ahead of the rows so that a peer can usually open the episode first. A
    // follower has nothing to announce, but stamps the time so that its first question waits a
    // full gap.
    if (!follower) send_begin(d, link, mismatch, near);
    else d->begin_sent_ms = knet_rb_now(d);
    d->heard_mask = d->loaded_mask = 0;
    send_seal_rows(d, link);
    d->tip_extends = d->extended_here = 0;
    d->post_mask = d->commit_mask = d->baseline_mask = d->baseline_sent = 0;
    d->prefix_logged = 0;
    set_stage(d, KNET_RB_SEALING);
    d->episodes++;
    if (follower) d->opened_follower++;
    else d->opened_initiator++;
    // Comes last, when the stage, the masks and the sealed span are all in place for the early
    // messages.
    if (follower) take_early(d);
    knet_rb_log_rbe(d,
                    "rbe: RESIM episode #%u %s slot=%d mismatch=%u load=%u target=%u (rewind %u frames, "
                    "replay %u) epoch=%u",
                    d->episodes, follower ? "follower" : "initiator", slot, mismatch, load, target,
                    load < d->sim ? d->sim - load : 0, target - load + 1, epoch);
    return true;
}

}  // namespace

// Opens as initiator. Load, target and epoch are passed as zeros because begin_episode works them
// out itself on this path.
bool knet_rb_open_episode(knet_rb_driver *d, uint32_t tick, int seat) {
    return begin_episode(d, tick, seat, false, 0, 0, 0, 0);
}

void knet_rb_deferred_step(knet_rb_driver *d, knet_link_session *) {
    knet_rb_deferred &f = d->deferred;
    if (!f.active) return;
    uint32_t now = knet_rb_now(d);
    // Reaching the load tick is enough, since the live state at sim == load can serve as the
    // snapshot.
    if (d->stage == KNET_RB_IDLE && d->sim >= f.load) {
        knet_rb_log(d, "RB follow resumed epoch=%u after %u ms — our sim=%u reached load=%u", f.epoch,
                    now - f.since_ms, d->sim, f.load);
        // Cleared before the call, because take_early asks may_come, which would treat this epoch
        // as still awaited and keep entries that ought to go.
        f.active = 0;
        begin_episode(d, f.mismatch, f.slot, true, f.load, f.target, f.epoch, f.flags);
        return;
    }
    // Gives up after half the episode time-out, so the refusal can reach an initiator with the
    // same setting before its own wait runs out.
    if (now - f.since_ms < d->episode_timeout_ms / 2) return;
    knet_rb_log(d,
                "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick: our sim=%u did "
                "not reach it within %u ms; NACK at frontier=%u",
                f.epoch, f.load, f.target, d->sim, d->episode_timeout_ms / 2, confirmed(d));
    f.active = 0;
    send_nack(d, f.epoch, f.mismatch, f.load, confirmed(d), f.slot, true);
}

// ---- [SECTION] Messages ------------------------------------------------

namespace {

// Remembers the last 32 epochs at most. An epoch pushed out of the ring is still checked by its
// serial in begin_received.
bool begin_seen(const knet_rb_driver *d, uint32_t epoch) {
    uint32_t seen = d->seen_count < 32 ? d->seen_count : 32;
    for (uint32_t i = 0; i < seen; i++)
        if (d->seen[i] == epoch) return true;
    return false;
}

void remember_begin(knet_rb_driver *d, uint32_t epoch) {
    if (!begin_seen(d, epoch)) d->seen[d->seen_count++ % 32] = epoch;
}

void begin_received(knet_rb_driver *d, knet_link_session *link, uint32_t epoch, uint32_t mismatch,
                    uint32_t load, uint32_t target, int32_t slot, uint8_t flags) {
    // An observer takes no part, so it neither follows nor refuses.
    if (!plays(d)) {
        if (!(flags & 2))
            knet_rb_log(d, "RB observer ignores episode epoch=%u (seat %d) — lockstep, nothing to correct",
                        epoch, (int)(epoch & 7));
        return;
    }
    const uint32_t seat = epoch & 7, serial = epoch >> 3;
    // The epoch names the seat that opened the episode: a remote seat, or
    // this one when a follower extends an episode we opened.
    const bool opened_here = (int)seat == own_slot(d);
    // An epoch of ours can come back only as a tip-extend made by a follower. Any other BEGIN must
    // be from a seat that plays remotely.
    if (opened_here ? !(flags & 2) : !((knet_rb_remote_seats(d) >> seat) & 1)) return;
    if (flags & 2) {
        // Our episode already reaches that far: a repeated tip-extend, whose
        // sender lacks rows of ours.
        if (d->stage != KNET_RB_IDLE && epoch == d->ep.epoch && target <= d->ep.target) {
            send_seal_rows(d, link);
            return;
        }
        // A running replay can't be lengthened halfway, so in that stage the request falls through
        // to the NACK below.
        if (d->stage != KNET_RB_IDLE && d->stage != KNET_RB_REPLAYING && epoch == d->ep.epoch) {
            if (!knet_rb_tip_extend(d, target, slot, false))
                knet_rb_abort(d, 0, "cannot follow peer tip-extend");
            return;
        }
        if (d->deferred.active && epoch == d->deferred.epoch) {
            if (target > d->deferred.target) {
                knet_rb_log(d, "RB follow deferred epoch=%u tip-extended %u→%u while we wait for load=%u",
                            epoch, d->deferred.target, target, d->deferred.load);
                // The follow has not started, so the longer target is simply noted and the whole
                // span is sealed when sim reaches the load tick.
                d->deferred.target = target;
            }
            return;
        }
        knet_rb_log(d, "RB tip-extend declined epoch=%u target=%u — we are %s%s", epoch, target,
                    knet_rb_stage_name(d->stage),
                    d->stage != KNET_RB_IDLE && epoch != d->ep.epoch ? " on another epoch" : "");
        // Not kept for repeats, because this refuses the extend and not the episode's own BEGIN.
        send_nack(d, epoch, mismatch, load, confirmed(d), slot, false);
        return;
    }
    // A BEGIN seen before never opens anything. The repeat only shows that our answer may be lost,
    // so the kept refusal or our rows go out again.
    if (begin_seen(d, epoch)) {
        uint32_t kept = d->nack_count < 16 ? d->nack_count : 16;
        for (uint32_t k = 0; k < kept; k++) {
            const knet_rb_nack &n = d->nacks[k];
            if (n.epoch == epoch) send_nack(d, n.epoch, n.mismatch, n.load, n.frontier, n.slot, false);
        }
        // Our rows may have been lost on the way: the initiator asks again.
        if (d->stage != KNET_RB_IDLE && d->ep.follower && d->ep.epoch == epoch) send_seal_rows(d, link);
        return;
    }
    remember_begin(d, epoch);
    // Raised before the decision below, so even a refused BEGIN makes older ones from that seat
    // count as stale.
    if (serial > d->high_serial[seat]) {
        d->high_serial[seat] = serial;
    } else if (serial < d->high_serial[seat]) {
        knet_rb_log(d,
                    "RB follow refused epoch=%u — it arrived after a newer BEGIN from seat %u; NACK at "
                    "frontier=%u",
                    epoch, seat, confirmed(d));
        send_nack(d, epoch, mismatch, load, confirmed(d), slot, true);
        return;
    }
    if (d->stage != KNET_RB_IDLE) {
        const uint32_t ours = d->ep.epoch & 7, our_serial = d->ep.epoch >> 3;
        // The lower seat number wins, which all seats can judge from the epoch alone. While
        // following seat 1, a BEGIN from seat 2 is refused, one from seat 0 takes over, and a
        // newer one from seat 1 replaces its older episode.
        if (seat > ours || (seat == ours && (d->ep.initiator || serial <= our_serial))) {
            knet_rb_log(d, "RB follow refused epoch=%u — busy in %s (ours epoch=%u); NACK at frontier=%u",
                        epoch, knet_rb_stage_name(d->stage), d->ep.epoch, confirmed(d));
            send_nack(d, epoch, mismatch, load, confirmed(d), slot, true);
            return;
        }
        if (seat == ours) {
            knet_rb_log(d, "RB follow released epoch=%u in %s — seat %d has opened epoch=%u, so it is over there",
                        d->ep.epoch, knet_rb_stage_name(d->stage), (int)seat, epoch);
            d->end_reason = "its initiator opened the next episode";
        } else {
            if (d->ep.follower)
                knet_rb_log(d,
                            "RB follow switched epoch=%u → epoch=%u — the lower seat's episode wins, "
                            "and seat %d will yield to it too",
                            d->ep.epoch, epoch, (int)ours);
            d->end_reason = "yielded to a peer BEGIN";
            // Our BEGIN may still be on its way to a seat that has finished
            // the winning episode by then: the abort keeps it from following
            // an episode no one runs any more (class 0: no cooldown).
            if (d->ep.initiator) {
                if (link) knet_link_send_rb_sync(link, d->ep.epoch, 0, d->sim, 0, (uint8_t)d->ep.slot, 2, 0);
                d->aborted[d->aborted_count++ % 8] = {d->ep.epoch, 0, knet_rb_now(d), d->ep.slot};
            }
        }
        // If we were in the middle of a replay, this restores the live tip first, so the winning
        // episode starts from the proper state.
        clear_episode(d);
    }
    if (d->deferred.active) {
        const uint32_t dseat = d->deferred.epoch & 7, dserial = d->deferred.epoch >> 3;
        if (epoch == d->deferred.epoch) return;
        // The waiting follow is defended by the same rule as a running episode: only a lower seat,
        // or a newer serial of the same seat, displaces it.
        if (seat > dseat || (seat == dseat && serial <= dserial)) {
            knet_rb_log(d,
                        "RB follow refused epoch=%u — busy waiting to follow epoch=%u (its seat is "
                        "lower); NACK at frontier=%u",
                        epoch, d->deferred.epoch, confirmed(d));
            send_nack(d, epoch, mismatch, load, confirmed(d), slot, true);
            return;
        }
        knet_rb_log(d,
                    "RB follow refused epoch=%u span=%u..%u — superseded by epoch=%u before we "
                    "reached its load tick; NACK at frontier=%u",
                    d->deferred.epoch, d->deferred.load, d->deferred.target, epoch, confirmed(d));
        // The initiator we drop still counts on us, and the NACK ends its episode without a
        // time-out.
        send_nack(d, d->deferred.epoch, d->deferred.mismatch, d->deferred.load, confirmed(d),
                  d->deferred.slot, true);
        d->deferred.active = 0;
    }
    // The load tick lies in our future, so there is no state to rewind to yet. The BEGIN is kept,
    // and knet_rb_deferred_step follows it or gives up.
    if (d->sim < load && mismatch != 0 && d->stage == KNET_RB_IDLE) {
        d->deferred = {1, epoch, mismatch, load, target, slot, flags, knet_rb_now(d)};
        d->follows_waited++;
        knet_rb_log(d,
                    "RB follow deferred epoch=%u span=%u..%u — our sim=%u has not reached the load "
                    "tick; following when it does",
                    epoch, load, target, d->sim);
        return;
    }
    begin_episode(d, mismatch, slot, true, load, target, epoch, flags);
}

}  // namespace

void knet_rb_episode_sync(knet_rb_driver *d, knet_link_session *link, int sender, uint32_t epoch,
                          uint32_t mismatch, uint32_t load, uint32_t target, uint8_t slot,
                          uint8_t kind, uint8_t flags) {
    // A negative seat means the sender takes no part in the match, and nothing it sends here has
    // any effect.
    int seat = knet_rb_sender_seat(d, sender);
    if (seat < 0 || !d->episode) return;
    const bool ours = d->stage != KNET_RB_IDLE && epoch == d->ep.epoch;
    switch (kind) {
        case 0:
            if (!ours) return;
            // The target field holds the refusing seat's frontier. It may only lower ours, as a
            // peer can show that less is confirmed than we thought, but not more.
            if (target < d->episode->confirmed_through) d->episode->confirmed_through = target;
            knet_rb_abort(d, 0, "peer NACK");
            return;
        case 1: begin_received(d, link, epoch, mismatch, load, target, slot, flags); return;
        case 2:
            if (d->deferred.active && epoch == d->deferred.epoch) {
                knet_rb_log(d,
                            "RB follow refused epoch=%u span=%u..%u — its initiator aborted it (class "
                            "%u) before we reached its load tick",
                            epoch, d->deferred.load, d->deferred.target, mismatch);
                d->deferred.active = 0;
                return;
            }
            // An abort can overtake the BEGIN it belongs to. Noting the epoch as seen keeps that
            // BEGIN from opening an episode that is over.
            if (!ours) {
                // Its BEGIN may come after it: it is then taken as seen.
                remember_begin(d, epoch);
                return;
            }
            knet_rb_log(d, "RB episode dropped by peer epoch=%u load=%u target=%u class=%u (peer aborted)",
                        epoch, d->ep.load, d->ep.target, mismatch);
            d->end_reason = "peer aborted";
            // Clears without going through knet_rb_abort, which would send the abort back to the
            // seat it came from.
            clear_episode(d);
            // The mismatch field holds the abort class. Class 0 ends the cooldown on the current
            // tick, so a new episode may open straight away.
            d->cooldown_until = mismatch ? cooldown_end(d) : d->sim;
            return;
        case 3:
            // Commits are noted even when the episode is no longer ours. knet_rb_episode_post
            // reads them to avoid answering a seat that has committed too.
            if (epoch != d->commits_epoch || target != d->commits_target) {
                d->commits_epoch = epoch;
                d->commits_target = target;
                d->commits_heard = 0;
            }
            d->commits_heard |= 1u << seat;
            if (!ours || d->stage != KNET_RB_TIPHOLD) return;
            d->commit_mask |= 1u << seat;
            // Once each remote seat has committed, nobody can still need our POST, so the tip-hold
            // ends before its runway is spent.
            if ((d->commit_mask & knet_rb_remote_seats(d)) == knet_rb_remote_seats(d)) {
                d->end_reason = "every peer committed";
                clear_episode(d);
            }
            return;
        default: return;
    }
}

void knet_rb_episode_chunk(knet_rb_driver *d, int sender, uint32_t epoch, uint32_t load,
                           uint32_t target, uint8_t seat, uint32_t offset, knet_rb_row *rows,
                           uint32_t count) {
    // A chunk carries the rows of the seat that sent it, and of no other.
    if (!d->episode || knet_rb_sender_seat(d, sender) != (int)seat || seat >= d->episode->seats) return;
    // Capped to one chunk's worth, as the count bounds the loop below and the copy into the early
    // buffer.
    if (count > (uint32_t)KNET_MAX_SEAL_ROWS) count = KNET_MAX_SEAL_ROWS;
    if (d->host.normalize_row)
        for (uint32_t k = 0; k < count; k++) d->host.normalize_row(d->host.user, seat, &rows[k]);
    if (d->stage != KNET_RB_IDLE && epoch == d->ep.epoch) {
        // A chunk with a different load tick would put its rows at the wrong ticks, so it is
        // ignored.
        if (load == d->ep.load && engine_add(d->episode, target, seat, offset, rows, count))
            d->heard_mask |= 1u << seat;
        return;
    }
    // answer_aborted comes first because it also sends the abort again. Chunks for episodes that
    // can no longer start are not buffered, which keeps room for those that can.
    if (answer_aborted(d, (int)seat, epoch) || !may_come(d, epoch)) return;
    knet_rb_early_chunk *slot = nullptr, *oldest = nullptr, *same = nullptr;
    uint32_t held = 0;
    for (knet_rb_early_chunk &c : d->early_chunks) {
        if (!c.used) {
            if (!slot) slot = &c;
            continue;
        }
        held++;
        // The used field doubles as an arrival number: 0 marks a free slot and the smallest value
        // is the oldest chunk.
        if (!oldest || c.used < oldest->used) oldest = &c;
        if (c.epoch == epoch && c.seat == seat && c.load == load && c.offset == offset) same = &c;
    }
    // A chunk sent again (its BEGIN re-sent, or the datagram duplicated)
    // takes the place of the one held: repeats of one chunk must not push
    // the other chunks out.
    if (same) slot = same;
    // Without a free slot all of them are in use, so oldest is certainly set here.
    if (!slot) {
        knet_rb_log(d,
                    "RB SEAL_ROWS epoch=%u held early, but the buffer is full (%u chunks) — the "
                    "oldest (epoch=%u) is dropped",
                    epoch, held, oldest->epoch);
        slot = oldest;
    }
    slot->used = ++d->early_chunk_count;
    slot->epoch = epoch;
    slot->load = load;
    slot->target = target;
    slot->offset = offset;
    slot->count = count;
    slot->seat = seat;
    memcpy(slot->rows, rows, sizeof(knet_rb_row) * count);
}

namespace {

// Compares the baselines held with ours (the mask empties as they are
// taken): false when a fork aborted the episode.
bool check_baselines(knet_rb_driver *d) {
    // Runs from load_and_replay for baselines that came before our load, and from the message
    // handler for later ones. On false the episode is already cleared, so the caller must not
    // touch it further.
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((d->baseline_mask >> seat) & 1)) continue;
        // Taking the bit away first means a digest is judged only once, even though this runs
        // again for each new arrival.
        d->baseline_mask &= ~(1u << seat);
        bool forced = false;
        // A test switch: with a value of 3, each third comparison is treated as a fork.
        if (d->force_fork > 0 && ++d->force_fork_count % (uint32_t)d->force_fork == 0) {
            knet_rb_log_rbe(d, "rbe: forced fork verdict at load=%u (digests actually agree)", d->ep.load);
            forced = true;
        }
        const uint32_t *peer = d->peer_baseline[seat];
        // Only the first digest decides. The other parts help to name what differs.
        if (!forced && peer[0] == d->local_baseline[0]) continue;
        const char *part = knet_rb_differing_part(d, d->local_baseline, peer);
        d->fork_seen = 1;
        d->fork_tick = d->ep.load;
        d->fork_local = d->local_baseline[0];
        d->fork_peer = peer[0];
        d->fork_partition = part;
        d->desyncs++;
        // The cap moves only downwards here. Seats that disagree at the load tick would disagree
        // again from the same snapshot, so the next episode has to start earlier.
        if (!d->fork_cap || d->ep.load < d->fork_cap) {
            d->fork_cap = d->ep.load;
            knet_rb_log(d, "RB fork cap — next load must be < %u", d->fork_cap);
        }
        knet_rb_log(d, "RB BASELINE FORK tick=%u partition=%s local=%08x peer=%08x", d->ep.load, part,
                    d->local_baseline[0], peer[0]);
        enter_lockstep(d, "baseline fork");
        knet_rb_abort(d, 1, "baseline digest fork");
        return false;
    }
    return true;
}

}  // namespace

void knet_rb_episode_baseline(knet_rb_driver *d, int sender, uint32_t epoch, uint32_t load,
                              const uint32_t digests[4]) {
    int seat = knet_rb_sender_seat(d, sender);
    if (d->stage != KNET_RB_IDLE && epoch == d->ep.epoch && load == d->ep.load) {
        if (seat < 0) {
            knet_rb_log(d, "RB BASELINE from seat %d ignored — that seat takes no part in this match", sender);
            return;
        }
        memcpy(d->peer_baseline[seat], digests, sizeof d->peer_baseline[seat]);
        d->baseline_mask |= 1u << seat;
        d->heard_mask |= 1u << seat;
        d->loaded_mask |= 1u << seat;
        // Until baseline_sent is set, local_baseline may be from an earlier load, so the digest
        // just waits in its mask.
        if (d->baseline_sent) check_baselines(d);
        return;
    }
    if (seat < 0 || answer_aborted(d, seat, epoch) || !may_come(d, epoch)) return;
    knet_rb_log(d, "RB BASELINE epoch=%u arrived before its BEGIN — held for it", epoch);
    // One baseline is held per seat, and a later one overwrites it.
    d->early_base_mask |= 1u << seat;
    d->early_base_epoch[seat] = epoch;
    d->early_base_load[seat] = load;
    memcpy(d->early_base[seat], digests, sizeof d->early_base[seat]);
}

void knet_rb_episode_post(knet_rb_driver *d, int sender, uint32_t epoch, uint32_t target,
                          uint32_t digest) {
    int seat = knet_rb_sender_seat(d, sender);
    if (d->stage != KNET_RB_IDLE && epoch == d->ep.epoch) {
        if (seat < 0) {
            knet_rb_log(d, "RB POST from seat %d ignored — that seat takes no part in this match", sender);
            return;
        }
        d->peer_post[seat] = digest;
        d->peer_post_target[seat] = target;
        d->post_mask |= 1u << seat;
        d->heard_mask |= 1u << seat;
        // A POST for a different target says nothing about whether that seat holds the rows of our
        // present span.
        if (target == d->ep.target) d->loaded_mask |= 1u << seat;
        // A POST for another target: its tip-extend or ours was lost on the
        // way. The longer span wins: we extend to it, or repeat ours.
        if (target > d->ep.target && d->stage != KNET_RB_REPLAYING) {
            if (!knet_rb_tip_extend(d, target, d->ep.slot, false))
                knet_rb_abort(d, 0, "cannot follow peer tip-extend");
            return;
        }
        // The peer replayed a shorter span than ours. Our extend is repeated so that it lengthens
        // its span and replays again.
        if (target < d->ep.target && d->stage == KNET_RB_VERIFYING)
            send_begin(d, knet_rb_link(d), d->extended_here ? d->extend_tick : d->ep.target,
                       (uint8_t)(d->ep.near_tip | 2));
        if (d->stage == KNET_RB_VERIFYING && d->post_pending) {
            uint32_t sample = knet_rb_now(d) - d->post_sent_ms;
            // A moving average with a weight of one quarter for the new sample: 100 ms held and 60
            // ms measured give (60 + 300) / 4 = 90. The first sample is taken as it is.
            if (sample <= RTT_SAMPLE_MAX_MS) d->rtt_ms = d->rtt_ms ? (sample + 3 * d->rtt_ms) / 4 : sample;
            // Only the first POST that arrives after ours is timed. Later ones would add the
            // waiting of slower seats.
            d->post_pending = 0;
        }
        return;
    }
    // A peer still verifying an episode we have committed did not get our
    // POST, and waits for it until its time-out unless we answer; by then
    // we may have committed newer episodes, so the last few are kept. A
    // seat that has committed that span too sends its POST again as well (from
    // its tip-hold, or as such an answer): answering every POST would have the
    // seats answer one another without end, and with three seats each
    // answer reaching two seats doubles the traffic at every round. So a
    // seat whose commit came is not answered, nobody after the time a
    // verifier waits, and each seat at most once per re-send gap.
    if (seat >= 0 && epoch) {
        const uint32_t kept = d->committed_count < 8 ? d->committed_count : 8;
        for (uint32_t i = 0; i < kept; i++) {
            const knet_rb_committed &c = d->committed[i];
            if (c.epoch != epoch || c.target != target) continue;
            const uint32_t now = knet_rb_now(d);
            if ((d->commits_epoch == epoch && d->commits_target == target && (d->commits_heard >> seat) & 1) ||
                now - c.ms >= d->episode_timeout_ms ||
                (d->post_answered[seat] && now - d->post_answered_ms[seat] < resend_gap(d)))
                return;
            d->post_answered[seat] = 1;
            d->post_answered_ms[seat] = now;
            if (knet_link_session *link = knet_rb_link(d))
                knet_link_send_rb_post(link, epoch, target, c.post, 0, 1);
            return;
        }
    }
    if (seat < 0 || answer_aborted(d, seat, epoch) || !may_come(d, epoch)) return;
    knet_rb_log(d, "RB POST epoch=%u arrived before its BEGIN — held for it", epoch);
    d->early_post_mask |= 1u << seat;
    // Target and digest are kept together, so that a POST for a span that was later extended can
    // be recognized and thrown out in advance_verifying.
    d->early_post_epoch[seat] = epoch;
    d->early_post_target[seat] = target;
    d->early_post_digest[seat] = digest;
}

// ---- [SECTION] Load, replay, verify and commit -------------------------

namespace {

// The sealed rows of a replayed tick, also kept as the seats' real rows.
bool replay_rows(knet_rb_driver *d, uint32_t tick) {
    // Fills d->rows for one tick, ready to publish. On false the episode has been aborted and the
    // tip restored, so callers return at once.
    const int32_t seats = knet_rb_seats(d);
    for (int seat = 0; seat < seats; seat++) {
        knet_rb_row row;
        if (!engine_row(d->episode, (uint32_t)seat, tick, &row)) {
            d->failed_replay_seat = seat;
            const knet_rb_episode *e = d->episode;
            char why[160];
            snprintf(why, sizeof why,
                     "sealed row missing mid-replay: slot=%d tick=%u (span %u..%u, seal_base=%u span_len=%u)",
                     seat, tick, d->ep.load, d->ep.target, e->seal_base, e->rows_sealed);
            knet_rb_abort(d, 1, why);
            return false;
        }
        if (d->host.normalize_row) d->host.normalize_row(d->host.user, seat, &row);
        row.tick = tick;
        row.present = 1;
        // Marked real before it is stored, so the history replaces its earlier guess with the
        // input that was truly replayed.
        row.predicted = 0;
        knet_rb_history_store(&d->history, seat, &row);
        d->rows[seat] = row;
    }
    return true;
}

void keep_replay_digest(knet_rb_driver *d, uint32_t tick) {
    uint32_t i = tick - d->ep.load;
    if (i >= KNET_RB_SPAN) return;
    // Must be taken right after the tick has run, as the digest describes the state that tick
    // leaves. The slot is the offset from the load tick: tick 103 of an episode loaded at 100 goes
    // to index 3.
    d->replay_digest[i] = d->host.digest_master(d->host.user);
    d->replay_mask |= 1ull << i;
}

void enter_verifying(knet_rb_driver *d, knet_link_session *link) {
    // The engine stands right after the target tick here, so this digest covers the whole replay,
    // and peers on the same target must arrive at the same value.
    d->local_post = d->host.digest_master(d->host.user);
    // commit grants a tip-hold only in this state.
    d->episode->state = 4;
    send_post(d, link);
    d->post_sent_ms = d->post_resent_ms = knet_rb_now(d);
    d->post_pending = 1;
    set_stage(d, KNET_RB_VERIFYING);
}

void finish_replay(knet_rb_driver *d, knet_link_session *link) {
    const uint32_t load = d->ep.load, target = d->ep.target;
    // Digests are published only now. Had the replay broken off, peers would have received values
    // for a timeline that was then undone.
    for (uint32_t i = 0; i < KNET_RB_SPAN && load + i <= target; i++) {
        if (!((d->replay_mask >> i) & 1)) continue;
        knet_rb_digest_local(d, load + i, d->replay_digest[i]);
        if (link) knet_link_send_tick_digest(link, load + i, d->replay_digest[i]);
    }
    if (target - load < KNET_RB_HISTORY)
        for (uint32_t t = load; t <= target; t++) {
            knet_rb_correction &c = d->corrections[t % KNET_RB_HISTORY];
            // The replay has settled the corrections inside the span. Slots are shared by ticks
            // that fall on the same remainder, so the tick is checked before one is freed.
            if (c.seat >= 0 && c.tick == t) c.seat = -1;
        }
    if (d->replay_open) {
        d->replay_open = 0;
        d->host.resim_end(d->host.user);
    }
    // Snapshots past the target stem from the mispredicted run, and a later load from one would
    // bring the wrong state back.
    d->host.snap_drop_after(d->host.user, target);
    // From here the replayed state is the live one, and leave_replay must not put the old tip over
    // it.
    d->tip_saved = 0;
    // A replay through tick 109 leaves 110 as the next to run. The link is told as well, so that
    // both count from the same tick.
    d->sim = target + 1;
    if (link) knet_link_set_tick(link, d->sim);
    enter_verifying(d, link);
}

void load_and_replay(knet_rb_driver *d, knet_link_session *link) {
    knet_rb_episode *e = d->episode;
    e->state = 2;
    // The live state is saved under sim before the load overwrites it, since an abort during the
    // replay depends on this copy.
    d->tip_tick = d->sim;
    if (!d->host.snap_save(d->host.user, d->sim)) {
        knet_rb_abort(d, 3, "could not save the live tip before the baseline load");
        return;
    }
    if (!d->host.snap_load(d->host.user, d->ep.load)) {
        knet_rb_abort(d, 3, "no snapshot at load tick");
        return;
    }
    // Set only after the load has succeeded. In the two failures above the engine still holds the
    // live state, so the abort has nothing to restore.
    d->tip_saved = 1;
    d->replay_mask = 0;
    if (link) {
        d->host.digest_parts(d->host.user, d->local_baseline);
        knet_link_send_rb_baseline(link, d->ep.epoch, d->ep.load, d->local_baseline[0], d->local_baseline[1],
                                   d->local_baseline[2], d->local_baseline[3]);
        d->baseline_sent = 1;
        // Baselines that arrived before our load are compared now. On a fork the episode is
        // already aborted and the replay must not start.
        if (!check_baselines(d)) return;
    }
    e->state = 3;
    d->host.resim_begin(d->host.user);
    d->replay_open = 1;
    // With shape 1 the replay is spread over the host's own ticks through knet_rb_replay_admit and
    // knet_rb_replay_after_tick. Otherwise the whole span runs below within this call.
    if (d->cfg.replay_shape == 1) {
        d->replay_cursor = d->ep.load;
        set_stage(d, KNET_RB_REPLAYING);
        return;
    }
    const int32_t seats = knet_rb_seats(d);
    for (uint32_t t = d->ep.load; t <= d->ep.target; t++) {
        // Saved before the tick runs, which overwrites the snapshot of the mispredicted run with
        // the corrected state.
        if (knet_rb_snapshot_due(d, t)) d->host.snap_save(d->host.user, t);
        if (!replay_rows(d, t)) return;
        d->host.publish(d->host.user, t, d->rows, seats, 1);
        if (!d->host.run_tick(d->host.user, t)) {
            char why[128];
            snprintf(why, sizeof why, "host run_tick failed mid-replay at tick=%u (span %u..%u)", t, d->ep.load,
                     d->ep.target);
            knet_rb_abort(d, 1, why);
            return;
        }
        keep_replay_digest(d, t);
        d->resim_ticks++;
    }
    finish_replay(d, link);
}

void commit(knet_rb_driver *d, knet_link_session *link) {
    knet_rb_episode *e = d->episode;
    // Copied because clear_episode may wipe d->ep below, while the commit message at the end still
    // needs its fields.
    const knet_rb_open ep = d->ep;
    if (ep.target > e->confirmed_through) e->confirmed_through = ep.target;
    if (d->fork_cap) {
        knet_rb_log(d, "RB fork cap lifted (episode %u committed through %u)", d->episodes, ep.target);
        // The seats have agreed on a replayed span, so loads no longer have to stay below the old
        // fork.
        d->fork_cap = 0;
    }
    for (knet_rb_chain &c : d->chains) knet_rb_chain_reset(&c, ep.target);
    rbe_cushion_enter();
    // Lets knet_rb_episode_post answer a peer that still lacks our POST, even after newer episodes
    // have come.
    d->committed[d->committed_count++ % 8] = {ep.epoch, ep.target, d->local_post, knet_rb_now(d)};
    // The state can have dropped from 4 to 3 if a chunk for a longer span arrived during
    // verifying. The episode is then closed without a tip-hold.
    if (e->state == 4 && e->sealed) {
        e->state = 5;
        if (e->sealed_through > e->confirmed_through) e->confirmed_through = e->sealed_through;
        knet_rb_log(d, "RB committed epoch=%u span=%u..%u — tip-hold for %u ticks", ep.epoch, ep.load, ep.target,
                    d->tip_runway);
        d->commit_mask = 0;
        d->tiphold_start = d->sim;
        set_stage(d, KNET_RB_TIPHOLD);
    } else {
        knet_rb_log(d, "RB committed epoch=%u span=%u..%u — no tip-hold (the core refused it); cleared", ep.epoch,
                    ep.load, ep.target);
        e->state = 6;
        clear_episode(d);
    }
    if (link) {
        knet_link_send_rb_sync(link, ep.epoch, ep.mismatch, ep.load, ep.target, (uint8_t)ep.slot, 3, 0);
        knet_link_send_watermark(link, e->confirmed_through);
    }
}

void advance_sealing(knet_rb_driver *d, knet_link_session *link, uint32_t now) {
    bool ready = engine_complete(d->episode);
    if (ready) {
        uint32_t owed = 0;
        int owed_seat = -1;
        // A correction turned up before the load tick after the episode had opened, so our load
        // snapshot is wrong already. Class 0 and the cooldown reset let an episode for the earlier
        // tick open at once.
        if (knet_rb_first_owed(d, &owed, &owed_seat) && owed < d->ep.load) {
            knet_rb_log(d,
                        "RB baseline prefix needs correction tick=%u slot=%d before load=%u -- "
                        "realigning before the baseline load",
                        owed, owed_seat, d->ep.load);
            knet_rb_abort(d, 0, "late correction precedes the baseline");
            // Overwrites the cooldown that the abort has just set, so it has to come after it.
            d->cooldown_until = d->sim;
            return;
        }
        // Checks the ticks between the confirmed frontier and the load, as the load snapshot was
        // built from them. The search starts no further back than the history reaches.
        uint32_t from = confirmed(d) + 1, low = d->sim > KNET_RB_HISTORY ? d->sim - KNET_RB_HISTORY : 0;
        if (from < low) from = low;
        const uint32_t remote = knet_rb_remote_seats(d);
        for (uint32_t t = from; ready && t < d->ep.load; t++)
            for (int seat = 0; seat < KNET_RB_SEATS && ready; seat++) {
                knet_rb_row row;
                // Only a row that is held and still predicted blocks the load. Ticks for which the
                // history has nothing are passed over.
                if (!((remote >> seat) & 1) || !knet_rb_history_get(&d->history, seat, t, &row) || !row.predicted)
                    continue;
                ready = false;
                if (!d->prefix_logged)
                    knet_rb_log(d, "RB baseline prefix waiting epoch=%u tick=%u slot=%d before load=%u",
                                d->ep.epoch, t, seat, d->ep.load);
                d->prefix_logged = 1;
            }
    }
    // Readiness is tested before the time-out, so rows that complete the span at the last moment
    // still count.
    if (ready) {
        load_and_replay(d, link);
        return;
    }
    if (now - d->stage_start_ms >= d->episode_timeout_ms) {
        knet_rb_abort(d, 1, "timed out waiting for peer seal rows");
        return;
    }
    resend_begin(d, link, now);
}

void advance_verifying(knet_rb_driver *d, knet_link_session *link, uint32_t now) {
    const uint32_t remote = knet_rb_remote_seats(d);
    // POSTs for another target were made before an extend, so their bits are dropped and that seat
    // has to send a new one.
    for (int seat = 0; seat < KNET_RB_SEATS; seat++)
        if (((d->post_mask >> seat) & 1) && d->peer_post_target[seat] != d->ep.target)
            d->post_mask &= ~(1u << seat);
    // With no remote seats the mask is 0 and the episode commits on the first poll.
    if ((d->post_mask & remote) == remote) {
        for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
            if (!((remote >> seat) & 1) || d->peer_post[seat] == d->local_post) continue;
            d->desyncs++;
            d->fork_seen = 1;
            d->fork_tick = d->ep.target;
            d->fork_local = d->local_post;
            d->fork_peer = d->peer_post[seat];
            d->fork_partition = "post";
            knet_rb_log(d, "RB POST FORK tick=%u local=%08x peer=%08x", d->ep.target, d->local_post,
                        d->peer_post[seat]);
            enter_lockstep(d, "post fork");
            // The replay has already become the live state, so this abort ends the episode but
            // does not bring back the earlier tip.
            knet_rb_abort(d, 1, "post digest fork");
            return;
        }
        commit(d, link);
        return;
    }
    if (now - d->stage_start_ms >= d->episode_timeout_ms) {
        knet_rb_abort(d, 1, "timed out waiting for peer POST");
        return;
    }
    // A peer may still be sealing for want of our rows, in which case repeating the POST alone
    // would not help it.
    resend_begin(d, link, now);
    resend_post(d, link, now);
}

void advance_tiphold(knet_rb_driver *d, knet_link_session *link, uint32_t now) {
    // With target 500 and a runway of 10, the hold lasts while sim is at most 510 and ends at 511.
    if (d->ep.target + d->tip_runway < d->sim) {
        d->end_reason = "runway spent";
        clear_episode(d);
        return;
    }
    // The runway counts ticks, which stand still if the simulation does, so the clock is needed as
    // a second limit.
    if (now - d->stage_start_ms >= d->episode_timeout_ms) {
        knet_rb_log(d, "RB tip-hold expired epoch=%u target=%u sim=%u — releasing", d->ep.epoch, d->ep.target,
                    d->sim);
        d->end_reason = "watchdog expired";
        clear_episode(d);
        return;
    }
    resend_post(d, link, now);
}

}  // namespace

// Polls the stages that wait on peers. Replaying is not among them: it moves on with the host's
// ticks through the two functions below.
void knet_rb_advance_episode(knet_rb_driver *d, knet_link_session *link) {
    if (!d->episode) return;
    uint32_t now = knet_rb_now(d);
    switch (d->stage) {
        case KNET_RB_SEALING: advance_sealing(d, link, now); return;
        case KNET_RB_VERIFYING: advance_verifying(d, link, now); return;
        case KNET_RB_TIPHOLD: advance_tiphold(d, link, now); return;
        default: return;
    }
}

// First half of a spread-out replay tick, valid only in the replaying stage, where replay_cursor
// is set. It returns 2 with the rows published for the host to run, or 0 when a missing row has
// aborted the episode.
int32_t knet_rb_replay_admit(knet_rb_driver *d) {
    const uint32_t tick = d->replay_cursor;
    if (knet_rb_snapshot_due(d, tick)) d->host.snap_save(d->host.user, tick);
    if (!replay_rows(d, tick)) return 0;
    d->host.publish(d->host.user, tick, d->rows, knet_rb_seats(d), 1);
    d->last_admit = 2;
    return 2;
}

void knet_rb_replay_after_tick(knet_rb_driver *d) {
    if (d->stage != KNET_RB_REPLAYING) return;
    // The digest is stored under the tick that has just run, so it must come before the cursor
    // moves on.
    keep_replay_digest(d, d->replay_cursor);
    d->replay_cursor++;
    d->resim_ticks++;
    if (d->replay_cursor > d->ep.target) finish_replay(d, knet_rb_link(d));
}

// Lengthens the open episode instead of opening another, then sends it back to sealing so that the
// whole span is replayed from the same load tick. On false nothing has been changed, and the
// caller decides whether to abort.
bool knet_rb_tip_extend(knet_rb_driver *d, uint32_t tick, int seat, bool local) {
    const uint32_t epoch = d->ep.epoch, load = d->ep.load;
    if (local && d->draining) {
        knet_rb_log(d, "RB tip-extend refused epoch=%u tick=%u — draining, so no new work opens", epoch, tick);
        return false;
    }
    if (d->tip_extends >= MAX_TIP_EXTENDS) {
        knet_rb_log(d,
                    "RB tip-extend refused epoch=%u tick=%u — %u already spent on this episode; let it "
                    "commit so a fresh one covers it",
                    epoch, tick, d->tip_extends);
        return false;
    }
    // The replay starts over from the load tick, so its snapshot must still be in the ring even
    // though it was loaded before.
    if (!d->host.snap_has(d->host.user, load)) {
        knet_rb_log(d, "RB tip-extend refused epoch=%u — load snapshot %u has aged out of the ring", epoch, load);
        return false;
    }
    // The target never shrinks, so a tick already inside the span only causes another replay with
    // fresh rows.
    const uint32_t target = tick > d->ep.target ? tick : d->ep.target;
    if (plays(d))
        for (uint32_t t = load; t <= target && t - load < KNET_RB_SPAN; t++) {
            knet_rb_row row;
            // Checked before the engine is touched, so that a missing row of ours can't leave a
            // longer span that no seat can complete.
            if (knet_rb_seal_row(d, own_slot(d), t, &row)) continue;
            knet_rb_log(d, "RB tip-extend refused epoch=%u span=%u..%u — no local row at tick=%u", epoch, load,
                        target, t);
            return false;
        }
    if (!engine_extend(d->episode, target)) return false;
    d->tip_extends++;
    knet_rb_log(d, "RB tip-extend epoch=%u %u→%u tick=%u slot=%d (#%u, %s)", epoch, d->ep.target, target, tick,
                seat, d->tip_extends, local ? "local" : "from peer");
    d->ep.target = target;
    // Decides who repeats the extend when it gets lost: resend_begin sends it from the seat that
    // made it.
    d->extended_here = local;
    d->extend_tick = tick;
    knet_link_session *link = knet_rb_link(d);
    if (local) send_begin(d, link, tick, (uint8_t)(d->ep.near_tip | 2));
    d->local_post = 0;
    // Baselines and POSTs gathered so far belong to the earlier replay. Left set, they could let
    // the longer span pass on old digests.
    d->post_mask = d->commit_mask = d->baseline_sent = d->baseline_mask = 0;
    d->loaded_mask = 0;
    d->episode->state = 1;
    send_seal_rows(d, link);
    d->end_reason = local ? "tip-extend (local)" : "tip-extend (from peer)";
    // Also restarts the time-out, so the extended span gets a full wait of its own.
    set_stage(d, KNET_RB_SEALING);
    return true;
}
