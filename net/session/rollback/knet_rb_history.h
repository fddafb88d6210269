// The input rows a driver used, per seat, for the last 128 ticks, each
// marked real or predicted. A remote seat whose input has not arrived is
// predicted by repeating its last row held.
#pragma once

#include <cstdint>

#include "net/session/link/knet_wire.h"

constexpr int KNET_RB_HISTORY = 128;
constexpr int KNET_RB_SEATS = 8;

struct knet_rb_history {
    knet_rb_row rows[KNET_RB_SEATS][KNET_RB_HISTORY];  // tick t at t mod 128
    uint32_t seats;     // 1..8
    uint32_t invents;   // rows predicted
    uint32_t promotes;  // predicted rows replaced by their real row
    uint32_t reserved;
    knet_rb_row fallback[KNET_RB_SEATS];  // predicted when nothing is held
};

// Empties every row; the fallback rows press every button until set.
void knet_rb_history_reset(knet_rb_history *h, uint32_t seats);
// Keeps the row's buttons, axes and extra as the seat's fallback.
void knet_rb_history_set_fallback(knet_rb_history *h, int seat, const knet_rb_row *row);
// Stores the row at its tick, present.
bool knet_rb_history_store(knet_rb_history *h, int seat, const knet_rb_row *row);
// The row of that tick when present.
bool knet_rb_history_get(const knet_rb_history *h, int seat, uint32_t tick, knet_rb_row *out);
// Repeats the newest row held before the tick (at most 127 back), or the
// fallback; stores the prediction and counts it. False for a seat that is
// none.
bool knet_rb_history_predict(knet_rb_history *h, int seat, uint32_t tick, knet_rb_row *out);
// The real row of a predicted tick arrived: stored as real, counted.
bool knet_rb_history_promote(knet_rb_history *h, int seat, const knet_rb_row *row);
