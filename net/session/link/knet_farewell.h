// The goodbye of a seat that will not come to its match, said beside the
// frames: the peer's program may still be on its way into the match, so the
// goodbye goes again for up to two seconds, and a frame loop must not stand
// still that long for it. knet_farewell_begin sends it at once and returns;
// every frame loop the program runs once a match ended or was refused calls
// knet_farewell_pump, which reads the answers and says it again. One goodbye
// at a time; the same one is said once. Used by the frame loops alone: no
// lock guards it.
#pragma once

#include <cstdint>

struct knet_farewell_request {
    char peer[64];  // "host:port"
    uint32_t magic;
    uint32_t session;
    uint8_t sender;
    uint32_t key;  // the match's farewell key; 0 none (BYE only)
    uint32_t limit_ms;
    // Called from the pump (or the begin, the wait) when it ends: 1 heard,
    // 0 not, -1 it could not be sent; the milliseconds it took.
    void (*done)(const knet_farewell_request *request, int heard, uint32_t ms);
};

// The goodbye itself, for a caller without frames: BYE and FAREWELL (with
// this magic, session, sender and key; no FAREWELL for key 0) from a port of
// its own to `peer`, again every 100 ms until the peer's link is heard or
// `limit_ms` have passed. Blocks meanwhile. 1 heard, 0 not heard, -1 without
// a peer or a socket.
int knet_link_farewell(const char *peer, uint32_t magic, uint32_t session, uint8_t sender, uint32_t key,
                       uint32_t limit_ms);

// Opens the goodbye's port, sends it once and returns; its time runs on
// knet_sock_now_ms. False when this goodbye (peer, session and sender) was
// already begun, or it could not be sent (`done` is told -1). A goodbye still
// under way for another match is cut short first (`done` is told 0).
bool knet_farewell_begin(const knet_farewell_request *request);
// Once a frame: reads the peer's answers, says the goodbye again 100 ms after
// the last time, and ends it (calling `done`) when the peer is heard or its
// limit passed. Never waits. `now_ms` is knet_sock_now_ms, cut to 32 bits as
// a frame loop may keep it: only its distance from the goodbye's start counts.
void knet_farewell_pump(uint32_t now_ms);
// A goodbye is under way.
bool knet_farewell_busy();
// Pumps the goodbye under way until it ends (at most what is left of its
// limit). The program's end waits so too, so that a program that leaves at
// once still says it.
void knet_farewell_wait();
