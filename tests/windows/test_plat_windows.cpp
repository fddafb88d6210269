// The Windows side of the platform layer where it differs from POSIX: UTF-8
// paths reach the system as wide paths and come back as UTF-8, a dead
// writer's temporary goes, names Windows reads as more than one element are
// refused below a root, and the clock and the process run as callers expect.
#include "platform/plat.h"
#include "platform/plat_spawn.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

TEST(WindowsFiles, utf8_names_round_trip_through_wide_paths) {
    temp_dir d;
    char msg[256];
    // "é", Japanese and an emoji outside the basic plane (a surrogate pair
    // in UTF-16).
    const std::string folder = d / "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
    const std::string file = folder + "/save \xF0\x9F\x8E\xAE.sav";
    ASSERT_TRUE(plat_make_dirs(folder.c_str(), msg, sizeof msg)) << msg;
    ASSERT_TRUE(plat_write_file_atomic(file.c_str(), "bytes", 5, msg, sizeof msg)) << msg;
    EXPECT_EQ(slurp(file), "bytes");
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir(folder.c_str(), names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"save \xF0\x9F\x8E\xAE.sav"});
    plat_file_info info;
    ASSERT_EQ(plat_stat(file.c_str(), true, &info), 0);
    EXPECT_EQ(info.kind, PLAT_KIND_FILE);
    EXPECT_EQ(info.size, 5u);
    char abs[4096];
    ASSERT_TRUE(plat_absolute_path(file.c_str(), abs, sizeof abs));
    EXPECT_NE(std::string(abs).find("save \xF0\x9F\x8E\xAE.sav"), std::string::npos) << abs;
    EXPECT_TRUE(plat_same_file(file.c_str(), abs));
    EXPECT_EQ(plat_remove_tree(folder.c_str()), 0);
    EXPECT_FALSE(plat_file_exists(folder.c_str()));
}

// A temporary whose writer no longer runs (no process has its id) goes at the
// next write into the folder; this process's own and a folder under such a
// name stay.
TEST(WindowsFiles, a_dead_writers_temporary_goes_at_the_next_write) {
    temp_dir d;
    // Process ids are multiples of four on Windows: 4294967292 names none.
    const std::string dead = d / "slot.cycstate.tmp-4294967292-0";
    const std::string own = d / ("config.ini.tmp-" + std::to_string(plat_process_id()) + "-3");
    const std::string folder = d / "other.tmp-4294967292-1";
    put_file(dead, "half a state");
    put_file(own, "a writer at work");
    make_dirs(folder);
    char msg[256];
    ASSERT_TRUE(plat_write_file_atomic((d / "next.sav").c_str(), "x", 1, msg, sizeof msg)) << msg;
    EXPECT_FALSE(plat_file_exists(dead.c_str()));
    EXPECT_EQ(slurp(own), "a writer at work");
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
}

// A reader holding the target open (as the C runtime's fopen does, without
// sharing its deletion) only delays the replacement; the write succeeds once
// it lets go.
TEST(WindowsFiles, a_reader_holding_the_target_delays_the_replacement) {
    temp_dir d;
    const std::string f = d / "shared.ini";
    put_file(f, "old");
    FILE *reader = fopen(f.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    char msg[256];
    std::thread closer([&] {
        plat_sleep_ns(200 * 1000000ull);
        fclose(reader);
    });
    EXPECT_TRUE(plat_write_file_atomic(f.c_str(), "new", 3, msg, sizeof msg)) << msg;
    closer.join();
    EXPECT_EQ(slurp(f), "new");
}

TEST(WindowsTree, names_windows_reads_as_more_than_one_element_are_refused) {
    temp_dir d;
    make_dirs(d / "root");
    const std::string root = d / "root";
    for (const char *rel : {"a\\..\\..\\x", "C:x", "file.txt:stream", "dots.", "blank ", "a/../b", "..", ""})
        EXPECT_EQ(plat_write_file_below(root.c_str(), rel, "x", 1), EINVAL) << rel;
    EXPECT_EQ(plat_make_dirs_below(root.c_str(), "ok/deeper"), 0);
    EXPECT_EQ(plat_write_file_below(root.c_str(), "ok/deeper/file.bin", "abc", 3), 0);
    EXPECT_EQ(slurp(root + "/ok/deeper/file.bin"), "abc");
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir(d.path.c_str(), names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"root"});
    EXPECT_EQ(plat_rename_new((root + "/ok/deeper/file.bin").c_str(), (root + "/ok").c_str()), EEXIST);
}

TEST(WindowsSystem, clock_sleep_and_folders) {
    const uint64_t a = plat_monotonic_ns();
    plat_sleep_ns(3 * 1000000ull);
    const uint64_t slept = plat_monotonic_ns() - a;
    EXPECT_GE(slept, 3 * 1000000ull);
    char exe[4096];
    ASSERT_TRUE(plat_exe_path(exe, sizeof exe));
    EXPECT_NE(std::string(exe).find("test_platform_windows.exe"), std::string::npos) << exe;
    EXPECT_EQ(std::string(exe).find('\\'), std::string::npos) << exe;
    EXPECT_TRUE(plat_is_directory(plat_exe_dir()));
    ASSERT_TRUE(plat_set_env("TOBRIN_TEST_TEXT", "caf\xC3\xA9"));
    ASSERT_NE(plat_env("TOBRIN_TEST_TEXT"), nullptr);
    ASSERT_TRUE(plat_set_env("TOBRIN_TEST_TEXT", nullptr));
    EXPECT_EQ(plat_env("TOBRIN_TEST_TEXT"), nullptr);
}

// A program run to its end with its output in a file: arguments with blanks,
// quotes and trailing backslashes reach it as they are.
TEST(WindowsProcess, arguments_reach_the_child_as_they_are) {
    temp_dir d;
    const std::string cmd = plat_find_program("cmd.exe");
    ASSERT_FALSE(cmd.empty());
    const std::string out = d / "out.txt";
    const char *argv[] = {cmd.c_str(), "/c", "echo", "two words", nullptr};
    int signal = 0;
    EXPECT_EQ(plat_run_program(argv, out.c_str(), nullptr, &signal), 0);
    EXPECT_NE(slurp(out).find("two words"), std::string::npos) << slurp(out);
    // The output file is made new: a second run into it does not start.
    EXPECT_EQ(plat_run_program(argv, out.c_str(), nullptr, &signal), -1);
    std::string echoed;
    const char *argv2[] = {"cmd.exe", "/c", "echo", "hello", nullptr};
    EXPECT_EQ(plat_run_program_output(argv2, &echoed, 64), 0);
    EXPECT_NE(echoed.find("hello"), std::string::npos) << echoed;
}

// A rewrite that keeps a link a link (the settings file) writes the file at
// the end of the link; a link that leads to no file is refused, not
// replaced. Where the system makes no links for this user (or, as Wine 8,
// none at all), there is nothing to check.
TEST(WindowsFiles, a_link_leads_a_rewrite_to_its_file) {
    temp_dir d;
    make_dirs(d / "dots");
    const std::string file = d / "dots/tobrin.ini", link = d / "config.ini", dangling = d / "dangling.ini";
    put_file(file, "old");
    auto make_link = [](const std::string &at, const std::string &to) {
        std::wstring w_at(at.begin(), at.end()), w_to(to.begin(), to.end());
        return CreateSymbolicLinkW(w_at.c_str(), w_to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    };
    if (!make_link(link, file)) GTEST_SKIP() << "no symbolic link made (error " << GetLastError() << ")";
    // Wine 8 answers success and makes nothing.
    plat_file_info info;
    if (plat_stat(link.c_str(), false, &info) != 0 || info.kind != PLAT_KIND_LINK)
        GTEST_SKIP() << "the system said it made a link, and there is none";
    std::string target;
    char msg[512] = "";
    ASSERT_TRUE(plat_link_target(link.c_str(), &target, msg, sizeof msg)) << msg;
    EXPECT_TRUE(plat_same_file(target.c_str(), file.c_str())) << target;
    ASSERT_TRUE(plat_write_file_atomic(target.c_str(), "new", 3, msg, sizeof msg)) << msg;
    EXPECT_EQ(slurp(file), "new");
    ASSERT_EQ(plat_stat(link.c_str(), false, &info), 0);
    EXPECT_EQ(info.kind, PLAT_KIND_LINK);

    ASSERT_TRUE(make_link(dangling, d / "dots/none.ini"));
    EXPECT_FALSE(plat_link_target(dangling.c_str(), &target, msg, sizeof msg));
    EXPECT_EQ(std::string(msg), dangling + " is a symbolic link that leads to no file");
}
