// The seeded generator of the tests' fuzz loops and a byte mutator over it.
// A loop's seed fixes every input it makes, so a failure repeats exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// xorshift64; the seed must not be 0.
struct test_rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 16);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
    uint8_t byte() { return (uint8_t)next(); }
};

// One to six edits of `v`: a byte set or one bit flipped, a run of up to
// eight bytes removed, one of `tokens` inserted, and the text cut short (or,
// for binary input, a byte inserted).
inline void test_mutate(std::vector<uint8_t> &v, test_rng &rng, const char *const *tokens, size_t token_count,
                        bool text) {
    int mutations = 1 + rng.next() % 6;
    for (int m = 0; m < mutations && !v.empty(); m++) {
        uint32_t r = rng.next();
        size_t at = (r >> 8) % v.size();
        switch (r % 5) {
            case 0: v[at] = (uint8_t)(r >> 16); break;
            case 1: v[at] ^= (uint8_t)(1u << ((r >> 16) % 8)); break;
            case 2: v.erase(v.begin() + (long)at, v.begin() + (long)std::min(v.size(), at + 1 + (r >> 20) % 8)); break;
            case 3: {
                const char *tok = tokens[(r >> 16) % token_count];
                v.insert(v.begin() + (long)at, tok, tok + strlen(tok));
                break;
            }
            case 4:
                if (text) v.resize(at);
                else v.insert(v.begin() + (long)at, (uint8_t)(r >> 16));
                break;
        }
    }
}
