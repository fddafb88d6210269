// The goodbye of a seat that will not come to its match, said on a thread of
// its own: the peer's program may still be on its way into the match, so the
// goodbye goes again for up to two seconds, and a frame loop must not stand
// still that long for it. One goodbye at a time; the same one is said once.
#pragma once

#include <cstdint>

struct knet_farewell_request {
    char peer[64];  // "host:port"
    uint32_t magic;
    uint32_t session;
    uint8_t sender;
    uint32_t key;  // the match's farewell key; 0 none (BYE only)
    uint32_t limit_ms;
    // Called on the goodbye's thread when it ends: 1 heard, 0 not, -1 it
    // could not be sent; the milliseconds it took.
    void (*done)(const knet_farewell_request *request, int heard, uint32_t ms);
};

// The goodbye itself, without a link: BYE and FAREWELL (with this magic,
// session, sender and key; no FAREWELL for key 0) from a port of its own to
// `peer`, again every 100 ms until the peer's link is heard or `limit_ms`
// have passed. Blocks meanwhile. 1 heard, 0 not heard, -1 without a peer or
// a socket.
int knet_link_farewell(const char *peer, uint32_t magic, uint32_t session, uint8_t sender, uint32_t key,
                       uint32_t limit_ms);

// Starts the goodbye and returns at once. False when this goodbye (peer,
// session and sender) was already begun, or no thread could be made. A
// goodbye still under way for another match is cut short first.
bool knet_farewell_begin(const knet_farewell_request *request);
// A goodbye is under way.
bool knet_farewell_busy();
// Waits for the goodbye under way to end (at most its limit). The program's
// end waits so too, so that a program that leaves at once still says it.
void knet_farewell_wait();
