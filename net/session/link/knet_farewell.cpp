// The goodbye of a seat that will not come to its match (see knet_farewell.h).
#include "net/session/link/knet_farewell.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "net/session/link/knet_endpoint.h"
#include "net/session/link/knet_wire.h"

namespace {

constexpr uint64_t RESEND_MS = 100;

uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// The goodbye until heard, the limit, or `stop`.
int say_farewell(const char *peer, uint32_t magic, uint32_t session, uint8_t sender, uint32_t key, uint32_t limit_ms,
                 const std::atomic<bool> *stop) {
    uint8_t bye[64], farewell[64];
    int32_t n = knet_wire_encode_bye(bye, sizeof bye, magic, session, sender);
    int32_t f = knet_wire_encode_farewell(farewell, sizeof farewell, magic, session, sender, key);
    if (!peer || !*peer || n <= 0 || f <= 0) return -1;
    knet_udp_endpoint ep;
    knet_ep_init(&ep);
    if (knet_ep_start(&ep, "0.0.0.0:0", peer) != 0) return -1;
    // No link simulator on this socket: the goodbye runs on a thread of its
    // own, and the simulator reads the environment when it is made.
    ep.sim_checked = 1;
    // The peer's link may not hold its port yet (its program is still on its
    // way to the match): the goodbye goes again every 100 ms until that link
    // is heard. A link that learns its peer takes the BYE and answers whoever
    // spoke to it; one aimed at our match port takes only the FAREWELL from
    // this port, and answers it.
    const uint64_t start = knet_sock_now_ms();
    uint64_t sent = 0;
    bool was_sent = false, heard = false;
    while (!heard && !(stop && stop->load())) {
        uint64_t now = knet_sock_now_ms();
        if (!was_sent || since(now, sent) >= RESEND_MS) {
            for (int i = 0; i < 3; i++) knet_ep_send(&ep, bye, (size_t)n);
            if (key) knet_ep_send(&ep, farewell, (size_t)f);
            sent = now;
            was_sent = true;
        }
        uint8_t buf[KNET_MAX_DATAGRAM];
        knet_msg m;
        for (int i = 0; i < 64 && !heard; i++) {
            int r = knet_ep_recv(&ep, buf, sizeof buf);
            if (r == 0) break;
            heard = r > 0 && knet_wire_decode(buf, (size_t)r, magic, &m) == 0 && m.session == session &&
                    m.sender != sender;
        }
        if (heard || since(knet_sock_now_ms(), start) >= limit_ms) break;
        knet_sock_sleep_us(2000);
    }
    knet_ep_close(&ep);
    return heard ? 1 : 0;
}

// The goodbye under way, and the last one begun (said once).
struct farewell_state {
    std::mutex lock;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    knet_farewell_request last{};
    bool any = false;
};

// Never destroyed: the program's end joins the thread in its own handler.
farewell_state &state() {
    static farewell_state *s = new farewell_state();
    return *s;
}

void join_locked(farewell_state &s) {
    if (s.worker.joinable()) s.worker.join();
}

void at_program_end() {
    farewell_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    join_locked(s);
}

void run(knet_farewell_request r, std::atomic<bool> *stop, std::atomic<bool> *running) {
    const uint64_t start = knet_sock_now_ms();
    int heard = say_farewell(r.peer, r.magic, r.session, r.sender, r.key, r.limit_ms, stop);
    if (r.done) r.done(&r, heard, (uint32_t)since(knet_sock_now_ms(), start));
    running->store(false);
}

bool same_goodbye(const knet_farewell_request &a, const knet_farewell_request &b) {
    return !strcmp(a.peer, b.peer) && a.magic == b.magic && a.session == b.session && a.sender == b.sender;
}

}  // namespace

int knet_link_farewell(const char *peer, uint32_t magic, uint32_t session, uint8_t sender, uint32_t key,
                       uint32_t limit_ms) {
    return say_farewell(peer, magic, session, sender, key, limit_ms, nullptr);
}

bool knet_farewell_begin(const knet_farewell_request *request) {
    if (!request || !request->peer[0]) return false;
    farewell_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.any && same_goodbye(s.last, *request)) return false;
    // Another match's goodbye still under way: that match is long over.
    s.stop.store(true);
    join_locked(s);
    static bool handler = false;
    if (!handler) handler = atexit(at_program_end) == 0;
    s.stop.store(false);
    s.last = *request;
    s.last.peer[sizeof s.last.peer - 1] = 0;
    s.any = true;
    s.running.store(true);
    try {
        s.worker = std::thread(run, s.last, &s.stop, &s.running);
    } catch (...) {
        s.running.store(false);
        return false;
    }
    return true;
}

bool knet_farewell_busy() { return state().running.load(); }

void knet_farewell_wait() {
    farewell_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    join_locked(s);
}
