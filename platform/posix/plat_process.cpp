// Child processes: one program run to its end with its output in files or
// read back, programs started without waiting, and a look along PATH.
#include "platform/plat.h"
#include "platform/plat_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

int plat_run_program(const char *const *argv, const char *out_path, const char *err_path, int *signal) {
    if (signal) *signal = 0;
    if (!argv || !argv[0]) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    if (out_path) posix_spawn_file_actions_addopen(&actions, 1, out_path, flags, 0600);
    if (err_path) posix_spawn_file_actions_addopen(&actions, 2, err_path, flags, 0600);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ) == 0) {
        int w = 0;
        pid_t got;
        while ((got = waitpid(pid, &w, 0)) < 0 && errno == EINTR) {
        }
        if (got == pid && WIFEXITED(w)) status = WEXITSTATUS(w);
        else if (got == pid && WIFSIGNALED(w) && signal) *signal = WTERMSIG(w);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

int64_t plat_start_program(const char *const *argv) {
    if (!argv || !argv[0]) return -1;
    pid_t pid;
    // Searched on PATH and started directly: its arguments reach it as they
    // are, never through a shell.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0) return -1;
    return pid;
}

bool plat_reap_program(int64_t id) {
    if (id <= 0) return true;
    int w = 0;
    pid_t got;
    while ((got = waitpid((pid_t)id, &w, WNOHANG)) < 0 && errno == EINTR) {
    }
    return got != 0;
}

int plat_run_program_output(const char *const *argv, std::string *out, size_t cap) {
    if (out) out->clear();
    if (!argv || !argv[0]) return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int started = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (started != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (out && out->size() < cap) out->append(buf, std::min((size_t)n, cap - out->size()));
    }
    close(fds[0]);
    int w = 0;
    pid_t got;
    while ((got = waitpid(pid, &w, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid && WIFEXITED(w)) return WEXITSTATUS(w);
    return -1;
}

std::string plat_find_program(const char *name) {
    if (!name || !name[0] || strchr(name, '/')) return "";
    const char *path = getenv("PATH");
    if (!path) return "";
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}
