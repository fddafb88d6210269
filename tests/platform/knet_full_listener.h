// A TCP listener that takes no more connections, as a server whose accept
// queue is full: backlog 0, its queue filled by connects nobody accepts, so
// that the system drops the next one's SYN (on Linux, and Wine over it): that
// connect neither completes nor fails, like one to an address that drops
// packets. Only the socket layer's calls, so that the Windows test set builds
// it too.
#pragma once

#include <cstring>
#include <vector>

#include "platform/knet_sock.h"

struct knet_full_listener {
    knet_socket listener = KNET_INVALID_SOCKET;
    std::vector<knet_socket> fillers;
    knet_sock_addr at{};

    knet_full_listener() = default;
    knet_full_listener(const knet_full_listener &) = delete;
    knet_full_listener &operator=(const knet_full_listener &) = delete;
    ~knet_full_listener() { close(); }

    // Listens on `address` (host order) and `port` (0: the system's choice)
    // and fills the queue: true once a connect is seen waiting.
    bool open(uint32_t address = 0x7F000001, uint16_t port = 0) {
        knet_sock_startup();
        listener = knet_sock_open_tcp();
        const knet_sock_addr want = knet_sock_addr_ipv4(address, port);
        if (!knet_sock_is_valid(listener) || knet_sock_bind(listener, &want) != 0 ||
            knet_sock_listen(listener, 0) != 0 || knet_sock_local_addr(listener, &at) != 0)
            return false;
        for (int i = 0; i < 16; i++) {
            knet_socket f = knet_sock_open_tcp();
            if (!knet_sock_is_valid(f) || knet_sock_set_nonblocking(f) != 0) return false;
            fillers.push_back(f);
            if (knet_sock_connect_start(f, &at) < 0) return false;
            int state = 0;
            for (int w = 0; w < 100 && state == 0; w++) {
                knet_sock_sleep_us(1000);
                state = knet_sock_connect_state(f);
            }
            if (state == 0) return true;  // this one waits: the queue is full
        }
        return false;
    }

    void close() {
        for (knet_socket &f : fillers) knet_sock_close(&f);
        fillers.clear();
        knet_sock_close(&listener);
    }
};

// Makes the name "localhost" stand for two addresses, 127.0.0.2 first and
// 127.0.0.1 second (a full listener on the first drops every connect to
// it), for a connect that must move on to the second; other names are not
// found. knet_sock_set_resolver(nullptr, nullptr) ends it.
inline void knet_test_resolve_dropping_first() {
    knet_sock_set_resolver(
        [](const char *host, uint16_t port, knet_sock_addr *out, int max, int *, void *) {
            if (strcmp(host, "localhost") != 0 || max < 2) return -2;
            out[0] = knet_sock_addr_ipv4(0x7F000002, port);
            out[1] = knet_sock_addr_ipv4(0x7F000001, port);
            return 2;
        },
        nullptr);
}

// Makes the look-up of every name fail with the resolver's code *error
// (EAI_AGAIN: a machine with no network; EAI_NONAME: no such name), as the
// system's resolver would say it, without asking it; dotted quads too.
// knet_sock_set_resolver(nullptr, nullptr) ends it.
inline void knet_test_resolve_failing(const int *error) {
    knet_sock_set_resolver(
        [](const char *, uint16_t, knet_sock_addr *, int, int *out, void *user) {
            *out = *(const int *)user;
            return -1;
        },
        (void *)error);
}
