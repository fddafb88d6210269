// The rollback state blob on synthetic CYCSTATE buffers: the trailer, the
// partition of the chunks in the digests, the cache, the refusals before the
// reader runs, the timing percentiles and the snapshot-ring host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/session/nes/cycle_rollback.h"

namespace {

using bytes = std::vector<uint8_t>;

void put32(bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

struct chunk {
    const char *tag;
    bytes data;
};

// A CYCSTATE buffer: 32-byte header with the frame number at offset 8, the
// chunks, then "END ".
bytes cycstate(uint32_t frame, const std::vector<chunk> &chunks) {
    bytes b = {'C', 'Y', 'C', 'S', 'T', 'A', 'T', 'E'};
    put32(b, frame);
    b.resize(32, 0);
    for (const chunk &c : chunks) {
        b.insert(b.end(), c.tag, c.tag + 4);
        put32(b, (uint32_t)c.data.size());
        b.insert(b.end(), c.data.begin(), c.data.end());
    }
    b.insert(b.end(), {'E', 'N', 'D', ' '});
    put32(b, 0);
    return b;
}

std::vector<chunk> base_chunks() {
    return {{"CPU ", {1, 2, 3}}, {"PPU ", {4, 5}},     {"CHRR", bytes(16, 7)}, {"PICT", {9}},
            {"APU ", {6}},       {"AOUT", {0, 0, 0}}, {"MOD ", {1}},          {"ZZZZ", {2}}};
}

// A machine made of a buffer: save hands out a copy, load keeps a copy.
struct fake_machine {
    bytes state;
    cycle_rollback_inputs inputs = {};
    bytes loaded;
    cycle_rollback_inputs loaded_inputs = {};
    int saves = 0, loads = 0, hooks = 0, reads = 0;  // reads: loads through a source
    bool fail_save = false;
    // Ranges of `state` a save through spans leaves to be read in place.
    std::vector<std::pair<size_t, size_t>> spans;
};
fake_machine *fm;

bool fm_save(uint8_t **buffer, size_t *capacity, size_t *size, char *error, size_t error_size) {
    fm->saves++;
    if (fm->fail_save) {
        snprintf(error, error_size, "no room");
        return false;
    }
    // Exactly the room the state needs: the trailer makes the module grow it.
    if (*capacity < fm->state.size()) {
        *buffer = (uint8_t *)realloc(*buffer, fm->state.size());
        *capacity = fm->state.size();
    }
    memcpy(*buffer, fm->state.data(), fm->state.size());
    *size = fm->state.size();
    return true;
}
bool fm_load(const uint8_t *state, size_t size, char *, size_t) {
    fm->loads++;
    fm->loaded.assign(state, state + size);
    return true;
}
void fm_get(cycle_rollback_inputs *out) { *out = fm->inputs; }
void fm_set(const cycle_rollback_inputs *in) { fm->loaded_inputs = *in; }
void fm_hook() { fm->hooks++; }
const cycle_rollback_machine fm_table = {fm_save, fm_load, fm_get, fm_set, fm_hook, nullptr, nullptr};

// A load that reads the state as it is made: views and copies of ranges
// that cut the packed blocks anywhere, each byte once.
bool fm_load_from(const cycle_rollback_source *source, char *, size_t) {
    fm->loads++;
    fm->reads++;
    fm->loaded.assign(source->length, 0);
    const size_t steps[] = {1, 7, 256, 300, 3, 513, 64, 2000};
    size_t at = 0;
    for (int i = 0; at < source->length; i++) {
        const size_t n = std::min(steps[i % 8], source->length - at);
        if (i % 2 == 0) {
            source->view(source->user, at, n);
            memcpy(fm->loaded.data() + at, source->bytes + at, n);
        } else {
            source->copy(source->user, at, n, fm->loaded.data() + at);
        }
        at += n;
    }
    return true;
}
const cycle_rollback_machine fm_reading_table = {fm_save, fm_load, fm_get, fm_set, fm_hook, fm_load_from, nullptr};

// A save that leaves the span ranges out of the buffer (they hold junk
// there) and names the machine's own bytes instead.
bool fm_save_spans(uint8_t **buffer, size_t *capacity, size_t *size, cycle_rollback_span *spans, size_t max,
                   size_t *count, char *error, size_t error_size) {
    if (!fm_save(buffer, capacity, size, error, error_size)) return false;
    if (fm->spans.size() > max) {
        snprintf(error, error_size, "too many spans");
        return false;
    }
    for (size_t i = 0; i < fm->spans.size(); i++) {
        const auto [at, n] = fm->spans[i];
        memset(*buffer + at, 0xA5, n);
        spans[i] = {at, n, fm->state.data() + at};
    }
    *count = fm->spans.size();
    return true;
}
const cycle_rollback_machine fm_span_table = {fm_save, fm_load, fm_get, fm_set, fm_hook, fm_load_from, fm_save_spans};

struct machine_scope {
    fake_machine m;
    explicit machine_scope(const cycle_rollback_machine *table = &fm_table) {
        fm = &m;
        cycle_rollback_set_machine(table);
    }
    ~machine_scope() { cycle_rollback_set_machine(nullptr); }
};

// The digests of a buffer with a trailer of the given pads and extras.
struct digests {
    uint32_t d[4];
};
digests digest_of(const bytes &state, uint8_t pad0 = 0, uint8_t extra0 = 0) {
    bytes blob = state;
    blob.insert(blob.end(), {'C', 'Y', 'C', 'R', 'B', 'I', 'N', '2', pad0, 0, 0, 0, extra0, 0, 0, 0});
    digests out;
    cycle_rollback_digest_blob(blob.data(), blob.size(), out.d);
    return out;
}

}  // namespace

TEST(RollbackBlob, each_difference_shows_in_the_master_and_its_own_partition_only) {
    const digests base = digest_of(cycstate(10, base_chunks()));
    struct {
        const char *what;
        std::vector<chunk> chunks;
        uint32_t frame;
        uint8_t pad0;
        bool master, cpu, ppu, apu;
    } cases[] = {
        {"AOUT only", {{"CPU ", {1, 2, 3}}, {"PPU ", {4, 5}}, {"CHRR", bytes(16, 7)}, {"PICT", {9}},
                       {"APU ", {6}}, {"AOUT", {9, 9, 9}}, {"MOD ", {1}}, {"ZZZZ", {2}}}, 10, 0,
         false, false, false, false},
        {"frame number", base_chunks(), 11, 0, true, false, false, false},
        {"CHRR", {{"CPU ", {1, 2, 3}}, {"PPU ", {4, 5}}, {"CHRR", bytes(16, 8)}, {"PICT", {9}},
                  {"APU ", {6}}, {"AOUT", {0, 0, 0}}, {"MOD ", {1}}, {"ZZZZ", {2}}}, 10, 0,
         true, false, true, false},
        {"PIC*", {{"CPU ", {1, 2, 3}}, {"PPU ", {4, 5}}, {"CHRR", bytes(16, 7)}, {"PICT", {8}},
                  {"APU ", {6}}, {"AOUT", {0, 0, 0}}, {"MOD ", {1}}, {"ZZZZ", {2}}}, 10, 0,
         true, false, true, false},
        {"CPU", {{"CPU ", {1, 2, 4}}, {"PPU ", {4, 5}}, {"CHRR", bytes(16, 7)}, {"PICT", {9}},
                 {"APU ", {6}}, {"AOUT", {0, 0, 0}}, {"MOD ", {1}}, {"ZZZZ", {2}}}, 10, 0,
         true, true, false, false},
        {"unknown tag", {{"CPU ", {1, 2, 3}}, {"PPU ", {4, 5}}, {"CHRR", bytes(16, 7)}, {"PICT", {9}},
                         {"APU ", {6}}, {"AOUT", {0, 0, 0}}, {"MOD ", {1}}, {"ZZZZ", {3}}}, 10, 0,
         true, false, false, true},
        {"trailer", base_chunks(), 10, 1, true, false, false, true},
    };
    for (const auto &c : cases) {
        digests d = digest_of(cycstate(c.frame, c.chunks), c.pad0);
        EXPECT_EQ(d.d[0] != base.d[0], c.master) << c.what;
        EXPECT_EQ(d.d[1] != base.d[1], c.cpu) << c.what;
        EXPECT_EQ(d.d[2] != base.d[2], c.ppu) << c.what;
        EXPECT_EQ(d.d[3] != base.d[3], c.apu) << c.what;
    }
}

TEST(RollbackBlob, a_chunk_running_past_the_trailer_counts_in_the_master_only) {
    bytes good = cycstate(1, {{"CPU ", {1}}});
    bytes bad = good;
    bad[32 + 4] = 200;  // the CPU chunk now claims more than there is
    digests g = digest_of(good), b = digest_of(bad);
    uint32_t basis = 0x811C9DC5u;
    EXPECT_NE(g.d[1], basis);
    EXPECT_EQ(b.d[1], basis);  // nothing reached cpu_wram
    EXPECT_NE(b.d[0], g.d[0]);
    EXPECT_EQ(b.d[2], basis);
    // A 47-byte blob has no digests at all.
    uint32_t d[4] = {1, 1, 1, 1};
    bytes tiny(47, 0);
    cycle_rollback_digest_blob(tiny.data(), tiny.size(), d);
    EXPECT_EQ(d[0] | d[1] | d[2] | d[3], 0u);
}

TEST(RollbackBlob, the_cache_makes_one_save_until_invalidated_and_masks_the_extras) {
    machine_scope scope;
    scope.m.state = cycstate(3, base_chunks());
    scope.m.inputs = {{0x11, 0x22, 0x33, 0x44}, {6, 1, 7, 0xFF}};
    uint32_t a[4], b[4];
    uint64_t saves = cycle_rollback_save_count();
    const uint8_t *blob = cycle_rollback_digests(a);
    ASSERT_NE(blob, nullptr);
    cycle_rollback_digests(b);
    EXPECT_EQ(cycle_rollback_master_digest(), a[0]);
    EXPECT_EQ(cycle_rollback_save_count(), saves + 1);
    EXPECT_EQ(scope.m.saves, 1);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    size_t size;
    blob = cycle_rollback_save(&size);
    ASSERT_EQ(size, scope.m.state.size() + 16);
    EXPECT_EQ(memcmp(blob + size - 16, "CYCRBIN2", 8), 0);
    // The marker's eight bytes, then the pads and the extras, four each.
    EXPECT_EQ(blob[size - 8], 0x11);
    EXPECT_EQ(blob[size - 5], 0x44);
    EXPECT_EQ(blob[size - 4], 2);  // 6 masked to 2 bits
    EXPECT_EQ(blob[size - 2], 3);
    EXPECT_EQ(blob[size - 1], 3);
    uint32_t direct[4];
    cycle_rollback_digest_blob(blob, size, direct);
    EXPECT_EQ(memcmp(a, direct, sizeof a), 0);
    cycle_rollback_invalidate();
    cycle_rollback_save(&size);
    EXPECT_EQ(scope.m.saves, 2);
}

TEST(RollbackBlob, load_refuses_short_or_foreign_blobs_before_the_reader_runs) {
    machine_scope scope;
    scope.m.state = cycstate(3, base_chunks());
    scope.m.inputs = {{1, 2, 3, 4}, {1, 2, 3, 0}};
    size_t size;
    const uint8_t *b = cycle_rollback_save(&size);
    bytes blob(b, b + size);
    blob[size - 3] = 6;  // an extra value of 6 is restored as 2
    bytes short_blob(blob.begin(), blob.begin() + 47);
    bytes foreign = blob;
    foreign[size - 16] = 'X';
    uint64_t loads = cycle_rollback_load_count();
    EXPECT_FALSE(cycle_rollback_load(short_blob.data(), short_blob.size()));
    EXPECT_FALSE(cycle_rollback_load(foreign.data(), foreign.size()));
    EXPECT_FALSE(cycle_rollback_load(nullptr, 100));
    EXPECT_EQ(scope.m.loads, 0);
    EXPECT_EQ(cycle_rollback_load_count(), loads);
    ASSERT_TRUE(cycle_rollback_load(blob.data(), blob.size()));
    EXPECT_EQ(scope.m.loaded, scope.m.state);
    EXPECT_EQ(scope.m.loaded_inputs.pads[2], 3);
    EXPECT_EQ(scope.m.loaded_inputs.extra[1], 2);
    EXPECT_EQ(scope.m.hooks, 1);
    EXPECT_EQ(cycle_rollback_load_count(), loads + 1);
    // The load invalidated the cache.
    cycle_rollback_save(&size);
    EXPECT_EQ(scope.m.saves, 2);
}

TEST(RollbackBlob, a_failed_save_says_why_and_gives_zero_digests) {
    machine_scope scope;
    scope.m.fail_save = true;
    testing::internal::CaptureStderr();
    uint32_t d[4] = {1, 1, 1, 1};
    EXPECT_EQ(cycle_rollback_digests(d), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cycle rollback] save: no room\n");
    EXPECT_EQ(d[0] | d[1] | d[2] | d[3], 0u);
    EXPECT_STREQ(cycle_rollback_part_name(0), "cpu_wram");
    EXPECT_STREQ(cycle_rollback_part_name(2), "apu_io_mods");
    EXPECT_STREQ(cycle_rollback_part_name(3), "unknown");
}

TEST(RollbackBlob, percentiles_and_the_timing_line) {
    float ring[CYCLE_RB_TIMING_SAMPLES];
    for (uint32_t i = 0; i < CYCLE_RB_TIMING_SAMPLES; i++) ring[i] = (float)(CYCLE_RB_TIMING_SAMPLES - i);
    float p50, p99;
    cycle_rollback_percentiles(ring, 5000, &p50, &p99);  // 1024 samples: 1..1024
    EXPECT_EQ(p50, 512.0f);   // sample 511
    EXPECT_EQ(p99, 1013.0f);  // sample floor(1023 * 0.99) = 1012
    cycle_rollback_percentiles(ring, 3, &p50, &p99);  // 1024, 1023, 1022
    EXPECT_EQ(p50, 1023.0f);
    EXPECT_EQ(p99, 1023.0f);
    cycle_rollback_percentiles(ring, 0, &p50, &p99);
    EXPECT_EQ(p50 + p99, 0.0f);
    testing::internal::CaptureStderr();
    cycle_rollback_timing_line("end");
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("RB_STATE_TIMING end bytes=", 0), 0u) << line;
    EXPECT_NE(line.find(" save_us p50="), std::string::npos);
}

TEST(RollbackBlob, the_snapshot_host_stores_a_private_copy_and_restores_through_load) {
    machine_scope scope;
    scope.m.state = cycstate(3, base_chunks());
    knet_snap_ring *ring = knet_snap_create(4);
    ASSERT_TRUE(knet_snap_capture(ring, 9, &cycle_rollback_snap_host));
    bytes saved = scope.m.state;
    scope.m.state = cycstate(4, base_chunks());
    cycle_rollback_invalidate();
    size_t size;
    cycle_rollback_save(&size);  // the cache moved on; the ring's copy did not
    EXPECT_EQ(knet_snap_restore(ring, 9, &cycle_rollback_snap_host), 1);
    EXPECT_EQ(scope.m.loaded, saved);
    knet_snap_free(ring);
}

// A machine that reads a state as it is made gets the same bytes from the
// ring's packed snapshot, whatever ranges it asks for; a damaged snapshot
// is refused before the machine sees it.
TEST(RollbackBlob, a_reading_machine_restores_the_snapshot_byte_for_byte) {
    machine_scope scope(&fm_reading_table);
    std::vector<chunk> chunks = base_chunks();
    bytes picture(5000);
    for (size_t i = 0; i < picture.size(); i++) picture[i] = (i & 1) ? 0 : (uint8_t)(i * 7);
    chunks.push_back({"PICI", picture});
    chunks.push_back({"CART", bytes(3000, 0)});
    chunks.push_back({"PICB", bytes(1000, 1)});
    scope.m.state = cycstate(3, chunks);
    scope.m.inputs = {{1, 2, 3, 4}, {1, 2, 3, 3}};
    knet_snap_ring *ring = knet_snap_create(4);
    ASSERT_TRUE(knet_snap_capture(ring, 9, &cycle_rollback_snap_host));
    const bytes saved = scope.m.state;
    for (int round = 0; round < 2; round++) {
        scope.m.loaded.assign(saved.size(), 0xEE);
        EXPECT_EQ(knet_snap_restore(ring, 9, &cycle_rollback_snap_host), 1);
        EXPECT_EQ(scope.m.loaded, saved);
        EXPECT_EQ(memcmp(scope.m.loaded_inputs.pads, scope.m.inputs.pads, 4), 0);
        EXPECT_EQ(scope.m.hooks, round + 1);
    }
    EXPECT_EQ(scope.m.reads, 2);
    uint64_t size = 0;
    uint8_t *packed = (uint8_t *)knet_snap_find(ring, 9, &size);
    packed[16 + 3] = 9;  // no block has that code
    const int loads = scope.m.loads;
    EXPECT_EQ(knet_snap_restore(ring, 9, &cycle_rollback_snap_host), 0);
    EXPECT_EQ(scope.m.loads, loads);
    knet_snap_free(ring);
}

TEST(RollbackBlob, a_state_larger_than_the_spare_is_captured_whole_with_one_save) {
    machine_scope scope;
    knet_snap_ring *ring = knet_snap_create(1);
    scope.m.state = cycstate(1, base_chunks());
    ASSERT_TRUE(knet_snap_capture(ring, 1, &cycle_rollback_snap_host));
    cycle_rollback_invalidate();
    ASSERT_TRUE(knet_snap_capture(ring, 2, &cycle_rollback_snap_host));  // tick 1's buffer: the spare
    ASSERT_EQ(ring->spare_count, 1u);
    ASSERT_LT(ring->spares[0].capacity, 1000u);
    std::vector<chunk> bigger = base_chunks();
    bigger.push_back({"CHRR", bytes(1000, 5)});
    scope.m.state = cycstate(3, bigger);
    cycle_rollback_invalidate();
    int saves = scope.m.saves;
    ASSERT_TRUE(knet_snap_capture(ring, 3, &cycle_rollback_snap_host));
    EXPECT_EQ(scope.m.saves, saves + 1);
    size_t direct_size = 0;
    const uint8_t *direct = cycle_rollback_save(&direct_size);
    uint64_t size = 0;
    const uint8_t *kept = (const uint8_t *)knet_snap_find(ring, 3, &size);
    ASSERT_EQ(cycle_rollback_packed_size(kept, size), direct_size);
    bytes unpacked(direct_size);
    ASSERT_TRUE(cycle_rollback_unpack(kept, size, unpacked.data(), unpacked.size()));
    EXPECT_EQ(memcmp(unpacked.data(), direct, direct_size), 0);
    knet_snap_free(ring);
}

// The ring's packed form gives back the blob byte for byte whatever its
// blocks hold, and refuses what it cannot have made.
TEST(RollbackBlob, a_packed_snapshot_unpacks_to_the_same_blob) {
    uint32_t seed = 99;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (uint8_t)(seed >> 16); };
    // Runs of each shape, of lengths that cut blocks anywhere.
    bytes blob;
    const size_t runs[] = {300, 256, 1000, 77, 4096, 513, 2, 640};
    for (int round = 0; round < 3; round++)
        for (int shape = 0; shape < 6; shape++) {
            const size_t n = runs[(round * 6 + shape) % 8];
            for (size_t i = 0; i < n; i++) {
                const size_t at = blob.size();
                switch (shape) {
                    case 0: blob.push_back(0); break;
                    case 1: blob.push_back(next() & 1); break;
                    case 2: blob.push_back((at & 1) ? 0 : next()); break;
                    case 3: blob.push_back((at & 1) ? next() : 0); break;
                    case 4: blob.push_back(next()); break;
                    default: blob.push_back(next() % 5 == 0 ? 0xFF : 0); break;
                }
            }
        }
    for (size_t size : {blob.size(), (size_t)256, (size_t)255, (size_t)1, (size_t)513}) {
        bytes packed(cycle_rollback_pack_bound(size));
        const size_t n = cycle_rollback_pack(blob.data(), size, packed.data());
        ASSERT_LE(n, packed.size());
        ASSERT_EQ(cycle_rollback_packed_size(packed.data(), n), size);
        bytes out(size + 5, 0xEE);
        ASSERT_TRUE(cycle_rollback_unpack(packed.data(), n, out.data(), out.size())) << size;
        EXPECT_EQ(memcmp(out.data(), blob.data(), size), 0) << size;
        EXPECT_EQ(out[size], 0xEE);  // nothing written past the blob
        if (size == blob.size()) {
            EXPECT_LT(n, size * 3 / 4);
        }
        // Cut short, with a byte too many, or with room for less than the
        // blob: refused.
        EXPECT_FALSE(cycle_rollback_unpack(packed.data(), n - 1, out.data(), out.size()));
        bytes longer(packed.begin(), packed.begin() + (long)n);
        longer.push_back(0);
        EXPECT_FALSE(cycle_rollback_unpack(longer.data(), longer.size(), out.data(), out.size()));
        EXPECT_FALSE(cycle_rollback_unpack(packed.data(), n, out.data(), size - 1));
    }
    // A buffer kept between unpacks with its map of zero blocks: each blob
    // comes back whole whatever the one before left there, and the map stays
    // true after a refusal halfway.
    {
        // Zero where the blob has data (its first half), data where it has
        // zero runs (every third byte of the rest).
        bytes other = blob;
        for (size_t i = 0; i < other.size(); i++)
            other[i] = i < other.size() / 2 ? 0 : (i % 3 == 0 && other[i] == 0) ? 0x5A : other[i];
        bytes kept(blob.size());
        bytes map(blob.size() / CYCLE_RB_PACK_BLOCK + 1, 0);
        for (const bytes *b : {&blob, &other, &blob, &other, &other}) {
            bytes packed(cycle_rollback_pack_bound(b->size()));
            const size_t n = cycle_rollback_pack(b->data(), b->size(), packed.data());
            ASSERT_TRUE(cycle_rollback_unpack(packed.data(), n, kept.data(), kept.size(), map.data()));
            EXPECT_EQ(kept, *b);
        }
        bytes packed(cycle_rollback_pack_bound(blob.size()));
        const size_t n = cycle_rollback_pack(blob.data(), blob.size(), packed.data());
        bytes broken(packed.begin(), packed.begin() + (long)n);
        broken[16 + 40] = 9;  // refused at block 40, after the first 40 were written
        EXPECT_FALSE(cycle_rollback_unpack(broken.data(), broken.size(), kept.data(), kept.size(), map.data()));
        for (size_t b = 0; b < kept.size() / CYCLE_RB_PACK_BLOCK; b++) {
            if (!map[b]) continue;
            for (size_t i = 0; i < CYCLE_RB_PACK_BLOCK; i++) ASSERT_EQ(kept[b * CYCLE_RB_PACK_BLOCK + i], 0) << b;
        }
        const size_t m = cycle_rollback_pack(other.data(), other.size(), packed.data());
        ASSERT_TRUE(cycle_rollback_unpack(packed.data(), m, kept.data(), kept.size(), map.data()));
        EXPECT_EQ(kept, other);
    }
    // Any range of the blob from its index, into bytes that hold zeros or
    // not; an index of a buffer it could not have made is refused.
    {
        bytes packed(cycle_rollback_pack_bound(blob.size()));
        const size_t n = cycle_rollback_pack(blob.data(), blob.size(), packed.data());
        const size_t blocks = blob.size() / CYCLE_RB_PACK_BLOCK;
        std::vector<uint32_t> starts(blocks + 1);
        ASSERT_TRUE(cycle_rollback_pack_index(packed.data(), n, starts.data(), blocks));
        uint32_t pick = 7;
        for (int i = 0; i < 300; i++) {
            pick = pick * 1103515245u + 12345u;
            const size_t offset = (pick >> 8) % blob.size();
            pick = pick * 1103515245u + 12345u;
            const size_t count = i < 3 ? blob.size() - offset : (pick >> 8) % std::min<size_t>(2000, blob.size() - offset + 1);
            bytes out(count + 1, i % 2 ? 0 : 0x33);
            cycle_rollback_unpack_range(packed.data(), starts.data(), offset, count, out.data());
            ASSERT_EQ(memcmp(out.data(), blob.data() + offset, count), 0) << offset << " " << count;
            ASSERT_EQ(out[count], i % 2 ? 0 : 0x33);
        }
        EXPECT_FALSE(cycle_rollback_pack_index(packed.data(), n - 1, starts.data(), blocks));
        EXPECT_FALSE(cycle_rollback_pack_index(packed.data(), n, starts.data(), blocks - 1));
        bytes longer(packed.begin(), packed.begin() + (long)n);
        longer.push_back(0);
        EXPECT_FALSE(cycle_rollback_pack_index(longer.data(), longer.size(), starts.data(), blocks));
        longer.pop_back();
        longer[16 + blocks - 1] = 5;
        EXPECT_FALSE(cycle_rollback_pack_index(longer.data(), longer.size(), starts.data(), blocks));
        EXPECT_FALSE(cycle_rollback_pack_index(blob.data(), blob.size(), starts.data(), blocks));
    }
    // A buffer that is not packed has no packed size; a bad block code is refused.
    EXPECT_EQ(cycle_rollback_packed_size(blob.data(), blob.size()), 0u);
    bytes packed(cycle_rollback_pack_bound(512));
    const size_t n = cycle_rollback_pack(blob.data(), 512, packed.data());
    packed[16] = 9;
    bytes out(512);
    EXPECT_FALSE(cycle_rollback_unpack(packed.data(), n, out.data(), out.size()));
}

namespace {

uint32_t fnv_reference(uint32_t h, const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// The four digests walked byte by byte: the header into the master, each
// chunk but the audio samples into the master and its partition, what
// follows a chunk that runs past the trailer into the master, the trailer
// into the master and the last partition.
void reference_digests(const bytes &blob, uint32_t out[4]) {
    uint32_t master = 0x811C9DC5u, part[3] = {0x811C9DC5u, 0x811C9DC5u, 0x811C9DC5u};
    master = fnv_reference(master, blob.data(), 32);
    size_t at = 32;
    const size_t trailer = blob.size() - 16;
    while (trailer - at >= 8) {
        const uint32_t length = blob[at + 4] | blob[at + 5] << 8 | blob[at + 6] << 16 | (uint32_t)blob[at + 7] << 24;
        if ((uint64_t)length + 8 > trailer - at) break;
        const int p = cycle_rollback_tag_part(blob.data() + at);
        if (p >= 0) {
            master = fnv_reference(master, blob.data() + at, 8 + length);
            part[p] = fnv_reference(part[p], blob.data() + at, 8 + length);
        }
        at += 8 + length;
    }
    master = fnv_reference(master, blob.data() + at, trailer - at);
    master = fnv_reference(master, blob.data() + trailer, 16);
    part[2] = fnv_reference(part[2], blob.data() + trailer, 16);
    out[0] = master, out[1] = part[0], out[2] = part[1], out[3] = part[2];
}

}  // namespace

// The digest takes zero runs, pixels (a byte and a zero) and flag bytes (0
// or 1) a word at a time: every shape, mixed and cut at any length and from
// any start, gives the byte-by-byte value.
TEST(RollbackBlob, the_word_steps_of_the_digest_give_the_byte_by_byte_value) {
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    const auto fill = [&](bytes &b, int shape) {
        for (size_t i = 0; i < b.size(); i++) {
            const uint8_t r = (uint8_t)next();
            switch (shape) {
                case 0: b[i] = 0; break;                              // zero
                case 1: b[i] = r & 1; break;                          // flags
                case 2: b[i] = (i & 1) ? 0 : r; break;                // pixels
                case 3: b[i] = (i & 1) ? r : 0; break;                // pixels a byte later
                case 4: b[i] = r; break;                              // anything
                case 5: b[i] = (next() % 7 == 0) ? r : 0; break;      // sparse
                default: b[i] = (i / 24) % 3 == 0 ? r & 1 : (i / 24) % 3 == 1 ? 0 : r;  // stripes
            }
        }
    };
    for (int shape = 0; shape < 7; shape++)
        for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 63u, 64u, 65u, 511u, 512u, 520u, 4103u, 70000u}) {
            bytes b(n + 3);
            fill(b, shape);
            for (size_t start : {0u, 1u, 3u}) {
                if (start > b.size() - n) continue;
                for (uint32_t h0 : {0x811C9DC5u, 0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
                    ASSERT_EQ(cycle_rollback_fnv1a(h0, b.data() + start, n), fnv_reference(h0, b.data() + start, n))
                        << "shape " << shape << " n " << n << " start " << start << " h " << h0;
                }
            }
        }
    // A whole blob of many chunks: the walk's chains agree with the plain
    // walk over the same partition.
    std::vector<chunk> chunks = {{"CPU ", bytes(20)}, {"HW  ", bytes(2072)}, {"CART", bytes(133720)},
                                 {"PPU ", bytes(4656)}, {"PICI", bytes(122880)}, {"PICB", bytes(61440)},
                                 {"AOUT", bytes(5000)}, {"MOD ", bytes(77)}};
    fill(chunks[0].data, 4);
    fill(chunks[1].data, 5);
    fill(chunks[2].data, 5);
    fill(chunks[3].data, 6);
    fill(chunks[4].data, 2);
    fill(chunks[5].data, 1);
    fill(chunks[7].data, 4);
    bytes blob = cycstate(77, chunks);
    blob.insert(blob.end(), {'C', 'Y', 'C', 'R', 'B', 'I', 'N', '2', 1, 2, 3, 4, 1, 2, 3, 0});
    uint32_t d[4], expected[4];
    cycle_rollback_digest_blob(blob.data(), blob.size(), d);
    reference_digests(blob, expected);
    for (int i = 0; i < 4; i++) EXPECT_EQ(d[i], expected[i]) << "digest " << i;
}

// Any one byte of a blob changed, outside the audio samples, changes the
// master digest, and every digest keeps the byte-by-byte value: the pixel
// runs the digest takes two chains at a time (ended by a zero word, a word
// with a byte at an odd offset, or the chunk's end at any length), the
// flags, the zero runs and the chunk heads and trailer alike.
TEST(RollbackBlob, one_changed_byte_anywhere_changes_the_master_digest) {
    uint32_t seed = 777;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (uint8_t)(seed >> 16); };
    bytes cpu(21), cart(600, 0), pixels(810), flags(300), audio(50);
    for (uint8_t &b : cpu) b = next();
    for (size_t i = 0; i < cart.size(); i += 37) cart[i] = next();
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (i & 1) ? 0 : (uint8_t)(next() & 0x3F);
    for (size_t i = 0; i < 8; i++) pixels[96 + i] = 0;  // a zero word within the picture
    pixels[201] = 3;                                    // a byte at an odd offset
    for (uint8_t &b : flags) b = next() & 1;
    for (uint8_t &b : audio) b = next();
    bytes blob = cycstate(9, {{"CPU ", cpu},
                              {"CART", cart},
                              {"PICI", pixels},
                              {"PICB", flags},
                              {"AOUT", audio},
                              {"PICL", bytes(7, 1)},
                              {"APU ", bytes(13, 0)}});
    blob.insert(blob.end(), {'C', 'Y', 'C', 'R', 'B', 'I', 'N', '2', 1, 2, 3, 4, 1, 2, 3, 0});
    uint32_t base[4], d[4], expected[4];
    cycle_rollback_digest_blob(blob.data(), blob.size(), base);
    // Where the audio samples lie: the only bytes outside every digest.
    const auto found = std::search(blob.begin(), blob.end(), std::begin("AOUT"), std::end("AOUT") - 1);
    const size_t audio_from = (size_t)(found - blob.begin()) + 8, audio_to = audio_from + audio.size();
    for (size_t at = 0; at < blob.size(); at++) {
        if (at >= audio_from && at < audio_to) continue;
        for (const uint8_t change : {0x01, 0x80, 0x3F}) {
            bytes changed = blob;
            changed[at] ^= change;
            cycle_rollback_digest_blob(changed.data(), changed.size(), d);
            reference_digests(changed, expected);
            ASSERT_NE(d[0], base[0]) << "byte " << at << " ^ " << (int)change;
            for (int i = 0; i < 4; i++) ASSERT_EQ(d[i], expected[i]) << "byte " << at << " digest " << i;
        }
    }
}

// A machine that saves spans: its digests are taken and its snapshot packed
// from its own bytes, and they are the whole blob's. Every byte of the state
// is changed three ways (spans, their edges and the blocks they cut, chunk
// heads, the trailer's inputs): the master digest moves unless the byte is
// an audio sample, and each digest is the byte-by-byte value; the snapshot
// and the blob written out are the blob's bytes whichever is asked first.
TEST(RollbackBlob, a_machine_saving_spans_gives_the_whole_blobs_digests_and_snapshot) {
    machine_scope scope(&fm_span_table);
    uint32_t seed = 4242;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (uint8_t)(seed >> 16); };
    bytes cpu(21), cart(1500, 0), pixels(1400), flags(700), audio(520), chr(300);
    for (uint8_t &b : cpu) b = next();
    for (size_t i = 0; i < cart.size(); i += 41) cart[i] = next();
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (i & 1) ? 0 : (uint8_t)(next() & 0x3F);
    for (size_t i = 600; i < 1100; i++) pixels[i] = (i & 1) ? (uint8_t)(next() & 0x3F) : 0;  // a byte later
    for (uint8_t &b : flags) b = next() & 1;
    for (uint8_t &b : audio) b = next();
    for (uint8_t &b : chr) b = next();
    scope.m.state = cycstate(9, {{"CPU ", cpu},
                                 {"CART", cart},
                                 {"CHRR", chr},
                                 {"PICI", pixels},
                                 {"PICB", flags},
                                 {"AOUT", audio},
                                 {"APU ", bytes(13, 0)}});
    scope.m.inputs = {{1, 2, 3, 4}, {1, 2, 3, 0}};
    const auto data_of = [&](const char *tag) {
        const auto found = std::search(scope.m.state.begin(), scope.m.state.end(), tag, tag + 4);
        return (size_t)(found - scope.m.state.begin()) + 8;
    };
    // Part of PRG RAM, the whole CHR RAM, picture and flags, and the audio
    // ring after its first bytes: no span begins or ends on a block's edge.
    scope.m.spans = {{data_of("CART") + 10, 1400},
                     {data_of("CHRR"), chr.size()},
                     {data_of("PICI"), pixels.size()},
                     {data_of("PICB"), flags.size()},
                     {data_of("AOUT") + 20, 500}};
    const size_t audio_from = data_of("AOUT"), audio_to = audio_from + audio.size();
    const auto whole = [&] {
        bytes blob = scope.m.state;
        blob.insert(blob.end(), {'C', 'Y', 'C', 'R', 'B', 'I', 'N', '2', 1, 2, 3, 4, 1, 2, 3, 0});
        return blob;
    };
    knet_snap_ring *ring = knet_snap_create(2);
    // The blob, its digests and its snapshot, checked in the order given.
    const auto check = [&](int order, uint32_t *master) {
        const bytes blob = whole();
        uint32_t expected[4], d[4];
        reference_digests(blob, expected);
        cycle_rollback_invalidate();
        if (order == 1) {
            ASSERT_TRUE(knet_snap_capture(ring, 1, &cycle_rollback_snap_host));
        }
        *master = cycle_rollback_master_digest();
        ASSERT_EQ(*master, expected[0]);
        if (order == 0) {
            ASSERT_TRUE(knet_snap_capture(ring, 1, &cycle_rollback_snap_host));
        }
        ASSERT_NE(cycle_rollback_digests(d), nullptr);
        for (int i = 0; i < 4; i++) ASSERT_EQ(d[i], expected[i]) << "digest " << i;
        if (order == 2) {
            ASSERT_TRUE(knet_snap_capture(ring, 1, &cycle_rollback_snap_host));
        }
        uint64_t size = 0;
        const uint8_t *packed = (const uint8_t *)knet_snap_find(ring, 1, &size);
        bytes unpacked(blob.size());
        ASSERT_TRUE(cycle_rollback_unpack(packed, size, unpacked.data(), unpacked.size()));
        ASSERT_EQ(unpacked, blob);
        size_t n = 0;
        const uint8_t *written = cycle_rollback_save(&n);
        ASSERT_EQ(bytes(written, written + n), blob);
    };
    uint32_t base = 0, master = 0;
    check(0, &base);
    const int saves = scope.m.saves;
    for (size_t at = 0; at < scope.m.state.size(); at++)
        for (const uint8_t change : {0x01, 0x80, 0x3F}) {
            scope.m.state[at] ^= change;
            if (at % 61 == 0) {
                check((int)(at / 61 % 3), &master);
            } else {
                cycle_rollback_invalidate();
                master = cycle_rollback_master_digest();
                uint32_t expected[4];
                reference_digests(whole(), expected);
                ASSERT_EQ(master, expected[0]) << "byte " << at;
            }
            if (at < audio_from || at >= audio_to) {
                ASSERT_NE(master, base) << "byte " << at << " ^ " << (int)change;
            }
            scope.m.state[at] ^= change;
        }
    // One save a blob, whatever was asked of it.
    EXPECT_EQ(scope.m.saves, saves + 3 * (int)scope.m.state.size());
    knet_snap_free(ring);
}
