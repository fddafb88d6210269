// A ring of machine snapshots keyed by tick. Each snapshot is an opaque heap
// buffer that the ring owns from the moment it is handed in: it is freed when
// its slot is replaced, removed or cleared, and also when the ring does not
// keep it. Rollback keeps one per saved tick; the game window's rewind keeps
// its history in a ring of its own. The ring knows nothing of the machine:
// snapshots are made and restored by the caller, or through a host record of
// two callbacks.
//
// A blob that leaves the ring (replaced, removed, dropped) is kept as a spare
// while the ring holds fewer blobs than slots, so that a host able to write a
// snapshot into a given buffer captures without allocating: a match makes
// one snapshot a tick, and a full ring then reuses the buffer of the tick
// that gives way. Spares and stored blobs together never outnumber the slots.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KNET_SNAP_DEFAULT_SLOTS = 40;
constexpr uint32_t KNET_SNAP_MAX_SLOTS = 512;

struct knet_snap_slot {
    uint32_t used;  // 0 or 1
    uint32_t tick;
    void *blob;     // owned
    uint64_t size;
};

struct knet_snap_spare {
    void *blob;  // owned
    uint64_t capacity;
};

struct knet_snap_ring {
    knet_snap_slot *slots;
    uint32_t count;  // slots, 1..512
    uint32_t used;
    uint32_t next;   // where the search for a free slot starts
    knet_snap_spare *spares;  // `count` entries
    uint32_t spare_count;
};

struct knet_snap_host {
    void *user;
    // A new heap buffer (malloc) that the ring then owns.
    bool (*capture)(void *user, uint32_t tick, void **blob, uint64_t *size);
    int (*restore)(void *user, uint32_t tick, const void *blob, uint64_t size);
    // Optional: writes the snapshot into *blob (*capacity bytes), growing it
    // with realloc when the snapshot does not fit, and sets *size; false when
    // it cannot be made (the buffer, grown or not, stays the ring's). Used
    // instead of `capture` whenever the ring has a spare buffer.
    bool (*capture_into)(void *user, uint32_t tick, void **blob, uint64_t *capacity, uint64_t *size);
};

// A ring of n slots (0: 40; above 512: 512), or null when out of memory.
knet_snap_ring *knet_snap_create(uint32_t n);
void knet_snap_free(knet_snap_ring *ring);
void knet_snap_clear(knet_snap_ring *ring);
uint32_t knet_snap_count(const knet_snap_ring *ring);
// Stores a malloc'd blob for the tick: the same tick is replaced in place,
// else the first free slot from `next` on is filled, else the snapshot with
// the smallest tick gives way. The ring owns the blob afterwards, kept or not.
// False, with the blob left to the caller, for a null ring or blob or size 0.
bool knet_snap_store(knet_snap_ring *ring, uint32_t tick, void *blob, uint64_t size);
bool knet_snap_capture(knet_snap_ring *ring, uint32_t tick, const knet_snap_host *host);
const void *knet_snap_find(const knet_snap_ring *ring, uint32_t tick, uint64_t *size);
// The host's restore result for the stored blob; 0 when there is none.
int knet_snap_restore(const knet_snap_ring *ring, uint32_t tick, const knet_snap_host *host);
bool knet_snap_remove(knet_snap_ring *ring, uint32_t tick);
// Frees every snapshot of a later tick; how many.
uint32_t knet_snap_drop_after(knet_snap_ring *ring, uint32_t tick);
// The smallest stored tick, 0 when empty.
uint32_t knet_snap_oldest(const knet_snap_ring *ring);
// The monotonic clock in milliseconds.
uint64_t knet_snap_now_ms();
