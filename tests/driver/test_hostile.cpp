// Whole runs given hostile paths and files: every refusal has its line and
// status 2 and leaves the disk as it was; nothing is written outside the
// place an option names, and parallel runs never trip over one another.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/scratch.h"

namespace {

program_result demo(const std::vector<std::string> &args, const temp_dir &dir) {
    return run_program(DEMO_PROGRAM, args, dir);
}

// Every entry below `root`, "name" for files (with their size) and "name/"
// for folders, "name -> target" for links, sorted: what a refusal must leave
// unchanged.
std::vector<std::string> tree(const std::string &root, const std::string &prefix = "") {
    std::vector<std::string> names, out;
    plat_list_dir(root.c_str(), names);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string path = root + "/" + n;
        plat_file_info info;
        if (plat_stat(path.c_str(), false, &info) != 0) continue;
        if (info.kind == PLAT_KIND_DIR) {
            out.push_back(prefix + n + "/");
            for (const std::string &sub : tree(path, prefix + n + "/")) out.push_back(sub);
        } else if (info.kind == PLAT_KIND_LINK) {
            char target[4096] = "";
            ssize_t k = readlink(path.c_str(), target, sizeof target - 1);
            out.push_back(prefix + n + " -> " + std::string(target, k > 0 ? (size_t)k : 0));
        } else {
            out.push_back(prefix + n + " " + std::to_string(info.size));
        }
    }
    return out;
}

struct hostile_case {
    const char *why;
    // Prepares the scratch folder `d` (holding "in/") and returns the
    // arguments after the program's name.
    std::vector<std::string> (*setup)(const temp_dir &d);
    // The exact standard error; with a '*' the text before it begins the
    // error and the text after it ends it.
    const char *err;
};

const hostile_case cases[] = {
    {"empty mods root",
     [](const temp_dir &) -> std::vector<std::string> {
         return {DEMO_ROM, "--headless", "--frames", "1", "--mods-root", ""};
     },
     "--mods-root: empty path\n"},
    {"empty output path",
     [](const temp_dir &) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "1", "--hash-out", ""};
     },
     "--hash-out: empty path\n"},
    {"missing value",
     [](const temp_dir &) -> std::vector<std::string> { return {DEMO_ROM, "--frames", "1", "--wav-out"}; },
     "--wav-out: missing value\n"},
    {"linked package folder",
     [](const temp_dir &d) -> std::vector<std::string> {
         make_dirs(d / "in/mods/packages");
         make_dirs(d / "in/elsewhere");
         EXPECT_EQ(symlink((d / "in/elsewhere").c_str(), (d / "in/mods/packages/pkg").c_str()), 0);
         return {DEMO_ROM, "--frames", "1", "--mods-root", d / "in/mods"};
     },
     "cannot read the mod catalog *: mods folder holds a symbolic link: */in/mods/packages/pkg\n"},
    {"unreadable mod state",
     [](const temp_dir &d) -> std::vector<std::string> {
         make_dirs(d / "in/mods/state.toml");
         return {DEMO_ROM, "--frames", "1", "--mods-root", d / "in/mods"};
     },
     "cannot read the mod catalog *: cannot read mod state\n"},
};

// `text` is `pattern`, where a '*' stands for any text.
bool matches(const std::string &text, const std::string &pattern) {
    size_t star = pattern.find('*');
    if (star == std::string::npos) return text == pattern;
    if (text.compare(0, star, pattern, 0, star) != 0) return false;
    for (size_t at = star; at <= text.size(); at++)
        if (matches(text.substr(at), pattern.substr(star + 1))) return true;
    return false;
}

TEST(Hostile, each_refusal_says_why_ends_with_status_2_and_changes_nothing) {
    for (const hostile_case &c : cases) {
        temp_dir d, out;
        make_dirs(d / "in");
        std::vector<std::string> args = c.setup(d);
        std::vector<std::string> before = tree(d.path);
        program_result r = demo(args, out);
        EXPECT_EQ(r.status, 2) << c.why << ": " << r.err;
        EXPECT_TRUE(matches(r.err, c.err)) << c.why << ": " << r.err;
        EXPECT_EQ(tree(d.path), before) << c.why;
    }
}

// A link planted at the name the mod state was once written through: the
// file it points to keeps its bytes.
TEST(Hostile, a_planted_link_at_the_state_temporary_is_not_written_through) {
    temp_dir d, out;
    make_dirs(d / "mods");
    put_file(d / "victim", "victim's bytes");
    ASSERT_EQ(symlink((d / "victim").c_str(), (d / "mods/state.toml.tmp").c_str()), 0);
    program_result r = demo({DEMO_ROM, "--frames", "1", "--mods-root", d / "mods"}, out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(d / "victim"), "victim's bytes");
    EXPECT_EQ(slurp(d / "mods/state.toml"), "format_version = 1\n");
}

// Forty runs on one mods folder at once all succeed.
TEST(Hostile, parallel_runs_on_one_mods_folder_all_succeed) {
    temp_dir d;
    std::string mods = d / "mods";
    std::vector<std::string> args = {DEMO_PROGRAM, DEMO_ROM, "--frames", "1", "--mods-root", mods};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, (d / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<pid_t> pids;
    for (int k = 0; k < 40; k++) {
        pid_t pid;
        if (posix_spawn(&pid, DEMO_PROGRAM, &quiet, nullptr, argv.data(), environ) == 0) pids.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(pids.size(), 40u);
    int ok = 0;
    for (pid_t pid : pids) {
        int w = 0;
        ok += waitpid(pid, &w, 0) == pid && WIFEXITED(w) && WEXITSTATUS(w) == 0;
    }
    EXPECT_EQ(ok, 40) << slurp(d / "stderr");
    EXPECT_EQ(tree(mods), (std::vector<std::string>{"packages/", "state.toml 19"}));
}

}  // namespace
