// LAN discovery beacons: format, parse, announce and listen.
#include "net/lobby/lan_beacon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/netif.h"

namespace {

char destination[16] = "255.255.255.255";
const uint64_t live_ms = 5000;

// Copies with every CR and LF turned into a space.
void copy_line(char *dst, size_t size, const char *src) {
    knet_copy_bounded(dst, size, src, strlen(src));
    for (char *p = dst; *p; p++)
        if (*p == '\r' || *p == '\n') *p = ' ';
}

bool read_number(const char *&p, long long *v, bool sign) {
    bool negative = false;
    if (sign && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        if (n > 1000000) return false;
    }
    *v = negative ? -n : n;
    return true;
}

bool is_live(const knet_lan_beacon_port *p, int i, uint64_t now) {
    return p->heard[i].id[0] && now - p->heard_at[i] <= live_ms;
}

int open_port(knet_lan_beacon_port **out, uint16_t port, int role) {
    if (!out) return -1;
    *out = nullptr;
    knet_sock_startup();
    knet_lan_beacon_port *p = (knet_lan_beacon_port *)calloc(1, sizeof *p);
    if (!p) return -1;
    p->port = port ? port : KNET_LAN_BEACON_PORT;
    p->role = role;
    p->socket = knet_sock_open_udp();
    knet_sock_addr any = knet_sock_addr_ipv4(0, role == 0 ? p->port : 0);
    bool ok = knet_sock_is_valid(p->socket) && (role != 0 || knet_sock_set_reuseaddr(p->socket, true) == 0) &&
              knet_sock_set_broadcast(p->socket, true) == 0 && knet_sock_set_nonblocking(p->socket) == 0 &&
              knet_sock_bind(p->socket, &any) == 0;
    if (!ok) {
        knet_sock_close(&p->socket);
        free(p);
        return -1;
    }
    *out = p;
    return 0;
}

}  // namespace

void knet_lan_beacon_set_destination(const char *ipv4) {
    const char *use = ipv4 && *ipv4 ? ipv4 : "255.255.255.255";
    knet_copy_bounded(destination, sizeof destination, use, strlen(use));
}

int knet_lan_endpoint_is_private(const char *text) {
    if (!text) return 0;
    const char *colon = strchr(text, ':');
    if (!colon || colon == text || !colon[1]) return 0;
    const char *p = text;
    long long o[4], port;
    for (int i = 0; i < 4; i++) {
        if (!read_number(p, &o[i], false) || o[i] > 255) return 0;
        if (*p++ != (i < 3 ? '.' : ':')) return 0;
    }
    if (!read_number(p, &port, true) || *p || port < 1 || port > 65535) return 0;
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

int knet_lan_beacon_format(const knet_lan_beacon *b, char *out, size_t size) {
    if (!out || size < 32 || !b || !b->id[0] || !knet_lan_endpoint_is_private(b->endpoint)) return -1;
    char id[40], game[64], version[32], name[64];
    copy_line(id, sizeof id, b->id);
    copy_line(game, sizeof game, b->game);
    copy_line(version, sizeof version, b->version);
    copy_line(name, sizeof name, b->name);
    int n = snprintf(out, size, "%s\nANNOUNCE\n%s\n%s\n%s\n%s\n%s\npw=%d players=%d max=%d started=%d\n", "KNETBC1", id,
                     b->endpoint, game, version, name, b->password ? 1 : 0, b->players, b->max_players,
                     b->started ? 1 : 0);
    return n < 0 || (size_t)n >= size ? -1 : n;
}

int knet_lan_beacon_parse(const char *text, knet_lan_beacon *out) {
    if (!text || !out) return 0;
    char copy[512];
    knet_copy_bounded(copy, sizeof copy, text, strlen(text));
    const char *lines[8] = {};
    int count = 0;
    char *p = copy;
    while (count < 8 && p) {
        char *lf = strchr(p, '\n');
        if (lf) *lf = 0;
        for (size_t n = strlen(p); n && (p[n - 1] == '\r' || p[n - 1] == '\n'); n--) p[n - 1] = 0;
        lines[count++] = p;
        p = lf ? lf + 1 : nullptr;
    }
    auto line = [&](int i) { return i < count ? lines[i] : ""; };
    if (strcmp(line(0), "KNETBC1") != 0 || strcmp(line(1), "ANNOUNCE") != 0 || !line(2)[0] ||
        !knet_lan_endpoint_is_private(line(3)))
        return 0;
    // Counts out of range (more members than seats, more seats than any
    // room has, negative numbers) are not a room anyone could join: the
    // beacon is dropped rather than shown with numbers that cannot be. A
    // beacon without its counts line stays valid, with zero counts; a line
    // cut before its max cannot be checked and is no room either.
    int pw = 0, players = 0, max = 0, started = 0;
    int read = sscanf(line(7), "pw=%d players=%d max=%d started=%d", &pw, &players, &max, &started);
    if (read <= 0) pw = players = max = started = 0;
    else if (read < 3 || max < 1 || max > KNET_LAN_BEACON_SEATS_MAX || players < 0 || players > max)
        return 0;
    memset(out, 0, sizeof *out);
    knet_copy_bounded(out->id, sizeof out->id, line(2), strlen(line(2)));
    knet_copy_bounded(out->endpoint, sizeof out->endpoint, line(3), strlen(line(3)));
    knet_copy_bounded(out->game, sizeof out->game, line(4), strlen(line(4)));
    knet_copy_bounded(out->version, sizeof out->version, line(5), strlen(line(5)));
    knet_copy_bounded(out->name, sizeof out->name, line(6), strlen(line(6)));
    out->password = pw ? 1 : 0;
    out->players = players;
    out->max_players = max;
    out->started = started ? 1 : 0;
    return 1;
}

int knet_lan_beacon_listen_open(knet_lan_beacon_port **out, uint16_t port) { return open_port(out, port, 0); }

int knet_lan_beacon_announcer_open(knet_lan_beacon_port **out, uint16_t port) { return open_port(out, port, 1); }

void knet_lan_beacon_close(knet_lan_beacon_port **p) {
    if (!p || !*p) return;
    knet_sock_close(&(*p)->socket);
    free(*p);
    *p = nullptr;
}

int knet_lan_beacon_set(knet_lan_beacon_port *p, const knet_lan_beacon *b) {
    if (!p || p->role != 1) return -1;
    if (!b || !b->id[0] || !knet_lan_endpoint_is_private(b->endpoint)) {
        memset(&p->beacon, 0, sizeof p->beacon);
        return -1;
    }
    p->beacon = *b;
    p->next_send = 0;
    return 0;
}

int knet_lan_beacon_announce(knet_lan_beacon_port *p) {
    if (!p || p->role != 1 || !knet_sock_is_valid(p->socket)) return -1;
    uint64_t now = knet_sock_now_ms();
    if (!p->beacon.id[0] || !p->beacon.endpoint[0] || (p->next_send && now < p->next_send)) return 0;
    char text[512];
    int n = knet_lan_beacon_format(&p->beacon, text, sizeof text);
    if (n < 0) return -1;
    knet_sock_addr to;
    if (knet_sock_resolve_ipv4(destination, p->port, &to) != 0) return -1;
    if (knet_sock_sendto(p->socket, text, (size_t)n, &to) != n) return -1;
    p->next_send = now + 1000;
    return 0;
}

void knet_lan_beacon_keep_game(knet_lan_beacon_port *p, const char *game) {
    if (!p) return;
    knet_copy_bounded(p->game, sizeof p->game, game ? game : "", game ? strlen(game) : 0);
}

int knet_lan_beacon_receive(knet_lan_beacon_port *p) {
    if (!p || p->role != 0 || !knet_sock_is_valid(p->socket)) return 0;
    int taken = 0;
    char buf[512];
    for (int budget = 0; budget < 1024; budget++) {
        int would_block = 0;
        int n = knet_sock_recvfrom(p->socket, buf, sizeof buf - 1, nullptr, &would_block);
        if (n < 0) {
            if (would_block) break;
            continue;   // too long for a beacon, or a stray error
        }
        buf[n] = 0;
        knet_lan_beacon b;
        if (!knet_lan_beacon_parse(buf, &b)) continue;
        if (p->game[0] && strcmp(b.game, p->game) != 0) continue;
        uint64_t now = knet_sock_now_ms();
        int slot = -1;
        for (int i = 0; i < p->filled && slot < 0; i++)
            if (!strcmp(p->heard[i].id, b.id)) slot = i;
        if (slot < 0 && p->filled < KNET_LAN_BEACON_SLOTS) slot = p->filled;
        if (slot < 0) {
            slot = 0;
            for (int i = 1; i < KNET_LAN_BEACON_SLOTS; i++)
                if (p->heard_at[i] < p->heard_at[slot]) slot = i;
        }
        if (slot == p->filled && p->filled < KNET_LAN_BEACON_SLOTS) p->filled++;
        p->heard[slot] = b;
        p->heard_at[slot] = now;
        taken++;
    }
    return taken;
}

int knet_lan_beacon_live_count(const knet_lan_beacon_port *p) {
    if (!p) return 0;
    uint64_t now = knet_sock_now_ms();
    int live = 0;
    for (int i = 0; i < p->filled; i++) live += is_live(p, i, now);
    return live;
}

int knet_lan_beacon_get(const knet_lan_beacon_port *p, int n, knet_lan_beacon *out) {
    if (!p || !out || n < 0) return 0;
    uint64_t now = knet_sock_now_ms();
    for (int i = 0; i < p->filled; i++) {
        if (!is_live(p, i, now)) continue;
        if (n-- == 0) {
            *out = p->heard[i];
            return 1;
        }
    }
    return 0;
}
