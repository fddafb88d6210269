// The misprediction classifier: how much a predicted row differs from the
// row that really came. Codes 0 and 1 mean the difference matters (the tick
// must be replayed); 2..9 mean it may be ignored.
#pragma once

#include <cstdint>

#include "net/session/link/knet_wire.h"

constexpr int KNET_CLASSIFY_TOLERANCES = 11;

// The default tolerances: rest radii, fine and coarse tolerances, direction
// and sign thresholds, the largest accepted axis difference, full deflection
// and the snap value.
void knet_input_tolerances(int32_t out[KNET_CLASSIFY_TOLERANCES]);

// Optional decisions of a host; each absent one answers false.
struct knet_classify_hooks {
    void *user;
    bool (*exact)(void *user, const knet_rb_row *p, const knet_rb_row *a);
    bool (*same_buttons)(void *user, const knet_rb_row *p, const knet_rb_row *a);
    bool (*analog)(void *user, int32_t dx, int32_t dy, int32_t fine, uint8_t predicted);
    bool (*veto)(void *user, const knet_rb_row *p, const knet_rb_row *a);
    bool (*flagged)(void *user, const knet_rb_row *p, const knet_rb_row *a);
    bool (*digital)(void *user, const knet_rb_row *p, const knet_rb_row *a);
};

// P the predicted row, A the actual one; `analog` the analog mode; null
// tolerances read as the defaults.
int knet_input_classify(const knet_rb_row *p, const knet_rb_row *a, uint8_t analog,
                        const int32_t *tolerances, const knet_classify_hooks *hooks);
