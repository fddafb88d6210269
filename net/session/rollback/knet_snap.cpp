// The snapshot ring.
#include "net/session/rollback/knet_snap.h"

#include <cstdlib>

#include "platform/knet_sock.h"

namespace {

// Finds snapshots by a linear search for their tick and recycles their buffers through a stack of
// spares. A capture writes into the top spare when the host can do so, else takes a new buffer
// from the host, and either way ends in knet_snap_store. Replaced and removed blobs pass through
// let_go, which keeps or frees them. `used` must match the number of filled slots, since the spare
// limit and the choice between filling and evicting rest on it.
knet_snap_slot *lookup(const knet_snap_ring *ring, uint32_t tick) {
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->count; i++)
        if (ring->slots[i].used && ring->slots[i].tick == tick) return &ring->slots[i];
    return nullptr;
}

// A blob leaving the ring, `stored` blobs staying: kept as a spare while the
// stored blobs and the spares together are at most one more than the slots
// (that one lets a full ring capture into the buffer its oldest tick gave up).
void let_go(knet_snap_ring *ring, void *blob, uint64_t size, uint32_t stored) {
    // With 4 slots all stored, one spare is kept (4 + 0 < 5) and a second is freed (4 + 1 is not).
    // The last test protects the `spares` array when few blobs are stored: 0 + 4 < 5 holds, but
    // there is no fifth entry.
    if (blob && stored + ring->spare_count < ring->count + 1 && ring->spare_count < ring->count) {
        // The snapshot's size becomes the capacity, even if the buffer is larger: 1000 bytes that
        // held 800 come back as 800.
        ring->spares[ring->spare_count++] = {blob, size};
        return;
    }
    free(blob);
}

// The slot's blob leaves and the slot empties.
void release(knet_snap_ring *ring, knet_snap_slot *slot) {
    // Callers lower `used` only afterwards, so the leaving blob is subtracted here.
    let_go(ring, slot->blob, slot->size, ring->used - 1);
    *slot = knet_snap_slot{};
}

// One more stored blob may leave a spare too many.
void trim_spares(knet_snap_ring *ring) {
    // With 4 slots, going from 3 stored and 2 spares to 4 stored makes 6, one over the limit, and
    // one spare is freed.
    while (ring->spare_count && ring->used + ring->spare_count > ring->count + 1)
        free(ring->spares[--ring->spare_count].blob);
}

void free_spares(knet_snap_ring *ring) {
    while (ring->spare_count) free(ring->spares[--ring->spare_count].blob);
}

void fill(knet_snap_slot *slot, uint32_t tick, void *blob, uint64_t size) {
    slot->used = 1;
    slot->tick = tick;
    slot->blob = blob;
    slot->size = size;
}

}  // namespace

knet_snap_ring *knet_snap_create(uint32_t n) {
    if (n == 0) n = KNET_SNAP_DEFAULT_SLOTS;
    if (n > KNET_SNAP_MAX_SLOTS) n = KNET_SNAP_MAX_SLOTS;
    knet_snap_ring *ring = (knet_snap_ring *)calloc(1, sizeof(knet_snap_ring));
    if (!ring) return nullptr;
    ring->slots = (knet_snap_slot *)calloc(n, sizeof(knet_snap_slot));
    ring->spares = (knet_snap_spare *)calloc(n, sizeof(knet_snap_spare));
    if (!ring->slots || !ring->spares) {
        // free accepts null, so this covers either allocation failing.
        free(ring->slots);
        free(ring->spares);
        free(ring);
        return nullptr;
    }
    ring->count = n;
    return ring;
}

void knet_snap_free(knet_snap_ring *ring) {
    if (!ring) return;
    knet_snap_clear(ring);
    free(ring->slots);
    free(ring->spares);
    free(ring);
}

void knet_snap_clear(knet_snap_ring *ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->count; i++) {
        // Freed directly, not through let_go, so that clearing leaves no spares behind.
        free(ring->slots[i].blob);
        ring->slots[i] = knet_snap_slot{};
    }
    free_spares(ring);
    ring->used = 0;
    ring->next = 0;
}

uint32_t knet_snap_count(const knet_snap_ring *ring) { return ring ? ring->used : 0; }

bool knet_snap_store(knet_snap_ring *ring, uint32_t tick, void *blob, uint64_t size) {
    if (!ring || !blob || size == 0) return false;
    if (knet_snap_slot *same = lookup(ring, tick)) {
        // The new blob takes the old one's place, so `used` is passed whole. The two must be
        // different buffers.
        let_go(ring, same->blob, same->size, ring->used);
        same->blob = blob;
        same->size = size;
        return true;
    }
    if (ring->used < ring->count) {
        for (uint32_t i = 0; i < ring->count; i++) {
            // With 4 slots and next 3, the order is 3, 0, 1, 2.
            uint32_t at = (ring->next + i) % ring->count;
            if (ring->slots[at].used) continue;
            fill(&ring->slots[at], tick, blob, size);
            ring->used++;
            ring->next = (at + 1) % ring->count;
            trim_spares(ring);
            return true;
        }
    }
    // Full: the oldest tick gives way (the highest index among equals).
    int64_t victim = -1;
    for (uint32_t i = 0; i < ring->count; i++) {
        const knet_snap_slot &s = ring->slots[i];
        if (s.used && (victim < 0 || s.tick <= ring->slots[victim].tick)) victim = i;
    }
    if (victim < 0) {
        free(blob);
        return false;
    }
    let_go(ring, ring->slots[victim].blob, ring->slots[victim].size, ring->used);
    fill(&ring->slots[victim], tick, blob, size);
    ring->next = (uint32_t)(victim + 1) % ring->count;
    return true;
}

bool knet_snap_capture(knet_snap_ring *ring, uint32_t tick, const knet_snap_host *host) {
    if (!ring || !host || (!host->capture && !host->capture_into)) return false;
    void *blob = nullptr;
    uint64_t size = 0;
    if (host->capture_into && ring->spare_count) {
        // A spare that is too small grows in place: one snapshot, and the
        // buffer stays in use at its new size.
        knet_snap_spare &spare = ring->spares[ring->spare_count - 1];
        // The spare stays listed during the call, so after a failure the ring still owns the
        // buffer, at whatever address and capacity the host left it.
        if (!host->capture_into(host->user, tick, &spare.blob, &spare.capacity, &size) || size == 0 ||
            size > spare.capacity)
            return false;
        blob = spare.blob;
        // Must come before the store, whose let_go may write the evicted blob into this very
        // entry.
        ring->spare_count--;
        return knet_snap_store(ring, tick, blob, size);
    }
    // Without a spare, a host that has only capture_into cannot capture.
    if (!host->capture) return false;
    if (!host->capture(host->user, tick, &blob, &size)) return false;
    if (!blob || size == 0) {
        free(blob);
        return false;
    }
    return knet_snap_store(ring, tick, blob, size);
}

const void *knet_snap_find(const knet_snap_ring *ring, uint32_t tick, uint64_t *size) {
    const knet_snap_slot *s = lookup(ring, tick);
    if (size) *size = s ? s->size : 0;
    return s ? s->blob : nullptr;
}

int knet_snap_restore(const knet_snap_ring *ring, uint32_t tick, const knet_snap_host *host) {
    if (!host || !host->restore) return 0;
    const knet_snap_slot *s = lookup(ring, tick);
    if (!s || !s->blob || s->size == 0) return 0;
    return host->restore(host->user, tick, s->blob, s->size);
}

bool knet_snap_remove(knet_snap_ring *ring, uint32_t tick) {
    knet_snap_slot *s = lookup(ring, tick);
    if (!s) return false;
    release(ring, s);
    if (ring->used) ring->used--;
    return true;
}

uint32_t knet_snap_drop_after(knet_snap_ring *ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < ring->count; i++) {
        knet_snap_slot *s = &ring->slots[i];
        // The given tick itself stays: of 10, 11 and 12, dropping after 11 removes only 12.
        if (!s->used || s->tick <= tick) continue;
        release(ring, s);
        if (ring->used) ring->used--;
        n++;
    }
    return n;
}

uint32_t knet_snap_oldest(const knet_snap_ring *ring) {
    bool any = false;
    uint32_t oldest = 0;
    for (uint32_t i = 0; ring && i < ring->count; i++) {
        const knet_snap_slot &s = ring->slots[i];
        // `any` is needed because 0 is a valid tick; a result of 0 can thus also mean tick 0 is
        // stored, which knet_snap_count tells apart from empty.
        if (s.used && (!any || s.tick < oldest)) {
            oldest = s.tick;
            any = true;
        }
    }
    return oldest;
}

uint64_t knet_snap_now_ms() { return knet_sock_now_ms(); }
