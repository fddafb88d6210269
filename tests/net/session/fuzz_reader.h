// Reads a fuzz input front to back; past its end every read gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>

struct fuzz_reader {
    const uint8_t *p;
    size_t left;
    uint8_t byte() {
        if (!left) return 0;
        left--;
        return *p++;
    }
    uint16_t u16() { return (uint16_t)(byte() | byte() << 8); }
    uint32_t u32() {
        uint32_t low = u16();
        return low | (uint32_t)u16() << 16;
    }
};
