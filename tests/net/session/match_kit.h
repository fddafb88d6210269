// Two (or more) program processes that play one online match over
// 127.0.0.1: free ports, the processes started with their own environment,
// waited for within a wall-clock limit, and their outputs read back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/knet_sock.h"
#include "support/scratch.h"

extern char **environ;

// A UDP port on 127.0.0.1 that was free a moment ago.
inline int free_udp_port() {
    knet_socket s = knet_sock_open_udp();
    knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001, 0);
    EXPECT_EQ(knet_sock_bind(s, &a), 0);
    knet_sock_addr bound = {};
    knet_sock_local_addr(s, &bound);
    knet_sock_close(&s);
    char text[32];
    knet_sock_addr_format(&bound, text, sizeof text);
    const char *colon = strrchr(text, ':');
    return colon ? atoi(colon + 1) : 0;
}

struct match_process {
    pid_t pid = -1;
    int status = -1;
    std::string out_path, err_path;
    std::string err() const { return slurp(err_path); }
};

// This process's environment without any online-play variable, plus `extra`.
inline std::vector<std::string> match_env(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        if (v.rfind("NES_", 0) == 0 || v.rfind("KNET_", 0) == 0 || v.rfind("RBE_", 0) == 0) continue;
        env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline match_process start_process(const std::string &program, const std::vector<std::string> &args,
                                   const std::vector<std::string> &env, const std::string &out_path,
                                   const std::string &err_path) {
    match_process p;
    p.out_path = out_path;
    p.err_path = err_path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

// Waits for every process, at most `limit` of wall-clock time; the ones still
// running then are killed (and the test fails). True when all exited.
inline bool wait_processes(std::vector<match_process *> procs, std::chrono::seconds limit) {
    std::mutex m;
    std::condition_variable cv;
    size_t done = 0;
    std::vector<std::thread> waiters;
    for (match_process *p : procs) {
        waiters.emplace_back([&, p] {
            int w = 0;
            pid_t r = p->pid > 0 ? waitpid(p->pid, &w, 0) : -1;
            std::lock_guard<std::mutex> lock(m);
            if (r == p->pid && WIFEXITED(w)) p->status = WEXITSTATUS(w);
            done++;
            cv.notify_all();
        });
    }
    bool all;
    {
        std::unique_lock<std::mutex> lock(m);
        all = cv.wait_for(lock, limit, [&] { return done == procs.size(); });
    }
    if (!all) {
        for (match_process *p : procs)
            if (p->pid > 0) kill(p->pid, SIGKILL);
    }
    for (std::thread &t : waiters) t.join();
    return all;
}

// The digest of every tick as it stands last in a digest log (a replay
// replaces the live digest of its tick).
inline std::map<uint32_t, std::string> timeline(const std::string &log) {
    std::map<uint32_t, std::string> out;
    std::istringstream in(log);
    uint32_t tick;
    std::string kind, digest;
    while (in >> tick >> kind >> digest) out[tick] = digest;
    return out;
}

// The value of `key=` in the first line that starts with `prefix`, or -1.
inline long long field_of(const std::string &text, const std::string &prefix, const std::string &key) {
    size_t at = text.find(prefix);
    if (at == std::string::npos) return -1;
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t k = line.find(" " + key + "=");
    if (k == std::string::npos) return -1;
    return atoll(line.c_str() + k + key.size() + 2);
}
