// Disk saves in the test's own process: the file's checks in their order,
// the writer within the loader's limits, an oversized file refused unread,
// the IPS patch both ways, and a seeded loop of damaged saves and patches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "cartridge/cart.h"
#include "cartridge/disk_save.h"
#include "cartridge/fds.h"
#include "fds_fixture.h"
#include "machine/blocks.h"
#include "machine/machine.h"
#include "platform/digest.h"
#include "support/rng.h"
#include "support/scratch.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class DiskSave : public ::testing::Test {
protected:
    std::vector<uint8_t> bios = std::vector<uint8_t>(8192, 0xEA);
    std::vector<uint8_t> image;
    temp_dir dir;

    void SetUp() override {
        cyc_machine_reset_state();
        image = test_disk_headered({test_disk_side({{0, 0x6000, std::vector<uint8_t>(300, 0x5A)}}),
                                    test_disk_side({}, 65500, 1)});
    }
    void TearDown() override {
        cyc_disk_save_forget();
        cyc_cart_unload();
        cyc_fds_unload();
    }
    // Loads the image and the disk save (and patch); the start-up's result.
    bool start(const std::string &save, const char *import_path = nullptr, const char *export_path = nullptr) {
        cyc_disk_save_forget();
        if (!cyc_machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), nullptr)) return false;
        return cyc_disk_save_load(save.empty() ? nullptr : save.c_str(), import_path, export_path, image.data(),
                                  image.size(), nullptr);
    }
    // Changes `count` bytes of side `side` from `at` on to `value`.
    void change(uint32_t side, size_t at, size_t count, uint8_t value) {
        size_t length = 0;
        const uint8_t *d = cyc_fds_side_data(side, &length);
        ASSERT_TRUE(d && at + count <= length);
        std::vector<uint8_t> v(d, d + length);
        std::fill(v.begin() + (ptrdiff_t)at, v.begin() + (ptrdiff_t)(at + count), value);
        ASSERT_TRUE(cyc_fds_replace_side(side, v.data(), v.size()));
    }
    // The side as the drive would build it from the image with `count`
    // bytes of side `side`'s image form from `at` on set to `value`, blocks
    // and CRCs as a game's write leaves them.
    void change_file(uint32_t side, size_t at, size_t count, uint8_t value) {
        std::vector<uint8_t> copy = image;
        for (size_t i = 0; i < count; i++) copy[16 + side * 65500 + at + i] = value;
        cyc_fds_image_layout layout;
        ASSERT_TRUE(cyc_fds_parse_image(copy.data(), copy.size(), false, &layout));
        std::vector<uint8_t> raw(cyc_fds_build_side(&layout, side, 0, false, nullptr, 0));
        cyc_fds_build_side(&layout, side, 0, false, raw.data(), raw.size());
        ASSERT_TRUE(cyc_fds_replace_side(side, raw.data(), raw.size()));
    }
    std::vector<uint8_t> side(uint32_t s) {
        size_t length = 0;
        const uint8_t *d = cyc_fds_side_data(s, &length);
        return std::vector<uint8_t>(d, d + length);
    }
};

// The file's checks, each damage with the reason the start-up reports.
TEST_F(DiskSave, damaged_saves_are_named_by_the_first_check_they_fail) {
    ASSERT_TRUE(start(dir / "disk.fdssave"));
    change(1, 4000, 10, 0x77);
    ASSERT_TRUE(cyc_disk_save_write(3));
    const std::vector<uint8_t> good = bytes_of(slurp(dir / "disk.fdssave"));
    ASSERT_GT(good.size(), 44u);
    cyc_fds_image_layout layout;
    ASSERT_TRUE(cyc_fds_parse_image(image.data(), image.size(), false, &layout));
    cyc_disk_image_identity id;
    cyc_disk_compute_identity(&layout, &id);

    auto with_crc = [](std::vector<uint8_t> v) {
        const uint32_t crc = crc32_buffer(v.data(), v.size() - 4);
        for (int i = 0; i < 4; i++) v[v.size() - 4 + i] = (uint8_t)(crc >> (8 * i));
        return v;
    };
    struct damage {
        const char *what;
        std::vector<uint8_t> bytes;
        int problem;
    };
    std::vector<uint8_t> flipped = good, v2 = good, v0 = good, reserved = good, side = good, other = good,
                         count = good;
    flipped[60] ^= 1;
    v2[8] = 2;
    v0[8] = 0;
    reserved[37] = 1;
    side[40] = 2;          // side index beyond the count
    other[12] ^= 0xFF;     // identity CRC-32
    count[35] = 3;         // more records than sides
    const damage cases[] = {
        {"intact", good, CYC_DISK_SAVE_OK},
        {"one flipped byte", flipped, CYC_DISK_SAVE_CORRUPT},
        {"43 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 43), CYC_DISK_SAVE_CORRUPT},
        {"cut short", with_crc(std::vector<uint8_t>(good.begin(), good.end() - 100)), CYC_DISK_SAVE_CORRUPT},
        {"version 2", with_crc(v2), CYC_DISK_SAVE_NEWER},
        {"version 0", with_crc(v0), CYC_DISK_SAVE_CORRUPT},
        {"reserved bytes", with_crc(reserved), CYC_DISK_SAVE_CORRUPT},
        {"side index", with_crc(side), CYC_DISK_SAVE_CORRUPT},
        {"record count", with_crc(count), CYC_DISK_SAVE_CORRUPT},
        {"another image", with_crc(other), CYC_DISK_SAVE_OTHER_IMAGE},
    };
    std::vector<cyc_disk_save_record> records(2);
    for (const damage &d : cases) {
        uint32_t n = 0;
        EXPECT_EQ(cyc_disk_save_parse(d.bytes.data(), d.bytes.size(), &id, records.data(), &n), d.problem) << d.what;
    }
    // Through the start-up: the message, and the file left as it was.
    put_file(dir / "v2.fdssave", std::string(cases[4].bytes.begin(), cases[4].bytes.end()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(start(dir / "v2.fdssave"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "disk save " + dir / "v2.fdssave" +
                  " is written by a newer version; not applied, left as it is (move it away to start from the "
                  "image)\n");
    EXPECT_EQ(bytes_of(slurp(dir / "v2.fdssave")), cases[4].bytes);
}

TEST_F(DiskSave, a_save_puts_the_changed_sides_back_at_the_next_start) {
    const std::string path = dir / "disk.fdssave";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(path));
    EXPECT_STREQ(cyc_disk_save_status_text(), "NO SAVE YET");
    cyc_disk_save_tick(5);
    EXPECT_TRUE(cyc_disk_save_write(3)) << "nothing changed: nothing written";
    EXPECT_EQ(slurp(path), "<missing>");
    change(0, 3600, 300, 0x00);
    change(1, 3600, 2, 0x42);
    cyc_disk_save_tick(6);
    EXPECT_STREQ(cyc_disk_save_status_text(), "UNSAVED");
    const std::vector<uint8_t> side0 = side(0), side1 = side(1);
    ASSERT_TRUE(cyc_disk_save_write(3));
    EXPECT_STREQ(cyc_disk_save_status_text(), "SAVED F6");
    EXPECT_EQ(cyc_disk_saves_written(), 1u);

    ASSERT_TRUE(start(path));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fds: no disk save yet at " + path + "; writes will be saved there\n"), std::string::npos);
    EXPECT_NE(out.find("[cyc disk] f=6 saved 2 changed sides to " + path + "\n"), std::string::npos);
    EXPECT_NE(out.find("fds: disk save " + path + ": 2 changed sides put back\n"), std::string::npos) << out;
    EXPECT_EQ(side(0), side0);
    EXPECT_EQ(side(1), side1);
    EXPECT_STREQ(cyc_disk_save_status_text(), "SAVE LOADED");
    EXPECT_TRUE(cyc_disk_save_write(3)) << "what was put back counts as saved";
    // A side changed back to the image still saves: a file without records.
    size_t length = 0;
    const uint8_t *o = cyc_fds_side_original(0, &length);
    ASSERT_TRUE(cyc_fds_replace_side(0, o, length));
    o = cyc_fds_side_original(1, &length);
    ASSERT_TRUE(cyc_fds_replace_side(1, o, length));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_disk_save_write(2));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(path).size(), 44u);
}

// The 60th frame in a row with the motor off saves; a change left unsaved
// for 3,600 frames with the motor running saves too.
TEST_F(DiskSave, the_idle_and_periodic_triggers) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(dir / "disk.fdssave"));
    change(1, 5000, 1, 1);
    for (int f = 10; f < 69; f++) cyc_disk_save_tick(f);
    EXPECT_EQ(cyc_disk_saves_written(), 0u);
    cyc_disk_save_tick(69);
    EXPECT_EQ(cyc_disk_saves_written(), 1u);
    EXPECT_STREQ(cyc_disk_save_status_text(), "SAVED F69");
    // The motor runs from here: only the periodic save comes.
    cyc_fds_write(0x4025, 0x01);
    ASSERT_TRUE(cyc_fds_motor_on());
    change(1, 5000, 1, 2);
    for (int f = 100; f < 3699; f++) cyc_disk_save_tick(f);
    EXPECT_EQ(cyc_disk_saves_written(), 1u);
    cyc_disk_save_tick(3700);
    EXPECT_EQ(cyc_disk_saves_written(), 2u);
    testing::internal::GetCapturedStdout();
}

// A side the loader would refuse (over 1 MiB) is not written: the save
// fails and the file on the disk stays the previous one.
TEST_F(DiskSave, a_save_the_loader_would_refuse_fails_and_keeps_the_previous_file) {
    const std::string path = dir / "disk.fdssave";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(path));
    change(1, 100, 1, 9);
    cyc_disk_save_tick(1);
    ASSERT_TRUE(cyc_disk_save_write(3));
    const std::string before = slurp(path);
    std::vector<uint8_t> huge(CYC_DISK_SAVE_MAX_SIDE + 1, 0);
    ASSERT_TRUE(cyc_fds_replace_side(0, huge.data(), huge.size()));
    cyc_disk_save_tick(7);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_disk_save_write(3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot write disk save " + path +
                  " (a changed side is larger than a disk save holds); previous file retained\n");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(cyc_disk_save_status_text(), "SAVE FAILED F7");
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(cyc_disk_saves_failed(), 1u);
}

// A save the system refuses (here a folder stands at the save's name) names
// the system's reason on standard error, the one thing the player can act on.
TEST_F(DiskSave, a_save_the_system_refuses_names_its_reason) {
    const std::string path = dir / "taken.fdssave";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(path));
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    change(1, 100, 1, 9);
    cyc_disk_save_tick(5);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_disk_save_write(3));
    const std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.rfind("cannot write disk save " + path + " (", 0), 0u) << said;
    EXPECT_NE(said.find(strerror(EISDIR)), std::string::npos) << said;
    EXPECT_NE(said.find("); previous file retained\n"), std::string::npos) << said;
}

// No save of a two-sided image is larger than 44 + 2 x (12 + 1 MiB) bytes:
// a larger file is refused before it is read (a sparse file here).
TEST_F(DiskSave, an_oversized_save_is_refused_unread) {
    const std::string path = dir / "big.fdssave";
    put_file(path, "TBFDSAV\x1A");
    ASSERT_EQ(truncate(path.c_str(), (off_t)cyc_disk_save_size_limit(2) + 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(start(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "disk save " + path +
                  " is corrupt or truncated; not applied, left as it is (move it away to start from the image)\n");
}

// 300 bytes changed to one value are one run record: offset, 0, 0x012C, value.
TEST(DiskIps, a_run_of_equal_bytes_is_one_run_record) {
    std::vector<uint8_t> from(4000, 0x33), to = from;
    for (int i = 0; i < 300; i++) to[1000 + i] = 0;
    to[3000] = 1;  // and one literal byte
    const std::vector<uint8_t> patch = cyc_disk_ips_diff(from, to);
    const std::vector<uint8_t> expected = {'P', 'A', 'T', 'C', 'H', 0x00, 0x03, 0xE8, 0, 0, 0x01, 0x2C, 0x00,
                                           0x00, 0x0B, 0xB8, 0, 1, 1, 'E', 'O', 'F'};
    EXPECT_EQ(patch, expected);
    // A literal stretch stops before 14 equal bytes, which become a run.
    to = from;
    for (int i = 0; i < 3; i++) to[100 + i] = (uint8_t)(i + 1);
    for (int i = 0; i < 14; i++) to[103 + i] = 9;
    const std::vector<uint8_t> split = cyc_disk_ips_diff(from, to);
    const std::vector<uint8_t> expected_split = {'P', 'A', 'T', 'C', 'H', 0, 0, 100, 0, 3, 1, 2, 3,
                                                 0, 0, 103, 0, 0, 0, 14, 9, 'E', 'O', 'F'};
    EXPECT_EQ(split, expected_split);
}

TEST_F(DiskSave, an_exported_patch_imported_into_a_fresh_drive_gives_the_same_sides) {
    const std::string patch = dir / "disk.ips";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start("", nullptr, patch.c_str()));
    // The 300 bytes of the file on side 0 cleared, two bytes of side B's
    // disk-info block changed.
    change_file(0, 56 + 2 + 16 + 1, 300, 0x00);
    change_file(1, 20, 2, 0x66);
    cyc_disk_save_tick(3);
    ASSERT_TRUE(cyc_disk_save_write(3));
    const std::vector<uint8_t> a = side(0), b = side(1);
    const std::vector<uint8_t> bytes = bytes_of(slurp(patch));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "PATCH");
    const std::vector<uint8_t> run = {0x00, 0x00, 91, 0, 0, 0x01, 0x2C, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.begin() + 13), run);
    ASSERT_TRUE(start("", patch.c_str()));
    EXPECT_EQ(side(0), a);
    EXPECT_EQ(side(1), b);
    EXPECT_STREQ(cyc_disk_save_status_text(), "MESEN SAVE LOADED");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fds: Mesen save " + patch + ": 2 sides from it\n"), std::string::npos) << out;
    // Not a patch for this image.
    put_file(dir / "junk.ips", "PATCH\x01\x00\x00\x00\x01");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(start("", (dir / "junk.ips").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), dir / "junk.ips" + " is not a Mesen disk save for this image\n");
}

// Damaged saves and patches: the loader and the importer answer, and never
// read outside what they were given.
TEST_F(DiskSave, seeded_damage_never_gets_past_the_checks) {
    const std::string path = dir / "disk.fdssave";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(path, nullptr, (dir / "disk.ips").c_str()));
    change(0, 4000, 40, 0x11);
    change(1, 4100, 3, 0x22);
    cyc_disk_save_tick(2);
    ASSERT_TRUE(cyc_disk_save_write(3));
    testing::internal::GetCapturedStdout();
    const std::vector<uint8_t> save = bytes_of(slurp(path)), patch = bytes_of(slurp(dir / "disk.ips"));
    cyc_fds_image_layout layout;
    ASSERT_TRUE(cyc_fds_parse_image(image.data(), image.size(), false, &layout));
    cyc_disk_image_identity id;
    cyc_disk_compute_identity(&layout, &id);
    ASSERT_TRUE(start(""));
    static const char *const tokens[] = {"EOF", "PATCH", "TBFDSAV\x1A", "\xFF\xFF\xFF"};
    test_rng rng{0x5EED44u};
    std::vector<cyc_disk_save_record> records(2);
    int accepted = 0;
    for (int i = 0; i < 1500; i++) {
        std::vector<uint8_t> v = i % 2 ? save : patch;
        test_mutate(v, rng, tokens, 4, false);
        if (i % 2) {
            uint32_t n = 0;
            accepted += cyc_disk_save_parse(v.data(), v.size(), &id, records.data(), &n) == CYC_DISK_SAVE_OK;
        } else {
            accepted += cyc_disk_import_ips(v.data(), v.size()) >= 0;
        }
    }
    EXPECT_LT(accepted, 1500);
}

}  // namespace
