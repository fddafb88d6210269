// Digest routines. The CRC table is built on first use; a function-local
// static makes that safe when several threads hash at once.
#include "platform/digest.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// v[0] is the classic byte table; v[k] advances a byte k places further, so
// eight bytes are folded in at once (whole images are hashed in the launcher).
struct crc_table {
    uint32_t v[8][256];
    crc_table() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; n++)
            for (int k = 1; k < 8; k++) v[k][n] = (v[k - 1][n] >> 8) ^ v[0][v[k - 1][n] & 0xFF];
    }
};

const crc_table &tables() {
    static const crc_table t;
    return t;
}

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline void put_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Shared Merkle-Damgard buffering of the two SHA functions.
template <typename S, void (*BLOCK)(S *, const uint8_t *)>
void md_update(S *st, const uint8_t *data, size_t length) {
    if (length == 0) return;
    st->length += length;
    if (st->used) {
        size_t take = 64 - st->used < length ? 64 - st->used : length;
        memcpy(st->buf + st->used, data, take);
        st->used += (uint32_t)take;
        data += take;
        length -= take;
        if (st->used < 64) return;
        BLOCK(st, st->buf);
        st->used = 0;
    }
    for (; length >= 64; data += 64, length -= 64) BLOCK(st, data);
    if (length) memcpy(st->buf, data, length);
    st->used = (uint32_t)length;
}

template <typename S, void (*BLOCK)(S *, const uint8_t *)>
void md_pad(S *st) {
    uint64_t bits = st->length * 8;
    st->buf[st->used++] = 0x80;
    if (st->used > 56) {
        memset(st->buf + st->used, 0, 64 - st->used);
        BLOCK(st, st->buf);
        st->used = 0;
    }
    memset(st->buf + st->used, 0, 56 - st->used);
    for (int i = 0; i < 8; i++) st->buf[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
    BLOCK(st, st->buf);
    st->used = 0;
}

const uint32_t k256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

}  // namespace

uint32_t crc32_update(uint32_t running, const uint8_t *data, size_t length) {
    const crc_table &t = tables();
    uint32_t c = ~running;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint8_t *p = data + i;
        uint32_t lo = c ^ (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        c = t.v[7][lo & 0xFF] ^ t.v[6][(lo >> 8) & 0xFF] ^ t.v[5][(lo >> 16) & 0xFF] ^ t.v[4][lo >> 24] ^
            t.v[3][p[4]] ^ t.v[2][p[5]] ^ t.v[1][p[6]] ^ t.v[0][p[7]];
    }
    for (; i < length; i++) c = t.v[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t crc32_buffer(const uint8_t *data, size_t length) { return crc32_update(0, data, length); }

// ---- SHA-1 -------------------------------------------------------------

void sha1_init(sha1_state *st) {
    static const uint32_t iv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(st->h, iv, sizeof iv);
    st->length = 0;
    st->used = 0;
}

static void sha1_block(sha1_state *st, const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = be32(block + 4 * i);
    for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3], e = st->h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    st->h[0] += a;
    st->h[1] += b;
    st->h[2] += c;
    st->h[3] += d;
    st->h[4] += e;
}

void sha1_update(sha1_state *st, const uint8_t *data, size_t length) {
    md_update<sha1_state, sha1_block>(st, data, length);
}

void sha1_final(sha1_state *st, uint8_t out[20]) {
    md_pad<sha1_state, sha1_block>(st);
    for (int i = 0; i < 5; i++) put_be32(out + 4 * i, st->h[i]);
}

void sha1_digest(const uint8_t *data, size_t length, uint8_t out[20]) {
    sha1_state st;
    sha1_init(&st);
    sha1_update(&st, data, length);
    sha1_final(&st, out);
}

// ---- SHA-256 -----------------------------------------------------------

void sha256_init(sha256_state *st) {
    static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(st->h, iv, sizeof iv);
    st->length = 0;
    st->used = 0;
}

static void sha256_block_plain(sha256_state *st, const uint8_t block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++) w[i] = be32(block + 4 * i);
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = st->h[0], b = st->h[1], c = st->h[2], d = st->h[3];
    uint32_t e = st->h[4], f = st->h[5], g = st->h[6], h = st->h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t s1 = ror(e, 6) ^ ror(e, 11) ^ ror(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + ch + k256[i] + w[i];
        uint32_t s0 = ror(a, 2) ^ ror(a, 13) ^ ror(a, 22);
        uint32_t mj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + mj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    st->h[0] += a;
    st->h[1] += b;
    st->h[2] += c;
    st->h[3] += d;
    st->h[4] += e;
    st->h[5] += f;
    st->h[6] += g;
    st->h[7] += h;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The processor's SHA instructions run a block in about a tenth of the plain
// code's time (the program's own hash, taken at every start, is megabytes).
// The state is kept as ABEF and CDGH lanes while a block runs.
__attribute__((target("sha,sse4.1"))) static void sha256_block_sha_ni(sha256_state *st, const uint8_t block[64]) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bull, 0x0405060700010203ull);
    __m128i dcba = _mm_loadu_si128((const __m128i *)&st->h[0]);
    __m128i hgfe = _mm_loadu_si128((const __m128i *)&st->h[4]);
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i m[4];
    for (int g = 0; g < 16; g++) {
        if (g < 4) m[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(block + 16 * g)), byte_swap);
        __m128i x = _mm_add_epi32(m[g & 3], _mm_loadu_si128((const __m128i *)&k256[4 * g]));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, x);
        // The next group's words, then the start of the one three later's.
        if (g >= 3 && g <= 14) {
            __m128i &next = m[(g + 1) & 3];
            next = _mm_add_epi32(next, _mm_alignr_epi8(m[g & 3], m[(g + 3) & 3], 4));
            next = _mm_sha256msg2_epu32(next, m[g & 3]);
        }
        x = _mm_shuffle_epi32(x, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, x);
        if (g >= 1 && g <= 12) m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], m[g & 3]);
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128((__m128i *)&st->h[0], _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128((__m128i *)&st->h[4], _mm_alignr_epi8(dchg, feba, 8));
}

static bool sha_instructions_present() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;
}
#else
static void sha256_block_sha_ni(sha256_state *st, const uint8_t block[64]) { sha256_block_plain(st, block); }
static bool sha_instructions_present() { return false; }
#endif

static bool &sha256_hardware() {
    static bool on = sha_instructions_present();
    return on;
}

static void sha256_block(sha256_state *st, const uint8_t block[64]) {
    if (sha256_hardware()) sha256_block_sha_ni(st, block);
    else sha256_block_plain(st, block);
}

bool sha256_use_hardware(bool on) {
    sha256_hardware() = on && sha_instructions_present();
    return sha256_hardware();
}

void sha256_update(sha256_state *st, const uint8_t *data, size_t length) {
    md_update<sha256_state, sha256_block>(st, data, length);
}

void sha256_final(sha256_state *st, uint8_t out[32]) {
    md_pad<sha256_state, sha256_block>(st);
    for (int i = 0; i < 8; i++) put_be32(out + 4 * i, st->h[i]);
}

void sha256_digest(const uint8_t *data, size_t length, uint8_t out[32]) {
    sha256_state st;
    sha256_init(&st);
    sha256_update(&st, data, length);
    sha256_final(&st, out);
}

void digest_hex(const uint8_t *digest, size_t length, char *out) {
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[2 * length] = 0;
}

size_t image_data_offset(const uint8_t *data, size_t size) {
    if (size > 16 && memcmp(data, "NES\x1a", 4) == 0) return 16;
    if (size % 1024 == 512) return 512;
    return 0;
}

// ---- State-hash primitives ---------------------------------------------------

static const uint64_t k131_2 = 131ull * 131;
static const uint64_t k131_3 = k131_2 * 131;
static const uint64_t k131_4 = k131_3 * 131;

// Four values a step with the powers of 131: the same value as one by one.
template <typename T>
static uint64_t fold_run(uint64_t f, const T *p, uint64_t len) {
    const T *end = p + len;
    for (; end - p >= 4; p += 4)
        f = f * k131_4 + p[0] * k131_3 + p[1] * k131_2 + p[2] * 131u + p[3];
    for (; p != end; p++) f = cyc_fold_value(f, *p);
    return f;
}

uint64_t cyc_fold_bytes(uint64_t f, const uint8_t *data, uint64_t len) {
    return fold_run(f, data, len);
}

uint64_t cyc_fold_words(uint64_t f, const uint16_t *data, uint64_t len) {
    return fold_run(f, data, len);
}
