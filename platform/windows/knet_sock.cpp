// Datagram sockets over Winsock.
#include "platform/knet_sock.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/knet_sock_system.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace {

int set_int_option(knet_socket s, int level, int name, int value) {
    return setsockopt((SOCKET)s, level, name, (const char *)&value, sizeof value) == 0 ? 0 : -1;
}

int wait_for(knet_socket s, short events, short ready, int ms) {
    if (!knet_sock_is_valid(s)) return -1;
    WSAPOLLFD p = {};
    p.fd = (SOCKET)s;
    p.events = events;
    int r = WSAPoll(&p, 1, ms < 0 ? 0 : ms);
    if (r < 0) return -1;
    if (r == 0) return 0;
    return (p.revents & (ready | POLLHUP | POLLERR)) ? 1 : 0;
}

}  // namespace

// ---- Sockets -----------------------------------------------------------

void knet_sock_startup() {
    // Winsock is started once for the process and left running to its end.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

knet_socket knet_sock_open_udp() {
    knet_sock_startup();
    SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return KNET_INVALID_SOCKET;
    // A datagram to a closed port makes Windows fail the socket's next
    // receive with a reset; a lost peer is the link's business, not an error
    // of the socket.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    return (knet_socket)s;
}

bool knet_sock_is_valid(knet_socket s) { return s != KNET_INVALID_SOCKET; }

void knet_sock_close(knet_socket *s) {
    if (!s) return;
    if (knet_sock_is_valid(*s)) closesocket((SOCKET)*s);
    *s = KNET_INVALID_SOCKET;
}

int knet_sock_bind(knet_socket s, const knet_sock_addr *addr) {
    knet_sock_hand_over_held(addr);
    sockaddr_in sa = knet_sock_to_system(addr);
    return bind((SOCKET)s, (const sockaddr *)&sa, sizeof sa) == 0 ? 0 : -1;
}

int knet_sock_local_addr(knet_socket s, knet_sock_addr *out) {
    sockaddr_in sa = {};
    int len = sizeof sa;
    if (getsockname((SOCKET)s, (sockaddr *)&sa, &len) != 0 || sa.sin_family != AF_INET) return -1;
    *out = knet_sock_from_system(sa);
    return 0;
}

int knet_sock_set_nonblocking(knet_socket s) {
    u_long on = 1;
    return ioctlsocket((SOCKET)s, FIONBIO, &on) == 0 ? 0 : -1;
}

int knet_sock_set_broadcast(knet_socket s, bool on) { return set_int_option(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

int knet_sock_set_rcvbuf(knet_socket s, int bytes) { return set_int_option(s, SOL_SOCKET, SO_RCVBUF, bytes); }

int knet_sock_set_sndbuf(knet_socket s, int bytes) { return set_int_option(s, SOL_SOCKET, SO_SNDBUF, bytes); }

int knet_sock_set_reuseaddr(knet_socket s, bool on) {
    // Windows' SO_REUSEADDR lets another socket take a port that is in use;
    // the exclusive option is what keeps a bound port ours. Rebinding a port
    // a closed socket left needs nothing on Windows.
    if (on) return 0;
    return set_int_option(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

int knet_sock_sendto(knet_socket s, const void *bytes, size_t length, const knet_sock_addr *to) {
    sockaddr_in sa = knet_sock_to_system(to);
    int n = sendto((SOCKET)s, (const char *)bytes, (int)length, 0, (const sockaddr *)&sa, sizeof sa);
    return n == SOCKET_ERROR ? -1 : n;
}

int knet_sock_recvfrom(knet_socket s, void *buffer, size_t size, knet_sock_addr *from, int *would_block) {
    if (would_block) *would_block = 0;
    sockaddr_in sa = {};
    int len = sizeof sa;
    // A datagram longer than the buffer fails with WSAEMSGSIZE: it is dropped,
    // never delivered short, and the next one is read, so that oversized
    // datagrams ahead of a good one cannot end the caller's receive pass.
    int n;
    do {
        len = sizeof sa;
        n = recvfrom((SOCKET)s, (char *)buffer, (int)size, 0, (sockaddr *)&sa, &len);
    } while (n == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE);
    if (n == SOCKET_ERROR) {
        if (would_block && WSAGetLastError() == WSAEWOULDBLOCK) *would_block = 1;
        return -1;
    }
    if (from) {
        *from = knet_sock_from_system(sa);
        memset(from->zero, 0, sizeof from->zero);
    }
    return n;
}

// Windows notes no arrival time of a datagram on an ordinary socket.
int knet_sock_set_arrival_stamps(knet_socket) { return -1; }

int knet_sock_recvfrom_waited(knet_socket s, void *buffer, size_t size, knet_sock_addr *from, int *would_block,
                              uint32_t *waited_ms) {
    if (waited_ms) *waited_ms = 0;
    return knet_sock_recvfrom(s, buffer, size, from, would_block);
}

int knet_sock_wait_readable(knet_socket s, int ms) { return wait_for(s, POLLRDNORM, POLLRDNORM | POLLRDBAND, ms); }

int knet_sock_wait_writable(knet_socket s, int ms) { return wait_for(s, POLLWRNORM, POLLWRNORM, ms); }
