// The seeded generator of the window's mutation loops.
#pragma once

#include <cstddef>
#include <cstdint>

struct xorshift {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n ? (size_t)(next() % n) : 0; }
};
