#include "mods/inflate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/mods/archive_kit.h"

namespace {

using bytes = std::vector<uint8_t>;

bool inflate(const bytes &in, size_t expected, bytes &out) {
    return inflate_raw(in.data(), in.size(), expected, out);
}

std::string inflate_text(const bytes &in, size_t expected) {
    bytes out;
    if (!inflate(in, expected, out)) return "<failed>";
    return std::string(out.begin(), out.end());
}

// A final fixed block written by `body`, which gets the two fixed codes.
template <typename F>
bytes fixed_stream(F body) {
    kit_code lit = kit_fixed_literals(), dist = kit_fixed_distances();
    kit_bits w;
    w.put(1, 1);
    w.put(1, 2);
    body(w, lit, dist);
    return w.finish();
}

void put_text(kit_bits &w, const kit_code &lit, const std::string &s) {
    for (unsigned char c : s) lit.put(w, c);
}

// Literal/length lengths with the given symbols set, 257 + extra entries long.
std::vector<uint8_t> lit_lengths(std::initializer_list<std::pair<int, int>> set,
                                 size_t count = 257) {
    std::vector<uint8_t> l(count, 0);
    for (auto [sym, len] : set) l[sym] = (uint8_t)len;
    return l;
}

}  // namespace

// ---- Tables ---------------------------------------------------------------
TEST(InflateTable, orders_symbols_canonically_by_length_then_value) {
    // RFC 1951's example alphabet ABCDEFGH with lengths (3, 3, 3, 3, 3, 2, 4, 4).
    const uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};
    inflate_huffman t;
    ASSERT_TRUE(inflate_build_table(lengths, 8, &t));
    EXPECT_EQ(t.counts[0], 0);
    EXPECT_EQ(t.counts[2], 1);
    EXPECT_EQ(t.counts[3], 5);
    EXPECT_EQ(t.counts[4], 2);
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
}

TEST(InflateTable, refuses_empty_oversubscribed_and_overlong_sets_but_takes_incomplete_ones) {
    struct row {
        std::vector<uint8_t> lengths;
        bool ok;
    } rows[] = {
        {{0, 0, 0}, false},        // no code at all
        {{1, 1, 1}, false},        // three one-bit codes
        {{2, 2, 2, 2, 2}, false},  // five two-bit codes
        {{16, 1}, false},          // longer than 15 bits
        {{1}, true},               // one code, half the space unused
        {{0, 2, 0, 3}, true},      // incomplete
        {{1, 1}, true},            // complete
        {{15, 15}, true},
    };
    for (const row &r : rows) {
        inflate_huffman t;
        EXPECT_EQ(inflate_build_table(r.lengths.data(), r.lengths.size(), &t), r.ok)
            << ::testing::PrintToString(r.lengths);
    }
}

// ---- Hand-derived streams ---------------------------------------------------
TEST(Inflate, decodes_hand_derived_fixed_and_stored_streams) {
    // BFINAL 1, BTYPE 01, end of block: bits 1 10 0000000.
    EXPECT_EQ(inflate_text({0x03, 0x00}, 0), "");
    // 'a' is 0x30 + 0x61 in 8 bits: bits 1 10 10010001 0000000.
    EXPECT_EQ(inflate_text({0x4B, 0x04, 0x00}, 1), "a");
    // Stored final block, LEN 3, NLEN 0xFFFC.
    EXPECT_EQ(inflate_text({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 3), "abc");
    EXPECT_EQ(inflate_text({0x01, 0x00, 0x00, 0xFF, 0xFF}, 0), "");
}

TEST(Inflate, refuses_malformed_streams) {
    struct row {
        const char *what;
        bytes in;
        size_t expected;
    } rows[] = {
        {"empty input", {}, 0},
        {"block type 3", {0x07, 0x00}, 0},
        {"NLEN not the inverse of LEN", {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'}, 3},
        {"stored bytes missing", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}, 3},
        {"stored block longer than expected", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 2},
        {"final block short of expected", {0x4B, 0x04, 0x00}, 2},
        {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}, 0},
        {"stream cut inside a code", {0x4B}, 1},
    };
    for (const row &r : rows) {
        bytes out;
        EXPECT_FALSE(inflate(r.in, r.expected, out)) << r.what;
    }
}

TEST(Inflate, ignores_bytes_after_the_final_block) {
    EXPECT_EQ(inflate_text({0x4B, 0x04, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}, 1), "a");
}

TEST(Inflate, output_past_the_expected_size_fails_at_once) {
    bytes in = fixed_stream([](kit_bits &w, const kit_code &lit, const kit_code &dist) {
        put_text(w, lit, "abcd");
        kit_put_match(w, lit, dist, 10, 4);
        lit.put(w, 256);
    });
    EXPECT_EQ(inflate_text(in, 14), "abcdabcdabcdab");
    bytes out;
    EXPECT_FALSE(inflate(in, 3, out));  // a literal one past
    EXPECT_EQ(out.size(), 3u);
    EXPECT_FALSE(inflate(in, 13, out));  // a copy one past: nothing of it is written
    EXPECT_EQ(out.size(), 4u);
}

TEST(Inflate, distance_may_reach_the_first_byte_and_no_further) {
    auto stream = [](unsigned distance) {
        return fixed_stream([distance](kit_bits &w, const kit_code &lit, const kit_code &dist) {
            put_text(w, lit, "xyz");
            kit_put_match(w, lit, dist, 3, distance);
            lit.put(w, 256);
        });
    };
    EXPECT_EQ(inflate_text(stream(3), 6), "xyzxyz");
    EXPECT_EQ(inflate_text(stream(4), 6), "<failed>");
}

TEST(Inflate, distance_one_length_258_repeats_the_last_byte) {
    bytes in = fixed_stream([](kit_bits &w, const kit_code &lit, const kit_code &dist) {
        put_text(w, lit, "q");
        kit_put_match(w, lit, dist, 258, 1);
        lit.put(w, 256);
    });
    EXPECT_EQ(inflate_text(in, 259), std::string(259, 'q'));
}

TEST(Inflate, fixed_block_symbols_without_meaning_fail) {
    for (unsigned sym : {286u, 287u}) {
        bytes in = fixed_stream([sym](kit_bits &w, const kit_code &lit, const kit_code &) {
            put_text(w, lit, "a");
            lit.put(w, sym);
            lit.put(w, 256);
        });
        EXPECT_EQ(inflate_text(in, 1), "<failed>") << sym;
    }
    for (unsigned dsym : {30u, 31u}) {
        bytes in = fixed_stream([dsym](kit_bits &w, const kit_code &lit, const kit_code &dist) {
            put_text(w, lit, "a");
            lit.put(w, 257);  // length 3
            dist.put(w, dsym);
            lit.put(w, 256);
        });
        EXPECT_EQ(inflate_text(in, 4), "<failed>") << dsym;
    }
}

TEST(Inflate, stored_and_coded_blocks_chain_and_refer_back_across_blocks) {
    kit_code lit = kit_fixed_literals(), dist = kit_fixed_distances();
    kit_bits w;
    w.put(0, 1);  // stored, not final
    w.put(0, 2);
    w.align();
    w.put(5, 16);
    w.put(0xFFFF ^ 5, 16);
    for (char c : std::string("hello")) w.put((uint8_t)c, 8);
    w.put(1, 1);  // fixed, final
    w.put(1, 2);
    kit_put_match(w, lit, dist, 5, 5);
    lit.put(w, 256);
    EXPECT_EQ(inflate_text(w.finish(), 10), "hellohello");
}

// ---- Dynamic blocks -----------------------------------------------------------
TEST(InflateDynamic, decodes_a_block_with_its_own_codes) {
    // 'a' 1 bit, 'b' 2 bits, end and length 3 three bits; distance 2 one bit.
    auto lit = lit_lengths({{'a', 1}, {'b', 2}, {256, 3}, {257, 3}}, 258);
    std::vector<uint8_t> dl = {2, 2, 1};
    kit_code lc = kit_make_code(lit), dc = kit_make_code(dl);
    kit_bits w;
    w.put(1, 1);
    w.put(2, 2);
    kit_put_dynamic_header(w, lit, dl);
    lc.put(w, 'a');
    lc.put(w, 'b');
    lc.put(w, 257);  // length 3 ...
    dc.put(w, 1);    // ... distance 2
    lc.put(w, 256);
    EXPECT_EQ(inflate_text(w.finish(), 5), "ababa");
}

TEST(InflateDynamic, block_without_distance_codes_decodes_literals) {
    // A block of literals only may declare its one distance length as 0.
    auto lit = lit_lengths({{'a', 1}, {256, 1}});
    for (size_t hdist : {1, 2, 32}) {
        kit_code lc = kit_make_code(lit);
        kit_bits w;
        w.put(1, 1);
        w.put(2, 2);
        kit_put_dynamic_header(w, lit, std::vector<uint8_t>(hdist, 0));
        lc.put(w, 'a');
        lc.put(w, 'a');
        lc.put(w, 256);
        EXPECT_EQ(inflate_text(w.finish(), 2), "aa") << hdist;
    }
}

TEST(InflateDynamic, block_without_distance_codes_fails_when_a_length_needs_one) {
    auto lit = lit_lengths({{'a', 1}, {256, 2}, {257, 2}}, 258);
    kit_code lc = kit_make_code(lit);
    kit_bits w;
    w.put(1, 1);
    w.put(2, 2);
    kit_put_dynamic_header(w, lit, {0});
    lc.put(w, 'a');
    lc.put(w, 257);
    w.put(0, 16);  // whatever would follow
    EXPECT_EQ(inflate_text(w.finish(), 4), "<failed>");
}

TEST(InflateDynamic, incomplete_code_works_until_an_unowned_code_word_appears) {
    // 'a' = 0 and end = 10: the code word 11 belongs to no symbol.
    auto lit = lit_lengths({{'a', 1}, {256, 2}});
    kit_code lc = kit_make_code(lit);
    auto stream = [&](bool stray) {
        kit_bits w;
        w.put(1, 1);
        w.put(2, 2);
        kit_put_dynamic_header(w, lit, {1});
        lc.put(w, 'a');
        if (stray) w.put_code(3, 2);
        lc.put(w, 256);
        return w.finish();
    };
    EXPECT_EQ(inflate_text(stream(false), 1), "a");
    EXPECT_EQ(inflate_text(stream(true), 1), "<failed>");
}

namespace {

// A dynamic block header with a hand-chosen code-length code: `clen` maps
// code-length symbols to their lengths; `seq` holds (symbol, extra value)
// pairs, the extra value written in the bits that symbol takes.
bytes dynamic_with_sequence(unsigned hlit, unsigned hdist,
                            std::vector<std::pair<int, int>> clen_set,
                            std::vector<std::pair<int, int>> seq, std::vector<int> body) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> clen(19, 0);
    for (auto [s, l] : clen_set) clen[s] = (uint8_t)l;
    kit_code cc = kit_make_code(clen);
    kit_bits w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(hlit - 257, 5);
    w.put(hdist - 1, 5);
    w.put(19 - 4, 4);
    for (int i = 0; i < 19; i++) w.put(clen[order[i]], 3);
    std::vector<uint8_t> lengths;
    for (auto [sym, extra] : seq) {
        cc.put(w, sym);
        if (sym == 16) w.put(extra, 2);
        if (sym == 17) w.put(extra, 3);
        if (sym == 18) w.put(extra, 7);
        if (sym < 16)
            lengths.push_back((uint8_t)sym);
        else {
            unsigned n = sym == 16 ? 3 + extra : sym == 17 ? 3 + extra : 11 + extra;
            uint8_t v = sym == 16 && !lengths.empty() ? lengths.back() : 0;
            lengths.insert(lengths.end(), n, v);
        }
    }
    if (!body.empty() && lengths.size() >= hlit) {
        kit_code lc = kit_make_code(std::vector<uint8_t>(lengths.begin(), lengths.begin() + hlit));
        for (int s : body) lc.put(w, s);
    }
    return w.finish();
}

const std::vector<std::pair<int, int>> CLEN_ALL = {{0, 3},  {1, 3},  {2, 3},
                                                   {16, 3}, {17, 3}, {18, 3}};

}  // namespace

TEST(InflateDynamic, repeats_may_run_on_from_literal_into_distance_lengths) {
    // 0..96 zero, 'a' = 1, 98..255 zero, end = 1, then three zeros that cover
    // literal 257 and distances 0 and 1, and distance 2 = 1.
    bytes in = dynamic_with_sequence(
        258, 3, CLEN_ALL,
        {{18, 97 - 11}, {1, 0}, {18, 127}, {18, 20 - 11}, {1, 0}, {17, 0}, {1, 0}},
        {'a', 'a', 256});
    EXPECT_EQ(inflate_text(in, 2), "aa");
}

TEST(InflateDynamic, repeat_of_previous_length_first_in_a_block_fails) {
    bytes in = dynamic_with_sequence(257, 1, CLEN_ALL, {{16, 0}, {18, 127}, {18, 127}}, {});
    EXPECT_EQ(inflate_text(in, 0), "<failed>");
    // After a length the same repeat is fine: distance lengths 2, then 2 three times.
    bytes ok = dynamic_with_sequence(
        257, 4, CLEN_ALL,
        {{18, 97 - 11}, {1, 0}, {18, 127}, {18, 20 - 11}, {1, 0}, {2, 0}, {16, 0}}, {'a', 256});
    EXPECT_EQ(inflate_text(ok, 1), "a");
}

TEST(InflateDynamic, repeat_past_the_declared_count_fails) {
    // 257 + 1 lengths declared; 138 + 138 zeros pass them.
    bytes in = dynamic_with_sequence(257, 1, CLEN_ALL, {{18, 127}, {18, 127}}, {});
    EXPECT_EQ(inflate_text(in, 0), "<failed>");
}

TEST(InflateDynamic, all_zero_literal_or_code_length_codes_fail) {
    // Literal/length lengths all zero.
    bytes lit_zero = dynamic_with_sequence(257, 1, CLEN_ALL, {{18, 127}, {18, 108}, {1, 0}}, {});
    EXPECT_EQ(inflate_text(lit_zero, 0), "<failed>");
    // No code-length code at all.
    kit_bits w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);
    w.put(0, 5);
    w.put(15, 4);
    for (int i = 0; i < 19; i++) w.put(0, 3);
    w.put(0, 16);
    EXPECT_EQ(inflate_text(w.finish(), 0), "<failed>");
}

// ---- Round trips against zlib -------------------------------------------------
TEST(InflateRoundTrip, decodes_every_zlib_level_strategy_window_and_flush) {
    std::string python = kit_find_tool("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed: zlib round trips skipped";
    kit_temp_dir dir;
    std::string script = std::string(TOBRIN_TEST_SOURCE) + "/deflate_vectors.py";
    ASSERT_EQ(kit_run(kit_quote(python) + " " + kit_quote(script) + " " + kit_quote(dir.path)), 0);

    int decoded = 0, refused = 0;
    for (const auto &f : std::filesystem::directory_iterator(dir.path)) {
        std::string path = f.path().string();
        std::string stem = path.substr(0, path.size() - f.path().extension().string().size());
        std::string ext = f.path().extension().string();
        if (ext != ".z" && ext != ".bad") continue;
        std::string original = kit_read_text(stem + ".in");
        bytes in = kit_bytes(kit_read_text(path));
        bytes out;
        bool ok = inflate(in, original.size(), out);
        if (ext == ".z") {
            EXPECT_TRUE(ok) << path;
            EXPECT_TRUE(std::string(out.begin(), out.end()) == original) << path;
            // One byte more or less than the true size is refused.
            EXPECT_FALSE(inflate(in, original.size() + 1, out)) << path;
            if (!original.empty()) {
                EXPECT_FALSE(inflate(in, original.size() - 1, out)) << path;
            }
            decoded++;
        } else {
            EXPECT_FALSE(ok) << path;
            refused++;
        }
    }
    EXPECT_GE(decoded, 200);
    EXPECT_EQ(refused, 1);
}
