// Two (or more) program processes that play one online match over
// 127.0.0.1: free ports, the processes started with their own environment,
// waited for within a wall-clock limit, and their outputs read back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    bool reaped = false;  // waited for: its pid may belong to another program now
    std::string out_path, err_path;
    std::string err() const { return slurp(err_path); }
};

// This process's environment without any online-play variable, plus `extra`
// (where it names a variable twice, the later value).
inline std::vector<std::string> match_env(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        if (v.rfind("NES_", 0) == 0 || v.rfind("KNET_", 0) == 0 || v.rfind("RBE_", 0) == 0) continue;
        env.push_back(v);
    }
    // A later entry of a name takes the place of an earlier one.
    for (const std::string &v : extra) {
        const std::string name = v.substr(0, v.find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
        env.push_back(v);
    }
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
            if (r == p->pid) p->reaped = true;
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

// Kills a program that still runs and waits for it (no pid is killed once it
// was waited for): for the ways out of a test that do not wait themselves.
inline void end_process(match_process &p) {
    if (p.pid <= 0 || p.reaped) return;
    kill(p.pid, SIGKILL);
    int w = 0;
    if (waitpid(p.pid, &w, 0) == p.pid) p.reaped = true;
}

// ---- Matches of two seats ------------------------------------------------------------------

struct match_setup {
    std::vector<std::string> common;         // both seats
    std::vector<std::string> seat_env[2];    // one seat each
    std::vector<std::string> seat_args[2];   // program options of one seat
    std::string rom[2];                      // empty: the match's image
    int port[2] = {0, 0};
};

struct match_run {
    match_process proc[2];
    std::string digests[2];
    std::string err[2];
};

// Starts every match of `program` at once (seat s as NES_NET_SLOT=s, each
// with a digest log) and waits for all of them within `limit`.
inline std::vector<match_run> match_play(const std::string &program, const std::string &rom, const temp_dir &dir,
                                         std::vector<match_setup> setups, std::chrono::seconds limit) {
    std::vector<match_run> runs(setups.size());
    std::vector<match_process *> all;
    for (size_t i = 0; i < setups.size(); i++) {
        match_setup &m = setups[i];
        for (int &p : m.port)
            if (!p) p = free_udp_port();
        for (int s = 0; s < 2; s++) {
            std::string tag = std::to_string(i) + "_" + std::to_string(s);
            runs[i].digests[s] = dir / ("digests" + tag + ".txt");
            std::vector<std::string> env = {
                "NES_NETPLAY=1",
                "NES_NET_SLOT=" + std::to_string(s),
                "NES_NET_BIND=127.0.0.1:" + std::to_string(m.port[s]),
                "NES_NET_PEER=127.0.0.1:" + std::to_string(m.port[1 - s]),
                "NES_NET_DIGEST_LOG=" + runs[i].digests[s],
                "NES_NET_CONNECT_TIMEOUT_MS=30000",
            };
            env.insert(env.end(), m.common.begin(), m.common.end());
            env.insert(env.end(), m.seat_env[s].begin(), m.seat_env[s].end());
            std::vector<std::string> args = {m.rom[s].empty() ? rom : m.rom[s], "--headless", "--frames", "100000"};
            args.insert(args.end(), m.seat_args[s].begin(), m.seat_args[s].end());
            runs[i].proc[s] = start_process(program, args, match_env(env), dir / ("out" + tag + ".txt"),
                                            dir / ("err" + tag + ".txt"));
            all.push_back(&runs[i].proc[s]);
        }
    }
    bool finished = wait_processes(all, limit);
    for (match_run &r : runs)
        for (int s = 0; s < 2; s++) r.err[s] = r.proc[s].err();
    EXPECT_TRUE(finished) << "the matches did not end within the limit";
    return runs;
}

inline bool match_has(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

inline size_t match_count_of(const std::string &text, const char *what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The tail of a log, for a failure's message.
inline std::string match_tail(const std::string &text) {
    return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
}

// The two seats' confirmed timelines, equal tick by tick through the lower
// confirmed tick; that tick.
inline long long match_agreed_through(const match_run &r) {
    long long confirmed[2];
    for (int s = 0; s < 2; s++) confirmed[s] = field_of(r.err[s], "NETPLAY_DRIVER", "confirmed");
    long long through = std::min(confirmed[0], confirmed[1]);
    std::map<uint32_t, std::string> line[2] = {timeline(slurp(r.digests[0])), timeline(slurp(r.digests[1]))};
    for (uint32_t t = 0; (long long)t <= through; t++) {
        EXPECT_TRUE(line[0].count(t) && line[1].count(t)) << "tick " << t;
        if (line[0][t] != line[1][t]) {
            ADD_FAILURE() << "the seats differ at tick " << t;
            return -1;
        }
    }
    return through;
}

// A clean match of both seats: no refusal, no fork, no lost correction.
inline void match_expect_clean(const match_run &r) {
    for (int s = 0; s < 2; s++) {
        const std::string &e = r.err[s];
        SCOPED_TRACE("seat " + std::to_string(s) + ":\n" + match_tail(e));
        EXPECT_EQ(r.proc[s].status, 0);
        EXPECT_TRUE(match_has(e, "RB boot digest agreed"));
        for (const char *bad : {"FORK", "RB chain stall", "LOST", "MISMATCH", "refused ("})
            EXPECT_FALSE(match_has(e, bad)) << bad;
        EXPECT_EQ(field_of(e, "NETPLAY_DRIVER", "desyncs"), 0);
    }
}
