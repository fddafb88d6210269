// The rollback driver's message queues in the link session: the driver's
// episode, seal, baseline, digest, watermark and mod-set messages arrive here
// and wait for the driver. Nothing is queued yet: knet_queues_handle is where
// the link hands them over.
#pragma once

#include <cstdint>

#include "net/session/link/knet_wire.h"

struct knet_link_session;

struct knet_link_queues {
    int32_t last_source;  // seat of the latest queued message, -1 none
};

void knet_queues_init(knet_link_queues *q);
// One RB_*, TICK_DIGEST, WATERMARK or MODSET_* datagram.
void knet_queues_handle(knet_link_session *s, const knet_msg *m);
