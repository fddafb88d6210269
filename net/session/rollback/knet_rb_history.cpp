// Input histories and prediction.
#include "net/session/rollback/knet_rb_history.h"

#include <cstring>

namespace {

// Keeps each seat's input rows in a ring indexed by tick modulo KNET_RB_HISTORY; a row's own tick
// decides whether its slot still answers for the tick asked. Predicted and real rows go through
// the same store, so the later write to a tick replaces the earlier one. The reset must come
// first, because the seat check refuses seats beyond the count it sets.
bool valid_seat(const knet_rb_history *h, int seat) {
    return h && seat >= 0 && seat < KNET_RB_SEATS && (uint32_t)seat < h->seats;
}

}  // namespace

void knet_rb_history_reset(knet_rb_history *h, uint32_t seats) {
    memset(h, 0, sizeof *h);
    h->seats = seats < 1 ? 1 : seats > KNET_RB_SEATS ? KNET_RB_SEATS : seats;
    for (knet_rb_row &f : h->fallback) f.buttons = 0xFFFF;
}

void knet_rb_history_set_fallback(knet_rb_history *h, int seat, const knet_rb_row *row) {
    if (!valid_seat(h, seat) || !row) return;
    knet_rb_row &f = h->fallback[seat];
    f.buttons = row->buttons;
    f.axis_x = row->axis_x;
    f.axis_y = row->axis_y;
    f.extra = row->extra;
}

bool knet_rb_history_store(knet_rb_history *h, int seat, const knet_rb_row *row) {
    if (!valid_seat(h, seat) || !row) return false;
    // Ticks 5 and 133 share slot 5, so storing either drops the other.
    knet_rb_row &slot = h->rows[seat][row->tick % KNET_RB_HISTORY];
    slot = *row;
    slot.present = 1;
    slot.pad = 0;
    return true;
}

bool knet_rb_history_get(const knet_rb_history *h, int seat, uint32_t tick, knet_rb_row *out) {
    if (!valid_seat(h, seat)) return false;
    const knet_rb_row &r = h->rows[seat][tick % KNET_RB_HISTORY];
    // Without the present test, a zeroed slot would pass for a row of tick 0.
    if (!r.present || r.tick != tick) return false;
    if (out) *out = r;
    return true;
}

bool knet_rb_history_predict(knet_rb_history *h, int seat, uint32_t tick, knet_rb_row *out) {
    if (!valid_seat(h, seat)) return false;
    knet_rb_row p = h->fallback[seat];
    // The bound `back <= tick` keeps tick - back from wrapping: for tick 3 it tries 2, 1 and 0.
    // Earlier predictions count as held rows too.
    for (uint32_t back = 1; back < KNET_RB_HISTORY && back <= tick; back++) {
        const knet_rb_row &r = h->rows[seat][(tick - back) % KNET_RB_HISTORY];
        if (!r.present || r.tick != tick - back) continue;
        p.buttons = r.buttons;
        p.axis_x = r.axis_x;
        p.axis_y = r.axis_y;
        p.extra = r.extra;
        break;
    }
    p.tick = tick;
    p.predicted = 1;
    p.present = 1;
    p.pad = 0;
    knet_rb_history_store(h, seat, &p);
    h->invents++;
    if (out) *out = p;
    return true;
}

bool knet_rb_history_promote(knet_rb_history *h, int seat, const knet_rb_row *row) {
    if (!valid_seat(h, seat) || !row) return false;
    knet_rb_row r = *row;
    r.predicted = 0;
    knet_rb_history_store(h, seat, &r);
    h->promotes++;
    return true;
}
