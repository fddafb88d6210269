// Test helpers for the UDP parts of the lobby: a settable millisecond clock
// and plain UDP sockets on loopback addresses that play strangers, silent
// hosts and small servers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/knet_sock.h"

struct test_clock {
    static inline uint64_t now = 0;
    static uint64_t read(void *) { return now; }
    test_clock() {
        now = 50000;
        knet_sock_clock c{read, nullptr, nullptr};
        knet_sock_set_clock(&c);
    }
    ~test_clock() { knet_sock_set_clock(nullptr); }
};

// A plain UDP socket on a loopback address, to play strangers and silent hosts.
struct udp_peer {
    knet_socket s = KNET_INVALID_SOCKET;
    uint16_t port = 0;
    explicit udp_peer(uint32_t address = 0x7F000001) {
        s = knet_sock_open_udp();
        knet_sock_addr a = knet_sock_addr_ipv4(address, 0), local;
        EXPECT_EQ(knet_sock_bind(s, &a), 0);
        knet_sock_set_nonblocking(s);
        knet_sock_local_addr(s, &local);
        port = knet_sock_addr_port(&local);
    }
    ~udp_peer() { knet_sock_close(&s); }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }
    std::vector<std::string> drain() {
        std::vector<std::string> got;
        char buf[4096];
        int wb;
        int n;
        while ((n = knet_sock_recvfrom(s, buf, sizeof buf, nullptr, &wb)) >= 0) got.emplace_back(buf, (size_t)n);
        return got;
    }
    void send(const std::string &text, uint16_t to_port, uint32_t to = 0x7F000001) {
        knet_sock_addr a = knet_sock_addr_ipv4(to, to_port);
        knet_sock_sendto(s, text.data(), text.size(), &a);
    }
};

