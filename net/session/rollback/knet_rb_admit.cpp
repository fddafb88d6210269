// Tick admission and after-tick: which guest tick runs now, with which rows,
// and what follows once it has run.
#include <cstring>

#include "net/session/rollback/knet_rb_internal.h"

namespace {

// XORed into the digest of tick 0 by the boot-fork test switch.
constexpr uint32_t BOOT_FORK_MASK = 0x5A5AA5A5u;

const knet_input_sample EMPTY_SAMPLE = {};

// Forced mispredictions start once the boot digests are settled.
bool boot_settled(const knet_rb_driver *d) { return d->boot_settled != 0; }

// The messages waiting in the link, in the order the episodes need them.
void drain_messages(knet_rb_driver *d, knet_link_session *link) {
    uint32_t epoch, mismatch, load, target;
    uint8_t slot, kind, flags;
    while (knet_link_poll_rb_sync(link, &epoch, &mismatch, &load, &target, &slot, &kind, &flags)) {
        int sender = knet_link_last_source(link);
        if (kind == 5) knet_rb_quiesce_marker(d, sender, mismatch, load);
        else if (kind == 6) knet_rb_digest_request_received(d, link, sender, mismatch, slot);
        else if (kind == 4) knet_rb_identity_received(d, sender, mismatch, load, target);
        else knet_rb_episode_sync(d, link, sender, epoch, mismatch, load, target, slot, kind, flags);
    }
    knet_rb_row rows[KNET_MAX_SEAL_ROWS];
    uint16_t count;
    uint32_t offset;
    uint8_t seat;
    while (knet_link_poll_rb_seal_rows(link, &epoch, &load, &target, &seat, &offset, rows, &count))
        knet_rb_episode_chunk(d, knet_link_last_source(link), epoch, load, target, seat, offset, rows, count);
    uint32_t digests[4];
    while (knet_link_poll_rb_baseline(link, &epoch, &load, &digests[0], &digests[1], &digests[2], &digests[3])) {
        // Episodes number their epochs from 8 on: epoch 0 is the boot state.
        if (epoch == 0 && load == 0) knet_rb_boot_parts_received(d, knet_link_last_source(link), digests);
        else knet_rb_episode_baseline(d, knet_link_last_source(link), epoch, load, digests);
    }
    uint32_t digest;
    while (knet_link_poll_rb_post(link, &epoch, &target, &digest, nullptr, nullptr))
        knet_rb_episode_post(d, knet_link_last_source(link), epoch, target, digest);
    uint32_t tick;
    while (knet_link_poll_watermark(link, &tick))
        if (d->episode && tick > d->episode->confirmed_through) d->episode->confirmed_through = tick;
    while (knet_link_poll_tick_digest(link, &tick, &digest))
        knet_rb_digest_received(d, knet_link_last_source(link), tick, digest);
}

// The link's status with, for two or more remote seats, the tip of the
// remote seat furthest behind (or of `only` when it is a seat).
void status_of(const knet_rb_driver *d, knet_link_session *link, int only, knet_link_status *st) {
    knet_link_status_get(link, st);
    uint32_t remote = knet_rb_remote_seats(d);
    if (!remote || !(remote & (remote - 1))) return;
    bool any = false;
    uint32_t low = 0;
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((remote >> seat) & 1) || (only >= 0 && seat != only)) continue;
        uint32_t high = 0;
        if (!knet_link_remote_high_tick(link, seat, &high)) continue;
        if (!any || high < low) low = high;
        any = true;
    }
    if (!any) return;
    st->remote_tick = low;
    st->lead = (int32_t)(low - st->tick);
}

void decoded_row(knet_rb_driver *d, int seat, const knet_input_sample &sample, knet_rb_row *row) {
    *row = knet_rb_row{};
    d->host.decode_sample(d->host.user, seat, &sample, row);
    row->tick = d->sim;
    row->present = 1;
    row->predicted = 0;
    row->pad = 0;
}

void arrived(knet_rb_driver *d, int seat, const knet_input_sample &sample) {
    if (d->host.row_arrived) d->host.row_arrived(d->host.user, seat, d->sim, &sample);
}

// Counts a remote seat once per tick number for the forced-misprediction
// switch: every Nth count makes it the forced seat.
void force_count(knet_rb_driver *d, int seat) {
    if (d->force_mispredict <= 0 || !boot_settled(d) || d->draining) return;
    // A forced row belongs to the tick it was counted at. After a rewind the
    // tick run now has run before, on its real row, and keeps it.
    if (d->forced_seat == seat && d->forced_marker[seat] != d->sim + 1) d->forced_seat = -1;
    // Once per tick number: a tick run again after an episode rewound the
    // tip is not counted again (its row came in time the first time round).
    if (d->forced_marker[seat] >= d->sim + 1) return;
    d->forced_marker[seat] = d->sim + 1;
    if (++d->forced_count % (uint32_t)d->force_mispredict != 0) return;
    d->forced_seat = seat;
    knet_rb_log_rbe(d, "rbe: forced late row slot=%d sim=%u (invent + corrupt)", seat, d->sim);
}

// One remote seat's row of tick `sim`: 1 built, 0 hold the tick.
int remote_row(knet_rb_driver *d, knet_link_session *link, int seat, uint32_t wire,
               knet_rb_row *row, bool *invented) {
    force_count(d, seat);
    if (d->forced_seat == seat && knet_rb_lockstep_now(d)) {
        knet_rb_log_rbe(d, "rbe: injected mispredict cancelled slot=%d sim=%u — lockstep forbids invent",
                        seat, d->sim);
        d->forced_seat = -1;
    }
    knet_input_sample sample;
    bool have = knet_link_get_remote_sample(link, seat, wire, &sample) == 1;
    if (have && d->forced_seat != seat) {
        decoded_row(d, seat, sample, row);
        arrived(d, seat, sample);
        rbe_note_arrival(seat, row);
        return 1;
    }
    knet_link_status st;
    status_of(d, link, seat, &st);
    const char *reason = "";
    if (rbe_invent_decision(seat, d->sim, wire, &st, d->prediction, &reason) == 0) {
        if (!knet_rb_history_predict(&d->history, seat, d->sim, row)) return 0;
        if (d->forced_seat == seat) {
            row->buttons ^= d->cfg.inject_bits ? d->cfg.inject_bits : 64;
            d->forced_seat = -1;
        }
        if (d->host.normalize_row) d->host.normalize_row(d->host.user, seat, row);
        *invented = true;
        return 1;
    }
    if (d->forced_seat == seat && reason && strcmp(reason, "cushion_rebuild") == 0 && have) {
        knet_rb_log_rbe(d,
                        "rbe: injected mispredict cancelled slot=%d sim=%u -- cushion rebuild "
                        "requires real input",
                        seat, d->sim);
        d->forced_seat = -1;
        decoded_row(d, seat, sample, row);
        arrived(d, seat, sample);
        rbe_note_arrival(seat, row);
        return 1;
    }
    return 0;
}

// This seat's input goes out on the console's clock, not only as its ticks
// run: while a tick here waits (for a late row, a full prediction window, an
// episode), the rows of the ticks the console has reached meanwhile are
// sampled and sent as they would have been. Else each seat's wait holds back
// the rows the other needs next, and the two waits feed each other: under 80
// +- 20 ms of latency a match paced 50 ticks a second, under 150 ms 21.
void send_ahead(knet_rb_driver *d, knet_link_session *link) {
    if (d->lockstep || d->refused || d->draining || d->quiesce || !boot_settled(d)) {
        d->console_valid = 0;
        return;
    }
    const uint32_t now = knet_rb_now(d);
    const uint32_t tick_us = d->cfg.tick_us ? d->cfg.tick_us : 16639;
    uint32_t due = d->console_tick + (uint32_t)((uint64_t)(now - d->console_ms) * 1000 / tick_us);
    if (!d->console_valid || (int32_t)(d->sim - due) > 0) {
        d->console_valid = 1;
        d->console_tick = due = d->sim;
        d->console_ms = now;
    }
    // No further ahead than two ticks past where late rows are predicted (nor
    // past the prediction window): rows given ahead are input delay the
    // player feels, and a seat held longer than that starts its clock again
    // from where it stands. Two ticks keep a seat held at its prediction
    // window under 150 ms of latency at the console's pace.
    int32_t window = (int32_t)RBE_LATE_SLACK + 2;
    if (d->prediction < window) window = d->prediction < 1 ? 1 : d->prediction;
    if (due - d->sim > (uint32_t)window) {
        d->console_tick = due = d->sim + (uint32_t)window;
        d->console_ms = now;
    }
    d->console_due = due;
    for (uint32_t t = d->sim + 1; t <= due; t++)
        if (!knet_link_submit_ahead(link, t)) break;
}

int32_t admit_live(knet_rb_driver *d, knet_link_session *link) {
    knet_link_status st;
    status_of(d, link, -1, &st);
    rbe_commit_delay();
    if (d->prediction_follows) {
        const int32_t p = knet_rb_prediction_for_delay(knet_rb_delay(d));
        d->prediction = p > d->prediction_start ? p : d->prediction_start;
    }
    if (!d->own_capture_valid || d->own_capture_tick != d->sim) {
        knet_link_submit_local(link, d->sim);
        d->own_capture_tick = d->sim;
        d->own_capture_valid = 1;
    }
    uint32_t wire = rbe_consume_tick(d->sim);
    if (rbe_pre_admit(d->sim, wire, &st)) return 0;
    if (rbe_take_restart()) {
        // The console's clock starts again with the frame loop's.
        d->console_valid = 0;
        d->pace_restart = 1;
    }

    const int32_t seats = knet_rb_seats(d);
    const int32_t own = knet_rb_slot(d);
    const uint32_t remote = knet_rb_remote_seats(d);
    bool invented = false;
    for (int seat = 0; seat < seats; seat++) {
        knet_rb_row row;
        if ((remote >> seat) & 1) {
            if (!remote_row(d, link, seat, wire, &row, &invented)) return 0;
        } else {
            knet_input_sample sample;
            if (seat == own && knet_link_get_sample(link, seat, wire, &sample)) {
                decoded_row(d, seat, sample, &row);
                arrived(d, seat, sample);
            } else {
                // No own input, or a seat that sits this match out.
                row = knet_rb_row{};
                d->host.neutral_row(d->host.user, seat, &row, &EMPTY_SAMPLE);
                row.tick = d->sim;
                row.present = 1;
                row.predicted = 0;
            }
        }
        knet_rb_history_store(&d->history, seat, &row);
        d->rows[seat] = row;
    }
    rbe_admitted(invented);
    rbe_clear_reason();
    if (knet_rb_snapshot_due(d, d->sim)) d->host.snap_save(d->host.user, d->sim);
    d->host.publish(d->host.user, d->sim, d->rows, seats, 0);
    d->last_admit = 1;
    return 1;
}

}  // namespace

int32_t knet_rb_admit(knet_rb_driver *d) {
    if (!d || !d->running || !d->cfg.session) return 0;
    knet_link_session *link = knet_rb_link(d);
    if (!link) return 0;
    rbe_use(&d->pacing);
    if (d->stage == KNET_RB_REPLAYING) return knet_rb_replay_admit(d);
    if (!knet_link_is_running(link)) {
        if (d->draining) {
            drain_messages(d, link);
            knet_rb_advance_quiesce(d, link, false);
        }
        return 0;
    }
    drain_messages(d, link);
    send_ahead(d, link);
    knet_rb_modset_step(d, link);
    knet_rb_identity_step(d, link);
    knet_rb_digest_requests(d, link);
    knet_rb_deferred_step(d, link);
    knet_rb_scan_corrections(d, link);
    knet_rb_advance_episode(d, link);
    // The peers count as present unless the only one has said goodbye.
    bool present = knet_rb_only_remote(d) < 0 || !knet_link_peer_lost(link, 0);
    knet_rb_advance_quiesce(d, link, present);
    if (d->stage == KNET_RB_IDLE) knet_rb_check_stalls(d);
    if (d->stage == KNET_RB_REPLAYING) return knet_rb_replay_admit(d);
    if (d->stage == KNET_RB_SEALING || d->stage == KNET_RB_VERIFYING) return 0;
    if (d->refused) return 0;
    return admit_live(d, link);
}

void knet_rb_after_tick(knet_rb_driver *d) {
    if (!d || !d->running) return;
    rbe_use(&d->pacing);
    uint32_t kind = d->last_admit;
    d->last_admit = 0;
    if (kind == 2) {
        knet_rb_replay_after_tick(d);
        return;
    }
    if (d->replay_open) return;
    uint32_t digest = d->host.digest_master(d->host.user);
    if (d->sim == 0 && d->force_boot_fork) {
        digest ^= BOOT_FORK_MASK;
        knet_rb_log_rbe(d, "rbe: forced boot fork — publishing %08x for tick 0", digest);
    }
    knet_rb_digest_local(d, d->sim, digest);
    knet_link_session *link = knet_rb_link(d);
    if (link) {
        knet_link_send_tick_digest(link, d->sim, digest);
        d->sim++;
        knet_link_set_tick(link, d->sim);
        knet_rb_identity_step(d, link);
    } else {
        d->sim++;
    }
    if (d->sim >= 130) {
        uint32_t aged = d->sim - 129;
        knet_rb_correction &c = d->corrections[aged % KNET_RB_HISTORY];
        if (c.seat >= 0 && c.tick == aged) {
            knet_rb_log(d,
                        "RB correction LOST tick=%u slot=%d — it aged out of the input history "
                        "before any episode could replay it. This peer ran that tick on input its "
                        "owner never sent; unless the guest ignored that input, the peers now differ.",
                        aged, c.seat);
            c.seat = -1;
        }
    }
    if (d->lockstep_until && d->sim >= d->lockstep_until) {
        knet_rb_log(d, "RB lockstep released at %u — predicting again", d->sim);
        d->lockstep_until = 0;
    }
    knet_rb_after_tick_chains(d);
}
