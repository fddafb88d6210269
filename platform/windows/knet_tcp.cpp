// TCP streams for the lobby connection, and the interface list, over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/knet_sock.h"
#include "platform/plat.h"
#include "platform/windows/plat_win.h"

knet_socket knet_sock_open_tcp() {
    knet_sock_startup();
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? KNET_INVALID_SOCKET : (knet_socket)s;
}

int knet_sock_connect(knet_socket s, const knet_sock_addr *to) {
    if (!knet_sock_is_valid(s) || !to) return -1;
    sockaddr_in sa;
    memcpy(&sa, to, sizeof sa);
    return connect((SOCKET)s, (const sockaddr *)&sa, sizeof sa) == 0 ? 0 : -1;
}

int64_t knet_sock_send(knet_socket s, const void *bytes, size_t length, int *would_block) {
    if (would_block) *would_block = 0;
    int n = send((SOCKET)s, (const char *)bytes, length > 0x7FFFFFFF ? 0x7FFFFFFF : (int)length, 0);
    if (n != SOCKET_ERROR) return n;
    if (WSAGetLastError() == WSAEWOULDBLOCK && would_block) *would_block = 1;
    return -1;
}

int64_t knet_sock_recv(knet_socket s, void *buffer, size_t size, int *would_block) {
    if (would_block) *would_block = 0;
    int n = recv((SOCKET)s, (char *)buffer, size > 0x7FFFFFFF ? 0x7FFFFFFF : (int)size, 0);
    if (n != SOCKET_ERROR) return n;
    if (WSAGetLastError() == WSAEWOULDBLOCK && would_block) *would_block = 1;
    return -1;
}

int knet_sock_for_each_ipv4(void (*fn)(const char *name, uint32_t address, void *user), void *user) {
    ULONG size = 16384;
    std::vector<uint8_t> buffer;
    ULONG r = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && r == ERROR_BUFFER_OVERFLOW; attempt++) {
        buffer.resize(size);
        r = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                 nullptr, (IP_ADAPTER_ADDRESSES *)buffer.data(), &size);
    }
    if (r == ERROR_NO_DATA) return 0;
    if (r != NO_ERROR) return -1;
    for (auto *a = (IP_ADAPTER_ADDRESSES *)buffer.data(); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp) continue;
        std::string name = plat_win_utf8(a->FriendlyName ? a->FriendlyName : L"");
        for (auto *u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr *sa = u->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET) continue;
            if (fn) fn(name.c_str(), ntohl(((const sockaddr_in *)sa)->sin_addr.s_addr), user);
        }
    }
    return 0;
}

int knet_sock_connect_start(knet_socket s, const knet_sock_addr *to, int *error) {
    if (error) *error = 0;
    if (!knet_sock_is_valid(s) || !to) return -1;
    sockaddr_in sa;
    memcpy(&sa, to, sizeof sa);
    if (connect((SOCKET)s, (const sockaddr *)&sa, sizeof sa) == 0) return 0;
    const int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS) return 1;
    if (error) *error = e;
    return -1;
}

int knet_sock_connect_state(knet_socket s, int *error) {
    if (error) *error = 0;
    // select, not WSAPoll: before Windows 10 version 2004 WSAPoll never
    // reports a connect that failed, so a refused one would wait out the
    // whole deadline. select's except set reports it on every version.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET((SOCKET)s, &writable);
    FD_SET((SOCKET)s, &failed);
    timeval now = {0, 0};
    const int r = select(0, nullptr, &writable, &failed, &now);
    if (r == SOCKET_ERROR) {
        if (error) *error = WSAGetLastError();
        return -1;
    }
    if (r == 0) return 0;
    // The pending error says why a connect failed (refused, unreachable,
    // timed out).
    int err = 0;
    int len = sizeof err;
    if (getsockopt((SOCKET)s, SOL_SOCKET, SO_ERROR, (char *)&err, &len) != 0) err = WSAGetLastError();
    if (err != 0 || FD_ISSET((SOCKET)s, &failed)) {
        if (error) *error = err;
        return -1;
    }
    return FD_ISSET((SOCKET)s, &writable) ? 1 : 0;
}

void knet_sock_error_text(int error, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    // The system writes nothing into a buffer too small for its whole
    // sentence: it is taken whole here and cut to the caller's size after.
    char text[512];
    DWORD n = error ? FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD)error,
                                     0, text, (DWORD)sizeof text, nullptr)
                    : 0;
    if (n == 0) {
        snprintf(out, size, error ? "system error %d" : "the connection failed", error);
        return;
    }
    // The system's sentence ends in a period and a line break.
    size_t len = strlen(text);
    while (len && (text[len - 1] == '\r' || text[len - 1] == '\n' || text[len - 1] == ' ' || text[len - 1] == '.'))
        text[--len] = 0;
    snprintf(out, size, "%s", text);
}

int knet_sock_wait_connects(const knet_socket *s, int n, int ms) {
    // select, not WSAPoll, for the reason knet_sock_connect_state gives: a
    // refused connect shows in the except set alone.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int used = 0;
    for (int i = 0; i < n && used < KNET_DIAL_MAX; i++) {
        if (!knet_sock_is_valid(s[i])) continue;
        FD_SET((SOCKET)s[i], &writable);
        FD_SET((SOCKET)s[i], &failed);
        used++;
    }
    if (used == 0) {
        // select refuses empty sets.
        if (ms > 0) plat_sleep_ns((uint64_t)ms * 1000000u);
        return 0;
    }
    const int wait = ms < 0 ? 0 : ms;
    timeval tv = {wait / 1000, (wait % 1000) * 1000};
    const int r = select(0, nullptr, &writable, &failed, &tv);
    if (r == SOCKET_ERROR) return -1;
    return r > 0 ? 1 : 0;
}

int knet_sock_set_nodelay(knet_socket s) {
    int one = 1;
    return setsockopt((SOCKET)s, IPPROTO_TCP, TCP_NODELAY, (const char *)&one, sizeof one) == 0 ? 0 : -1;
}

int knet_sock_listen(knet_socket s, int backlog) {
    if (!knet_sock_is_valid(s)) return -1;
    return listen((SOCKET)s, backlog) == 0 ? 0 : -1;
}

knet_socket knet_sock_accept(knet_socket s, knet_sock_addr *from, int *would_block) {
    if (would_block) *would_block = 0;
    if (!knet_sock_is_valid(s)) return KNET_INVALID_SOCKET;
    for (;;) {
        sockaddr_in sa = {};
        int len = sizeof sa;
        SOCKET c = accept((SOCKET)s, (sockaddr *)&sa, &len);
        if (c != INVALID_SOCKET) {
            // An accepted socket takes its listener's non-blocking mode on
            // Windows; callers expect a blocking one, as on other systems.
            u_long off = 0;
            ioctlsocket(c, FIONBIO, &off);
            SetHandleInformation((HANDLE)c, HANDLE_FLAG_INHERIT, 0);
            if (from) memcpy(from, &sa, sizeof *from);
            return (knet_socket)c;
        }
        const int e = WSAGetLastError();
        if (e == WSAECONNRESET || e == WSAEINTR) continue;
        if (e == WSAEWOULDBLOCK && would_block) *would_block = 1;
        return KNET_INVALID_SOCKET;
    }
}
