// The rollback queues' place in the link: messages are not queued yet.
#include "net/session/link/knet_queues.h"

void knet_queues_init(knet_link_queues *q) { q->last_source = -1; }

void knet_queues_handle(knet_link_session *, const knet_msg *) {}
