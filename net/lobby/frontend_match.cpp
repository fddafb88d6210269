// Match options, ready flags, the start of a match and the launch record of
// the netplay front end. Online rooms carry the options and the start through
// the lobby client; for LAN rooms the front end builds the launch itself. A
// launch this build cannot run is refused with a logged reason and a code.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/lobby/frontend_internal.h"
#include "net/lobby/lan_file.h"
#include "platform/knet_sock.h"

namespace {

// True only for the host of an online room. The LAN test comes first, so inside a LAN room the
// lobby client is not asked at all.
bool online_host() { return !kest_in_lan_room() && knet_lobby_in_lobby() && knet_lobby_is_host(); }
bool in_online_room() { return !kest_in_lan_room() && knet_lobby_in_lobby(); }

// Null covers both "no caps" and "caps not marked valid", so a getter needs one test before it
// falls back to the local value in kest_fe.
const kest_netplay_match_caps *host_caps() {
    const kest_netplay_match_caps *c = knet_lobby_match_caps();
    return c && c->valid ? c : nullptr;
}

// The caps are rebuilt from kest_fe on every call, so a setter must store its new value before it
// calls this. The engine's fill_caps hook gets a null engine_arg here, while start_match hands it
// the caller's argument.
int publish_caps() {
    kest_netplay_match_caps caps;
    kest_netplay_build_match_caps(&caps, nullptr);
    return knet_lobby_set_match_caps(&caps);
}

// Called through the operation table by kest_mods_host_republish_step when the mod configuration
// changes. For a guest or in a LAN room it does nothing.
void republish_match_caps(kest_user) {
    if (online_host()) publish_caps();
}

// ---- Option slots --------------------------------------------------------------

int get_input_delay(kest_user) {
    // A room delay of 0 or 1 counts as not set. With 1 in the room and 4 in kest_fe the answer is
    // 4 put through the clamp; with 3 in the room it is 3 put through the clamp.
    if (kest_in_lan_room()) {
        knet_lan_room r;
        int d = kest_lan_snapshot(&r) && r.input_delay > 1 ? r.input_delay : kest_fe.input_delay;
        return kest_clamp_delay(d);
    }
    const kest_netplay_match_caps *c = host_caps();
    return kest_clamp_delay(c ? c->input_delay : kest_fe.input_delay);
}

int set_input_delay(kest_user, int frames) {
    // The local value is stored before any role is checked, so an online guest that gets -1 still
    // keeps its own number for later. A LAN guest gets 0, but only its local number changes, not
    // the room.
    kest_fe.input_delay = kest_clamp_delay(frames);
    if (kest_in_lan_room()) {
        if (kest_fe.lan_hosting) {
            // r refers to the live room, so the direct sends and the published record all carry
            // the delay stored here.
            knet_lan_room &r = kest_fe.lan_room;
            r.input_delay = kest_fe.input_delay;
            if (kest_fe.listener) knet_lan_direct_send_room(kest_fe.listener, &r);
            kest_lan_publish();
            if (kest_fe.listener && r.guest_name[0]) knet_lan_direct_send_room(kest_fe.listener, &r);
        }
        return 0;
    }
    if (!online_host()) return -1;
    return publish_caps();
}

int get_force_input_relay(kest_user) {
    // A LAN match does not go through the relay, so the answer is 0 whatever kest_fe holds.
    // fill_launch likewise sets relay to 0 for a LAN launch.
    if (kest_in_lan_room()) return 0;
    const kest_netplay_match_caps *c = host_caps();
    return c ? c->force_input_relay : kest_fe.force_input_relay;
}

int get_force_turn(kest_user) {
    if (kest_in_lan_room()) return 0;
    const kest_netplay_match_caps *c = host_caps();
    return c ? c->force_turn : kest_fe.force_turn;
}

int set_force_input_relay(kest_user, int on) {
    if (kest_in_lan_room()) return 0;
    // The role is checked before the store, unlike in set_input_delay: a refused call leaves
    // kest_fe as it was. The same order holds in set_force_turn.
    if (!online_host()) return -1;
    kest_fe.force_input_relay = on ? 1 : 0;
    return publish_caps();
}

int set_force_turn(kest_user, int on) {
    if (kest_in_lan_room()) return 0;
    if (!online_host()) return -1;
    kest_fe.force_turn = on ? 1 : 0;
    return publish_caps();
}

int get_rollback(kest_user) {
    if (kest_in_lan_room()) return 0;
    // The host's caps count only while we are in an online room; elsewhere the local setting is
    // shown even if the lobby client still holds valid caps. A LAN room reports 0, which agrees
    // with the rollback value that kest_build_lan_launch writes.
    const kest_netplay_match_caps *c = host_caps();
    return in_online_room() && c ? c->rollback : kest_fe.rollback;
}

// Slots 39 and 41 share their tail: outside a room the setting is all.
int publish_setting() {
    // The caller has already stored its value in kest_fe. A guest in an online room therefore gets
    // -1 for the room, but its own setting stays changed.
    if (!in_online_room()) return 0;
    if (!knet_lobby_is_host()) return -1;
    return publish_caps();
}

int set_rollback(kest_user, int on) {
    // Refused before the store, so a call made in a LAN room does not alter the setting used for
    // online matches.
    if (kest_in_lan_room()) return -1;
    kest_fe.rollback = on ? 1 : 0;
    return publish_setting();
}

int get_prediction(kest_user) {
    if (kest_in_lan_room()) return 0;
    const kest_netplay_match_caps *c = host_caps();
    // The host's number is returned as published, because kest_netplay_build_match_caps clamps it
    // before it goes out. Only the local fallback is clamped here.
    return in_online_room() && c ? c->prediction : kest_clamp_prediction(kest_fe.prediction);
}

int set_prediction(kest_user, int frames) {
    if (kest_in_lan_room()) return -1;
    kest_fe.prediction = kest_clamp_prediction(frames);
    return publish_setting();
}

// Returns 0 outside any room and 2 in a LAN room. Online, the live launch info wins when it names
// more than one slot; until then the number of seats asked for stands in. Both go through the
// clamp.
int room_seats(kest_user) {
    if (kest_in_lan_room()) return 2;
    if (!knet_lobby_in_lobby()) return 0;
    const knet_lobby_launch_info *l = knet_lobby_live_launch_info();
    int seats = l && l->max_slots > 1 ? l->max_slots : kest_fe.seats_asked;
    return kest_clamp_seats(seats);
}

// ---- Spectators ------------------------------------------------------------------

int get_allow_spectators(kest_user) { return (int)knet_lobby_get_allow_spectators(); }

// Works outside a room too, where it sets the choice in advance; only a LAN room refuses it.
int set_allow_spectators(kest_user, int on) {
    if (kest_in_lan_room()) return -1;
    knet_lobby_set_allow_spectators(on ? 1 : 0);
    return 0;
}

int room_allows_spectators(kest_user) { return kest_in_lan_room() ? 0 : knet_lobby_allows_spectators(); }
int max_spectators(kest_user) { return kest_in_lan_room() ? 0 : knet_lobby_max_spectators(); }
int spectator_count(kest_user) { return kest_in_lan_room() ? 0 : knet_lobby_spectator_count(); }
int is_spectator(kest_user) { return kest_in_lan_room() ? 0 : knet_lobby_is_spectator(); }
// A LAN room answers -1 and not 0, because 0 is a valid slot number.
int spectator_seat_slot(kest_user, int index) { return kest_in_lan_room() ? -1 : knet_lobby_spectator_slot(index); }

// ---- Ready --------------------------------------------------------------------------

int is_ready(kest_user) { return kest_in_lan_room() ? 1 : knet_lobby_is_ready(); }

int all_ready(kest_user) {
    if (kest_in_lan_room()) {
        knet_lan_room r;
        // A LAN room has no ready flags. A guest that has a name and has not gone quiet counts as
        // ready, so the host can start as soon as somebody is there and answering.
        return kest_lan_snapshot(&r) && r.guest_name[0] && !kest_lan_other_quiet() ? 1 : 0;
    }
    // A host alone in the room is never "all ready": at least two members are needed.
    return knet_lobby_in_lobby() && knet_lobby_member_count() > 1 && knet_lobby_all_ready() ? 1 : 0;
}

// In a LAN room this succeeds without doing anything, since is_ready reports 1 there. Online it
// needs both a connection and a room, and any failure from the lobby client comes back as -1.
int set_ready(kest_user, int ready) {
    if (kest_in_lan_room()) return 0;
    if (!knet_lobby_is_connected() || !knet_lobby_in_lobby()) return -1;
    return knet_lobby_set_ready(ready ? 1 : 0) == 0 ? 0 : -1;
}

// ---- Session variants ---------------------------------------------------------------------

int get_session_variant(kest_user) {
    if (kest_in_lan_room()) {
        knet_lan_room r;
        // If no snapshot can be taken, the last room record we hold answers instead.
        return kest_lan_snapshot(&r) ? r.variant : kest_fe.lan_room.variant;
    }
    const kest_netplay_match_caps *c = host_caps();
    return in_online_room() && c ? c->session_variant : kest_fe.session_variant;
}

int set_session_variant(kest_user, int id) {
    // The variant is fixed once a LAN start is under way, because start_match copies it into the
    // room that the guest launches from. Guests, LAN or online, cannot change it, and an id this
    // build does not allow is refused for everyone.
    if (!kest_netplay_variant_allowed(id) || kest_fe.lan_joined || kest_fe.lan_launch.ready ||
        (kest_fe.lan_hosting && kest_fe.lan_room.started) || (in_online_room() && !knet_lobby_is_host()))
        return -1;
    // Both copies must be set when hosting a LAN room: start_match overwrites the room's variant
    // with the one from the caps, which are built from kest_fe.session_variant.
    kest_fe.session_variant = id;
    if (kest_fe.lan_hosting) {
        kest_fe.lan_room.variant = id;
        return kest_lan_publish() ? 0 : -1;
    }
    if (!in_online_room()) return 0;
    return publish_caps();
}

// ---- Start and launch -------------------------------------------------------------------

// The first LAN session id of a room is drawn from the system's random bytes:
// the id is all that keeps a stranger's datagrams out of a LAN match, so a
// clock-derived one would be guessable. Later matches count up.
uint32_t next_lan_session_id() {
    if (!kest_fe.lan_session_seeded) {
        uint32_t x = 0;
        if (knet_sock_random_bytes(&x, sizeof x) != 0) {
            // No random source: mix the clock as well as we can.
            x = (uint32_t)kest_now_ms() * 0x9E3779B1u;
            x ^= x >> 16;
            x *= 0x7FEB352Du;
            x ^= x >> 15;
        }
        // The seed keeps 30 bits, so there is ample room to count up before the 32-bit counter
        // wraps. The increment below runs for the first id as well: a seed of 0 gives id 1, which
        // matters because kest_build_lan_launch treats id 0 as missing.
        kest_fe.lan_session_counter = x & 0x3FFFFFFF;
        kest_fe.lan_session_seeded = 1;
    }
    kest_fe.lan_session_counter++;
    return kest_fe.lan_session_counter;
}

int start_match(kest_user, const void *engine_arg) {
    kest_netplay_match_caps caps;
    kest_netplay_build_match_caps(&caps, engine_arg);
    // Without a LAN room of our own, the lobby client takes the caps and the start. A LAN start
    // uses only the session variant from these caps; the delay is read from kest_fe.
    if (!kest_fe.lan_hosting) return knet_lobby_start(&caps);
    knet_lan_room &r = kest_fe.lan_room;
    // What the guest sent since the frame's pump is read first: a frame
    // held up between that pump and the press (a loaded machine) must not
    // make a guest that went on answering look silent.
    kest_lan_hosting_pump();
    // These tests come after the pump because they must judge the room as the latest datagrams
    // left it.
    if (!r.guest_name[0]) return -1;
    if (kest_lan_other_quiet()) {
        kest_netplay_set_error("peer_not_answering");
        return -1;
    }
    // r is the live room, so every field of the start must be set before the first send below. The
    // taken flag is cleared so that an answer from an earlier match cannot count for this one.
    r.started = 1;
    kest_fe.lan_start_taken = 0;
    r.session_id = next_lan_session_id();
    r.variant = caps.session_variant;
    r.input_delay = kest_clamp_delay(kest_fe.input_delay);
    if (kest_fe.listener && kest_fe.listener->guest_present) {
        // The launch waits until the direct guest has the start
        // (poll_launch). The START goes out before the same-machine room
        // file is written: nothing that waits on the disk delays it.
        knet_lan_direct_send_room(kest_fe.listener, &r);
        knet_lan_direct_send_caps(kest_fe.listener, &r);
        knet_lan_direct_send_start(kest_fe.listener, &r);
        uint64_t now = kest_now_ms();
        // Arms the wait that lan_start_delivered works through. The sent time is now because a
        // START has just gone out, so the first repeat is due 100 ms later. Returning 0 here means
        // the start was accepted; the launch itself is built later by poll_launch.
        kest_fe.lan_start_wait = 1;
        kest_fe.lan_start_repeats = 0;
        kest_fe.lan_start_sent_ms = now;
        kest_fe.lan_start_deadline = now + KEST_LAN_START_WAIT_MS;
        kest_lan_publish();
        return 0;
    }
    // With no direct guest there is nobody to wait for. A guest on the same machine sees the
    // started flag when poll_launch reads the room file, so the host builds its launch at once.
    kest_lan_publish();
    kest_build_lan_launch(&r);
    return 0;
}

// Host: whether the direct guest has the start. The START goes again every
// 100 ms until the guest answers it or its match link is heard; closing the
// link after a single datagram left a guest that had not read it in the room
// while the host played alone. A guest that says nothing for the whole
// deadline (gone, or unable to answer) is started anyway.
bool lan_start_delivered() {
    // True tells poll_launch to build the launch now, false to ask again next time. With no wait
    // armed or no direct guest present there is nothing left to confirm.
    if (!kest_fe.lan_start_wait) return true;
    knet_lan_direct_host *h = kest_fe.listener;
    if (!h || !h->guest_present) return true;
    int latency = -1;
    char guest[64];
    // The name is copied before the poll because the poll is handed the live room and may change
    // it, and the message about a silent guest needs the old name.
    kest_copy(guest, sizeof guest, kest_fe.lan_room.guest_name);
    if (knet_lan_direct_host_poll(h, &kest_fe.lan_room, &latency)) kest_lan_publish();
    if (latency >= 0) kest_fe.lan_rtt = latency;
    if (!kest_fe.lan_room.started) {
        // The guest left before it took the start, or went silent for the
        // room's limit: the start is over (the room waits for a guest and a
        // new start), and the host is told, as when a guest leaves a room
        // that was not starting.
        kest_fe.lan_start_wait = 0;
        kest_lan_publish();
        if (h->guest_lost == KNET_LAN_GUEST_LEFT) {
            kest_log("kest_netplay: LAN guest left the room before it took the start -- its seat is open");
            kest_netplay_set_error("lan_guest_left");
        } else {
            kest_fe.lan_rtt = -1;
            kest_lan_tell_guest_gone(guest);
        }
        return false;
    }
    if (knet_lan_direct_host_start_heard(h)) {
        // Set only when the guest was heard. A start forced by the deadline also returns true but
        // leaves this at 0, so the two cases can be told apart.
        kest_fe.lan_start_taken = 1;
        if (kest_fe.lan_start_repeats)
            kest_log("kest_netplay: LAN guest took the start after %d repeats", kest_fe.lan_start_repeats);
        return true;
    }
    uint64_t now = kest_now_ms();
    if (now >= kest_fe.lan_start_deadline) {
        kest_log("kest_netplay: LAN guest did not confirm the start within %d ms; starting anyway",
                 KEST_LAN_START_WAIT_MS);
        return true;
    }
    // The interval runs from the last send, not from the start. Polled every 16 ms, the repeats go
    // out at 112 ms and 224 ms, the first polls at or past each 100 ms gap.
    if (now - kest_fe.lan_start_sent_ms >= 100) {
        knet_lan_direct_send_start(h, &kest_fe.lan_room);
        kest_fe.lan_start_sent_ms = now;
        kest_fe.lan_start_repeats++;
    }
    return false;
}

// Runs the relisten and rejoin steps, then moves the launch on according to our role: guest on a
// direct link, guest on the room file, or LAN host. Each branch requires that no LAN launch is
// ready yet, so a launch is built once and stays until clear_launch. Returns nonzero when a launch
// can be fetched with fill_launch.
int poll_launch(kest_user) {
    kest_lan_relisten_step();
    kest_lan_rejoin_step();
    if (kest_fe.lan_joined && kest_fe.lan_direct_link && !kest_fe.lan_launch.ready) {
        int latency = -1;
        // The link is polled only when it exists and no rejoin is pending; otherwise r is 0 and
        // nothing changes. A result of 1 means the start has come, 2 drops the room, and 3 brings
        // a new latency.
        int r = kest_fe.guest_link && !kest_fe.rejoin_pending
                    ? knet_lan_direct_guest_poll(kest_fe.guest_link, &kest_fe.lan_room, &latency)
                    : 0;
        if (r == 1) kest_fe.lan_launch_ready = 1;
        else if (r == 2) kest_lan_reset();
        else if (r == 3 && latency >= 0) kest_fe.lan_rtt = latency;
        // lan_joined is tested again because kest_lan_reset may have run a few lines above.
        if (kest_fe.lan_launch_ready && kest_fe.lan_joined) kest_build_lan_launch(&kest_fe.lan_room);
    } else if (kest_fe.lan_joined && !kest_fe.lan_direct_link && !kest_fe.lan_launch.ready) {
        knet_lan_room r;
        // A guest without a direct link learns of the start from the shared room file. Our room
        // record is replaced only once the file says the match has started.
        if (knet_lan_lobby_read(kest_lan_file(), kest_game_name(), kest_game_version(), &r) == 0 && r.started) {
            kest_fe.lan_room = r;
            kest_build_lan_launch(&kest_fe.lan_room);
        }
    } else if (kest_fe.lan_hosting && !kest_fe.lan_launch.ready) {
        if (!kest_fe.lan_room.started) return knet_lobby_launch_ready();
        if (lan_start_delivered()) kest_build_lan_launch(&kest_fe.lan_room);
    }
    if (kest_fe.lan_launch.ready) return 1;
    return knet_lobby_launch_ready();
}

void clear_launch(kest_user) {
    // Clearing the LAN launch also clears its ready flag, which lets poll_launch build another and
    // set_session_variant accept changes again. The lobby client's launch is cleared too, since
    // either source can answer poll_launch.
    memset(&kest_fe.lan_launch, 0, sizeof kest_fe.lan_launch);
    knet_lobby_clear_launch();
}

// The copy takes the size of the launch's array, so the seat map's array must be at least as
// large.
void apply_seat_map(kest_netplay_launch *out, const kest_netplay_seat_map &m) {
    out->seat_mask = m.mask;
    memcpy(out->seat_slots, m.seat_slots, sizeof out->seat_slots);
    out->seat_table_valid = 1;
}

// Returns 1 with *out filled, or 0 with *out untouched. A ready LAN launch is taken before
// anything the lobby client holds. An online launch is built in a local record and copied out at
// the end, so no refusal leaves a half-filled result.
int fill_launch(kest_user, kest_netplay_launch *out) {
    if (!out) return 0;
    if (kest_fe.lan_launch.ready) {
        // kest_build_lan_launch copies the variant from the room record without testing it, so
        // this is where a variant chosen by the host meets what this build can run.
        if (!kest_netplay_variant_allowed(kest_fe.lan_launch.session_variant)) {
            kest_netplay_set_error("unsupported_session_variant");
            return 0;
        }
        *out = kest_fe.lan_launch;
        out->relay = 0;
        out->seats = 2;
        out->players = 2;
        return 1;
    }
    knet_lobby_launch_info info;
    const kest_netplay_match_caps *caps = knet_lobby_match_caps();
    if (!knet_lobby_get_launch(&info) || !caps || !caps->valid) return 0;
    uint32_t session = (uint32_t)info.session_id;
    if (!kest_netplay_variant_allowed(caps->session_variant))
        return kest_netplay_refuse_launch(session, "unsupported_session_variant",
                                          "the host selected a connection type this build cannot run");
    // Either sign of mods is enough to refuse: a package count above 0, or a mod set text even
    // when the count is 0.
    if (!kest_fe.mod_hooks && (caps->mod_count > 0 || caps->mod_set[0]))
        return kest_netplay_refuse_launch(session, "mods_unsupported",
                                          "the host requires mods and this build has no mod support");
    kest_netplay_launch l;
    memset(&l, 0, sizeof l);
    l.ready = 1;
    l.slot = info.local_slot;
    l.input_player = (int32_t)kest_fe.config.input_player;
    l.session_id = session;
    l.input_delay = kest_clamp_delay(caps->input_delay);
    l.prediction = kest_clamp_prediction(caps->prediction);
    l.rollback = caps->rollback;
    l.force_turn = caps->force_turn;
    l.session_variant = caps->session_variant;
    l.relay = info.relayed;
    l.seats = kest_clamp_seats(info.max_slots >= 2 ? info.max_slots : kest_fe.seats_asked);
    // Only a first value. The seat map below replaces it, or raises it when slots are seats.
    l.players = info.player_count > 0 ? info.player_count : l.seats;
    l.spectator = info.spectator;
    l.host_spectates = info.host_spectates;
    bool i_host = knet_lobby_is_host() != 0;
    // A host in the gallery still runs the session, so it takes session slot 0 as a non-spectator
    // and the session grows by one: 4 seats become 5. This cannot work when slots map straight to
    // seats, hence the refusal.
    if (l.host_spectates) {
        if (kest_fe.config.slots_are_seats == 1)
            return kest_netplay_refuse_launch(session, "host_spectates_unsupported",
                                              "the host is in the gallery and this engine maps session slots to seats");
        if (i_host) {
            l.slot = 0;
            l.spectator = 0;
        }
        l.seats++;
    }
    if (l.spectator) {
        int relay_slot = knet_lobby_spectator_relay_slot();
        // A spectator has no seat and needs the host's relay slot instead. This path leaves the
        // lobby's launch and the error code alone, so the next call looks for the slot again.
        if (relay_slot < 0) {
            kest_log("netplay: refusing to launch as a spectator - the host published no spectator relay slot (lobby "
                     "seat %d)",
                     info.local_slot);
            return 0;
        }
        l.relay_slot = relay_slot;
    }
    int32_t slots[8];
    int count = 0;
    int host_slot = -1;
    // The slot from the launch info is the starting value; our own entry in the member list, if
    // found below, overrides it. A spectator stays at -1 and so never matches a seat.
    int my_slot = l.spectator ? -1 : info.local_slot;
    const char *me = knet_lobby_player_id();
    const char *host_id = knet_lobby_host_player_id();
    for (int i = 0; i < knet_lobby_member_count() && count < 8; i++) {
        knet_lobby_member m;
        // Spectators and slots outside 0 to 7 are left out. If the host is listed as a spectator,
        // host_slot therefore stays -1, and the seat table keeps seat 0 for it with no slot
        // number. Players in slots 0 and 2 then sit at seats 1 and 2.
        if (!knet_lobby_get_member(i, &m) || m.spectator || m.slot < 0 || m.slot > 7) continue;
        slots[count++] = m.slot;
        if (host_id && *host_id && !strcmp(m.player_id, host_id)) host_slot = m.slot;
        if (!l.spectator && me && *me && !strcmp(m.player_id, me)) my_slot = m.slot;
    }
    kest_netplay_seat_map map;
    kest_netplay_seat_table(slots, count, host_slot, my_slot, i_host && my_slot >= 0 && !l.spectator, &map);
    if (!l.spectator) {
        // A player missing from the table has no session slot to launch with, so the launch is
        // refused. A spectator is let through without one.
        if (map.my_index < 0)
            return kest_netplay_refuse_launch(session, "not_in_seat_table", "this peer is not in the start's seat table");
        l.slot = map.my_index;
    }
    // When slots are seats, gaps count: the highest slot plus one is the least number of players.
    // Otherwise the table is packed and its count is used as it is.
    if (kest_fe.config.slots_are_seats == 1) l.players = std::max(l.players, map.count);
    else l.players = map.count;
    l.seats = std::max(l.seats, l.players);
    apply_seat_map(&l, map);
    kest_copy(l.bind, sizeof l.bind, info.bind_endpoint);
    kest_copy(l.peer, sizeof l.peer, info.peer_endpoint);
    // The engine's hook runs last, so it sees the finished launch and its changes are not
    // overwritten before the copy.
    if (kest_fe.config.adjust_launch) kest_fe.config.adjust_launch(kest_fe.config.user, caps, &l);
    *out = l;
    return 1;
}

}  // namespace

// ---- Shared operations ----------------------------------------------------------------------

kest_netplay_match_caps *kest_netplay_build_match_caps(kest_netplay_match_caps *out, const void *engine_arg) {
    if (!out) return out;
    memset(out, 0, sizeof *out);
    out->valid = 1;
    out->rollback = kest_fe.rollback;
    out->session_variant = kest_fe.session_variant;
    out->input_delay = kest_clamp_delay(kest_fe.input_delay);
    out->prediction = kest_clamp_prediction(kest_fe.prediction);
    // The hook starts from the local settings and may change any field. Delay and prediction are
    // clamped again afterwards because it may have set them out of range.
    if (kest_fe.config.fill_caps) {
        kest_fe.config.fill_caps(kest_fe.config.user, engine_arg, out);
        out->input_delay = kest_clamp_delay(out->input_delay);
        out->prediction = kest_clamp_prediction(out->prediction);
    }
    // Written after the hook, so the user's relay and TURN choices win over what the engine put
    // there. The mod plan also comes last and resets the mod count, the mod set and the cosmetic
    // list first.
    out->force_turn = kest_fe.force_turn;
    out->force_input_relay = kest_fe.force_input_relay;
    kest_mods_fill_plan(out);
    return out;
}

// Maps session seats to lobby slots. When slots are seats, slots 0 and 2 give count 3 and mask 5.
// Otherwise the host takes seat 0 and the rest follow in slot order: slots 3, 0, 5 with host 3
// give seats 3, 0, 5, mask 7, and the peer in slot 5 gets index 2.
void kest_netplay_seat_table(const int32_t *slots, int count, int host_slot, int my_slot, int i_am_host,
                             kest_netplay_seat_map *out) {
    if (!out) return;
    out->my_index = -1;
    out->count = 0;
    out->mask = 0;
    for (int32_t &s : out->seat_slots) s = -1;
    int32_t distinct[8];
    int n = 0;
    for (int i = 0; slots && i < count && n < 8; i++) {
        int32_t s = slots[i];
        // Duplicates and slots outside 0 to 7 are dropped, so the table depends only on the set of
        // valid slots.
        if (s < 0 || s > 7 || std::find(distinct, distinct + n, s) != distinct + n) continue;
        distinct[n++] = s;
    }
    // Sorting makes peers derive the same seats even if their member lists come in different
    // orders.
    std::sort(distinct, distinct + n);
    if (kest_fe.config.slots_are_seats == 1) {
        for (int i = 0; i < n; i++) {
            out->seat_slots[distinct[i]] = distinct[i];
            out->mask |= 1u << distinct[i];
            out->count = distinct[i] + 1;
        }
        out->my_index = my_slot;
    } else {
        out->seat_slots[0] = host_slot;
        out->count = 1;
        if (i_am_host) out->my_index = 0;
        for (int i = 0; i < n && out->count < 9; i++) {
            if (distinct[i] == host_slot) continue;
            if (!i_am_host && distinct[i] == my_slot) out->my_index = out->count;
            out->seat_slots[out->count++] = distinct[i];
        }
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full mask.
        out->mask = out->count >= 32 ? 0xFFFFFFFFu : (1u << out->count) - 1;
    }
    // The count is raised to two after the mask is made, so a host alone gets count 2 but mask 1.
    if (out->count < 2) out->count = 2;
}

int kest_netplay_refuse_launch(uint32_t session_id, const char *code, const char *message) {
    // One session is logged once even if it is refused repeatedly. refused_any is needed because a
    // first refusal of session 0 would otherwise look like a repeat while the stored id is still
    // zero.
    if (!kest_fe.refused_any || kest_fe.last_refused_session != session_id)
        kest_log("netplay: refusing to launch session %u - %s", session_id, message ? message : "");
    kest_fe.refused_any = 1;
    kest_fe.last_refused_session = session_id;
    kest_netplay_set_error(code);
    knet_lobby_clear_launch();
    // The constant 0 lets fill_launch return this call directly as its own "no launch".
    return 0;
}

void kest_build_lan_launch(const knet_lan_room *room_in) {
    // Copied because callers pass the live room, and closing the links below must not change the
    // values the launch is built from.
    knet_lan_room room = *room_in;
    // One last START goes to the direct guest while the link is still open; after the next line it
    // can no longer be sent.
    if (kest_fe.lan_hosting && kest_fe.listener) knet_lan_direct_send_start(kest_fe.listener, &room);
    kest_lan_close_links();
    kest_fe.swap_incoming = 0;
    kest_fe.swap_state = 0;
    // The room's chat stays: the players come back to it after the match.
    kest_fe.lan_launch_ready = 0;
    kest_netplay_launch &l = kest_fe.lan_launch;
    memset(&l, 0, sizeof l);
    l.ready = 1;
    // Any host seat other than 1 is read as 0, so the two seats always differ. With host seat 1
    // and packed seats, the table is 1, 0: the host gets session slot 0 and the guest session slot
    // 1.
    int host_seat = room.host_seat == 1 ? 1 : 0;
    int other = 1 - host_seat;
    int32_t seats[2] = {host_seat, other};
    kest_netplay_seat_map map;
    bool hosting = kest_fe.lan_hosting != 0;
    kest_netplay_seat_table(seats, 2, host_seat, hosting ? host_seat : other, hosting, &map);
    l.slot = map.my_index;
    apply_seat_map(&l, map);
    l.input_player = (int32_t)kest_fe.config.input_player;
    l.session_id = room.session_id ? room.session_id : 1;
    l.session_variant = room.variant;
    // The room's delay wins if it is above 1, then our own, then 2. A room delay of 25 ends as 20;
    // a room delay of 0 with our own at 1 ends as 2.
    int d = room.input_delay > 1 ? room.input_delay : kest_fe.input_delay > 1 ? kest_fe.input_delay : 2;
    l.input_delay = d > 20 ? 20 : d;
    l.rollback = 0;
    l.prediction = 0;
    if (hosting) {
        char port[16];
        // The last colon is taken, so only the text after it is the port. Without a port in the
        // room's endpoint the host binds 7777.
        const char *colon = strrchr(room.endpoint, ':');
        kest_copy(port, sizeof port, colon && colon[1] ? colon + 1 : "7777");
        snprintf(l.bind, sizeof l.bind, "0.0.0.0:%s", port);
    } else {
        // Port 0 lets the system choose a free port for the guest. A stored rejoin endpoint takes
        // precedence over the one in the room record.
        kest_copy(l.bind, sizeof l.bind, "0.0.0.0:0");
        kest_copy(l.peer, sizeof l.peer, kest_fe.rejoin_endpoint[0] ? kest_fe.rejoin_endpoint : room.endpoint);
    }
}

// Fills only the slots that this part of the front end owns; the mod slots come from
// kest_mods_install. t must not be null.
void kest_match_install(kest_netplay_ops *t) {
    t->is_ready = is_ready;
    t->all_ready = all_ready;
    t->set_ready = set_ready;
    t->start_match = start_match;
    t->poll_launch = poll_launch;
    t->clear_launch = clear_launch;
    t->fill_launch = fill_launch;
    t->get_input_delay = get_input_delay;
    t->set_input_delay = set_input_delay;
    t->get_force_input_relay = get_force_input_relay;
    t->set_force_input_relay = set_force_input_relay;
    t->room_seats = room_seats;
    t->get_force_turn = get_force_turn;
    t->set_force_turn = set_force_turn;
    t->get_rollback = get_rollback;
    t->set_rollback = set_rollback;
    t->get_prediction = get_prediction;
    t->set_prediction = set_prediction;
    t->republish_match_caps = republish_match_caps;
    t->get_allow_spectators = get_allow_spectators;
    t->set_allow_spectators = set_allow_spectators;
    t->room_allows_spectators = room_allows_spectators;
    t->max_spectators = max_spectators;
    t->spectator_count = spectator_count;
    t->is_spectator = is_spectator;
    t->spectator_seat_slot = spectator_seat_slot;
    t->get_session_variant = get_session_variant;
    t->set_session_variant = set_session_variant;
}
