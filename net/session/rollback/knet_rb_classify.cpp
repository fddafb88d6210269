// The misprediction classifier.
#include "net/session/rollback/knet_rb_classify.h"

#include <cstdlib>

namespace {

// Widened before the sign changes, so -128 gives 128, which an int8_t cannot hold.
int32_t mag(int8_t v) { return v < 0 ? -(int32_t)v : (int32_t)v; }
int sign(int8_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

bool within(const knet_rb_row *r, int32_t radius) {
    return mag(r->axis_x) <= radius && mag(r->axis_y) <= radius;
}

// An axis on the snap value (its low byte as a signed axis value, either sign).
bool snapped(const knet_rb_row *r, int32_t snap) {
    if (!snap) return false;
    // Only the low byte counts: 0x55 is 85 and 0xAB is -85, and both give 85.
    int32_t s = mag((int8_t)(snap & 0xFF));
    return mag(r->axis_x) == s || mag(r->axis_y) == s;
}

// True when the predicted stick was out and the real one is back at the centre or clearly weaker.
// With t[0] at 12, a predicted 60 against a real 40 is a jump (60 > 52), against 50 it is not. A
// real stick pushed further than predicted is no jump.
bool jump(const knet_rb_row *p, const knet_rb_row *a, const int32_t *t) {
    if (within(p, t[0])) return false;
    if (within(a, t[0])) return true;
    int32_t mp = mag(p->axis_x) > mag(p->axis_y) ? mag(p->axis_x) : mag(p->axis_y);
    int32_t ma = mag(a->axis_x) > mag(a->axis_y) ? mag(a->axis_x) : mag(a->axis_y);
    return mp > ma + t[0];
}

bool same_direction(const knet_rb_row *p, const knet_rb_row *a, const int32_t *t) {
    if (within(p, t[4]) || within(a, t[4]) || snapped(p, t[10]) || snapped(a, t[10])) return false;
    // Opposite signs count only when both sides reach t[5], so a small wobble of one axis around
    // zero does not change the direction.
    if (mag(p->axis_x) >= t[5] && mag(a->axis_x) >= t[5] && sign(p->axis_x) != sign(a->axis_x))
        return false;
    if (mag(p->axis_y) >= t[5] && mag(a->axis_y) >= t[5] && sign(p->axis_y) != sign(a->axis_y))
        return false;
    return true;
}

bool on_snap(int8_t v, int32_t s) { return s && mag(v) == s; }

bool material(const knet_rb_row *p, const knet_rb_row *a, uint8_t m, const int32_t *t) {
    if (p->buttons != a->buttons) return true;
    int32_t s = mag((int8_t)(t[10] & 0xFF));
    if (m && t[10]) {
        if (on_snap(p->axis_y, s) && !on_snap(a->axis_y, s) && mag(p->axis_x) <= 14 &&
            mag(a->axis_x) <= 14 && mag(a->axis_y) <= 25)
            return false;
        if (on_snap(p->axis_x, s) && !on_snap(a->axis_x, s) && mag(p->axis_y) <= 14 &&
            mag(a->axis_y) <= 14 && mag(a->axis_x) <= 25)
            return false;
    }
    int32_t r = m ? t[1] : t[0];
    // The fixed 25 caps a wide radius: with r at 30, a real axis of 28 still counts as having left
    // the centre.
    if (within(p, r) && !(within(a, r) && within(a, 25))) return true;
    if (mag(p->axis_x) > t[7] && mag(a->axis_x) > t[7] && sign(p->axis_x) != sign(a->axis_x))
        return true;
    int32_t dx = abs((int32_t)a->axis_x - p->axis_x), dy = abs((int32_t)a->axis_y - p->axis_y);
    if (dx > t[8] || dy > t[8]) return true;
    if (r == 0) return dx != 0 || dy != 0;
    // With r at 12, a predicted 50 against a real 60 is let through, against 63 it is material.
    return dx > r || dy > r;
}

// A missing table or entry counts as a no. Callers still test h themselves, because the entry is
// read before this function runs.
template <class F, class... A>
bool hook(const knet_classify_hooks *h, F fn, A... args) {
    return h && fn && fn(h->user, args...);
}

}  // namespace

// The other functions read these by position, so the order must stay as it is.
void knet_input_tolerances(int32_t out[KNET_CLASSIFY_TOLERANCES]) {
    static const int32_t defaults[KNET_CLASSIFY_TOLERANCES] = {12, 14, 3, 12, 12, 8, 14, 4, 40, 56, 85};
    for (int i = 0; i < KNET_CLASSIFY_TOLERANCES; i++) out[i] = defaults[i];
}

// Returns 0 when no rule accepts the difference, else the number of the rule that did. The tests
// run in order and the first answer stands.
int knet_input_classify(const knet_rb_row *p, const knet_rb_row *a, uint8_t analog,
                        const int32_t *tolerances, const knet_classify_hooks *h) {
    int32_t t[KNET_CLASSIFY_TOLERANCES];
    if (tolerances) {
        for (int i = 0; i < KNET_CLASSIFY_TOLERANCES; i++) t[i] = tolerances[i];
    } else {
        knet_input_tolerances(t);
    }
    // The tick is compared too: equal input under different ticks goes on to the tests below.
    if (p->tick == a->tick && p->buttons == a->buttons && p->axis_x == a->axis_x &&
        p->axis_y == a->axis_y) {
        if (p->predicted && h && h->exact) return h->exact(h->user, p, a) ? 1 : 2;
        return 2;
    }
    if (p->buttons == a->buttons && hook(h, h ? h->same_buttons : nullptr, p, a)) return 3;
    if (analog) {
        if (p->buttons != a->buttons || jump(p, a, t)) return 0;
        int32_t dx = abs((int32_t)a->axis_x - p->axis_x), dy = abs((int32_t)a->axis_y - p->axis_y);
        // Near the centre or on the snap value even a small difference is rejected: with the
        // defaults, 10 against 11 on one axis and 0 on the other gives 0.
        if (within(p, t[4]) || snapped(p, t[10]) || within(a, t[4]) || snapped(a, t[10])) return 0;
        if (!same_direction(p, a, t)) return 0;
        if (t[9] > 0) {
            bool pf = mag(p->axis_x) >= t[9], af = mag(a->axis_x) >= t[9];
            // Both x values must lie on the same side of t[9]: at 56, a 55 against a 57 is
            // rejected though only 2 apart.
            if (pf != af) return 0;
            if (pf && sign(p->axis_x) && sign(a->axis_x) && sign(p->axis_x) != sign(a->axis_x)) return 0;
        }
        // Asked before the veto, so a yes here cannot be vetoed.
        if (hook(h, h ? h->analog : nullptr, dx, dy, t[2], p->predicted)) return 4;
        if (hook(h, h ? h->veto : nullptr, p, a)) return 0;
        // With the defaults, a row not marked predicted gives 5 up to 3 apart, 6 at 4 and 0 from 5
        // on.
        if (!p->predicted) {
            if (t[2] != 0 && dx <= t[2] && dy <= t[2]) return 5;
            if ((uint32_t)t[3] > (uint32_t)t[2] && dx <= t[3] && dy <= t[3]) return 6;
            return 0;
        }
        // A predicted row needs the hook's consent as well as the tolerance; without the hook it
        // is rejected.
        if (dx <= t[3] && dy <= t[3] && hook(h, h ? h->flagged : nullptr, p, a)) return 7;
        return 0;
    }
    if (jump(p, a, t)) return 0;
    // Comes before the button comparison in material, so this hook can accept rows whose buttons
    // differ.
    if (hook(h, h ? h->digital : nullptr, p, a)) return 8;
    return material(p, a, analog, t) ? 0 : 9;
}
