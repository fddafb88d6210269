// Clocks, randomness, environment and number parsing.
#include "platform/plat.h"
#include "platform/plat_system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <sys/random.h>
#include <fcntl.h>
#include <pthread.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

uint64_t plat_system_monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void plat_sleep_ns(uint64_t ns) {
    timespec ts;
    ts.tv_sec = (time_t)(ns / 1000000000ull);
    ts.tv_nsec = (long)(ns % 1000000000ull);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t plat_wall_seconds() { return (int64_t)time(nullptr); }

namespace {

volatile sig_atomic_t interrupt_signal = 0;

// While a box a library shows from a child process is up (SDL's message box
// on X11 forks one and waits for it), the children forked meanwhile write
// their process ids into this pipe, so that an interrupt can end them and the
// wait returns to a program that then ends as it does anywhere else.
int box_pipe[2] = {-1, -1};
volatile sig_atomic_t box_up = 0;

void end_box_children() {
    pid_t pid;
    while (read(box_pipe[0], &pid, sizeof pid) == (ssize_t)sizeof pid)
        if (pid > 0) kill(pid, SIGKILL);
}

void note_interrupt(int sig) {
    const int saved = errno;
    interrupt_signal = sig;
    if (box_up) end_box_children();
    errno = saved;
}

// In a child forked while a box is up: tell the parent who it is, go with the
// parent when it ends (even by a signal it does not catch) and do not show a
// box the program was already asked to leave.
void box_child_forked() {
    if (!box_up) return;
    if (interrupt_signal) _exit(1);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    const pid_t pid = getpid();
    if (write(box_pipe[1], &pid, sizeof pid) != (ssize_t)sizeof pid) _exit(1);
}

}  // namespace

void plat_child_box_begin() {
    static bool hooked = false;
    if (!hooked) hooked = pthread_atfork(nullptr, nullptr, box_child_forked) == 0;
    if (!hooked || box_pipe[0] >= 0) return;
    if (pipe2(box_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        box_pipe[0] = box_pipe[1] = -1;
        return;
    }
    box_up = 1;
}

void plat_child_box_end() {
    if (box_pipe[0] < 0) return;
    box_up = 0;
    close(box_pipe[0]);
    close(box_pipe[1]);
    box_pipe[0] = box_pipe[1] = -1;
}

void plat_catch_interrupts() {
    struct sigaction sa = {};
    sa.sa_handler = note_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;  // the second one takes the default action
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);  // the terminal that started the program was closed
}

int plat_interrupt_signal() { return interrupt_signal; }

void plat_die_by_signal(int sig) {
    fflush(nullptr);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

bool plat_set_env(const char *name, const char *value) {
    return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

bool plat_random_bytes(void *out, size_t size) {
    uint8_t *p = (uint8_t *)out;
    while (size) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

void plat_use_parent_console() {}
