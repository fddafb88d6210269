// The snapshot ring: which slot a new tick takes, replacement of the same
// tick and of the oldest, drop-after, ownership of the blobs, and the host
// record's capture and restore.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "net/session/rollback/knet_snap.h"

namespace {

void *blob_of(uint32_t value) {
    uint32_t *b = (uint32_t *)malloc(sizeof value);
    *b = value;
    return b;
}

uint32_t value_at(const knet_snap_ring *r, uint32_t tick) {
    uint64_t size = 0;
    const void *b = knet_snap_find(r, tick, &size);
    return b && size == 4 ? *(const uint32_t *)b : 0xFFFFFFFFu;
}

std::set<uint32_t> ticks_of(const knet_snap_ring *r) {
    std::set<uint32_t> out;
    for (uint32_t i = 0; i < r->count; i++)
        if (r->slots[i].used) out.insert(r->slots[i].tick);
    return out;
}

}  // namespace

TEST(SnapRing, a_full_ring_replaces_its_oldest_tick_and_searches_on_after_it) {
    knet_snap_ring *r = knet_snap_create(3);
    for (uint32_t t : {5, 6, 7, 8}) ASSERT_TRUE(knet_snap_store(r, t, blob_of(t * 10), 4));
    EXPECT_EQ(ticks_of(r), (std::set<uint32_t>{6, 7, 8}));
    EXPECT_EQ(r->slots[0].tick, 8u);  // 5 lived in slot 0
    EXPECT_EQ(r->next, 1u);
    EXPECT_EQ(knet_snap_count(r), 3u);
    // The same tick again replaces only its blob.
    ASSERT_TRUE(knet_snap_store(r, 6, blob_of(66), 4));
    EXPECT_EQ(knet_snap_count(r), 3u);
    EXPECT_EQ(value_at(r, 6), 66u);
    EXPECT_EQ(value_at(r, 7), 70u);
    EXPECT_EQ(knet_snap_oldest(r), 6u);
    knet_snap_free(r);
}

TEST(SnapRing, drop_after_frees_later_ticks_and_the_next_store_fills_from_next_on) {
    knet_snap_ring *r = knet_snap_create(4);
    for (uint32_t t : {5, 6, 7, 8}) knet_snap_store(r, t, blob_of(t), 4);
    r->next = 3;  // as after some replacements
    EXPECT_EQ(knet_snap_drop_after(r, 6), 2u);
    EXPECT_EQ(ticks_of(r), (std::set<uint32_t>{5, 6}));
    EXPECT_EQ(knet_snap_count(r), 2u);
    ASSERT_TRUE(knet_snap_store(r, 9, blob_of(9), 4));
    EXPECT_EQ(r->slots[3].tick, 9u);  // slot 3 from next, not slot 2
    EXPECT_EQ(r->next, 0u);
    EXPECT_TRUE(knet_snap_remove(r, 5));
    EXPECT_FALSE(knet_snap_remove(r, 5));
    EXPECT_EQ(knet_snap_find(r, 5, nullptr), nullptr);
    knet_snap_clear(r);
    EXPECT_EQ(knet_snap_count(r), 0u);
    EXPECT_EQ(r->count, 4u);
    knet_snap_free(r);
}

TEST(SnapRing, sizes_empty_rings_and_refused_stores) {
    knet_snap_ring *r0 = knet_snap_create(0), *rbig = knet_snap_create(1000);
    EXPECT_EQ(r0->count, 40u);
    EXPECT_EQ(rbig->count, 512u);
    EXPECT_EQ(knet_snap_oldest(r0), 0u);
    knet_snap_store(r0, 0, blob_of(1), 4);
    EXPECT_EQ(knet_snap_oldest(r0), 0u);  // the same as empty: test the count first
    void *kept = blob_of(3);
    EXPECT_FALSE(knet_snap_store(r0, 1, kept, 0));  // left to the caller
    free(kept);
    EXPECT_FALSE(knet_snap_store(nullptr, 1, nullptr, 4));
    EXPECT_FALSE(knet_snap_store(r0, 1, nullptr, 4));
    uint64_t size = 9;
    EXPECT_EQ(knet_snap_find(r0, 77, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(knet_snap_count(nullptr), 0u);
    knet_snap_free(r0);
    knet_snap_free(rbig);
    knet_snap_free(nullptr);
}

namespace {

struct toy_host {
    uint32_t state = 0;
    bool fail = false;
    uint32_t restored = 0;
};

bool toy_capture(void *user, uint32_t, void **blob, uint64_t *size) {
    toy_host *h = (toy_host *)user;
    if (h->fail) return false;
    *blob = blob_of(h->state);
    *size = 4;
    return true;
}

int toy_restore(void *user, uint32_t, const void *blob, uint64_t size) {
    toy_host *h = (toy_host *)user;
    if (size != 4) return 0;
    memcpy(&h->state, blob, 4);
    h->restored++;
    return 7;
}

}  // namespace

TEST(SnapRing, the_host_captures_and_restores_and_a_failed_capture_keeps_the_old_slot) {
    toy_host toy;
    knet_snap_host host = {&toy, toy_capture, toy_restore, nullptr};
    knet_snap_ring *r = knet_snap_create(2);
    toy.state = 41;
    ASSERT_TRUE(knet_snap_capture(r, 3, &host));
    toy.state = 99;
    toy.fail = true;
    EXPECT_FALSE(knet_snap_capture(r, 3, &host));
    EXPECT_EQ(value_at(r, 3), 41u);
    EXPECT_EQ(knet_snap_restore(r, 3, &host), 7);  // the host's result, unchanged
    EXPECT_EQ(toy.state, 41u);
    EXPECT_EQ(knet_snap_restore(r, 4, &host), 0);
    knet_snap_host none = {&toy, nullptr, nullptr, nullptr};
    EXPECT_FALSE(knet_snap_capture(r, 5, &none));
    EXPECT_EQ(knet_snap_restore(r, 3, &none), 0);
    EXPECT_EQ(toy.restored, 1u);
    knet_snap_free(r);
}

namespace {

// A host that can also write into a buffer it is given: `size` bytes of
// `value`, the buffer grown when they do not fit.
struct filling_host {
    uint8_t value = 0;
    uint64_t size = 4;
    int allocations = 0;
    int filled = 0;
    int grown = 0;
};

bool filling_capture(void *user, uint32_t, void **blob, uint64_t *size) {
    filling_host *h = (filling_host *)user;
    h->allocations++;
    *blob = malloc(h->size);
    memset(*blob, h->value, h->size);
    *size = h->size;
    return true;
}

bool filling_into(void *user, uint32_t, void **blob, uint64_t *capacity, uint64_t *size) {
    filling_host *h = (filling_host *)user;
    if (h->size > *capacity) {
        *blob = realloc(*blob, h->size);
        *capacity = h->size;
        h->grown++;
    }
    memset(*blob, h->value, h->size);
    *size = h->size;
    h->filled++;
    return true;
}

uint8_t first_byte(const knet_snap_ring *r, uint32_t tick) {
    const void *b = knet_snap_find(r, tick, nullptr);
    return b ? *(const uint8_t *)b : 0xFF;
}

}  // namespace

TEST(SnapRing, a_full_ring_captures_into_the_buffer_its_oldest_tick_gave_up) {
    filling_host h;
    knet_snap_host host = {&h, filling_capture, nullptr, filling_into};
    knet_snap_ring *r = knet_snap_create(3);
    for (uint32_t t = 1; t <= 4; t++) {
        h.value = (uint8_t)t;
        ASSERT_TRUE(knet_snap_capture(r, t, &host));
    }
    // Tick 1 gave way to tick 4: its buffer waits as the one spare.
    EXPECT_EQ(h.allocations, 4);
    EXPECT_EQ(r->spare_count, 1u);
    const void *spare = r->spares[0].blob;
    h.value = 5;
    ASSERT_TRUE(knet_snap_capture(r, 5, &host));
    EXPECT_EQ(knet_snap_find(r, 5, nullptr), spare);
    for (uint32_t t = 6; t <= 20; t++) {
        h.value = (uint8_t)t;
        ASSERT_TRUE(knet_snap_capture(r, t, &host));
    }
    EXPECT_EQ(h.allocations, 4);
    EXPECT_EQ(h.filled, 16);
    EXPECT_EQ(ticks_of(r), (std::set<uint32_t>{18, 19, 20}));
    EXPECT_EQ(first_byte(r, 19), 19);

    // A rollback drops later ticks; the replay's captures take their buffers,
    // and the same tick captured again gives its old one back.
    EXPECT_EQ(knet_snap_drop_after(r, 18), 2u);
    EXPECT_EQ(r->spare_count, 3u);  // one stored + three spares = slots + 1
    for (uint32_t t : {19u, 20u, 20u}) {
        h.value = (uint8_t)(t + 100);
        ASSERT_TRUE(knet_snap_capture(r, t, &host));
        EXPECT_LE(r->used + r->spare_count, r->count + 1);
    }
    EXPECT_EQ(h.allocations, 4);
    EXPECT_EQ(first_byte(r, 20), 120);

    // A snapshot that outgrew the spares grows the one it takes, whole, and
    // the grown buffers go on being reused.
    h.size = 64;
    for (uint32_t t = 21; t <= 26; t++) {
        h.value = (uint8_t)t;
        ASSERT_TRUE(knet_snap_capture(r, t, &host));
        uint64_t size = 0;
        const uint8_t *b = (const uint8_t *)knet_snap_find(r, t, &size);
        ASSERT_EQ(size, 64u);
        EXPECT_EQ(b[63], t);
        EXPECT_LE(r->used + r->spare_count, r->count + 1);
    }
    EXPECT_EQ(h.allocations, 4);
    EXPECT_EQ(h.grown, 4);  // the three stored blobs and the one spare: each once

    // Stores of the caller's own blobs into free slots give spares up.
    knet_snap_clear(r);
    EXPECT_EQ(r->spare_count, 0u);
    for (uint32_t t = 1; t <= 3; t++) knet_snap_store(r, t, blob_of(t), 4);
    knet_snap_drop_after(r, 0);
    EXPECT_EQ(r->spare_count, 3u);
    for (uint32_t t = 1; t <= 3; t++) knet_snap_store(r, t, blob_of(t), 4);
    EXPECT_EQ(r->spare_count, 1u);
    knet_snap_free(r);
}
