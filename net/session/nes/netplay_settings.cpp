// The launch settings of an online match: defaults, the lobby's pending
// launch record, the NES_NET_* overrides and the values the game profile
// sets while a match is arranged.
#include <cstdlib>
#include <cstring>

#include "net/session/nes/netplay_settings_internal.h"
#include "net/session/netplay.h"
#include "platform/plat.h"

namespace {

struct settings_state {
    nes_netplay_settings pending;
    bool launch_pending;
    bool from_lobby;  // the last load took the lobby's launch record
    int32_t guest;
    int32_t profile_players;
    int32_t unqualified;
    int32_t input_player;
    // The running session's fields, while one is attached.
    int32_t *session_input_player;
    const int32_t *session_active;
    const uint32_t *session_published;
};

settings_state g = {{}, false, false, 0, 0, 0, -1, nullptr, nullptr, nullptr};

// Set means present and not empty.
const char *env_set(const char *name) {
    const char *v = plat_env(name);
    return v && v[0] ? v : nullptr;
}

void copy_cut(char *out, size_t size, const char *text) {
    size_t n = strlen(text);
    if (n > size - 1) n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

bool nes_netplay_parse_prefixed(const char *text, long long *out) {
    if (!text) return false;
    char *end = nullptr;
    long long v = strtoll(text, &end, 0);
    if (end == text) return false;
    *out = v;
    return true;
}

void nes_netplay_settings_default(nes_netplay_settings *s) {
    if (!s) return;
    memset(s, 0, sizeof *s);
    s->seats = 2;
    s->delay = 2;
    s->rollback = 1;
    s->session_id = 1;
    strcpy(s->bind, "0.0.0.0:7777");
}

void nes_netplay_settings_from_env(nes_netplay_settings *s) {
    if (!s) return;
    if (const char *v = env_set("NES_NETPLAY")) s->enabled = atoi(v) != 0;
    struct {
        const char *name;
        int32_t *field;
    } const numbers[] = {
        {"NES_NET_SLOT", &s->slot},
        {"NES_NET_SLOTS", &s->seats},
        {"NES_NET_INPUT_PLAYER", &s->input_player},
        {"NES_NET_DELAY", &s->delay},
        {"NES_NET_PREDICTION", &s->prediction},
        {"NES_NET_SESSION_ID", &s->session_id},
        {"NES_NET_OCCUPIED", (int32_t *)&s->occupied_mask},
        {"NES_NET_SPECTATOR", &s->spectator},
        {"NES_NET_SPECTATOR_SLOT", &s->spectator_slot},
        {"NES_NET_RELAY", &s->relay},
    };
    for (const auto &n : numbers) {
        long long v;
        if (nes_netplay_parse_prefixed(env_set(n.name), &v)) *n.field = (int32_t)v;
    }
    if (const char *mode = plat_env("NES_NET_MODE")) {
        if (!strcmp(mode, "rollback") || !strcmp(mode, "rb")) s->rollback = 1;
        else if (!strcmp(mode, "delay")) s->rollback = 0;
    }
    if (const char *v = env_set("NES_NET_BIND")) copy_cut(s->bind, sizeof s->bind, v);
    if (const char *v = env_set("NES_NET_PEER")) copy_cut(s->peer, sizeof s->peer, v);
    if (const char *t = plat_env("NES_NET_TRANSPORT")) {
        if (!strcmp(t, "ice") || !strcmp(t, "ICE")) s->transport = 1;
        else if (!strcmp(t, "lan") || !strcmp(t, "LAN")) s->transport = 2;
    }
    if (const char *v = env_set("NES_NET_SESSION_CONFIG")) {
        copy_cut(s->session_config, sizeof s->session_config, v);
        for (char *c = s->session_config; *c; c++)
            if (*c == ';') *c = '\n';
    }
}

void nes_netplay_set_launch(const nes_netplay_settings *s) {
    g.launch_pending = s != nullptr;
    if (s) g.pending = *s;
    else memset(&g.pending, 0, sizeof g.pending);
}

bool nes_netplay_has_launch() { return g.launch_pending; }

int nes_netplay_take_launch(nes_netplay_settings *s) {
    if (!s || !g.launch_pending) return 0;
    *s = g.pending;
    g.launch_pending = false;
    return 1;
}

void nes_netplay_load_settings(nes_netplay_settings *s) {
    if (!s) return;
    g.from_lobby = nes_netplay_take_launch(s) != 0;
    if (!g.from_lobby) nes_netplay_settings_default(s);
    nes_netplay_settings_from_env(s);
    g.guest = s->enabled && (s->spectator || s->slot != 0) ? 1 : 0;
}

bool nes_netplay_is_guest() { return g.guest != 0; }

const char *nes_netplay_what_follows() {
    return g.from_lobby ? "returning to the lobby"
                        : "the program ends (the match was started from the environment: no lobby to return to)";
}

void nes_netplay_set_profile_players(int32_t n) { g.profile_players = n; }
int32_t nes_netplay_profile_players() { return g.profile_players; }
void nes_netplay_set_unqualified(int32_t flag) { g.unqualified = flag ? 1 : 0; }
int32_t nes_netplay_unqualified() { return g.unqualified; }

void nes_netplay_set_input_player(int32_t n) {
    if (n < 0) {
        g.input_player = -1;
    } else {
        bool running = g.session_active && *g.session_active;
        if (running && g.session_published && *g.session_published != 0) return;
        g.input_player = n > 3 ? -1 : n;
    }
    if (g.input_player >= 0 && g.session_active && *g.session_active && g.session_input_player)
        *g.session_input_player = g.input_player;
}

void nes_netplay_settings_attach(int32_t *input_player, const int32_t *active, const uint32_t *published) {
    g.session_input_player = input_player;
    g.session_active = active;
    g.session_published = published;
}

int32_t nes_netplay_input_player_override() { return g.input_player; }
