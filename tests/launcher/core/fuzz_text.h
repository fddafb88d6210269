// Seeded text mutations for the fuzz loops over the launcher's file readers:
// seed files changed by lines of the format's own vocabulary, random lines,
// long lines, case changes, byte flips, CRs, deletions and copies.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz_text {

struct rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n ? (size_t)(next() % n) : 0; }
    bool chance(int percent) { return below(100) < (size_t)percent; }
};

inline const char alphabet[] = "[]=#;,.:+-_ \t\r\x01\x7f\xe2\x80\x94" "aAzZ019 xyK";

inline std::string random_text(rng &r, size_t max_len) {
    std::string s;
    size_t n = r.below(max_len + 1);
    for (size_t i = 0; i < n; i++) s += alphabet[r.below(sizeof alphabet - 1)];
    return s;
}

inline std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// A seed file with a few mutations: lines from the format's own vocabulary,
// random lines, long lines, case changes, byte flips, CRs, deletions and copies.
inline std::string mutate(rng &r, const std::string &seed, const std::vector<std::string> &vocabulary) {
    std::vector<std::string> lines = split(seed);
    int count = 1 + (int)r.below(10);
    for (int m = 0; m < count; m++) {
        size_t at = r.below(lines.size() + 1);
        switch (r.below(10)) {
        case 0:
        case 1: lines.insert(lines.begin() + at, vocabulary[r.below(vocabulary.size())]); break;
        case 2: lines.insert(lines.begin() + at, random_text(r, 40)); break;
        case 3:
            if (!lines.empty()) lines.erase(lines.begin() + r.below(lines.size()));
            break;
        case 4:
            if (!lines.empty()) lines.insert(lines.begin() + at, lines[r.below(lines.size())]);
            break;
        case 5:
            if (!lines.empty()) {
                std::string &l = lines[r.below(lines.size())];
                if (!l.empty()) l[r.below(l.size())] = (char)r.below(256);
            }
            break;
        case 6:
            if (!lines.empty()) {
                std::string &l = lines[r.below(lines.size())];
                for (char &c : l)
                    if (r.chance(50)) c = (char)toupper((unsigned char)c);
            }
            break;
        case 7:
            if (!lines.empty()) lines[r.below(lines.size())] += '\r';
            break;
        case 8: {
            std::string l = vocabulary[r.below(vocabulary.size())];
            l += std::string(250 + r.below(1800), r.chance(50) ? ' ' : 'q');
            lines.insert(lines.begin() + at, l);
            break;
        }
        default:
            if (!lines.empty()) {
                std::string &l = lines[r.below(lines.size())];
                l.insert(r.below(l.size() + 1), random_text(r, 4));
            }
            break;
        }
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
        out += lines[i];
        if (i + 1 < lines.size() || r.chance(70)) out += '\n';
    }
    return out;
}

// The input of a failing round, with long runs shortened and odd bytes shown.
inline std::string shown(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        size_t run = 1;
        while (i + run < text.size() && text[i + run] == text[i]) run++;
        if (run > 8) {
            out += '<';
            out += std::to_string(run);
            out += " x '";
            out += text[i];
            out += "'>";
            i += run - 1;
            continue;
        }
        unsigned char c = (unsigned char)text[i];
        char buf[8];
        if (c == '\n' || (c >= 0x20 && c < 0x7f)) out += (char)c;
        else snprintf(buf, sizeof buf, "\\x%02x", c), out += buf;
    }
    return out;
}

template <class F>
void fuzz(uint64_t seed, int rounds, const std::vector<std::string> &seeds,
          const std::vector<std::string> &vocabulary, F check) {
    rng r{seed};
    for (int i = 0; i < rounds; i++) {
        std::string text = mutate(r, seeds[r.below(seeds.size())], vocabulary);
        int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        check(text);
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before) {
            ADD_FAILURE() << "round " << i << " input:\n" << shown(text);
            return;
        }
    }
}

}  // namespace fuzz_text
