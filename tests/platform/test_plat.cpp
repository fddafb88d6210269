#include "platform/plat.h"
#include "platform/plat_user_folder.h"
#include "platform/plat_spawn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#include <sys/stat.h>
#endif

#include "support/scratch.h"

namespace {

bool write(const std::string &path, const std::string &text, char *msg, size_t cap) {
    return plat_write_file_atomic(path.c_str(), text.data(), text.size(), msg, cap);
}

// The temporary names the writer of this process tries, in order.
std::string temp_name(const std::string &path, unsigned n) {
    return path + ".tmp-" + std::to_string(plat_process_id()) + "-" + std::to_string(n);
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
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir(d.path.c_str(), names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"save.sav"});
    EXPECT_EQ(plat_file_open_to_others(f.c_str()), 0);
}

// CI runs as root, so a write is made to fail by a blocked path rather than by
// permissions: the old file must survive every failure untouched, and the
// step that failed is told.
TEST(AtomicReplace, failed_write_keeps_old_file) {
    temp_dir d;
    char msg[256];
    std::string f = d / "keep.sav";
    ASSERT_TRUE(write(f, "precious", msg, sizeof msg));

    // Every one of the hundred temporary names taken.
    for (unsigned n = 0; n < 100; n++) ASSERT_EQ(plat_make_dirs_err(temp_name(f, n).c_str()), 0);
    int err = 0;
    EXPECT_EQ(plat_write_file_replacing(f.c_str(), "lost", 4, &err, msg, sizeof msg), PLAT_REPLACE_CREATE_FAILED);
    EXPECT_EQ(err, EEXIST);
    EXPECT_NE(std::string(msg).find("keep.sav"), std::string::npos) << msg;
    EXPECT_EQ(slurp(f), "precious");
    for (unsigned n = 0; n < 100; n++) plat_remove_empty_dir(temp_name(f, n).c_str());

    // A folder that does not exist.
    EXPECT_EQ(plat_write_file_replacing((d / "missing/x.sav").c_str(), "x", 1, &err, msg, sizeof msg),
              PLAT_REPLACE_CREATE_FAILED);
    EXPECT_EQ(err, ENOENT);

    // A directory standing under the target name.
    std::string dir_target = d / "dir.sav";
    ASSERT_EQ(plat_make_dirs_err(dir_target.c_str()), 0);
    EXPECT_EQ(plat_write_file_replacing(dir_target.c_str(), "x", 1, &err, msg, sizeof msg),
              PLAT_REPLACE_RENAME_FAILED);
    EXPECT_EQ(err, EISDIR);
    EXPECT_TRUE(plat_is_directory(dir_target.c_str()));
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir(d.path.c_str(), names), 0);
    EXPECT_EQ(names.size(), 2u);  // keep.sav and dir.sav, no temporary
}

TEST(Files, make_dirs_leaves_nothing_behind_when_it_fails) {
    temp_dir d;
    // Two new folders are made, then the last name is too long for the
    // file system: both go again.
    std::string path = d / ("new/deeper/" + std::string(300, 'n'));
    EXPECT_EQ(plat_make_dirs_err(path.c_str()), ENAMETOOLONG);
    EXPECT_FALSE(plat_file_exists((d / "new").c_str()));
    // A file in the way fails at once; an existing folder is kept.
    make_dirs(d / "kept");
    put_file(d / "kept/file", "x");
    EXPECT_EQ(plat_make_dirs_err((d / "kept/file/x").c_str()), ENOTDIR);
    EXPECT_TRUE(plat_is_directory((d / "kept").c_str()));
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
    plat_set_env("TOBRIN_TEST_NUMBER", "17");
    EXPECT_TRUE(plat_env_int("TOBRIN_TEST_NUMBER", 0, 20, &v));
    EXPECT_EQ(v, 17);
    plat_set_env("TOBRIN_TEST_NUMBER", nullptr);
    EXPECT_FALSE(plat_env_int("TOBRIN_TEST_NUMBER", 0, 20, &v));
}

// The program's clock starts where TOBRIN_CLOCK_START_MS says, and without
// it five minutes before a 32-bit millisecond count wraps: past its sign
// bit from the first tick.
TEST(System, the_clock_starts_where_asked_and_by_default_near_the_wrap) {
    const struct {
        const char *text;
        uint64_t start;
    } cases[] = {
        {nullptr, 4294667296u},        {"", 4294667296u},          {"x", 4294667296u},
        {"-1", 4294667296u},           {"12abc", 4294667296u},     {"1099511627777", 4294667296u},
        {"0", 0},                      {"2147482648", 2147482648u}, {"1099511627776", 1099511627776u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_EQ(plat_clock_start_ms(c.text), c.start);
    }
    EXPECT_GE(plat_monotonic_ns() / 1000000, plat_clock_start_ms(getenv("TOBRIN_CLOCK_START_MS")));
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

// The user's files (settings, saves) stay beside a program whose folder
// takes new files, as an unpacked package's does; otherwise they go to the
// system's per-user folder, and beside the program when the system names
// none. The probe leaves nothing behind.
TEST(System, user_files_beside_the_program_or_in_the_users_folder) {
    temp_dir d;
    EXPECT_TRUE(plat_folder_takes_files(d.path.c_str()));
    std::vector<std::string> names;
    EXPECT_EQ(plat_list_dir(d.path.c_str(), names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(plat_folder_takes_files((d / "missing").c_str()));
    ASSERT_TRUE(plat_write_file_atomic((d / "file").c_str(), "x", 1, nullptr, 0));
    EXPECT_FALSE(plat_folder_takes_files((d / "file").c_str()));
    EXPECT_FALSE(plat_folder_takes_files(""));

    const struct {
        const char *exe;
        bool writable;
        const char *base;
        const char *want;
    } cases[] = {
        {"/opt/tobrin", true, "/home/p/.local/share/Tobrin", "/opt/tobrin"},
        {"/opt/tobrin", false, "/home/p/.local/share/Tobrin", "/home/p/.local/share/Tobrin"},
        {"/opt/tobrin", false, "", "/opt/tobrin"},
        {"", false, "", "."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plat_user_dir_pick(c.exe, c.writable, c.base), c.want) << c.exe << " " << c.writable << " " << c.base;
    // Whether anything can be kept there, and why not in the player's words.
    const struct {
        bool exe_takes;
        const char *base;
        int base_error;
        const char *dir;
        const char *problem;
    } folders[] = {
        {true, "/home/p/.local/share/Tobrin", EACCES, "/opt/tobrin", ""},
        {false, "/home/p/.local/share/Tobrin", 0, "/home/p/.local/share/Tobrin", ""},
        {false, "/home/p/.local/share/Tobrin", EACCES, "/opt/tobrin",
         "the program's folder /opt/tobrin takes no new files, and /home/p/.local/share/Tobrin cannot be made: "},
        {false, "/data/Tobrin", -1, "/opt/tobrin",
         "the program's folder /opt/tobrin takes no new files, and neither does /data/Tobrin"},
        {false, "", 0, "/opt/tobrin",
         "the program's folder /opt/tobrin takes no new files, and the system names no data folder for the user"},
    };
    for (const auto &c : folders) {
        SCOPED_TRACE(std::string(c.base) + " " + std::to_string(c.base_error));
        const plat_user_folder f = plat_user_folder_pick("/opt/tobrin", c.exe_takes, c.base, c.base_error);
        EXPECT_EQ(f.program, "/opt/tobrin");
        EXPECT_EQ(f.dir, c.dir);
        EXPECT_EQ(f.takes_files, !c.problem[0]);
        std::string problem = c.problem;
        if (c.base_error > 0 && !c.exe_takes) problem += plat_error_text(c.base_error);
        EXPECT_EQ(f.problem, problem);
    }
    // A test's own choice is everyone's until it is taken back.
    const plat_user_folder mine = {"/opt/tobrin", "/opt/tobrin", false, "none"};
    plat_user_folder_set(&mine);
    EXPECT_STREQ(plat_user_dir(), "/opt/tobrin");
    EXPECT_FALSE(plat_user_folder_get().takes_files);
    plat_user_folder_set(nullptr);
    EXPECT_TRUE(plat_user_folder_get().takes_files);
    // The tests' own folder takes files.
    EXPECT_STREQ(plat_user_dir(), plat_exe_dir());
#ifndef _WIN32
    // A folder the user may not write to (root writes anywhere).
    if (geteuid() != 0) {
        ASSERT_EQ(plat_make_dirs_err((d / "locked").c_str()), 0);
        chmod((d / "locked").c_str(), 0555);
        EXPECT_FALSE(plat_folder_takes_files((d / "locked").c_str()));
        chmod((d / "locked").c_str(), 0755);
    }
    // $XDG_DATA_HOME when absolute, else ~/.local/share.
    const char *home = getenv("HOME"), *data = getenv("XDG_DATA_HOME");
    const std::string saved_home = home ? home : "", saved_data = data ? data : "";
    plat_set_env("HOME", "/home/p");
    plat_set_env("XDG_DATA_HOME", "/data");
    EXPECT_EQ(plat_user_data_base(), "/data/Tobrin");
    plat_set_env("XDG_DATA_HOME", "relative");
    EXPECT_EQ(plat_user_data_base(), "/home/p/.local/share/Tobrin");
    plat_set_env("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(plat_user_data_base(), "/home/p/.local/share/Tobrin");
    plat_set_env("HOME", nullptr);
    EXPECT_EQ(plat_user_data_base(), "");
    plat_set_env("HOME", home ? saved_home.c_str() : nullptr);
    plat_set_env("XDG_DATA_HOME", data ? saved_data.c_str() : nullptr);
#else
    const char *local = getenv("LOCALAPPDATA");
    const std::string saved = local ? local : "";
    plat_set_env("LOCALAPPDATA", "C:\\Users\\p\\AppData\\Local\\");
    EXPECT_EQ(plat_user_data_base(), "C:/Users/p/AppData/Local/Tobrin");
    plat_set_env("LOCALAPPDATA", nullptr);
    EXPECT_EQ(plat_user_data_base(), "");
    plat_set_env("LOCALAPPDATA", local ? saved.c_str() : nullptr);
#endif
}

// A file the player made read-only (the mode bits on POSIX, the read-only
// attribute on Windows) is found so before a rewrite, which is the player's
// word that it is not to be written; made writable again, it is not.
TEST(RewriteCheck, a_read_only_file_is_found_before_a_rewrite) {
    temp_dir d;
    const std::string path = d / "config.ini";
    ASSERT_TRUE(plat_write_file_atomic(path.c_str(), "x", 1, nullptr, 0));
    auto set_read_only = [&](bool on) {
#ifdef _WIN32
        return _chmod(path.c_str(), on ? _S_IREAD : _S_IREAD | _S_IWRITE) == 0;
#else
        return chmod(path.c_str(), on ? 0444 : 0644) == 0;
#endif
    };
    std::string target;
    char msg[256] = "";
    ASSERT_TRUE(set_read_only(true));
    EXPECT_TRUE(plat_file_read_only(path.c_str()));
    EXPECT_EQ(plat_rewrite_check(path.c_str(), &target, nullptr, msg, sizeof msg), PLAT_REWRITE_READ_ONLY);
    EXPECT_STREQ(msg, "it is read-only");
    ASSERT_TRUE(set_read_only(false));
    EXPECT_FALSE(plat_file_read_only(path.c_str()));
    EXPECT_EQ(plat_rewrite_check(path.c_str(), &target, nullptr, msg, sizeof msg), PLAT_REWRITE_OK) << msg;
    EXPECT_FALSE(plat_file_read_only((d / "absent").c_str()));
    std::vector<std::string> names;
    EXPECT_EQ(plat_list_dir(d.path.c_str(), names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"config.ini"}) << "no probe left behind";
}
