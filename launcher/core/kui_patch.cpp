// BPS, IPS and IPS32 patchers.
#include "launcher/core/kui_patch.h"

#include <cstdlib>
#include <cstring>

#include "platform/digest.h"

namespace {

// Applies a ROM patch held in memory to a source buffer and hands back a newly allocated target.
// kui_apply_rom_patch looks at the leading bytes and passes its arguments on to the BPS or the IPS
// function. The BPS path verifies checksums, allocates the declared size once and lets bps_decode
// fill it while a bps_reader walks the patch. The IPS path copies the source and lays records over
// it, with growing_buffer enlarging the copy as offsets demand. Both set the caller's outputs as
// their last step, so a failure part way only has to free the working buffer.
uint32_t read_le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// ---- BPS

struct bps_reader {
    const uint8_t *patch;
    size_t pos;
    size_t end;  // the footer's first byte

    // A BPS number: seven bits a byte, lowest group first, the top bit on the
    // last byte; every continuation adds the next power of 128, so each value
    // has exactly one encoding.
    bool number(uint64_t &value) {
        uint64_t data = 0, shift = 1;
        for (;;) {
            if (pos >= end) return false;
            uint8_t x = patch[pos++];
            uint64_t part;
            // Both the product and the sum are checked, so a long run of continuation bytes fails
            // instead of wrapping to a small value that would pass later range checks.
            if (__builtin_mul_overflow(uint64_t(x & 0x7f), shift, &part) ||
                __builtin_add_overflow(data, part, &data))
                return false;
            if (x & 0x80) break;
            // The bytes 00 80 show the added power: the first contributes 0, then shift becomes
            // 128 and is added, and the last contributes 0, giving 128. Without the addition they
            // would be a second spelling of 0.
            if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(data, shift, &data))
                return false;
        }
        value = data;
        return true;
    }
};

// Moves a relative offset by an encoded delta (lowest bit: negative), keeping
// it within 0..limit.
bool move_offset(uint64_t &offset, uint64_t encoded, uint64_t limit) {
    // An encoded 5 is binary 101: the low bit makes it negative and the rest is 2, so the offset
    // moves back by two. An encoded 4 moves it forward by two.
    uint64_t delta = encoded >> 1;
    if (encoded & 1) {
        if (delta > offset) return false;
        offset -= delta;
    } else {
        // Testing delta against limit first keeps `limit - delta` from wrapping below zero.
        if (delta > limit || offset > limit - delta) return false;
        offset += delta;
    }
    return true;
}

// Fills `out`, which must hold target_size bytes, by running actions until the output is full.
// Each action is checked against the room left in the output and in whatever it reads from before
// a byte is copied. The two relative offsets persist between actions and start at 0. On false the
// output is partly written and the caller must discard it.
bool bps_decode(const uint8_t *source, size_t source_size, bps_reader &r, uint8_t *out, uint64_t target_size) {
    uint64_t at = 0, source_rel = 0, target_rel = 0;
    while (at < target_size) {
        uint64_t action;
        if (!r.number(action)) return false;
        // The low two bits select the command and the rest is the length less one, so no action is
        // empty and the loop always advances. Action 13 is 3 * 4 + 1: command 1 with length 4.
        uint64_t command = action & 3, length = (action >> 2) + 1;
        if (length > target_size - at) return false;
        switch (command) {
        case 0:  // source read, at the output position
            if (at > source_size || length > source_size - at) return false;
            memcpy(out + at, source + at, length);
            break;
        case 1:  // target read, from the patch
            if (length > r.end - r.pos) return false;
            memcpy(out + at, r.patch + r.pos, length);
            r.pos += length;
            break;
        case 2: {  // source copy
            uint64_t encoded;
            if (!r.number(encoded) || !move_offset(source_rel, encoded, source_size)) return false;
            if (source_rel >= source_size || length > source_size - source_rel) return false;
            memcpy(out + at, source + source_rel, length);
            source_rel += length;
            break;
        }
        default: {  // target copy: byte by byte, so an overlap repeats a pattern
            uint64_t encoded;
            if (!r.number(encoded) || !move_offset(target_rel, encoded, at)) return false;
            // The copy may start only at a byte already written, so this command cannot be the
            // first one. Its length may still run past `at`, because the loop writes those bytes
            // before it reaches them.
            if (target_rel >= at) return false;
            // With "AB" written, target_rel 0 and length 4, this appends "ABAB". memcpy must not
            // replace the loop, since the ranges can overlap.
            for (uint64_t i = 0; i < length; ++i) out[at + i] = out[target_rel + i];
            target_rel += length;
            break;
        }
        }
        at += length;
    }
    return true;
}

// ---- IPS

struct growing_buffer {
    // Has no destructor: whoever holds it frees `data` or passes it on. `size` counts the bytes
    // that belong to the output and `capacity` the bytes allocated.
    uint8_t *data = nullptr;
    size_t size = 0, capacity = 0;

    // Makes room for `end` bytes; bytes between the old size and `end` are
    // zero.
    bool extend_to(uint64_t end) {
        if (end > kui_patch_max_output) return false;
        if (end > capacity) {
            // Doubling from 0 would never end, hence the starting value. Needing 10000 bytes with
            // a capacity of 4096 goes through 8192 to 16384.
            size_t cap = capacity ? capacity : 4096;
            while (cap < end) cap *= 2;
            // Doubling can overshoot the limit; the clamped capacity still holds `end`, which was
            // checked against the same limit above.
            if (cap > kui_patch_max_output) cap = kui_patch_max_output;
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and `data` must still point to it for the caller to free.
            auto *grown = static_cast<uint8_t *>(realloc(data, cap));
            if (!grown) return false;
            data = grown;
            capacity = cap;
        }
        if (end > size) {
            memset(data + size, 0, end - size);
            size = end;
        }
        return true;
    }
};

uint64_t read_be_bytes(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

bool kui_apply_bps_patch(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **target, size_t *target_size) {
    // The shortest patch that can pass has 19 bytes: 4 of magic, three one-byte numbers and the
    // 12-byte footer. A null source is accepted only with size 0.
    if (!target || !target_size || (!source && source_size) || !patch || patch_size <= 18 ||
        memcmp(patch, "BPS1", 4) != 0)
        return false;
    // The footer holds three little-endian CRC-32 values: source, target, then the patch itself.
    // The last one covers everything before its own four bytes, including the other two.
    const uint8_t *footer = patch + patch_size - 12;
    // Both checksums before anything is decoded: a patch for another source
    // never starts.
    if (read_le32(footer + 8) != crc32_buffer(patch, patch_size - 4)) return false;
    if (read_le32(footer) != crc32_buffer(source, source_size)) return false;
    bps_reader r{patch, 4, patch_size - 12};
    uint64_t declared_source, declared_target, metadata;
    if (!r.number(declared_source) || !r.number(declared_target) || !r.number(metadata)) return false;
    if (declared_source != source_size || metadata > r.end - r.pos) return false;
    r.pos += metadata;
    if (declared_target > kui_patch_max_output) return false;
    // malloc(0) may return null, which would look like running out of memory, so an empty target
    // still gets one byte.
    auto *out = static_cast<uint8_t *>(malloc(declared_target ? declared_target : 1));
    if (!out) return false;
    // Success needs all three: a full output, an action stream used up exactly to the footer, and
    // a matching target checksum.
    if (!bps_decode(source, source_size, r, out, declared_target) || r.pos != r.end ||
        read_le32(footer + 4) != crc32_buffer(out, declared_target)) {
        free(out);
        return false;
    }
    *target = out;
    *target_size = declared_target;
    return true;
}

bool kui_apply_ips_patch(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **target, size_t *target_size) {
    if (!target || !target_size || (!source && source_size) || !patch || patch_size <= 4) return false;
    int offset_bytes;
    const char *marker;
    if (memcmp(patch, "PATCH", 5) == 0) {
        offset_bytes = 3;
        marker = "EOF";
    } else if (memcmp(patch, "IPS32", 5) == 0) {
        offset_bytes = 4;
        marker = "EEOF";
    } else {
        return false;
    }
    // The least accepted length is the magic plus one offset field: 8 bytes for IPS, 9 for IPS32.
    if (patch_size < size_t(5 + offset_bytes)) return false;
    if (source_size > kui_patch_max_output) return false;
    growing_buffer out;
    out.capacity = source_size ? source_size : 4096;
    out.data = static_cast<uint8_t *>(malloc(out.capacity));
    if (!out.data) return false;
    if (source_size) memcpy(out.data, source, source_size);
    out.size = source_size;

    size_t pos = 5;
    const size_t marker_len = strlen(marker);
    bool ok = true;
    // Each length is tested before pos moves past it, so pos never exceeds patch_size and
    // `patch_size - pos` cannot wrap. The end marker is tested first because the same bytes would
    // otherwise be read as an offset.
    for (;;) {
        if (patch_size - pos >= marker_len && memcmp(patch + pos, marker, marker_len) == 0) break;
        // A patch that ends on a record boundary is complete without its marker.
        if (patch_size - pos < size_t(offset_bytes)) break;
        uint64_t offset = read_be_bytes(patch + pos, offset_bytes);
        pos += offset_bytes;
        if (patch_size - pos < 2) {
            ok = false;
            break;
        }
        uint64_t size = read_be_bytes(patch + pos, 2);
        pos += 2;
        if (size > 0) {
            // The sum is 64-bit, so even the highest IPS32 offset plus 65535 does not wrap before
            // extend_to compares it with the limit.
            if (patch_size - pos < size || !out.extend_to(offset + size)) {
                ok = false;
                break;
            }
            memcpy(out.data + offset, patch + pos, size);
            pos += size;
        } else {
            // Size 0 marks a run: two bytes of count and one fill byte. The bytes 00 00 00 05 FF
            // write FF five times.
            if (patch_size - pos < 3) {
                ok = false;
                break;
            }
            uint64_t run = read_be_bytes(patch + pos, 2);
            uint8_t fill = patch[pos + 2];
            pos += 3;
            // A run of length 0 still extends the output to its offset.
            if (!out.extend_to(offset + run)) {
                ok = false;
                break;
            }
            memset(out.data + offset, fill, run);
        }
    }
    if (!ok) {
        free(out.data);
        return false;
    }
    *target = out.data;
    *target_size = out.size;
    return true;
}

bool kui_apply_rom_patch(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **target, size_t *target_size) {
    if (!patch || patch_size <= 3) return false;
    // The five-byte comparisons need patch_size above 4; the BPS magic has only four bytes and is
    // covered by the check before.
    if (patch_size > 4 && (memcmp(patch, "PATCH", 5) == 0 || memcmp(patch, "IPS32", 5) == 0))
        return kui_apply_ips_patch(source, source_size, patch, patch_size, target, target_size);
    if (memcmp(patch, "BPS1", 4) == 0)
        return kui_apply_bps_patch(source, source_size, patch, patch_size, target, target_size);
    // Data with no known magic also comes here and is refused by the magic test inside
    // kui_apply_ips_patch.
    return kui_apply_ips_patch(source, source_size, patch, patch_size, target, target_size);
}
