// Digest chains.
#include "net/session/rollback/knet_rb_chain.h"

#include <cstring>

void knet_rb_chain_clear(knet_rb_chain *c) { memset(c, 0, sizeof *c); }

void knet_rb_chain_reset(knet_rb_chain *c, uint32_t tick) {
    memset(c, 0, sizeof *c);
    c->watermark = tick;
    c->watermark_valid = 1;
}

bool knet_rb_chain_local(const knet_rb_chain *c, uint32_t tick, uint32_t *digest) {
    // Ticks 128 apart share an entry, so the stored tick is compared as well: once tick 130 is in
    // entry 2, tick 2 is no longer found. The present flag keeps a cleared entry 0 from passing
    // for tick 0.
    uint32_t i = tick % KNET_RB_CHAIN;
    if (!c->local_present[i] || c->local_tick[i] != tick) return false;
    if (digest) *digest = c->local_digest[i];
    return true;
}

bool knet_rb_chain_peer(const knet_rb_chain *c, uint32_t tick, uint32_t *digest) {
    uint32_t i = tick % KNET_RB_CHAIN;
    if (!c->peer_present[i] || c->peer_tick[i] != tick) return false;
    if (digest) *digest = c->peer_digest[i];
    return true;
}

uint32_t knet_rb_chain_next(const knet_rb_chain *c) {
    return c->watermark_valid ? c->watermark + 1 : 0;
}

uint32_t knet_rb_chain_watermark(const knet_rb_chain *c) {
    return c->watermark_valid ? c->watermark : 0;
}

// Stops at the first tick with a missing or differing digest. From watermark 5, with 6 and 7 equal
// and 8 held on one side only, it ends at 7.
void knet_rb_chain_advance(knet_rb_chain *c) {
    // The next tick would wrap to 0 and the chain would start over.
    if (c->watermark_valid && c->watermark == 0xFFFFFFFFu) return;
    uint32_t n = knet_rb_chain_next(c);
    for (;;) {
        uint32_t ours, theirs;
        if (!knet_rb_chain_local(c, n, &ours) || !knet_rb_chain_peer(c, n, &theirs) || ours != theirs)
            return;
        c->watermark = n;
        c->watermark_valid = 1;
        if (n == 0xFFFFFFFFu) return;
        n++;
    }
}

// Recording a tick again replaces its digest, so a tick that differed can agree after a rerun and
// let the watermark move on. The watermark itself never goes back here.
void knet_rb_chain_record_local(knet_rb_chain *c, uint32_t tick, uint32_t digest) {
    uint32_t i = tick % KNET_RB_CHAIN;
    c->local_tick[i] = tick;
    c->local_digest[i] = digest;
    c->local_present[i] = 1;
    knet_rb_chain_advance(c);
}

void knet_rb_chain_record_peer(knet_rb_chain *c, uint32_t tick, uint32_t digest) {
    uint32_t i = tick % KNET_RB_CHAIN;
    c->peer_tick[i] = tick;
    c->peer_digest[i] = digest;
    c->peer_present[i] = 1;
    knet_rb_chain_advance(c);
}

bool knet_rb_chain_first_unresolved(const knet_rb_chain *c, uint32_t *tick, uint32_t *ours,
                                    uint32_t *theirs) {
    if (c->watermark_valid && c->watermark == 0xFFFFFFFFu) return false;
    uint32_t n = knet_rb_chain_next(c), a, b;
    // A digest still missing is no disagreement, only one that has not come yet.
    if (!knet_rb_chain_local(c, n, &a) || !knet_rb_chain_peer(c, n, &b) || a == b) return false;
    if (tick) *tick = n;
    if (ours) *ours = a;
    if (theirs) *theirs = b;
    return true;
}

void knet_rb_chain_skip_gaps(knet_rb_chain *c) {
    if (!c->watermark_valid || c->watermark == 0xFFFFFFFFu) return;
    uint32_t n = c->watermark + 1;
    // A next tick held by even one side is no gap; the other digest may still arrive.
    if (knet_rb_chain_local(c, n, nullptr) || knet_rb_chain_peer(c, n, nullptr)) return;
    bool any = false;
    uint32_t high = 0;
    for (int i = 0; i < KNET_RB_CHAIN; i++) {
        if (!c->local_present[i] || !c->peer_present[i] || c->local_tick[i] != c->peer_tick[i]) continue;
        uint32_t t = c->local_tick[i];
        if (t <= c->watermark) continue;
        // One differing tick forbids the jump, which would otherwise count it as agreed.
        if (c->local_digest[i] != c->peer_digest[i]) return;
        if (!any || t > high) high = t;
        any = true;
    }
    if (!any) return;
    // With watermark 10, tick 11 held by neither side, and 12 and 14 agreeing, this gives 14,
    // passing over 13 even if one side holds it.
    c->watermark = high;
    knet_rb_chain_advance(c);
}
