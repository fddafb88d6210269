// Automatch and its RTT probe.
#include "net/lobby/lobby_automatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/lobby_client_state.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/netif.h"

namespace {

// Runs one automatch attempt at a time through the lobby server and measures a round trip over UDP
// to go with it. All state sits in one file-wide record: calls send JSON requests, and the
// server's replies, handed to the dispatch function, move the state through queued, offer and
// accepted or back to idle. Replies also name the probe's target; a probe is sent without waiting,
// and a step function that must be called repeatedly collects the answer. The measurement travels
// in the queue request when it is already known, otherwise in a message of its own once both it
// and the ticket exist.
struct automatch {
    int32_t state;
    char ticket_id[40];
    int32_t queued_secs;
    int32_t pool;
    char message[160];
    knet_automatch_offer offer;
    uint64_t offer_deadline;
    int32_t rulesets_received;
    int32_t rulesets_requested;
    int32_t ruleset_count;
    knet_lobby_ruleset rulesets[8];
    char probe_host[128];
    int32_t probe_port;
    uint32_t probe_magic;
    int32_t probe_type;
    int32_t rtt_ms;
    uint32_t probe_nonce;
    uint64_t probe_sent_at;
    knet_socket probe_socket;
    int32_t rtt_sent;
    int32_t queue_requested;
    uint32_t probes;
};

automatch fresh() {
    automatch a{};
    // -1 means not measured, since 0 ms is a valid result.
    a.rtt_ms = -1;
    a.probe_type = 200;
    a.probe_socket = KNET_INVALID_SOCKET;
    return a;
}

automatch am = fresh();

// Ends the attempt but leaves the ticket, rulesets and probe alone; the text stays readable until
// the next queue request clears it.
void fail(const char *message) {
    am.state = KNET_AM_FAILED;
    knet_lobby_copy(am.message, sizeof am.message, message ? message : "automatch failed");
    knet_lobby_log("automatch failed: %s", am.message);
}

void read_pool(const char *json) {
    knet_json_array it;
    // Without a "titles" array the old pool size stays, while an empty array sets it to 0. Only
    // the first title is read, as the queue request names just one.
    if (!knet_json_array_begin(json, "titles", &it)) return;
    size_t n;
    const char *p = knet_json_array_next(&it, &n);
    if (!p) {
        am.pool = 0;
        return;
    }
    char obj[512];
    // The element is a pointer and a length inside the larger text, so it is copied out to become
    // a string of its own.
    knet_copy_bounded(obj, sizeof obj, p, n);
    am.pool = knet_json_get_int(obj, "pool", 0);
}

void read_probe(const char *json) {
    char probe[256], endpoint[160];
    if (!knet_json_get_object(json, "probe", probe, sizeof probe)) return;
    knet_lobby_json_get_string(probe, "endpoint", endpoint, sizeof endpoint);
    // Splits at the last colon, so "host:7000" gives "host" and 7000. Without a port the previous
    // target is kept; a port that is not a number becomes 0, which the send refuses.
    char *colon = strrchr(endpoint, ':');
    if (!colon || !colon[1]) return;
    *colon = 0;
    knet_lobby_copy(am.probe_host, sizeof am.probe_host, endpoint);
    am.probe_port = atoi(colon + 1);
    am.probe_magic = (uint32_t)knet_json_get_int(probe, "magic", 0);
    am.probe_type = knet_json_get_int(probe, "type", 200);
}

void close_probe() {
    knet_sock_close(&am.probe_socket);
    // Zero marks that no probe is in flight, which lets the next one be sent.
    am.probe_sent_at = 0;
}

}  // namespace

void knet_lobby_automatch_reset() {
    // Must come before the record is overwritten, or the open socket's handle would be lost.
    knet_sock_close(&am.probe_socket);
    am = fresh();
}

// Forgets the ticket and offer but keeps the rulesets, the probe target, the measured round trip
// and a probe in flight, so the player can queue again without asking for them anew.
void knet_lobby_automatch_idle() {
    am.state = KNET_AM_IDLE;
    memset(&am.offer, 0, sizeof am.offer);
    am.offer_deadline = 0;
    am.rtt_sent = 0;
    am.queue_requested = 0;
    am.ticket_id[0] = 0;
    am.queued_secs = 0;
    am.pool = 0;
}

int knet_lobby_automatch_rulesets() {
    if (!knet_lobby.game_name[0]) return -1;
    // A request still waiting for its reply is not repeated; the reply clears the mark, so the
    // list can be asked for again later.
    if (am.rulesets_requested) return 0;
    char esc[132], text[200];
    knet_lobby_escape(knet_lobby.game_name, esc, sizeof esc);
    snprintf(text, sizeof text, "{\"op\":\"automatch_rulesets\",\"game_name\":\"%s\"}", esc);
    knet_lobby_send_text(text);
    am.rulesets_requested = 1;
    return 0;
}

int knet_lobby_automatch_available() { return am.rulesets_received && am.ruleset_count > 0; }
int knet_lobby_automatch_ruleset_count() { return am.ruleset_count; }
int knet_lobby_get_automatch_ruleset(int i, knet_lobby_ruleset *out) {
    if (!out || i < 0 || i >= am.ruleset_count) return 0;
    *out = am.rulesets[i];
    return 1;
}
int knet_lobby_automatch_state() { return am.state; }
const char *knet_lobby_automatch_message() { return am.message; }
int knet_lobby_automatch_pool() { return am.pool; }
int knet_lobby_automatch_queued_secs() { return am.queued_secs; }
int knet_lobby_automatch_rtt() { return am.rtt_ms; }
void knet_lobby_automatch_fail(const char *message) { fail(message); }

// Returning 0 means only that the request was passed on: the state becomes queued when the
// server's "automatch_queued" arrives. Without a ruleset id the first one received is used.
int knet_lobby_automatch_queue(const char *ruleset_id, int mods_enabled, const char *exemptions) {
    const char *id = ruleset_id && *ruleset_id ? ruleset_id : am.ruleset_count > 0 ? am.rulesets[0].id : "";
    if (!knet_lobby_is_connected() || !*id || am.state == KNET_AM_QUEUED || am.state == KNET_AM_OFFER) return -1;
    if (strlen(knet_lobby_opts.disc_fp) != 64) {
        fail("this build cannot fingerprint its ROM, so it cannot queue");
        return -1;
    }
    char list[768] = "[";
    size_t len = 1;
    bool first = true;
    for (const char *p = exemptions ? exemptions : ""; *p;) {
        // Pieces end at a semicolon or LF. Empty ones are skipped, so "a;;b" declares "a" and "b";
        // a piece of 160 bytes or more is left out whole rather than cut.
        size_t n = strcspn(p, ";\n");
        if (n >= 1 && n <= 159) {
            char piece[160], esc[324];
            memcpy(piece, p, n);
            piece[n] = 0;
            size_t e = knet_lobby_escape(piece, esc, sizeof esc);
            // Counts two quotes, a comma and the closing bracket. At the limit the list is 766
            // characters long, the bracket goes to index 766 and the terminator to 767, the last
            // byte of the buffer.
            if (len + e + 3 + 1 > 767) {
                fail("too many mod exemptions to declare");
                return -1;
            }
            len += (size_t)snprintf(list + len, sizeof list - len, "%s\"%s\"", first ? "" : ",", esc);
            first = false;
        }
        p += n;
        // Steps over the separator but not over the terminator, which ends the loop.
        if (*p) p++;
    }
    list[len++] = ']';
    list[len] = 0;
    // The answer cannot be ready for this request; it is reported separately once the ticket
    // exists.
    if (am.rtt_ms < 0) knet_lobby_probe_send();
    char game[132], version[68], rid[100], rtt[24] = "";
    knet_lobby_escape(knet_lobby.game_name, game, sizeof game);
    knet_lobby_escape(knet_lobby.game_version[0] ? knet_lobby.game_version : "dev", version, sizeof version);
    knet_lobby_escape(id, rid, sizeof rid);
    // An unknown round trip is left out altogether instead of being sent as -1.
    if (am.rtt_ms >= 0) snprintf(rtt, sizeof rtt, ",\"rtt_ms\":%d", am.rtt_ms);
    char text[2048];
    int n = snprintf(text, sizeof text,
                     "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"%s\",\"game_version\":\"%s\",\"disc_fp\":"
                     "\"%s\",\"ruleset_id\":\"%s\",\"max_slots\":%d}],\"mods_enabled\":%s,\"mod_exempt\":%s%s}",
                     game, version, knet_lobby_opts.disc_fp, rid, knet_lobby_opts.automatch_seats,
                     mods_enabled ? "true" : "false", list, rtt);
    // snprintf returns the length it wanted, so a value at or above the buffer size means the JSON
    // was cut, and a cut request must not go out.
    if (n < 0 || (size_t)n >= sizeof text) return -1;
    knet_lobby_send_text(text);
    am.message[0] = 0;
    // Until a ticket exists, this mark is what lets an error reply be recognised as the answer to
    // this request.
    am.queue_requested = 1;
    // Records whether the request carried the round trip, so that it is not sent a second time.
    am.rtt_sent = am.rtt_ms >= 0;
    return 0;
}

int knet_lobby_automatch_accept(int accept) {
    if (!knet_lobby_is_connected() || am.state != KNET_AM_OFFER) return -1;
    char ticket[84], text[200];
    knet_lobby_escape(am.ticket_id, ticket, sizeof ticket);
    snprintf(text, sizeof text, "{\"op\":\"automatch_accept\",\"ticket_id\":\"%s\",\"accept\":%s}", ticket,
             accept ? "true" : "false");
    knet_lobby_send_text(text);
    // Both answers take effect here without waiting for the server. Declining also clears the
    // ticket id, which is why the message is built first.
    if (accept) am.state = KNET_AM_ACCEPTED;
    else knet_lobby_automatch_idle();
    return 0;
}

// Changes no state itself; the attempt goes idle when the server's "automatch_cancelled" arrives.
int knet_lobby_automatch_cancel() {
    if (!knet_lobby_is_connected()) return -1;
    knet_lobby_send_text("{\"op\":\"automatch_cancel\"}");
    return 0;
}

int knet_lobby_automatch_send_rtt() {
    // Callers may try this freely: -1 here means there is nothing measured or it has already been
    // sent.
    if (am.rtt_ms < 0 || am.rtt_sent) return -1;
    char text[64];
    snprintf(text, sizeof text, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", am.rtt_ms);
    knet_lobby_send_text(text);
    am.rtt_sent = 1;
    return 0;
}

int knet_lobby_automatch_offer(knet_automatch_offer *out) {
    if (!out || am.state != KNET_AM_OFFER) return 0;
    *out = am.offer;
    if (am.offer_deadline) {
        uint64_t now = knet_sock_now_ms();
        // Rounds up, so 14,200 ms left shows as 15 and the count reaches 0 only when the time is
        // over. Only the caller's copy changes, not the stored offer.
        out->accept_secs = now >= am.offer_deadline ? 0 : (int32_t)((am.offer_deadline - now + 999) / 1000);
    }
    return 1;
}

int knet_lobby_probe_send() {
    if (!am.probe_host[0] || am.probe_port <= 0 || am.probe_port > 65535) return -1;
    // One probe at a time: with one in flight this succeeds without sending, so its nonce and
    // start time stay valid.
    if (am.probe_sent_at) return 0;
    knet_sock_addr to;
    if (knet_sock_resolve_ipv4(am.probe_host, (uint16_t)am.probe_port, &to) != 0) return -1;
    // Port 0 lets the system pick a free local port for this probe.
    knet_socket s = knet_udp_open_bound(0, nullptr);
    if (!knet_sock_is_valid(s)) return -1;
    uint64_t now = knet_sock_now_ms();
    // A multiplicative hash of the clock, and a count so that two probes in one
    // millisecond still differ.
    am.probe_nonce = (uint32_t)(now * 2654435761u) ^ (++am.probes * 0x9E3779B9u);
    uint16_t type = (uint16_t)(am.probe_type ? am.probe_type : 200);
    // Little-endian whatever the machine: magic in bytes 0 to 3, type in 4 and 5, nonce in 6 to 9,
    // then four zero bytes. Type 200 goes out as 200, 0. The step function looks for the nonce at
    // the same offsets.
    uint8_t d[14] = {(uint8_t)am.probe_magic, (uint8_t)(am.probe_magic >> 8), (uint8_t)(am.probe_magic >> 16),
                     (uint8_t)(am.probe_magic >> 24), (uint8_t)type, (uint8_t)(type >> 8),
                     (uint8_t)am.probe_nonce, (uint8_t)(am.probe_nonce >> 8), (uint8_t)(am.probe_nonce >> 16),
                     (uint8_t)(am.probe_nonce >> 24), 0, 0, 0, 0};
    if (knet_sock_sendto(s, d, sizeof d, &to) != (int)sizeof d) {
        knet_sock_close(&s);
        return -1;
    }
    // The old socket is given up only after the new probe has gone out, so a failed attempt leaves
    // socket and start time as they were.
    knet_sock_close(&am.probe_socket);
    am.probe_socket = s;
    am.probe_sent_at = now;
    return 0;
}

// Does not block. The round trip runs until this call rather than until the answer's arrival, so
// infrequent calls make it look longer.
void knet_lobby_probe_step() {
    if (!knet_sock_is_valid(am.probe_socket) || !am.probe_sent_at) return;
    uint64_t now = knet_sock_now_ms();
    uint8_t buf[64];
    // The limit keeps a stream of datagrams or repeated receive errors from holding up the caller;
    // what remains waits for the next call.
    for (int budget = 0; budget < 64; budget++) {
        int would_block = 0;
        int n = knet_sock_recvfrom(am.probe_socket, buf, sizeof buf, nullptr, &would_block);
        if (n < 0) {
            if (would_block) break;
            continue;
        }
        uint32_t nonce = (uint32_t)buf[6] | (uint32_t)buf[7] << 8 | (uint32_t)buf[8] << 16 | (uint32_t)buf[9] << 24;
        // Skips datagrams too short to hold a nonce and answers that carry another probe's nonce,
        // then looks at the next.
        if (n < 10 || nonce != am.probe_nonce) continue;
        int64_t rtt = now >= am.probe_sent_at ? (int64_t)(now - am.probe_sent_at) : 0;
        // Waiting answers are read before the timeout is checked, so a late call can still find
        // one; 2,300 ms is then stored as 2,000.
        am.rtt_ms = rtt > 2000 ? 2000 : (int32_t)rtt;
        knet_lobby_log("automatch probe %s:%d rtt=%d ms", am.probe_host, am.probe_port, am.rtt_ms);
        close_probe();
        // Before a ticket exists the value is just kept, for the queue request or the
        // "automatch_queued" reply to pass on.
        if (am.state == KNET_AM_QUEUED) knet_lobby_automatch_send_rtt();
        return;
    }
    // Giving up leaves the stored round trip unchanged and the queue state untouched, and allows a
    // later probe.
    if (now - am.probe_sent_at > 2000) {
        knet_lobby_log("automatch probe timed out (%s:%d) -- queueing without a latency estimate", am.probe_host,
                       am.probe_port);
        close_probe();
    }
}

// Returns true when the op is one of automatch's, even if the current state makes it ignore the
// message, and false for ops that belong elsewhere.
bool knet_lobby_automatch_dispatch(const char *op, const char *json) {
    if (!strcmp(op, "automatch_rulesets_ok")) {
        am.rulesets_received = 1;
        am.rulesets_requested = 0;
        // Cleared before parsing, so a reply without a "rulesets" array leaves none available.
        am.ruleset_count = 0;
        read_probe(json);
        knet_json_array it;
        if (knet_json_array_begin(json, "rulesets", &it)) {
            size_t n;
            int count = 0;
            // One static buffer serves each element in turn, so an element's text lasts only until
            // the next is copied.
            static char obj[1024];
            while (count < 8) {
                const char *p = knet_json_array_next(&it, &n);
                if (!p) break;
                knet_copy_bounded(obj, sizeof obj, p, n);
                knet_lobby_ruleset &r = am.rulesets[count];
                // An entry without an id is not counted and its slot is used again, so the slot is
                // zeroed first to keep leftovers out of the next ruleset.
                memset(&r, 0, sizeof r);
                knet_lobby_json_get_string(obj, "id", r.id, sizeof r.id);
                knet_lobby_json_get_string(obj, "label", r.label, sizeof r.label);
                knet_lobby_json_get_string(obj, "caps_summary", r.caps_summary, sizeof r.caps_summary);
                knet_lobby_json_get_string(obj, "game_version", r.game_version, sizeof r.game_version);
                char caps[512];
                if (knet_json_get_object(obj, "match_caps", caps, sizeof caps)) knet_lobby_read_match_caps(caps, &r.match_caps);
                if (r.id[0]) count++;
            }
            am.ruleset_count = count;
        }
        knet_lobby_log("automatch %d ruleset(s) for \"%s\"", am.ruleset_count, knet_lobby.game_name);
        // Measures ahead of time, so that the round trip is likely to be known when the player
        // queues.
        if (am.ruleset_count > 0 && am.rtt_ms < 0) knet_lobby_probe_send();
    } else if (!strcmp(op, "automatch_queued")) {
        am.state = KNET_AM_QUEUED;
        am.queue_requested = 0;
        am.message[0] = 0;
        am.queued_secs = 0;
        knet_lobby_json_get_string(json, "ticket_id", am.ticket_id, sizeof am.ticket_id);
        read_pool(json);
        read_probe(json);
        // Comes after the probe's target is read, so a target in this reply is used at once. A
        // round trip already carried by the queue request is not sent again.
        if (am.rtt_ms < 0) knet_lobby_probe_send();
        else knet_lobby_automatch_send_rtt();
        knet_lobby_log("automatch queued (pool=%d)", am.pool);
    } else if (!strcmp(op, "automatch_status")) {
        // A status that arrives after an offer, a cancel or a failure is ignored, so it cannot
        // bring back old numbers.
        if (am.state == KNET_AM_QUEUED) {
            am.queued_secs = knet_json_get_int(json, "queued_secs", am.queued_secs);
            read_pool(json);
        }
    } else if (!strcmp(op, "automatch_found")) {
        memset(&am.offer, 0, sizeof am.offer);
        // The answer to the offer quotes this ticket id, which replaces the one from queueing.
        knet_lobby_json_get_string(json, "ticket_id", am.ticket_id, sizeof am.ticket_id);
        knet_lobby_json_get_string(json, "opponent", am.offer.opponent, sizeof am.offer.opponent);
        knet_lobby_json_get_string(json, "opponent_country", am.offer.opponent_country, sizeof am.offer.opponent_country);
        knet_lobby_json_get_string(json, "ruleset_id", am.offer.ruleset_id, sizeof am.offer.ruleset_id);
        knet_lobby_json_get_string(json, "label", am.offer.label, sizeof am.offer.label);
        am.offer.est_rtt_ms = knet_json_get_int(json, "est_rtt_ms", 0);
        am.offer.accept_secs = knet_json_get_int(json, "accept_secs", 15);
        am.state = KNET_AM_OFFER;
        // A negative time would wrap to a huge value in the unsigned sum, so it counts as 0 and
        // the offer shows no time left. 15 seconds puts the deadline 15,000 ms from now.
        int secs = am.offer.accept_secs > 0 ? am.offer.accept_secs : 0;
        am.offer_deadline = knet_sock_now_ms() + (uint64_t)secs * 1000;
        knet_lobby_log("automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer", am.offer.opponent,
                       am.offer.est_rtt_ms, am.offer.accept_secs);
    } else if (!strcmp(op, "automatch_accept_ok")) {
        // A reply without "accept" counts as yes.
        if (knet_json_get_bool(json, "accept", 1)) am.state = KNET_AM_ACCEPTED;
        else knet_lobby_automatch_idle();
    } else if (!strcmp(op, "automatch_requeue")) {
        // The search goes on under the same ticket id, and a round trip already reported is not
        // sent again.
        am.state = KNET_AM_QUEUED;
        memset(&am.offer, 0, sizeof am.offer);
        am.offer_deadline = 0;
        read_pool(json);
        knet_lobby_log("automatch re-queued (the offer lapsed)");
    } else if (!strcmp(op, "automatch_cancelled")) {
        knet_lobby_automatch_idle();
    } else if (!strcmp(op, "automatch_rtt_ok")) {
    } else {
        return false;
    }
    return true;
}

bool knet_lobby_automatch_error(const char *json) {
    // The same error codes could answer other lobby requests, so an error is taken only while a
    // queue request is unanswered or an attempt is under way.
    if (!am.queue_requested && am.state != KNET_AM_QUEUED && am.state != KNET_AM_OFFER && am.state != KNET_AM_ACCEPTED)
        return false;
    static const struct {
        const char *code, *message;
    } codes[] = {
        {"need_account", "Sign in to use automatch"},
        {"automatch_off", "This server has no automatch queues"},
        {"already_queued", "This account is already in a queue"},
        {"already_in_lobby", "Leave the room first"},
        {"unknown_ruleset", "That queue type is gone -- refresh"},
        {"need_disc_fp", "The server needs a ROM fingerprint this build did not send"},
        {"version_not_pooled", "This release is not the one this queue pools"},
        {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
        {"slots_not_pooled", "Automatch is two-player only"},
        {"queue_full", "The queue is full -- try again shortly"},
    };
    char code[64];
    knet_lobby_json_get_string(json, "code", code, sizeof code);
    char message[160] = "";
    // This text is built rather than looked up because it holds a number: 30 in "retry_secs" gives
    // "30 Second Cooldown For Declining", and a missing or zero value gives the text without one.
    if (!strcmp(code, "cooldown")) {
        int secs = knet_json_get_int(json, "retry_secs", 0);
        if (secs >= 1) snprintf(message, sizeof message, "%d Second Cooldown For Declining", secs);
        else snprintf(message, sizeof message, "Cooldown For Declining");
    } else {
        for (const auto &c : codes)
            if (!strcmp(code, c.code)) snprintf(message, sizeof message, "%s", c.message);
    }
    // An unlisted code changes nothing here and is left to the caller.
    if (!message[0]) return false;
    am.queue_requested = 0;
    fail(message);
    return true;
}
