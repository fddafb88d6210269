// A seeded fuzz loop over the image parser: a million mutated headers, mostly
// on short files, some on files long enough to parse, so that the size repair,
// the database corrections and the board check all run. Clean means no
// sanitizer report and no broken invariant. fuzz_ines.cpp is the same body
// as a libFuzzer target.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ines_fuzz.h"
#include "support/rng.h"

namespace {

// Headers the mutations start from: iNES 1.0 and NES 2.0, with and without
// trainer, battery and four-screen, several mappers, NES 2.0 exponent sizes.
const uint8_t seeds[][16] = {
    {'N', 'E', 'S', 0x1A, 1, 1, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
    {'N', 'E', 'S', 0x1A, 1, 0, 0x12, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
    {'N', 'E', 'S', 0x1A, 2, 1, 0x43, 0x00, 1, 0, 0, 0, 0, 0, 0, 0},
    {'N', 'E', 'S', 0x1A, 1, 1, 0xE8, 0x40, 0, 0, 0, 0, 0, 0, 0, 0},  // 78, four-screen
    {'N', 'E', 'S', 0x1A, 1, 1, 0x26, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0},  // 210, trainer
    {'N', 'E', 'S', 0x1A, 0x30, 0x00, 0x01, 0x08, 0x00, 0xFF, 0x07, 0x07, 0, 0, 0, 0},
    {'N', 'E', 'S', 0x1A, 0x34, 0x30, 0x42, 0x08, 0x10, 0xFF, 0x70, 0x00, 1, 0, 0, 0},
    {'N', 'E', 'S', 0x1A, 0x30, 0x00, 0x92, 0xB8, 0x00, 0xFF, 0x00, 0x77, 2, 0, 0, 0},  // 185
    {'N', 'E', 'S', 0x1A, 0x30, 0x01, 0x52, 0x08, 0x02, 0xFF, 0x00, 0x00, 3, 0, 0, 0},  // 549
};
constexpr size_t seed_count = sizeof seeds / sizeof seeds[0];

}  // namespace

TEST(InesFuzz, a_million_mutated_headers_and_short_files_stay_clean) {
    // Body after the header: pseudo-random bytes, the same for every input.
    const size_t body = 16 + 512 + 32768 + 16384;
    std::vector<uint8_t> file(body);
    test_rng fill{0x9E3779B97F4A7C15ull};
    for (uint8_t &b : file) b = (uint8_t)fill.next();

    test_rng rng{0x5DEECE66Dull};
    const int iterations = 1000000;
    int broken = 0, long_inputs = 0;
    for (int i = 0; i < iterations; i++) {
        memcpy(file.data(), seeds[rng.next() % seed_count], 16);
        int mutations = 1 + rng.next() % 4;
        for (int m = 0; m < mutations; m++) {
            uint32_t r = rng.next();
            switch (r % 5) {
                case 0: file[4 + (r >> 8) % 12] = (uint8_t)(r >> 16); break;   // a field byte
                case 1: file[(r >> 8) % 16] ^= (uint8_t)(1u << ((r >> 16) % 8)); break;
                case 2: file[7] = (uint8_t)((file[7] & 0xF3) | ((r >> 8) & 0x0C)); break;  // kind
                case 3: file[9] = (uint8_t)(((r >> 8) & 1) ? 0xFF : (r >> 12)); break;
                case 4: file[4 + (r >> 8) % 2] = (uint8_t)((r >> 16) % 4); break;  // small sizes
            }
        }
        size_t size;
        uint32_t r = rng.next();
        if (r % 16 == 0) {
            // Long enough to parse: sometimes exactly header + PRG + CHR.
            long_inputs++;
            size = (r >> 4) % 2 ? 16 + 4096 * (1 + (r >> 8) % 12) : 16 + (r >> 8) % (body - 15);
        } else {
            size = (r >> 4) % 600;
        }
        if (!ines_fuzz_one(file.data(), size)) {
            if (++broken <= 5) ADD_FAILURE() << "invariant broken at iteration " << i;
        }
    }
    EXPECT_EQ(broken, 0);
    EXPECT_GT(long_inputs, iterations / 20);
}
