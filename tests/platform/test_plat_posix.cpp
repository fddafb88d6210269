// The atomic replacement against what only POSIX systems offer a test:
// symbolic links planted by anyone, writers killed by a signal, and many
// forked writers at once.
#include "platform/plat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch.h"

namespace {

bool write(const std::string &path, const std::string &text, char *msg, size_t cap) {
    return plat_write_file_atomic(path.c_str(), text.data(), text.size(), msg, cap);
}

// The temporary names the writer of this process tries, in order.
std::string temp_name(const std::string &path, unsigned n) {
    return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

}  // namespace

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

namespace {

// A program with a box up that a library shows from a forked child and waits
// for, as SDL's message box does on X11. `signal_first`: the program was
// asked to end before the box came. Exits 0 when the child was ended and the
// wait returned with the signal noted.
[[noreturn]] void program_with_box(bool signal_first, int ready_fd) {
    plat_catch_interrupts();
    if (signal_first) raise(SIGTERM);
    plat_child_box_begin();
    const pid_t box = fork();
    if (box == 0) {
        const char ready = 1;
        if (::write(ready_fd, &ready, 1) != 1) _exit(3);
        for (;;) pause();
    }
    if (signal_first) {
        const char ready = 1;
        if (::write(ready_fd, &ready, 1) != 1) _exit(3);
    }
    int status = 0;
    pid_t rc;
    do rc = waitpid(box, &status, 0);
    while (rc == -1 && errno == EINTR);
    plat_child_box_end();
    const bool ended = rc == box && (signal_first ? WIFEXITED(status) : WIFSIGNALED(status));
    _exit(ended && plat_interrupt_signal() == SIGTERM ? 0 : 4);
}

}  // namespace

// A SIGTERM while such a box is up (at a shutdown, say) ends the box's child,
// so the program goes on to end instead of waiting for a click; a box asked
// for after the signal never shows.
TEST(InterruptDuringBox, the_child_showing_the_box_ends_and_the_wait_returns) {
    for (bool signal_first : {false, true}) {
        SCOPED_TRACE(signal_first ? "signal before the box" : "signal while the box is up");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            alarm(10);
            program_with_box(signal_first, ready[1]);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        if (!signal_first) kill(program, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        close(ready[0]);
        close(ready[1]);
    }
}

// The file a rewrite replaces when a link must stay one: the name itself
// unless it is a link, else the file at the end of its links; a link that
// ends nowhere or loops is refused with the reason.
TEST(LinkTarget, follows_links_to_their_file_or_says_why_not) {
    temp_dir d;
    make_dirs(d / "dots");
    put_file(d / "dots/file", "x");
    char real[4096];
    ASSERT_NE(realpath((d / "dots/file").c_str(), real), nullptr);
    const struct {
        const char *name, *link;  // link: null for no link at that name
        std::string target, why;  // why: "" when followed
    } rows[] = {
        {"dots/file", nullptr, d / "dots/file", ""},
        {"absent", nullptr, d / "absent", ""},
        {"relative", "dots/file", real, ""},
        {"chain", "relative", real, ""},
        {"dangling", "dots/none", "", d / "dangling" + " is a symbolic link to dots/none, which leads to no file"},
        {"self", "self", "", d / "self" + " is a symbolic link that leads back to itself"},
        {"ring", "ring2", "", d / "ring" + " is a symbolic link that leads back to itself"},
    };
    ASSERT_EQ(symlink("ring", (d / "ring2").c_str()), 0);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = d / r.name;
        if (r.link) {
            ASSERT_EQ(symlink(r.link, path.c_str()), 0);
        }
        std::string target = "unset";
        char msg[512] = "";
        EXPECT_EQ(plat_link_target(path.c_str(), &target, msg, sizeof msg), r.why.empty());
        if (r.why.empty()) {
            EXPECT_EQ(target, r.target);
        }
        EXPECT_EQ(std::string(msg), r.why);
    }
}

// Whether a rewrite can be made, before anything is written: a link that
// leads nowhere or loops, a folder under the name, a file the player made
// read-only (decided by its mode bits for the user; the tests run as root as
// well, whom the system lets write anyway) and a folder that takes no new
// file are each found with the reason; nothing is left behind.
TEST(RewriteCheck, finds_what_a_rewrite_would_meet_and_leaves_nothing) {
    temp_dir d;
    make_dirs(d / "folder");
    put_file(d / "file", "x");
    const struct {
        const char *name, *link;  // link: made at the name first when not null
        unsigned mode;            // given to the file at the name (links followed); 0 for none
        int problem, error;
        std::string why;
    } rows[] = {
        {"file", nullptr, 0644, PLAT_REWRITE_OK, 0, ""},
        {"absent", nullptr, 0, PLAT_REWRITE_OK, 0, ""},
        {"owner-writable", nullptr, 0200, PLAT_REWRITE_OK, 0, ""},
        {"read-only", nullptr, 0444, PLAT_REWRITE_READ_ONLY, EACCES, "it is read-only"},
        {"owner-read-only", nullptr, 0400, PLAT_REWRITE_READ_ONLY, EACCES, "it is read-only"},
        {"linked-read-only", "read-only", 0, PLAT_REWRITE_READ_ONLY, EACCES, "it is read-only"},
        {"dangling", "none", 0, PLAT_REWRITE_BROKEN_LINK, ENOENT, d / "dangling" + " is a symbolic link to none, which leads to no file"},
        {"self", "self", 0, PLAT_REWRITE_BROKEN_LINK, ELOOP, d / "self" + " is a symbolic link that leads back to itself"},
        {"folder", nullptr, 0, PLAT_REWRITE_NOT_A_FILE, EISDIR, strerror(EISDIR)},
        {"file/below", nullptr, 0, PLAT_REWRITE_FOLDER, ENOTDIR, strerror(ENOTDIR)},
        {"gone/below", nullptr, 0, PLAT_REWRITE_FOLDER, ENOENT, strerror(ENOENT)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = d / r.name;
        if (r.link) {
            ASSERT_EQ(symlink(r.link, path.c_str()), 0);
        }
        if (r.mode && !r.link) {
            put_file(path, "x");
            ASSERT_EQ(chmod(path.c_str(), r.mode), 0);
        }
        std::string target;
        int error = -1;
        char msg[512] = "unset";
        EXPECT_EQ(plat_rewrite_check(path.c_str(), &target, &error, msg, sizeof msg), r.problem);
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(std::string(msg), r.why);
        EXPECT_EQ(plat_file_read_only(path.c_str()), r.problem == PLAT_REWRITE_READ_ONLY);
    }
    std::vector<std::string> names;
    plat_list_dir(d.path.c_str(), names);
    EXPECT_EQ(names.size(), 8u) << "no probe left behind";
}

// A rewrite that keeps the mode gives the new file the old one's permission
// bits; the plain rewrite makes it the user's alone.
TEST(RewriteCheck, a_rewrite_keeping_the_mode_keeps_it) {
    temp_dir d;
    const std::string path = d / "config.ini";
    auto mode_of = [&] {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0u;
    };
    for (const unsigned mode : {0644u, 0664u, 0600u}) {
        put_file(path, "old");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_EQ(plat_write_file_keeping_mode(path.c_str(), "new", 3, nullptr, nullptr, 0), PLAT_REPLACE_OK);
        EXPECT_EQ(slurp(path), "new");
        EXPECT_EQ(mode_of(), mode);
        EXPECT_EQ(plat_write_file_replacing(path.c_str(), "newer", 5, nullptr, nullptr, 0), PLAT_REPLACE_OK);
        EXPECT_EQ(mode_of(), 0600u);
    }
}
