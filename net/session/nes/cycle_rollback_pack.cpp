// The snapshot ring's own form of a rollback state blob. A match keeps one
// snapshot a tick, each a whole blob of about 390 KB, and a copy of that
// size runs out of the caches: it takes 30 to 60 us on a busy machine. Most
// of a blob is zero bytes, pixels (a colour byte and a zero byte) and flags
// (bytes of 0 or 1), so the ring keeps it cut into 256-byte blocks, each
// stored by its shape, about a fifth of the size. A restore unpacks the few
// KB that the load checks into a buffer kept for that, and the rest straight
// into the machine (the index of where each block's bytes begin makes any
// range of the blob). Nothing outside the ring sees this form: the blob, its
// digests and what is restored are the same bytes.
//
//   0    8    "CYCRBPK1"
//   8    8    the blob's size n (u64, little-endian)
//   16   n/256  one code per whole block
//   ...       the blocks' bytes in order, then the last n % 256 bytes as
//             they are
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "net/session/nes/cycle_rollback.h"

namespace {

constexpr char MARKER[8] = {'C', 'Y', 'C', 'R', 'B', 'P', 'K', '1'};
constexpr size_t HEADER = 16;
constexpr size_t BLOCK = CYCLE_RB_PACK_BLOCK;
constexpr size_t WORDS = BLOCK / 8;

enum : uint8_t {
    BLOCK_ZERO = CYCLE_RB_BLOCK_ZERO,    // nothing stored
    BLOCK_FLAGS = CYCLE_RB_BLOCK_FLAGS,  // every byte 0 or 1: a bit each, 32 bytes
    BLOCK_LOW = CYCLE_RB_BLOCK_LOW,      // the bytes at odd offsets are zero: the others, 128 bytes
    BLOCK_HIGH = CYCLE_RB_BLOCK_HIGH,    // the bytes at even offsets are zero: the others, 128 bytes
    BLOCK_RAW = CYCLE_RB_BLOCK_RAW,      // 256 bytes as they are
};
static_assert(CYCLE_RB_PACK_HEADER == HEADER);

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

// The bytes of a block at even (LOW) or odd (HIGH) offsets, 128 of them,
// the others being zero. Plain byte loops: the compiler turns them into
// vector shuffles, several times faster than word tricks.
void pack_half(const uint8_t *p, int odd, uint8_t *to) {
#if defined(__SSE2__)
    // The kept bytes as the low bytes of 16-bit lanes, narrowed two vectors
    // at a time (no lane exceeds 255, so the narrowing keeps them).
    for (size_t i = 0; i < BLOCK; i += 32) {
        __m128i a = _mm_loadu_si128((const __m128i *)(p + i)), b = _mm_loadu_si128((const __m128i *)(p + i + 16));
        if (odd) a = _mm_srli_epi16(a, 8), b = _mm_srli_epi16(b, 8);
        _mm_storeu_si128((__m128i *)(to + i / 2), _mm_packus_epi16(a, b));
    }
#else
    for (size_t i = 0; i < BLOCK / 2; i++) to[i] = p[2 * i + odd];
#endif
}

// Bit 0 of each byte of a block of flags, eight to a byte.
void pack_flags(const uint8_t *p, uint8_t *to) {
#if defined(__SSE2__)
    for (size_t i = 0; i < BLOCK; i += 16) {
        // Bit 0 of every byte to its bit 7 (the other bits are zero), then
        // the sixteen top bits.
        const int bits = _mm_movemask_epi8(_mm_slli_epi16(_mm_loadu_si128((const __m128i *)(p + i)), 7));
        to[i / 8] = (uint8_t)bits;
        to[i / 8 + 1] = (uint8_t)(bits >> 8);
    }
#else
    for (size_t i = 0; i < WORDS; i++) to[i] = (uint8_t)((load64(p + 8 * i) * 0x0102040810204080ull) >> 56);
#endif
}
void unpack_half(const uint8_t *from, int odd, uint8_t *p) {
    if (odd)
        for (size_t i = 0; i < BLOCK / 2; i++) p[2 * i] = 0, p[2 * i + 1] = from[i];
    else
        for (size_t i = 0; i < BLOCK / 2; i++) p[2 * i] = from[i], p[2 * i + 1] = 0;
}

uint8_t block_code(const uint8_t *p) {
#if defined(__SSE2__)
    // Sixteen bytes a step: a block is read once for its code, and most
    // blocks are zero.
    __m128i all = _mm_loadu_si128((const __m128i *)p);
    for (size_t i = 16; i < BLOCK; i += 16) all = _mm_or_si128(all, _mm_loadu_si128((const __m128i *)(p + i)));
    uint64_t lanes[2];
    _mm_storeu_si128((__m128i *)lanes, all);
    const uint64_t any = lanes[0] | lanes[1];
#else
    uint64_t any = 0;
    for (size_t i = 0; i < WORDS; i++) any |= load64(p + 8 * i);
#endif
    if (any == 0) return BLOCK_ZERO;
    if ((any & ~LOW_BITS) == 0) return BLOCK_FLAGS;
    if ((any & ODD_BYTES) == 0) return BLOCK_LOW;
    if ((any & EVEN_BYTES) == 0) return BLOCK_HIGH;
    return BLOCK_RAW;
}

// How many bytes a block of each code keeps; SIZE_MAX for no code.
constexpr size_t KEPT[BLOCK_RAW + 1] = {0, WORDS, BLOCK / 2, BLOCK / 2, BLOCK};
size_t block_bytes(uint8_t code) { return code <= BLOCK_RAW ? KEPT[code] : SIZE_MAX; }

// A block that is not zero, written whole from its stored bytes.
void decode_block(uint8_t code, const uint8_t *from, uint8_t *p) {
    switch (code) {
        case BLOCK_FLAGS:
            for (size_t i = 0; i < WORDS; i++) store64(p + 8 * i, SPREAD.w[from[i]]);
            break;
        case BLOCK_LOW:
        case BLOCK_HIGH: unpack_half(from, code == BLOCK_HIGH, p); break;
        default: memcpy(p, from, BLOCK); break;
    }
}

// One block stored by its shape at `to`: its code, and where its bytes end.
uint8_t *pack_block(const uint8_t *p, uint8_t *code_at, uint8_t *to) {
    const uint8_t code = block_code(p);
    *code_at = code;
    switch (code) {
        case BLOCK_ZERO: break;
        case BLOCK_FLAGS:
            pack_flags(p, to);
            to += WORDS;
            break;
        case BLOCK_LOW:
        case BLOCK_HIGH:
            pack_half(p, code == BLOCK_HIGH, to);
            to += BLOCK / 2;
            break;
        default:
            memcpy(to, p, BLOCK);
            to += BLOCK;
            break;
    }
    return to;
}

}  // namespace

size_t cycle_rollback_pack_bound(size_t blob_size) { return HEADER + blob_size / BLOCK + blob_size; }

size_t cycle_rollback_block_kept(uint8_t code) { return block_bytes(code); }

void cycle_rollback_decode_block(uint8_t code, const uint8_t *kept, uint8_t *block) {
    if (code == BLOCK_ZERO) memset(block, 0, BLOCK);
    else decode_block(code, kept, block);
}

size_t cycle_rollback_pack(const uint8_t *blob, size_t size, uint8_t *out) {
    const size_t blocks = size / BLOCK;
    memcpy(out, MARKER, 8);
    store64(out + 8, (uint64_t)size);
    uint8_t *codes = out + HEADER;
    uint8_t *to = codes + blocks;
    for (size_t b = 0; b < blocks; b++) to = pack_block(blob + b * BLOCK, codes + b, to);
    const size_t tail = size % BLOCK;
    memcpy(to, blob + blocks * BLOCK, tail);
    return (size_t)(to + tail - out);
}

namespace {

// The bytes [at, at + n) of a blob made of a buffer and spans, from the
// span `k` on (the first that ends after `at`), into `to`.
void gather(const uint8_t *buffer, const cycle_rollback_span *spans, size_t count, size_t k, size_t at, size_t n,
            uint8_t *to) {
    while (n) {
        size_t take = n;
        const uint8_t *from = buffer + at;
        if (k < count && at >= spans[k].offset) {
            const size_t within = at - spans[k].offset;
            take = std::min(n, spans[k].n - within);
            from = spans[k].bytes + within;
        } else if (k < count) {
            take = std::min(n, spans[k].offset - at);
        }
        memcpy(to, from, take);
        to += take, at += take, n -= take;
        if (k < count && at >= spans[k].offset + spans[k].n) k++;
    }
}

}  // namespace

size_t cycle_rollback_pack_spans(const uint8_t *buffer, const cycle_rollback_span *spans, size_t count, size_t size,
                                 uint8_t *out) {
    const size_t blocks = size / BLOCK;
    memcpy(out, MARKER, 8);
    store64(out + 8, (uint64_t)size);
    uint8_t *codes = out + HEADER;
    uint8_t *to = codes + blocks;
    size_t k = 0;  // the first span that ends after `at`
    uint8_t staged[BLOCK];
    const size_t end = blocks * BLOCK;
    for (size_t at = 0; at < end;) {
        // The run of bytes `at` lies in: the buffer up to the next span, or a span.
        const uint8_t *from = buffer + at;
        size_t run_end = k < count ? spans[k].offset : size;
        if (k < count && at >= spans[k].offset) {
            from = spans[k].bytes + (at - spans[k].offset);
            run_end = spans[k].offset + spans[k].n;
        }
        for (; at + BLOCK <= run_end && at < end; at += BLOCK, from += BLOCK) to = pack_block(from, codes + at / BLOCK, to);
        if (at < end && at + BLOCK > run_end) {  // a block across the run's end
            gather(buffer, spans, count, k, at, BLOCK, staged);
            to = pack_block(staged, codes + at / BLOCK, to);
            at += BLOCK;
        }
        while (k < count && spans[k].offset + spans[k].n <= at) k++;
    }
    const size_t tail = size % BLOCK;
    while (k < count && spans[k].offset + spans[k].n <= blocks * BLOCK) k++;
    gather(buffer, spans, count, k, blocks * BLOCK, tail, to);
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
        const uint8_t code = codes[b];
        if (code == BLOCK_ZERO) {
            if (!was_zero) memset(p, 0, BLOCK);
            if (zeros) zeros[b] = 1;
            continue;
        }
        const size_t n = block_bytes(code);
        if (n == SIZE_MAX || (size_t)(end - from) < n) return false;
        decode_block(code, from, p);
        from += n;
    }
    const size_t tail = size % BLOCK;
    if ((size_t)(end - from) != tail) return false;
    memcpy(blob + blocks * BLOCK, from, tail);
    return true;
}

bool cycle_rollback_pack_index(const uint8_t *packed, size_t packed_size, uint32_t *starts, size_t max_blocks) {
    const size_t size = cycle_rollback_packed_size(packed, packed_size);
    const size_t blocks = size / BLOCK;
    if (size == 0 || blocks > max_blocks || packed_size > UINT32_MAX || packed_size - HEADER < blocks) return false;
    // One pass without a branch a block: a code past the last one is
    // noted, and the sum is checked at the end (no sum of 32-bit starts
    // can wrap a 64-bit one).
    constexpr uint32_t KEPT_BY_CODE[8] = {0, WORDS, BLOCK / 2, BLOCK / 2, BLOCK, 0, 0, 0};
    const uint8_t *codes = packed + HEADER;
    uint64_t at = HEADER + blocks;
    uint32_t unknown = 0;
    for (size_t b = 0; b < blocks; b++) {
        const uint8_t code = codes[b];
        unknown |= code > BLOCK_RAW;
        starts[b] = (uint32_t)at;
        at += KEPT_BY_CODE[code & 7];
    }
    if (unknown || at > packed_size) return false;
    starts[blocks] = (uint32_t)at;
    return packed_size - at == size % BLOCK;
}

void cycle_rollback_unpack_range(const uint8_t *packed, const uint32_t *starts, size_t offset, size_t n, uint8_t *dst) {
    const size_t size = (size_t)load64(packed + 8);
    const size_t blocks = size / BLOCK;
    const uint8_t *codes = packed + HEADER;
    while (n) {
        const size_t b = offset / BLOCK, within = offset % BLOCK;
        if (b >= blocks) {  // the tail, kept as it is
            memcpy(dst, packed + starts[blocks] + (offset - blocks * BLOCK), n);
            return;
        }
        const size_t take = n < BLOCK - within ? n : BLOCK - within;
        const uint8_t code = codes[b];
        if (take == BLOCK) {
            if (code != BLOCK_ZERO) {
                decode_block(code, packed + starts[b], dst);
            } else {
                // Where the machine already holds zeros (PRG RAM not in
                // use, a quiet audio ring), reading them costs less than
                // writing them again.
                uint64_t any = 0;
                for (size_t i = 0; i < WORDS; i++) any |= load64(dst + 8 * i);
                if (any) memset(dst, 0, BLOCK);
            }
        } else if (code == BLOCK_ZERO) {
            memset(dst, 0, take);
        } else {
            uint8_t whole[BLOCK];
            decode_block(code, packed + starts[b], whole);
            memcpy(dst, whole + within, take);
        }
        dst += take;
        offset += take;
        n -= take;
    }
}
