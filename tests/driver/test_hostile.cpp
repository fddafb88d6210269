// Whole runs given hostile paths and files: every refusal has its line and
// status 2 and leaves the disk as it was; nothing is written outside the
// place an option names, and parallel runs never trip over one another.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <csignal>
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
     "cannot read the mod catalog *: cannot read mod state: */in/mods/state.toml: a folder\n"},
    {"the image is an endless device",
     [](const temp_dir &) -> std::vector<std::string> { return {"/dev/zero", "--frames", "1"}; },
     "game file /dev/zero: This is not a regular file, so it cannot be a game file.\n"},
    {"the image is a FIFO",
     [](const temp_dir &d) -> std::vector<std::string> {
         EXPECT_EQ(mkfifo((d / "in/game.nes").c_str(), 0600), 0);
         return {d / "in/game.nes", "--frames", "1"};
     },
     "game file */in/game.nes: This is not a regular file, so it cannot be a game file.\n"},
    {"the image is a folder",
     [](const temp_dir &d) -> std::vector<std::string> { return {d / "in", "--frames", "1"}; },
     "game file */in: This is a folder, not a game file.\n"},
    {"the image is missing",
     [](const temp_dir &d) -> std::vector<std::string> { return {d / "in/none.nes", "--frames", "1"}; },
     "game file */in/none.nes: The file was not found.\n"},
    {"the mod state is an endless device",
     [](const temp_dir &d) -> std::vector<std::string> {
         make_dirs(d / "in/mods");
         EXPECT_EQ(symlink("/dev/zero", (d / "in/mods/state.toml").c_str()), 0);
         return {DEMO_ROM, "--frames", "1", "--mods-root", d / "in/mods"};
     },
     "cannot read the mod catalog *: cannot read mod state: */in/mods/state.toml: not a regular file\n"},
    {"a 300 MB manifest",
     [](const temp_dir &d) -> std::vector<std::string> {
         make_dirs(d / "in/mods/packages/big/1");
         std::string manifest = d / "in/mods/packages/big/1/manifest.toml";
         put_file(manifest, "format_version = 1\n");
         EXPECT_EQ(truncate(manifest.c_str(), 300ll << 20), 0);  // sparse: costs no disk
         return {DEMO_ROM, "--frames", "1", "--mods-root", d / "in/mods"};
     },
     "cannot read the mod catalog *: cannot read */manifest.toml: larger than 4194304 bytes\n"},
    {"a screenshot naming the image",
     [](const temp_dir &d) -> std::vector<std::string> {
         put_file(d / "in/game.nes", slurp(DEMO_ROM));
         return {d / "in/game.nes", "--frames", "1", "--screenshot", d / "in/./game.nes"};
     },
     "--screenshot */in/./game.nes is the same file as the image: outputs never write over inputs or one another\n"},
    {"two outputs in one file",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "1", "--hash-out", d / "in/x", "--wav-out", d / "in/x"};
     },
     "--wav-out */in/x is the same file as --hash-out: outputs never write over inputs or one another\n"},
    {"an output naming the input script",
     [](const temp_dir &d) -> std::vector<std::string> {
         put_file(d / "in/script.txt", "");
         return {DEMO_ROM, "--frames", "1", "--input", d / "in/script.txt", "--mem-frame", "0", "--mem-out",
                 d / "in/script.txt"};
     },
     "--mem-out */in/script.txt is the same file as --input: outputs never write over inputs or one another\n"},
    {"a presentation path longer than its buffer",
     [](const temp_dir &d) -> std::vector<std::string> {
         std::string deep = d / "in";
         for (int k = 0; k < 5; k++) deep += "/" + std::string(200, 'a' + k);
         make_dirs(deep);
         return {DEMO_ROM, "--frames", "1", "--present-out", deep + "/shot.png"};
     },
     "cannot write */shot.png: the name is longer than 1023 characters\n"},
    {"a miss log into a missing folder",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "1", "--miss-log", d / "in/missing/miss.txt"};
     },
     "cannot write */in/missing/miss.txt\n"},
    {"a disk event for a cartridge",
     [](const temp_dir &) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "1", "--fds-event", "5:eject"};
     },
     "--fds-event: * is a cartridge, not a disk image\n"},
    {"a disk patch out of a cartridge",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "1", "--fds-export-ips", d / "in/disk.ips"};
     },
     "--fds-export-ips: * is a cartridge, not a disk image\n"},
    // Frames are numbered from 0: --frames 600 runs frames 0 to 599.
    {"a state saved at a frame past the run",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "600", "--save-state", "600:" + d / "in/s"};
     },
     "--save-state 600:*/in/s: the run never reaches that frame (it runs frames 0 to 599)\n"},
    {"a second state past the run",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "3", "--save-state", "1:" + d / "in/a", "--save-state", "9:" + d / "in/b"};
     },
     "--save-state 9:*/in/b: the run never reaches that frame (it runs frames 0 to 2)\n"},
    {"a memory dump past the run",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "5", "--mem-frame", "5", "--mem-out", d / "in/mem.txt"};
     },
     "--mem-frame 5: the run never reaches that frame (it runs frames 0 to 4)\n"},
    {"a machine dump without its frame",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "5", "--state-out", d / "in/state.txt"};
     },
     "--state-out */in/state.txt needs --state-frame: it would never be written\n"},
    {"a trace of a frame past the run",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "2", "--trace-frame", "7", "--trace-out", d / "in/trace.txt"};
     },
     "--trace-frame 7: the run never reaches that frame (it runs frames 0 to 1)\n"},
    {"no frames at all",
     [](const temp_dir &d) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "0", "--state-frame", "0", "--state-out", d / "in/state.txt"};
     },
     "--state-frame 0: the run has no frames (it starts at frame 0 and --frames is 0)\n"},
    {"a miss log on a full device",
     [](const temp_dir &) -> std::vector<std::string> {
         return {DEMO_ROM, "--frames", "1", "--miss-log", "/dev/full"};
     },
     "cannot write /dev/full\n"},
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
    // A state file to bring up to date: an empty choice alone writes none.
    put_file(d / "mods/state.toml", "format_version = 1\n");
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
    // Each run brings the state file up to date.
    make_dirs(mods);
    put_file(mods + "/state.toml", "format_version = 1\n");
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
    EXPECT_EQ(tree(mods), (std::vector<std::string>{"state.toml 19"}));
}

// ---- Interrupted runs ---------------------------------------------------------

uint32_t le32(const std::string &s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// A WAV a reader can play: its header names 48 kHz mono and a sample count
// that the file holds. The count.
uint32_t readable_wav_samples(const std::string &wav) {
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(36, 4, "data") != 0) return 0;
    if (le32(wav, 24) != 48000 || le32(wav, 40) > wav.size() - 44 || le32(wav, 4) != 36 + le32(wav, 40)) return 0;
    return le32(wav, 40) / 2;
}

// The sample count a WAV's header gives, read without the samples.
uint32_t header_samples(const std::string &path) {
    std::vector<uint8_t> head;
    bool missing = false;
    if (!plat_read_file_prefix(path.c_str(), 44, head, &missing, nullptr, 0) || head.size() < 44) return 0;
    return le32(std::string(head.begin(), head.end()), 40) / 2;
}

// Starts a long WAV run of `program` and waits (boundedly, by polling the
// folder) until its temporary holds more than a second of audio, whose
// header has then been brought up to date at least once. The child's id.
pid_t start_wav_run(const char *program, std::vector<std::string> args, const temp_dir &d) {
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, program, &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    for (int polls = 0; pid > 0 && polls < 60000; polls++) {
        std::vector<std::string> names;
        plat_list_dir(d.path.c_str(), names);
        for (const std::string &n : names)
            if (n.rfind("a.wav.tmp-", 0) == 0 && header_samples(d / n) > 48000) return pid;
        usleep(1000);
    }
    ADD_FAILURE() << "the WAV run never wrote a second of audio";
    return pid;
}

int wait_for(pid_t pid) {
    int w = 0;
    waitpid(pid, &w, 0);
    return w;
}

// A run killed outright leaves the earlier WAV as it was, and the new one
// beside it readable up to its last refreshed header.
TEST(Hostile, a_killed_wav_run_keeps_the_old_wav_and_leaves_a_readable_new_one) {
    temp_dir d;
    put_file(d / "a.wav", "the earlier recording");
    pid_t pid = start_wav_run(DEMO_PROGRAM, {DEMO_ROM, "--frames", "100000000", "--wav-out", d / "a.wav"}, d);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    int w = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(w) && WTERMSIG(w) == SIGKILL);
    EXPECT_EQ(slurp(d / "a.wav"), "the earlier recording");
    std::vector<std::string> names;
    plat_list_dir(d.path.c_str(), names);
    std::string temp;
    for (const std::string &n : names)
        if (n.rfind("a.wav.tmp-", 0) == 0) temp = d / n;
    EXPECT_GT(readable_wav_samples(slurp(temp)), 48000u);
}

// Ctrl-C ends the run like its last frame: the WAV is complete and
// published, the battery save written, and the parent sees SIGINT.
TEST(Hostile, an_interrupted_run_finishes_its_wav_and_battery_save) {
    temp_dir d;
    pid_t pid = start_wav_run(BATTERY_PROGRAM,
                              {BATTERY_ROM, "--frames", "100000000", "--save-file", d / "game.sav", "--wav-out",
                               d / "a.wav"},
                              d);
    ASSERT_GT(pid, 0);
    kill(pid, SIGINT);
    int w = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(w) && WTERMSIG(w) == SIGINT) << w;
    std::string wav = slurp(d / "a.wav");
    EXPECT_GT(readable_wav_samples(wav), 48000u);
    EXPECT_EQ(wav.size(), 44 + 2 * (size_t)readable_wav_samples(wav));
    std::string save = slurp(d / "game.sav");
    ASSERT_EQ(save.size(), 8192u);
    EXPECT_EQ((uint8_t)save[0], 0xA5);
    std::vector<std::string> names;
    plat_list_dir(d.path.c_str(), names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "game.sav"}));
}

}  // namespace
