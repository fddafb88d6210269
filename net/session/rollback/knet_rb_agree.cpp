// Match agreement: the seats announce their identities (a build word and a
// content word) while the match is young, the host publishes its mod set
// and every other seat confirms or refuses it. Rollback repairs inputs, not
// two seats running different programs: a disagreement refuses the match
// unless the configuration allows it.
#include <cstdio>
#include <cstring>

#include "net/session/rollback/knet_rb_internal.h"

namespace {

// XORed into the content word sent and compared under FORCE_MOD_MISMATCH.
constexpr uint32_t MOD_MISMATCH_MASK = 0x6D0D5E7Du;
// Smallest gap between two of our identity announcements.
constexpr uint32_t ANNOUNCE_GAP_MS = 100;
// Counted from a seat's first mod-set step, for the host and the other seats alike.
constexpr uint32_t MODSET_TIMEOUT_MS = 4000;

// The mask goes into the word we send and the word we compare with, so a single seat forcing it
// differs from every peer with equal content. Two seats that both force it still match each other.
uint32_t own_content(const knet_rb_driver *d) {
    return d->content_id ^ (d->force_mod_mismatch ? MOD_MISMATCH_MASK : 0);
}

// Ends the agreement on either path. modset_done is set first, so knet_rb_modset_waiting stops
// holding and later steps only answer late copies. With the override, modset_agreed is set as
// well, so those copies get the accepting verdict.
void modset_failed(knet_rb_driver *d, const char *reason) {
    d->modset_done = 1;
    knet_rb_log(d,
                "MOD SET NOT AGREED — %s. The match cannot start: the host decides which mods run, and a peer that "
                "cannot match them is running a different game.",
                reason);
    if (d->allow_mod_mismatch) {
        knet_rb_log(d, "  %s=1 — starting anyway; expect an immediate desync", d->allow_mod_mismatch_name);
        d->modset_agreed = 1;
        return;
    }
    knet_rb_refuse(d, "mod_set_not_agreed");
}

}  // namespace

// Called both before and after a tick, so the checks below decide whether anything is sent.
// Nothing goes out after tick 90, or while both identity words are 0.
void knet_rb_identity_step(knet_rb_driver *d, knet_link_session *link) {
    if (!link || !d->identity_set || d->sim > 90 || (!d->build_id && !d->content_id)) return;
    uint32_t remote = knet_rb_remote_seats(d);
    // Holding every peer's identity is not enough to stop: ours must have gone out, and no peer
    // may have shown that it still lacks it.
    if ((d->identity_mask & remote) == remote && d->identity_announced && !d->identity_reannounce) return;
    uint32_t now = knet_rb_now(d);
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x54 is 100 ms, and
    // the next announcement may go.
    if (d->identity_announced_ms && now - d->identity_announced_ms < ANNOUNCE_GAP_MS) return;
    int32_t slot = knet_rb_slot(d);
    // Tells the peers whose identities we hold, our own included. Seat 1 holding seat 0 sends 3; a
    // peer that misses its own bit in the mask announces again.
    uint32_t held = d->identity_mask | (slot >= 0 && slot < 32 ? 1u << slot : 0);
    int sent = knet_link_send_rb_sync(link, 0, d->build_id, own_content(d), held, (uint8_t)slot, 4, 0);
    // A nonzero result leaves the time and the flags alone, so the next call tries again without
    // waiting out the gap. Under the forced mismatch the attempt counts as an announcement
    // whatever the result.
    if (sent != 0 && !d->force_mod_mismatch) return;
    // 0 stands for no announcement yet, so a clock reading of 0 is stored as 1.
    d->identity_announced_ms = now ? now : 1;
    d->identity_announced = 1;
    d->identity_reannounce = 0;
}

void knet_rb_identity_received(knet_rb_driver *d, int sender, uint32_t build, uint32_t content, uint32_t held) {
    int seat = knet_rb_sender_seat(d, sender);
    if (seat < 0) return;
    int32_t slot = knet_rb_slot(d);
    // Must come before the duplicate check: a peer that missed our announcement repeats its own
    // unchanged, and that repeat is the one carrying the request.
    if (slot >= 0 && slot < 32 && !((held >> slot) & 1)) d->identity_reannounce = 1;
    // A repeated pair ends here, so it is logged and judged once. A pair that changed is stored
    // and compared again.
    if ((d->identity_mask >> seat) & 1 && d->peer_build[seat] == build && d->peer_content[seat] == content) return;
    d->peer_build[seat] = build;
    d->peer_content[seat] = content;
    d->identity_mask |= 1u << seat;
    if (!d->identity_set) return;
    uint32_t ours = own_content(d);
    if (content == ours && build == d->build_id) {
        knet_rb_log(d, "peer identity matches (seat %d: build=%08x content=%08x)", seat, build, content);
        return;
    }
    if (build != d->build_id)
        knet_rb_log(d,
                    "peer BUILD differs (seat %d) ours=%08x peer=%08x — not refused on its own, because a build can "
                    "differ without changing what the guest simulates. The boot digest is the arbiter.",
                    seat, d->build_id, build);
    if (content == ours) return;
    knet_rb_log(d,
                "MOD SETS DIFFER ours=%08x peer=%08x (seat %d) — this match cannot be played. Every mod in the set "
                "changes what the guest simulates, so the two sides are running different games. Compare the \"game: "
                "mod set\" line in each log; the host's selection is the one to match.",
                ours, content, seat);
    if (d->allow_mod_mismatch) {
        knet_rb_log(d, "  %s=1 — continuing anyway; expect an immediate desync", d->allow_mod_mismatch_name);
        return;
    }
    knet_rb_refuse(d, "mod_set_mismatch");
}

// Slot 0 publishes its text and collects verdicts; any other slot waits for the text and answers
// it. Each call does what it can and returns, so the state in the driver carries the exchange from
// call to call.
void knet_rb_modset_step(knet_rb_driver *d, knet_link_session *link) {
    if (!link || !d->mod_set) return;
    uint32_t now = knet_rb_now(d);
    int32_t slot = knet_rb_slot(d);
    char text[KNET_MODSET_TEXT_SIZE];
    if (d->modset_done) {
        // Late copies of the host's text are answered with the verdict.
        if (slot != 0 && knet_link_take_modset_text(link, text, sizeof text))
            knet_link_send_modset_reply(link, d->modset_agreed ? 0 : 1,
                                        d->modset_agreed ? "" : "cannot honour the host's set");
        return;
    }
    if (!d->modset_started) {
        d->modset_started = 1;
        d->modset_start_ms = now;
    }
    if (slot == 0) {
        const char *mine = d->force_modset[0] ? d->force_modset : d->mod_set;
        // Tried on every call until one send succeeds, then whenever the tick is a multiple of 30.
        // While the tick stands at 0 that is every call.
        if (!d->modset_sent || d->sim % 30 == 0)
            if (knet_link_send_modset_text(link, mine) == 0) d->modset_sent = 1;
        uint8_t verdict;
        char reply[KNET_MODSET_REPLY_SIZE];
        // One refusal settles the match for all seats, and replies still queued behind it are left
        // unread.
        while (knet_link_take_modset_reply(link, &verdict, reply, sizeof reply)) {
            int seat = knet_rb_sender_seat(d, knet_link_last_source(link));
            if (seat < 0) continue;
            if (verdict != 0) {
                char reason[160];
                snprintf(reason, sizeof reason, "peer (seat %d) reports: %s", seat, reply[0] ? reply : "(no reason given)");
                modset_failed(d, reason);
                return;
            }
            if (!((d->modset_confirmed >> seat) & 1))
                knet_rb_log(d, "peer confirmed the mod set (seat %d)", seat);
            // A bit per seat, so a repeated confirmation changes nothing and is not logged twice.
            d->modset_confirmed |= 1u << seat;
        }
        uint32_t remote = knet_rb_remote_seats(d);
        // With remote seats 1 and 2 the mask is 6, and a confirmation from seat 1 alone gives 2
        // and keeps waiting. With no remote seat the set is agreed at once.
        if ((d->modset_confirmed & remote) == remote) {
            d->modset_done = 1;
            d->modset_agreed = 1;
            return;
        }
    } else if (knet_link_take_modset_text(link, text, sizeof text)) {
        char reason[96] = "";
        // Without an apply callback the code stays 0 and the host's text is accepted as it is.
        int code = d->mod_apply ? d->mod_apply(text, reason, sizeof reason) : 0;
        // Sent before our own failure is handled, so the host receives the reason and can fail the
        // match with it too.
        knet_link_send_modset_reply(link, (uint8_t)(code ? 1 : 0), code ? reason : "");
        if (code == 0) {
            d->modset_done = 1;
            d->modset_agreed = 1;
            knet_rb_log(d, "host mod set accepted:\n%s", text);
            return;
        }
        char adopt_text[96] = "";
        // Asked only after the set was refused. Success changes the advice in the message, not the
        // outcome: this match still fails here.
        bool adopted = d->mod_adopt && d->mod_adopt(text, adopt_text, sizeof adopt_text) == 0;
        char why[1400];
        // Text past the buffer is cut off; the reason and the advice come first, so a long host
        // text loses its end instead.
        snprintf(why, sizeof why, "%s.%s Host wants:\n%s", reason[0] ? reason : "cannot honour the host's set",
                 adopted ? " Your settings have been changed to match the host — start the game again to join."
                         : " Your settings were NOT changed; this build cannot run the host's set at all.",
                 text);
        modset_failed(d, why);
        return;
    }
    // Checked last, so an answer taken in this same call wins over a timeout that has just run
    // out.
    if (now - d->modset_start_ms >= MODSET_TIMEOUT_MS) {
        char reason[160];
        if (slot == 0)
            snprintf(reason, sizeof reason,
                     "the peer never confirmed it (seats %x of %x answered; an older build cannot answer)",
                     d->modset_confirmed, knet_rb_remote_seats(d));
        else
            snprintf(reason, sizeof reason, "the host never published one (an older build does not send it)");
        modset_failed(d, reason);
    }
}

// A seat without a mod set has nothing to agree on and does not wait.
bool knet_rb_modset_waiting(const knet_rb_driver *d) { return d->mod_set && !d->modset_done; }
