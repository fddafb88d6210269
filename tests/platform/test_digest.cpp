#include "platform/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const uint8_t *bytes(const std::string &s) { return (const uint8_t *)s.data(); }

std::string sha1_hex(const std::string &s) {
    uint8_t d[20];
    char hex[41];
    sha1_digest(bytes(s), s.size(), d);
    digest_hex(d, 20, hex);
    return hex;
}

std::string sha256_hex(const std::string &s) {
    uint8_t d[32];
    char hex[65];
    sha256_digest(bytes(s), s.size(), d);
    digest_hex(d, 32, hex);
    return hex;
}

}  // namespace

TEST(Crc32, published_check_values) {
    EXPECT_EQ(crc32_buffer(bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(crc32_buffer(nullptr, 0), 0u);
    EXPECT_EQ(crc32_buffer(bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(crc32_buffer(bytes("123456789"), 9), 0xCBF43926u);
    std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(crc32_buffer(bytes(fox), fox.size()), 0x414FA339u);
}

TEST(Crc32, running_value_chains_over_pieces) {
    std::string s = "The quick brown fox jumps over the lazy dog";
    uint32_t whole = crc32_buffer(bytes(s), s.size());
    for (size_t cut = 0; cut <= s.size(); cut++) {
        uint32_t r = crc32_update(0, bytes(s), cut);
        r = crc32_update(r, bytes(s) + cut, s.size() - cut);
        EXPECT_EQ(r, whole) << "cut at " << cut;
    }
}

TEST(Crc32, table_is_safe_to_build_from_several_threads) {
    std::vector<std::thread> threads;
    std::vector<uint32_t> results(8);
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&results, i] { results[i] = crc32_buffer(bytes("123456789"), 9); });
    for (auto &t : threads) t.join();
    for (uint32_t r : results) EXPECT_EQ(r, 0xCBF43926u);
}

TEST(Sha, published_vectors) {
    EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha, one_million_a) {
    std::string a(1000000, 'a');
    EXPECT_EQ(sha1_hex(a), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(sha256_hex(a), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Padding edges: the length field fits after 55 bytes but not after 56; 63 and
// 64 fill a block exactly or all but one byte. Each is checked three ways: the
// published digest where one is known, and fed whole versus in odd pieces.
TEST(Sha, padding_edges_and_chunked_equal_one_shot) {
    struct row {
        size_t n;
        const char *sha1, *sha256;
    };
    // Digests of n bytes of 'a'.
    const row rows[] = {
        {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const row &r : rows) {
        std::string s(r.n, 'a');
        EXPECT_EQ(sha1_hex(s), r.sha1) << r.n;
        EXPECT_EQ(sha256_hex(s), r.sha256) << r.n;
        for (size_t piece : {1u, 7u, 63u, 64u, 65u}) {
            sha1_state s1;
            sha256_state s2;
            sha1_init(&s1);
            sha256_init(&s2);
            for (size_t at = 0; at < s.size(); at += piece) {
                size_t n = std::min(piece, s.size() - at);
                sha1_update(&s1, bytes(s) + at, n);
                sha256_update(&s2, bytes(s) + at, n);
            }
            uint8_t d1[20], d2[32], w1[20], w2[32];
            sha1_final(&s1, d1);
            sha256_final(&s2, d2);
            sha1_digest(bytes(s), s.size(), w1);
            sha256_digest(bytes(s), s.size(), w2);
            EXPECT_EQ(memcmp(d1, w1, 20), 0) << r.n << " in pieces of " << piece;
            EXPECT_EQ(memcmp(d2, w2, 32), 0) << r.n << " in pieces of " << piece;
        }
    }
}

// The processor's SHA instructions and the plain code give the same digest
// for every length around the block edges and for a large input fed in odd
// pieces (on a processor without them both runs take the plain code).
TEST(Sha, hardware_and_plain_sha256_agree) {
    std::string data(70000, 0);
    uint32_t x = 12345;
    for (char &c : data) c = (char)((x = x * 1103515245u + 12345u) >> 24);
    auto digest_of = [&](size_t n, size_t piece) {
        sha256_state st;
        sha256_init(&st);
        for (size_t at = 0; at < n; at += piece) sha256_update(&st, bytes(data) + at, std::min(piece, n - at));
        uint8_t d[32];
        sha256_final(&st, d);
        return std::string((const char *)d, 32);
    };
    std::vector<std::string> hardware;
    const bool present = sha256_use_hardware(true);
    for (size_t n = 0; n < 300; n++) hardware.push_back(digest_of(n, n ? n : 1));
    hardware.push_back(digest_of(data.size(), 4099));
    EXPECT_FALSE(sha256_use_hardware(false));
    for (size_t n = 0; n < 300; n++) EXPECT_EQ(digest_of(n, 7), hardware[n]) << n << " bytes";
    EXPECT_EQ(digest_of(data.size(), 64), hardware.back());
    EXPECT_EQ(sha256_use_hardware(true), present);
    printf("SHA instructions %s\n", present ? "present" : "absent: both runs took the plain code");
}
