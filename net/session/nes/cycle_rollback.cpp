// The rollback state blob, its digests, its cache and its timing.
#include "net/session/nes/cycle_rollback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char MARKER[8] = {'C', 'Y', 'C', 'R', 'B', 'I', 'N', '2'};
constexpr uint32_t FNV_BASIS = 0x811C9DC5u;
constexpr uint32_t FNV_PRIME = 16777619u;

struct timing_ring {
    float samples[CYCLE_RB_TIMING_SAMPLES];
    uint64_t count;
};

constexpr size_t MAX_SPANS = 16;

struct blob_state {
    const cycle_rollback_machine *machine;
    uint8_t *blob;  // kept between saves, `capacity` bytes of room
    size_t capacity;
    size_t size;
    bool valid;
    // The bytes of the blob that are the machine's own, not yet written into
    // `blob`: none once the blob has been written out whole.
    cycle_rollback_span spans[MAX_SPANS];
    size_t span_count;
    bool master_valid, parts_valid;
    uint32_t digests[4];
    // The blob's packed form (cycle_rollback_pack), made from the spans: the
    // digests walk it, and a snapshot takes its buffer.
    uint8_t *packed;
    size_t packed_capacity;
    size_t packed_size;
    bool packed_valid;
    timing_ring timing[3];  // save, load, digest
};

blob_state g;

uint64_t now_us() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sample(int ring, uint64_t since) {
    timing_ring &r = g.timing[ring];
    r.samples[r.count % CYCLE_RB_TIMING_SAMPLES] = (float)(now_us() - since);
    r.count++;
}

// ---- FNV-1a at the speed of the blob's shapes ------------------------------
//
// A byte step h = (h ^ b) * P waits on its multiply, and the blob holds
// 390 KB, so the plain loop costs about 0.4 ms a save. Most of the blob has
// a shape that lets several bytes go in one step with the same result:
//
// - a zero byte only multiplies (h ^ 0 = h): a run of k zero bytes is one
//   multiply by P^k (the PRG RAM, the audio ring, unused registers);
// - a pixel of the picture is a byte and a zero byte: (h ^ b) * P^2;
// - a byte of 0 or 1 (the background's opaque flags) changes only bit 0 of
//   h, by +1 or -1: h ^ b = h + b(1 - 2(h & 1)), so eight such bytes give
//   h * P^8 + C, where C depends on h's bit 0 and the eight bits alone.
//
// Every chain of the walk takes the same steps over the same bytes (the
// master digest and a partition's run side by side).

constexpr uint32_t fnv_pow(uint32_t e) {
    uint32_t r = 1, b = FNV_PRIME;
    for (; e; e >>= 1, b *= b)
        if (e & 1) r *= b;
    return r;
}
constexpr uint32_t P2 = fnv_pow(2), P8 = fnv_pow(8);
constexpr uint64_t LOW_BITS = 0x0101010101010101ull;  // bit 0 of every byte
constexpr uint64_t ODD_BYTES = 0xFF00FF00FF00FF00ull, EVEN_BYTES = 0x00FF00FF00FF00FFull;

// P^(8k) for a run of k zero words, k < 64; longer runs take P^512 steps.
struct zero_powers {
    uint32_t p[64];
    constexpr zero_powers() : p() {
        for (uint32_t k = 0; k < 64; k++) p[k] = fnv_pow(8 * k);
    }
};
constexpr zero_powers ZERO_RUN;
constexpr uint32_t P512 = fnv_pow(512);

// C[p][m]: what eight bytes of 0 or 1 (byte k is bit k of m) add to h * P^8
// for a state whose bit 0 is p.
struct flag_steps {
    uint32_t c[2][256];
    constexpr flag_steps() : c() {
        for (uint32_t p = 0; p < 2; p++)
            for (uint32_t m = 0; m < 256; m++) {
                uint32_t h = p;
                for (int k = 0; k < 8; k++) h = (h ^ ((m >> k) & 1)) * FNV_PRIME;
                c[p][m] = h - p * P8;
            }
    }
};
constexpr flag_steps FLAGS;

uint64_t load64(const uint8_t *p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

// One step (h ^ b) * M. The xor changes only h's low byte: on x86 it is one
// xor of that byte with the byte in memory, where the compiler loads,
// widens and xors in three instructions (a third of the digest's steps).
template <uint32_t M>
[[gnu::always_inline]] inline uint32_t fnv_step(uint32_t h, const uint8_t *b) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("xorb %1, %b0" : "+q"(h) : "m"(*b));
    return h * M;
#else
    return (h ^ *b) * M;
#endif
}

template <int N>
[[gnu::always_inline]] inline void fnv_bytes(uint32_t (&h)[N], const uint8_t *bytes, size_t n) {
    uint32_t x[N];
    for (int c = 0; c < N; c++) x[c] = h[c];
    for (size_t i = 0; i < n; i++)
        for (int c = 0; c < N; c++) x[c] = fnv_step<FNV_PRIME>(x[c], bytes + i);
    for (int c = 0; c < N; c++) h[c] = x[c];
}

#if defined(__SSE2__)
// Two chains over a run of pixel words from `i` on (up to the first word
// that is zero or has a byte at an odd offset), in the two 64-bit lanes of
// a vector: an unsigned 32 x 32 multiply of both lanes at once takes each
// chain's step (h ^ b) * P^2, its low 32 bits being the chain's value.
// Returns where the run ended.
size_t pixel_pairs(uint32_t (&h)[2], const uint8_t *bytes, size_t i, size_t n) {
    const __m128i p2 = _mm_set1_epi32((int)P2), zero = _mm_setzero_si128();
    __m128i s = _mm_set_epi32(0, (int)h[1], 0, (int)h[0]);
    // Pixel k of four as a 32-bit lane, then each in both chains' lanes.
    const auto four = [&s, p2](__m128i px) __attribute__((always_inline)) {
        s = _mm_mul_epu32(_mm_xor_si128(s, _mm_shuffle_epi32(px, 0x00)), p2);
        s = _mm_mul_epu32(_mm_xor_si128(s, _mm_shuffle_epi32(px, 0x55)), p2);
        s = _mm_mul_epu32(_mm_xor_si128(s, _mm_shuffle_epi32(px, 0xAA)), p2);
        s = _mm_mul_epu32(_mm_xor_si128(s, _mm_shuffle_epi32(px, 0xFF)), p2);
    };
    // Two words at a time while both are pixels, then one.
    uint64_t w, v;
    while (n - i >= 16 && (w = load64(bytes + i)) != 0 && (v = load64(bytes + i + 8)) != 0 &&
           ((w | v) & ODD_BYTES) == 0) {
        const __m128i px = _mm_loadu_si128((const __m128i *)(bytes + i));
        four(_mm_unpacklo_epi16(px, zero));
        four(_mm_unpackhi_epi16(px, zero));
        i += 16;
    }
    while (n - i >= 8 && (w = load64(bytes + i)) != 0 && (w & ODD_BYTES) == 0) {
        four(_mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i *)(bytes + i)), zero));
        i += 8;
    }
    h[0] = (uint32_t)_mm_cvtsi128_si32(s);
    h[1] = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(s, 0x02));
    return i;
}
#endif

// N chains over the same n bytes, each as the byte-by-byte loop leaves it.
template <int N>
void fnv_chains(uint32_t (&h)[N], const uint8_t *bytes, size_t n) {
    size_t i = 0;
    while (n - i >= 8) {
        const uint64_t w = load64(bytes + i);
        if (w == 0) {
            uint32_t run = 1;
            i += 8;
            while (n - i >= 16 && (load64(bytes + i) | load64(bytes + i + 8)) == 0) {
                run += 2;
                i += 16;
            }
            while (n - i >= 8 && load64(bytes + i) == 0) {
                run++;
                i += 8;
            }
            uint32_t power = ZERO_RUN.p[run & 63];
            for (run >>= 6; run; run--) power *= P512;
            for (int c = 0; c < N; c++) h[c] *= power;
        } else if ((w & ~LOW_BITS) == 0) {
            const uint32_t m = (uint32_t)((w * 0x0102040810204080ull) >> 56);
            const uint32_t c0 = FLAGS.c[0][m], c1 = FLAGS.c[1][m];
            for (int c = 0; c < N; c++) h[c] = h[c] * P8 + ((h[c] & 1) ? c1 : c0);
            i += 8;
        } else if ((w & ODD_BYTES) == 0) {
#if defined(__SSE2__)
            if constexpr (N == 2) {
                i = pixel_pairs(h, bytes, i, n);
                continue;
            }
#endif
            for (int k = 0; k < 64; k += 16)
                for (int c = 0; c < N; c++) h[c] = (h[c] ^ (uint32_t)((w >> k) & 0xFF)) * P2;
            i += 8;
        } else if ((w & EVEN_BYTES) == 0) {
            // The same pixels a byte later: a zero first, a byte last.
            for (int c = 0; c < N; c++) h[c] *= FNV_PRIME;
            for (int k = 8; k < 56; k += 16)
                for (int c = 0; c < N; c++) h[c] = (h[c] ^ (uint32_t)((w >> k) & 0xFF)) * P2;
            for (int c = 0; c < N; c++) h[c] = (h[c] ^ (uint32_t)(w >> 56)) * FNV_PRIME;
            i += 8;
        } else {
            fnv_bytes(h, bytes + i, 8);
            i += 8;
        }
    }
    fnv_bytes(h, bytes + i, n - i);
}

void fnv(uint32_t &h, const uint8_t *bytes, size_t n) {
    uint32_t chain[1] = {h};
    fnv_chains(chain, bytes, n);
    h = chain[0];
}

// The master and a partition over the same bytes in one pass: each step
// waits on its multiply, so the two chains run side by side for the price
// of one.
void fnv_both(uint32_t &a, uint32_t &b, const uint8_t *bytes, size_t n) {
    uint32_t chains[2] = {a, b};
    fnv_chains(chains, bytes, n);
    a = chains[0], b = chains[1];
}

uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void log_line(const char *what, const char *error) {
    fprintf(stderr, "[cycle rollback] %s: %s\n", what, error);
    fflush(stderr);
}

}  // namespace

int cycle_rollback_tag_part(const uint8_t tag[4]) {
    if (!memcmp(tag, "AOUT", 4)) return -1;
    for (const char *t : {"CPU ", "HW  ", "CART", "TIME", "REGN"})
        if (!memcmp(tag, t, 4)) return CYCLE_RB_PART_CPU_WRAM;
    if (!memcmp(tag, "PPU ", 4) || !memcmp(tag, "CHRR", 4) || !memcmp(tag, "PIC", 3))
        return CYCLE_RB_PART_PPU;
    return CYCLE_RB_PART_APU_IO_MODS;
}

uint32_t cycle_rollback_fnv1a(uint32_t h, const uint8_t *bytes, size_t n) {
    fnv(h, bytes, n);
    return h;
}

void cycle_rollback_digest_blob(const uint8_t *blob, size_t size, uint32_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!blob || size < CYCLE_RB_MIN_BLOB) return;
    uint32_t h[4] = {FNV_BASIS, FNV_BASIS, FNV_BASIS, FNV_BASIS};
    const size_t trailer = size - CYCLE_RB_TRAILER_SIZE;
    fnv(h[0], blob, CYCLE_RB_HEADER_SIZE);
    size_t at = CYCLE_RB_HEADER_SIZE;
    while (trailer - at >= 8) {
        uint64_t length = get32(blob + at + 4);
        // The last chunk ends exactly at the trailer: a chunk that runs past
        // it stops the walk.
        if (8 + length > trailer - at) break;
        size_t chunk = 8 + (size_t)length;
        int part = cycle_rollback_tag_part(blob + at);
        if (part >= 0) fnv_both(h[0], h[1 + part], blob + at, chunk);
        at += chunk;
    }
    fnv(h[0], blob + at, trailer - at);
    fnv_both(h[0], h[1 + CYCLE_RB_PART_APU_IO_MODS], blob + trailer, CYCLE_RB_TRAILER_SIZE);
    memcpy(out, h, sizeof h);
}

namespace {

// ---- The digests of a packed blob ------------------------------------------
//
// A snapshot's packed form says the shape of each 256-byte block, and keeps
// the bytes that matter: the digest takes a zero block in one multiply, a
// block of flags a word at a time from its bits, and a block of pixels from
// its 128 colour bytes, with no test of the bytes on the way. The walk is
// the blob's, in ranges: the header and what follows the last chunk into
// the master alone, each chunk into the master and its partition ("AOUT" in
// none), the trailer into the master and the last partition.

constexpr uint32_t P256 = fnv_pow(256);

struct packed_walk {
    const uint8_t *codes;
    size_t blocks;
    size_t block;          // the block `at` points into
    const uint8_t *at;     // its kept bytes
    size_t decoded;        // the block held in `whole`, or SIZE_MAX
    uint8_t whole[CYCLE_RB_PACK_BLOCK];
};

// The kept bytes of a block by its code: the walk is over a packed form
// this module made, whose codes are known good.
constexpr uint16_t KEPT_BYTES[8] = {0, CYCLE_RB_PACK_BLOCK / 8, CYCLE_RB_PACK_BLOCK / 2, CYCLE_RB_PACK_BLOCK / 2,
                                    CYCLE_RB_PACK_BLOCK, 0, 0, 0};

void walk_to(packed_walk &w, size_t block) {
    for (; w.block < block; w.block++) w.at += KEPT_BYTES[w.codes[w.block] & 7];
}

// n colour bytes, each followed by a zero: (h ^ b) * P^2 a byte.
template <int N>
[[gnu::always_inline]] inline void fnv_pixels(uint32_t (&x)[N], const uint8_t *kept, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (size_t k = 0; k < 16; k++)
            for (int c = 0; c < N; c++) x[c] = fnv_step<P2>(x[c], kept + i + k);
    for (; i < n; i++)
        for (int c = 0; c < N; c++) x[c] = fnv_step<P2>(x[c], kept + i);
}

// One whole block by its code. The chains are copied into locals so that
// they stay in registers: the kept bytes may alias h, and a store through it
// would follow every step.
template <int N>
void fnv_block(uint32_t (&h)[N], uint8_t code, const uint8_t *kept) {
    uint32_t x[N];
    for (int c = 0; c < N; c++) x[c] = h[c];
    switch (code) {
        case CYCLE_RB_BLOCK_ZERO:
            for (int c = 0; c < N; c++) x[c] *= P256;
            break;
        case CYCLE_RB_BLOCK_FLAGS:
            for (size_t i = 0; i < CYCLE_RB_PACK_BLOCK / 8; i++) {
                const uint32_t c0 = FLAGS.c[0][kept[i]], c1 = FLAGS.c[1][kept[i]];
                for (int c = 0; c < N; c++) x[c] = x[c] * P8 + ((x[c] & 1) ? c1 : c0);
            }
            break;
        case CYCLE_RB_BLOCK_LOW: fnv_pixels(x, kept, CYCLE_RB_PACK_BLOCK / 2); break;
        case CYCLE_RB_BLOCK_HIGH:
            // A zero first, each byte then the next zero, the last byte alone.
            for (int c = 0; c < N; c++) x[c] *= FNV_PRIME;
            fnv_pixels(x, kept, CYCLE_RB_PACK_BLOCK / 2 - 1);
            for (int c = 0; c < N; c++) x[c] = fnv_step<FNV_PRIME>(x[c], kept + CYCLE_RB_PACK_BLOCK / 2 - 1);
            break;
        default: fnv_chains(x, kept, CYCLE_RB_PACK_BLOCK); break;
    }
    for (int c = 0; c < N; c++) h[c] = x[c];
}

// A block of flags whose bytes did not change since the last digest costs
// one step. Each of its bytes changes only bit 0 of h, by +1 or -1, and
// flips that bit when it is 1: over the block h becomes h * P^256 + S when
// h is even and h * P^256 - S when it is odd, where S is the block's digest
// from 0, the same for any h. The last S of each block is kept with the
// block's 32 kept bytes, and taken again while they are the same.
struct flag_sum {
    uint8_t bits[CYCLE_RB_PACK_BLOCK / 8];
    uint32_t sum;
    uint32_t valid;
};
flag_sum *flag_sums;
size_t flag_sum_count;

bool flag_sums_fit(size_t blocks) {
    if (flag_sum_count >= blocks) return true;
    flag_sum *grown = (flag_sum *)realloc(flag_sums, blocks * sizeof(flag_sum));
    if (!grown) return false;
    memset(grown + flag_sum_count, 0, (blocks - flag_sum_count) * sizeof(flag_sum));
    flag_sums = grown;
    flag_sum_count = blocks;
    return true;
}

bool same_bits(const uint8_t *a, const uint8_t *b) {
#if defined(__SSE2__)
    const __m128i lo = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)a), _mm_loadu_si128((const __m128i *)b));
    const __m128i hi =
        _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(a + 16)), _mm_loadu_si128((const __m128i *)(b + 16)));
    return _mm_movemask_epi8(_mm_and_si128(lo, hi)) == 0xFFFF;
#else
    return memcmp(a, b, CYCLE_RB_PACK_BLOCK / 8) == 0;
#endif
}

uint32_t flags_sum(size_t block, const uint8_t *kept) {
    if (block < flag_sum_count) {
        flag_sum &f = flag_sums[block];
        if (f.valid && same_bits(f.bits, kept)) return f.sum;
    }
    uint32_t x[1] = {0};
    fnv_block(x, CYCLE_RB_BLOCK_FLAGS, kept);
    if (block < flag_sum_count) {
        flag_sum &f = flag_sums[block];
        memcpy(f.bits, kept, sizeof f.bits);
        f.sum = x[0];
        f.valid = 1;
    }
    return x[0];
}

// The blob's bytes [from, to) into the chains: the whole blocks by their
// shape, the ends of the range from a block made whole.
template <int N>
void fnv_packed(uint32_t (&h)[N], packed_walk &w, size_t from, size_t to) {
    while (from < to) {
        const size_t b = from / CYCLE_RB_PACK_BLOCK, within = from % CYCLE_RB_PACK_BLOCK;
        walk_to(w, std::min(b, w.blocks));
        if (b >= w.blocks) {  // the tail, kept as it is
            fnv_chains(h, w.at + (from - w.blocks * CYCLE_RB_PACK_BLOCK), to - from);
            return;
        }
        if (within == 0 && to - from >= CYCLE_RB_PACK_BLOCK) {
            const size_t last = std::min(to / CYCLE_RB_PACK_BLOCK, w.blocks);
            for (; w.block < last; w.block++) {
                const uint8_t code = w.codes[w.block];
                if (code == CYCLE_RB_BLOCK_ZERO) {
                    for (int c = 0; c < N; c++) h[c] *= P256;
                    continue;
                }
                if (code == CYCLE_RB_BLOCK_FLAGS) {
                    const uint32_t sum = flags_sum(w.block, w.at);
                    for (int c = 0; c < N; c++) h[c] = h[c] * P256 + ((h[c] & 1) ? 0u - sum : sum);
                } else {
                    fnv_block(h, code, w.at);
                }
                w.at += KEPT_BYTES[code & 7];
            }
            from = last * CYCLE_RB_PACK_BLOCK;
            continue;
        }
        const size_t take = std::min(to - from, CYCLE_RB_PACK_BLOCK - within);
        if (w.decoded != b) {
            cycle_rollback_decode_block(w.codes[b], w.at, w.whole);
            w.decoded = b;
        }
        fnv_chains(h, w.whole + within, take);
        from += take;
    }
}

// The four digests (`all`) or the master alone of the blob packed in
// `packed`, whose chunk heads and trailer are those of `blob` (the bytes the
// spans leave out of it are not read).
void digest_packed(const uint8_t *blob, size_t size, const uint8_t *packed, bool all, uint32_t out[4]) {
    packed_walk w;
    w.codes = packed + CYCLE_RB_PACK_HEADER;
    w.blocks = size / CYCLE_RB_PACK_BLOCK;
    w.block = 0;
    w.at = w.codes + w.blocks;
    w.decoded = SIZE_MAX;
    flag_sums_fit(w.blocks);  // without room, each block of flags is walked
    uint32_t master[1] = {FNV_BASIS}, part[3] = {FNV_BASIS, FNV_BASIS, FNV_BASIS};
    const auto both = [&](int p, size_t from, size_t to) {
        if (!all) {
            fnv_packed(master, w, from, to);
            return;
        }
        uint32_t chains[2] = {master[0], part[p]};
        fnv_packed(chains, w, from, to);
        master[0] = chains[0], part[p] = chains[1];
    };
    const size_t trailer = size - CYCLE_RB_TRAILER_SIZE;
    fnv_packed(master, w, 0, CYCLE_RB_HEADER_SIZE);
    size_t at = CYCLE_RB_HEADER_SIZE;
    while (trailer - at >= 8) {
        uint64_t length = get32(blob + at + 4);
        if (8 + length > trailer - at) break;
        const size_t chunk = 8 + (size_t)length;
        const int p = cycle_rollback_tag_part(blob + at);
        if (p >= 0) both(p, at, at + chunk);
        at += chunk;
    }
    fnv_packed(master, w, at, trailer);
    both(CYCLE_RB_PART_APU_IO_MODS, trailer, size);
    out[0] = master[0];
    if (all) out[1] = part[0], out[2] = part[1], out[3] = part[2];
}

}  // namespace

void cycle_rollback_set_machine(const cycle_rollback_machine *machine) {
    g.machine = machine;
    g.valid = false;
}

void cycle_rollback_invalidate() { g.valid = false; }

namespace {

// The blob of the current frame, with the machine's bulk left in place when
// the machine saves spans. False when it cannot be made.
bool make_blob() {
    if (g.valid) return true;
    if (!g.machine || !g.machine->save) return false;
    uint64_t start = now_us();
    char error[256] = "";
    size_t n = 0;
    g.span_count = 0;
    const bool ok = g.machine->save_spans ? g.machine->save_spans(&g.blob, &g.capacity, &n, g.spans, MAX_SPANS,
                                                                  &g.span_count, error, sizeof error)
                                          : g.machine->save(&g.blob, &g.capacity, &n, error, sizeof error);
    if (!ok) {
        g.span_count = 0;
        log_line("save", error);
        return false;
    }
    if (g.capacity < n + CYCLE_RB_TRAILER_SIZE) {
        uint8_t *grown = (uint8_t *)realloc(g.blob, n + CYCLE_RB_TRAILER_SIZE);
        if (!grown) return false;
        g.blob = grown;
        g.capacity = n + CYCLE_RB_TRAILER_SIZE;
    }
    cycle_rollback_inputs in = {};
    if (g.machine->get_inputs) g.machine->get_inputs(&in);
    uint8_t *trailer = g.blob + n;
    memcpy(trailer, MARKER, 8);
    memcpy(trailer + 8, in.pads, 4);
    for (int i = 0; i < 4; i++) trailer[12 + i] = in.extra[i] & 3;
    g.size = n + CYCLE_RB_TRAILER_SIZE;
    g.valid = true;
    g.master_valid = g.parts_valid = g.packed_valid = false;
    sample(0, start);
    return true;
}

// The blob written out whole: the spans' bytes copied in.
void write_out() {
    for (size_t i = 0; i < g.span_count; i++) memcpy(g.blob + g.spans[i].offset, g.spans[i].bytes, g.spans[i].n);
    g.span_count = 0;
}

// The packed form of a blob of spans, made once.
bool make_packed() {
    if (g.packed_valid) return true;
    const size_t room = cycle_rollback_pack_bound(g.size);
    if (g.packed_capacity < room) {
        uint8_t *grown = (uint8_t *)realloc(g.packed, room);
        if (!grown) return false;
        g.packed = grown;
        g.packed_capacity = room;
    }
    g.packed_size = cycle_rollback_pack_spans(g.blob, g.spans, g.span_count, g.size, g.packed);
    g.packed_valid = true;
    return true;
}

// The digests of the current blob: the master alone, or all four.
bool make_digests(bool all) {
    if (!make_blob()) return false;
    if (all ? g.parts_valid : g.master_valid) return true;
    uint64_t start = now_us();
    if (g.span_count && g.size >= CYCLE_RB_MIN_BLOB && make_packed()) {
        digest_packed(g.blob, g.size, g.packed, all, g.digests);
    } else {
        write_out();
        cycle_rollback_digest_blob(g.blob, g.size, g.digests);
        all = true;
    }
    g.master_valid = true;
    g.parts_valid = all;
    sample(2, start);
    return true;
}

}  // namespace

const uint8_t *cycle_rollback_save(size_t *size) {
    if (size) *size = 0;
    if (!make_blob()) return nullptr;
    write_out();
    if (size) *size = g.size;
    return g.blob;
}

namespace {

// The machine has taken a state: the trailer's inputs go back, and the hook runs.
void loaded(const uint8_t *trailer, uint64_t start) {
    cycle_rollback_inputs in = {};
    memcpy(in.pads, trailer + 8, 4);
    for (int i = 0; i < 4; i++) in.extra[i] = trailer[12 + i] & 3;
    if (g.machine->set_inputs) g.machine->set_inputs(&in);
    if (g.machine->state_loaded) g.machine->state_loaded();
    g.valid = false;
    sample(1, start);
}

}  // namespace

bool cycle_rollback_load(const uint8_t *blob, size_t size) {
    uint64_t start = now_us();
    if (!blob || size < CYCLE_RB_MIN_BLOB) return false;
    const uint8_t *trailer = blob + size - CYCLE_RB_TRAILER_SIZE;
    if (memcmp(trailer, MARKER, 8) != 0) return false;
    if (!g.machine || !g.machine->load) return false;
    char error[256] = "";
    if (!g.machine->load(blob, size - CYCLE_RB_TRAILER_SIZE, error, sizeof error)) {
        log_line("load", error);
        return false;
    }
    loaded(trailer, start);
    return true;
}

const uint8_t *cycle_rollback_digests(uint32_t out[4]) {
    const bool ok = make_digests(true);
    for (int i = 0; i < 4; i++) out[i] = ok ? g.digests[i] : 0;
    return ok ? cycle_rollback_save(nullptr) : nullptr;
}

uint32_t cycle_rollback_master_digest() { return make_digests(false) ? g.digests[0] : 0; }

const char *cycle_rollback_part_name(int index) {
    switch (index) {
        case CYCLE_RB_PART_CPU_WRAM: return "cpu_wram";
        case CYCLE_RB_PART_PPU: return "ppu";
        case CYCLE_RB_PART_APU_IO_MODS: return "apu_io_mods";
        default: return "unknown";
    }
}

void cycle_rollback_percentiles(const float *ring, uint64_t count, float *p50, float *p99) {
    *p50 = *p99 = 0;
    size_t n = (size_t)std::min<uint64_t>(count, CYCLE_RB_TIMING_SAMPLES);
    if (!n) return;
    float sorted[CYCLE_RB_TIMING_SAMPLES];
    memcpy(sorted, ring, n * sizeof(float));
    std::sort(sorted, sorted + n);
    *p50 = sorted[(n - 1) / 2];
    *p99 = sorted[(size_t)((double)(n - 1) * 0.99)];
}

void cycle_rollback_timing_line(const char *label) {
    float s50, s99, l50, l99;
    cycle_rollback_percentiles(g.timing[0].samples, g.timing[0].count, &s50, &s99);
    cycle_rollback_percentiles(g.timing[1].samples, g.timing[1].count, &l50, &l99);
    fprintf(stderr,
            "RB_STATE_TIMING %s bytes=%zu saves=%llu loads=%llu save_us p50=%.1f p99=%.1f "
            "load_us p50=%.1f p99=%.1f\n",
            label ? label : "", g.size, (unsigned long long)g.timing[0].count,
            (unsigned long long)g.timing[1].count, s50, s99, l50, l99);
    fflush(stderr);
}

uint64_t cycle_rollback_save_count() { return g.timing[0].count; }
uint64_t cycle_rollback_load_count() { return g.timing[1].count; }

namespace {

// The ring keeps the blob in its packed form (cycle_rollback_pack).
bool snap_capture_into(void *, uint32_t, void **blob, uint64_t *capacity, uint64_t *size) {
    if (!make_blob()) return false;
    if (g.packed_valid || (g.span_count && make_packed())) {
        // The packed form made for the digest is the snapshot: the ring
        // takes its buffer and gives its spare for the next one.
        uint8_t *mine = g.packed;
        const uint64_t room = g.packed_capacity;
        g.packed = (uint8_t *)*blob;
        g.packed_capacity = (size_t)*capacity;
        *blob = mine;
        *capacity = room;
        *size = g.packed_size;
        g.packed_valid = false;
        return true;
    }
    size_t n = 0;
    const uint8_t *current = cycle_rollback_save(&n);
    if (!current || n == 0) return false;
    const size_t room = cycle_rollback_pack_bound(n);
    if (*capacity < room) {
        void *grown = realloc(*blob, room);
        if (!grown) return false;
        *blob = grown;
        *capacity = room;
    }
    *size = cycle_rollback_pack(current, n, (uint8_t *)*blob);
    return true;
}

bool snap_capture(void *user, uint32_t tick, void **blob, uint64_t *size) {
    uint64_t capacity = 0;
    *blob = nullptr;  // a failure leaves it null
    return snap_capture_into(user, tick, blob, &capacity, size);
}

// A packed snapshot is restored through a buffer kept for the program's
// life. With a machine that reads a state as it is made (load_from), only
// the bytes the load checks are unpacked there (a few KB: the registers,
// the chunk heads); the rest, the picture and PRG RAM among them, is
// unpacked straight into the machine, one pass over it instead of two.
// Otherwise the whole blob is unpacked there and loaded from it; the
// buffer's blocks that hold zeros are known (`zeros`, a byte a block): the
// zero runs of one snapshot (work RAM not in use, quiet audio) are mostly
// those of the next, and need not be written again.
struct restore_buffers {
    uint8_t *blob;
    size_t capacity;
    uint8_t *zeros;     // a byte per whole block
    uint32_t *starts;   // the packed index, a word per whole block and one for the tail
    uint32_t *seen;     // per block and the tail: the restore that last unpacked it into `blob`
    uint32_t round;
    const uint8_t *packed;
    size_t size;
};
restore_buffers kept;

bool kept_fits(size_t n) {
    if (kept.capacity >= n) return true;
    free(kept.blob);
    free(kept.zeros);
    free(kept.starts);
    free(kept.seen);
    const size_t blocks = n / CYCLE_RB_PACK_BLOCK + 1;
    kept = restore_buffers{};
    kept.blob = (uint8_t *)malloc(n);
    kept.zeros = (uint8_t *)calloc(blocks, 1);
    kept.starts = (uint32_t *)malloc(blocks * sizeof(uint32_t));
    kept.seen = (uint32_t *)calloc(blocks, sizeof(uint32_t));
    kept.capacity = kept.blob && kept.zeros && kept.starts && kept.seen ? n : 0;
    return kept.capacity != 0;
}

void view_packed(void *, size_t offset, size_t n) {
    if (n == 0) return;
    const size_t last = (offset + n - 1) / CYCLE_RB_PACK_BLOCK;
    for (size_t b = offset / CYCLE_RB_PACK_BLOCK; b <= last; b++) {
        if (kept.seen[b] == kept.round) continue;
        kept.seen[b] = kept.round;
        const size_t at = b * CYCLE_RB_PACK_BLOCK;
        const size_t length = std::min(CYCLE_RB_PACK_BLOCK, kept.size - at);
        kept.zeros[b] = 0;  // the map of the whole unpack: not kept by this one
        cycle_rollback_unpack_range(kept.packed, kept.starts, at, length, kept.blob + at);
    }
}

void copy_packed(void *, size_t offset, size_t n, void *dst) {
    cycle_rollback_unpack_range(kept.packed, kept.starts, offset, n, (uint8_t *)dst);
}

bool load_packed(const uint8_t *packed, size_t packed_size, size_t n) {
    const uint64_t start = now_us();
    if (n < CYCLE_RB_MIN_BLOB || !cycle_rollback_pack_index(packed, packed_size, kept.starts, n / CYCLE_RB_PACK_BLOCK))
        return false;
    if (++kept.round == 0) {
        memset(kept.seen, 0, (n / CYCLE_RB_PACK_BLOCK + 1) * sizeof(uint32_t));
        kept.round = 1;
    }
    kept.packed = packed;
    kept.size = n;
    const cycle_rollback_source source = {nullptr, kept.blob, n - CYCLE_RB_TRAILER_SIZE, view_packed, copy_packed};
    view_packed(nullptr, n - CYCLE_RB_TRAILER_SIZE, CYCLE_RB_TRAILER_SIZE);
    const uint8_t *trailer = kept.blob + n - CYCLE_RB_TRAILER_SIZE;
    bool ok = memcmp(trailer, MARKER, 8) == 0;
    char error[256] = "";
    if (ok && !g.machine->load_from(&source, error, sizeof error)) {
        log_line("load", error);
        ok = false;
    }
    kept.packed = nullptr;
    if (ok) loaded(trailer, start);
    return ok;
}

int snap_restore(void *, uint32_t, const void *blob, uint64_t size) {
    const uint8_t *bytes = (const uint8_t *)blob;
    const size_t n = cycle_rollback_packed_size(bytes, (size_t)size);
    if (n == 0) return cycle_rollback_load(bytes, (size_t)size) ? 1 : 0;
    if (!kept_fits(n)) return 0;
    if (g.machine && g.machine->load_from) return load_packed(bytes, (size_t)size, n) ? 1 : 0;
    if (!cycle_rollback_unpack(bytes, (size_t)size, kept.blob, kept.capacity, kept.zeros)) return 0;
    return cycle_rollback_load(kept.blob, n) ? 1 : 0;
}

}  // namespace

const knet_snap_host cycle_rollback_snap_host = {nullptr, snap_capture, snap_restore, snap_capture_into};
