// Host:port texts and free local UDP ports.
#include "launcher/core/kui_net_address.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/knet_sock.h"

int kui_net_port_of(const char *text) {
    if (!text) return KUI_NET_DEFAULT_PORT;
    const char *colon = strrchr(text, ':');
    if (!colon || !colon[1]) return KUI_NET_DEFAULT_PORT;
    long value = 0;
    for (const char *p = colon + 1; *p; p++) {
        if (*p < '0' || *p > '9') return KUI_NET_DEFAULT_PORT;
        value = value * 10 + (*p - '0');
        if (value > 65535) return KUI_NET_DEFAULT_PORT;
    }
    return value >= 1 ? (int)value : KUI_NET_DEFAULT_PORT;
}

int kui_net_with_port(char *buffer, size_t size, int port) {
    if (!buffer || size < 4 || port < 1 || port > 65535) return -1;
    std::string text(buffer, strnlen(buffer, size));
    size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    // A cut host would name another host.
    if (host.size() > 63) return -1;
    if (host.empty()) host = "0.0.0.0";
    std::string result = host + ":" + std::to_string(port);
    if (result.size() + 1 > size) return -1;
    memcpy(buffer, result.c_str(), result.size() + 1);
    return 0;
}

bool kui_net_udp_port_is_free(int port) {
    if (port < 1 || port > 65535) return false;
    // Kept for this program's guest: binding it here would let it go.
    if (port == knet_sock_held_udp_port()) return false;
    knet_sock_startup();
    knet_socket s = knet_sock_open_udp();
    if (!knet_sock_is_valid(s)) return false;
    knet_sock_addr any = knet_sock_addr_ipv4(0, (uint16_t)port);
    bool free = knet_sock_bind(s, &any) == 0;
    knet_sock_close(&s);
    return free;
}

int kui_net_find_free_udp_port(int start, int tries) {
    if (start < 1 || start > 65535) start = KUI_NET_DEFAULT_PORT;
    if (tries <= 0) tries = KUI_NET_GUEST_PORTS;
    for (long port = start; port < (long)start + tries && port <= 65535; port++)
        if (kui_net_udp_port_is_free((int)port)) return (int)port;
    return -1;
}

int kui_net_guest_bind_address(char *buffer, size_t size) {
    if (!buffer || size <= 15) return -1;
    // The port is told to the host when the guest joins and bound when the
    // match starts: it is held from now on, so that no other program (another
    // guest on this machine) takes it meanwhile. A port this program already
    // holds for its guest is used again.
    int port = -1, held = knet_sock_held_udp_port();
    if (held >= KUI_NET_GUEST_FIRST_PORT && held < KUI_NET_GUEST_FIRST_PORT + KUI_NET_GUEST_PORTS) port = held;
    for (int p = KUI_NET_GUEST_FIRST_PORT; port < 0 && p < KUI_NET_GUEST_FIRST_PORT + KUI_NET_GUEST_PORTS; p++)
        if (knet_sock_hold_udp_port((uint16_t)p) == 0) port = p;
    if (port < 0) return -1;
    char text[32];
    int n = snprintf(text, sizeof text, "0.0.0.0:%d", port);
    if (n < 0 || (size_t)n + 1 > size) return -1;
    memcpy(buffer, text, (size_t)n + 1);
    return 0;
}
