// The goodbye of a seat that will not come to its match (see knet_farewell.h).
#include "net/session/link/knet_farewell.h"

#include <cstdlib>
#include <cstring>

#include "net/session/link/knet_endpoint.h"
#include "net/session/link/knet_wire.h"

namespace {

constexpr uint32_t RESEND_MS = 100;

// Milliseconds from `then` to `now` on a 32-bit clock that may wrap; a `now`
// read before `then` (a frame's clock taken before the goodbye began) is 0.
uint32_t since(uint32_t now, uint32_t then) {
    int32_t d = (int32_t)(now - then);
    return d > 0 ? (uint32_t)d : 0;
}

uint32_t clock_ms() { return (uint32_t)knet_sock_now_ms(); }

// One goodbye being said: its port, its datagrams and its times.
struct goodbye {
    knet_farewell_request request;
    knet_udp_endpoint ep;
    uint8_t bye[64], farewell[64];
    int32_t bye_size, farewell_size;
    uint32_t start_ms, sent_ms;
};

void send_goodbye(goodbye *g, uint32_t now) {
    for (int i = 0; i < 3; i++) knet_ep_send(&g->ep, g->bye, (size_t)g->bye_size);
    if (g->request.key) knet_ep_send(&g->ep, g->farewell, (size_t)g->farewell_size);
    g->sent_ms = now;
}

// Opens the goodbye's port and says it once: 0, or -1 without a peer or a
// socket.
int open_goodbye(goodbye *g, const knet_farewell_request *r, uint32_t now) {
    memset(g, 0, sizeof *g);
    g->request = *r;
    g->request.peer[sizeof g->request.peer - 1] = 0;
    knet_ep_init(&g->ep);
    g->start_ms = now;
    const knet_farewell_request &q = g->request;
    g->bye_size = knet_wire_encode_bye(g->bye, sizeof g->bye, q.magic, q.session, q.sender);
    g->farewell_size = knet_wire_encode_farewell(g->farewell, sizeof g->farewell, q.magic, q.session, q.sender, q.key);
    if (!q.peer[0] || g->bye_size <= 0 || g->farewell_size <= 0) return -1;
    if (knet_ep_start(&g->ep, "0.0.0.0:0", q.peer) != 0) return -1;
    // No link simulator on this port: the goodbye is not the match's link,
    // and datagrams the simulator held back would go with this short-lived
    // port unsent.
    g->ep.sim_checked = 1;
    send_goodbye(g, now);
    return 0;
}

// One step of the goodbye: 1 heard, 0 its limit passed unanswered, 2 going
// on. The peer's link may not hold its port yet (its program is still on its
// way to the match): the goodbye goes again every 100 ms until that link is
// heard. A link that learns its peer takes the BYE and answers whoever spoke
// to it; one aimed at our match port takes only the FAREWELL from this port,
// and answers it.
int step_goodbye(goodbye *g, uint32_t now) {
    const knet_farewell_request &q = g->request;
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_msg m;
    for (int i = 0; i < 64; i++) {
        int r = knet_ep_recv(&g->ep, buf, sizeof buf);
        if (r == 0) break;
        if (r > 0 && knet_wire_decode(buf, (size_t)r, q.magic, &m) == 0 && m.session == q.session &&
            m.sender != q.sender)
            return 1;
    }
    if (since(now, g->start_ms) >= q.limit_ms) return 0;
    if (since(now, g->sent_ms) >= RESEND_MS) send_goodbye(g, now);
    return 2;
}

// The goodbye under way, and the last one begun (said once).
struct farewell_state {
    goodbye current;
    bool open = false;
    knet_farewell_request last{};
    bool any = false;
};

// Never destroyed: the program's end still pumps it in its own handler.
farewell_state &state() {
    static farewell_state *s = new farewell_state();
    return *s;
}

// Ends the goodbye under way and tells its caller.
void end_goodbye(farewell_state &s, int heard, uint32_t now) {
    if (!s.open) return;
    s.open = false;
    knet_ep_close(&s.current.ep);
    const knet_farewell_request r = s.current.request;
    if (r.done) r.done(&r, heard, since(now, s.current.start_ms));
}

void at_program_end() { knet_farewell_wait(); }

bool same_goodbye(const knet_farewell_request &a, const knet_farewell_request &b) {
    return !strncmp(a.peer, b.peer, sizeof a.peer) && a.magic == b.magic && a.session == b.session &&
           a.sender == b.sender;
}

}  // namespace

int knet_link_farewell(const char *peer, uint32_t magic, uint32_t session, uint8_t sender, uint32_t key,
                       uint32_t limit_ms) {
    if (!peer || !*peer) return -1;
    knet_farewell_request r = {};
    strncpy(r.peer, peer, sizeof r.peer - 1);
    r.magic = magic;
    r.session = session;
    r.sender = sender;
    r.key = key;
    r.limit_ms = limit_ms;
    goodbye g;
    if (open_goodbye(&g, &r, clock_ms()) != 0) {
        knet_ep_close(&g.ep);
        return -1;
    }
    int result;
    while ((result = step_goodbye(&g, clock_ms())) == 2) knet_sock_sleep_us(2000);
    knet_ep_close(&g.ep);
    return result;
}

bool knet_farewell_begin(const knet_farewell_request *request) {
    if (!request || !request->peer[0]) return false;
    farewell_state &s = state();
    if (s.any && same_goodbye(s.last, *request)) return false;
    const uint32_t now = clock_ms();
    // Another match's goodbye still under way: that match is long over.
    end_goodbye(s, 0, now);
    static bool handler = false;
    if (!handler) handler = atexit(at_program_end) == 0;
    s.last = *request;
    s.last.peer[sizeof s.last.peer - 1] = 0;
    s.any = true;
    s.open = true;
    if (open_goodbye(&s.current, request, now) != 0) {
        end_goodbye(s, -1, now);
        return false;
    }
    return true;
}

void knet_farewell_pump(uint32_t now_ms) {
    farewell_state &s = state();
    if (!s.open) return;
    int r = step_goodbye(&s.current, now_ms);
    if (r != 2) end_goodbye(s, r, now_ms);
}

bool knet_farewell_busy() { return state().open; }

void knet_farewell_wait() {
    while (knet_farewell_busy()) {
        knet_farewell_pump(clock_ms());
        if (knet_farewell_busy()) knet_sock_sleep_us(2000);
    }
}
