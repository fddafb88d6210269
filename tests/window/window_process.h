// Runs the window program as a child process: a copy of it hard-linked into
// a scratch folder (so that config.ini, keybinds.ini, mods/ and saves/ are
// the folder's own), started in that folder with extra environment.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/knet_sock.h"
#include "support/scratch.h"

extern char **environ;

struct window_process {
    pid_t pid = -1;
    std::string out_path, err_path;
};

// The environment with `extra` ("NAME=value") added or replacing.
inline std::vector<std::string> environment_with(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string &x : extra)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline window_process window_start(const std::string &program, const std::vector<std::string> &args,
                                   const std::vector<std::string> &env_extra, const temp_dir &dir) {
    window_process p;
    p.out_path = dir / "stdout.txt";
    p.err_path = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The launcher's font cache goes to the run's own folder, never to the
    // cache folder of the user who runs the tests.
    std::vector<std::string> extra = env_extra;
    bool cache_named = false;
    for (const std::string &e : env_extra) cache_named = cache_named || e.rfind("XDG_CACHE_HOME=", 0) == 0;
    if (!cache_named) extra.push_back("XDG_CACHE_HOME=" + (dir / "cache"));
    std::vector<std::string> env = environment_with(extra);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

// The exit status, or -1 when it did not exit normally.
inline int window_wait(window_process &p) {
    int w = 0;
    if (p.pid <= 0 || waitpid(p.pid, &w, 0) != p.pid) return -1;
    p.pid = -1;
    return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

// True while the process runs; one that ended stays for window_wait to reap.
inline bool window_running(const window_process &p) {
    siginfo_t info{};
    return p.pid > 0 && waitid(P_PID, (id_t)p.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

struct window_result {
    int status;
    std::string out, err;
};

inline window_result window_run(const std::string &program, const std::vector<std::string> &args,
                                const std::vector<std::string> &env_extra, const temp_dir &dir) {
    window_process p = window_start(program, args, env_extra, dir);
    int status = window_wait(p);
    return {status, slurp(p.out_path), slurp(p.err_path)};
}

// `program` hard-linked (copied when linking fails) into `dir` as "tobrin".
inline std::string window_program_in(const std::string &program, const temp_dir &dir) {
    std::string target = dir / "tobrin";
    if (link(program.c_str(), target.c_str()) != 0) {
        std::vector<uint8_t> bytes;
        char msg[256];
        if (!plat_read_file(program.c_str(), bytes, msg, sizeof msg)) return "";
        FILE *f = fopen(target.c_str(), "wb");
        if (!f) return "";
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        chmod(target.c_str(), 0755);
    }
    return target;
}

// The dummy drivers: no display, no sound card, nothing shown.
inline std::vector<std::string> dummy_drivers(std::vector<std::string> extra = {}) {
    extra.push_back("SDL_VIDEODRIVER=dummy");
    if (extra.end() == std::find_if(extra.begin(), extra.end(), [](const std::string &e) {
            return e.rfind("SDL_AUDIODRIVER=", 0) == 0;
        }))
        extra.push_back("SDL_AUDIODRIVER=dummy");
    extra.push_back("TOBRIN_NO_LAUNCHER=1");
    return extra;
}

// FNV-1a 64 of a file's bytes (0 when it cannot be read).
inline uint64_t file_hash(const std::string &path) {
    std::vector<uint8_t> bytes;
    char msg[256];
    if (!plat_read_file(path.c_str(), bytes, msg, sizeof msg)) return 0;
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// A TCP port on 127.0.0.1 that was free a moment ago.
inline uint16_t free_tcp_port() {
    knet_socket s = knet_sock_open_tcp();
    knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001u, 0), bound = {};
    knet_sock_bind(s, &a);
    knet_sock_local_addr(s, &bound);
    knet_sock_close(&s);
    return knet_sock_addr_port(&bound);
}
