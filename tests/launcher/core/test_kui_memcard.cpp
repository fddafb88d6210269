// Fresh memory-card images, checked against the layout with the test's own
// XOR.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "binds_fixture.h"
#include "launcher/core/kui_memcard.h"

namespace {

// Checks a fresh card image frame by frame, then the writer's refusals, then the rows a separate
// probe program prints. The image's first 0x2000 bytes are 64 frames of 128 bytes, each closed by
// a checksum byte; xor_of works that byte out apart from kui_memcard_checksum, so an error there
// can't vouch for itself. Each test writes into its own temp_dir.
uint8_t xor_of(const uint8_t *frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x = (uint8_t)(x ^ frame[i]);
    return x;
}

TEST(KuiMemcard, AFreshImage) {
    temp_dir dir;
    std::string path = dir / "card.mcd";
    ASSERT_EQ(kui_write_new_memory_card(path.c_str()), 0);
    std::string file = slurp(path);
    ASSERT_EQ(file.size(), 131072u);
    const uint8_t *c = reinterpret_cast<const uint8_t *>(file.data());
    EXPECT_EQ(c[0], 'M');
    EXPECT_EQ(c[1], 'C');
    // 0x1F80 is 63 * 128, so the last frame must repeat frame 0.
    EXPECT_EQ(memcmp(c, c + 0x1F80, 128), 0);
    // 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E; zeros fill the rest.
    EXPECT_EQ(c[127], 0x0E);
    for (int f = 0; f < 64; f++) {
        const uint8_t *p = c + f * 128;
        if (f >= 36 && f <= 62) {
            for (int i = 0; i < 128; i++) ASSERT_EQ(p[i], 0) << f;
            continue;
        }
        EXPECT_EQ(p[127], xor_of(p)) << f;
        EXPECT_EQ(kui_memcard_checksum(p), p[127]) << f;
        for (int i = 2; i < 127; i++) {
            bool set = (f >= 1 && f <= 15 && (i == 8 || i == 9)) || (f >= 16 && f <= 35 && (i < 4 || i == 8 || i == 9));
            if (!set) {
                ASSERT_EQ(p[i], 0) << f << " " << i;
            }
        }
        if (f >= 1 && f <= 15) {
            EXPECT_EQ(p[0], 0xA0);
            EXPECT_EQ(p[8], 0xFF);
            EXPECT_EQ(p[9], 0xFF);
            // The two 0xFF bytes cancel, so a sum equal to p[0] also proves that byte 1 is zero.
            EXPECT_EQ(p[127], 0xA0);
        }
        if (f >= 16 && f <= 35) {
            EXPECT_EQ(p[127], 0x00);
        }
    }
    for (size_t i = 0x2000; i < file.size(); i++) ASSERT_EQ(c[i], 0xFF) << i;
}

TEST(KuiMemcard, FailuresLeaveTheOldFiles) {
    temp_dir dir;
    EXPECT_EQ(kui_write_new_memory_card((dir / "missing/card.mcd").c_str()), -1);
    EXPECT_FALSE(plat_file_exists((dir / "missing").c_str()));
    EXPECT_EQ(kui_write_new_memory_card(""), -1);
    EXPECT_EQ(kui_write_new_memory_card(nullptr), -1);
    mkdir((dir / "folder.mcd").c_str(), 0755);
    EXPECT_EQ(kui_write_new_memory_card((dir / "folder.mcd").c_str()), -1);
    EXPECT_TRUE(plat_is_directory((dir / "folder.mcd").c_str()));
    std::string path = dir / "card.mcd";
    put_file(path, "an old card");
    {
        // The inner block ends full's lifetime before the card and the directory are read back.
        full_disk full;
        EXPECT_EQ(kui_write_new_memory_card(path.c_str()), -1);
    }
    EXPECT_EQ(slurp(path), "an old card");
    std::vector<std::string> names;
    plat_list_dir(dir.path.c_str(), names);
    // Just folder.mcd and card.mcd: a half-written temporary file would make three.
    EXPECT_EQ(names.size(), 2u);
}

}  // namespace

#include "driver/run_program.h"

namespace {

// kui_probe's rows for the net helpers, the moderation list and the cards.
TEST(KuiProbeNet, Rows) {
    temp_dir dir;
    auto probe = [&](const std::vector<std::string> &args) {
        return run_program(std::string(TOBRIN_TEST_BIN) + "/kui_probe", args, dir);
    };
    EXPECT_EQ(probe({"net", "port-of", "[::1]:9000"}).out, "9000\n");
    EXPECT_EQ(probe({"net", "with-port", ":7777", "7780"}).out, "0.0.0.0:7780\n");
    EXPECT_EQ(probe({"net", "with-port", "a:1", "0"}).status, 2);
    // The line break inside the name must vanish, since the output is one row per line.
    program_result r = probe({"moderation", dir.path, "u1", "Al\nice", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 \"u1\" \"Alice\"\nblocked \"u1\"\n");
    EXPECT_EQ(probe({"moderation", dir.path, "u=2", "Bob", "1"}).status, 2);
    // Reads back what the earlier run stored in the same directory; the refused "u=2" must have
    // left no row.
    EXPECT_EQ(probe({"moderation", dir.path}).out, "2 \"u1\" \"Alice\"\nblocked \"u1\"\n");
    EXPECT_EQ(probe({"memcard", dir / "card.mcd"}).status, 0);
    EXPECT_EQ(slurp(dir / "card.mcd").size(), 131072u);
    EXPECT_EQ(probe({"memcard", dir / "no/card.mcd"}).status, 2);
}

}  // namespace
