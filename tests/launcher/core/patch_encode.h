// Test-side patch writers, from the formats' own description: BPS with all
// four actions, IPS and IPS32 with plain and run records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/digest.h"

using bytes = std::vector<uint8_t>;

inline void bps_number(bytes &out, uint64_t v) {
    for (;;) {
        uint8_t x = v & 0x7f;
        v >>= 7;
        if (v == 0) {
            out.push_back(x | 0x80);
            return;
        }
        out.push_back(x);
        --v;
    }
}

inline void put_le32(bytes &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One BPS action as the encoder emits it.
struct bps_action {
    int command;
    uint64_t length;
    int64_t relative;  // source and target copies: the new relative offset
};

// Header, actions and footer; `tail` is appended to the action stream before
// the footer (for malformed patches).
inline bytes bps_from_actions(const bytes &source, const bytes &target, const std::vector<bps_action> &actions,
                              const bytes &literal, const std::string &metadata = "") {
    bytes p = {'B', 'P', 'S', '1'};
    bps_number(p, source.size());
    bps_number(p, target.size());
    bps_number(p, metadata.size());
    p.insert(p.end(), metadata.begin(), metadata.end());
    int64_t source_rel = 0, target_rel = 0;
    size_t lit = 0;
    for (const bps_action &a : actions) {
        bps_number(p, ((a.length - 1) << 2) | uint64_t(a.command));
        if (a.command == 1) {
            p.insert(p.end(), literal.begin() + lit, literal.begin() + lit + a.length);
            lit += a.length;
        } else if (a.command >= 2) {
            int64_t &rel = a.command == 2 ? source_rel : target_rel;
            int64_t d = a.relative - rel;
            bps_number(p, (uint64_t(d < 0 ? -d : d) << 1) | (d < 0 ? 1 : 0));
            rel = a.relative + int64_t(a.length);
        }
    }
    put_le32(p, crc32_buffer(source.data(), source.size()));
    put_le32(p, crc32_buffer(target.data(), target.size()));
    put_le32(p, crc32_buffer(p.data(), p.size()));
    return p;
}

// A greedy encoder: source reads where source and target agree, else the
// longest source or target copy (target copies may overlap what they write),
// else a literal byte.
inline bytes bps_encode(const bytes &source, const bytes &target) {
    std::vector<bps_action> actions;
    bytes literal;
    size_t at = 0;
    auto push_literal = [&](uint8_t b) {
        if (!actions.empty() && actions.back().command == 1) {
            ++actions.back().length;
        } else {
            actions.push_back({1, 1, 0});
        }
        literal.push_back(b);
    };
    while (at < target.size()) {
        size_t same = 0;
        while (at + same < target.size() && at + same < source.size() && source[at + same] == target[at + same])
            ++same;
        if (same >= 4) {
            actions.push_back({0, same, 0});
            at += same;
            continue;
        }
        size_t best = 0, best_at = 0;
        int best_command = 0;
        for (size_t s = 0; s < source.size(); ++s) {
            size_t n = 0;
            while (at + n < target.size() && s + n < source.size() && source[s + n] == target[at + n]) ++n;
            if (n > best) best = n, best_at = s, best_command = 2;
        }
        for (size_t t = 0; t < at; ++t) {
            size_t n = 0;
            while (at + n < target.size() && target[t + n] == target[at + n]) ++n;
            if (n > best) best = n, best_at = t, best_command = 3;
        }
        if (best >= 3) {
            actions.push_back({best_command, best, int64_t(best_at)});
            at += best;
        } else {
            push_literal(target[at++]);
        }
    }
    return bps_from_actions(source, target, actions, literal);
}

inline void put_be(bytes &out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Records for every difference (runs for repeats), growth past the source's
// end included; with `ips32`, 4-byte offsets.
inline bytes ips_encode(const bytes &source, const bytes &target, bool ips32, bool end_marker = true) {
    const std::string magic = ips32 ? "IPS32" : "PATCH";
    bytes p(magic.begin(), magic.end());
    int ob = ips32 ? 4 : 3;
    size_t i = 0;
    while (i < target.size()) {
        if (i < source.size() && source[i] == target[i]) {
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < target.size() && target[i + run] == target[i] && run < 0xffff) ++run;
        if (run >= 4) {
            put_be(p, i, ob);
            put_be(p, 0, 2);
            put_be(p, run, 2);
            p.push_back(target[i]);
            i += run;
            continue;
        }
        size_t n = 0;
        while (i + n < target.size() && n < 0xffff && !(i + n < source.size() && source[i + n] == target[i + n]))
            ++n;
        put_be(p, i, ob);
        put_be(p, n, 2);
        p.insert(p.end(), target.begin() + i, target.begin() + i + n);
        i += n;
    }
    if (end_marker) {
        const std::string m = ips32 ? "EEOF" : "EOF";
        p.insert(p.end(), m.begin(), m.end());
    }
    return p;
}
