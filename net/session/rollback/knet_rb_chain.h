// A digest chain: for one remote seat, our digest of each tick beside that
// seat's digest of the same tick, for the last 128 ticks. The watermark is
// the last tick up to which the two agree without a gap: nothing at or
// before the smallest watermark over the remote seats is ever rolled back.
#pragma once

#include <cstdint>

constexpr int KNET_RB_CHAIN = 128;

struct knet_rb_chain {
    uint32_t local_tick[KNET_RB_CHAIN];
    uint32_t local_digest[KNET_RB_CHAIN];
    uint8_t local_present[KNET_RB_CHAIN];
    uint32_t peer_tick[KNET_RB_CHAIN];
    uint32_t peer_digest[KNET_RB_CHAIN];
    uint8_t peer_present[KNET_RB_CHAIN];
    uint32_t watermark;
    uint8_t watermark_valid;  // while 0 the chain starts at tick 0
};

// Everything cleared; no watermark.
void knet_rb_chain_clear(knet_rb_chain *c);
// Everything cleared; the watermark at `tick` (a commit).
void knet_rb_chain_reset(knet_rb_chain *c, uint32_t tick);
void knet_rb_chain_record_local(knet_rb_chain *c, uint32_t tick, uint32_t digest);
void knet_rb_chain_record_peer(knet_rb_chain *c, uint32_t tick, uint32_t digest);
// Moves the watermark over every following tick whose two digests agree.
void knet_rb_chain_advance(knet_rb_chain *c);
// The tick after the watermark, when both digests of it are held and differ.
bool knet_rb_chain_first_unresolved(const knet_rb_chain *c, uint32_t *tick, uint32_t *ours,
                                    uint32_t *theirs);
// Past a tick neither side holds: when every tick above the watermark held on
// both sides agrees, the watermark jumps to the highest of them.
void knet_rb_chain_skip_gaps(knet_rb_chain *c);
// The tick after the watermark (0 while there is none).
uint32_t knet_rb_chain_next(const knet_rb_chain *c);
bool knet_rb_chain_local(const knet_rb_chain *c, uint32_t tick, uint32_t *digest);
bool knet_rb_chain_peer(const knet_rb_chain *c, uint32_t tick, uint32_t *digest);
// The watermark, 0 while there is none.
uint32_t knet_rb_chain_watermark(const knet_rb_chain *c);
