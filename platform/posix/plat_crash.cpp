// Crash signals, alternate stacks and the session log's facts, on Linux.
#include "platform/plat_crash.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/plat.h"
#include "platform/posix/plat_posix.h"

namespace {

const int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int crash_signal_count = (int)(sizeof crash_signals / sizeof crash_signals[0]);

std::atomic<plat_crash_fn> crash_fn{nullptr};
struct sigaction previous[crash_signal_count];
bool installed = false;

thread_local void *signal_stack = nullptr;

void on_crash_signal(int sig, siginfo_t *si, void *) {
    int saved = errno;
    plat_crash_fn fn = crash_fn.load();
    if (fn) {
        plat_crash_info info;
        memset(&info, 0, sizeof info);
        info.signal = sig;
        info.code = si ? si->si_code : 0;
        info.address = si ? si->si_addr : nullptr;
        info.thread = plat_thread_id();
        fn(&info);
    }
    // Die by the signal itself: the parent (a shell, a test) sees what
    // happened, and a core dump is still taken where the user allows one.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    errno = saved;
    // A fault returns to the faulting instruction, which faults again
    // under the default action; a sent signal must be sent again.
    if (!si || si->si_code <= 0 || sig == SIGABRT) raise(sig);
}

}  // namespace

bool plat_signal_stack_attach() {
    if (signal_stack) return true;
    void *mem = mmap(nullptr, PLAT_SIGNAL_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return false;
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_sp = mem;
    st.ss_size = PLAT_SIGNAL_STACK_SIZE;
    if (sigaltstack(&st, nullptr) != 0) {
        munmap(mem, PLAT_SIGNAL_STACK_SIZE);
        return false;
    }
    signal_stack = mem;
    return true;
}

void plat_signal_stack_detach() {
    if (!signal_stack) return;
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_flags = SS_DISABLE;
    if (sigaltstack(&st, nullptr) == 0) {
        munmap(signal_stack, PLAT_SIGNAL_STACK_SIZE);
        signal_stack = nullptr;
    }
}

bool plat_crash_install(plat_crash_fn fn) {
    if (installed) {
        crash_fn.store(fn);
        return true;
    }
    plat_signal_stack_attach();
    crash_fn.store(fn);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_crash_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < crash_signal_count; i++) {
        if (sigaction(crash_signals[i], &sa, &previous[i]) != 0) {
            while (i-- > 0) sigaction(crash_signals[i], &previous[i], nullptr);
            crash_fn.store(nullptr);
            return false;
        }
    }
    installed = true;
    return true;
}

void plat_crash_uninstall() {
    if (!installed) return;
    for (int i = 0; i < crash_signal_count; i++) sigaction(crash_signals[i], &previous[i], nullptr);
    crash_fn.store(nullptr);
    installed = false;
}

bool plat_crash_dump_supported() { return false; }

bool plat_crash_dump_available() { return false; }

unsigned long plat_crash_dump_write(const plat_crash_info *, const char *) { return ENOSYS; }

bool plat_fd_write(int fd, const void *data, size_t size) {
    return plat_posix_write_all(fd, (const uint8_t *)data, size);
}

int plat_fd_sync(int fd) { return fsync(fd) == 0 ? 0 : errno; }

void plat_fd_close(int fd) {
    if (fd >= 0) close(fd);
}

int plat_create_exclusive(const char *path, int *err) {
    int fd;
    do fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (err) *err = fd < 0 ? errno : 0;
    return fd;
}

long plat_thread_id() { return (long)syscall(SYS_gettid); }

void plat_backtrace_write(int fd) {
    void *frames[64];
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
}

void plat_backtrace_prime() {
    void *frame[1];
    backtrace(frame, 1);
}

// Copies a text, cut to fit.
static void copy_text(char *dst, size_t size, const char *src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void plat_system_facts_get(plat_system_facts *out) {
    memset(out, 0, sizeof *out);
    utsname u;
    if (uname(&u) == 0) {
        copy_text(out->system, sizeof out->system, u.sysname);
        copy_text(out->release, sizeof out->release, u.release);
        copy_text(out->build, sizeof out->build, u.version);
    }
    if (FILE *f = fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (fgets(line, sizeof line, f)) {
            if (strncmp(line, "model name", 10) != 0) continue;
            const char *colon = strchr(line, ':');
            if (!colon) continue;
            colon++;
            while (*colon == ' ' || *colon == '\t') colon++;
            size_t len = strcspn(colon, "\n");
            if (len < 512) snprintf(out->cpu, sizeof out->cpu, "%.*s", (int)len, colon);
            break;
        }
        fclose(f);
    }
#if defined(__x86_64__) || defined(__i386__)
    out->sse2 = __builtin_cpu_supports("sse2") ? 1 : 0;
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    out->processors = n > 0 ? (unsigned)n : 0;
    char exe[4096];
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len > 0) {
        exe[len] = 0;
        const char *slash = strrchr(exe, '/');
        copy_text(out->exe_name, sizeof out->exe_name, slash ? slash + 1 : exe);
    }
    // This code is linked into the executable, so the object holding it is
    // the executable itself.
    Dl_info info;
    if (dladdr((const void *)&plat_system_facts_get, &info) && info.dli_fbase) out->module_base = info.dli_fbase;
}

void plat_utc_now(plat_utc_time *out) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm t;
    gmtime_r(&secs, &t);
    out->year = (unsigned)t.tm_year + 1900;
    out->month = (unsigned)t.tm_mon + 1;
    out->day = (unsigned)t.tm_mday;
    out->hour = (unsigned)t.tm_hour;
    out->minute = (unsigned)t.tm_min;
    out->second = (unsigned)t.tm_sec;
    out->millisecond = (unsigned)(ts.tv_nsec / 1000000);
}

int plat_make_dir_level(const char *path) {
    if (mkdir(path, 0777) == 0) return 0;
    int err = errno;
    struct stat st;
    if (err == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return err == EEXIST ? ENOTDIR : err;
}

bool plat_state_home(char *out, size_t size) {
    const char *xdg = getenv("XDG_STATE_HOME");
    int n;
    if (xdg && xdg[0] == '/') {
        n = snprintf(out, size, "%s", xdg);
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') return false;
        n = snprintf(out, size, "%s/.local/state", home);
    }
    return n > 0 && (size_t)n < size;
}

int plat_fd_kind_of(int fd) {
    if (fcntl(fd, F_GETFD) < 0) return PLAT_FD_CLOSED;
    return isatty(fd) ? PLAT_FD_TERMINAL : PLAT_FD_OTHER;
}

bool plat_fd_open_null(int fd) {
    int n = open("/dev/null", O_RDWR);
    if (n < 0) return false;
    if (n == fd) return true;
    bool ok = plat_fd_dup2(n, fd) >= 0;
    close(n);
    return ok;
}

int plat_fd_dup(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int plat_fd_dup2(int from, int to) {
    int r;
    do r = dup2(from, to);
    while (r < 0 && errno == EINTR);
    return r;
}
