// A build record made for an image accepts that image and refuses a copy with
// one byte changed, in its PRG or in its header, and carries the image's
// title (BUILD_TITLE). BUILD_IMAGE names the image the linked record was made
// from; without it the test is skipped.
#include "driver/build_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cartridge/identity.h"
#include "cartridge/ines.h"
#include "platform/digest.h"
#include "platform/plat.h"

namespace {

// What the start-up asks of an image: the corrected header matches the
// record's metadata hash and the PRG ROM its PRG hash.
struct verdict {
    bool parsed, metadata, prg;
};

[[maybe_unused]] verdict judge(const std::vector<uint8_t> &f) {
    verdict v{};
    cyc_cart_header h;
    v.parsed = cyc_cart_parse_image(f.data(), f.size(), &h);
    if (!v.parsed) return v;
    v.metadata = cyc_cart_identity_matches(&h, cyc_build_info.expected_metadata_hash, false);
    uint32_t prg = 0x811C9DC5u;
    for (uint32_t i = 0; i < h.prg_size; i++) prg = (prg ^ f[h.data_offset + i]) * 16777619u;
    v.prg = prg == cyc_build_info.expected_prg_hash;
    return v;
}

}  // namespace

TEST(BuildRecord, accepts_its_image_and_refuses_changed_copies) {
#ifndef BUILD_IMAGE
    GTEST_SKIP() << "no image for this record (the public test ROMs are missing)";
#else
    std::vector<uint8_t> f;
    char msg[512];
    if (!plat_read_file(BUILD_IMAGE, f, msg, sizeof msg)) GTEST_SKIP() << msg;

    verdict same = judge(f);
    ASSERT_TRUE(same.parsed);
    EXPECT_TRUE(same.metadata);
    EXPECT_TRUE(same.prg);

    // The last PRG byte (an interrupt vector on every cartridge) changed.
    cyc_cart_header h;
    ASSERT_TRUE(cyc_cart_parse_image(f.data(), f.size(), &h));
    std::vector<uint8_t> prg_changed = f;
    prg_changed[h.data_offset + h.prg_size - 1] ^= 0x01;
    verdict p = judge(prg_changed);
    EXPECT_TRUE(p.metadata);
    EXPECT_FALSE(p.prg);

    // The header's mirroring bit changed: the metadata differs, PRG does not.
    std::vector<uint8_t> header_changed = f;
    header_changed[6] ^= 0x01;
    verdict m = judge(header_changed);
    ASSERT_TRUE(m.parsed);
    EXPECT_FALSE(m.metadata);
    EXPECT_TRUE(m.prg);

    char crc[9];
    snprintf(crc, sizeof crc, "%08x", crc32_buffer(f.data() + 16, f.size() - 16));
    EXPECT_STREQ(cyc_build_image_crc, crc);
    EXPECT_EQ(cyc_build_info.expected_bios_crc32, 0u);
    EXPECT_EQ(cyc_build_info.default_audio_profile, 1);
    EXPECT_EQ(cyc_build_info.ram_view_count, 0u);
    EXPECT_EQ(cyc_build_info.ram_views, nullptr);
    EXPECT_STREQ(cyc_build_program_name, "game");
    // The game's build is called "Voltan Rising", any other by its image.
    EXPECT_STREQ(cyc_build_info.title, BUILD_TITLE);
    EXPECT_STREQ(cyc_build_title(), BUILD_TITLE);
#endif
}
