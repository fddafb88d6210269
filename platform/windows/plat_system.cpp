// Clocks, Ctrl-C and randomness on Windows.
#include "platform/plat.h"
#include "platform/plat_system.h"

#include <windows.h>
#include <bcrypt.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

uint64_t counter_frequency() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return (uint64_t)f.QuadPart;
    }();
    return frequency;
}

}  // namespace

uint64_t plat_system_monotonic_ns() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const uint64_t f = counter_frequency();
    const uint64_t ticks = (uint64_t)now.QuadPart;
    // Whole seconds and the remainder apart, so that the product never
    // overflows however long the machine has been up.
    return ticks / f * 1000000000ull + ticks % f * 1000000000ull / f;
}

void plat_sleep_ns(uint64_t ns) {
    if (ns == 0) return;
    // A high-resolution waitable timer sleeps below the scheduler's tick
    // where the system has one; elsewhere Sleep, rounded up to whole
    // milliseconds so that the sleep is never shorter than asked.
    thread_local HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* HIGH_RESOLUTION */,
                                                       TIMER_ALL_ACCESS);
    if (timer) {
        LARGE_INTEGER due;
        due.QuadPart = -(LONGLONG)((ns + 99) / 100);  // relative, in 100 ns units
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer, INFINITE);
            return;
        }
    }
    uint64_t ms = (ns + 999999) / 1000000;
    Sleep(ms > 0x7FFFFFFF ? 0x7FFFFFFF : (DWORD)ms);
}

int64_t plat_wall_seconds() { return (int64_t)time(nullptr); }

namespace {

std::atomic<int> interrupt_signal{0};

BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    // The second one takes the default action: the process ends.
    if (interrupt_signal.load() != 0) return FALSE;
    interrupt_signal.store(type == CTRL_C_EVENT ? SIGINT : SIGTERM);
    return TRUE;
}

}  // namespace

void plat_catch_interrupts() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// A message box here runs in the process itself: nothing to end.
void plat_child_box_begin() {}
void plat_child_box_end() {}

namespace {

// A handle the starter gave the process for a stream (a file, a pipe, a
// console): such a stream stays where it was sent.
bool stream_given(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}


// Points `stream` (descriptor `fd_no`) at the console. The usual reopening
// of "CONOUT$" serves where it works; a runtime that refuses to reopen a
// stream that never had a descriptor (a windowed program's) gets the console
// as that descriptor, and the stream takes over the state of a fresh stream
// on it.
void to_console(FILE *stream, int fd_no, DWORD which) {
    if (freopen("CONOUT$", "w", stream)) {
        setvbuf(stream, nullptr, _IONBF, 0);
        return;
    }
    HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    int fd = _open_osfhandle((intptr_t)h, _O_TEXT);
    if (fd < 0) {
        CloseHandle(h);
        return;
    }
    const bool placed = _dup2(fd, fd_no) == 0;
    _close(fd);
    if (!placed) return;
    SetStdHandle(which, (HANDLE)_get_osfhandle(fd_no));
    if (FILE *fresh = _fdopen(_dup(fd_no), "w")) *stream = *fresh;
    setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace

void plat_use_parent_console() {
    const bool out = stream_given(STD_OUTPUT_HANDLE), err = stream_given(STD_ERROR_HANDLE);
    if (out && err) return;
    // Started from Explorer there is no parent console, and none is made. A
    // process its starter already gave a console (access denied: attached)
    // writes to that one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    if (!out) to_console(stdout, 1, STD_OUTPUT_HANDLE);
    if (!err) to_console(stderr, 2, STD_ERROR_HANDLE);
}

int plat_interrupt_signal() { return interrupt_signal.load(); }

void plat_die_by_signal(int sig) {
    fflush(nullptr);
    // Windows has no signals to die by: the exit code a console gives a
    // process ended by Ctrl-C, and 128 + the signal's number otherwise, as a
    // POSIX shell reports it.
    TerminateProcess(GetCurrentProcess(), sig == SIGINT ? 0xC000013Au : 128u + (unsigned)sig);
    ExitProcess(128u + (unsigned)sig);
}

bool plat_set_env(const char *name, const char *value) {
    // The C runtime's copy, which getenv reads; the system's own block
    // follows through it.
    // An empty value removes the variable there, as a null one does.
    return _putenv_s(name, value ? value : "") == 0;
}

bool plat_random_bytes(void *out, size_t size) {
    uint8_t *p = (uint8_t *)out;
    while (size) {
        ULONG chunk = size > 0x40000000 ? 0x40000000 : (ULONG)size;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        p += chunk;
        size -= chunk;
    }
    return true;
}
