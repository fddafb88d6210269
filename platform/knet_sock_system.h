// The system's socket headers, and the layer's address in the system's form, for
// the network layer's files.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "platform/knet_sock.h"

// The layer's address is the system's IPv4 address record, byte for byte.
inline sockaddr_in knet_sock_to_system(const knet_sock_addr *a) {
    sockaddr_in sa;
    static_assert(sizeof sa == sizeof *a);
    memcpy(&sa, a, sizeof sa);
    return sa;
}

inline knet_sock_addr knet_sock_from_system(const sockaddr_in &sa) {
    knet_sock_addr a;
    memcpy(&a, &sa, sizeof a);
    return a;
}

// Called by knet_sock_bind before it binds: a held port of the same number
// is let go, so that the socket binding it takes it over.
void knet_sock_hand_over_held(const knet_sock_addr *addr);
