// TCP streams for the lobby connection, and the interface list, over POSIX.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/knet_sock.h"
#include "platform/plat.h"

knet_socket knet_sock_open_tcp() {
    knet_sock_startup();
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? KNET_INVALID_SOCKET : s;
}

int knet_sock_connect(knet_socket s, const knet_sock_addr *to) {
    if (!knet_sock_is_valid(s) || !to) return -1;
    sockaddr_in sa;
    memcpy(&sa, to, sizeof sa);
    while (connect(s, (const sockaddr *)&sa, sizeof sa) != 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

int64_t knet_sock_send(knet_socket s, const void *bytes, size_t length, int *would_block) {
    if (would_block) *would_block = 0;
    for (;;) {
        ssize_t n = send(s, bytes, length, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && would_block) *would_block = 1;
        return -1;
    }
}

int64_t knet_sock_recv(knet_socket s, void *buffer, size_t size, int *would_block) {
    if (would_block) *would_block = 0;
    for (;;) {
        ssize_t n = recv(s, buffer, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && would_block) *would_block = 1;
        return -1;
    }
}

int knet_sock_for_each_ipv4(void (*fn)(const char *name, uint32_t address, void *user), void *user) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
        const sockaddr_in *sa = (const sockaddr_in *)i->ifa_addr;
        if (fn) fn(i->ifa_name ? i->ifa_name : "", ntohl(sa->sin_addr.s_addr), user);
    }
    freeifaddrs(list);
    return 0;
}

int knet_sock_connect_start(knet_socket s, const knet_sock_addr *to, int *error) {
    if (error) *error = 0;
    if (!knet_sock_is_valid(s) || !to) return -1;
    sockaddr_in sa;
    memcpy(&sa, to, sizeof sa);
    if (connect(s, (const sockaddr *)&sa, sizeof sa) == 0) return 0;
    if (errno == EINPROGRESS || errno == EINTR || errno == EWOULDBLOCK) return 1;
    if (error) *error = errno;
    return -1;
}

int knet_sock_connect_state(knet_socket s, int *error) {
    if (error) *error = 0;
    pollfd p = {s, POLLOUT, 0};
    int r = poll(&p, 1, 0);
    if (r < 0) {
        if (error) *error = errno;
        return -1;
    }
    if (r == 0) return 0;
    // The pending error says why a connect failed (refused, unreachable,
    // timed out); reading it clears it.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        if (error) *error = err;
        return -1;
    }
    return (p.revents & POLLOUT) ? 1 : 0;
}

void knet_sock_error_text(int error, char *out, size_t size) {
    if (!out || size == 0) return;
    snprintf(out, size, "%s", error ? strerror(error) : "the connection failed");
}

int knet_sock_wait_connects(const knet_socket *s, int n, int ms) {
    pollfd p[KNET_DIAL_MAX];
    int used = 0;
    for (int i = 0; i < n && used < KNET_DIAL_MAX; i++)
        if (knet_sock_is_valid(s[i])) p[used++] = pollfd{s[i], POLLOUT, 0};
    if (used == 0) {
        if (ms > 0) plat_sleep_ns((uint64_t)ms * 1000000u);
        return 0;
    }
    const int r = poll(p, (nfds_t)used, ms < 0 ? 0 : ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
}

int knet_sock_set_nodelay(knet_socket s) {
    int one = 1;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 0 : -1;
}

int knet_sock_listen(knet_socket s, int backlog) {
    if (!knet_sock_is_valid(s)) return -1;
    return listen(s, backlog) == 0 ? 0 : -1;
}

knet_socket knet_sock_accept(knet_socket s, knet_sock_addr *from, int *would_block) {
    if (would_block) *would_block = 0;
    if (!knet_sock_is_valid(s)) return KNET_INVALID_SOCKET;
    for (;;) {
        sockaddr_in sa = {};
        socklen_t len = sizeof sa;
        int c = accept4(s, (sockaddr *)&sa, &len, SOCK_CLOEXEC);
        if (c >= 0) {
            if (from) memcpy(from, &sa, sizeof *from);
            return c;
        }
        // A connection that failed between its arrival and the accept is
        // skipped; the next one may be fine.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && would_block) *would_block = 1;
        return KNET_INVALID_SOCKET;
    }
}
