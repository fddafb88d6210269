#include "platform/plat.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch.h"

namespace {

bool write(const std::string &path, const std::string &text, char *msg, size_t cap) {
    return plat_write_file_atomic(path.c_str(), text.data(), text.size(), msg, cap);
}

}  // namespace

// The temporary names the writer of this process tries, in order.
std::string temp_name(const std::string &path, unsigned n) {
    return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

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
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Links planted at the fixed name older writers used and at the first
// temporary names are never written through: the files they point to keep
// their bytes, the links stay, and the target gets the new content.
TEST(AtomicReplace, planted_links_at_temporary_names_are_passed_over) {
    temp_dir d;
    char msg[256];
    std::string victim = d / "victim";
    put_file(victim, "victim's own bytes");
    std::string f = d / "state.toml";
    ASSERT_EQ(symlink(victim.c_str(), (f + ".tmp").c_str()), 0);
    for (unsigned n = 0; n < 3; n++) ASSERT_EQ(symlink(victim.c_str(), temp_name(f, n).c_str()), 0);
    ASSERT_EQ(symlink((d / "dangling").c_str(), temp_name(f, 3).c_str()), 0);
    ASSERT_TRUE(write(f, "new state", msg, sizeof msg)) << msg;
    EXPECT_EQ(slurp(f), "new state");
    EXPECT_EQ(slurp(victim), "victim's own bytes");
    EXPECT_FALSE(plat_file_exists((d / "dangling").c_str()));
    plat_file_info info;
    EXPECT_EQ(plat_stat(temp_name(f, 0).c_str(), false, &info), 0);
    EXPECT_EQ(info.kind, PLAT_KIND_LINK);
}

// A writer killed after making its temporary leaves it behind; the next
// write into that folder removes it, and only it: a live process's
// temporary, a link, and a file others may read stay.
TEST(AtomicReplace, a_killed_writers_temporary_goes_at_the_next_write) {
    temp_dir d;
    const std::string f = d / "slot01.cycstate";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat_output out;
        if (plat_output_open(&out, f.c_str(), nullptr, 0)) {
            fputs("half a state", out.file);
            plat_output_flush(&out);
            raise(SIGKILL);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string left = f + ".tmp-" + std::to_string(child) + "-0";
    ASSERT_EQ(slurp(left), "half a state");
    // What must stay: the temporary of a process that lives (this one's
    // parent), a link and a file that others may read under a dead
    // process's name.
    const std::string live = d / ("config.ini.tmp-" + std::to_string(getppid()) + "-0");
    const std::string link = d / ("other.tmp-" + std::to_string(child) + "-1");
    const std::string shared = d / ("notes.txt.tmp-" + std::to_string(child) + "-2");
    put_file(live, "a writer at work");
    ASSERT_EQ(chmod(live.c_str(), 0600), 0);
    ASSERT_EQ(symlink(live.c_str(), link.c_str()), 0);
    put_file(shared, "someone else's");
    ASSERT_EQ(chmod(shared.c_str(), 0644), 0);

    char msg[256];
    ASSERT_TRUE(write(d / "other.sav", "next write", msg, sizeof msg)) << msg;
    EXPECT_FALSE(plat_file_exists(left.c_str()));
    EXPECT_EQ(slurp(live), "a writer at work");
    plat_file_info info;
    EXPECT_EQ(plat_stat(link.c_str(), false, &info), 0);
    EXPECT_EQ(slurp(shared), "someone else's");
    EXPECT_FALSE(plat_file_exists(f.c_str()));
}

// Many processes replacing one file at once all succeed, and the file is
// always one of their complete texts.
TEST(AtomicReplace, parallel_writers_of_one_file_all_succeed) {
    temp_dir d;
    std::string f = d / "shared.toml";
    std::vector<pid_t> children;
    for (int k = 0; k < 40; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string text = "writer " + std::to_string(k) + "\n" + std::string(4096, 'a' + k % 26);
            bool ok = true;
            for (int round = 0; round < 5; round++)
                ok = ok && plat_write_file_atomic(f.c_str(), text.data(), text.size(), nullptr, 0);
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    int failed = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failed, 0);
    std::string text = slurp(f);
    EXPECT_EQ(text.size(), text.find('\n') + 1 + 4096) << text.substr(0, 20);
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir(d.path.c_str(), names), 0);
    EXPECT_EQ(names.size(), 1u);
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
    for (unsigned n = 0; n < 100; n++) ASSERT_EQ(mkdir(temp_name(f, n).c_str(), 0777), 0);
    int err = 0;
    EXPECT_EQ(plat_write_file_replacing(f.c_str(), "lost", 4, &err, msg, sizeof msg), PLAT_REPLACE_CREATE_FAILED);
    EXPECT_EQ(err, EEXIST);
    EXPECT_NE(std::string(msg).find("keep.sav"), std::string::npos) << msg;
    EXPECT_EQ(slurp(f), "precious");
    for (unsigned n = 0; n < 100; n++) rmdir(temp_name(f, n).c_str());

    // A folder that does not exist.
    EXPECT_EQ(plat_write_file_replacing((d / "missing/x.sav").c_str(), "x", 1, &err, msg, sizeof msg),
              PLAT_REPLACE_CREATE_FAILED);
    EXPECT_EQ(err, ENOENT);

    // A directory standing under the target name.
    std::string dir_target = d / "dir.sav";
    ASSERT_EQ(mkdir(dir_target.c_str(), 0777), 0);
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
