// Writes starting corpora for the two fuzz targets: <out>/inflate and
// <out>/extract (the fuzz_archive_seeds target of the TOBRIN_FUZZ build).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/mods/fuzz_archive.h"

// Adds 40 random streams and 40 random archives to the hand-made seeds and writes each as a
// numbered file, replacing files of the same name from an earlier run.
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    std::string out = argv[1];
    std::vector<std::vector<uint8_t>> inflate = fuzz_inflate_seeds(),
                                      extract = fuzz_extract_seeds();
    // A constant seed makes repeated runs draw the same corpora. Both calls in the loop share this
    // state, so swapping them or adding a draw changes the seeds that follow.
    fuzz_rng rng{20};
    std::vector<uint8_t> data;
    for (int i = 0; i < 40; i++) {
        inflate.push_back(fuzz_random_stream(&rng, &data));
        extract.push_back(fuzz_random_archive(&rng));
    }
    for (auto [name, list] : {std::pair{"inflate", &inflate}, std::pair{"extract", &extract}}) {
        std::filesystem::create_directories(out + "/" + name);
        for (size_t i = 0; i < list->size(); i++) {
            std::ofstream f(out + "/" + name + "/seed-" + std::to_string(i), std::ios::binary);
            f.write((const char *)(*list)[i].data(), (std::streamsize)(*list)[i].size());
        }
    }
    return 0;
}
