// Child processes: one program run to its end with its output in files.
#include "platform/plat.h"
#include "platform/plat_spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

int plat_run_program(const char *const *argv, const char *out_path, const char *err_path, int *signal) {
    if (signal) *signal = 0;
    if (!argv || !argv[0]) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (out_path) posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err_path) posix_spawn_file_actions_addopen(&actions, 2, err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
