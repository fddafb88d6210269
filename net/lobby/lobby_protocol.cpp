// The lobby protocol: one sender per operation and the dispatch of what the
// server sends. Texts are written with format strings from escaped fields and
// read with the flat readers of lobby_json.h.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/account.h"
#include "net/lobby/chat_filter.h"
#include "net/lobby/hostep.h"
#include "net/lobby/lobby_automatch.h"
#include "net/lobby/lobby_client_state.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/mod_transfer.h"
#include "net/lobby/netif.h"
#include "platform/plat.h"
#include "platform/plat_format.h"

namespace {

knet_lobby_client &c = knet_lobby;

// snprintf into a fixed buffer; the length, or -1 when it did not fit.
int format_json(char *out, size_t size, const char *fmt, ...) PLAT_PRINTF(3, 4);
int format_json(char *out, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, size, fmt, ap);
    va_end(ap);
    return n < 0 || (size_t)n >= size ? -1 : n;
}

// Escapes into a buffer of the given cap on the stack of the caller.
struct esc {
    char text[4096];
    esc(const char *s, size_t cap) { knet_lobby_escape(s, text, cap < sizeof text ? cap : sizeof text); }
    operator const char *() const { return text; }
};

bool connected() { return knet_lobby_is_connected(); }

bool valid_slot(int slot) {
    if (slot >= 0 && slot <= 11) return true;
    int base = c.launch.spectator_slot_base > 0 ? c.launch.spectator_slot_base : 64;
    return slot >= base && slot <= base + 3;
}

const char *tf(int v) { return v ? "true" : "false"; }

// The caps suffix of "create" and "start", or nothing with its log line.
void caps_suffix(const kest_netplay_match_caps *caps, const char *op, char *out, size_t size) {
    out[0] = 0;
    if (!caps || !caps->valid) return;
    if (!knet_lobby_write_match_caps(out, size, caps))
        knet_lobby_log("match caps would not serialise for `%s` -- sending it without them", op);
}

// ---- Reading replies --------------------------------------------------

// Cuts every element object of an array out into `buf` (at most cap - 1
// bytes; `whole` tells whether it fit) and hands it to fn, until fn says stop.
template <typename Fn>
void for_each_object(const char *json, const char *key, char *buf, size_t cap, Fn fn) {
    knet_json_array it;
    if (!knet_json_array_begin(json, key, &it)) return;
    size_t len;
    while (const char *p = knet_json_array_next(&it, &len)) {
        bool whole = len < cap;
        size_t n = whole ? len : cap - 1;
        memcpy(buf, p, n);
        buf[n] = 0;
        if (!fn((const char *)buf, whole)) return;
    }
}

void read_rooms(const char *json) {
    c.room_count = 0;
    memset(c.rooms, 0, sizeof c.rooms);
    char obj[1024];
    bool strict = knet_lobby_versions_strict();
    for_each_object(json, "lobbies", obj, sizeof obj, [&](const char *o, bool whole) {
        if (c.room_count >= KNET_LOBBY_ROOMS_MAX) return false;
        if (!whole) return true;
        knet_lobby_room r{};
        knet_lobby_json_get_string(o, "lobby_id", r.lobby_id, sizeof r.lobby_id);
        knet_lobby_json_get_string(o, "name", r.name, sizeof r.name);
        knet_lobby_json_get_string(o, "game_name", r.game_name, sizeof r.game_name);
        knet_lobby_json_get_string(o, "game_version", r.game_version, sizeof r.game_version);
        if (!r.game_version[0]) strcpy(r.game_version, "dev");
        if (c.game_name[0] && strcmp(r.game_name, c.game_name) != 0) return true;
        if (strict && strcmp(r.game_version, c.game_version) != 0) return true;
        r.player_count = knet_json_get_int(o, "player_count", 0);
        r.max_slots = knet_json_get_int(o, "max_slots", 2);
        r.has_password = knet_json_get_bool(o, "has_password", 0);
        knet_lobby_json_get_string(o, "host_country", r.host_country, sizeof r.host_country);
        r.allow_spectators = knet_json_get_bool(o, "allow_spectators", 0);
        r.max_spectators = knet_json_get_int(o, "max_spectators", 0);
        r.spectator_count = knet_json_get_int(o, "spectator_count", 0);
        c.rooms[c.room_count++] = r;
        return true;
    });
}

void read_presence(const char *json) {
    c.presence_count = 0;
    memset(c.presence, 0, sizeof c.presence);
    char obj[512];
    for_each_object(json, "players", obj, sizeof obj, [&](const char *o, bool whole) {
        if (c.presence_count >= KNET_LOBBY_PRESENCE_MAX) return false;
        if (!whole) return true;
        knet_lobby_presence p{};
        knet_lobby_json_get_string(o, "display_name", p.display_name, sizeof p.display_name);
        knet_lobby_json_get_string(o, "country", p.country, sizeof p.country);
        knet_lobby_json_get_string(o, "lobby_id", p.lobby_id, sizeof p.lobby_id);
        knet_lobby_json_get_string(o, "lobby_name", p.lobby_name, sizeof p.lobby_name);
        p.hosting = knet_json_get_bool(o, "hosting", 0);
        knet_lobby_json_get_string(o, "tag", p.tag, sizeof p.tag);
        knet_lobby_json_get_string(o, "account", p.account, sizeof p.account);
        knet_lobby_json_get_string(o, "game_name", p.game_name, sizeof p.game_name);
        if (!p.display_name[0]) return true;
        if (c.game_name[0] && p.game_name[0] && strcmp(c.game_name, p.game_name) != 0) return true;
        c.presence[c.presence_count++] = p;
        return true;
    });
}

void read_roster(const char *json) {
    knet_lobby_launch_info &l = c.launch;
    c.member_count = 0;
    memset(c.roster, 0, sizeof c.roster);
    memset(c.member_offers, 0, sizeof c.member_offers);
    memset(c.member_offer_counts, 0, sizeof c.member_offer_counts);
    c.ready = 0;
    l.spectator = 0;
    l.allow_spectators = knet_json_get_bool(json, "allow_spectators", l.allow_spectators);
    l.max_spectators = knet_json_get_int(json, "max_spectators", l.max_spectators);
    l.spectator_count = knet_json_get_int(json, "spectator_count", l.spectator_count);
    l.spectator_relay_base = knet_json_get_int(json, "spectator_relay_base", l.spectator_relay_base);
    l.spectator_slot_base =
        knet_json_get_int(json, "spectator_slot_base", l.spectator_slot_base > 0 ? l.spectator_slot_base : 64);
    static char obj[4608];
    for (int spectators = 0; spectators < 2; spectators++) {
        int index = 0;
        for_each_object(json, spectators ? "spectators" : "slots", obj, sizeof obj, [&](const char *o, bool whole) {
            if (c.member_count >= KNET_LOBBY_MEMBERS_MAX) return false;
            int row = c.member_count;
            knet_lobby_member &m = c.roster[row];
            m.slot = knet_json_get_int(o, "slot", index);
            knet_lobby_json_get_string(o, "player_id", m.player_id, sizeof m.player_id);
            knet_lobby_json_get_string(o, "path", m.path, sizeof m.path);
            m.path_fresh = knet_json_get_bool(o, "path_fresh", 0);
            knet_lobby_json_get_string(o, "display_name", m.display_name, sizeof m.display_name);
            m.ready = knet_json_get_bool(o, "ready", 0);
            knet_lobby_json_get_string(o, "country", m.country, sizeof m.country);
            m.spectator = spectators;
            char offer[4160];
            if (whole && knet_json_get_object(o, "mod_offer", offer, sizeof offer)) {
                c.member_offer_counts[row] =
                    knet_json_get_mod_refs(offer, "pkgs", c.member_offers[row], KNET_MOD_REFS_MAX);
            } else if (!whole) {
                knet_lobby_log("slot %d row did not fit; treating its mod set as unknown", m.slot);
            }
            if (c.player_id[0] && !strcmp(m.player_id, c.player_id)) {
                c.ready = m.ready;
                l.local_slot = m.slot;
                l.spectator = spectators;
            }
            c.member_count++;
            index++;
            return true;
        });
    }
}

void take_caps(const char *json) {
    static char obj[4608];
    if (knet_json_get_object(json, "match_caps", obj, sizeof obj)) knet_lobby_read_match_caps(obj, &c.match_caps);
}

void clear_chat() {
    memset(c.chat, 0, sizeof c.chat);
    c.chat_head = c.chat_count = c.chat_seq = 0;
}

// "created" and "joined".
void entered(const char *json, bool host) {
    knet_lobby_launch_info &l = c.launch;
    c.in_lobby = 1;
    c.is_host = host;
    l.active = 1;
    clear_chat();
    c.ready = c.all_ready = c.launch_ready = 0;
    knet_lobby_reset_rtt();
    l.host_spectates = 0;
    l.error_code[0] = 0;
    knet_lobby_json_get_string(json, "lobby_id", l.lobby_id, sizeof l.lobby_id);
    l.session_id = knet_json_get_int(json, "session_id", 1);
    l.local_slot = knet_json_get_int(json, "local_slot", host ? 0 : 1);
    knet_lobby_json_get_string(json, "host_endpoint", l.host_endpoint, sizeof l.host_endpoint);
    knet_lobby_json_get_string(json, "guest_endpoint", l.guest_endpoint, sizeof l.guest_endpoint);
    knet_lobby_json_get_string(json, "host_player_id", c.host_player_id, sizeof c.host_player_id);
    if (!c.host_player_id[0]) knet_lobby_copy(c.host_player_id, sizeof c.host_player_id, c.player_id);
    l.player_count = knet_json_get_int(json, "player_count", host ? 1 : 2);
    l.max_slots = knet_json_get_int(json, "max_slots", 2);
    take_caps(json);
    read_roster(json);
    if (host && c.member_count == 0) {
        knet_lobby_member &m = c.roster[0];
        memset(&m, 0, sizeof m);
        knet_lobby_copy(m.player_id, sizeof m.player_id, c.player_id);
        knet_lobby_copy(m.display_name, sizeof m.display_name, c.display_name);
        c.member_count = 1;
    }
    knet_lobby_compute_endpoints();
    knet_lobby_send_ready(1);
    knet_lobby_flush();
}

// "lobby_update" and "launch": fields whose defaults are the current values.
void refresh_counts(const char *json) {
    knet_lobby_launch_info &l = c.launch;
    l.player_count = knet_json_get_int(json, "player_count", l.player_count);
    l.max_slots = knet_json_get_int(json, "max_slots", l.max_slots);
    l.session_id = knet_json_get_int(json, "session_id", l.session_id);
}

void lobby_update(const char *json) {
    knet_lobby_launch_info &l = c.launch;
    knet_lobby_json_get_string(json, "host_endpoint", l.host_endpoint, sizeof l.host_endpoint);
    knet_lobby_json_get_string(json, "guest_endpoint", l.guest_endpoint, sizeof l.guest_endpoint);
    knet_lobby_json_get_string(json, "host_player_id", c.host_player_id, sizeof c.host_player_id);
    refresh_counts(json);
    c.all_ready = knet_json_get_bool(json, "all_ready", 0);
    take_caps(json);
    read_roster(json);
    knet_lobby_compute_endpoints();
    if (c.in_lobby && !c.ready && !l.spectator) {
        knet_lobby_send_ready(1);
        knet_lobby_flush();
    }
}

void launch(const char *json) {
    knet_lobby_launch_info &l = c.launch;
    // The match binds the hosting port: the discovery lets go of it (a port
    // mapping stays for the match).
    knet_hostep_ctl_on_launch(knet_lobby_opts.hostep);
    char relay[64], transport[16];
    knet_lobby_json_get_string(json, "host_endpoint", l.host_endpoint, sizeof l.host_endpoint);
    knet_lobby_json_get_string(json, "guest_endpoint", l.guest_endpoint, sizeof l.guest_endpoint);
    knet_lobby_json_get_string(json, "relay_endpoint", relay, sizeof relay);
    knet_lobby_json_get_string(json, "transport", transport, sizeof transport);
    refresh_counts(json);
    l.host_spectates = knet_json_get_bool(json, "host_spectates", 0);
    take_caps(json);
    l.transport_host = !strcmp(transport, "host");
    if (knet_endpoint_has_port(relay)) {
        knet_lobby_copy(l.host_endpoint, sizeof l.host_endpoint, relay);
        knet_lobby_copy(l.guest_endpoint, sizeof l.guest_endpoint, relay);
        if (!c.match_caps.valid) knet_lobby_read_match_caps("{}", &c.match_caps);
        c.match_caps.force_input_relay = 1;
    }
    if (l.transport_host) c.match_caps.force_input_relay = 0;
    l.relayed = !l.transport_host && knet_lobby_is_relayed();
    read_roster(json);
    knet_lobby_compute_endpoints();
    if (l.host_endpoint[0] && l.bind_endpoint[0] && (c.is_host || l.peer_endpoint[0] || l.relayed)) {
        l.active = 1;
        l.error_code[0] = 0;
        c.launch_ready = 1;
    } else {
        knet_lobby_copy(l.error_code, sizeof l.error_code, "missing_endpoints");
        c.launch_ready = 0;
    }
}

void turn_credentials(const char *json) {
    knet_turn_credentials &t = c.turn;
    memset(&t, 0, sizeof t);
    char error[64];
    if (!knet_json_get_bool(json, "ok", 0)) {
        knet_lobby_json_get_string(json, "error", error, sizeof error);
        knet_lobby_log("turn_credentials failed (%s) \xe2\x80\x94 ICE will be STUN-only unless the engine's TURN "
                       "override is set",
                       error[0] ? error : "unknown");
        return;
    }
    knet_lobby_json_get_string(json, "stun_host", t.stun_host, sizeof t.stun_host);
    knet_lobby_json_get_string(json, "turn_host", t.turn_host, sizeof t.turn_host);
    knet_lobby_json_get_string(json, "username", t.username, sizeof t.username);
    knet_lobby_json_get_string(json, "password", t.password, sizeof t.password);
    t.stun_port = knet_json_get_int(json, "stun_port", 3478);
    t.turn_port = knet_json_get_int(json, "turn_port", 3478);
    t.ttl_secs = (uint32_t)knet_json_get_int(json, "ttl_secs", 86400);
    if (!t.turn_host[0] || !t.username[0] || !t.password[0]) {
        knet_lobby_log("turn_credentials ok but incomplete fields");
        memset(&t, 0, sizeof t);
        return;
    }
    t.valid = 1;
    t.obtained_at = plat_wall_seconds();
    knet_lobby_log("turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us", t.stun_host[0] ? t.stun_host : "(none)",
                   t.stun_port, t.turn_host, t.turn_port, t.username, t.ttl_secs);
}

void chat_line(const char *json, bool server) {
    knet_lobby_chat_line line{};
    knet_lobby_json_get_string(json, "text", line.text, sizeof line.text);
    if (!line.text[0]) return;
    knet_lobby_json_get_string(json, "from_player_id", line.from_player_id, sizeof line.from_player_id);
    knet_lobby_json_get_string(json, "from_account", line.from_account, sizeof line.from_account);
    knet_lobby_json_get_string(json, "from", line.from, sizeof line.from);
    line.system = server ? 0 : knet_json_get_bool(json, "system", 0);
    if (!line.system) {
        knet_lobby_json_get_string(json, "mid", line.mid, sizeof line.mid);
        knet_chat_filter_apply(line.text, sizeof line.text);
        line.mine = c.player_id[0] && !strcmp(c.player_id, line.from_player_id);
    }
    knet_lobby_chat_append(server, &line);
}

// A decimal text, whole; false for anything else.
bool parse_u64(const char *text, uint64_t *out) {
    if (!text[0]) return false;
    uint64_t v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + (uint64_t)(*p - '0');
    }
    *out = v;
    return true;
}

int slot_of(const char *player_id) {
    if (!player_id[0]) return -1;
    for (int i = 0; i < c.member_count; i++)
        if (!strcmp(c.roster[i].player_id, player_id)) return c.roster[i].slot;
    return -1;
}

bool is_spectator_id(const char *player_id) {
    for (int i = 0; i < c.member_count; i++)
        if (player_id[0] && !strcmp(c.roster[i].player_id, player_id)) return c.roster[i].spectator;
    return false;
}

void send_signal(const char *json) {
    int type = knet_json_get_int(json, "type", 0);
    static char text[2048];
    char from[40];
    knet_lobby_json_get_string(json, "text", text, sizeof text);
    knet_lobby_json_get_string(json, "from_player_id", from, sizeof from);
    uint64_t now = knet_lobby_now_ms();
    switch (type) {
        case 100:
            if (c.is_host) knet_lobby_send_signal("", 101, 0, text);
            return;
        case 101: {
            uint64_t value;
            if (!parse_u64(text, &value) || value > now) return;
            // Only an answer to a ping of ours: another guest's comes here too.
            int kept = -1;
            for (int i = 0; i < KNET_LOBBY_PINGS_KEPT; i++)
                if (c.pings[i] == value && value != 0) kept = i;
            if (kept < 0) return;
            c.pings[kept] = 0;
            uint64_t rtt = now - value;
            if (rtt > 60000) rtt = 60000;
            int cell = knet_lobby_rtt_index(c.launch.local_slot);
            if (cell >= 0) c.rtt[cell] = (int32_t)rtt;
            char answer[24];
            snprintf(answer, sizeof answer, "%llu", (unsigned long long)rtt);
            knet_lobby_send_signal("", 102, 0, answer);
            return;
        }
        case 102: {
            uint64_t rtt;
            if (!parse_u64(text, &rtt) || rtt > 60000) return;
            int cell = knet_lobby_rtt_index(slot_of(from));
            if (cell >= 0) c.rtt[cell] = (int32_t)rtt;
            return;
        }
        default:
            break;
    }
    if (type >= 1 && type <= 6) {
        if (c.launch.spectator)
            knet_lobby_log("dropping ICE signal type=%d \xe2\x80\x94 this build is spectating and negotiates with nobody",
                           type);
        else if (is_spectator_id(from))
            knet_lobby_log("dropping ICE signal type=%d from a spectator \xe2\x80\x94 the gallery does not negotiate "
                           "with a player's agent",
                           type);
    }
    if (type == 110) knet_lobby_xfer_serve_request(from, text);
    else if (type == 111) knet_lobby_xfer_refused(from, text);
    else if (type >= 121 && type <= 126) knet_lobby_xfer_remote_signal(from, type, knet_json_get_int(json, "flag", 0), text);
}

void need_mods(const char *json) {
    c.missing_count = knet_json_get_mod_refs(json, "mods", c.missing_mods, KNET_MOD_REFS_MAX);
    int can_transfer = knet_json_get_bool(json, "can_transfer", 0);
    knet_lobby_copy(c.launch.error_code, sizeof c.launch.error_code, "need_mods");
    c.launch.active = 0;
    c.in_lobby = 0;
    knet_lobby_log("refused - this lobby needs %d mod(s) this build does not have (server can_transfer=%d)",
                   c.missing_count, can_transfer);
    for (int i = 0; i < c.missing_count; i++) {
        const knet_mod_ref &r = c.missing_mods[i];
        knet_lobby_log("  missing %s@%s%s%s", r.id, r.version, r.name[0] ? " - " : "", r.name);
    }
    if (!c.missing_count)
        knet_lobby_log("  the server named none, which means it read a plan it could not parse -- check the host's "
                       "build");
}

void left_lobby() {
    clear_chat();
    c.swap_pending = 0;
    c.swap_result = 0;
    knet_lobby_clear_lobby_state();
    memset(&c.launch, 0, sizeof c.launch);
    knet_lobby_reset_rtt();
}

// A message that is not a JSON object is dropped, and said so: at most one
// line per interval, counting the ones not logged, so that a server sending
// nothing else cannot fill the log.
constexpr uint64_t MALFORMED_LOG_INTERVAL_MS = 5000;

void malformed(const char *json) {
    const uint64_t now = knet_lobby_now_ms();
    if (c.malformed_logged_ms && now - c.malformed_logged_ms < MALFORMED_LOG_INTERVAL_MS) {
        c.malformed_unlogged++;
        return;
    }
    char quote[64], shown[200];
    knet_lobby_quote(json, quote, sizeof quote);
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)quote; *p && n + 5 < sizeof shown; p++) {
        if (*p < 0x20 || *p == 0x7F) n += (size_t)snprintf(shown + n, sizeof shown - n, "\\x%02x", *p);
        else shown[n++] = (char)*p;
    }
    shown[n] = 0;
    if (c.malformed_unlogged)
        knet_lobby_log("ignoring a malformed message from the server (not a JSON object): \"%s\" (%u more since "
                       "the last such line)",
                       shown, (unsigned)c.malformed_unlogged);
    else
        knet_lobby_log("ignoring a malformed message from the server (not a JSON object): \"%s\"", shown);
    c.malformed_logged_ms = now ? now : 1;
    c.malformed_unlogged = 0;
}

}  // namespace

// ---- Dispatch ---------------------------------------------------------

void knet_lobby_dispatch(const char *json) {
    if (!json) return;
    if (!knet_json_well_formed(json)) {
        malformed(json);
        return;
    }
    char op[32];
    knet_lobby_json_get_string(json, "op", op, sizeof op);
    if (!strncmp(op, "automatch_", 10) && knet_lobby_automatch_dispatch(op, json)) return;
    if (!strcmp(op, "welcome")) {
        knet_lobby_json_get_string(json, "player_id", c.player_id, sizeof c.player_id);
        knet_lobby_send_hello();
        knet_lobby_log("hello as \"%s\" for game \"%s\"", c.display_name, c.game_name[0] ? c.game_name : "(none)");
        knet_lobby_send_list();
        knet_lobby_request_turn_credentials();
    } else if (!strcmp(op, "turn_credentials")) {
        turn_credentials(json);
    } else if (!strcmp(op, "lobby_list")) {
        read_presence(json);
        read_rooms(json);
    } else if (!strcmp(op, "created")) {
        entered(json, true);
    } else if (!strcmp(op, "joined")) {
        knet_lobby_automatch_idle();   // the match lobby takes over
        entered(json, false);
    } else if (!strcmp(op, "lobby_update")) {
        lobby_update(json);
    } else if (!strcmp(op, "launch")) {
        launch(json);
    } else if (!strcmp(op, "seat_swap_ask")) {
        knet_lobby_json_get_string(json, "asker_player_id", c.swap_asker_id, sizeof c.swap_asker_id);
        knet_lobby_json_get_string(json, "asker_name", c.swap_asker_name, sizeof c.swap_asker_name);
        c.swap_from_slot = knet_json_get_int(json, "from_slot", -1);
        c.swap_pending = 1;
    } else if (!strcmp(op, "seat_swap_result")) {
        c.swap_result = knet_json_get_bool(json, "accept", 0) ? 2 : -1;
    } else if (!strcmp(op, "chat")) {
        chat_line(json, false);
    } else if (!strcmp(op, "server_chat")) {
        chat_line(json, true);
    } else if (!strcmp(op, "signal")) {
        send_signal(json);
    } else if (!strcmp(op, "need_mods")) {
        need_mods(json);
    } else if (!strcmp(op, "error")) {
        knet_lobby_json_get_string(json, "code", c.launch.error_code, sizeof c.launch.error_code);
        if (!knet_lobby_automatch_error(json) && !c.in_lobby) c.launch.active = 0;
    } else if (!strcmp(op, "lobby_closed") || !strcmp(op, "left") || !strcmp(op, "kicked")) {
        knet_lobby_automatch_idle();
        left_lobby();
    }
}

// ---- Operations -------------------------------------------------------

int knet_lobby_send_hello() {
    char text[4400], session[1024];
    int n;
    bool has_session = knet_account_session(session, sizeof session);
    // Without TLS, and away from this machine and the LAN, the lobby learns
    // only the name: the token would cross the network in clear.
    if (has_session && !knet_lobby_may_send_secret("the session token")) has_session = false;
    if (has_session)
        n = format_json(text, sizeof text, "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\",\"session\":\"%s\"}",
                   (const char *)esc(c.display_name, 136), (const char *)esc(c.game_name, 136),
                   (const char *)esc(session, 2048));
    else
        n = format_json(text, sizeof text, "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}",
                   (const char *)esc(c.display_name, 136), (const char *)esc(c.game_name, 136));
    if (n < 0) return -1;
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_send_list() {
    char text[512];
    if (knet_lobby_versions_strict())
        format_json(text, sizeof text, "{\"op\":\"list\",\"game_name\":\"%s\",\"game_version\":\"%s\"}",
               (const char *)esc(c.game_name, 136), (const char *)esc(c.game_version, 72));
    else if (c.game_name[0])
        format_json(text, sizeof text, "{\"op\":\"list\",\"game_name\":\"%s\"}", (const char *)esc(c.game_name, 136));
    else
        strcpy(text, "{\"op\":\"list\"}");
    knet_lobby_send_text(text);
    return 0;
}

int knet_lobby_refresh() {
    knet_lobby_send_list();
    knet_lobby_flush();
    return 0;
}

int knet_lobby_request_turn_credentials() {
    if (!connected()) return -1;
    knet_lobby_send_text("{\"op\":\"get_turn_credentials\"}");
    return 0;
}

int knet_lobby_create(const char *name, const char *game_name, const char *game_version, const char *password,
                      const char *host_bind, const kest_netplay_match_caps *caps, int max_slots) {
    if (!connected()) return -1;
    if (password && *password && !knet_lobby_may_send_secret("the room's password")) {
        knet_lobby_copy(c.launch.error_code, sizeof c.launch.error_code, "password_needs_secure_lobby");
        return -1;
    }
    if (game_name && *game_name) knet_lobby_set_game(game_name, game_version && *game_version ? game_version : c.game_version);
    const char *game = c.game_name[0] ? c.game_name : "Game";
    const char *version = game_version && *game_version ? game_version : c.game_version[0] ? c.game_version : "dev";
    const char *bind = host_bind && *host_bind ? host_bind : "0.0.0.0:7777";
    int slots = max_slots < 2 ? 2 : max_slots;
    if (slots > knet_lobby_opts.max_players) slots = knet_lobby_opts.max_players;
    static char suffix[4608];
    caps_suffix(caps, "create", suffix, sizeof suffix);
    static char text[5120];
    int n = format_json(text, sizeof text,
                   "{\"op\":\"create\",\"name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\",\"password\":\"%s\","
                   "\"max_slots\":%d,\"allow_spectators\":%s,\"host_bind\":\"%s\",\"display_name\":\"%s\"%s}",
                   (const char *)esc(name && *name ? name : "Lobby", 264), (const char *)esc(game, 136),
                   (const char *)esc(version, 72), (const char *)esc(password, 264), slots,
                   tf(knet_lobby_opts.allow_spectators), (const char *)esc(bind, 136),
                   (const char *)esc(c.display_name[0] ? c.display_name : "Host", 136), suffix);
    if (n < 0) return -1;
    knet_lobby_copy(c.bind_text, sizeof c.bind_text, bind);
    c.launch.error_code[0] = 0;
    if (caps && caps->valid) c.match_caps = *caps;
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_join(const char *lobby_id, const char *password, const char *guest_bind) {
    if (!connected() || !lobby_id || !*lobby_id) return -1;
    if (password && *password && !knet_lobby_may_send_secret("the room's password")) {
        knet_lobby_copy(c.launch.error_code, sizeof c.launch.error_code, "password_needs_secure_lobby");
        return -1;
    }
    char bind[64];
    if (guest_bind && knet_endpoint_has_port(guest_bind)) {
        knet_lobby_copy(bind, sizeof bind, guest_bind);
    } else {
        int port = knet_netif_find_free_udp_port(7778, 32);
        snprintf(bind, sizeof bind, "0.0.0.0:%d", port > 0 ? port : 7778);
    }
    knet_lobby_copy(c.bind_text, sizeof c.bind_text, bind);
    c.launch.error_code[0] = 0;
    static char offer[4096];
    offer[0] = 0;
    if (knet_lobby_has_mod_offer_hook() && !knet_lobby_write_mod_offer(offer, sizeof offer)) {
        knet_lobby_copy(c.launch.error_code, sizeof c.launch.error_code, "mod_offer_too_large");
        return -1;
    }
    static char text[5888];
    int n = format_json(text, sizeof text,
                   "{\"op\":\"join\",\"lobby_id\":\"%s\",\"password\":\"%s\",\"guest_bind\":\"%s\",\"display_name\":\"%s\","
                   "\"game_name\":\"%s\",\"game_version\":\"%s\"%s}",
                   (const char *)esc(lobby_id, 88), (const char *)esc(password, 264), (const char *)esc(bind, 136),
                   (const char *)esc(c.display_name[0] ? c.display_name : "Guest", 136),
                   (const char *)esc(c.game_name, 136), (const char *)esc(c.game_version[0] ? c.game_version : "dev", 72),
                   offer);
    if (n < 0) {
        knet_lobby_copy(c.launch.error_code, sizeof c.launch.error_code, "join_too_large");
        return -1;
    }
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_leave() {
    knet_hostep_ctl_reset(knet_lobby_opts.hostep);
    knet_lobby_clear_lobby_state();
    knet_lobby_send_text("{\"op\":\"leave\"}");
    knet_lobby_flush();
    return 0;
}

int knet_lobby_kick(int slot) {
    if (!connected() || !c.in_lobby || !c.is_host || !valid_slot(slot)) return -1;
    char text[64];
    format_json(text, sizeof text, "{\"op\":\"kick\",\"slot\":%d}", slot);
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_move(int from_slot, int to_slot) {
    if (!connected() || !c.in_lobby || !c.is_host || !valid_slot(from_slot) || !valid_slot(to_slot) ||
        from_slot == to_slot)
        return -1;
    char text[80];
    format_json(text, sizeof text, "{\"op\":\"move\",\"from_slot\":%d,\"to_slot\":%d}", from_slot, to_slot);
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_seat_move(int to_slot) {
    if (!connected() || !c.in_lobby || !valid_slot(to_slot)) return -1;
    char text[64];
    format_json(text, sizeof text, "{\"op\":\"seat_move\",\"to_slot\":%d}", to_slot);
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_seat_swap_request(int target_slot) {
    if (!connected() || !c.in_lobby || !valid_slot(target_slot) || c.swap_result == 1) return -1;
    char text[80];
    format_json(text, sizeof text, "{\"op\":\"seat_swap_request\",\"target_slot\":%d}", target_slot);
    c.swap_result = 1;
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_seat_swap_answer(int accept) {
    if (!c.swap_pending) return -1;
    c.swap_pending = 0;
    if (!connected() || !c.in_lobby) return -1;
    char text[200];
    format_json(text, sizeof text, "{\"op\":\"seat_swap_answer\",\"accept\":%s,\"asker_player_id\":\"%s\"}", tf(accept),
           (const char *)esc(c.swap_asker_id, 88));
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_start(const kest_netplay_match_caps *caps) {
    if (!connected() || !c.in_lobby || !c.is_host) return -1;
    if (c.match_caps.mod_count > 0) {
        for (int row = 0; row < c.member_count; row++) {
            if (c.player_id[0] && !strcmp(c.roster[row].player_id, c.player_id)) continue;
            const knet_mod_ref *first = nullptr;
            if (!knet_lobby_missing_for_member(row, &first)) continue;
            char package[160] = "a required mod";
            if (first) snprintf(package, sizeof package, "%s@%s", first->id, first->version);
            knet_lobby_copy(c.launch.error_code, sizeof c.launch.error_code, "peer_needs_mods");
            knet_lobby_log("not starting -- %s does not have %s (and possibly more). They can download it from you in "
                           "the lobby.",
                           c.roster[row].display_name[0] ? c.roster[row].display_name : "a player", package);
            return -1;
        }
    }
    static char suffix[4608];
    caps_suffix(caps, "start", suffix, sizeof suffix);
    static char text[5120];
    if (format_json(text, sizeof text, "{\"op\":\"start\"%s}", suffix) < 0) return -1;
    if (caps && caps->valid) c.match_caps = *caps;
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_send_ready(int ready) {
    static char offer[4096];
    offer[0] = 0;
    if (knet_lobby_has_mod_offer_hook() && !knet_lobby_write_mod_offer(offer, sizeof offer))
        knet_lobby_log("could not announce the installed mod set (too large); the host will see this peer as having "
                       "none");
    static char text[4352];
    if (format_json(text, sizeof text, "{\"op\":\"set_ready\",\"ready\":%s%s}", tf(ready), offer) < 0)
        format_json(text, sizeof text, "{\"op\":\"set_ready\",\"ready\":%s}", tf(ready));
    knet_lobby_send_text(text);
    return 0;
}

int knet_lobby_set_ready(int ready) {
    if (!connected() || !c.in_lobby) return -1;
    knet_lobby_send_ready(ready);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_set_match_caps(const kest_netplay_match_caps *caps) {
    if (!connected() || !c.in_lobby || !c.is_host || !caps || !caps->valid) return -1;
    static char suffix[4160];
    caps_suffix(caps, "set_match_caps", suffix, sizeof suffix);
    static char text[4352];
    if (format_json(text, sizeof text, "{\"op\":\"set_match_caps\"%s}", suffix) < 0) return -1;
    c.match_caps = *caps;
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_send_chat(const char *text) {
    if (!connected() || !c.in_lobby || !text || !*text) return -1;
    char out[600];
    format_json(out, sizeof out, "{\"op\":\"chat\",\"text\":\"%s\"}", (const char *)esc(text, 520));
    knet_lobby_send_text(out);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_send_server_chat(const char *text) {
    if (!connected() || !text || !*text) return -1;
    char out[800];
    format_json(out, sizeof out, "{\"op\":\"server_chat\",\"game_name\":\"%s\",\"text\":\"%s\"}",
           (const char *)esc(c.game_name, 136), (const char *)esc(text, 520));
    knet_lobby_send_text(out);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_chat_report(const char *const *message_ids, int count, const char *reason, const char *note) {
    if (!connected()) return -1;
    knet_chat_report_context context{};
    context.game = c.game_name;
    context.game_version = c.game_version[0] ? c.game_version : "dev";
    context.platform = knet_lobby_opts.platform[0] ? knet_lobby_opts.platform : "unknown";
    context.server = c.url;
    context.lobby = c.launch.lobby_id;
    context.scope = c.in_lobby ? "lobby" : "server";
    char out[2048];
    if (knet_chat_report_build(out, sizeof out, message_ids, count, reason, note, &context) <= 0) return -1;
    knet_lobby_send_text(out);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_send_signal(const char *to_player_id, int type, int flag, const char *text) {
    if (!connected() || !c.in_lobby) return -1;
    static char out[4608];
    format_json(out, sizeof out,
           "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,\"text\":\"%s\"}",
           (const char *)esc(c.launch.lobby_id, 88), (const char *)esc(to_player_id, 88), type, flag,
           (const char *)esc(text, 4096));
    if (c.ws_open && knet_sock_is_valid(c.socket)) return knet_lobby_send_now(out);
    knet_lobby_send_text(out);
    return 0;
}

int knet_lobby_set_blocks(const char *list) {
    if (!c.connected) return -1;
    static char out[10600];
    size_t len = (size_t)snprintf(out, sizeof out, "{\"op\":\"set_blocks\",\"accounts\":[");
    bool first = true;
    const char *p = list ? list : "";
    while (true) {
        const char *end = strchr(p, ';');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n >= 1 && n <= 39) {
            char entry[40], escaped[88];
            memcpy(entry, p, n);
            entry[n] = 0;
            // Account ids come from other players: escape them like every field.
            size_t e = knet_lobby_escape(entry, escaped, sizeof escaped);
            if (len + e + 3 + 2 < 10496) {
                len += (size_t)snprintf(out + len, sizeof out - len, "%s\"%s\"", first ? "" : ",", escaped);
                first = false;
            }
        }
        if (!end) break;
        p = end + 1;
    }
    snprintf(out + len, sizeof out - len, "]}");
    knet_lobby_send_text(out);
    knet_lobby_flush();
    return 0;
}

int knet_lobby_desync_report(const knet_lobby_desync_info *info) {
    if (!info || !connected()) return -1;
    char text[1024];
    int n = format_json(text, sizeof text,
                   "{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"%s\",\"game_version\":\"%s\",\"tick\":%u,"
                   "\"partition\":\"%s\",\"mine\":\"%08x\",\"theirs\":\"%08x\",\"role\":\"%s\",\"disc_fp\":\"%s\","
                   "\"mod_exempt\":\"%s\"}",
                   (const char *)esc(c.launch.lobby_id, 88), (const char *)esc(c.game_version, 68), info->tick,
                   (const char *)esc(info->partition ? info->partition : "?", 96), info->mine, info->theirs,
                   info->is_host ? "host" : "guest", knet_lobby_opts.disc_fp, (const char *)esc(info->mod_exempt, 512));
    if (n < 0) return -1;
    knet_lobby_send_text(text);
    knet_lobby_flush();
    return 0;
}
