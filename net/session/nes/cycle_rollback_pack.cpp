// The snapshot ring's own form of a rollback state blob. A match keeps one
// snapshot a tick, each a whole blob of about 390 KB, and a copy of that
// size runs out of the caches: it takes 30 to 60 us on a busy machine. Most
// of a blob is zero bytes, pixels (a colour byte and a zero byte) and flags
// (bytes of 0 or 1), so the ring keeps it cut into 256-byte blocks, each
// stored by its shape, about a fifth of the size; a restore unpacks it into
// a buffer kept for that and loads the blob from there. Nothing outside the
// ring sees this form: the blob, its digests and what is restored are the
// same bytes.
//
//   0    8    "CYCRBPK1"
//   8    8    the blob's size n (u64, little-endian)
//   16   n/256  one code per whole block
//   ...       the blocks' bytes in order, then the last n % 256 bytes as
//             they are
#include <cstring>

#include "net/session/nes/cycle_rollback.h"

namespace {

constexpr char MARKER[8] = {'C', 'Y', 'C', 'R', 'B', 'P', 'K', '1'};
constexpr size_t HEADER = 16;
constexpr size_t BLOCK = CYCLE_RB_PACK_BLOCK;
constexpr size_t WORDS = BLOCK / 8;

enum : uint8_t {
    BLOCK_ZERO = 0,   // nothing stored
    BLOCK_FLAGS = 1,  // every byte 0 or 1: a bit each, 32 bytes
    BLOCK_LOW = 2,    // the bytes at odd offsets are zero: the others, 128 bytes
    BLOCK_HIGH = 3,   // the bytes at even offsets are zero: the others, 128 bytes
    BLOCK_RAW = 4,    // 256 bytes as they are
};

constexpr uint64_t LOW_BITS = 0x0101010101010101ull;
constexpr uint64_t ODD_BYTES = 0xFF00FF00FF00FF00ull, EVEN_BYTES = 0x00FF00FF00FF00FFull;

// Bit k of a byte to bit 0 of byte k.
struct spread_table {
    uint64_t w[256];
    constexpr spread_table() : w() {
        for (uint32_t m = 0; m < 256; m++)
            for (int k = 0; k < 8; k++)
                if ((m >> k) & 1) w[m] |= 1ull << (8 * k);
    }
};
constexpr spread_table SPREAD;

uint64_t load64(const uint8_t *p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}
void store64(uint8_t *p, uint64_t w) { memcpy(p, &w, 8); }

// The even bytes of a word, packed into four.
uint32_t pack_even(uint64_t w) {
    w &= EVEN_BYTES;
    w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
    return (uint32_t)(w | (w >> 16));
}
uint64_t unpack_even(uint32_t x) {
    uint64_t w = x;
    w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
    return (w | (w << 8)) & EVEN_BYTES;
}

uint8_t block_code(const uint8_t *p) {
    uint64_t any = 0;
    for (size_t i = 0; i < WORDS; i++) any |= load64(p + 8 * i);
    if (any == 0) return BLOCK_ZERO;
    if ((any & ~LOW_BITS) == 0) return BLOCK_FLAGS;
    if ((any & ODD_BYTES) == 0) return BLOCK_LOW;
    if ((any & EVEN_BYTES) == 0) return BLOCK_HIGH;
    return BLOCK_RAW;
}

}  // namespace

size_t cycle_rollback_pack_bound(size_t blob_size) { return HEADER + blob_size / BLOCK + blob_size; }

size_t cycle_rollback_pack(const uint8_t *blob, size_t size, uint8_t *out) {
    const size_t blocks = size / BLOCK;
    memcpy(out, MARKER, 8);
    store64(out + 8, (uint64_t)size);
    uint8_t *codes = out + HEADER;
    uint8_t *to = codes + blocks;
    for (size_t b = 0; b < blocks; b++) {
        const uint8_t *p = blob + b * BLOCK;
        const uint8_t code = block_code(p);
        codes[b] = code;
        switch (code) {
            case BLOCK_ZERO: break;
            case BLOCK_FLAGS:
                for (size_t i = 0; i < WORDS; i++) *to++ = (uint8_t)((load64(p + 8 * i) * 0x0102040810204080ull) >> 56);
                break;
            case BLOCK_LOW:
            case BLOCK_HIGH: {
                const int shift = code == BLOCK_HIGH ? 8 : 0;
                for (size_t i = 0; i < WORDS; i++, to += 4) {
                    const uint32_t x = pack_even(load64(p + 8 * i) >> shift);
                    memcpy(to, &x, 4);
                }
                break;
            }
            default:
                memcpy(to, p, BLOCK);
                to += BLOCK;
                break;
        }
    }
    const size_t tail = size % BLOCK;
    memcpy(to, blob + blocks * BLOCK, tail);
    return (size_t)(to + tail - out);
}

size_t cycle_rollback_packed_size(const uint8_t *packed, size_t packed_size) {
    if (!packed || packed_size < HEADER || memcmp(packed, MARKER, 8) != 0) return 0;
    return (size_t)load64(packed + 8);
}

bool cycle_rollback_unpack(const uint8_t *packed, size_t packed_size, uint8_t *blob, size_t capacity, uint8_t *zeros) {
    const size_t size = cycle_rollback_packed_size(packed, packed_size);
    const size_t blocks = size / BLOCK;
    if (size == 0 || size > capacity || packed_size - HEADER < blocks) return false;
    const uint8_t *codes = packed + HEADER;
    const uint8_t *from = codes + blocks, *end = packed + packed_size;
    for (size_t b = 0; b < blocks; b++) {
        uint8_t *p = blob + b * BLOCK;
        // The map stays true at every step, a refusal halfway included: a
        // block about to be written is not known to be zero.
        const bool was_zero = zeros && zeros[b];
        if (zeros) zeros[b] = 0;
        switch (codes[b]) {
            case BLOCK_ZERO:
                if (!was_zero) memset(p, 0, BLOCK);
                if (zeros) zeros[b] = 1;
                break;
            case BLOCK_FLAGS:
                if ((size_t)(end - from) < WORDS) return false;
                for (size_t i = 0; i < WORDS; i++) store64(p + 8 * i, SPREAD.w[*from++]);
                break;
            case BLOCK_LOW:
            case BLOCK_HIGH: {
                if ((size_t)(end - from) < BLOCK / 2) return false;
                const int shift = codes[b] == BLOCK_HIGH ? 8 : 0;
                for (size_t i = 0; i < WORDS; i++, from += 4) {
                    uint32_t x;
                    memcpy(&x, from, 4);
                    store64(p + 8 * i, unpack_even(x) << shift);
                }
                break;
            }
            case BLOCK_RAW:
                if ((size_t)(end - from) < BLOCK) return false;
                memcpy(p, from, BLOCK);
                from += BLOCK;
                break;
            default: return false;
        }
    }
    const size_t tail = size % BLOCK;
    if ((size_t)(end - from) != tail) return false;
    memcpy(blob + blocks * BLOCK, from, tail);
    return true;
}
