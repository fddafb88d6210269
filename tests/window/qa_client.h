// A test's client of the window's QA command server: one loopback
// connection, requests out and reply lines in, each wait bounded.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "platform/knet_sock.h"

// One line of a reply, waiting at most `ms` for each piece; "" on time-out
// or a closed connection.
struct connection {
    knet_socket s = KNET_INVALID_SOCKET;
    std::string pending;
    bool closed = false;

    connection() {}
    explicit connection(uint16_t port) {
        s = knet_sock_open_tcp();
        knet_sock_addr to = knet_sock_addr_ipv4(0x7F000001u, port);
        if (knet_sock_connect(s, &to) != 0) knet_sock_close(&s);
        else knet_sock_set_nodelay(s);
    }
    ~connection() { knet_sock_close(&s); }
    bool send(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            int64_t n = knet_sock_send(s, bytes.data() + done, bytes.size() - done, nullptr);
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
    }
    std::string line(int ms = 20000) {
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string l = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return l;
            }
            if (closed || knet_sock_wait_readable(s, ms) != 1) return "";
            char buf[65536];
            ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                closed = true;
                return "";
            }
            pending.append(buf, (size_t)n);
        }
    }
    std::string ask(const std::string &request) { return send(request + "\n") ? line() : ""; }
    // Whether anything arrives before the bound; nothing is consumed.
    bool has_data(int ms) { return !pending.empty() || knet_sock_wait_readable(s, ms) == 1; }
};

inline long frame_of(const std::string &reply) {
    size_t at = reply.find("\"frame\":");
    return at == std::string::npos ? -1 : atol(reply.c_str() + at + 8);
}

inline std::string hex_of(const std::string &reply) {
    size_t at = reply.find("\"hex\":\"");
    if (at == std::string::npos) return "";
    return reply.substr(at + 7, reply.find('"', at + 7) - at - 7);
}

// Pings until the frame counter passes `after` (bounded); the frame seen.
inline long frame_after(connection &c, long after) {
    for (int i = 0; i < 20000; i++) {
        long f = frame_of(c.ask("ping"));
        if (f < 0 || f > after) return f;
        c.has_data(1);
    }
    return -1;
}

// Reads `addr` each pass until (byte & mask) == want or `frames` frames went by.
inline bool byte_seen(connection &c, int addr, int mask, int want, int frames) {
    long start = frame_of(c.ask("ping"));
    for (long f = start; f >= 0 && f <= start + frames;) {
        std::string r = c.ask("{\"cmd\":\"read_ram\",\"addr\":" + std::to_string(addr) + "}\nping");
        f = frame_of(c.line());
        std::string hex = hex_of(r);
        if (hex.size() == 2 && (std::stoi(hex, nullptr, 16) & mask) == want) return true;
        c.has_data(1);
    }
    return false;
}
