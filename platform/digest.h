// CRC-32 (IEEE, reflected, as zlib and PNG use it), SHA-1 and SHA-256, and
// the two primitives every state hash of the machine and the boards is made of.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of a whole buffer.
uint32_t crc32_buffer(const uint8_t *data, size_t length);
// Running CRC: `running` is complemented on entry and on exit, so starting from
// 0 and feeding the data in pieces gives the CRC-32 of the whole.
uint32_t crc32_update(uint32_t running, const uint8_t *data, size_t length);

struct sha1_state {
    uint32_t h[5];
    uint64_t length;  // bytes fed so far
    uint8_t buf[64];
    uint32_t used;
};
void sha1_init(sha1_state *st);
void sha1_update(sha1_state *st, const uint8_t *data, size_t length);
void sha1_final(sha1_state *st, uint8_t out[20]);
void sha1_digest(const uint8_t *data, size_t length, uint8_t out[20]);

struct sha256_state {
    uint32_t h[8];
    uint64_t length;
    uint8_t buf[64];
    uint32_t used;
};
void sha256_init(sha256_state *st);
void sha256_update(sha256_state *st, const uint8_t *data, size_t length);
void sha256_final(sha256_state *st, uint8_t out[32]);
void sha256_digest(const uint8_t *data, size_t length, uint8_t out[32]);
// Whether SHA-256 runs on the processor's SHA instructions where it has them
// (the default); off, the plain code runs. Returns whether they are used.
bool sha256_use_hardware(bool on);

// Lower-case hexadecimal of a digest; `out` holds 2 * length + 1 bytes.
void digest_hex(const uint8_t *digest, size_t length, char *out);

// Where a cartridge image's data starts for its identity: byte 16 in a file
// over 16 bytes that begins with "NES" 0x1A (an iNES header), else byte 512
// when the size is 512 past a multiple of 1024 (a copier header), else 0.
size_t image_data_offset(const uint8_t *data, size_t size);

// ---- State-hash primitives -----------------------------------------------
// h ^ (v + 0x9E3779B97F4A7C15 + (h << 6) + (h >> 2)), wrapping.
inline uint64_t cyc_trace_mix(uint64_t h, uint64_t v) {
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

// One step of the byte fold: f * 131 + x (x need not be a byte).
inline uint64_t cyc_fold_value(uint64_t f, uint64_t x) {
    return f * 131u + x;
}
// Continues the fold f over len bytes; start a new fold with f = 0.
uint64_t cyc_fold_bytes(uint64_t f, const uint8_t *data, uint64_t len);
// The same fold over 16-bit values.
uint64_t cyc_fold_words(uint64_t f, const uint16_t *data, uint64_t len);
