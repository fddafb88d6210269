// The driver's digest chains: publishing and receiving tick digests, the
// confirmed-through tick, digest requests, chain stalls, the boot digest and
// the refusal of a match.
#include <cstdio>
#include <cstring>

#include "net/session/rollback/knet_rb_internal.h"

namespace {

// Compares the local digest of each tick with the one every remote seat reports, and derives from
// that how far the match is confirmed. Local digests go into the chain of each remote seat and
// received ones only into the sender's chain; after a tick the lowest watermark of those chains
// becomes the confirmed tick. Digests that differ or are missing are asked for again, and a
// difference that lasts is logged or, with several remotes, replayed through an episode. Tick 0 is
// special: its digests are compared before tick 1 may run, and a mismatch normally refuses the
// match.
constexpr uint32_t BOOT_WAIT_MS = 4000;
constexpr uint32_t BOOT_PARTS_WAIT_MS = 800;
constexpr uint32_t BOOT_PARTS_RESEND_MS = 100;
constexpr uint32_t DIGEST_REQUEST_MS = 50;

bool is_remote(const knet_rb_driver *d, int seat) {
    return seat >= 0 && seat < KNET_RB_SEATS && ((knet_rb_remote_seats(d) >> seat) & 1);
}

// knet_rb_digest_local writes the same digest into the chain of each remote seat, so one chain is
// enough to look up our own; callers take the lowest. Gives -1 when no seat is remote.
int lowest_remote(const knet_rb_driver *d) {
    uint32_t set = knet_rb_remote_seats(d);
    for (int seat = 0; seat < KNET_RB_SEATS; seat++)
        if ((set >> seat) & 1) return seat;
    return -1;
}

int remote_count(const knet_rb_driver *d) { return __builtin_popcount(knet_rb_remote_seats(d)); }

}  // namespace

uint32_t knet_rb_now(const knet_rb_driver *d) { return d->host.now_ms(d->host.user); }

int knet_rb_only_remote(const knet_rb_driver *d) {
    return remote_count(d) == 1 ? lowest_remote(d) : -1;
}

// With a single remote seat the sender number is ignored, since nobody else can have sent the
// message. With several it must name a remote seat, else -1 tells the caller to drop the message.
int knet_rb_sender_seat(const knet_rb_driver *d, int sender) {
    int only = knet_rb_only_remote(d);
    if (only >= 0) return only;
    return is_remote(d, sender) ? sender : -1;
}

// Finds the lowest owed tick by scanning the whole array, because its entries sit at tick %
// KNET_RB_HISTORY and are not in tick order. The outputs are written only when it returns true.
bool knet_rb_first_owed(const knet_rb_driver *d, uint32_t *tick, int *seat) {
    bool any = false;
    uint32_t low = d->sim > KNET_RB_HISTORY ? d->sim - KNET_RB_HISTORY : 0;
    for (const knet_rb_correction &c : d->corrections) {
        // A negative seat marks an empty entry. Entries older than the history window or not below
        // sim are passed over here but not cleared.
        if (c.seat < 0 || c.tick < low || c.tick >= d->sim) continue;
        if (!any || c.tick < *tick) {
            *tick = c.tick;
            *seat = c.seat;
            any = true;
        }
    }
    return any;
}

void knet_rb_refuse(knet_rb_driver *d, const char *reason) {
    // The first reason stays: a later refusal neither replaces the text nor asks the host for the
    // lobby a second time.
    if (d->refused) return;
    d->refused = 1;
    snprintf(d->refusal, sizeof d->refusal, "%s", reason);
    knet_rb_log(d,
                "RB match refused (%s) at sim=%u — no further tick is admitted; asking the host to "
                "return to the lobby",
                reason, d->sim);
    d->host.request_return_to_lobby(d->host.user);
}

void knet_rb_digest_received(knet_rb_driver *d, int sender, uint32_t tick, uint32_t digest) {
    int seat = knet_rb_sender_seat(d, sender);
    if (seat < 0) return;
    knet_rb_chain_record_peer(&d->chains[seat], tick, digest);
}

void knet_rb_digest_local(knet_rb_driver *d, uint32_t tick, uint32_t digest) {
    uint32_t set = knet_rb_remote_seats(d);
    for (int seat = 0; seat < KNET_RB_SEATS; seat++)
        if ((set >> seat) & 1) knet_rb_chain_record_local(&d->chains[seat], tick, digest);
}

void knet_rb_digest_requests(knet_rb_driver *d, knet_link_session *link) {
    if (d->stage != KNET_RB_IDLE && d->stage != KNET_RB_TIPHOLD) return;
    uint32_t now = knet_rb_now(d);
    // The flag lets the first request through, when no earlier time is stored. The unsigned
    // difference stays right when the millisecond clock wraps.
    if (d->digest_requested && now - d->digest_request_ms < DIGEST_REQUEST_MS) return;
    d->digest_requested = 1;
    // Stamped before the scan, so even a pass that finds nothing to ask for uses up the 50 ms
    // interval.
    d->digest_request_ms = now;
    const bool several = remote_count(d) >= 2;
    uint32_t set = knet_rb_remote_seats(d);
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((set >> seat) & 1)) continue;
        const knet_rb_chain &c = d->chains[seat];
        uint32_t n = knet_rb_chain_next(&c), ours, theirs;
        // A tick this seat has not run, or has no digest of, gives nothing to compare with.
        if (n >= d->sim || !knet_rb_chain_local(&c, n, &ours)) continue;
        // A missing digest is asked for with several remote seats, and the
        // boot digest always: tick 1 waits for it, and a lost one would leave
        // the match to start unverified after the wait. A different one is
        // asked for again in any case: it may be one the peer sent before an
        // episode rewound it, whose replacement was lost.
        bool ask_missing = several || (n == 0 && !d->boot_settled);
        // With a peer digest in, only a different one is asked for; with none in, only when
        // ask_missing holds. With one remote stuck at n = 5 and no digest from it, ask_missing is
        // false and nothing is sent.
        if (knet_rb_chain_peer(&c, n, &theirs) ? theirs == ours : !ask_missing) continue;
        knet_link_send_rb_sync(link, 0, n, 0, 0, (uint8_t)seat, 6, 0);
    }
}

void knet_rb_digest_request_received(knet_rb_driver *d, knet_link_session *link, int sender,
                                     uint32_t tick, uint8_t slot) {
    // Only the seat the request names answers, and only when the sender resolves to a remote seat.
    if (slot != knet_rb_slot(d) || knet_rb_sender_seat(d, sender) < 0) return;
    int lowest = lowest_remote(d);
    uint32_t digest;
    if (lowest < 0 || tick >= d->sim || !knet_rb_chain_local(&d->chains[lowest], tick, &digest)) return;
    knet_link_send_tick_digest(link, tick, digest);
}

// Times how long each chain has been held at the same unresolved tick. The timer starts when the
// tick is first seen, restarts when another tick takes its place and is dropped when the chain
// resolves.
void knet_rb_check_stalls(knet_rb_driver *d) {
    uint32_t owed_tick = 0;
    int owed_seat = -1;
    bool owed = knet_rb_first_owed(d, &owed_tick, &owed_seat);
    uint32_t now = knet_rb_now(d);
    // Two round trips plus 250 ms, at least 300: an rtt of 20 gives 290 and so 300, an rtt of 100
    // gives 450. Digests still under way get that time before a difference counts as a stall.
    uint32_t settle = 2 * d->rtt_ms + 250 > 300 ? 2 * d->rtt_ms + 250 : 300;
    uint32_t set = knet_rb_remote_seats(d);
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((set >> seat) & 1)) continue;
        uint32_t tick, ours, theirs;
        if (!knet_rb_chain_first_unresolved(&d->chains[seat], &tick, &ours, &theirs) ||
            (owed && tick >= owed_tick)) {
            d->stall_active[seat] = 0;
            continue;
        }
        if (!d->stall_active[seat] || d->stall_tick[seat] != tick) {
            d->stall_active[seat] = 1;
            d->stall_tick[seat] = tick;
            d->stall_start[seat] = now;
            continue;
        }
        uint32_t waited = now - d->stall_start[seat];
        if (waited < settle) continue;
        if (remote_count(d) == 1) {
            // One line per stalled tick and seat; without this the log would repeat on each check
            // after the settle time.
            if (d->stall_logged[seat] && d->stall_logged_tick[seat] == tick) continue;
            d->stall_logged[seat] = 1;
            d->stall_logged_tick[seat] = tick;
            knet_rb_log(d,
                        "RB chain stall tick=%u local=%08x peer=%08x — unresolved for %ums (settle "
                        "%ums). The confirmed watermark cannot advance past this tick. ADVISORY: "
                        "not acted on.",
                        tick, ours, theirs, waited, settle);
            continue;
        }
        // Several remote seats: the repair is an episode at that tick.
        if (d->stage == KNET_RB_IDLE && knet_rb_open_episode(d, tick, seat)) {
            knet_rb_log(d, "RB chain repair tick=%u local=%08x peer=%08x seat=%d after %ums", tick, ours,
                        theirs, seat, waited);
            // Recorded as owed, so the correction scan can retry the tick if the episode does not
            // commit. Until then the owed test above keeps this tick from being timed as a stall
            // again.
            d->corrections[tick % KNET_RB_HISTORY] = {tick, (int8_t)seat};
            d->stall_active[seat] = 0;
            continue;
        }
        // Not idle, or the episode was refused: a full settle time passes before the next attempt.
        d->stall_start[seat] = now;
    }
}

// The match is confirmed only as far as its slowest chain: watermarks of 40 and 37 give 37. Gaps
// are skipped before the watermark is read, and stalls are checked before the confirmed tick
// moves.
void knet_rb_after_tick_chains(knet_rb_driver *d) {
    uint32_t set = knet_rb_remote_seats(d);
    bool any = false;
    uint32_t low = 0;
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((set >> seat) & 1)) continue;
        knet_rb_chain_skip_gaps(&d->chains[seat]);
        uint32_t w = knet_rb_chain_watermark(&d->chains[seat]);
        if (!any || w < low) low = w;
        any = true;
    }
    knet_rb_check_stalls(d);
    // Raises the confirmed tick but never lowers it here; with no remote seat or no episode it
    // stays as it is.
    if (any && d->episode && low > d->episode->confirmed_through) d->episode->confirmed_through = low;
}

// Index 0 holds the whole digest, so the parts compared are 1 to 3, named by part_names 0 to 2.
// "other" means all three parts agree and the difference lies outside them.
const char *knet_rb_differing_part(const knet_rb_driver *d, const uint32_t ours[4], const uint32_t theirs[4]) {
    static const char *const defaults[3] = {"part0", "part1", "part2"};
    for (int p = 0; p < 3; p++)
        if (ours[p + 1] != theirs[p + 1]) return d->cfg.part_names[p] ? d->cfg.part_names[p] : defaults[p];
    return "other";
}

namespace {

// Our boot parts to every peer: once when the boot digest is taken, then
// again while a mismatch waits for the peers' parts.
void send_boot_parts(knet_rb_driver *d) {
    knet_link_session *link = knet_rb_link(d);
    if (link)
        knet_link_send_rb_baseline(link, 0, 0, d->boot_parts[0], d->boot_parts[1], d->boot_parts[2],
                                   d->boot_parts[3]);
    // Stamped even without a link, so the resend interval is kept in that case too.
    d->boot_parts_sent_ms = knet_rb_now(d);
}

// The seats whose boot digest differs from ours.
uint32_t boot_mismatches(const knet_rb_driver *d) {
    // Meaningful only once every remote seat's tick-0 digest is in peer_boot; a seat not heard
    // from would be compared by whatever the field holds.
    uint32_t set = knet_rb_remote_seats(d), differ = 0;
    for (int seat = 0; seat < KNET_RB_SEATS; seat++)
        if (((set >> seat) & 1) && d->peer_boot[seat] != d->boot_digest) differ |= 1u << seat;
    return differ;
}

// Logs each differing seat with the part that differs, and keeps the first
// such part for the refusal.
void log_boot_mismatch(knet_rb_driver *d, uint32_t differ) {
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((differ >> seat) & 1)) continue;
        knet_rb_log(d,
                    "RB BOOT DIGEST MISMATCH ours=%08x peer=%08x (seat %d) — the two sides did not "
                    "start from the same state, so this match cannot be played. Rollback corrects "
                    "inputs, not a divergent start.",
                    d->boot_digest, d->peer_boot[seat], seat);
        const char *part = "unknown";
        if ((d->peer_parts_mask >> seat) & 1) {
            const uint32_t *peer = d->peer_boot_parts[seat];
            part = knet_rb_differing_part(d, d->boot_parts, peer);
            knet_rb_log(d,
                        "  boot parts (seat %d): first difference in %s — ours %08x %08x %08x, peer %08x %08x %08x",
                        seat, part, d->boot_parts[1], d->boot_parts[2], d->boot_parts[3], peer[1], peer[2],
                        peer[3]);
        } else {
            knet_rb_log(d, "  boot parts (seat %d) not in — the part that differs is unknown", seat);
        }
        if ((d->identity_mask >> seat) & 1) {
            const bool build = d->peer_build[seat] != d->build_id, content = d->peer_content[seat] != d->content_id;
            knet_rb_log(d, "  peer identity (seat %d): build ours=%08x peer=%08x%s, content ours=%08x peer=%08x%s", seat,
                        d->build_id, d->peer_build[seat], build ? "  <-- DIFFERENT" : "", d->content_id,
                        d->peer_content[seat], content ? "  <-- DIFFERENT" : "");
        } else {
            knet_rb_log(d,
                        "  peer identity (seat %d) not in yet — it travels with the same tick and can "
                        "lose the race by a hair. If no \"peer identity\" line follows, the peer predates "
                        "the message, which is itself a likely cause.",
                        seat);
        }
        if (!d->boot_partition) d->boot_partition = part;
    }
}

}  // namespace

void knet_rb_boot_parts_received(knet_rb_driver *d, int sender, const uint32_t parts[4]) {
    int seat = knet_rb_sender_seat(d, sender);
    if (seat < 0) return;
    memcpy(d->peer_boot_parts[seat], parts, sizeof d->peer_boot_parts[seat]);
    // This bit is what knet_rb_boot_check waits for before it names the differing part. Parts that
    // arrive again simply overwrite the earlier ones.
    d->peer_parts_mask |= 1u << seat;
}

// Polled by the start gate at tick 1: 1 means keep waiting, 0 means settled. It also returns 0
// after refusing the match, so the caller must test the refused flag afterwards.
int knet_rb_boot_check(knet_rb_driver *d) {
    if (d->boot_settled) return 0;
    int lowest = lowest_remote(d);
    if (lowest < 0) return 1;
    if (!d->boot_taken) {
        if (!knet_rb_chain_local(&d->chains[lowest], 0, &d->boot_digest)) return 1;
        d->boot_taken = 1;
        if (d->host.boot_taken) d->host.boot_taken(d->host.user, 0, &d->boot_digest);
        if (d->host.digest_parts) {
            d->host.digest_parts(d->host.user, d->boot_parts);
            // Slot 0 is set to the tick-0 digest whatever the host put there, so the parts sent
            // out carry the same value that is compared.
            d->boot_parts[0] = d->boot_digest;
            send_boot_parts(d);
        }
    }
    // Rebuilt on each poll from the chains, so a digest that arrives between two polls leaves the
    // missing set by itself.
    uint32_t set = knet_rb_remote_seats(d), missing = 0;
    for (int seat = 0; seat < KNET_RB_SEATS; seat++) {
        if (!((set >> seat) & 1)) continue;
        if (knet_rb_chain_peer(&d->chains[seat], 0, &d->peer_boot[seat])) d->peer_boot_mask |= 1u << seat;
        else missing |= 1u << seat;
    }
    uint32_t now = knet_rb_now(d);
    if (missing) {
        if (!d->boot_waiting) {
            d->boot_waiting = 1;
            d->boot_wait_start = now;
        }
        if (!d->boot_wait_logged) {
            d->boot_wait_logged = 1;
            knet_rb_log(d, "RB boot digest wait — ours=%08x, peer tick 0 not in yet", d->boot_digest);
        }
        if (now - d->boot_wait_start < BOOT_WAIT_MS) return 1;
        knet_rb_log(d,
                    "RB boot digest TIMED OUT after %u ms — starting UNVERIFIED (seats %x never "
                    "sent tick 0). If this match desyncs, suspect the starting state, not the netcode.",
                    BOOT_WAIT_MS, missing);
        // Settling here skips the comparison below, and later polls return at once.
        d->boot_settled = 1;
        return 0;
    }
    const uint32_t differ = boot_mismatches(d);
    // A refusal names the part that differs: the peers' parts follow their
    // tick-0 digest closely, and are waited for a moment (and ours sent
    // again, in case they were lost) before the refusal.
    if (differ && !d->allow_boot_fork && d->host.digest_parts && (d->peer_parts_mask & differ) != differ) {
        if (!d->boot_mismatch) {
            d->boot_mismatch = 1;
            d->boot_mismatch_ms = now;
        }
        // Parts are waited for up to 800 ms from the first sight of the mismatch, with ours sent
        // again at most every 100 ms. After that the refusal goes ahead and the part is logged as
        // unknown.
        if (now - d->boot_mismatch_ms < BOOT_PARTS_WAIT_MS) {
            if (now - d->boot_parts_sent_ms >= BOOT_PARTS_RESEND_MS) send_boot_parts(d);
            return 1;
        }
    }
    d->boot_settled = 1;
    if (!differ) {
        knet_rb_log(d, "RB boot digest agreed (%08x)%s", d->boot_digest,
                    remote_count(d) >= 2 ? " with every peer" : "");
        return 0;
    }
    log_boot_mismatch(d, differ);
    if (d->allow_boot_fork) {
        knet_rb_log(d, "  %s=1 — continuing anyway; every episode will fork at its baseline",
                    d->allow_boot_fork_name);
    } else {
        knet_rb_refuse(d, "boot_digest_mismatch");
    }
    return 0;
}
