// Runs a program built by this project, as a child process or through its
// main in this process, and collects its exit status and output, for tests
// of whole runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/program.h"
#include "support/scratch.h"

extern char **environ;

struct program_result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it; 0 when it exited
    std::string out;  // standard output
    std::string err;  // standard error
};

// Run `program` with `args` (argv[0] is the program itself) in the
// environment `envp` (this process's by default); output goes through files
// in `scratch`.
inline program_result run_program(const std::string &program, const std::vector<std::string> &args,
                                  const temp_dir &scratch, char *const *envp = environ) {
    std::string out_path = scratch / "stdout.txt", err_path = scratch / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    program_result r;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp) == 0) {
        int w = 0;
        if (waitpid(pid, &w, 0) == pid) {
            if (WIFEXITED(w)) r.status = WEXITSTATUS(w);
            if (WIFSIGNALED(w)) r.signal = WTERMSIG(w);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
}

// Run the program's main in this process with `args` (argv[0] included),
// its standard output captured into *out; returns main's status. The test
// must link the program's library (tobrin_driver).
inline int run_main_captured(std::vector<std::string> args, std::string *out) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = cyc_main_run((int)args.size(), argv.data());
    *out = testing::internal::GetCapturedStdout();
    return status;
}

// The lines of a --hash-out file from `first_frame` on (each starts with its
// frame number).
inline std::vector<std::string> hash_lines_from(const std::string &text, long first_frame) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (atol(line.c_str()) >= first_frame) out.push_back(line);
    return out;
}
