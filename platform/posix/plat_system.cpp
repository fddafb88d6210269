// Clocks, randomness, environment and number parsing.
#include "platform/plat.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <sys/random.h>

uint64_t plat_monotonic_ns() {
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

void note_interrupt(int sig) { interrupt_signal = sig; }

}  // namespace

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
