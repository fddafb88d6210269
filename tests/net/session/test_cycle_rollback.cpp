// The rollback state blob on synthetic CYCSTATE buffers: the trailer, the
// partition of the chunks in the digests, the cache, the refusals before the
// reader runs, the timing percentiles and the snapshot-ring host.
#include <gtest/gtest.h>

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
    int saves = 0, loads = 0, hooks = 0;
    bool fail_save = false;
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
const cycle_rollback_machine fm_table = {fm_save, fm_load, fm_get, fm_set, fm_hook};

struct machine_scope {
    fake_machine m;
    machine_scope() {
        fm = &m;
        cycle_rollback_set_machine(&fm_table);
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
    const void *kept = knet_snap_find(ring, 3, &size);
    ASSERT_EQ(size, direct_size);
    EXPECT_EQ(memcmp(kept, direct, direct_size), 0);
    knet_snap_free(ring);
}
