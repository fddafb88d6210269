// Socket addresses, the network clock and its stand-in, and random bytes:
// the parts of the network layer that every system shares.
#include "platform/knet_sock.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/knet_sock_system.h"

#include "platform/plat.h"

namespace {

knet_sock_clock clock_override = {};

// The held port (knet_sock_hold_udp_port): the lobby's thread and the main
// thread may both bind.
std::mutex held_lock;
knet_socket held_socket = KNET_INVALID_SOCKET;
uint16_t held_port = 0;

// Network byte order, whatever the machine's own.
uint16_t to_be16(uint16_t v) {
    uint8_t b[2] = {(uint8_t)(v >> 8), (uint8_t)v};
    uint16_t r;
    memcpy(&r, b, 2);
    return r;
}

uint32_t to_be32(uint32_t v) {
    uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    uint32_t r;
    memcpy(&r, b, 4);
    return r;
}

uint16_t from_be16(uint16_t v) {
    uint8_t b[2];
    memcpy(b, &v, 2);
    return (uint16_t)(b[0] << 8 | b[1]);
}

uint32_t from_be32(uint32_t v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

}  // namespace

// ---- Addresses ---------------------------------------------------------

bool knet_sock_addr_equal(const knet_sock_addr *a, const knet_sock_addr *b) {
    return a->family == b->family && a->port_be == b->port_be && a->addr_be == b->addr_be;
}

knet_sock_addr knet_sock_addr_ipv4(uint32_t addr, uint16_t port) {
    knet_sock_addr a = {};
    a.family = 2;  // AF_INET on every system
    a.port_be = to_be16(port);
    a.addr_be = to_be32(addr);
    return a;
}

uint16_t knet_sock_addr_port(const knet_sock_addr *a) { return from_be16(a->port_be); }

uint32_t knet_sock_addr_host(const knet_sock_addr *a) { return from_be32(a->addr_be); }

void knet_sock_addr_format(const knet_sock_addr *a, char *out, size_t size) {
    if (!out || !size) return;
    uint32_t v = from_be32(a->addr_be);
    snprintf(out, size, "%u.%u.%u.%u:%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF,
             from_be16(a->port_be));
}

int knet_sock_split_host_port(const char *text, char *host, size_t host_size, uint16_t *port) {
    if (!text || !port) return -1;
    const char *colon = strrchr(text, ':');
    if (!colon) return -1;
    size_t host_len = (size_t)(colon - text);
    if (host && host_size) {
        if (host_len == 0) {
            if (host_size <= strlen("0.0.0.0")) return -1;
            strcpy(host, "0.0.0.0");
        } else {
            if (host_len >= host_size) return -1;
            memcpy(host, text, host_len);
            host[host_len] = '\0';
        }
    }
    const char *p = colon + 1;
    if (!*p) return -1;
    uint32_t value = 0;
    for (; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (uint32_t)(*p - '0');
        if (value > 65535) return -1;
    }
    *port = (uint16_t)value;
    return 0;
}

// ---- Time and randomness -----------------------------------------------

uint64_t knet_sock_now_ms() {
    if (clock_override.now_ms) return clock_override.now_ms(clock_override.user);
    return plat_monotonic_ns() / 1000000u;
}

void knet_sock_sleep_us(uint64_t us) {
    if (us == 0) return;
    if (clock_override.sleep_us) {
        clock_override.sleep_us(clock_override.user, us);
        return;
    }
    plat_sleep_ns(us * 1000u);
}

void knet_sock_set_clock(const knet_sock_clock *clock) {
    clock_override = clock ? *clock : knet_sock_clock{};
}

int knet_sock_random_bytes(void *buffer, size_t length) {
    if (length == 0) return 0;
    if (!buffer) return -1;
    return plat_random_bytes(buffer, length) ? 0 : -1;
}

// ---- A port kept for a later socket ------------------------------------

int knet_sock_hold_udp_port(uint16_t port) {
    if (port == 0) return -1;
    {
        std::lock_guard<std::mutex> hold(held_lock);
        if (held_port == port) return 0;
    }
    knet_sock_startup();
    knet_socket s = knet_sock_open_udp();
    if (!knet_sock_is_valid(s)) return -1;
    knet_sock_set_reuseaddr(s, false);
    knet_sock_addr any = knet_sock_addr_ipv4(0, port);
    if (knet_sock_bind(s, &any) != 0) {
        knet_sock_close(&s);
        return -1;
    }
    std::lock_guard<std::mutex> hold(held_lock);
    knet_sock_close(&held_socket);
    held_socket = s;
    held_port = port;
    return 0;
}

uint16_t knet_sock_held_udp_port() {
    std::lock_guard<std::mutex> hold(held_lock);
    return held_port;
}

void knet_sock_hand_over_held(const knet_sock_addr *addr) {
    if (!addr) return;
    uint16_t port = knet_sock_addr_port(addr);
    std::lock_guard<std::mutex> hold(held_lock);
    if (port == 0 || port != held_port) return;
    knet_sock_close(&held_socket);
    held_port = 0;
}
