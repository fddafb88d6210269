// BPS, IPS and IPS32 patchers: format edge cases as fixtures, round trips of
// seeded random pairs through the test-side writers, refusals of patches
// that ask for huge targets, and a bounded mutation loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "launcher/core/kui_patch.h"
#include "patch_encode.h"

namespace {

using acts = std::vector<bps_action>;

bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }

// Applies a patch; "<refused>" on false, after checking that the outputs
// were left alone.
std::string patched(const bytes &source, const bytes &patch) {
    uint8_t *out = reinterpret_cast<uint8_t *>(0x1);
    size_t size = 12345;
    if (!kui_apply_rom_patch(source.data(), source.size(), patch.data(), patch.size(), &out, &size)) {
        EXPECT_EQ(out, reinterpret_cast<uint8_t *>(0x1));
        EXPECT_EQ(size, 12345u);
        return "<refused>";
    }
    std::string r(reinterpret_cast<char *>(out), size);
    free(out);
    return r;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes r;
    for (const bytes &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

bytes be(uint64_t v, int n) {
    bytes r;
    put_be(r, v, n);
    return r;
}

TEST(KuiPatchNumbers, BpsNumbersAddThePowersOf128) {
    struct row {
        uint64_t value;
        bytes encoded;
    } rows[] = {{0, {0x80}}, {127, {0xff}}, {128, {0x00, 0x80}}, {16511, {0x7f, 0xff}}, {16512, {0x00, 0x00, 0x80}}};
    for (const row &r : rows) {
        bytes b;
        bps_number(b, r.value);
        EXPECT_EQ(b, r.encoded) << r.value;
    }
    // The patcher reads them the same way: a 128-byte target of one literal.
    bytes target(128, 'q');
    bytes patch = bps_from_actions(bytes{}, target, acts{{1, 128, 0}}, target);
    EXPECT_EQ(patch[5], 0x00);  // target size 128 as 00 80
    EXPECT_EQ(patch[6], 0x80);
    EXPECT_EQ(patched(bytes{}, patch), std::string(128, 'q'));
}

TEST(KuiPatchIps, EdgeCases) {
    const bytes src = text("ABCDEFGH");
    struct row {
        const char *name;
        bytes patch;
        std::string result;
    } rows[] = {
        {"only PATCH and EOF", text("PATCHEOF"), "ABCDEFGH"},
        {"record", cat({text("PATCH"), be(2, 3), be(2, 2), text("xy"), text("EOF")}), "ABxyEFGH"},
        {"record past the end zero-fills", cat({text("PATCH"), be(10, 3), be(1, 2), text("z"), text("EOF")}),
         std::string("ABCDEFGH\0\0z", 11)},
        {"run", cat({text("PATCH"), be(1, 3), be(0, 2), be(3, 2), text("r"), text("EOF")}), "ArrrEFGH"},
        {"empty run past the end still extends",
         cat({text("PATCH"), be(12, 3), be(0, 2), be(0, 2), text("r"), text("EOF")}),
         std::string("ABCDEFGH\0\0\0\0", 12)},
        {"ends on a record without EOF", cat({text("PATCH"), be(0, 3), be(1, 2), text("a")}), "aBCDEFGH"},
        {"bytes after EOF ignored", cat({text("PATCHEOF"), be(4, 3)}), "ABCDEFGH"},
        {"cut after the offset", cat({text("PATCH"), be(0, 3), be(1, 2), text("a"), be(0, 3)}), "<refused>"},
        {"cut inside the size", cat({text("PATCH"), be(0, 3), be(1, 1)}), "<refused>"},
        {"data short", cat({text("PATCH"), be(0, 3), be(4, 2), text("ab")}), "<refused>"},
        {"run short", cat({text("PATCH"), be(0, 3), be(0, 2), be(3, 2)}), "<refused>"},
        {"too short", text("PATCH"), "<refused>"},
        {"IPS32", cat({text("IPS32"), be(3, 4), be(1, 2), text("!"), text("EEOF")}), "ABC!EFGH"},
        {"IPS32 at 0xFFFFFF00 is never allocated",
         cat({text("IPS32"), be(0xFFFFFF00, 4), be(1, 2), text("!"), text("EEOF")}), "<refused>"},
        {"IPS32 run far away", cat({text("IPS32"), be(0x20000000, 4), be(0, 2), be(9, 2), text("!"), text("EEOF")}),
         "<refused>"},
        {"UPS patch", text("UPS1\x08\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"), "<refused>"},
        {"three bytes", text("PAT"), "<refused>"},
    };
    for (const row &r : rows) EXPECT_EQ(patched(src, r.patch), r.result) << r.name;
    // An empty source grows from nothing.
    EXPECT_EQ(patched(bytes{}, cat({text("PATCH"), be(1, 3), be(1, 2), text("z"), text("EOF")})), std::string("\0z", 2));
}

TEST(KuiPatchBps, EdgeCases) {
    const bytes src = text("The quick brown fox");
    const bytes dst = text("The quick red fox, the quick red fox!");
    bytes good = bps_encode(src, dst);
    EXPECT_EQ(patched(src, good), std::string(dst.begin(), dst.end()));

    bytes flipped = src;
    flipped[3] ^= 1;
    EXPECT_EQ(patched(flipped, good), "<refused>");  // the source checksum, before decoding

    bytes bad_crc = good;
    bad_crc[bad_crc.size() - 1] ^= 1;
    EXPECT_EQ(patched(src, bad_crc), "<refused>");

    // Overlapping target copy repeats the pattern.
    bytes abab = text("abababababab");
    bytes overlap = bps_from_actions(bytes{}, abab, acts{{1, 2, 0}, {3, 10, 0}}, text("ab"));
    EXPECT_EQ(patched(bytes{}, overlap), "abababababab");

    // A target copy from the output position itself reads nothing written.
    EXPECT_EQ(patched(bytes{}, bps_from_actions(bytes{}, abab, acts{{1, 2, 0}, {3, 10, 2}}, text("ab"))), "<refused>");
    // Actions that end before the footer.
    bytes short_target = text("ab");
    bytes early = bps_from_actions(bytes{}, short_target, acts{{1, 2, 0}, {1, 1, 0}}, text("abc"));
    EXPECT_EQ(patched(bytes{}, early), "<refused>");
    // A source read past the source.
    EXPECT_EQ(patched(text("ab"), bps_from_actions(text("ab"), text("abc"), acts{{0, 3, 0}}, {})), "<refused>");
    // A source copy starting past the source.
    EXPECT_EQ(patched(text("ab"), bps_from_actions(text("ab"), text("b"), acts{{2, 1, 2}}, {})), "<refused>");
    // Negative relative offsets move back.
    bytes back = bps_from_actions(text("xyz"), text("zyx"), acts{{2, 1, 2}, {2, 1, 1}, {2, 1, 0}}, {});
    EXPECT_EQ(patched(text("xyz"), back), "zyx");
    // Metadata is skipped.
    EXPECT_EQ(patched(bytes{}, bps_from_actions(bytes{}, text("m"), acts{{1, 1, 0}}, text("m"), "<xml/>")), "m");
}

TEST(KuiPatchBps, HugeTargetRefusedBeforeAllocating) {
    bytes p = {'B', 'P', 'S', '1'};
    bps_number(p, 0);
    bps_number(p, 1ull << 40);
    bps_number(p, 0);
    bps_number(p, 0);
    put_le32(p, crc32_buffer(nullptr, 0));
    put_le32(p, 0);
    put_le32(p, crc32_buffer(p.data(), p.size()));
    EXPECT_EQ(patched(bytes{}, p), "<refused>");
    // A number that overflows 64 bits.
    bytes q = {'B', 'P', 'S', '1'};
    for (int i = 0; i < 12; ++i) q.push_back(0x7f);
    q.push_back(0x80);
    bps_number(q, 0);
    bps_number(q, 0);
    put_le32(q, crc32_buffer(nullptr, 0));
    put_le32(q, 0);
    put_le32(q, crc32_buffer(q.data(), q.size()));
    EXPECT_EQ(patched(bytes{}, q), "<refused>");
}

TEST(KuiPatch, RoundTripsOfRandomPairs) {
    std::mt19937 rng(1234);
    auto random_bytes = [&](size_t n, int alphabet) {
        bytes b(n);
        for (uint8_t &x : b) x = static_cast<uint8_t>(rng() % alphabet);
        return b;
    };
    for (int round = 0; round < 300; ++round) {
        size_t n = round < 20 ? 0 : rng() % 600;  // empty sources first
        bytes source = random_bytes(n, 4 + round % 200);
        bytes target = source;
        // Edits, moved blocks, repeats and growth.
        for (int e = rng() % 8; e > 0 && !target.empty(); --e) target[rng() % target.size()] = uint8_t(rng());
        if (!source.empty() && rng() % 2) {
            size_t from = rng() % source.size(), len = rng() % (source.size() - from) + 1;
            target.insert(target.end(), source.begin() + from, source.begin() + from + len);
        }
        bytes grow = random_bytes(rng() % 300, 3);
        target.insert(target.end(), grow.begin(), grow.end());
        SCOPED_TRACE(round);
        std::string want(target.begin(), target.end());
        EXPECT_EQ(patched(source, bps_encode(source, target)), want);
        bytes shrunk(target.begin(), target.begin() + std::min(target.size(), source.size() / 2));
        EXPECT_EQ(patched(source, bps_encode(source, shrunk)), std::string(shrunk.begin(), shrunk.end()));
        EXPECT_EQ(patched(source, ips_encode(source, target, false)), want);
        EXPECT_EQ(patched(source, ips_encode(source, target, true)), want);
        EXPECT_EQ(patched(source, ips_encode(source, target, false, false)), want);
    }
}

// Mutated patches never crash, never leak and never hand back a target
// larger than the cap; what they give is whatever they give.
TEST(KuiPatch, MutatedPatchesAreSafe) {
    std::mt19937 rng(99);
    const bytes source = text("0123456789abcdefghijklmnopqrstuvwxyz");
    bytes target = source;
    target.insert(target.end(), source.begin(), source.begin() + 20);
    target[5] = '!';
    // IPS32 is left to the fuzz target: a mutated offset below the cap makes
    // each success zero up to 256 MiB.
    const bytes seeds[] = {bps_encode(source, target), ips_encode(source, target, false)};
    for (int i = 0; i < 6000; ++i) {
        bytes p = seeds[i % 2];
        for (int m = 1 + rng() % 4; m > 0; --m) {
            switch (rng() % 4) {
            case 0: p[rng() % p.size()] = uint8_t(rng()); break;
            case 1: p.resize(rng() % (p.size() + 1)); break;
            case 2: p.insert(p.begin() + rng() % (p.size() + 1), uint8_t(rng())); break;
            default: if (!p.empty()) p.erase(p.begin() + rng() % p.size());
            }
            if (p.empty()) p.push_back('P');
        }
        // Keep the BPS checksum right now and then, so decoding is reached.
        if (i % 2 == 0 && p.size() > 18 && rng() % 2) {
            uint32_t crc = crc32_buffer(p.data(), p.size() - 4);
            for (int k = 0; k < 4; ++k) p[p.size() - 4 + k] = uint8_t(crc >> (8 * k));
        }
        uint8_t *out = nullptr;
        size_t size = 0;
        if (kui_apply_rom_patch(source.data(), source.size(), p.data(), p.size(), &out, &size)) {
            ASSERT_LE(size, kui_patch_max_output);
            free(out);
        }
    }
}

}  // namespace
