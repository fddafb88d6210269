// LAN discovery: a hosting player announces its room once a second with a
// broadcast "KNETBC1" datagram; every front end listens and lists the rooms it
// heard in the last five seconds. Only rooms at private IPv4 endpoints are
// announced or listed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/knet_sock.h"

struct knet_lan_beacon {
    char id[40];
    char endpoint[64];
    char game[64];
    char version[32];
    char name[64];
    int32_t password;
    int32_t players;
    int32_t max_players;
    int32_t started;
};

constexpr uint16_t KNET_LAN_BEACON_PORT = 48777;
// The most seats a room of any game has; a beacon claiming more is dropped.
constexpr int KNET_LAN_BEACON_SEATS_MAX = 8;
constexpr int KNET_LAN_BEACON_SLOTS = 32;

struct knet_lan_beacon_port {
    knet_socket socket;
    uint16_t port;
    int32_t role;                           // 0 listener, 1 announcer
    knet_lan_beacon beacon;                 // announcer: what it sends
    uint64_t next_send;                     // announcer: 0 = at once
    knet_lan_beacon heard[KNET_LAN_BEACON_SLOTS];   // listener
    uint64_t heard_at[KNET_LAN_BEACON_SLOTS];
    int32_t filled;
    char game[64];                          // listener: the only game kept (empty: every game)
};

// Where announcements go: the limited broadcast address by default. A setting,
// so that tests keep every datagram on 127.0.0.1. Dotted quad; null restores it.
void knet_lan_beacon_set_destination(const char *ipv4);

int knet_lan_beacon_listen_open(knet_lan_beacon_port **out, uint16_t port);
int knet_lan_beacon_announcer_open(knet_lan_beacon_port **out, uint16_t port);
void knet_lan_beacon_close(knet_lan_beacon_port **p);
int knet_lan_beacon_set(knet_lan_beacon_port *p, const knet_lan_beacon *beacon);
int knet_lan_beacon_announce(knet_lan_beacon_port *p);
// A listener that keeps one game's rooms drops every other game's beacon, so
// that a flood of them cannot push this game's rooms out of the slots. Null
// or empty keeps every game.
void knet_lan_beacon_keep_game(knet_lan_beacon_port *p, const char *game);
int knet_lan_beacon_receive(knet_lan_beacon_port *p);
int knet_lan_beacon_live_count(const knet_lan_beacon_port *p);
int knet_lan_beacon_get(const knet_lan_beacon_port *p, int n, knet_lan_beacon *out);
int knet_lan_beacon_format(const knet_lan_beacon *b, char *out, size_t size);
// 1 when `text` is an announcement of a private endpoint whose counts, when
// it has a counts line, can be (0 <= players <= max, 1 <= max <=
// KNET_LAN_BEACON_SEATS_MAX; without that line all four are 0; a line cut
// before its max is no room); else 0, with out untouched.
int knet_lan_beacon_parse(const char *text, knet_lan_beacon *out);
int knet_lan_endpoint_is_private(const char *text);
