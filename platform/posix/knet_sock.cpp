// Sockets, the millisecond clock, sleeps and random bytes over POSIX.
#include "platform/knet_sock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/knet_sock_system.h"
#include "platform/plat.h"

namespace {

int set_int_option(knet_socket s, int level, int name, int value) {
    return setsockopt(s, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

}  // namespace

// ---- Sockets -----------------------------------------------------------

void knet_sock_startup() {}

knet_socket knet_sock_open_udp() {
    knet_sock_startup();
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return s < 0 ? KNET_INVALID_SOCKET : s;
}

bool knet_sock_is_valid(knet_socket s) { return s != KNET_INVALID_SOCKET; }

void knet_sock_close(knet_socket *s) {
    if (!s) return;
    if (knet_sock_is_valid(*s)) close(*s);
    *s = KNET_INVALID_SOCKET;
}

int knet_sock_bind(knet_socket s, const knet_sock_addr *addr) {
    knet_sock_hand_over_held(addr);
    sockaddr_in sa = knet_sock_to_system(addr);
    return bind(s, (const sockaddr *)&sa, sizeof sa) == 0 ? 0 : -1;
}

int knet_sock_local_addr(knet_socket s, knet_sock_addr *out) {
    sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    if (getsockname(s, (sockaddr *)&sa, &len) != 0 || sa.sin_family != AF_INET) return -1;
    *out = knet_sock_from_system(sa);
    return 0;
}

int knet_sock_set_nonblocking(knet_socket s) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int knet_sock_set_broadcast(knet_socket s, bool on) {
    return set_int_option(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int knet_sock_set_rcvbuf(knet_socket s, int bytes) {
    return set_int_option(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

int knet_sock_set_sndbuf(knet_socket s, int bytes) {
    return set_int_option(s, SOL_SOCKET, SO_SNDBUF, bytes);
}

int knet_sock_set_reuseaddr(knet_socket s, bool on) {
    return set_int_option(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int knet_sock_sendto(knet_socket s, const void *bytes, size_t length, const knet_sock_addr *to) {
    sockaddr_in sa = knet_sock_to_system(to);
    ssize_t n;
    do {
        n = sendto(s, bytes, length, MSG_NOSIGNAL, (const sockaddr *)&sa, sizeof sa);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : (int)n;
}

int knet_sock_recvfrom(knet_socket s, void *buffer, size_t size, knet_sock_addr *from, int *would_block) {
    return knet_sock_recvfrom_waited(s, buffer, size, from, would_block, nullptr);
}

int knet_sock_set_arrival_stamps(knet_socket s) { return set_int_option(s, SOL_SOCKET, SO_TIMESTAMP, 1); }

int knet_sock_recvfrom_waited(knet_socket s, void *buffer, size_t size, knet_sock_addr *from, int *would_block,
                              uint32_t *waited_ms) {
    if (would_block) *would_block = 0;
    if (waited_ms) *waited_ms = 0;
    sockaddr_in sa = {};
    iovec io = {buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    msghdr mh = {};
    mh.msg_name = &sa;
    mh.msg_iov = &io;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    ssize_t n;
    // A cut datagram is dropped, never delivered short, and the next one is
    // read, so that oversized datagrams ahead of a good one cannot end the
    // caller's receive pass.
    for (;;) {
        mh.msg_namelen = sizeof sa;
        mh.msg_controllen = sizeof control;
        mh.msg_flags = 0;
        n = recvmsg(s, &mh, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0 && (mh.msg_flags & MSG_TRUNC)) continue;
        break;
    }
    if (n < 0) {
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
        return -1;
    }
    for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c && waited_ms; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) continue;
        timeval at, now;
        memcpy(&at, CMSG_DATA(c), sizeof at);
        gettimeofday(&now, nullptr);
        const long long us = (long long)(now.tv_sec - at.tv_sec) * 1000000 + (now.tv_usec - at.tv_usec);
        // The wall clock may have been set meanwhile: an age out of reason is none.
        if (us > 0 && us < 60000000) *waited_ms = (uint32_t)(us / 1000);
    }
    if (from) {
        *from = knet_sock_from_system(sa);
        memset(from->zero, 0, sizeof from->zero);
    }
    return (int)n;
}

int knet_sock_wait_readable(knet_socket s, int ms) {
    if (!knet_sock_is_valid(s)) return -1;
    pollfd p = {};
    p.fd = s;
    p.events = POLLIN | POLLPRI;
    int r = poll(&p, 1, ms < 0 ? 0 : ms);
    if (r < 0) return -1;
    if (r == 0) return 0;
    return (p.revents & (POLLIN | POLLPRI | POLLHUP | POLLERR)) ? 1 : 0;
}

int knet_sock_wait_writable(knet_socket s, int ms) {
    if (!knet_sock_is_valid(s)) return -1;
    pollfd p = {};
    p.fd = s;
    p.events = POLLOUT;
    int r = poll(&p, 1, ms < 0 ? 0 : ms);
    if (r < 0) return -1;
    if (r == 0) return 0;
    return (p.revents & (POLLOUT | POLLHUP | POLLERR)) ? 1 : 0;
}
