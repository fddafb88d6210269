// Raw DEFLATE decoder (RFC 1951 block types, bit order, canonical codes and
// tables). Codes are decoded one bit at a time against the per-length counts
// of the canonical table: slow next to a table-driven decoder, but small, and
// package archives are at most 256 MiB expanded.
//
// Contents: bit reader · constant tables · table building · symbol decoding ·
//           blocks (stored, Huffman-coded, dynamic header) · inflate_raw
#include "mods/inflate.h"

#include <cstring>

namespace {

// ---- Bit reader ------------------------------------------------------------
// Input bytes enter above the bits already held, so fields come out least
// significant bit first, as DEFLATE packs them.
struct inflate_bits {
    const uint8_t *in;
    size_t len;
    size_t pos;
    uint64_t buf;
    unsigned count;
};

bool bits_need(inflate_bits *br, unsigned n) {
    while (br->count < n) {
        if (br->pos == br->len) return false;
        br->buf |= (uint64_t)br->in[br->pos++] << br->count;
        br->count += 8;
    }
    return true;
}

// A field of n (at most 32) bits.
bool bits_read(inflate_bits *br, unsigned n, uint32_t *out) {
    if (!bits_need(br, n)) return false;
    *out = (uint32_t)(br->buf & ((1ull << n) - 1));
    br->buf >>= n;
    br->count -= n;
    return true;
}

// ---- Constant tables -------------------------------------------------------
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t dist_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic block sends the code-length code lengths.
const uint8_t clen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

const unsigned END_OF_BLOCK = 256;

}  // namespace

// ---- Table building --------------------------------------------------------
bool inflate_build_table(const uint8_t *lengths, size_t count, inflate_huffman *table) {
    memset(table->counts, 0, sizeof table->counts);
    table->symbols.clear();
    if (count > 0xFFFF) return false;  // more symbols than a count can hold
    for (size_t i = 0; i < count; i++) {
        if (lengths[i] > 15) return false;
        table->counts[lengths[i]]++;
    }
    if (table->counts[0] == count) return false;
    int left = 1;
    for (int len = 1; len <= 15; len++) {
        left = left * 2 - table->counts[len];
        if (left < 0) return false;
    }
    uint32_t offs[16];
    offs[1] = 0;
    for (int len = 1; len < 15; len++) offs[len + 1] = offs[len] + table->counts[len];
    table->symbols.resize(count - table->counts[0]);
    for (size_t i = 0; i < count; i++) {
        if (lengths[i]) table->symbols[offs[lengths[i]]++] = (uint16_t)i;
    }
    return true;
}

namespace {

// ---- Symbol decoding -------------------------------------------------------
// Huffman codes arrive most significant bit first, one bit per step. Returns
// the symbol, or -1 for a code word that no symbol owns or for input that runs
// out. A table without symbols (a dynamic block that sends no distance codes)
// fails at once.
int decode_symbol(inflate_bits *br, const inflate_huffman *t) {
    if (t->symbols.empty()) return -1;
    uint32_t code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; len++) {
        uint32_t bit;
        if (!bits_read(br, 1, &bit)) return -1;
        code |= bit;
        uint32_t n = t->counts[len];
        if (code - first < n) {
            size_t pos = (size_t)index + (code - first);
            return pos < t->symbols.size() ? t->symbols[pos] : -1;
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return -1;
}

// ---- Blocks ----------------------------------------------------------------
bool stored_block(inflate_bits *br, size_t expected, std::vector<uint8_t> &out) {
    unsigned drop = br->count & 7;
    br->buf >>= drop;
    br->count -= drop;
    uint32_t len, nlen;
    if (!bits_read(br, 16, &len) || !bits_read(br, 16, &nlen)) return false;
    if (nlen != (~len & 0xFFFF)) return false;
    if (len > expected - out.size()) return false;
    // The reader now holds whole bytes only: hand those out first, then copy
    // straight from the input.
    while (len && br->count >= 8) {
        out.push_back((uint8_t)br->buf);
        br->buf >>= 8;
        br->count -= 8;
        len--;
    }
    if (len > br->len - br->pos) return false;
    out.insert(out.end(), br->in + br->pos, br->in + br->pos + len);
    br->pos += len;
    return true;
}

bool coded_block(inflate_bits *br, const inflate_huffman *lit, const inflate_huffman *dist,
                 size_t expected, std::vector<uint8_t> &out) {
    for (;;) {
        int sym = decode_symbol(br, lit);
        if (sym < 0) return false;
        if (sym < 256) {
            if (out.size() == expected) return false;
            out.push_back((uint8_t)sym);
            continue;
        }
        if ((unsigned)sym == END_OF_BLOCK) return true;
        sym -= 257;
        if (sym >= 29) return false;
        uint32_t extra;
        if (!bits_read(br, length_extra[sym], &extra)) return false;
        size_t length = length_base[sym] + extra;
        int dsym = decode_symbol(br, dist);
        if (dsym < 0 || dsym >= 30) return false;
        if (!bits_read(br, dist_extra[dsym], &extra)) return false;
        size_t distance = dist_base[dsym] + extra;
        if (distance > out.size() || length > expected - out.size()) return false;
        // One byte at a time: a distance shorter than the length repeats the
        // bytes just written.
        size_t from = out.size() - distance;
        for (size_t i = 0; i < length; i++) out.push_back(out[from + i]);
    }
}

bool fixed_block(inflate_bits *br, size_t expected, std::vector<uint8_t> &out) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    inflate_huffman lit, dist;
    if (!inflate_build_table(lengths, 288, &lit)) return false;
    memset(lengths, 5, 32);
    if (!inflate_build_table(lengths, 32, &dist)) return false;
    return coded_block(br, &lit, &dist, expected, out);
}

bool dynamic_block(inflate_bits *br, size_t expected, std::vector<uint8_t> &out) {
    uint32_t hlit, hdist, hclen;
    if (!bits_read(br, 5, &hlit) || !bits_read(br, 5, &hdist) || !bits_read(br, 4, &hclen))
        return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;

    uint8_t clen[19] = {};
    for (uint32_t i = 0; i < hclen; i++) {
        uint32_t v;
        if (!bits_read(br, 3, &v)) return false;
        clen[clen_order[i]] = (uint8_t)v;
    }
    inflate_huffman clen_table;
    if (!inflate_build_table(clen, 19, &clen_table)) return false;

    uint8_t lengths[288 + 32];
    uint32_t total = hlit + hdist, n = 0;
    while (n < total) {
        int sym = decode_symbol(br, &clen_table);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[n++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat;
        if (sym == 16) {
            if (n == 0) return false;
            value = lengths[n - 1];
            if (!bits_read(br, 2, &repeat)) return false;
            repeat += 3;
        } else if (sym == 17) {
            if (!bits_read(br, 3, &repeat)) return false;
            repeat += 3;
        } else {
            if (!bits_read(br, 7, &repeat)) return false;
            repeat += 11;
        }
        if (repeat > total - n) return false;
        memset(lengths + n, value, repeat);
        n += repeat;
    }

    inflate_huffman lit, dist;
    if (!inflate_build_table(lengths, hlit, &lit)) return false;
    // A block of literals only may send no distance code at all; the empty
    // table then fails only if a length symbol asks for a distance.
    bool any_distance = false;
    for (uint32_t i = 0; i < hdist; i++) any_distance |= lengths[hlit + i] != 0;
    if (any_distance) {
        if (!inflate_build_table(lengths + hlit, hdist, &dist)) return false;
    } else {
        memset(dist.counts, 0, sizeof dist.counts);
        dist.counts[0] = (uint16_t)hdist;
    }
    return coded_block(br, &lit, &dist, expected, out);
}

}  // namespace

// ---- Stream ----------------------------------------------------------------
bool inflate_raw(const uint8_t *in, size_t in_len, size_t expected, std::vector<uint8_t> &out) {
    out.clear();
    out.reserve(expected);
    inflate_bits br = {in, in_len, 0, 0, 0};
    for (;;) {
        uint32_t final_block, type;
        if (!bits_read(&br, 1, &final_block) || !bits_read(&br, 2, &type)) return false;
        bool ok;
        switch (type) {
            case 0:
                ok = stored_block(&br, expected, out);
                break;
            case 1:
                ok = fixed_block(&br, expected, out);
                break;
            case 2:
                ok = dynamic_block(&br, expected, out);
                break;
            default:
                ok = false;
                break;
        }
        if (!ok) return false;
        if (final_block) return out.size() == expected;
    }
}
