// The drain with which a match ends cleanly: every seat promises, with a
// marker, to open no more episodes, and the drain ends when every peer's
// promise is held (or after 10 s).
#include <cstdio>

#include "net/session/rollback/knet_rb_internal.h"

namespace {

// The drain's state is d->quiesce: 1 while waiting, 2 when finished, 3 when timed out. A host
// request or a peer's marker starts it, and received markers set one bit per seat in q_markers
// (promised) and q_acked (the peer reported holding the markers). knet_rb_advance_quiesce must be
// called repeatedly: it sends our marker only while no episode is open or deferred, and finishes
// once every remote seat's promise is in.
constexpr uint32_t QUIESCE_LIMIT_MS = 10000;
constexpr uint32_t MARKER_MS = 50;
constexpr uint32_t ACK_GRACE_MS = 500;

void send_marker(knet_rb_driver *d, knet_link_session *link, uint32_t now) {
    uint32_t remote = knet_rb_remote_seats(d);
    // With remote seats 6 (binary 110) and q_markers 2, only one promise is held and the marker
    // carries 0; with no remote seats the test passes at once.
    bool all_held = (d->q_markers & remote) == remote;
    if (link) knet_link_send_rb_sync(link, 0, all_held ? 1 : 0, d->sim, 0, (uint8_t)knet_rb_slot(d), 5, 0);
    d->q_marker_sent = 1;
    d->q_marker_ms = now;
}

uint32_t owed_count(const knet_rb_driver *d) {
    uint32_t n = 0;
    for (const knet_rb_correction &c : d->corrections) n += c.seat >= 0;
    return n;
}

}  // namespace

const char *knet_rb_stage_name(uint32_t stage) {
    switch (stage) {
        case KNET_RB_IDLE: return "idle";
        case KNET_RB_SEALING: return "sealing";
        case KNET_RB_REPLAYING: return "replaying";
        case KNET_RB_VERIFYING: return "verifying";
        case KNET_RB_TIPHOLD: return "tiphold";
        default: return "?";
    }
}

void knet_rb_begin_quiesce(knet_rb_driver *d, const char *reason) {
    // Each repeated marker calls this again; the guard keeps the first reason and start time.
    if (!d->running || d->draining) return;
    d->draining = 1;
    d->quiesce = 1;
    d->q_requested_ms = knet_rb_now(d);
    d->q_requested_sim = d->sim;
    d->forced_seat = -1;
    snprintf(d->q_reason, sizeof d->q_reason, "%s", reason && *reason ? reason : "host request");
    knet_rb_log(d,
                "RB quiesce requested at sim=%u (%s) — stage=%s; no new episode or local tip-extend "
                "opens from here, open ones finish, peer BEGINs are still followed",
                d->sim, d->q_reason, knet_rb_stage_name(d->stage));
}

void knet_rb_quiesce_marker(knet_rb_driver *d, int sender, uint32_t held, uint32_t their_sim) {
    int seat = knet_rb_sender_seat(d, sender);
    if (seat < 0) return;
    if (!((d->q_markers >> seat) & 1)) {
        d->q_markers |= 1u << seat;
        knet_rb_log(d, "RB quiesce: seat %d will open no more episodes (its sim=%u, ours=%u)", seat,
                    their_sim, d->sim);
    }
    // Outside the first-marker test, because a peer's first marker may come before it holds all
    // promises and a later one then brings the acknowledgement.
    if (held) d->q_acked |= 1u << seat;
    knet_rb_begin_quiesce(d, "the peer is draining");
}

void knet_rb_advance_quiesce(knet_rb_driver *d, knet_link_session *link, bool peers_present) {
    if (d->quiesce != 1) return;
    // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 10 is 16 ms.
    uint32_t now = knet_rb_now(d), elapsed = now - d->q_requested_ms;
    uint32_t remote = knet_rb_remote_seats(d);
    // Tested before the stage, so an episode that never resolves cannot keep the drain open.
    if (elapsed > QUIESCE_LIMIT_MS) {
        d->quiesce = 3;
        knet_rb_log(d,
                    "RB quiesce TIMED OUT after %u ms at sim=%u — stage=%s, peer markers held %x of "
                    "%x, acknowledged %x. The episode ledger is NOT guaranteed to balance: a peer "
                    "vanished, predates the marker, or an episode never resolved.",
                    elapsed, d->sim, knet_rb_stage_name(d->stage), d->q_markers & remote, remote,
                    d->q_acked & remote);
        return;
    }
    if (d->stage != KNET_RB_IDLE || d->deferred.active) return;
    if (peers_present && (!d->q_marker_sent || now - d->q_marker_ms >= MARKER_MS))
        send_marker(d, link, now);
    if ((d->q_markers & remote) != remote) return;
    if (!d->q_all_held) {
        // Latched once, so the grace below runs from the first moment all promises were held.
        d->q_all_held = 1;
        d->q_all_held_ms = now;
    }
    if (peers_present) {
        // Missing acknowledgements delay the end by at most 500 ms; they do not prevent it.
        if ((d->q_acked & remote) != remote && now - d->q_all_held_ms < ACK_GRACE_MS) return;
        // Sent regardless of MARKER_MS: this marker carries the held flag, which a peer may still
        // be waiting for.
        send_marker(d, link, now);
    }
    d->quiesce = 2;
    knet_rb_log(d,
                "RB quiesced at sim=%u after %u ms (requested at sim=%u: %s) — no episode open here "
                "and every peer has promised to open none. Opened here: %u as initiator, %u as "
                "follower; corrections not opened while draining: %u; still owed: %u; peers "
                "acknowledged %x of %x; follows that waited for their load tick: %u, that took it at "
                "our tip: %u; POSTs re-sent: %u, BEGINs re-sent: %u",
                d->sim, elapsed, d->q_requested_sim, d->q_reason, d->opened_initiator,
                d->opened_follower, d->drain_not_opened, owed_count(d), d->q_acked & remote, remote,
                d->follows_waited, d->follows_at_tip, d->posts_resent, d->begins_resent);
}
