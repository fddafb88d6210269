#include "platform/plat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch.h"

namespace {

bool write(const std::string &path, const std::string &text, char *msg, size_t cap) {
    return plat_write_file_atomic(path.c_str(), text.data(), text.size(), msg, cap);
}

}  // namespace

TEST(AtomicReplace, writes_new_and_replaces_old_without_leaving_temporary) {
    temp_dir d;
    char msg[256];
    std::string f = d / "save.sav";
    ASSERT_TRUE(write(f, "first", msg, sizeof msg)) << msg;
    EXPECT_EQ(slurp(f), "first");
    ASSERT_TRUE(write(f, "second, longer", msg, sizeof msg)) << msg;
    EXPECT_EQ(slurp(f), "second, longer");
    EXPECT_FALSE(plat_file_exists((f + ".tmp").c_str()));
}

// CI runs as root, so a write is made to fail by a blocked path rather than by
// permissions: the old file must survive every failure untouched.
TEST(AtomicReplace, failed_write_keeps_old_file) {
    temp_dir d;
    char msg[256];
    std::string f = d / "keep.sav";
    ASSERT_TRUE(write(f, "precious", msg, sizeof msg));

    // A directory where the temporary file must go.
    ASSERT_EQ(mkdir((f + ".tmp").c_str(), 0777), 0);
    EXPECT_FALSE(write(f, "lost", msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("keep.sav.tmp"), std::string::npos) << msg;
    EXPECT_EQ(slurp(f), "precious");
    rmdir((f + ".tmp").c_str());

    // A full device: the flush fails half-way through the temporary.
    if (access("/dev/full", W_OK) == 0) {
        std::string link = d / "full.sav";
        ASSERT_EQ(symlink("/dev/full", (link + ".tmp").c_str()), 0);
        std::string big(1 << 16, 'x');
        EXPECT_FALSE(write(link, big, msg, sizeof msg));
        EXPECT_FALSE(plat_file_exists(link.c_str()));
    }

    // A folder that does not exist.
    EXPECT_FALSE(write(d / "missing/x.sav", "x", msg, sizeof msg));

    // A directory standing under the target name.
    std::string dir_target = d / "dir.sav";
    ASSERT_EQ(mkdir(dir_target.c_str(), 0777), 0);
    EXPECT_FALSE(write(dir_target, "x", msg, sizeof msg));
    EXPECT_TRUE(plat_is_directory(dir_target.c_str()));
    EXPECT_FALSE(plat_file_exists((dir_target + ".tmp").c_str()));
}

TEST(Files, read_errors_are_reported) {
    temp_dir d;
    std::vector<uint8_t> v;
    char msg[256];
    EXPECT_FALSE(plat_read_file((d / "nothing").c_str(), v, msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("nothing"), std::string::npos);
    EXPECT_FALSE(plat_read_file(d.path.c_str(), v, msg, sizeof msg));
}

TEST(Files, make_dirs_and_absolute_path) {
    temp_dir d;
    char msg[256], abs[4096];
    std::string deep = d / "a/b/c";
    ASSERT_TRUE(plat_make_dirs(deep.c_str(), msg, sizeof msg)) << msg;
    EXPECT_TRUE(plat_is_directory(deep.c_str()));
    ASSERT_TRUE(plat_absolute_path((deep + "/../new.txt").c_str(), abs, sizeof abs));
    EXPECT_EQ(std::string(abs).substr(std::string(abs).size() - 10), "/b/new.txt");
    EXPECT_FALSE(plat_absolute_path((d / "no/such/dir/x").c_str(), abs, sizeof abs));
}

TEST(Numbers, full_string_parse_with_range) {
    struct row {
        const char *text;
        long long min, max;
        bool ok;
        long long value;
    };
    const row rows[] = {
        {"42", 0, 100, true, 42},   {"-3", -5, 5, true, -3},   {"+7", 0, 9, true, 7},
        {" 8", 0, 9, true, 8},      {"5x", 0, 9, false, 0},    {"", 0, 9, false, 0},
        {"10", 0, 9, false, 0},     {"-1", 0, 9, false, 0},    {"0x10", 0, 99, false, 0},
        {"99999999999999999999", 0, 1, false, 0},               {"8 ", 0, 9, false, 0},
    };
    for (const row &r : rows) {
        long long v = -12345;
        EXPECT_EQ(plat_parse_int(r.text, r.min, r.max, &v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : -12345) << r.text;
    }
    long long v = 0;
    EXPECT_FALSE(plat_parse_int(nullptr, 0, 1, &v));
    setenv("TOBRIN_TEST_NUMBER", "17", 1);
    EXPECT_TRUE(plat_env_int("TOBRIN_TEST_NUMBER", 0, 20, &v));
    EXPECT_EQ(v, 17);
    unsetenv("TOBRIN_TEST_NUMBER");
    EXPECT_FALSE(plat_env_int("TOBRIN_TEST_NUMBER", 0, 20, &v));
}

TEST(System, clock_random_and_exe_dir) {
    uint64_t a = plat_monotonic_ns();
    plat_sleep_ns(1000000);
    EXPECT_GE(plat_monotonic_ns() - a, 1000000u);
    uint8_t r1[32] = {}, r2[32] = {};
    ASSERT_TRUE(plat_random_bytes(r1, sizeof r1));
    ASSERT_TRUE(plat_random_bytes(r2, sizeof r2));
    EXPECT_NE(memcmp(r1, r2, sizeof r1), 0);
    EXPECT_TRUE(plat_is_directory(plat_exe_dir()));
}
