// Fuzz bodies for the DEFLATE decoder and the ZIP reader, shared by the
// libFuzzer targets (tests/mods/fuzz/) and the bounded seeded run that the unit
// tests make under the sanitizers. Each body returns an empty text when the
// input was handled soundly and a description of the violation otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Input: 3 bytes of expected size (little-endian, at most 16 MiB), then the
// raw stream. Checks that a success gives exactly the expected size.
std::string fuzz_inflate_one(const uint8_t *data, size_t size);

// Reads the input as an archive and extracts it below `scratch`/a/b/stage
// (`scratch` is an empty folder), then checks that nothing exists below
// `scratch` outside the staging folder, that no link was created, that every
// accepted entry obeys the limits, and that the staging folder can be removed.
std::string fuzz_extract_one(const uint8_t *data, size_t size, const std::string &scratch);

// Valid inputs to start mutating from, in the formats above.
std::vector<std::vector<uint8_t>> fuzz_inflate_seeds();
std::vector<std::vector<uint8_t>> fuzz_extract_seeds();

struct fuzz_rng;
// Random data with repeats, and a valid stream for it (expected size prefix
// included) cut into 1 to 4 blocks of random types.
std::vector<uint8_t> fuzz_random_stream(fuzz_rng *rng, std::vector<uint8_t> *data);
// A random archive: names assembled from hostile pieces (.., ., C:, \, empty
// elements, NUL), folders and files stored or deflated, now and then a field
// that lies (CRC-32, sizes, offsets, flags, method).
std::vector<uint8_t> fuzz_random_archive(fuzz_rng *rng);

// A small deterministic mutator: bit flips, byte and word overwrites with
// interesting values, inserts, deletes and splices of another seed.
struct fuzz_rng {
    uint64_t state;
    uint32_t next();
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};
std::vector<uint8_t> fuzz_mutate(fuzz_rng *rng, const std::vector<uint8_t> &input,
                                 const std::vector<std::vector<uint8_t>> &seeds);
