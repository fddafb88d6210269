// Raw DEFLATE decoding (no zlib or gzip wrapper) into a buffer whose final
// size is known in advance: the ZIP reader hands over one entry's compressed
// bytes together with the uncompressed size from its central directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One canonical Huffman code, kept as the count of codes per length and the
// symbols in canonical order (by length, then by symbol value).
struct inflate_huffman {
    uint16_t counts[16];  // counts[0] counts the symbols without a code
    std::vector<uint16_t> symbols;
};

// Builds `table` from one code length per symbol. Fails on a length above 15,
// on a set with no code at all and on an over-subscribed set; an incomplete set
// is accepted (its unused code words fail when they are met).
bool inflate_build_table(const uint8_t *lengths, size_t count, inflate_huffman *table);

// Decodes `in` into `out`, which must come out at exactly `expected` bytes.
// `out` is emptied and reserved at `expected` first; on failure it holds a
// partial result for the caller to discard. Input after the final block is
// ignored.
bool inflate_raw(const uint8_t *in, size_t in_len, size_t expected, std::vector<uint8_t> &out);
