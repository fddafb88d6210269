// Test equipment for the peer link: a clock the test moves by hand, links
// wired together in memory through the endpoint's host transport (with a
// filter that may drop any datagram), and a plain input source.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "net/session/link/knet_link.h"
#include "platform/knet_sock.h"
#include "platform/plat.h"

// The address a socket is bound to, and its "a.b.c.d:port" text.
inline knet_sock_addr kit_local_addr(knet_socket s) {
    knet_sock_addr a = {};
    knet_sock_local_addr(s, &a);
    return a;
}
inline std::string kit_addr_text(const knet_sock_addr &a) {
    char text[32];
    knet_sock_addr_format(&a, text, sizeof text);
    return text;
}

// Installs itself as the network clock for its lifetime; sleeping advances it.
struct fake_clock {
    uint64_t now;
    explicit fake_clock(uint64_t origin = 1000000) : now(origin) {
        knet_sock_clock c = {};
        c.now_ms = [](void *u) { return ((fake_clock *)u)->now; };
        c.sleep_us = [](void *u, uint64_t us) { ((fake_clock *)u)->now += us / 1000; };
        c.user = this;
        knet_sock_set_clock(&c);
    }
    ~fake_clock() { knet_sock_set_clock(nullptr); }
    fake_clock(const fake_clock &) = delete;
    fake_clock &operator=(const fake_clock &) = delete;
};

// The origins a timed table runs from: near 0, and `before` ms short of
// the 32-bit millisecond clock's sign bit and of its wrap, so that the run
// crosses each (the program's clocks start near the wrap too).
struct kit_origin {
    const char *name;
    uint64_t ms;
};
inline std::vector<kit_origin> kit_clock_origins(uint64_t before) {
    return {{"near 0", 1000}, {"near 2^31", (1ull << 31) - before}, {"near 2^32", (1ull << 32) - before}};
}

// The simulator's variables cleared for the scope (and again after it).
struct sim_env {
    static void clear() {
        for (const char *v : {"KNET_SIM_LATENCY_MS", "KNET_SIM_LOSS_PCT", "KNET_SIM_JITTER_MS",
                              "KNET_SIM_SEED", "KNET_SIM_DUP_PCT"})
            plat_set_env(v, nullptr);
    }
    sim_env() { clear(); }
    ~sim_env() { clear(); }
    void set(const char *name, const char *value) { plat_set_env(name, value); }
};

// The input a seat plays at a tick: two bytes naming both, so that a row
// delivered to the wrong seat or tick shows.
inline void kit_fill_row(uint32_t tick, knet_input_sample *out, void *user) {
    int seat = (int)(intptr_t)user;
    out->length = 3;
    out->data[0] = (uint8_t)seat;
    out->data[1] = (uint8_t)tick;
    out->data[2] = (uint8_t)(tick >> 8);
}
inline void kit_hook(void *) {}

inline knet_link_config kit_config(uint8_t seats, uint8_t seat, uint8_t delay) {
    knet_link_config c = {};
    c.seats = seats;
    c.seat = seat;
    c.delay = delay;
    c.redundancy = 3;
    c.session_id = 0x5E5510A5;
    c.magic = KNET_MAGIC;
    return c;
}

inline knet_link_session *kit_create(const knet_link_config &c) {
    knet_link_callbacks cb = {};
    cb.fill_row = kit_fill_row;
    cb.hook = kit_hook;
    cb.user = (void *)(intptr_t)c.seat;
    return knet_link_create(&c, &cb);
}

// Links wired in memory: what one sends reaches every other (as through a
// relay), unless the filter drops it. Also accepts hand-made datagrams.
struct mem_net {
    struct port {
        mem_net *net;
        int index;
        std::deque<std::vector<uint8_t>> inbox;
    };
    std::vector<port *> ports;
    // (from, to, datagram) -> true to drop it.
    std::function<bool(int, int, const uint8_t *, size_t)> drop;
    // Every datagram sent, by sender, when recording.
    bool record = false;
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;

    ~mem_net() {
        for (port *p : ports) delete p;
    }
    static int send_cb(void *user, const uint8_t *bytes, size_t length) {
        port *from = (port *)user;
        mem_net *net = from->net;
        if (net->record) net->sent.push_back({from->index, std::vector<uint8_t>(bytes, bytes + length)});
        for (port *to : net->ports) {
            if (to == from) continue;
            if (net->drop && net->drop(from->index, to->index, bytes, length)) continue;
            to->inbox.emplace_back(bytes, bytes + length);
        }
        return (int)length;
    }
    static int recv_cb(void *user, uint8_t *buffer, size_t size, size_t *length) {
        port *p = (port *)user;
        if (p->inbox.empty()) return 1;
        std::vector<uint8_t> d = std::move(p->inbox.front());
        p->inbox.pop_front();
        if (d.size() > size) return 1;
        memcpy(buffer, d.data(), d.size());
        *length = d.size();
        return 0;
    }
    // Starts the link on a new port of this net; returns the port's index.
    int attach(knet_link_session *s) {
        port *p = new port{this, (int)ports.size(), {}};
        ports.push_back(p);
        knet_link_start_transport(s, send_cb, recv_cb, p);
        return p->index;
    }
    void inject(int to, const uint8_t *bytes, int32_t length) {
        ports[(size_t)to]->inbox.emplace_back(bytes, bytes + length);
    }
    // Recorded datagrams of one type from one sender.
    size_t count(int from, uint16_t type) const {
        size_t n = 0;
        for (const auto &d : sent) {
            knet_msg m;
            if (d.first == from && knet_wire_decode(d.second.data(), d.second.size(), KNET_MAGIC, &m) == 0 &&
                m.type == type)
                n++;
        }
        return n;
    }
    // The INPUT datagrams recorded, decoded.
    std::vector<knet_msg> sent_inputs(int from) const {
        std::vector<knet_msg> out;
        for (const auto &d : sent) {
            knet_msg m;
            if (d.first == from && knet_wire_decode(d.second.data(), d.second.size(), KNET_MAGIC, &m) == 0 &&
                m.type == KNET_MSG_INPUT)
                out.push_back(m);
        }
        return out;
    }
};

// Owns links and frees them at scope end.
struct link_set {
    std::vector<knet_link_session *> links;
    knet_link_session *add(knet_link_session *s) {
        links.push_back(s);
        return s;
    }
    ~link_set() {
        for (knet_link_session *s : links) knet_link_free(s);
    }
};

// A link already RUNNING at tick 0 (START injected) on a new port of `net`,
// followed by a silent port that collects what it sends.
inline knet_link_session *kit_running(link_set &set, mem_net &net, const knet_link_config &c) {
    knet_link_session *s = set.add(kit_create(c));
    int port = net.attach(s);
    net.ports.push_back(new mem_net::port{&net, (int)net.ports.size(), {}});
    uint8_t b[64];
    net.inject(port, b, knet_wire_encode_start(b, sizeof b, c.magic, c.session_id, 0));
    knet_link_pump(s);
    return s;
}
