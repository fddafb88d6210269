// Host names and dotted addresses to socket addresses: the same calls on
// every system once its socket headers are in.
#include <cstdio>
#include <cstring>

#include "platform/knet_sock.h"
#include "platform/knet_sock_system.h"

namespace {

knet_sock_resolver_fn resolver = nullptr;
void *resolver_user = nullptr;

// The system's IPv4 addresses for `host` and `port` of one socket type;
// null when it knows none. The caller frees the list.
addrinfo *lookup(const char *host, uint16_t port, int socktype, int protocol) {
    char service[8];
    snprintf(service, sizeof service, "%u", port);
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = socktype;
    hints.ai_protocol = protocol;
    addrinfo *list = nullptr;
    return getaddrinfo(host, service, &hints, &list) == 0 ? list : nullptr;
}

}  // namespace

int knet_sock_resolve_ipv4(const char *host, uint16_t port, knet_sock_addr *out) {
    if (!out) return -1;
    knet_sock_startup();
    *out = knet_sock_addr_ipv4(INADDR_ANY, port);
    if (!host || !*host || strcmp(host, "0.0.0.0") == 0) return 0;
    in_addr parsed;
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        out->addr_be = parsed.s_addr;
        return 0;
    }
    addrinfo *list = lookup(host, port, SOCK_DGRAM, IPPROTO_UDP);
    if (!list) return -1;
    int result = -1;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            static_assert(sizeof(sockaddr_in) == sizeof *out);
            memcpy(out, ai->ai_addr, sizeof *out);
            memset(out->zero, 0, sizeof out->zero);
            result = 0;
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

void knet_sock_set_resolver(knet_sock_resolver_fn fn, void *user) {
    resolver = fn;
    resolver_user = fn ? user : nullptr;
}

int knet_sock_resolve_tcp(const char *host, uint16_t port, knet_sock_addr *out, int max) {
    if (!host || !out || max <= 0) return -1;
    knet_sock_startup();
    if (resolver) {
        const int r = resolver(host, port, out, max, resolver_user);
        if (r >= -1) return r > max ? max : r;
    }
    in_addr parsed;
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        out[0] = knet_sock_addr_ipv4(ntohl(parsed.s_addr), port);
        return 1;
    }
    addrinfo *list = *host ? lookup(host, port, SOCK_STREAM, IPPROTO_TCP) : nullptr;
    if (!list) return -1;
    int count = 0;
    for (addrinfo *ai = list; ai && count < max; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
        const sockaddr_in *sa = (const sockaddr_in *)ai->ai_addr;
        out[count++] = knet_sock_addr_ipv4(ntohl(sa->sin_addr.s_addr), port);
    }
    freeaddrinfo(list);
    return count > 0 ? count : -1;
}
