// This program's side of the netplay front end: it starts the front end with
// the NES configuration, answers its callbacks (paths, display name, match
// caps, state forks), turns a launch record into the NES launch settings,
// takes the room up again after a match and shuts the front end down. It also
// carries the lobby self-test, in which two instances of the program find each
// other through the lobby server or a LAN room, play and report, headless.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/session_text.h"
#include "net/lobby/frontend_internal.h"
#include "net/lobby/lobby.h"
#include "net/session/netplay.h"
#include "platform/knet_sock.h"
#include "platform/plat.h"

namespace {

struct glue_state {
    int initialised;
    char game_name[96];
};
glue_state glue;
const nes_lobby_name_store *name_store;

// ---- Callbacks of the configuration ------------------------------------------------

bool nes_resolve_path(uint64_t, const char *name, char *out, size_t size) {
    if (!name || !out || size == 0) return false;
    char base[1024];
    const char *dir = plat_user_dir();
    snprintf(base, sizeof base, "%s/", dir && *dir ? dir : ".");
    int n = snprintf(out, size, "%s%s", base, name);
    return n >= 0 && (size_t)n < size && (size_t)n < 1024;
}

void nes_save_display_name(uint64_t, const char *name) {
    if (name_store && name_store->save) name_store->save(name);
}

bool nes_load_display_name(uint64_t, char *out, size_t size) {
    return name_store && name_store->load && name_store->load(out, size);
}

bool nes_fork_info(uint64_t, uint32_t *tick, char *partition, size_t partition_size, uint32_t *local, uint32_t *peer) {
    const char *name = nullptr;
    if (!nes_netplay_fork_info(tick, &name)) return false;
    if (partition && partition_size) snprintf(partition, partition_size, "%s", name ? name : "");
    nes_netplay_fork_digests(local, peer);
    return true;
}

// The session reference: what the host's session text hashes to. A text
// that cannot be made marks the reference invalid (64 "x", no terminator),
// so that no caps are published at all.
void nes_fill_caps(uint64_t, const void *, kest_netplay_match_caps *caps) {
    memset(caps->session_ref, 0, sizeof caps->session_ref);
    char text[512];
    int n = nes_session_write_host_text(text, sizeof text);
    if (n >= 1 && n <= 511) nes_netplay_session_reference(text, caps->session_ref);
    else memset(caps->session_ref, 'x', sizeof caps->session_ref);
}

bool session_ref_terminated(const kest_netplay_match_caps *caps) {
    return memchr(caps->session_ref, 0, sizeof caps->session_ref) != nullptr;
}

int nes_write_keys(const kest_netplay_match_caps *caps, char *out, size_t size, void *) {
    if (!caps->session_ref[0]) return 0;
    if (!session_ref_terminated(caps)) return -1;
    char escaped[160];
    knet_lobby_json_escape(caps->session_ref, escaped, sizeof escaped);
    int n = snprintf(out, size, ",\"nes_session\":\"%s\"", escaped);
    return n < 0 || (size_t)n >= size ? -1 : n;
}

void read_keys(const char *json, kest_netplay_match_caps *caps, void *) {
    char value[64];
    if (knet_lobby_json_get_string(json, "nes_session", value, sizeof value))
        snprintf(caps->session_ref, sizeof caps->session_ref, "%s", value);
}

const knet_lobby_caps_hooks caps_hooks = {nes_write_keys, read_keys, nullptr};

}  // namespace

const knet_lobby_caps_hooks *nes_lobby_caps_hooks() { return &caps_hooks; }
void nes_lobby_fill_caps(const void *engine_arg, kest_netplay_match_caps *caps) { nes_fill_caps(0, engine_arg, caps); }

// ---- The glue ------------------------------------------------------------------------

void nes_lobby_set_name_store(const nes_lobby_name_store *store) { name_store = store; }

const kest_netplay_ops *nes_lobby_init(const char *game_name, const char *rom_path) {
    if (rom_path && *rom_path) nes_netplay_hash_rom(rom_path);
    nes_netplay_register_session_keys();
    if (glue.initialised) return kest_netplay_api();
    snprintf(glue.game_name, sizeof glue.game_name, "%s", game_name && *game_name ? game_name : "NES Game");
    knet_lobby_set_caps_hooks(&caps_hooks);
    const char *fingerprint = nes_netplay_rom_sha256();
    kest_netplay_config c;
    memset(&c, 0, sizeof c);
    c.game_name = glue.game_name;
    c.game_version = nes_netplay_build_id();
    c.rom_fingerprint = fingerprint && *fingerprint ? fingerprint : nullptr;
    c.default_room_name = "NES Netplay";
    c.lan_lobby_file = "netplay_lan_lobby.txt";
    c.platform = "nes";
    c.env_prefix = "NES_NET_";
    c.max_players = 2;
    c.slots_are_seats = 1;
    c.input_player = 0;
    c.resolve_path = nes_resolve_path;
    c.save_display_name = nes_save_display_name;
    c.load_display_name = nes_load_display_name;
    c.caps_hooks = &caps_hooks;
    c.fill_caps = nes_fill_caps;
    c.fork_info = nes_fork_info;
    if (kest_netplay_init(&c) != 0) return nullptr;
    glue.initialised = 1;
    kest_log("nes_lobby: identity game=\"%s\" version=%s rom_sha256=%s max_players=%d", glue.game_name,
             c.game_version, c.rom_fingerprint ? c.rom_fingerprint : "(unknown)", 2);
    return kest_netplay_api();
}

int nes_lobby_fill_settings(const kest_netplay_launch *launch, nes_netplay_settings *s) {
    if (!launch || !s || !launch->ready) return 0;
    nes_netplay_settings_default(s);
    s->enabled = 1;
    s->slot = launch->slot;
    s->seats = launch->players > 0 ? launch->players : launch->seats > 0 ? launch->seats : 2;
    s->occupied_mask = launch->seat_mask;
    s->spectator = launch->spectator;
    s->spectator_slot = launch->relay_slot;
    s->input_player = launch->input_player < 0 ? 0 : launch->input_player;
    s->delay = launch->input_delay;
    s->prediction = launch->prediction;
    s->rollback = 1;
    s->session_id = (int32_t)launch->session_id;
    snprintf(s->bind, sizeof s->bind, "%.63s", launch->bind);
    snprintf(s->peer, sizeof s->peer, "%.63s", launch->peer);
    s->force_turn = launch->force_turn;
    s->relay = launch->relay;
    s->transport = 2;
    const kest_netplay_match_caps *caps = knet_lobby_match_caps();
    if (caps && caps->valid && caps->session_ref[0] && session_ref_terminated(caps)) {
        if (!strncmp(caps->session_ref, "sha256:", 7)) {
            snprintf(s->session_config, sizeof s->session_config, "%s", caps->session_ref);
        } else {
            char line[160];
            snprintf(line, sizeof line, "nes-session/1;%s", caps->session_ref);
            nes_session_unpack(line, s->session_config, sizeof s->session_config);
        }
    }
    return 1;
}

void nes_lobby_return_to_room(const void *host_record, const char *message) {
    if (!glue.initialised) return;
    if (message && *message) kest_netplay_set_error(message);
    if (host_record) kest_netplay_back_to_room_for(const_cast<void *>(host_record), 1);
    else kest_netplay_back_to_room();
}

void nes_lobby_shutdown() {
    if (!glue.initialised) return;
    kest_netplay_shutdown();
    glue.initialised = 0;
}

// ---- The self-test ---------------------------------------------------------------------

int nes_lobby_selftest_role() {
    const char *v = plat_env("NES_LOBBY_SELFTEST");
    if (!v) return 0;
    if (!strcmp(v, "host")) return 1;
    if (!strcmp(v, "guest")) return 2;
    return 0;
}

namespace {

const char *env_or(const char *name, const char *fallback) {
    const char *v = plat_env(name);
    return v && *v ? v : fallback;
}

int env_int(const char *name, int fallback) {
    const char *v = plat_env(name);
    return v && *v ? atoi(v) : fallback;
}

bool env_on(const char *name) {
    const char *v = plat_env(name);
    return v && *v && v[0] != '0';
}

void sleep_ms(int ms) { knet_sock_sleep_us((uint64_t)ms * 1000); }

int count_members(bool spectator) {
    int n = 0;
    for (int i = 0; i < knet_lobby_member_count(); i++) {
        knet_lobby_member m;
        if (knet_lobby_get_member(i, &m) && (m.spectator != 0) == spectator) n++;
    }
    return n;
}

struct selftest {
    int joined;  // the room is set up: stays for later rounds
} st;

// What a self-test round is asked to do, read from the environment.
struct selftest_plan {
    int role;  // 1 host, 2 guest
    const char *role_word;
    const char *room;
    const char *name;
    int seats;
    bool spectate;
    int expect_spectators;
    int settle_ms;
    bool lan;
    int port;
};

selftest_plan read_selftest_plan(int role) {
    selftest_plan p;
    p.role = role;
    p.role_word = role == 1 ? "host" : "guest";
    p.room = env_or("NES_LOBBY_SELFTEST_LOBBY", "nes-selftest");
    p.name = env_or("NES_LOBBY_SELFTEST_NAME", role == 1 ? "HostTest" : "GuestTest");
    p.seats = env_int("NES_LOBBY_SELFTEST_SEATS", 2);
    p.spectate = env_on("NES_LOBBY_SELFTEST_SPECTATE");
    p.expect_spectators = env_int("NES_LOBBY_SELFTEST_EXPECT_SPECTATORS", 0);
    const int settle = env_int("NES_LOBBY_SELFTEST_SETTLE_MS", 0);
    p.settle_ms = settle < 0 ? 0 : settle > 10000 ? 10000 : settle;
    p.lan = env_on("NES_LOBBY_SELFTEST_LAN");
    p.port = env_int("NES_LOBBY_SELFTEST_LAN_PORT", 17790);
    return p;
}

const uint8_t selftest_engine_arg[256] = {};

// The LAN room's id and the guest's bind address, from the plan's port.
void lan_join_addresses(const selftest_plan &p, char (&id)[80], char (&bind)[64]) {
    snprintf(id, sizeof id, "lan:127.0.0.1:%d", p.port);
    snprintf(bind, sizeof bind, "0.0.0.0:%d", p.port + 1);
}

// The first round on the local network: the host makes the room on the test
// port, the guest joins it (retrying until the host is up). 0 or -5.
int selftest_enter_lan(const kest_netplay_ops *t, const selftest_plan &p, uint64_t deadline) {
    t->set_display_name(0, p.name);
    int rc;
    if (p.role == 1) {
        char endpoint[64];
        snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", p.port);
        rc = t->create_room(0, p.room, endpoint, nullptr, selftest_engine_arg, 1, 2);
    } else {
        char id[80], bind[64];
        lan_join_addresses(p, id, bind);
        while ((rc = t->join_room(0, id, nullptr, bind)) != 0 && knet_sock_now_ms() < deadline) sleep_ms(250);
    }
    kest_log("[lobby-selftest] %s round=1 lan %s rc=%d", p.role_word, p.role == 1 ? "create" : "join", rc);
    if (rc != 0) return -5;
    st.joined = 1;
    return 0;
}

// The first round through the lobby server: connect and, as the host, make
// the room (the guest finds it while waiting). 0, -2, -3 or -5.
int selftest_enter_lobby(const kest_netplay_ops *t, const selftest_plan &p, uint64_t deadline) {
    t->set_display_name(0, p.name);
    const char *url = plat_env("KNET_LOBBY_URL");
    if (url && *url) t->set_lobby_url(0, url);
    // The connect goes on in the pump: a server that refuses it, or never
    // takes it within the connection's deadline, ends the wait with the reason.
    if (t->connect(0) != 0) {
        kest_log("[lobby-selftest] connect failed: %s", knet_lobby_status());
        return -2;
    }
    while (!knet_lobby_player_id()[0]) {
        if (knet_sock_now_ms() >= deadline) return -3;
        t->pump(0);
        if (!knet_lobby_is_connected()) {
            kest_log("[lobby-selftest] connect failed: %s", knet_lobby_status());
            return -2;
        }
        sleep_ms(10);
    }
    if (p.role != 1) return 0;
    if (env_on("NES_LOBBY_SELFTEST_ALLOW_SPECTATORS")) t->set_allow_spectators(0, 1);
    // The room's game port, where the host's match binds: 7777 unless a test
    // that runs beside others gives one of its own (a match's port is bound
    // by one program only).
    char endpoint[64];
    snprintf(endpoint, sizeof endpoint, "%s", env_or("NES_LOBBY_SELFTEST_HOST_BIND", "0.0.0.0:7777"));
    if (t->create_room(0, p.room, endpoint, nullptr, selftest_engine_arg, 0, p.seats) != 0) {
        kest_log("[lobby-selftest] create failed");
        return -5;
    }
    st.joined = 1;
    return 0;
}

// A LAN guest's join of the room at the plan's address, once.
void selftest_guest_rejoin_lan(const kest_netplay_ops *t, const selftest_plan &p) {
    char id[80], bind[64];
    lan_join_addresses(p, id, bind);
    if (t->join_room(0, id, nullptr, bind) == 0) {
        st.joined = 1;
        kest_log("[lobby-selftest] guest joined %s again", id);
    }
}

// The guest joins the first listed room of the plan's name.
void selftest_guest_join(const kest_netplay_ops *t, const selftest_plan &p) {
    t->refresh_rooms(0);
    for (int i = 0; i < t->room_count(0); i++) {
        kest_netplay_room_row row;
        if (!t->get_room(0, i, &row) || strcmp(row.name, p.room) != 0) continue;
        if (t->join_room(0, row.id, nullptr, env_or("NES_LOBBY_SELFTEST_GUEST_BIND", "")) == 0) {
            st.joined = 1;
            kest_log("[lobby-selftest] guest joined %s", row.id);
        }
        break;
    }
}

// Whether a guest sits in the LAN room's second seat.
bool lan_guest_seated(const kest_netplay_ops *t) {
    kest_netplay_member_row row;
    return t->get_member(0, 1, &row) && row.name[0];
}

}  // namespace

int nes_lobby_selftest_run(int32_t round, nes_netplay_settings *settings) {
    uint64_t deadline = knet_sock_now_ms() + 90000;
    const kest_netplay_ops *t = kest_netplay_api();
    int role = nes_lobby_selftest_role();
    if (!t || role == 0) return -1;
    const selftest_plan p = read_selftest_plan(role);
    kest_netplay_launch launch;
    memset(&launch, 0, sizeof launch);
    if (round == 1) {
        const int rc = p.lan ? selftest_enter_lan(t, p, deadline) : selftest_enter_lobby(t, p, deadline);
        if (rc != 0) return rc;
    }

    bool ready_sent = false, started = false, settling = false;
    uint64_t settle_until = 0, next_list = 0, next_spectate = 0, next_status = knet_sock_now_ms() + 2000;
    while (knet_sock_now_ms() < deadline) {
        t->pump(0);
        uint64_t now = knet_sock_now_ms();
        // A LAN guest whose room went away (its host's program ended) joins
        // the room at the same address again: a host started anew opens it.
        if (role == 2 && p.lan && st.joined && !t->in_room(0)) st.joined = 0;
        if (role == 2 && !st.joined && now >= next_list) {
            next_list = now + 400;
            if (p.lan) selftest_guest_rejoin_lan(t, p);
            else selftest_guest_join(t, p);
        }
        bool in_room = st.joined && t->in_room(0);
        int members = t->member_count(0);
        int players = kest_in_lan_room() ? members : count_members(false);
        int spectators = kest_in_lan_room() ? 0 : count_members(true);
        if (p.spectate) {
            if (in_room && !t->is_spectator(0) && now >= next_spectate) {
                next_spectate = now + 500;
                knet_lobby_seat_move(t->spectator_seat_slot(0, 0));
            }
        } else if (in_room && !ready_sent) {
            if (role != 1 || players >= p.seats) ready_sent = t->set_ready(0, 1) == 0;
        }
        // A LAN guest that left before it took the start (its program ended
        // as the start went out) ended that start: the host starts again
        // for the guest that sits down next.
        if (role == 1 && p.lan && started && !lan_guest_seated(t)) {
            started = settling = false;
            kest_log("[lobby-selftest] host round=%d the guest left before it took the start", round);
        }
        if (role == 1 && ready_sent && !started && players >= p.seats && spectators >= p.expect_spectators &&
            t->all_ready(0)) {
            if (!settling) {
                settling = true;
                settle_until = now + (uint64_t)p.settle_ms;
            }
            if (now >= settle_until) {
                int rc = t->start_match(0, selftest_engine_arg);
                started = rc == 0;
                kest_log("[lobby-selftest] host round=%d start=%d members=%d", round, started ? 1 : 0, members);
            }
        }
        if (now >= next_status) {
            next_status = now + 2000;
            kest_log("[lobby-selftest] %s round=%d in_lobby=%d members=%d players=%d spectators=%d local_ready=%d "
                     "all_ready=%d ready_sent=%d last_error=%s",
                     p.role_word, round, t->in_room(0), members, players, spectators, t->is_ready(0), t->all_ready(0),
                     ready_sent ? 1 : 0, t->last_error(0));
        }
        if (t->poll_launch(0)) {
            int filled = t->fill_launch(0, &launch);
            kest_log("[lobby-selftest] %s round=%d fill_launch=%d slot=%d players=%d session=%u relay=%d bind=%s "
                     "peer=%s",
                     p.role_word, round, filled, launch.slot, launch.players, launch.session_id, launch.relay,
                     launch.bind, launch.peer);
            if (!filled) return -11;
            t->clear_launch(0);
            if (!launch.ready || !settings) return -12;
            nes_lobby_fill_settings(&launch, settings);
            return 0;
        }
        sleep_ms(10);
    }
    kest_log("[lobby-selftest] round=%d TIMED OUT waiting for a launch", round);
    return -10;
}

void nes_lobby_selftest_report(uint32_t round) {
    const kest_netplay_ops *t = kest_netplay_api();
    if (!t) return;
    for (int i = 0; i < 20; i++) {
        t->pump(0);
        sleep_ms(10);
    }
    kest_log("[lobby-selftest] %s after match %u back in the room: in_lobby=%d is_host=%d members=%d "
             "last_error=\"%s\"",
             nes_lobby_selftest_role() == 1 ? "host" : "guest", round, t->in_room(0), t->is_host(0),
             t->member_count(0), t->last_error(0));
}

void nes_lobby_selftest_after_match(uint32_t round, bool last) {
    const kest_netplay_ops *t = kest_netplay_api();
    if (last && nes_lobby_selftest_role() == 2 && t) t->leave_room(0);
    else nes_lobby_return_to_room(nullptr, nullptr);
    nes_lobby_selftest_report(round);
}
