// The session log: folders and names, heartbeats, the exit lines, the
// streams, the catalog's wrapped table, and crashes of a child program that
// must leave a CRASH line and a crash report behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/diagnostics.h"
#include "program/program.h"
#include "mods/mod_ops.h"
#include "support/scratch.h"
#include "../run_program.h"

extern char **environ;

namespace {

std::vector<std::string> files_in(const std::string &dir, const char *suffix) {
    std::vector<std::string> names, all;
    plat_list_dir(dir.c_str(), all);
    for (const std::string &n : all)
        if (n.size() > strlen(suffix) && n.compare(n.size() - strlen(suffix), std::string::npos, suffix) == 0)
            names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
}

int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

struct env_var {
    std::string name;
    std::string old;
    bool had;
    env_var(const char *n, const std::string &value) : name(n) {
        const char *o = getenv(n);
        had = o != nullptr;
        if (had) old = o;
        setenv(n, value.c_str(), 1);
    }
    ~env_var() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST(Diagnostics, two_starts_make_two_owner_only_logs_numbered_1_and_2) {
    temp_dir dir;
    env_var folder("TOBRIN_DIAGNOSTICS_DIR", dir / "logs");  // made by the start
    ASSERT_TRUE(diagnostics_start());
    EXPECT_TRUE(diagnostics_is_open());
    std::string first = diagnostics_log_path();
    diagnostics_log("first %d", 1);
    diagnostics_stop();
    EXPECT_FALSE(diagnostics_is_open());
    EXPECT_STREQ(diagnostics_log_path(), "");
    ASSERT_TRUE(diagnostics_start());
    std::string second = diagnostics_log_path();
    diagnostics_stop();

    std::vector<std::string> logs = files_in(dir / "logs", ".log");
    ASSERT_EQ(logs.size(), 2u);
    // tobrin-YYYYMMDD-HHMMSS-mmm-pid-N.log
    std::string pid = "-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(first.substr(first.size() - 6), "-1.log") << first;
    EXPECT_EQ(second.substr(second.size() - 6), "-2.log") << second;
    EXPECT_NE(first.find(pid), std::string::npos);
    EXPECT_EQ(first.rfind(dir / "logs/tobrin-", 0), 0u) << first;
    EXPECT_EQ(first.size() - (dir / "logs/").size(), strlen("tobrin-20261215-042916-123-") + pid.size() + 4);
    plat_file_info info;
    ASSERT_EQ(plat_stat(first.c_str(), true, &info), 0);
    struct stat s;
    ASSERT_EQ(stat(first.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    std::string text = slurp(first);
    EXPECT_EQ(text.rfind("[diagnostics] session version=0.2.0 revision=", 0), 0u) << text;
    EXPECT_NE(text.find(" pointer_bits=64 time=UTC backend=cycle\n"), std::string::npos);
    EXPECT_NE(text.find("[diagnostics] Linux pid=" + std::to_string(getpid()) + " minidump_handler=ready"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[diagnostics] executable=test_diagnostics module_base=0x"), std::string::npos) << text;
    EXPECT_NE(text.find("[diagnostics] Linux version="), std::string::npos);
    EXPECT_NE(text.find("[diagnostics] first 1\n"), std::string::npos);
    EXPECT_NE(text.find("[diagnostics] diagnostics stopped frame=0 cycles=0 pc=0000\n"), std::string::npos);
    EXPECT_EQ(text.find("display adapter"), std::string::npos);
}

TEST(Diagnostics, a_named_folder_that_cannot_be_made_gives_its_errno_and_no_fallback) {
    temp_dir dir;
    // The parent is missing: only the last level is ever created.
    env_var folder("TOBRIN_DIAGNOSTICS_DIR", dir / "missing/logs");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(diagnostics_start());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[diagnostics] Cannot create a session log (errno=" + std::to_string(ENOENT) + ")\n");
    EXPECT_FALSE(diagnostics_is_open());
    // Nothing beside the program either.
    EXPECT_TRUE(files_in(std::string(plat_exe_dir()) + "/diagnostics", ".log").empty());
}

TEST(Diagnostics, heartbeats_at_1_and_every_300th_frame_and_errors_reach_the_log_once) {
    temp_dir dir;
    env_var folder("TOBRIN_DIAGNOSTICS_DIR", dir.path);
    diagnostics_heartbeat(1, 5, 0x8000);  // no log: nothing kept
    ASSERT_TRUE(diagnostics_start());
    std::string path = diagnostics_log_path();
    for (uint64_t f = 1; f <= 601; f++) diagnostics_heartbeat(f, f * 29781, (uint16_t)(0xC000 + f));
    testing::internal::CaptureStderr();
    diagnostics_error("disk full %d\n", 28);
    std::string err = testing::internal::GetCapturedStderr();
    diagnostics_exit_line(3);
    diagnostics_stop();
    std::string text = slurp(path);
    EXPECT_EQ(err, "disk full 28\n");
    EXPECT_EQ(count_of(text, "disk full 28\n"), 1);
    EXPECT_EQ(count_of(text, "heartbeat"), 3) << text;
    EXPECT_NE(text.find("[diagnostics] heartbeat frame=1 cycles=29781 pc=C001\n"), std::string::npos);
    EXPECT_NE(text.find("[diagnostics] heartbeat frame=300 cycles=8934300 pc=C12C\n"), std::string::npos);
    EXPECT_NE(text.find("[diagnostics] heartbeat frame=600 cycles=17868600 pc=C258\n"), std::string::npos);
    EXPECT_NE(text.find("[diagnostics] exit code=3 frame=601 cycles=17898381 pc=C259\n"), std::string::npos) << text;
}

TEST(Diagnostics, a_terminal_is_pointed_at_the_log_and_given_back) {
    temp_dir dir;
    std::string log = dir / "log.txt";
    int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(log_fd, 0);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    FILE *stream = fdopen(tty, "w");
    ASSERT_TRUE(stream);
    int saved = -1;
    diagnostics_redirect_stream(stream, log_fd, &saved);
    ASSERT_GE(saved, 0);
    fputs("to the log\n", stream);
    // A file is left alone.
    std::string other = dir / "out.txt";
    FILE *file = fopen(other.c_str(), "w");
    int untouched = 0;
    diagnostics_redirect_stream(file, log_fd, &untouched);
    EXPECT_EQ(untouched, -1);
    fputs("stays here\n", file);
    fclose(file);
    fclose(stream);
    close(saved);
    close(master);
    close(log_fd);
    EXPECT_EQ(slurp(log), "to the log\n");
    EXPECT_EQ(slurp(other), "stays here\n");
}

// A catalog table of two features, one enabled.
int commits = 0, toggles = 0;
int fake_commit(void *, const char *) { return ++commits == 1 ? 0 : 1; }
const char *fake_error(void *) { return "no ROM"; }
int fake_feature_count(void *) { return 2; }
int fake_feature_row(void *, int i, mod_feature_row *row) {
    memset(row, 0, sizeof *row);
    snprintf(row->id, sizeof row->id, "f%d", i);
    snprintf(row->package_id, sizeof row->package_id, "pkg.%d", i);
    snprintf(row->package_version, sizeof row->package_version, "1.%d", i);
    row->enabled = i == 1;
    return 1;
}
int fake_toggle(void *, const char *, const char *, int on) {
    toggles++;
    return on;
}

TEST(Diagnostics, the_wrapped_table_logs_play_and_feature_switches_around_the_catalog) {
    EXPECT_EQ(diagnostics_wrap_catalog_ops(nullptr), nullptr);
    temp_dir dir;
    env_var folder("TOBRIN_DIAGNOSTICS_DIR", dir.path);
    ASSERT_TRUE(diagnostics_start());
    std::string path = diagnostics_log_path();
    kui_mods_provider table = {};
    table.commit = fake_commit;
    table.last_error = fake_error;
    table.feature_count = fake_feature_count;
    table.feature_row = fake_feature_row;
    table.set_feature_enabled = fake_toggle;
    table.package_extension = ".nesmod";
    const kui_mods_provider *w = diagnostics_wrap_catalog_ops(&table);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->package_extension, ".nesmod");
    EXPECT_EQ(w->feature_row, table.feature_row);
    EXPECT_EQ(w->commit(nullptr, "game.nes"), 0);
    EXPECT_EQ(w->commit(nullptr, "game.nes"), 1);
    EXPECT_EQ(w->set_feature_enabled(nullptr, "pkg.0", "f0", 1), 1);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(toggles, 1);
    // A table without the slots keeps them null.
    kui_mods_provider bare = {};
    const kui_mods_provider *b = diagnostics_wrap_catalog_ops(&bare);
    EXPECT_EQ(b->commit, nullptr);
    EXPECT_EQ(b->set_feature_enabled, nullptr);
    diagnostics_stop();
    std::string text = slurp(path);
    const char *expected =
        "[diagnostics] enabled mod package=pkg.1 version=1.1 feature=f1\n"
        "[diagnostics] PLAY: committing selected mods and verifying ROM\n"
        "[diagnostics] enabled mod package=pkg.1 version=1.1 feature=f1\n"
        "[diagnostics] PLAY commit result=0 error=no ROM\n"
        "[diagnostics] PLAY: committing selected mods and verifying ROM\n"
        "[diagnostics] enabled mod package=pkg.1 version=1.1 feature=f1\n"
        "[diagnostics] PLAY commit result=1\n"
        "[diagnostics] launcher feature package=pkg.0 feature=f0 enabled=1 result=1\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// The two ways the catalog opens a log: the developer feature (switched at
// the catalog's opening) and a package that uses the trusted plug-in
// (started with the plug-ins, before the first frame).
TEST(Diagnostics, the_catalog_switches_the_log_on_by_feature_or_by_plugin) {
    struct route {
        const char *package, *feature, *plugin_line, *first_line;
    };
    const route routes[] = {
        {"tobrin.developer.diagnostics", "diagnostics", "", "mod catalog ready game=voltan-rising-usa"},
        {"tobrin.test", "logging", "[[plugin]]\nfeature = \"logging\"\nid = \"tobrin.diagnostics\"\n",
         "heartbeat frame=1 "},
    };
    for (const route &r : routes) {
        SCOPED_TRACE(r.package);
        temp_dir dir;
        env_var folder("TOBRIN_DIAGNOSTICS_DIR", dir / "logs");
        std::string root = dir / "mods";
        std::string manifest = root + "/packages/" + r.package + "/1/manifest.toml";
        make_dirs(manifest.substr(0, manifest.find_last_of('/')));
        put_file(manifest, std::string("format_version = 1\nid = \"") + r.package +
                               "\"\nversion = \"1\"\nname = \"Test\"\n\n[[target]]\ngame_id = "
                               "\"voltan-rising-usa\"\nrom_crc32 = \"" +
                               cyc_build_image_crc + "\"\n\n[[feature]]\nid = \"" + r.feature +
                               "\"\nname = \"Log\"\ndefault_enabled = true\n" + r.plugin_line);
        std::string out;
        EXPECT_EQ(run_main_captured({"tobrin", DEMO_ROM, "--headless", "--frames", "2", "--mods-root", root}, &out), 0);
        EXPECT_TRUE(diagnostics_is_open());
        std::string path = diagnostics_log_path();
        diagnostics_stop();
        std::string text = slurp(path);
        EXPECT_NE(text.find(std::string("[diagnostics] ") + r.first_line), std::string::npos) << text;
        EXPECT_NE(text.find("[diagnostics] heartbeat frame=1 cycles="), std::string::npos) << text;
    }
}

// ---- Child processes -----------------------------------------------------------

struct child_result {
    bool exited = false;
    int status = -1;  // exit status, or the signal that ended it
    std::string out, err, log, report;
    std::vector<std::string> reports;
};

child_result run_child(const std::string &mode, int frames, const temp_dir &dir) {
    std::string logs = dir / "logs";
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "TOBRIN_DIAGNOSTICS_DIR=", 23) != 0 && strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.push_back(*e);
    env.push_back("TOBRIN_DIAGNOSTICS_DIR=" + logs);
    // The sanitizer keeps its hands off the crash signals: the program's own
    // handler is what is tested.
    env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0:"
                  "allow_user_segv_handler=1:detect_stack_use_after_return=0");
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    program_result run = run_program(DIAG_CHILD, {mode, DEMO_ROM, std::to_string(frames)}, dir, envp.data());
    child_result r;
    r.exited = run.status >= 0;
    r.status = r.exited ? run.status : run.signal ? run.signal : -1;
    r.out = run.out;
    r.err = run.err;
    std::vector<std::string> logs_found = files_in(logs, ".log");
    if (logs_found.size() == 1) r.log = slurp(logs + "/" + logs_found[0]);
    r.reports = files_in(logs, ".crash");
    if (r.reports.size() == 1) r.report = slurp(logs + "/" + r.reports[0]);
    return r;
}

TEST(DiagnosticsChild, a_run_through_main_has_its_exit_line_and_stdout_in_a_file_stays_there) {
    temp_dir dir;
    child_result r = run_child("exit", 2, dir);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames=2 "), std::string::npos) << r.out;
    EXPECT_EQ(r.log.find("frames=2 "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("[diagnostics] heartbeat frame=1 cycles="), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("[diagnostics] exit code=0 frame=2 cycles="), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("process exit without recorded return code"), std::string::npos);
    EXPECT_NE(r.log.find("[diagnostics] diagnostics stopped frame=2 "), std::string::npos);
    EXPECT_TRUE(r.reports.empty());

    temp_dir other;
    child_result quiet = run_child("no-exit-line", 1, other);
    EXPECT_EQ(count_of(quiet.log, "[diagnostics] process exit without recorded return code\n"), 1) << quiet.log;
}

struct crash_case {
    const char *mode;
    int signal;
    const char *function;
};

TEST(DiagnosticsChild, each_crash_dies_by_its_signal_after_a_crash_line_and_a_report) {
    const crash_case cases[] = {
        {"segv", SIGSEGV, "crash_by_null_write"},
        {"abort", SIGABRT, "crash_by_abort"},
        {"fpe", SIGFPE, "crash_by_fpe"},
        {"overflow", SIGSEGV, "crash_by_overflow"},
    };
    for (const crash_case &c : cases) {
        SCOPED_TRACE(c.mode);
        temp_dir dir;
        child_result r = run_child(c.mode, 3, dir);
        EXPECT_FALSE(r.exited) << r.err;
        EXPECT_EQ(r.status, c.signal) << r.err;
        std::string crash = "[diagnostics] CRASH signal=" + std::to_string(c.signal) + " code=";
        size_t at = r.log.find(crash);
        ASSERT_NE(at, std::string::npos) << r.log << r.err;
        size_t report_line = r.log.find("[diagnostics] crash_report=written errno=0\n");
        EXPECT_GT(report_line, at) << r.log;
        EXPECT_NE(r.log.find(" frame=3 cycles=", at), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("exit code="), std::string::npos);
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_EQ(r.log.find("process exit without"), std::string::npos);
        EXPECT_NE(r.report.find("signal=" + std::to_string(c.signal) + " ("), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("heartbeat frame=3 cycles="), std::string::npos) << r.report;
        EXPECT_NE(r.report.find(c.function), std::string::npos) << r.report;
        // The last 64 of the 70 ring events, oldest first.
        EXPECT_NE(r.report.find("kind=state a=6 b=1006 last=0\n"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("kind=state a=69 b=1069 last=0\n"), std::string::npos);
        EXPECT_EQ(r.report.find("kind=state a=5 b=1005"), std::string::npos);
        if (std::string(c.mode) == "segv") {
            EXPECT_NE(r.log.find("address=0x0 ", at), std::string::npos) << r.log;
        }
    }
}

}  // namespace
