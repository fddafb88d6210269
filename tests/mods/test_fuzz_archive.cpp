// A bounded, seeded version of the archive fuzz targets: random valid inputs
// and fixed mutations of them, run with the unit tests (and so under the
// sanitizers).
#include <gtest/gtest.h>

#include "mods/inflate.h"
#include "tests/mods/archive_kit.h"
#include "tests/mods/fuzz_archive.h"

namespace {

using input = std::vector<uint8_t>;

// Runs `body` on every seed, then on `rounds` inputs that `make` produces.
template <typename Make, typename Body>
void run_rounds(const std::vector<input> &seeds, int rounds, uint64_t seed, Make make, Body body) {
    for (const input &s : seeds) ASSERT_EQ(body(s), "") << "seed";
    fuzz_rng rng{seed};
    for (int i = 0; i < rounds; i++) {
        input in = make(&rng);
        ASSERT_EQ(body(in), "") << "round " << i;
    }
}

// A seed, mutated a few generations deep so that damage accumulates.
input mutated(fuzz_rng *rng, const std::vector<input> &seeds) {
    input in = seeds[rng->below((uint32_t)seeds.size())];
    for (unsigned g = 1 + rng->below(3); g > 0; g--) in = fuzz_mutate(rng, in, seeds);
    return in;
}

}  // namespace

TEST(FuzzBounded, random_valid_streams_of_every_block_type_decode_exactly) {
    fuzz_rng rng{0x5EED0001};
    for (int i = 0; i < 1500; i++) {
        input data, out;
        input stream = fuzz_random_stream(&rng, &data);
        ASSERT_TRUE(inflate_raw(stream.data() + 3, stream.size() - 3, data.size(), out)) << i;
        ASSERT_TRUE(out == data) << i;
    }
}

TEST(FuzzBounded, inflate_mutations_never_misreport_the_size) {
    std::vector<input> seeds = fuzz_inflate_seeds();
    fuzz_rng rng{0x5EED0002};
    input ignored;
    for (int i = 0; i < 60; i++) seeds.push_back(fuzz_random_stream(&rng, &ignored));
    run_rounds(
        seeds, 20000, 0x1A2B3C4D5E6F7081ull, [&](fuzz_rng *r) { return mutated(r, seeds); },
        [](const input &in) { return fuzz_inflate_one(in.data(), in.size()); });
}

TEST(FuzzBounded, extraction_of_hostile_archives_stays_inside_the_staging_folder) {
    kit_temp_dir scratch;
    std::vector<input> seeds = fuzz_extract_seeds();
    fuzz_rng rng{0x5EED0003};
    for (int i = 0; i < 60; i++) seeds.push_back(fuzz_random_archive(&rng));
    run_rounds(
        seeds, 4000, 0x0F1E2D3C4B5A6978ull,
        [&](fuzz_rng *r) { return r->below(2) ? fuzz_random_archive(r) : mutated(r, seeds); },
        [&](const input &in) { return fuzz_extract_one(in.data(), in.size(), scratch.path); });
}
