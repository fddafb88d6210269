// Rooms of the netplay front end: the merged room list, creating, joining and
// leaving rooms, members, seat moves, swaps and kicks, and the whole life of a
// LAN / Direct IP room, which the front end runs itself on top of the
// same-machine room file, the direct-join ends and the discovery beacons.
// LAN rooms always have two seats, 0 and 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/chat_filter.h"
#include "net/lobby/frontend_internal.h"
#include "net/lobby/lan_file.h"
#include "net/lobby/netif.h"
#include "platform/plat.h"

namespace {

// The port after the endpoint's last ":", "7777" when it has none.
void endpoint_port(const char *endpoint, char *out, size_t size) {
    const char *colon = endpoint ? strrchr(endpoint, ':') : nullptr;
    kest_copy(out, size, colon && colon[1] ? colon + 1 : "7777");
}

void any_address_endpoint(const char *endpoint, char *out, size_t size) {
    char port[16];
    endpoint_port(endpoint, port, sizeof port);
    snprintf(out, size, "0.0.0.0:%s", port);
}

// Overwrites kest_fe.listener, so it may only run when no listener is open: host_lan_room closes
// the links first, and the re-listen step gives up when a listener exists.
bool open_listener() {
    char bind[64];
    any_address_endpoint(kest_fe.lan_room.endpoint, bind, sizeof bind);
    return knet_lan_direct_listen(&kest_fe.listener, bind) == 0;
}

// This also drops lan_launch.ready, which the host silence check reads. The separate
// lan_launch_ready flag is not part of the struct, so callers that need it cleared do that
// themselves.
void clear_lan_launch() {
    memset(&kest_fe.lan_launch, 0, sizeof kest_fe.lan_launch);
}

}  // namespace

// ---- The LAN room file and publishing --------------------------------------------

const char *kest_lan_file() {
    // The path is worked out once and kept in kest_fe, so a change to the configured file name or
    // resolver after the first call has no effect. The returned pointer refers to that stored
    // buffer.
    if (kest_fe.lan_file_resolved) return kest_fe.lan_file_path;
    const char *name = kest_fe.config.lan_lobby_file;
    if (!name || !*name) name = "netplay_lan_lobby.txt";
    // A leading slash or backslash, or a colon as the second character as in "C:\rooms.txt", marks
    // a path that must not go through the resolver.
    bool absolute = name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':');
    kest_copy(kest_fe.lan_file_path, sizeof kest_fe.lan_file_path, name);
    // The plain name has already been copied, so when the resolver is absent or reports failure
    // the file is used under its relative name.
    if (!absolute && kest_fe.config.resolve_path) {
        char path[1024];
        if (kest_fe.config.resolve_path(kest_fe.config.user, name, path, sizeof path))
            kest_copy(kest_fe.lan_file_path, sizeof kest_fe.lan_file_path, path);
    }
    kest_fe.lan_file_resolved = 1;
    return kest_fe.lan_file_path;
}

namespace {

// Every store of the room goes through here, because lan_written_empty must say whether the host
// last wrote the seat as free. kest_lan_adopt_file_guest uses it to tell a new claim from a name
// the host itself wrote. Returns 1 on success, unlike the knet calls, where 0 is success.
int write_room() {
    kest_fe.lan_written_empty = kest_fe.lan_room.guest_name[0] == 0;
    return knet_lan_lobby_store(kest_lan_file(), &kest_fe.lan_room) == 0 ? 1 : 0;
}

}  // namespace

// A guest that claimed the seat through the same-machine file only: the host
// never hears from it, so while no direct guest sits in the room, a guest that
// appeared in the file since the host last wrote it with the seat free is
// taken in (and let go when the file's seat empties again), before the host's
// own write would erase the claim.
void kest_lan_adopt_file_guest() {
    // A guest on the direct link has priority: while one is present, names in the file are ignored
    // and the listener alone decides who sits in the seat.
    if (!kest_fe.lan_hosting || (kest_fe.listener && kest_fe.listener->guest_present)) return;
    knet_lan_room f;
    if (knet_lan_lobby_read(kest_lan_file(), kest_game_name(), kest_game_version(), &f) != 0) return;
    // Another program on this machine may have written the file since, so a different endpoint
    // means its guest name belongs to some other room and must not be taken over.
    if (strcmp(f.endpoint, kest_fe.lan_room.endpoint) != 0) return;
    knet_lan_room &r = kest_fe.lan_room;
    // All three conditions matter: the host wrote the seat as free, still has nobody in it, and
    // the file now names someone. Without the first, a name left over from a guest just kicked
    // would be seated again.
    if (kest_fe.lan_written_empty && !r.guest_name[0] && f.guest_name[0]) {
        kest_copy(r.guest_name, sizeof r.guest_name, f.guest_name);
        kest_fe.file_guest = 1;
        kest_fe.lan_written_empty = 0;
    } else if (kest_fe.file_guest && strcmp(f.guest_name, r.guest_name) != 0) {
        // The file guest changed after it was adopted. An empty name frees the seat and marks it
        // as written empty, so that the next claim is accepted; a different name simply replaces
        // the old one and stays a file guest.
        kest_copy(r.guest_name, sizeof r.guest_name, f.guest_name);
        kest_fe.file_guest = f.guest_name[0] != 0;
        kest_fe.lan_written_empty = !kest_fe.file_guest;
    }
}

// Adoption has to come first, since the write at the end replaces the whole file and would erase a
// fresh claim. A connected guest gets the same state over the link. The result reports only the
// file write, not the two sends.
int kest_lan_publish() {
    kest_lan_adopt_file_guest();
    if (kest_fe.listener) {
        knet_lan_direct_send_room(kest_fe.listener, &kest_fe.lan_room);
        knet_lan_direct_send_caps(kest_fe.listener, &kest_fe.lan_room);
    }
    return write_room();
}

bool kest_in_lan_room() { return kest_fe.lan_hosting || kest_fe.lan_joined; }

// Three chances within the silence limit, and few enough not to flood the room.
constexpr uint64_t KNET_LAN_ALIVE_MS = 400;

// Points the one keepalive at whichever peer this program has now, and stops it when there is
// none. The host arms it only with a direct guest seated, the guest only once its join or re-join
// is complete. Needs calling again after a change of role or link, because the target is chosen
// here.
void kest_lan_keepalive_step() {
    static const char alive[] = "KNETDJ1\nALIVE\n";
    const uint8_t *bytes = (const uint8_t *)alive;
    // Created on first use and then reused for every later room; closing the links only disarms
    // it.
    if (!kest_fe.lan_alive) kest_fe.lan_alive = knet_keepalive_create();
    knet_lan_direct_host *h = kest_fe.listener;
    knet_lan_direct_guest *g = kest_fe.guest_link;
    if (kest_fe.lan_hosting && h && h->guest_present)
        knet_keepalive_arm(kest_fe.lan_alive, h->socket, &h->guest, bytes, sizeof alive - 1, KNET_LAN_ALIVE_MS);
    else if (kest_fe.lan_joined && g && !g->joining && !kest_fe.rejoin_pending)
        knet_keepalive_arm(kest_fe.lan_alive, g->socket, &g->host, bytes, sizeof alive - 1, KNET_LAN_ALIVE_MS);
    else
        knet_keepalive_disarm(kest_fe.lan_alive);
}

void kest_lan_close_links() {
    knet_keepalive_disarm(kest_fe.lan_alive);  // before its socket closes
    knet_lan_close_host(&kest_fe.listener);
    kest_fe.lan_start_wait = 0;
    knet_lan_close_guest(&kest_fe.guest_link);
    knet_lan_beacon_close(&kest_fe.announcer);
    // The announced copy belongs to the announcer just closed. Forgetting it makes the next
    // hosting pump hand the beacon to the new announcer, even when the room's details are the same
    // as before.
    memset(&kest_fe.announced, 0, sizeof kest_fe.announced);
    kest_fe.announced_set = 0;
}

// Takes a guest out of its room after a loss, a refusal or a closed room. It leaves lan_hosting
// and the room file alone, so it is no substitute for kest_netplay_leave on the host's side.
void kest_lan_reset() {
    // The goodbye travels over the guest link, so it must be sent before the links are closed on
    // the next line.
    if (kest_fe.guest_link) knet_lan_direct_send_leave(kest_fe.guest_link);
    kest_lan_close_links();
    kest_fe.lan_rtt = -1;
    kest_fe.swap_incoming = 0;
    kest_fe.swap_state = 0;
    kest_lan_chat_clear();
    kest_fe.lan_joined = 0;
    kest_fe.lan_direct_link = 0;
    kest_fe.rejoin_pending = 0;
    kest_fe.rejoin_endpoint[0] = 0;
    memset(&kest_fe.lan_room, 0, sizeof kest_fe.lan_room);
    clear_lan_launch();
}

// ---- LAN chat ring ------------------------------------------------------------------

void kest_lan_chat_clear() {
    // Emptying the ring needs only its two indices. lan_chat_seq is left to run on, so lines of
    // the next room never reuse a sequence number of this one.
    kest_fe.lan_chat_head = 0;
    kest_fe.lan_chat_count = 0;
}

// Adds one line to the ring, overwriting the oldest when it is full. Entries without text are
// dropped before they can take a slot or a sequence number.
void kest_lan_chat_add(const knet_lan_chat_entry *e) {
    if (!e || !e->text[0]) return;
    int slot;
    // Until the ring is full, the new line goes behind the last one and head stays put. After that
    // it replaces the oldest line and head moves on. With a ring of 4 lines, the fifth message
    // would land in slot 0 and head would become 1.
    if (kest_fe.lan_chat_count < KEST_LAN_CHAT_LINES) {
        slot = (kest_fe.lan_chat_head + kest_fe.lan_chat_count) % KEST_LAN_CHAT_LINES;
        kest_fe.lan_chat_count++;
    } else {
        slot = kest_fe.lan_chat_head;
        kest_fe.lan_chat_head = (kest_fe.lan_chat_head + 1) % KEST_LAN_CHAT_LINES;
    }
    knet_lobby_chat_line &l = kest_fe.lan_chat[slot];
    memset(&l, 0, sizeof l);
    kest_copy(l.from_player_id, sizeof l.from_player_id, e->from);
    kest_copy(l.from, sizeof l.from, e->name);
    // The filter edits text in place, so it works on a local copy: the caller's entry is const and
    // stays as received.
    char text[256];
    kest_copy(text, sizeof text, e->text);
    knet_chat_filter_apply(text, sizeof text);
    kest_copy(l.text, sizeof l.text, text);
    // Chat entries are matched to this player by display name. With no display name set, no line
    // counts as the player's own.
    const char *me = knet_lobby_display_name();
    l.mine = me && *me && !strcmp(me, e->name);
    l.seq = ++kest_fe.lan_chat_seq;
}

// ---- Rematch: re-listen and re-join ----------------------------------------------------

void kest_lan_relisten_step() {
    // Reopens the host's port after a match, one attempt per due time, and is called from
    // kest_lan_room_poll until it succeeds. The wish to listen is dropped when the program no
    // longer hosts, already has a listener or has no endpoint.
    if (!kest_fe.relisten_pending) return;
    if (!kest_fe.lan_hosting || kest_fe.listener || !kest_fe.lan_room.endpoint[0]) {
        kest_fe.relisten_pending = 0;
        return;
    }
    uint64_t now = kest_now_ms();
    if (now < kest_fe.relisten_at) return;
    char bind[64];
    any_address_endpoint(kest_fe.lan_room.endpoint, bind, sizeof bind);
    if (!open_listener()) {
        if (!kest_fe.relisten_failed)
            kest_log("kest_netplay: LAN rematch: Direct IP re-listen on %s failed (port still held?) -- retrying", bind);
        // The flag keeps a port that stays busy from filling the log: only the first failure of a
        // series is reported. Attempts are 500 ms apart, so one that fails at 10000 is repeated
        // from 10500 on.
        kest_fe.relisten_failed = 1;
        kest_fe.relisten_at = now + 500;
        return;
    }
    kest_fe.relisten_pending = 0;
    kest_fe.relisten_failed = 0;
    // Publishing now, with the listener in place, brings the file up to date and takes in a guest
    // that claimed the seat through it during the wait.
    kest_lan_publish();
    kest_log("kest_netplay: LAN rematch: listening on %s again; the guest's seat is open for it to re-join", bind);
}

// Carries on a re-join begun by start_rejoin. The poll gives 1 while no answer has come, 0 when
// the guest is seated, and anything else for a refusal. The reply goes into a local room, so the
// known room stays intact until the host has accepted.
void kest_lan_rejoin_step() {
    if (!kest_fe.rejoin_pending || !kest_fe.guest_link) return;
    knet_lan_room room;
    memset(&room, 0, sizeof room);
    int r = knet_lan_direct_join_poll(kest_fe.guest_link, &room);
    if (r == 1) {
        // The deadline counts only while there is still no answer, so an acceptance read in the
        // same poll in which the time runs out is still honoured.
        if (kest_now_ms() >= kest_fe.rejoin_deadline) {
            kest_log("kest_netplay: LAN rematch: the host at %s did not take the guest back within %u ms -- leaving "
                     "the room",
                     kest_fe.rejoin_endpoint, 30000u);
            kest_netplay_set_error("lan_rejoin_timeout");
            kest_lan_reset();
        }
        return;
    }
    // An answer of either kind ends the wait. Once this is 0, kest_lan_room_poll goes back to
    // ordinary guest polling and the keepalive may be armed.
    kest_fe.rejoin_pending = 0;
    if (r == 0) {
        kest_fe.lan_room = room;
        kest_log("kest_netplay: LAN rematch: re-seated with the host at %s", kest_fe.rejoin_endpoint);
        return;
    }
    kest_log("kest_netplay: LAN rematch: the host at %s refused the guest back (rc=%d%s) -- leaving the room",
             kest_fe.rejoin_endpoint, r, r == -2 ? ": its seat is taken" : "");
    kest_netplay_set_error("lan_rejoin_refused");
    kest_lan_reset();
}

namespace {

// Opens a new guest link to the remembered endpoint with the password and bind address saved by
// join_room. It only sends the request off; kest_lan_rejoin_step collects the answer. lan_joined
// stays set meanwhile, so the player remains in the room on screen.
void start_rejoin() {
    const char *name = kest_display_name_or("Player");
    const char *bind = kest_fe.rejoin_bind;
    int r = knet_lan_direct_join(kest_fe.rejoin_endpoint, kest_game_name(), kest_game_version(),
                                 kest_fe.rejoin_password, name, bind[0] ? bind : nullptr, &kest_fe.guest_link);
    // The old local address can still be held just after a match. A second try without a bind lets
    // the system pick the port, and is made only if a bind was asked for in the first place.
    if (r != 0 && bind[0]) {
        kest_log("kest_netplay: LAN rematch: bind %s unavailable (%d); re-joining from an ephemeral port", bind, r);
        r = knet_lan_direct_join(kest_fe.rejoin_endpoint, kest_game_name(), kest_game_version(),
                                 kest_fe.rejoin_password, name, nullptr, &kest_fe.guest_link);
    }
    if (r != 0) {
        kest_log("kest_netplay: LAN rematch: cannot open a socket to re-join %s (%d) -- leaving the room",
                 kest_fe.rejoin_endpoint, r);
        kest_netplay_set_error("lan_rejoin_failed");
        kest_lan_reset();
        return;
    }
    kest_fe.lan_direct_link = 1;
    kest_fe.rejoin_pending = 1;
    // A request made at 1000 runs out at 31000. The timeout message in kest_lan_rejoin_step prints
    // its own 30000, so both must change together.
    kest_fe.rejoin_deadline = kest_now_ms() + 30000;
    kest_log("kest_netplay: LAN rematch: re-joining the host at %s", kest_fe.rejoin_endpoint);
}

}  // namespace

// ---- Polls -----------------------------------------------------------------------------

void kest_lan_room_poll() {
    // These steps run before the guest poll because they can change what it should do: a re-join
    // that completes here is polled normally in the same call, and one that fails has already left
    // the room.
    kest_lan_relisten_step();
    kest_lan_rejoin_step();
    if (kest_fe.lan_joined && kest_fe.lan_direct_link && kest_fe.guest_link && !kest_fe.rejoin_pending) {
        int latency = -1;
        int r = knet_lan_direct_guest_poll(kest_fe.guest_link, &kest_fe.lan_room, &latency);
        // The poll's results are handled here: 1 means a start has arrived, 2 that the host closed
        // the room, 3 that a latency was measured, and 4 that the host has given the seat away.
        // Both 2 and 4 end in a reset, which closes the link.
        if (r == 1) kest_fe.lan_launch_ready = 1;
        else if (r == 2) {
            kest_netplay_set_error("lan_room_closed");
            kest_lan_reset();
        } else if (r == 4) {
            // The host heard nothing from this program for its silence limit
            // (stalled, or the link was cut) and freed the seat: staying in
            // the room would wait for a start that can never come.
            kest_log("kest_netplay: the LAN host no longer holds this seat -- leaving the room");
            kest_netplay_set_error("lan_seat_lost");
            kest_lan_reset();
        } else if (r == 3 && latency >= 0) kest_fe.lan_rtt = latency;
        // A host that ended without a word: the room is gone with it.
        if (kest_fe.guest_link && !kest_fe.lan_launch_ready && !kest_fe.lan_launch.ready &&
            knet_lan_direct_host_silence_ms(kest_fe.guest_link) >= KNET_LAN_SILENCE_MS) {
            // Reached only with a link still open, as the resets above close it, and with no
            // launch waiting, so a host that falls quiet after the start does not throw the guest
            // out of its match.
            kest_log("kest_netplay: LAN host not heard for %llu ms -- leaving the room",
                     (unsigned long long)KNET_LAN_SILENCE_MS);
            // A host that was only stalled reads this when it runs again,
            // and learns that the silence was its own.
            knet_lan_direct_send_leave_unheard(kest_fe.guest_link);
            kest_netplay_set_error("lan_host_lost");
            kest_lan_reset();
        }
    } else if (kest_fe.lan_joined && !kest_fe.lan_direct_link) {
        // A guest seated only through the file has no link to poll, so the file is its sole
        // evidence. It leaves when the file cannot be read as a room of this game, when the seat
        // is empty, or when the seat holds another name. Without a display name the last test is
        // skipped.
        knet_lan_room r;
        const char *me = knet_lobby_display_name();
        if (knet_lan_lobby_read(kest_lan_file(), kest_game_name(), kest_game_version(), &r) != 0 ||
            !r.guest_name[0] || (me && *me && strcmp(me, r.guest_name) != 0))
            kest_lan_reset();
    }
}

// Fills in the current LAN room and returns false when there is none. It polls first, so the call
// itself can end a membership, and callers must go by its result and not by flags they read
// earlier.
bool kest_lan_snapshot(knet_lan_room *out) {
    kest_lan_room_poll();
    // The host and a direct guest hold the live room in memory. A file guest has no such copy kept
    // up to date, so its room is read from the file each time.
    if (kest_fe.lan_hosting || (kest_fe.lan_joined && kest_fe.lan_direct_link)) {
        *out = kest_fe.lan_room;
        return true;
    }
    if (kest_fe.lan_joined)
        return knet_lan_lobby_read(kest_lan_file(), kest_game_name(), kest_game_version(), out) == 0;
    return false;
}

// Opens the discovery socket on the first call and receives on later ones. A failed open is not
// tried again, so that the log gets the message once and not on every pump.
void kest_discovery_pump() {
    if (kest_fe.discovery) {
        knet_lan_beacon_receive(kest_fe.discovery);
        return;
    }
    if (kest_fe.discovery_tried) return;
    kest_fe.discovery_tried = 1;
    if (knet_lan_beacon_listen_open(&kest_fe.discovery, KNET_LAN_BEACON_PORT) == 0)
        knet_lan_beacon_keep_game(kest_fe.discovery, kest_game_name());  // the list shows no other game's
    else
        kest_log("kest_netplay: LAN discovery listener could not bind UDP %d; rooms hosted on other machines will not "
                 "be listed (Join Direct still works)",
                 KNET_LAN_BEACON_PORT);
}

void kest_lan_hosting_pump() {
    if (!kest_fe.lan_hosting) return;
    // Once the match has started the file is no longer searched for guests, so a late claim cannot
    // change who is seated.
    if (!kest_fe.lan_room.started) kest_lan_adopt_file_guest();
    // These are static, so each warning appears once per run of the program, not once per room.
    static bool socket_logged = false, private_logged = false;
    knet_lan_room &room = kest_fe.lan_room;
    // The beacon invites other machines to join directly, which needs the listener. Without one,
    // for instance while a re-listen is pending, nothing is announced.
    if (kest_fe.listener && room.endpoint[0]) {
        if (!kest_fe.announcer && knet_lan_beacon_announcer_open(&kest_fe.announcer, KNET_LAN_BEACON_PORT) != 0) {
            if (!socket_logged)
                kest_log("kest_netplay: LAN discovery beacon could not open a UDP socket; other machines will not "
                         "list this room (Join Direct still works)");
            socket_logged = true;
        }
        if (kest_fe.announcer) {
            knet_lan_beacon b;
            // The whole struct is compared with memcmp below, including padding and the bytes
            // behind each string's end. Without zeroing it first, leftover bytes could make an
            // unchanged room look changed on every pump.
            memset(&b, 0, sizeof b);
            kest_concat(b.id, sizeof b.id, "lan:", room.endpoint);
            kest_copy(b.endpoint, sizeof b.endpoint, room.endpoint);
            kest_copy(b.game, sizeof b.game, room.game);
            kest_copy(b.version, sizeof b.version, room.version);
            kest_copy(b.name, sizeof b.name, room.name);
            b.password = room.password[0] != 0;
            b.players = room.guest_name[0] ? 2 : 1;
            b.max_players = 2;
            b.started = room.started;
            if (!kest_fe.announced_set || memcmp(&b, &kest_fe.announced, sizeof b) != 0) {
                // Recorded before the announcer has accepted it, so an endpoint that is turned
                // down is not offered again on every pump but only when some field of the beacon
                // changes.
                kest_fe.announced = b;
                kest_fe.announced_set = 1;
                if (knet_lan_beacon_set(kest_fe.announcer, &b) != 0) {
                    if (!private_logged)
                        kest_log("kest_netplay: LAN room endpoint %s is not a private IPv4 address; not announcing it "
                                 "to the LAN",
                                 room.endpoint);
                    private_logged = true;
                } else {
                    kest_log("kest_netplay: announcing LAN room %s on UDP %d", room.endpoint, KNET_LAN_BEACON_PORT);
                    knet_lan_beacon_announce(kest_fe.announcer);
                }
            } else {
                knet_lan_beacon_announce(kest_fe.announcer);
            }
        }
    }
    if (kest_fe.listener) {
        int latency = -1;
        knet_lan_direct_host *h = kest_fe.listener;
        // The poll below may empty the guest's name as it frees the seat. This copy is what the
        // message about the lost guest can still show.
        char guest[64];
        kest_copy(guest, sizeof guest, room.guest_name);
        bool had_guest = h->guest_present != 0;
        // A true result means the room changed and has to be published. A guest arriving over the
        // link replaces any file guest, and file_guest must be 0 before publishing so that the
        // name is no longer tied to the file.
        if (knet_lan_direct_host_poll(h, &room, &latency)) {
            if (h->guest_present) kest_fe.file_guest = 0;
            kest_lan_publish();
            if (had_guest && !h->guest_present) {
                // The old latency belonged to the guest that left, and the next one must not
                // inherit it.
                kest_fe.lan_rtt = -1;
                kest_lan_tell_guest_gone(guest);
            }
        }
        // A negative latency means this poll measured nothing, so the last known value is kept.
        if (latency >= 0) kest_fe.lan_rtt = latency;
        uint64_t now = kest_now_ms();
        if (h->guest_present && now - kest_fe.lan_ping_ms >= KNET_LAN_PING_MS) {
            knet_lan_direct_host_ping(h);
            kest_fe.lan_ping_ms = now;
        }
    }
}

void kest_lan_tell_guest_gone(const char *guest) {
    // Said at once on a goodbye; after the silence limit when the guest's
    // program ended without one or the link was cut; and in this host's own
    // terms when the guest left because it heard nothing from this program
    // (this one was stalled, or its side of the link was cut).
    const char *who = guest && *guest ? guest : "Player";
    knet_lan_direct_host *h = kest_fe.listener;
    // The reason is read from the listener, so this has to be called while that is still open.
    // With no listener the departure is reported as an ordinary leave.
    int why = h ? h->guest_lost : KNET_LAN_GUEST_LEFT;
    if (why == KNET_LAN_GUEST_SILENT) {
        kest_log("kest_netplay: LAN guest %s stopped answering (nothing heard for %llu ms) -- its seat is open", who,
                 (unsigned long long)KNET_LAN_SILENCE_MS);
        kest_netplay_set_error("lan_guest_lost");
    } else if (why == KNET_LAN_GUEST_UNHEARD) {
        kest_log("kest_netplay: LAN guest %s heard nothing from this program for %llu ms and left the room -- its "
                 "seat is open",
                 who, (unsigned long long)KNET_LAN_SILENCE_MS);
        kest_netplay_set_error("lan_guest_unheard");
    } else {
        kest_log("kest_netplay: LAN guest %s left the room -- its seat is open", who);
        kest_netplay_set_error("lan_guest_left");
    }
}

// Tells whether the other player has been quiet long enough to be shown as not answering; it frees
// no seat. A guest without a link or in the middle of a re-join counts its host as quiet. A file
// guest always gets false, having no link to measure.
bool kest_lan_other_quiet() {
    if (kest_fe.lan_hosting)
        return kest_fe.listener && knet_lan_direct_guest_silence_ms(kest_fe.listener) >= KNET_LAN_QUIET_MS;
    if (kest_fe.lan_joined && kest_fe.lan_direct_link)
        return !kest_fe.guest_link || kest_fe.rejoin_pending ||
               knet_lan_direct_host_silence_ms(kest_fe.guest_link) >= KNET_LAN_QUIET_MS;
    return false;
}

// Moves what the link has queued into the state the screens read. Chat is drained completely on
// each call, so several messages between two pumps all reach the ring in order.
void kest_lan_messages_pump() {
    knet_lan_chat_entry e;
    if (kest_fe.lan_hosting && kest_fe.listener) {
        while (knet_lan_direct_host_next_chat(kest_fe.listener, &e)) kest_lan_chat_add(&e);
        // The request is taken off the link here and kept as a flag until answer_swap_request
        // clears it, so a screen can ask for it repeatedly.
        if (knet_lan_direct_host_take_swap_request(kest_fe.listener)) kest_fe.swap_incoming = 1;
    } else if (kest_fe.lan_joined && kest_fe.guest_link) {
        while (knet_lan_direct_guest_next_chat(kest_fe.guest_link, &e)) kest_lan_chat_add(&e);
        // swap_state is 0 for nothing, 1 while the guest's own request is open, 2 for accepted and
        // -1 for refused. This is where an open request gets its answer.
        int accepted = 0;
        if (knet_lan_direct_guest_take_swap_result(kest_fe.guest_link, &accepted))
            kest_fe.swap_state = accepted ? 2 : -1;
    }
}

void kest_lan_guest_ping_pump() {
    if (!kest_fe.guest_link || kest_fe.rejoin_pending) return;
    uint64_t now = kest_now_ms();
    if (now - kest_fe.lan_ping_ms < KNET_LAN_PING_MS) return;
    // The time is noted only if the ping went out, so a failed one is tried again at the next pump
    // and not a full interval later.
    if (knet_lan_direct_guest_ping(kest_fe.guest_link) >= 0) kest_fe.lan_ping_ms = now;
}

// ---- Hosting, joining, leaving ------------------------------------------------------------

namespace {

// Sets up a room from scratch, file first and listener second. Returns false only when the file
// cannot be written; a port that cannot be opened still leaves a room that players on this machine
// can join.
bool host_lan_room(const char *name, const char *endpoint, const char *password) {
    memset(&kest_fe.lan_room, 0, sizeof kest_fe.lan_room);
    kest_lan_close_links();
    kest_fe.swap_incoming = 0;
    kest_fe.swap_state = 0;
    kest_lan_chat_clear();
    knet_lan_room &r = kest_fe.lan_room;
    const char *room_name = name && *name ? name
                            : kest_fe.config.default_room_name && *kest_fe.config.default_room_name
                                ? kest_fe.config.default_room_name
                                : "LAN Lobby";
    kest_copy(r.name, sizeof r.name, room_name);
    kest_copy(r.game, sizeof r.game, kest_game_name());
    kest_copy(r.version, sizeof r.version, kest_game_version());
    if (!endpoint || !*endpoint) endpoint = "127.0.0.1:7777";
    knet_netif_row first;
    if (!strncmp(endpoint, "0.0.0.0:", 8) && knet_netif_list_ipv4(&first, 1) > 0)
        snprintf(r.endpoint, sizeof r.endpoint, "%s:%s", first.address, endpoint + 8);
    else
        kest_copy(r.endpoint, sizeof r.endpoint, endpoint);
    kest_copy(r.host_name, sizeof r.host_name, kest_display_name_or("Host"));
    kest_copy(r.password, sizeof r.password, password);
    r.variant = kest_fe.session_variant;
    r.host_seat = 0;
    r.input_delay = kest_clamp_delay(kest_fe.input_delay);
    kest_fe.file_guest = 0;
    // Must come before lan_hosting is set, so that a failed write does not leave the program
    // believing it hosts a room.
    if (!write_room()) return false;
    if (!open_listener()) {
        char bind[64];
        any_address_endpoint(r.endpoint, bind, sizeof bind);
        kest_log("kest_netplay: Direct IP listen failed on %s — same-machine file join still works; remote Join Direct "
                 "will time out",
                 bind);
    }
    kest_fe.lan_hosting = 1;
    kest_fe.lan_joined = 0;
    kest_fe.lan_direct_link = 0;
    kest_fe.rejoin_endpoint[0] = 0;
    kest_fe.lan_rtt = -1;
    kest_fe.rejoin_pending = 0;
    kest_fe.relisten_pending = 0;
    kest_fe.lan_session_counter = 0;
    kest_fe.lan_session_seeded = 0;
    clear_lan_launch();
    kest_fe.lan_launch_ready = 0;
    kest_copy(kest_fe.shown_endpoint, sizeof kest_fe.shown_endpoint, r.endpoint);
    return true;
}

// Creates either a LAN room, run by this front end, or an online one, run by the lobby service.
// The endpoint buffer is also an output: when it arrives empty the default address is written into
// it, so it must have room for 64 bytes.
int create_room(kest_user, const char *name, char *endpoint, const char *password, const void *engine_arg, int lan,
                int seats) {
    kest_netplay_match_caps caps;
    kest_netplay_build_match_caps(&caps, engine_arg);
    // Brings the seat count into the range from 2 to the game's maximum. With a maximum of 4, a
    // request for 0 gives 2 and one for 7 gives 4.
    int asked = seats >= 2 ? (seats > kest_max_players() ? kest_max_players() : seats) : 2;
    if (!endpoint) return -1;
    if (!endpoint[0]) kest_copy(endpoint, 64, lan ? "127.0.0.1:7777" : "0.0.0.0:7777");
    if (lan) {
        if (asked > 2) {
            kest_log("netplay: LAN / Direct IP rooms are TWO seats in this build (kest-net lan_lobby / lan_direct "
                     "carry one joiner); asked for %d, creating a two-seat room. Host online for more players.",
                     asked);
            // The code tells the player that the room is smaller than asked for. Creation still
            // goes ahead and can return 0 with this error set.
            kest_netplay_set_error("lan_two_seats_only");
        }
        kest_fe.seats_asked = 2;
        return host_lan_room(name, endpoint, password) ? 0 : -1;
    }
    kest_fe.seats_asked = asked;
    // A program is in a LAN room or an online one, never both. Links, file and flags of an earlier
    // LAN room must go first, since kest_in_lan_room takes precedence over the online lobby in the
    // queries below.
    kest_lan_close_links();
    knet_lan_lobby_clear(kest_lan_file(), true);
    kest_fe.lan_hosting = kest_fe.lan_joined = kest_fe.lan_direct_link = 0;
    kest_fe.rejoin_pending = kest_fe.relisten_pending = 0;
    kest_fe.shown_endpoint[0] = 0;  // an online room: the launcher comes back to the online list
    clear_lan_launch();
    const char *room_name = name && *name ? name
                            : kest_fe.config.default_room_name && *kest_fe.config.default_room_name
                                ? kest_fe.config.default_room_name
                                : "Netplay Lobby";
    return knet_lobby_create(room_name, kest_game_name(), kest_game_version(), password ? password : "", endpoint,
                             &caps, asked);
}

// Ids that begin with "lan:" are joined here, all others by the lobby service. For LAN rooms 0
// means seated, -1 refused or failed, -2 wrong password, -3 no such host found, and -4 a host
// running another game or version.
int join_room(kest_user, const char *room_id, const char *password, const char *guest_bind) {
    clear_lan_launch();
    kest_fe.lan_launch_ready = 0;
    if (!room_id || strncmp(room_id, "lan:", 4) != 0) {
        kest_fe.lan_hosting = kest_fe.lan_joined = kest_fe.lan_direct_link = 0;
        kest_fe.shown_endpoint[0] = 0;
        return knet_lobby_join(room_id ? room_id : "", password ? password : "", guest_bind ? guest_bind : "");
    }
    kest_lan_close_links();
    kest_fe.lan_hosting = kest_fe.lan_joined = kest_fe.lan_direct_link = 0;
    kest_fe.rejoin_pending = kest_fe.relisten_pending = 0;
    kest_fe.rejoin_endpoint[0] = 0;
    // Password and bind address are kept for start_rejoin, which has to repeat this join after a
    // match without asking the player.
    kest_copy(kest_fe.rejoin_password, sizeof kest_fe.rejoin_password, password);
    kest_copy(kest_fe.rejoin_bind, sizeof kest_fe.rejoin_bind, guest_bind);
    const char *name = kest_display_name_or("Player");
    const char *endpoint = room_id + 4;
    knet_lan_room room;
    int r = knet_lan_direct_join_wait(endpoint, kest_game_name(), kest_game_version(), password ? password : "", name,
                                      guest_bind && *guest_bind ? guest_bind : nullptr, 2500, &room,
                                      &kest_fe.guest_link);
    if (r == 0) {
        kest_fe.lan_room = room;
        kest_fe.lan_joined = 1;
        kest_fe.lan_direct_link = 1;
        kest_copy(kest_fe.shown_endpoint, sizeof kest_fe.shown_endpoint, endpoint);
        kest_copy(kest_fe.rejoin_endpoint, sizeof kest_fe.rejoin_endpoint, endpoint);
        return 0;
    }
    if (r == KNET_LAN_BAD_PASSWORD) return -2;
    // A host that answered and refused has said why: the same-machine room
    // file is only for a host that did not answer, and "no host answered"
    // would send the player looking for a host that is there. Another build
    // (a Windows program meeting a Linux one, another version or game file)
    // gets a code of its own so that the screen can say so.
    if (r == KNET_LAN_BAD_IDENTITY) return -4;
    if (r == KNET_LAN_FULL || r == KNET_LAN_STARTED) return -1;
    // The file names one room of this machine, whichever program wrote it
    // last (or a program that ended without removing it): a join asked for
    // one address takes no other room's seat, which would start a match
    // with a host that is not the one asked for.
    if (*endpoint && (knet_lan_lobby_read(kest_lan_file(), kest_game_name(), kest_game_version(), &room) != 0 ||
                      strcmp(room.endpoint, endpoint) != 0))
        return -3;
    // This join goes through the file alone. lan_direct_link stays 0, which is what makes the
    // polls and snapshots read the file from now on.
    r = knet_lan_lobby_claim_guest(kest_lan_file(), kest_game_name(), kest_game_version(), password ? password : "",
                                   name, &room);
    if (r == 0) {
        kest_fe.lan_room = room;
        kest_fe.lan_joined = 1;
        kest_copy(kest_fe.shown_endpoint, sizeof kest_fe.shown_endpoint, room.endpoint);
        kest_copy(kest_fe.rejoin_endpoint, sizeof kest_fe.rejoin_endpoint, *endpoint ? endpoint : room.endpoint);
        return 0;
    }
    // The file functions number their failures differently from this one: their -3 becomes -2 for
    // a wrong password, their -1 becomes -3 for no room, and the rest become -1.
    return r == -3 ? -2 : r == -1 ? -3 : -1;
}

void leave_room(kest_user) { kest_netplay_leave(); }

}  // namespace

void kest_netplay_leave() {
    if (kest_fe.lan_hosting) {
        // The guest hears of the closing over the listener, so the message must go out before the
        // links are closed.
        if (kest_fe.listener) knet_lan_direct_send_close(kest_fe.listener);
        kest_lan_close_links();
        knet_lan_lobby_clear(kest_lan_file(), true);
    } else if (kest_fe.lan_joined && kest_fe.lan_direct_link) {
        if (kest_fe.guest_link) knet_lan_direct_send_leave(kest_fe.guest_link);
        kest_lan_close_links();
    } else if (kest_fe.lan_joined) {
        knet_lan_lobby_clear(kest_lan_file(), false);
    }
    // Everything from here on runs whatever the role was, so calling this outside any room does no
    // harm to later state and also ends an online membership.
    kest_fe.lan_hosting = kest_fe.lan_joined = kest_fe.lan_direct_link = 0;
    kest_fe.rejoin_pending = kest_fe.relisten_pending = 0;
    kest_fe.rejoin_endpoint[0] = 0;
    memset(&kest_fe.lan_room, 0, sizeof kest_fe.lan_room);
    clear_lan_launch();
    kest_fe.lan_launch_ready = 0;
    if (knet_lobby_in_lobby()) knet_lobby_leave();
}

// ---- Back to the room after a match ------------------------------------------------------

void kest_netplay_back_to_room() {
    kest_fe.lan_launch_ready = 0;
    // The guest's program answered the start, so it was there and reached
    // this host on the room's own ports a moment before: a match of it that
    // never came means that program ended before its match began (killed,
    // closed), not a firewall to check.
    if (kest_fe.lan_hosting && kest_fe.lan_start_taken && !strcmp(kest_fe.error, "connect_timeout")) {
        kest_log("kest_netplay: the LAN guest took the start, but its match never came -- it left before the match "
                 "began");
        kest_netplay_set_error("lan_guest_left_at_start");
    }
    // Cleared on every return, so that the next match's connect timeout is not blamed on a guest
    // that took an earlier start.
    kest_fe.lan_start_taken = 0;
    if (kest_in_lan_room()) {
        kest_fe.lan_room.started = 0;
        // The file is the host's: a direct guest rewriting it from what it
        // read could put back a seat the host has just freed, and the host
        // would take that for a guest claiming it through the file.
        if (kest_fe.lan_hosting || !kest_fe.lan_direct_link) knet_lan_lobby_set_started(kest_lan_file(), 0);
        if (kest_fe.lan_hosting && !kest_fe.listener && kest_fe.lan_room.endpoint[0]) {
            // A direct guest re-joins through the listener; a file guest keeps
            // its claim.
            if (!kest_fe.file_guest) kest_fe.lan_room.guest_name[0] = 0;
            // The file may still carry the direct guest's name from before the match. Writing the
            // freed seat also sets lan_written_empty, so that a claim made through the file from
            // now on is recognised as new.
            write_room();
            kest_fe.lan_rtt = -1;
            kest_fe.relisten_pending = 1;
            kest_fe.relisten_failed = 0;
            // Zero makes the attempt on the next line due at once; only later ones wait their 500
            // ms.
            kest_fe.relisten_at = 0;
            kest_lan_relisten_step();
            // A successful re-listen has already published the room and cleared the pending flag.
            // This call covers the other case, where the port is still busy.
            if (kest_fe.relisten_pending) kest_lan_publish();
        }
    }
    if (kest_fe.lan_joined && kest_fe.lan_direct_link && !kest_fe.guest_link && kest_fe.rejoin_endpoint[0])
        start_rejoin();
    if (!kest_in_lan_room() && knet_lobby_in_lobby()) knet_lobby_set_ready((int)kest_fe.config.ready_after_return);
    knet_lobby_clear_launch();
    clear_lan_launch();
}

namespace {
// Stays null until one is set, and kest_netplay_back_to_room_for then returns to the room without
// marking anything.
kest_netplay_room_marker room_marker;
}

void kest_netplay_set_room_marker(kest_netplay_room_marker marker) { room_marker = marker; }

void kest_netplay_back_to_room_for(void *host_record, int mark) {
    kest_netplay_back_to_room();
    if (!mark || !host_record || !room_marker) return;
    // shown_endpoint is filled only for LAN rooms and emptied for online ones, so the marker
    // receives null when the player came from an online room.
    room_marker(host_record, kest_fe.shown_endpoint[0] ? kest_fe.shown_endpoint : nullptr);
}

// ---- The merged room list ---------------------------------------------------------------

namespace {

// The host's own copy is newer than the file, so the file is read only when this program is not
// hosting.
bool same_machine_room(knet_lan_room *out) {
    if (kest_fe.lan_hosting) {
        *out = kest_fe.lan_room;
        return true;
    }
    return knet_lan_lobby_read(kest_lan_file(), kest_game_name(), kest_game_version(), out) == 0;
}

// Decides whether rooms of other versions are hidden. A version set through the environment or one
// with a "+" turns this off: "1.4.0" is matched strictly, "1.4.0+dev" is not.
bool versions_strict() {
    if (knet_lobby_getenv("KNET_LOBBY_GAME_VERSION", "GAME_VERSION")) return false;
    return strchr(kest_game_version(), '+') == nullptr;
}

// The beacon rows the list shows, in table order; returns their count and
// copies row `want` (when 0 or more) into out.
int beacon_rows(const knet_lan_room *local, bool has_local, int want, knet_lan_beacon *out) {
    if (!kest_fe.discovery) return 0;
    bool strict = versions_strict();
    int shown = 0;
    int live = knet_lan_beacon_live_count(kest_fe.discovery);
    for (int i = 0; i < live; i++) {
        knet_lan_beacon b;
        if (!knet_lan_beacon_get(kest_fe.discovery, i, &b)) continue;
        if (strcmp(b.game, kest_game_name()) != 0) continue;
        // A beacon that names no version is let through even when matching is strict; get_room
        // then shows it with this game's own version.
        if (strict && b.version[0] && strcmp(b.version, kest_game_version()) != 0) continue;
        if (b.started) continue;
        if (b.max_players > kest_max_players()) continue;   // more seats than this game has
        if (kest_fe.lan_hosting && !strcmp(b.endpoint, kest_fe.lan_room.endpoint)) continue;
        // The room in the file may be announcing itself as well. Matching on the endpoint keeps it
        // from being listed twice.
        if (has_local && !strcmp(b.endpoint, local->endpoint)) continue;
        // Compared before the increment, so want counts listed rows and not table rows. If rows 0
        // and 2 of a table of four are filtered out, want 1 gives table row 3. A want of -1
        // matches nothing and only counts.
        if (shown == want && out) *out = b;
        shown++;
    }
    return shown;
}

// The sizes of the list's three sections, in the order they are shown. The same-machine room is
// kept along with them, so that get_room can fill its row without reading the file again.
struct list_counts {
    int server, local, beacons;
    knet_lan_room room;
};

list_counts count_rows() {
    list_counts c;
    memset(&c, 0, sizeof c);
    // Scope 1 leaves out the online rows, scope 2 leaves out both LAN sections, and 0 shows
    // everything. Sections left out keep the count 0 from the memset.
    int scope = kest_fe.list_scope;
    c.server = scope == 1 ? 0 : knet_lobby_room_count();
    if (scope != 2) {
        c.local = same_machine_room(&c.room) ? 1 : 0;
        c.beacons = beacon_rows(&c.room, c.local != 0, -1, nullptr);
    }
    return c;
}

void list_debug(const list_counts &c) {
    // The environment is read once, at the first call, so changing the variable later has no
    // effect. An unset or empty value, or one that starts with "0", means off.
    static int mode = -1;
    if (mode < 0) {
        const char *v = plat_env("KEST_NETPLAY_LIST_DEBUG");
        if (!v || !*v) v = plat_env("MORROW_LOBBY_LIST_DEBUG");
        mode = v && *v && v[0] != '0';
    }
    if (!mode) return;
    int now[4] = {kest_fe.list_scope, c.server, c.local, c.beacons};
    // The list is counted often, so a line is written only when the scope or one of the counts
    // differs from the last one logged.
    if (kest_fe.list_debug_logged && !memcmp(now, kest_fe.list_debug_last, sizeof now)) return;
    memcpy(kest_fe.list_debug_last, now, sizeof now);
    kest_fe.list_debug_logged = 1;
    static const char *const names[] = {"ANY", "LAN", "ONLINE"};
    kest_log("[lobby-list] scope=%s server_rows=%d local_registry=%d lan_beacons=%d version=\"%s\" strict=%d",
             names[kest_fe.list_scope], c.server, c.local, c.beacons, kest_game_version(), versions_strict() ? 1 : 0);
}

int room_count(kest_user) {
    list_counts c = count_rows();
    list_debug(c);
    return c.server + c.local + c.beacons;
}

int get_room(kest_user, int index, kest_netplay_room_row *out) {
    if (!out || index < 0) return 0;
    // The sections are counted afresh on every call, so an index is only good for the list as it
    // is now. A row that vanished since room_count gives 0 or shifts the rows behind it.
    list_counts c = count_rows();
    memset(out, 0, sizeof *out);
    if (index < c.server) {
        knet_lobby_room r;
        if (!knet_lobby_get_room(index, &r)) return 0;
        kest_copy(out->id, sizeof out->id, r.lobby_id);
        kest_copy(out->name, sizeof out->name, r.name);
        kest_copy(out->game, sizeof out->game, r.game_name);
        kest_copy(out->version, sizeof out->version, r.game_version);
        out->players = r.player_count;
        out->max_players = r.max_slots;
        out->has_password = r.has_password;
        kest_copy(out->country, sizeof out->country, r.host_country);
        out->allow_spectators = r.allow_spectators;
        out->max_spectators = r.max_spectators;
        out->spectator_count = r.spectator_count;
        return 1;
    }
    // From here the index is relative to the LAN sections. With 3 online rows, 1 local and 2
    // beacons, index 4 becomes 1, then 0 once the local row is passed, which is the first beacon.
    index -= c.server;
    if (c.local) {
        if (index == 0) {
            const knet_lan_room &r = c.room;
            kest_concat(out->id, sizeof out->id, "lan:", r.endpoint);
            kest_concat(out->name, sizeof out->name, "LAN - ", r.name[0] ? r.name : "Lobby");
            kest_copy(out->game, sizeof out->game, r.game);
            kest_copy(out->version, sizeof out->version, r.version);
            out->max_players = 2;
            out->players = r.guest_name[0] ? 2 : 1;
            out->has_password = r.password[0] != 0;
            out->latency_ms = -1;
            return 1;
        }
        index--;
    }
    if (index >= c.beacons) return 0;
    knet_lan_beacon b;
    beacon_rows(&c.room, c.local != 0, index, &b);
    kest_copy(out->id, sizeof out->id, b.id);
    kest_concat(out->name, sizeof out->name, "LAN - ", b.name[0] ? b.name : b.endpoint);
    kest_copy(out->game, sizeof out->game, b.game);
    // A beacon comes from another machine and may lack fields, so the row gets usable values: this
    // game's version, at least 1 player and at least 2 seats.
    kest_copy(out->version, sizeof out->version, b.version[0] ? b.version : kest_game_version());
    out->players = b.players > 0 ? b.players : 1;
    out->max_players = b.max_players < 2 ? 2 : b.max_players;
    out->has_password = b.password;
    out->latency_ms = -1;
    return 1;
}

// ---- Membership -----------------------------------------------------------------------

int in_room(kest_user) {
    // Polling first means that a room lost since the last frame is reported as left right away.
    kest_lan_room_poll();
    if (kest_in_lan_room()) return 1;
    return knet_lobby_in_lobby() ? 1 : 0;
}

int is_host(kest_user) {
    if (kest_fe.lan_hosting) return 1;
    if (kest_fe.lan_joined) return 0;
    return knet_lobby_is_host() ? 1 : 0;
}

int member_count(kest_user) {
    knet_lan_room r;
    // Both rows are always counted, even with the guest's seat empty; get_member then returns a
    // second row without a name.
    if (kest_lan_snapshot(&r)) return 2;
    return knet_lobby_member_count();
}

// In a LAN room index 0 is always the host and index 1 the guest, whichever seats they hold; slot
// carries the seat. After a swap the host is still row 0 but with slot 1.
int get_member(kest_user, int index, kest_netplay_member_row *out) {
    if (!out) return 0;
    knet_lan_room r;
    if (kest_lan_snapshot(&r)) {
        if (index < 0 || index > 1) return 0;
        memset(out, 0, sizeof *out);
        out->latency_ms = -1;
        bool quiet = kest_lan_other_quiet();
        if (index == 0) {
            out->slot = r.host_seat;
            kest_copy(out->name, sizeof out->name, r.host_name);
            out->ready = 1;
            out->is_host = 1;
            out->is_me = kest_fe.lan_hosting;
            // Only the other player can be marked as not answering, so the host's row is marked on
            // the guest's side and the guest's row on the host's.
            out->not_answering = kest_fe.lan_joined && quiet;
        } else {
            out->slot = r.host_seat == 1 ? 0 : 1;
            kest_copy(out->name, sizeof out->name, r.guest_name);
            if (r.guest_name[0]) {
                out->ready = 1;
                out->is_me = kest_fe.lan_joined;
                out->not_answering = kest_fe.lan_hosting && quiet;
                // A quiet peer's last latency is out of date, so it is hidden and the row keeps
                // -1.
                if (kest_fe.lan_rtt >= 0 && !quiet) out->latency_ms = kest_fe.lan_rtt;
            }
        }
        return 1;
    }
    knet_lobby_member m;
    if (!knet_lobby_get_member(index, &m)) return 0;
    memset(out, 0, sizeof *out);
    out->slot = m.slot;
    kest_copy(out->name, sizeof out->name, m.display_name);
    out->ready = m.ready;
    out->spectator = m.spectator;
    kest_copy(out->country, sizeof out->country, m.country);
    out->is_host = knet_lobby_member_is_host(&m);
    const char *me = knet_lobby_player_id();
    out->is_me = me && *me && !strcmp(m.player_id, me);
    out->latency_ms = out->is_host ? -1 : knet_lobby_slot_rtt(m.slot);
    return 1;
}

// ---- Seats -----------------------------------------------------------------------------

int guest_seat() { return kest_fe.lan_room.host_seat == 1 ? 0 : 1; }

// With two seats only host_seat is stored and the guest's seat follows from it, so changing this
// one number moves both players. The guest gets the new room over the link, and a file guest finds
// it in the file.
int lan_seat_swap(const char *reason) {
    if (!kest_fe.lan_hosting) return -1;
    knet_lan_room &r = kest_fe.lan_room;
    int from = r.host_seat;
    r.host_seat = from == 1 ? 0 : 1;
    kest_log("netplay: LAN seat swap (%s): host_slot %d -> %d", reason, from, r.host_seat);
    r.started = 0;
    if (kest_fe.listener) knet_lan_direct_send_room(kest_fe.listener, &r);
    return write_room() ? 0 : -1;
}

int move_member(kest_user, int from, int to) {
    if (kest_fe.lan_hosting)
        return from >= 0 && to >= 0 && from < 2 && to < 2 && from != to ? lan_seat_swap("host move_member") : -1;
    if (kest_fe.lan_joined) return -1;
    return knet_lobby_move(from, to);
}

int kick(kest_user, int slot) {
    if (kest_fe.lan_hosting) {
        knet_lan_room &r = kest_fe.lan_room;
        // The only seat that can be emptied is the guest's, and only while somebody sits there.
        // The host's own slot is refused.
        if (slot < 0 || slot >= 2 || slot != guest_seat() || !r.guest_name[0]) return -1;
        // Sent while the room still has its guest, before the cleared seat is published below.
        if (kest_fe.listener) knet_lan_direct_send_kick(kest_fe.listener);
        r.guest_name[0] = 0;
        // With file_guest 0 and lan_written_empty still 0 from the time the seat was taken, the
        // adoption inside kest_lan_publish ignores the name still in the file, and the write then
        // erases it.
        kest_fe.file_guest = 0;
        r.started = 0;
        kest_lan_publish();
        return 0;
    }
    if (kest_fe.lan_joined) return -1;
    return knet_lobby_kick(slot);
}

// The host may simply change over to the empty seat. With a guest in it both would move, which
// goes through request_seat_swap or move_member instead.
int move_to_seat(kest_user, int slot) {
    if (kest_fe.lan_hosting)
        return slot == guest_seat() && !kest_fe.lan_room.guest_name[0] ? lan_seat_swap("host move_self") : -1;
    if (kest_fe.lan_joined) return -1;
    return knet_lobby_seat_move(slot);
}

// A guest has to ask and wait, while a host's request is carried out at once and reported as
// accepted.
int request_seat_swap(kest_user, int slot) {
    if (kest_fe.lan_joined) {
        if (!kest_fe.lan_direct_link || !kest_fe.guest_link || slot != kest_fe.lan_room.host_seat ||
            kest_fe.swap_state == 1 || knet_lan_direct_send_swap_request(kest_fe.guest_link) != 0)
            return -1;
        // The send is the last test above, so the state becomes 1 only if the request really went
        // out. While it is 1, a second request is refused.
        kest_fe.swap_state = 1;
        return 0;
    }
    if (kest_fe.lan_hosting) {
        if (slot != guest_seat() || !kest_fe.lan_room.guest_name[0]) return -1;
        if (lan_seat_swap("host swap_request") != 0) return -1;
        kest_fe.swap_state = 2;
        return 0;
    }
    return knet_lobby_seat_swap_request(slot);
}

int get_swap_request(kest_user, char *name, size_t size, int *from) {
    if (kest_fe.lan_joined) return 0;
    if (kest_fe.lan_hosting) {
        if (!kest_fe.swap_incoming) return 0;
        const char *g = kest_fe.lan_room.guest_name;
        kest_copy(name, size, g[0] ? g : "Player");
        if (from) *from = guest_seat();
        return 1;
    }
    return knet_lobby_seat_swap_pending(name, size, from);
}

int answer_swap_request(kest_user, int accept) {
    if (kest_fe.lan_joined) return -1;
    if (kest_fe.lan_hosting) {
        if (!kest_fe.swap_incoming) return -1;
        // Cleared before acting, so that one request can be answered only once.
        kest_fe.swap_incoming = 0;
        // The guest may have left since it asked. The seats then stay as they are, and an accepted
        // request is answered as not swapped.
        bool swapped = accept && kest_fe.lan_room.guest_name[0] && lan_seat_swap("host accepted") == 0;
        if (kest_fe.listener) knet_lan_direct_send_swap_result(kest_fe.listener, swapped ? 1 : 0);
        return 0;
    }
    return knet_lobby_seat_swap_answer(accept);
}

int swap_result(kest_user) { return kest_in_lan_room() ? kest_fe.swap_state : knet_lobby_seat_swap_result(); }

void clear_swap_result(kest_user) {
    if (kest_in_lan_room()) {
        // A request still waiting for its answer is kept, because dropping it to 0 would let a
        // second one be sent while the first is open.
        if (kest_fe.swap_state != 1) kest_fe.swap_state = 0;
        return;
    }
    knet_lobby_seat_swap_clear_result();
}

}  // namespace

// Fills in the room entries only and leaves the rest of the table as it was. The functions are
// private to this translation unit, so the table is how other code reaches them.
void kest_rooms_install(kest_netplay_ops *t) {
    t->room_count = room_count;
    t->get_room = get_room;
    t->create_room = create_room;
    t->join_room = join_room;
    t->leave_room = leave_room;
    t->in_room = in_room;
    t->is_host = is_host;
    t->member_count = member_count;
    t->get_member = get_member;
    t->move_member = move_member;
    t->kick = kick;
    t->move_to_seat = move_to_seat;
    t->request_seat_swap = request_seat_swap;
    t->get_swap_request = get_swap_request;
    t->answer_swap_request = answer_swap_request;
    t->swap_result = swap_result;
    t->clear_swap_result = clear_swap_result;
}
