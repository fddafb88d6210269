// Corrections: a predicted row whose real row turned out different is owed
// a replay. The scan finds them, promotes the real rows, and retries or
// gives up the owed ones.
#include "net/session/rollback/knet_rb_classify.h"
#include "net/session/rollback/knet_rb_internal.h"

namespace {

constexpr uint32_t SEAL_SPAN = 64;
constexpr uint32_t RETRY_PAUSE = 30;
constexpr uint32_t RETRIES_IN_PLACE = 3;

bool idle_for_corrections(const knet_rb_driver *d) {
    return d->stage == KNET_RB_IDLE && d->sim >= d->cooldown_until && d->sim >= d->retry_until &&
           !d->draining && !d->deferred.active;
}

// Retries the oldest owed correction: true when the scan ends here.
bool retry_owed(knet_rb_driver *d) {
    uint32_t tick = 0;
    int seat = -1;
    if (!knet_rb_first_owed(d, &tick, &seat)) return false;
    knet_rb_correction &c = d->corrections[tick % KNET_RB_HISTORY];
    uint32_t load, oldest = 0;
    if (!knet_rb_snapshot_at_or_below(d, tick, &load)) {
        d->host.snap_oldest(d->host.user, &oldest);
        knet_rb_log(d,
                    "RB correction LOST tick=%u slot=%d — no snapshot reaches it any more (ring "
                    "oldest=%u). This peer ran that tick on input its owner never sent; unless the "
                    "guest ignored that input, the peers now differ.",
                    tick, seat, oldest);
        c.seat = -1;
        return true;
    }
    uint32_t tip = d->sim - 1;
    if (tip - tick >= SEAL_SPAN) {
        knet_rb_log(d,
                    "RB correction LOST tick=%u slot=%d — replaying it now would re-run %u..%u, more "
                    "than the %u-row seal mask carries. This peer ran that tick on input its owner "
                    "never sent; unless the guest ignored that input, the peers now differ.",
                    tick, seat, tick, tip, SEAL_SPAN);
        c.seat = -1;
        return true;
    }
    // An episode for it that is refused again and again while this seat runs
    // no tick in between (the other seat may lack the snapshot for good)
    // would be opened, refused and opened again every frame, with the match
    // standing still: after a few, live ticks go on for a while first, and
    // the correction is replayed then or reported lost once out of reach.
    if (d->retried_tick == tick && d->retried_at_sim == d->sim) {
        if (++d->retries_in_place >= RETRIES_IN_PLACE) {
            d->retries_in_place = 0;
            d->retry_until = d->sim + RETRY_PAUSE;
            knet_rb_log(d,
                        "RB correction retry paused tick=%u slot=%d — refused %u times while this seat ran no "
                        "tick; live ticks go on until %u",
                        tick, seat, RETRIES_IN_PLACE, d->retry_until);
            return true;
        }
    } else {
        d->retried_tick = tick;
        d->retried_at_sim = d->sim;
        d->retries_in_place = 0;
    }
    knet_rb_log(d, "RB correction retried tick=%u slot=%d — the episode that should have applied it did not commit",
                tick, seat);
    if (!knet_rb_open_episode(d, tick, seat)) d->retry_until = d->sim + RETRY_PAUSE;
    return true;
}

}  // namespace

void knet_rb_scan_corrections(knet_rb_driver *d, knet_link_session *link) {
    if (idle_for_corrections(d) && retry_owed(d)) return;
    uint32_t confirmed = d->episode ? d->episode->confirmed_through : 0;
    uint32_t from = d->sim > KNET_RB_HISTORY ? d->sim - KNET_RB_HISTORY : 0;
    if (confirmed + 1 > from) from = confirmed + 1;
    uint32_t remote = knet_rb_remote_seats(d);
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((remote >> seat) & 1)) continue;
        for (uint32_t t = from; t < d->sim; t++) {
            knet_rb_row predicted;
            if (!knet_rb_history_get(&d->history, seat, t, &predicted) || !predicted.predicted) continue;
            knet_input_sample sample;
            if (knet_link_get_remote_sample(link, seat, rbe_consume_tick(t), &sample) != 1) continue;
            knet_rb_row real = {};
            d->host.decode_sample(d->host.user, seat, &sample, &real);
            real.tick = t;
            real.present = 1;
            real.predicted = 0;
            bool same = real.buttons == predicted.buttons && real.axis_x == predicted.axis_x &&
                        real.axis_y == predicted.axis_y;
            int code = same ? 2 : knet_input_classify(&predicted, &real, 1, nullptr, nullptr);
            knet_rb_history_promote(&d->history, seat, &real);
            if (code > 1) continue;
            rbe_note_mispredict(d->sim - t);
            d->corrections[t % KNET_RB_HISTORY] = {t, (int8_t)seat};
            // A cooldown begun before this correction was owed (its row came
            // late) may outlast the snapshots that reach it: it ends in time.
            if (d->stage == KNET_RB_IDLE && d->sim < d->cooldown_until) {
                const uint32_t end = knet_rb_cooldown_end(d);
                if (end < d->cooldown_until) d->cooldown_until = end;
            }
            if (d->stage == KNET_RB_IDLE && d->sim < d->cooldown_until)
                knet_rb_log(d, "RB correction deferred tick=%u slot=%d — cooldown until %u, re-opened after it",
                            t, seat, d->cooldown_until);
            else if (d->stage == KNET_RB_IDLE && d->deferred.active)
                knet_rb_log(d, "RB correction deferred tick=%u slot=%d — following epoch=%u first, re-opened after it",
                            t, seat, d->deferred.epoch);
            else if (d->stage == KNET_RB_IDLE)
                knet_rb_open_episode(d, t, seat);
            else if (d->stage == KNET_RB_VERIFYING || d->stage == KNET_RB_TIPHOLD)
                knet_rb_tip_extend(d, t, seat, true);
            return;
        }
    }
}
