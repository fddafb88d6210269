// The lobby client's record: identity, options, getters, endpoints, chat
// rings, the RTT table and the reset.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/hostep.h"
#include "net/lobby/lobby_client_state.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/mod_transfer.h"
#include "platform/plat.h"

#ifndef TOBRIN_LOBBY_DEFAULT_URL
#define TOBRIN_LOBBY_DEFAULT_URL "wss://lobby.invalid:8765/"
#endif

// The whole client works on this one record and the options beside it. The getters read them, the
// setters write them, and knet_lobby_reset wipes the record from its `connected` member on while
// the options stay.
knet_lobby_client knet_lobby;
knet_lobby_options knet_lobby_opts;

namespace {
// Kept outside the record so that a reset does not make knet_lobby_getenv print its disagreement
// line again.
bool disagreement_printed;
char status_text[256];  // kept across resets

// The record is zero before this runs; a zero socket would be standard input.
struct start_values {
    // An RTT cell holds -1 while it has no value, because the 0 of the zeroed record would read as
    // a real 0 ms round trip.
    start_values() {
        knet_lobby.socket = KNET_INVALID_SOCKET;
        strcpy(knet_lobby.game_version, "dev");
        for (int32_t &r : knet_lobby.rtt) r = -1;
        strcpy(knet_lobby_opts.platform, "unknown");
        knet_lobby_opts.max_players = 4;
        knet_lobby_opts.automatch_seats = 2;
    }
} start_values_once;
}  // namespace

// ---- Helpers ----------------------------------------------------------

void knet_lobby_copy(char *dst, size_t size, const char *src) {
    // The result is cut to fit and is always terminated: a 64-byte field takes at most 63 bytes. A
    // null source gives an empty string. The copy is a memcpy, so source and destination must not
    // overlap; a caller that feeds a field back into itself needs a local copy first.
    if (!dst || size == 0) return;
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void knet_lobby_quote(const char *json, char *out, size_t size) {
    if (!json) json = "";
    // Only the return value of the lookup counts; what lands in this small buffer is never read.
    char probe[8];
    // Texts that carry a session token or a password show only their op.
    if (knet_json_get_string(json, "session", probe, sizeof probe) ||
        knet_json_get_string(json, "password", probe, sizeof probe)) {
        char op[32];
        knet_lobby_json_get_string(json, "op", op, sizeof op);
        snprintf(out, size, "{\"op\":\"%s\"", op);
        return;
    }
    snprintf(out, size, "%.40s", json);
}

uint64_t knet_lobby_now_ms() { return knet_sock_now_ms(); }

// Both variables are looked up on each call, and one that is set but empty counts as unset, so an
// empty knet variable does not hide the prefixed one. Either name may be null, which leaves that
// source out.
const char *knet_lobby_getenv(const char *knet_name, const char *suffix) {
    const char *knet = knet_name ? plat_env(knet_name) : nullptr;
    if (knet && !*knet) knet = nullptr;
    const char *own = nullptr;
    char own_name[64] = "";
    if (suffix && knet_lobby_opts.env_prefix[0]) {
        snprintf(own_name, sizeof own_name, "%s%s", knet_lobby_opts.env_prefix, suffix);
        own = plat_env(own_name);
        if (own && !*own) own = nullptr;
    }
    // Two equal values are no conflict, so the line appears only when the texts really differ, and
    // then just once.
    if (knet && own && strcmp(knet, own) != 0 && !disagreement_printed) {
        disagreement_printed = true;
        knet_lobby_log("%s=\"%s\" and %s=\"%s\" disagree; using %s", knet_name, knet, own_name, own, knet_name);
    }
    return knet ? knet : own;
}

const char *knet_lobby_default_url() {
    const char *url = knet_lobby_getenv("KNET_LOBBY_URL", "LOBBY_URL");
    return url ? url : TOBRIN_LOBBY_DEFAULT_URL;
}

void knet_lobby_set_ca_file(const char *path) {
    knet_lobby_copy(knet_lobby_opts.ca_file, sizeof knet_lobby_opts.ca_file, path);
}

const char *knet_lobby_ca_file() {
    // A path set by the program wins over the environment, which is read only when no path was
    // set. The result is never null; an empty text means that neither names a file.
    if (knet_lobby_opts.ca_file[0]) return knet_lobby_opts.ca_file;
    const char *env = knet_lobby_getenv("KNET_LOBBY_CA_FILE", "LOBBY_CA_FILE");
    return env ? env : "";
}

// The text is cut at 255 bytes. One that formats to nothing empties the status and logs nothing.
// The arguments must not point into the status text itself, since it is being overwritten while
// they are read.
void knet_lobby_set_status(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(status_text, sizeof status_text, fmt, ap);
    va_end(ap);
    if (status_text[0]) knet_lobby_log("%s", status_text);
}

const char *knet_lobby_status() { return status_text; }

// A wss:// connection gets its TLS session once the connect is made, or ends.
bool knet_lobby_is_secure() { return knet_lobby_is_connected() && knet_lobby.tls_wanted; }

// The decision was stored earlier in secrets_ok; this only reads it. A refusal also replaces the
// status text, so call it when about to send, not merely to ask.
bool knet_lobby_may_send_secret(const char *what) {
    const knet_lobby_client &c = knet_lobby;
    if (c.secrets_ok) return true;
    knet_lobby_set_status("not sending %s: the connection to %s is not encrypted and it is not a private address; "
                          "use a wss:// lobby URL",
                          what, c.server_host);
    return false;
}

// ---- Reset ------------------------------------------------------------

void knet_lobby_reset_rtt() {
    // The cells must go to -1 and not 0, which is also why the full reset calls this after its
    // memset has zeroed the record.
    for (int32_t &r : knet_lobby.rtt) r = -1;
    knet_lobby.next_ping = 0;
    memset(knet_lobby.pings, 0, sizeof knet_lobby.pings);
    knet_lobby.ping_next = 0;
}

// The order matters: the resources held by the record are released first, while their handles are
// still there, then the record is wiped, then the values that must not stay zero are put back.
void knet_lobby_reset() {
    knet_lobby_client &c = knet_lobby;
    // The port mapping of a hosted room is released here; the mod transfer
    // joins the reset too.
    knet_hostep_ctl_reset(knet_lobby_opts.hostep);
    knet_lobby_xfer_reset();
    knet_tls_close(&c.tls);
    knet_sock_close(&c.socket);
    knet_sock_dial_close(&c.dial);
    knet_ws_queue_free(&c.out);
    // These three are copied out before the wipe and written back after it, so that a reconnect
    // keeps the player's name and the game.
    char name[64], game[64], version[32];
    knet_lobby_copy(name, sizeof name, c.display_name);
    knet_lobby_copy(game, sizeof game, c.game_name);
    knet_lobby_copy(version, sizeof version, c.game_version);
    // Where a member is declared decides its fate: everything from `connected` to the end of the
    // structure is zeroed, everything before it is left alone. A new member that must survive a
    // reset belongs before `connected`, or has to be saved like the names above.
    memset((char *)&c + offsetof(knet_lobby_client, connected), 0,
           sizeof c - offsetof(knet_lobby_client, connected));
    c.socket = KNET_INVALID_SOCKET;
    knet_lobby_copy(c.display_name, sizeof c.display_name, name);
    knet_lobby_copy(c.game_name, sizeof c.game_name, game);
    knet_lobby_copy(c.game_version, sizeof c.game_version, version[0] ? version : "dev");
    knet_lobby_reset_rtt();
}

// Before its TCP connect is made, a connection is its attempts (the dial).
bool knet_lobby_is_connected() {
    // While the dial is still running there is no valid socket yet, so the flag alone counts. Once
    // tcp_open is set, the socket must be valid as well.
    return knet_lobby.connected && (!knet_lobby.tcp_open || knet_sock_is_valid(knet_lobby.socket));
}

// Stricter than being connected: the WebSocket must be open and a player id must be present.
bool knet_lobby_is_online() { return knet_lobby_is_connected() && knet_lobby.ws_open && knet_lobby.player_id[0]; }

uint64_t knet_lobby_outbound_backlog() { return knet_ws_queue_backlog(&knet_lobby.out); }

// ---- Identity and options ---------------------------------------------

void knet_lobby_set_identity(const knet_lobby_identity *id) {
    if (!id) return;
    knet_lobby_copy(knet_lobby_opts.platform, sizeof knet_lobby_opts.platform,
                    id->platform && *id->platform ? id->platform : "unknown");
    int players = id->max_players;
    // Zero or less means the default of 4, and other values are held to 2..8: 1 becomes 2, and 12
    // becomes 8.
    knet_lobby_opts.max_players = players <= 0 ? 4 : players < 2 ? 2 : players > 8 ? 8 : players;
    knet_lobby_opts.automatch_seats = id->automatch_seats < 2 ? 2 : id->automatch_seats;
    // The prefix has to be stored before knet_lobby_set_game runs below, because that call looks
    // up the prefixed version variable.
    knet_lobby_copy(knet_lobby_opts.env_prefix, sizeof knet_lobby_opts.env_prefix, id->env_prefix);
    if (id->game_name || id->game_version) {
        // knet_lobby_set_game copies its argument into knet_lobby.game_name, so passing that field
        // directly would copy it onto itself; hence the local copy. When only a name is given, the
        // version becomes "dev" unless the environment forces one.
        char current[64];
        knet_lobby_copy(current, sizeof current, knet_lobby.game_name);
        knet_lobby_set_game(id->game_name ? id->game_name : current, id->game_version);
    }
}

void knet_lobby_set_game(const char *name, const char *version) {
    knet_lobby_copy(knet_lobby.game_name, sizeof knet_lobby.game_name, name);
    const char *forced = knet_lobby_getenv("KNET_LOBBY_GAME_VERSION", "GAME_VERSION");
    // The build's own version is worked out even when another is forced, because the log line
    // names both.
    const char *own = version && *version ? version : "dev";
    if (forced) {
        knet_lobby_copy(knet_lobby.game_version, sizeof knet_lobby.game_version, forced);
        // With a prefix of "ABC_" the line names KNET_LOBBY_GAME_VERSION / ABC_GAME_VERSION;
        // without one, the last three pieces are empty and only the knet name shows.
        bool prefixed = knet_lobby_opts.env_prefix[0] != 0;
        knet_lobby_log("game_version FORCED to \"%s\" by KNET_LOBBY_GAME_VERSION%s%s%s (this build is really "
                       "\"%s\"). Testing override -- both peers must be the same build.",
                       forced, prefixed ? " / " : "", prefixed ? knet_lobby_opts.env_prefix : "",
                       prefixed ? "GAME_VERSION" : "", own);
    } else {
        knet_lobby_copy(knet_lobby.game_version, sizeof knet_lobby.game_version, own);
    }
}

void knet_lobby_set_display_name(const char *name) {
    if (!name) return;
    char before[64];
    // The comparison is made on the stored, possibly cut, names. A change beyond the 63rd byte is
    // therefore no change, and no new hello goes out for it.
    knet_lobby_copy(before, sizeof before, knet_lobby.display_name);
    knet_lobby_copy(knet_lobby.display_name, sizeof knet_lobby.display_name, name);
    if (knet_lobby_is_connected() && strcmp(before, knet_lobby.display_name) != 0) knet_lobby_send_hello();
}

void knet_lobby_set_rom_fingerprint(const char *text) {
    // Cleared first, so a text that is refused leaves no fingerprint instead of the previous one.
    knet_lobby_opts.disc_fp[0] = 0;
    if (!text || strlen(text) != 64) return;
    // The digits are gathered here, in lower case, and stored only after all 64 have passed, so
    // the options never hold half a fingerprint.
    char fp[65];
    for (int i = 0; i < 64; i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'F') c = (char)(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return;
        fp[i] = c;
    }
    fp[64] = 0;
    memcpy(knet_lobby_opts.disc_fp, fp, sizeof fp);
    knet_lobby_log("rom fingerprint %.16s... (disc_fp)", fp);
}

void knet_lobby_set_allow_spectators(uint32_t allow) { knet_lobby_opts.allow_spectators = allow; }
uint32_t knet_lobby_get_allow_spectators() { return knet_lobby_opts.allow_spectators; }
// Clears both places where a failure is shown: the short code in the launch information and the
// status text.
void knet_lobby_clear_error() {
    knet_lobby.launch.error_code[0] = 0;
    status_text[0] = 0;
}
// Only the flag drops; the launch information itself keeps its contents.
void knet_lobby_clear_launch() { knet_lobby.launch_ready = 0; }
const char *knet_lobby_platform() { return knet_lobby_opts.platform; }
int32_t knet_lobby_max_players() { return knet_lobby_opts.max_players; }
int32_t knet_lobby_automatch_seats() { return knet_lobby_opts.automatch_seats; }
const char *knet_lobby_rom_fingerprint() { return knet_lobby_opts.disc_fp; }
const char *knet_lobby_game_name() { return knet_lobby.game_name; }
const char *knet_lobby_game_version() { return knet_lobby.game_version; }
const char *knet_lobby_url() { return knet_lobby.url; }

// ---- Getters ----------------------------------------------------------

const char *knet_lobby_player_id() { return knet_lobby.player_id; }
const char *knet_lobby_display_name() { return knet_lobby.display_name; }
const char *knet_lobby_host_player_id() { return knet_lobby.host_player_id; }
int knet_lobby_in_lobby() { return knet_lobby.in_lobby; }
int knet_lobby_is_host() { return knet_lobby.is_host; }
int knet_lobby_is_ready() { return knet_lobby.ready; }
int knet_lobby_launch_ready() { return knet_lobby.launch_ready; }
int knet_lobby_is_spectator() { return knet_lobby.launch.spectator ? 1 : 0; }
int knet_lobby_all_ready() {
    // The all_ready flag is not enough: a player alone in the room never counts as all ready.
    return knet_lobby.all_ready && knet_lobby.in_lobby && knet_lobby.launch.player_count > 1;
}
int knet_lobby_allows_spectators() { return knet_lobby.launch.allow_spectators; }
int knet_lobby_max_spectators() { return knet_lobby.launch.max_spectators; }
int knet_lobby_spectator_count() { return knet_lobby.launch.spectator_count; }

namespace {
int spectator_base() {
    // Until a positive base is known, spectator slots start at 64. The slot, relay and RTT lookups
    // all go through here, so they agree on the numbering.
    int base = knet_lobby.launch.spectator_slot_base;
    return base > 0 ? base : 64;
}

template <typename T>
int copy_row(const T *rows, int count, int i, T *out) {
    // A null target or an index outside 0..count-1 gives 0 and leaves the target untouched, so
    // callers can loop until the first 0.
    if (!out || i < 0 || i >= count) return 0;
    *out = rows[i];
    return 1;
}

// Index 0 is the oldest line, which sits at head. With 64 lines and head at 3, index 62 reads cell
// (3 + 62) % 64 = 1.
int chat_get(const knet_lobby_chat_line *ring, int head, int count, int i, knet_lobby_chat_line *out) {
    if (!out || i < 0 || i >= count) return 0;
    *out = ring[(head + i) % KNET_LOBBY_CHAT_LINES];
    return 1;
}
}  // namespace

// There are four spectator slots; with the base at 64 they are 64 to 67.
int knet_lobby_spectator_slot(int i) { return i >= 0 && i <= 3 ? spectator_base() + i : -1; }

int knet_lobby_spectator_relay_slot() {
    const knet_lobby_launch_info &l = knet_lobby.launch;
    if (!l.spectator || l.spectator_relay_base <= 0) return -1;
    // The relay slot keeps the spectator's offset: local slot 66 with base 64 gives 2, so a relay
    // base of 100 yields 102. A local slot outside the four spectator slots gives -1.
    int k = l.local_slot - spectator_base();
    return k >= 0 && k <= 3 ? l.spectator_relay_base + k : -1;
}

int knet_lobby_room_count() { return knet_lobby.room_count; }
int knet_lobby_get_room(int i, knet_lobby_room *out) {
    return copy_row(knet_lobby.rooms, knet_lobby.room_count, i, out);
}
int knet_lobby_online_player_count() { return knet_lobby.presence_count; }
int knet_lobby_get_online_player(int i, knet_lobby_presence *out) {
    return copy_row(knet_lobby.presence, knet_lobby.presence_count, i, out);
}
int knet_lobby_member_count() { return knet_lobby.member_count; }
int knet_lobby_get_member(int i, knet_lobby_member *out) {
    return copy_row(knet_lobby.roster, knet_lobby.member_count, i, out);
}

int knet_lobby_member_is_host(const knet_lobby_member *m) {
    // Both ids must be non-empty; otherwise a row without an id would match a room whose host is
    // not known.
    return m && m->player_id[0] && knet_lobby.host_player_id[0] &&
           !strcmp(m->player_id, knet_lobby.host_player_id);
}

// Maps a slot to its cell in the RTT table: players 0 to 7 use cells 0 to 7, and the four
// spectators follow in 8 to 11. With base 64, slot 66 lands in cell 8 + 66 - 64 = 10.
int knet_lobby_rtt_index(int slot) {
    if (slot >= 0 && slot <= 7) return slot;
    int base = spectator_base();
    if (slot >= base && slot <= base + 3) return 8 + slot - base;
    return -1;
}

int knet_lobby_slot_rtt(int slot) {
    int cell = knet_lobby_rtt_index(slot);
    if (cell < 0) return -1;
    // The host's own slot reports -1 whatever its cell holds. The host is found through the roster
    // by player id, as it need not sit in slot 0.
    if (knet_lobby.host_player_id[0]) {
        for (int i = 0; i < knet_lobby.member_count; i++) {
            const knet_lobby_member &m = knet_lobby.roster[i];
            if (m.slot == slot && !strcmp(m.player_id, knet_lobby.host_player_id)) return -1;
        }
    }
    return knet_lobby.rtt[cell];
}

int knet_lobby_chat_count() { return knet_lobby.chat_count; }
int knet_lobby_get_chat(int i, knet_lobby_chat_line *out) {
    return chat_get(knet_lobby.chat, knet_lobby.chat_head, knet_lobby.chat_count, i, out);
}
int knet_lobby_server_chat_count() { return knet_lobby.server_chat_count; }
int knet_lobby_get_server_chat(int i, knet_lobby_chat_line *out) {
    return chat_get(knet_lobby.server_chat, knet_lobby.server_chat_head, knet_lobby.server_chat_count, i, out);
}

void knet_lobby_chat_append(bool server, const knet_lobby_chat_line *line) {
    // One body serves both rings; the references make the updates below land in the chosen ring's
    // own head, count and sequence.
    knet_lobby_chat_line *ring = server ? knet_lobby.server_chat : knet_lobby.chat;
    int32_t &head = server ? knet_lobby.server_chat_head : knet_lobby.chat_head;
    int32_t &count = server ? knet_lobby.server_chat_count : knet_lobby.chat_count;
    int32_t &seq = server ? knet_lobby.server_chat_seq : knet_lobby.chat_seq;
    knet_lobby_chat_line *slot;
    if (count < KNET_LOBBY_CHAT_LINES) {
        slot = &ring[(head + count) % KNET_LOBBY_CHAT_LINES];
        count++;
    } else {
        // In a full ring the newest line takes the place of the oldest, and head moves on to the
        // next oldest. The count stays at its maximum.
        slot = &ring[head];
        head = (head + 1) % KNET_LOBBY_CHAT_LINES;
    }
    *slot = *line;
    // Whatever seq the caller passed is replaced. The number keeps climbing after the count has
    // stopped at 64, so a changed seq still shows that a line arrived.
    slot->seq = ++seq;
}

int knet_lobby_seat_swap_pending(char *name_out, size_t size, int *from_slot) {
    // With nothing pending the outputs are left as they were. Either output may be null when the
    // caller does not need it.
    if (!knet_lobby.swap_pending) return 0;
    knet_lobby_copy(name_out, size, knet_lobby.swap_asker_name);
    if (from_slot) *from_slot = knet_lobby.swap_from_slot;
    return 1;
}

int knet_lobby_seat_swap_result() { return knet_lobby.swap_result; }
void knet_lobby_seat_swap_clear_result() {
    // A result of 1 is kept; any other value goes back to 0.
    if (knet_lobby.swap_result != 1) knet_lobby.swap_result = 0;
}

const kest_netplay_match_caps *knet_lobby_match_caps() { return &knet_lobby.match_caps; }
// Points into the live record, so its contents change with later messages and a reset.
// knet_lobby_get_launch gives a copy that stays as it was.
const knet_lobby_launch_info *knet_lobby_live_launch_info() { return &knet_lobby.launch; }

int knet_lobby_get_launch(knet_lobby_launch_info *out) {
    const knet_lobby_launch_info &l = knet_lobby.launch;
    if (!out) return 0;
    *out = l;
    // The copy is made even when the answer is 0. Slot 0 may start without a peer endpoint, as
    // knet_lobby_compute_endpoints can leave it empty on the hosting side; every other slot needs
    // one.
    return knet_lobby.launch_ready && l.bind_endpoint[0] && (l.local_slot == 0 || l.peer_endpoint[0]);
}

int knet_lobby_missing_mod_count() { return knet_lobby.missing_count; }
const knet_mod_ref *knet_lobby_get_missing_mod(int i) {
    return i >= 0 && i < knet_lobby.missing_count ? &knet_lobby.missing_mods[i] : nullptr;
}

// Compares the match plan with what one roster row offers, by id alone. With plan ids a, b, c and
// an offer of b, the result is 2 and `first` points at a. A row that offers nothing misses the
// whole plan. The pointer leads into the live match caps, so it must not be kept across a change
// of them.
int knet_lobby_missing_for_member(int row, const knet_mod_ref **first) {
    if (first) *first = nullptr;
    const kest_netplay_match_caps &caps = knet_lobby.match_caps;
    if (row < 0 || row >= KNET_LOBBY_MEMBERS_MAX || caps.mod_count <= 0) return 0;
    int missing = 0;
    // The count in the caps may exceed the array, so the loop is held to the array's size.
    int plan = caps.mod_count > KNET_MOD_REFS_MAX ? KNET_MOD_REFS_MAX : caps.mod_count;
    for (int p = 0; p < plan; p++) {
        bool held = false;
        for (int o = 0; o < knet_lobby.member_offer_counts[row] && !held; o++)
            held = !strcmp(knet_lobby.member_offers[row][o].id, caps.mods[p].id);
        if (held) continue;
        if (!missing && first) *first = &caps.mods[p];
        missing++;
    }
    return missing;
}

int knet_lobby_versions_strict() {
    // Versions are not compared strictly when the environment forces one, or when the version
    // contains a "+". A plain "dev" is strict.
    if (knet_lobby_getenv("KNET_LOBBY_GAME_VERSION", "GAME_VERSION")) return 0;
    const char *v = knet_lobby.game_version[0] ? knet_lobby.game_version : "dev";
    return strchr(v, '+') ? 0 : 1;
}

const knet_turn_credentials *knet_lobby_turn_credentials() { return &knet_lobby.turn; }

// ---- Endpoints --------------------------------------------------------

int knet_endpoint_has_port(const char *text) {
    if (!text || !*text) return 0;
    const char *colon = strrchr(text, ':');
    if (!colon || !colon[1]) return 0;
    long v = 0;
    for (const char *p = colon + 1; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        // Checked after each digit, so a long run of digits is refused before the value can
        // overflow.
        if (v > 65535) return 0;
    }
    return v >= 1 ? 1 : 0;
}

int knet_lobby_is_relayed() {
    const knet_lobby_launch_info &l = knet_lobby.launch;
    // Otherwise a relay is recognised by host and guest having been given the same endpoint. If
    // that endpoint is this peer's own bind text, it is its own address and not a relay.
    if (knet_lobby.match_caps.valid && knet_lobby.match_caps.force_input_relay) return 1;
    if (!knet_endpoint_has_port(l.host_endpoint) || !knet_endpoint_has_port(l.guest_endpoint)) return 0;
    if (strcmp(l.host_endpoint, l.guest_endpoint) != 0) return 0;
    return !knet_lobby.bind_text[0] || strcmp(knet_lobby.bind_text, l.host_endpoint) != 0;
}

void knet_lobby_compute_endpoints() {
    knet_lobby_launch_info &l = knet_lobby.launch;
    // Cleared first, so a case below that cannot name a peer leaves the field empty and not with
    // the previous match's address.
    l.bind_endpoint[0] = 0;
    l.peer_endpoint[0] = 0;
    if (!l.transport_host && knet_lobby_is_relayed()) {
        // Port 0 lets the system choose a free port. Behind a relay both sides send to the same
        // address, so the host endpoint serves for either.
        knet_lobby_copy(l.bind_endpoint, sizeof l.bind_endpoint, "0.0.0.0:0");
        knet_lobby_copy(l.peer_endpoint, sizeof l.peer_endpoint, l.host_endpoint);
    } else if (knet_lobby.is_host) {
        const char *colon = strrchr(knet_lobby.bind_text, ':');
        snprintf(l.bind_endpoint, sizeof l.bind_endpoint, "0.0.0.0:%.55s", colon ? colon + 1 : knet_lobby.bind_text);
        if (!l.transport_host && knet_endpoint_has_port(l.guest_endpoint))
            knet_lobby_copy(l.peer_endpoint, sizeof l.peer_endpoint, l.guest_endpoint);
    } else {
        knet_lobby_copy(l.bind_endpoint, sizeof l.bind_endpoint, knet_lobby.bind_text);
        knet_lobby_copy(l.peer_endpoint, sizeof l.peer_endpoint, l.host_endpoint);
    }
}

// Forgets the room but not the connection. The launch information and both chat rings are not
// touched here; only the launch_ready flag falls.
void knet_lobby_clear_lobby_state() {
    knet_lobby_client &c = knet_lobby;
    c.in_lobby = 0;
    c.is_host = 0;
    c.host_player_id[0] = 0;
    memset(c.roster, 0, sizeof c.roster);
    c.member_count = 0;
    // The offers are indexed by roster row, so they have to go together with the roster, or the
    // next room's members would inherit them.
    memset(c.member_offers, 0, sizeof c.member_offers);
    memset(c.member_offer_counts, 0, sizeof c.member_offer_counts);
    c.ready = 0;
    c.all_ready = 0;
    c.launch_ready = 0;
    memset(&c.match_caps, 0, sizeof c.match_caps);
    // Must follow the memset, which would otherwise leave an input delay of 0 in the cleared caps.
    c.match_caps.input_delay = 6;
}
