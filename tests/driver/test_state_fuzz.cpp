// Seeded, bounded runs of hostile save states against the loader (also run
// under the sanitizers): no crash, no read outside the buffer, no half-loaded
// machine, and every accepted state runs a frame.
#include <gtest/gtest.h>

#include "state_fuzz.h"

namespace {

TEST(StateFuzz, mutated_states_load_whole_or_not_at_all) {
    for (uint64_t seed : {1ull, 0x5EEDull, 0xC0FFEEull}) {
        std::string why;
        EXPECT_TRUE(state_fuzz_loop(seed, 400, &why)) << "seed " << seed << ": " << why;
    }
}

// Every field of the machine's chunks filled with 0xFF, and with 0: a
// value that would index memory, shift or count out of its range is refused
// with the machine untouched, anything else runs.
TEST(StateFuzz, every_field_out_of_range_is_refused_or_runs) {
    for (uint8_t fill : {0xFF, 0x00}) {
        std::string why;
        EXPECT_TRUE(state_fuzz_fields(fill, &why)) << "fill " << (int)fill << ": " << why;
    }
}

TEST(StateFuzz, a_chunk_given_twice_is_refused) {
    std::string why;
    EXPECT_TRUE(state_fuzz_duplicates(&why)) << why;
}

TEST(StateFuzz, edits_read_as_libfuzzer_inputs) {
    // Truncation at every chunk boundary region, and a length of 2^32-1.
    const uint8_t ops[][6] = {
        {0x20, 0, 0, 0, 0, 2},    {0x1C, 0, 0, 0, 0, 2},   {5, 0, 0, 0, 0xFF, 0xC3},
        {3, 0, 0, 0, 0x80, 0x43}, {0, 0, 0, 0, 0x00, 0x3}, {0x33, 0x12, 0, 0, 0xFF, 1},
    };
    for (const auto &op : ops) {
        std::string why;
        EXPECT_TRUE(state_fuzz_edit(op, sizeof op, &why)) << why;
    }
}

}  // namespace
