// A save state taken apart into its header and chunks, edited and put back
// together: how the tests make damaged and foreign states.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The payload's length is not kept here: join() works it out again, so a test may resize a payload
// freely.
struct state_chunk_copy {
    std::string tag;
    std::vector<uint8_t> payload;
};

struct state_parts {
    std::vector<uint8_t> header;  // 32 bytes
    std::vector<state_chunk_copy> chunks;  // "END " included

    // Expects a well-formed state of at least 32 bytes, since chunk lengths are used as read.
    static state_parts split(const std::vector<uint8_t> &state) {
        state_parts p;
        p.header.assign(state.begin(), state.begin() + 32);
        size_t pos = 32;
        while (pos + 8 <= state.size()) {
            state_chunk_copy c;
            c.tag.assign((const char *)state.data() + pos, 4);
            uint32_t n;
            memcpy(&n, state.data() + pos + 4, 4);
            c.payload.assign(state.begin() + pos + 8, state.begin() + pos + 8 + n);
            // A head is 8 bytes (tag, then length), so a 20-byte payload at 32 puts the next head
            // at 60.
            pos += 8 + n;
            p.chunks.push_back(c);
        }
        return p;
    }

    // Writes chunks in their present order, duplicates included, so an unedited well-formed state
    // comes back byte for byte.
    std::vector<uint8_t> join() const {
        std::vector<uint8_t> out = header;
        for (const state_chunk_copy &c : chunks) {
            out.insert(out.end(), c.tag.begin(), c.tag.end());
            const uint32_t n = (uint32_t)c.payload.size();
            const uint8_t *b = (const uint8_t *)&n;
            out.insert(out.end(), b, b + 4);
            out.insert(out.end(), c.payload.begin(), c.payload.end());
        }
        return out;
    }

    // Gives the first match, or null; the pointer goes stale once chunks are added or removed.
    state_chunk_copy *find(const std::string &tag) {
        for (state_chunk_copy &c : chunks)
            if (c.tag == tag) return &c;
        return nullptr;
    }
    void remove(const std::string &tag) {
        for (size_t i = 0; i < chunks.size(); i++)
            if (chunks[i].tag == tag) {
                // Only the first match goes; later duplicates stay.
                chunks.erase(chunks.begin() + (long)i);
                return;
            }
    }
    // Inserts before "END ".
    void add(const std::string &tag, const std::vector<uint8_t> &payload) {
        // Needs a non-empty list whose last chunk is "END "; a tag already present is simply
        // doubled.
        chunks.insert(chunks.end() - 1, state_chunk_copy{tag, payload});
    }
    void set_version(uint32_t v) { memcpy(header.data() + 8, &v, 4); }
};

// A "MOD " payload: the 64-byte name field, then the section's bytes.
inline std::vector<uint8_t> state_mod_payload(const char *name, const std::vector<uint8_t> &bytes) {
    // Zero fill pads the name: "some section" takes 12 bytes and leaves 52 zeros. Names must fit
    // in 64.
    std::vector<uint8_t> p(64 + bytes.size(), 0);
    memcpy(p.data(), name, strlen(name));
    if (!bytes.empty()) memcpy(p.data() + 64, bytes.data(), bytes.size());
    return p;
}
