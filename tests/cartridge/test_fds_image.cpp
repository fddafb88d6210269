// Disk images: recognition, the raw sides per profile and CRC mode, the block
// CRC, hostile images, and a bounded fuzz over parse, side build and the
// drive's state chunk.
#include <gtest/gtest.h>

#include <random>

#include "cartridge/disk_image.h"
#include "cartridge/fds.h"
#include "fds_fixture.h"

namespace {

std::vector<uint8_t> one_file_side() {
    return test_disk_side({{0, 0x6000, {0xA9, 0x01, 0x60}}});
}

// A QuickDisk side: every block followed by its CRC in the image.
std::vector<uint8_t> quickdisk_side() {
    std::vector<uint8_t> raw = test_disk_side({{0, 0x6000, {1, 2, 3, 4}}});
    std::vector<uint8_t> q;
    auto block = [&](size_t at, size_t n) {
        uint8_t mark = 0x80;
        uint16_t crc = cyc_fds_crc16(cyc_fds_crc16(0, &mark, 1), raw.data() + at, n);
        q.insert(q.end(), raw.begin() + (long)at, raw.begin() + (long)(at + n));
        q.push_back((uint8_t)crc);
        q.push_back((uint8_t)(crc >> 8));
    };
    block(0, 56);
    block(56, 2);
    block(58, 16);
    block(74, 5);
    q.resize(65536, 0);
    return q;
}

TEST(FdsImage, recognition) {
    const std::vector<uint8_t> side = one_file_side();
    std::vector<uint8_t> two = side;
    two.insert(two.end(), side.begin(), side.end());
    std::vector<uint8_t> long_side = side;
    long_side.resize(65510, 0);
    std::vector<uint8_t> short_side(side.begin(), side.end() - 1);
    std::vector<uint8_t> zero_count = test_disk_headered({side});
    zero_count[4] = 0;
    std::vector<uint8_t> claims_255 = {'F', 'D', 'S', 0x1A, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> junk(70000, 0x55);
    std::vector<uint8_t> qd_zeros(65536, 0);
    struct row {
        const char *name;
        std::vector<uint8_t> image;
        bool force_quickdisk;
        bool ok;
        int32_t format, status;
        uint32_t sides, side_size;
        uint8_t short_flag, long_flag;
    } rows[] = {
        {"raw side", side, false, true, 2, 0, 1, 65500, 0, 0},
        {"raw two sides", two, false, true, 2, 0, 2, 65500, 0, 0},
        {"raw 65,510 bytes", long_side, false, true, 2, 0, 1, 65500, 0, 1},
        {"raw 65,499 bytes", short_side, false, false, 2, 2, 0, 65500, 0, 1},
        {"headered two sides", test_disk_headered({side, side}), false, true, 1, 0, 2, 65500, 0, 0},
        {"headered count 0", zero_count, false, false, 1, 2, 0, 65500, 0, 1},
        {"16 bytes claiming 255", claims_255, false, true, 1, 0, 255, 65500, 1, 0},
        {"QuickDisk by its CRC", quickdisk_side(), false, true, 3, 0, 1, 65536, 0, 0},
        {"QuickDisk forced", qd_zeros, true, true, 3, 0, 1, 65536, 0, 0},
        {"QuickDisk forced, short", std::vector<uint8_t>(100, 1), true, false, 3, 2, 0, 65536, 0, 1},
        {"headered read as QuickDisk", test_disk_headered({side}), true, false, 3, 2, 0, 65536, 0, 1},
        {"junk", junk, false, false, 0, 2, 0, 0, 0, 0},
        {"empty", {}, false, false, 0, 1, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        cyc_fds_image_layout l;
        EXPECT_EQ(cyc_fds_parse_image(r.image.data(), r.image.size(), r.force_quickdisk, &l), r.ok);
        EXPECT_EQ(l.format, r.format);
        EXPECT_EQ(l.status, r.status);
        EXPECT_EQ(l.side_count, r.sides);
        EXPECT_EQ(l.side_size, r.side_size);
        EXPECT_EQ(l.short_image, r.short_flag);
        EXPECT_EQ(l.long_image, r.long_flag);
        // The start-up's recognition is the same one.
        EXPECT_EQ(cyc_disk_image_recognised(r.image.data(), r.image.size(), r.force_quickdisk), r.ok);
    }
}

TEST(FdsImage, crc16_vectors) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(cyc_fds_crc16(0, check, sizeof check), 0x2189);
    const uint8_t mark = 0x80;
    EXPECT_EQ(cyc_fds_crc16(0, &mark, 1), 0x8408);
    EXPECT_EQ(cyc_fds_crc16(0x1234, nullptr, 0), 0x1234);
    // A block followed by its CRC, low byte first, checks to zero.
    const uint8_t block[] = {0x02, 0x05};
    uint16_t crc = cyc_fds_crc16(0x8408, block, 2);
    const uint8_t tail[] = {(uint8_t)crc, (uint8_t)(crc >> 8)};
    EXPECT_EQ(cyc_fds_crc16(cyc_fds_crc16(0x8408, block, 2), tail, 2), 0);
}

// The raw side of one-file side, assembled by hand: lead-in, then per block
// the gap-end mark, the block, its CRC and the gap.
std::vector<uint8_t> expected_raw(const std::vector<uint8_t> &src, bool fixed_crc, bool mesen) {
    std::vector<uint8_t> out(3537, 0);
    const size_t blocks[][2] = {{0, 56}, {56, 2}, {58, 16}, {74, 4}};
    for (const auto &b : blocks) {
        out.push_back(0x80);
        out.insert(out.end(), src.begin() + (long)b[0], src.begin() + (long)(b[0] + b[1]));
        uint16_t crc = cyc_fds_crc16(0x8408, src.data() + b[0], b[1]);
        out.push_back(fixed_crc ? 0x4D : (uint8_t)crc);
        out.push_back(fixed_crc ? 0x62 : (uint8_t)(crc >> 8));
        out.insert(out.end(), 122, 0);
    }
    if (!mesen) {
        // The walk ends at a zero code: a mark, then the rest of the side.
        out.push_back(0x80);
        out.insert(out.end(), src.begin() + 78, src.end());
    }
    if (out.size() < 65500) out.resize(65500, 0);
    return out;
}

TEST(FdsImage, raw_side_per_profile_and_crc_mode) {
    const std::vector<uint8_t> side = one_file_side();
    cyc_fds_image_layout l;
    ASSERT_TRUE(cyc_fds_parse_image(side.data(), side.size(), false, &l));
    for (int profile : {0, 1, 2}) {
        for (bool fixed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "profile " << profile << " fixed CRC " << fixed);
            size_t n = cyc_fds_build_side(&l, 0, profile, fixed, nullptr, 0);
            std::vector<uint8_t> raw(n);
            EXPECT_EQ(cyc_fds_build_side(&l, 0, profile, fixed, raw.data(), raw.size()), n);
            EXPECT_EQ(raw, expected_raw(side, fixed, profile == 0));
        }
    }
    EXPECT_EQ(cyc_fds_build_side(&l, 1, 0, false, nullptr, 0), 0u) << "a side beyond the count";
}

TEST(FdsImage, mesen_reads_on_into_the_next_side) {
    // The file's data runs 10 bytes past the end of side 0.
    const uint16_t size = (uint16_t)(65500 - 75 + 10);
    std::vector<uint8_t> side0 = test_disk_side({{0, 0x6000, std::vector<uint8_t>(size, 0x11)}});
    ASSERT_EQ(side0.size(), 65500u + 10);
    side0.resize(65500);
    const std::vector<uint8_t> side1 = one_file_side();
    std::vector<uint8_t> image = side0;
    image.insert(image.end(), side1.begin(), side1.end());
    cyc_fds_image_layout l;
    ASSERT_TRUE(cyc_fds_parse_image(image.data(), image.size(), false, &l));
    std::vector<uint8_t> mesen(cyc_fds_build_side(&l, 0, 0, false, nullptr, 0));
    cyc_fds_build_side(&l, 0, 0, false, mesen.data(), mesen.size());
    std::vector<uint8_t> mesen2(cyc_fds_build_side(&l, 0, 1, false, nullptr, 0));
    cyc_fds_build_side(&l, 0, 1, false, mesen2.data(), mesen2.size());
    // Lead-in, three blocks with their marks, CRCs and gaps, then the file's
    // mark and code.
    const size_t data_at = 3537 + (1 + 56 + 2 + 122) + (1 + 2 + 2 + 122) + (1 + 16 + 2 + 122) + 2;
    ASSERT_GT(mesen.size(), data_at + size + 1);
    EXPECT_EQ(mesen[data_at - 2], 0x80);
    EXPECT_EQ(mesen[data_at - 1], 0x04);
    EXPECT_EQ(mesen[data_at + size - 11], 0x11);
    EXPECT_EQ(mesen[data_at + size - 10], side1[0]);
    EXPECT_EQ(mesen[data_at + size - 9], side1[1]);
    // "mesen2" drops the block that does not fit in its side: zeros there.
    EXPECT_EQ(mesen2.size(), 65500u);
    EXPECT_EQ(mesen2[data_at - 2], 0x00);
    EXPECT_EQ(mesen2[data_at - 1], 0x00);
    EXPECT_EQ(mesen2[data_at + 100], 0x00);
}

TEST(FdsImage, hostile_images_load_clean) {
    // A forced-QuickDisk image whose first block is a file: its size would be
    // read before the image starts.
    std::vector<uint8_t> code4_first(65536, 0);
    code4_first[0] = 4;
    code4_first[1] = 0xFF;
    cyc_fds_load_options o;
    cyc_fds_load_options_init(&o);
    for (int profile : {0, 1, 2}) {
        o.profile = profile;
        o.force_quickdisk = 1;
        ASSERT_TRUE(cyc_fds_load_image(code4_first.data(), code4_first.size(), &o));
        size_t n = 0;
        const uint8_t *raw = cyc_fds_side_data(0, &n);
        ASSERT_EQ(n, profile == 0 ? 65536u : 3537u + 1 + 65536);
        EXPECT_EQ(raw[3537], profile == 0 ? 0x00 : 0x80);
    }
    // Sixteen bytes claiming 255 sides: every side reads as zeros.
    const uint8_t claims[16] = {'F', 'D', 'S', 0x1A, 255};
    o.force_quickdisk = 0;
    o.profile = 1;
    ASSERT_TRUE(cyc_fds_load_image(claims, sizeof claims, &o));
    EXPECT_EQ(cyc_fds_side_count(), 255u);
    size_t n = 0;
    const uint8_t *last = cyc_fds_side_data(254, &n);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(n, 3537u + 1 + 65500);
    EXPECT_EQ(cyc_fds_side_data(255, &n), nullptr);
    cyc_fds_unload();
}

// Random images (mostly near-valid ones) through parse and side build, and
// random chunks through the state restore.
TEST(FdsImage, bounded_fuzz) {
    std::mt19937 rng(43);
    const std::vector<uint8_t> base = test_disk_headered({one_file_side(), one_file_side()});
    std::vector<uint8_t> raw(70000);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> img = base;
        switch (rng() % 4) {
            case 0: img.resize(rng() % img.size()); break;
            case 1: img.erase(img.begin(), img.begin() + 16); break;
            default: break;
        }
        for (int k = (int)(rng() % 12); k > 0 && !img.empty(); k--) {
            // Hit the block codes and sizes near the start more often.
            size_t at = rng() % 2 ? rng() % (img.size() < 200 ? img.size() : 200) : rng() % img.size();
            img[at] = (uint8_t)rng();
        }
        cyc_fds_image_layout l;
        if (!cyc_fds_parse_image(img.data(), img.size(), rng() % 8 == 0, &l)) continue;
        for (uint32_t s = 0; s < l.side_count && s < 3; s++) {
            int profile = (int)(rng() % 3);
            size_t n = cyc_fds_build_side(&l, s, profile, rng() % 2, nullptr, 0);
            ASSERT_GE(n, l.side_size);
            size_t cap = rng() % 2 ? raw.size() : rng() % raw.size();
            EXPECT_EQ(cyc_fds_build_side(&l, s, profile, false, raw.data(), cap), n);
        }
    }
    // The state chunk: a good one, then damaged copies.
    ASSERT_TRUE(cyc_fds_load_image(base.data(), base.size(), nullptr));
    std::vector<uint8_t> chunk(cyc_fds_state_save(nullptr, 0));
    cyc_fds_state_save(chunk.data(), chunk.size());
    ASSERT_TRUE(cyc_fds_state_restore(chunk.data(), chunk.size(), false));
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> c = chunk;
        if (rng() % 3 == 0) c.resize(rng() % c.size());
        for (int k = (int)(rng() % 4); k > 0 && !c.empty(); k--) c[rng() % (c.size() < 140 ? c.size() : 140)] = (uint8_t)rng();
        cyc_fds_state_restore(c.data(), c.size(), rng() % 2);
    }
    cyc_fds_unload();
}

}  // namespace
