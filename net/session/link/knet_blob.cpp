// The blob transfer's place in the link: no transfer is ever under way yet.
#include "net/session/link/knet_blob.h"

#include "net/session/link/knet_link.h"

bool knet_blob_in_progress(const knet_link_session *s) {
    return s->blob.outgoing_active || s->blob.incoming_active;
}

bool knet_blob_incomplete(const knet_link_session *s) { return knet_blob_in_progress(s); }

void knet_blob_handle(knet_link_session *, const knet_msg *) {}

void knet_blob_announce_step(knet_link_session *) {}

void knet_blob_send_step(knet_link_session *) {}

void knet_blob_release(knet_link_session *s) { s->blob = knet_blob_state{}; }
