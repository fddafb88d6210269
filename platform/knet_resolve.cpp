// Host names and dotted addresses to socket addresses: the same calls on
// every system once its socket headers are in.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/knet_sock.h"
#include "platform/knet_sock_system.h"

namespace {

knet_sock_resolver_fn resolver = nullptr;
void *resolver_user = nullptr;

// The system's IPv4 addresses for `host` and `port` of one socket type;
// null when it knows none, with the resolver's code in *error (when given)
// and, for a failure of the system beneath it, errno in *sys_error. The
// caller frees the list.
addrinfo *lookup(const char *host, uint16_t port, int socktype, int protocol, int *error = nullptr,
                 int *sys_error = nullptr) {
    char service[8];
    snprintf(service, sizeof service, "%u", port);
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = socktype;
    hints.ai_protocol = protocol;
    addrinfo *list = nullptr;
    errno = 0;
    const int r = getaddrinfo(host, service, &hints, &list);
    if (error) *error = r;
    if (sys_error) *sys_error = errno;
    return r == 0 ? list : nullptr;
}

// The resolver's words for its code, without a trailing period. Windows
// gives its resolver's codes as socket errors (EAI_AGAIN is WSATRY_AGAIN),
// whose words the system's message table holds; its gai_strerror shares one
// buffer between threads, and the account's worker resolves beside the
// main thread.
void resolve_error_text(int error, int sys_error, char *out, size_t size) {
    if (!out || size == 0) return;
#ifdef _WIN32
    (void)sys_error;
    knet_sock_error_text(error, out, size);
#else
    if (error == EAI_SYSTEM && sys_error)
        knet_sock_error_text(sys_error, out, size);
    else
        snprintf(out, size, "%s", gai_strerror(error));
#endif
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

int knet_sock_resolve_tcp(const char *host, uint16_t port, knet_sock_addr *out, int max, char *why,
                          size_t why_size) {
    if (why && why_size) why[0] = 0;
    if (!host || !out || max <= 0) {
        if (why && why_size) snprintf(why, why_size, "no host name was given");
        return -1;
    }
    knet_sock_startup();
    if (resolver) {
        int error = 0;
        const int r = resolver(host, port, out, max, &error, resolver_user);
        if (r >= -1) {
            if (r < 0 && why && why_size) {
                if (error)
                    resolve_error_text(error, 0, why, why_size);
                else
                    snprintf(why, why_size, "the name was not found");
            }
            return r > max ? max : r;
        }
    }
    in_addr parsed;
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        out[0] = knet_sock_addr_ipv4(ntohl(parsed.s_addr), port);
        return 1;
    }
    if (!*host) {
        if (why && why_size) snprintf(why, why_size, "no host name was given");
        return -1;
    }
    int error = 0, sys_error = 0;
    addrinfo *list = lookup(host, port, SOCK_STREAM, IPPROTO_TCP, &error, &sys_error);
    if (!list) {
        if (why && why_size) resolve_error_text(error, sys_error, why, why_size);
        return -1;
    }
    int count = 0;
    for (addrinfo *ai = list; ai && count < max; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
        const sockaddr_in *sa = (const sockaddr_in *)ai->ai_addr;
        out[count++] = knet_sock_addr_ipv4(ntohl(sa->sin_addr.s_addr), port);
    }
    freeaddrinfo(list);
    if (count == 0 && why && why_size) snprintf(why, why_size, "it has no IPv4 address");
    return count > 0 ? count : -1;
}
