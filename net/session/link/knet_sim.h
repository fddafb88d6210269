// The link simulator: a test aid that makes a good network behave like a bad
// one on the receiving side of a link. It drops a share of the received
// datagrams, holds the rest for a latency with a random spread (and, when
// asked, delivers some twice), and hands them out when due. Switched on by
// environment variables, each read when the simulator is created:
//   KNET_SIM_LATENCY_MS  added receive delay (above 2000: not engaged)
//   KNET_SIM_LOSS_PCT    share dropped, percent (clamped to 90)
//   KNET_SIM_JITTER_MS   spread of the delay, +/- ms (clamped to the latency)
//   KNET_SIM_SEED        generator seed (0 or none: 0x5eed1234)
//   KNET_SIM_DUP_PCT     share delivered twice, percent (off by default)
//   KNET_SIM_CUT_FILE    a path: while a file exists there, every datagram
//                        received is dropped (the link is cut at this side;
//                        both sides naming one file cut both directions), so
//                        a test cuts a link for a span of its choosing
// It affects only this side; each side that wants it sets the variables. The
// match link and a LAN room's two ends each have one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/link/knet_wire.h"
#include "platform/knet_sock.h"

constexpr int KNET_SIM_SLOTS = 256;
constexpr uint32_t KNET_SIM_MAX_LATENCY_MS = 2000;
constexpr uint32_t KNET_SIM_MAX_LOSS_PCT = 90;
constexpr uint32_t KNET_SIM_DEFAULT_SEED = 0x5eed1234;
constexpr uint64_t KNET_SIM_REPORT_MS = 10000;

struct knet_sim_slot {
    uint8_t data[KNET_MAX_DATAGRAM];
    uint64_t length;
    uint64_t due_ms;
    knet_sock_addr sender;  // zero when none was given
    uint32_t in_use;
};

struct knet_link_simulator {
    knet_sim_slot slots[KNET_SIM_SLOTS];
    uint32_t latency;  // ms
    uint32_t jitter;   // ms
    uint32_t loss;     // percent
    uint32_t rng;      // xorshift32 state
    uint64_t next_report_ms;
    uint64_t held;
    uint64_t overflow;
    uint64_t dropped;
    uint32_t queue;  // slots in use
    uint32_t peak;
    uint32_t dup;         // percent delivered twice
    uint64_t duplicated;
    char cut_file[256];   // KNET_SIM_CUT_FILE, empty when unset
    uint32_t cut;         // the file was there at the last tick
    uint64_t cut_dropped;
};

// A simulator as the environment asks for, or null when none is asked for (or
// the latency is refused).
knet_link_simulator *knet_sim_create();
// Before each receive: prints the periodic report when it is due, and looks
// whether the cut file is there.
void knet_sim_tick(knet_link_simulator *sim);
// 1 when the simulator keeps the datagram (held for later or dropped), 0 when
// the caller should use it at once. `sender` may be null.
int knet_sim_admit(knet_link_simulator *sim, const uint8_t *bytes, size_t length,
                   const knet_sock_addr *sender);
// The earliest due held datagram (the lowest slot on equal times) into
// `buffer`, with its sender: its length, or 0 when none is due.
size_t knet_sim_release(knet_link_simulator *sim, uint8_t *buffer, size_t size,
                        knet_sock_addr *sender);
// Prints the release line and frees; null is ignored.
void knet_sim_free(knet_link_simulator *sim);

// The generator: xorshift32 on the state, returning the new state.
uint32_t knet_sim_next(uint32_t *state);
