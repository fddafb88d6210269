// Crashes and the session log's facts on Windows: structured exceptions
// reach the handler through the unhandled-exception filter, abort() through
// SIGABRT; descriptors are the C runtime's.
#include "platform/plat_crash.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/plat.h"
#include "platform/windows/plat_win.h"

namespace {

std::atomic<plat_crash_fn> crash_fn{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
void (*previous_abort)(int) = SIG_DFL;
bool installed = false;

int signal_of(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_IN_PAGE_ERROR: return SIGSEGV;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW: return SIGFPE;
    default: return SIGABRT;
    }
}

LONG WINAPI on_exception(EXCEPTION_POINTERS *ep) {
    plat_crash_fn fn = crash_fn.exchange(nullptr);
    if (fn) {
        const EXCEPTION_RECORD *r = ep ? ep->ExceptionRecord : nullptr;
        plat_crash_info info;
        info.signal = r ? signal_of(r->ExceptionCode) : SIGABRT;
        info.code = r ? (int)r->ExceptionCode : 0;
        info.address = r && r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2
                           ? (const void *)r->ExceptionInformation[1]
                           : (r ? r->ExceptionAddress : nullptr);
        info.thread = plat_thread_id();
        fn(&info);
    }
    // The process still ends by the exception: the system's error reporting
    // (or a debugger) sees what happened.
    return previous_filter ? previous_filter(ep) : EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int sig) {
    plat_crash_fn fn = crash_fn.exchange(nullptr);
    if (fn) {
        plat_crash_info info;
        info.signal = sig;
        info.code = 0;
        info.address = nullptr;
        info.thread = plat_thread_id();
        fn(&info);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

bool plat_signal_stack_attach() {
    // A stack overflow leaves the handler this much of the thread's stack.
    ULONG size = PLAT_SIGNAL_STACK_SIZE;
    return SetThreadStackGuarantee(&size) != 0;
}

void plat_signal_stack_detach() {}

bool plat_crash_install(plat_crash_fn fn) {
    crash_fn.store(fn);
    if (installed) return true;
    plat_signal_stack_attach();
    previous_filter = SetUnhandledExceptionFilter(on_exception);
    previous_abort = signal(SIGABRT, on_abort);
    installed = true;
    return true;
}

void plat_crash_uninstall() {
    if (!installed) return;
    SetUnhandledExceptionFilter(previous_filter);
    signal(SIGABRT, previous_abort == SIG_ERR ? SIG_DFL : previous_abort);
    crash_fn.store(nullptr);
    installed = false;
}

bool plat_fd_write(int fd, const void *data, size_t size) {
    return plat_win_write_all(fd, (const uint8_t *)data, size);
}

int plat_fd_sync(int fd) { return _commit(fd) == 0 ? 0 : errno; }

void plat_fd_close(int fd) {
    if (fd >= 0) _close(fd);
}

int plat_create_exclusive(const char *path, int *err) {
    int fd = _wopen(plat_win_wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    if (err) *err = fd < 0 ? errno : 0;
    return fd;
}

long plat_thread_id() { return (long)GetCurrentThreadId(); }

void plat_backtrace_write(int fd) {
    // Return addresses with the module each lies in and its offset there:
    // a debugger with the program's symbols names the functions.
    void *frames[64];
    USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
    for (USHORT i = 0; i < n; i++) {
        HMODULE module = nullptr;
        char line[600];
        int len;
        wchar_t name[MAX_PATH] = L"?";
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               (LPCWSTR)frames[i], &module) &&
            module) {
            GetModuleFileNameW(module, name, MAX_PATH);
            const wchar_t *base = wcsrchr(name, L'\\');
            std::string text = plat_win_utf8(base ? base + 1 : name);
            len = snprintf(line, sizeof line, "%s+0x%llx [%p]\n", text.c_str(),
                           (unsigned long long)((const char *)frames[i] - (const char *)module), frames[i]);
        } else {
            len = snprintf(line, sizeof line, "? [%p]\n", frames[i]);
        }
        if (len > 0) plat_fd_write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    }
}

void plat_backtrace_prime() {}

static void copy_text(char *dst, size_t size, const char *src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void plat_system_facts_get(plat_system_facts *out) {
    memset(out, 0, sizeof *out);
    copy_text(out->system, sizeof out->system, "Windows");
    // GetVersionEx reports what the program's manifest asks for; ntdll's
    // own call reports the system as it is.
    typedef LONG(WINAPI * rtl_get_version_fn)(OSVERSIONINFOW *);
    OSVERSIONINFOW v;
    memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtl_get_version = ntdll ? (rtl_get_version_fn)(void *)GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (rtl_get_version && rtl_get_version(&v) == 0) {
        snprintf(out->release, sizeof out->release, "%lu.%lu", v.dwMajorVersion, v.dwMinorVersion);
        snprintf(out->build, sizeof out->build, "build %lu", v.dwBuildNumber);
    }
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
        wchar_t name[256];
        DWORD size = sizeof name - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, L"ProcessorNameString", nullptr, &type, (BYTE *)name, &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            name[size / sizeof(wchar_t)] = 0;
            copy_text(out->cpu, sizeof out->cpu, plat_win_utf8(name).c_str());
        }
        RegCloseKey(key);
    }
    out->sse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? 1 : 0;
    out->processors = (unsigned)GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        const wchar_t *slash = wcsrchr(exe, L'\\');
        copy_text(out->exe_name, sizeof out->exe_name, plat_win_utf8(slash ? slash + 1 : exe).c_str());
    }
    out->module_base = (const void *)GetModuleHandleW(nullptr);
}

void plat_utc_now(plat_utc_time *out) {
    SYSTEMTIME t;
    GetSystemTime(&t);
    out->year = t.wYear;
    out->month = t.wMonth;
    out->day = t.wDay;
    out->hour = t.wHour;
    out->minute = t.wMinute;
    out->second = t.wSecond;
    out->millisecond = t.wMilliseconds;
}

int plat_make_dir_level(const char *path) {
    std::wstring w = plat_win_wide(path);
    if (CreateDirectoryW(w.c_str(), nullptr)) return 0;
    int err = plat_win_last_errno();
    DWORD a = GetFileAttributesW(w.c_str());
    if (err == EEXIST && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    return err == EEXIST ? ENOTDIR : err;
}

bool plat_state_home(char *out, size_t size) {
    // The user's local application data (%LOCALAPPDATA%), which stays on
    // this machine.
    PWSTR folder = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) != S_OK || !folder) {
        if (folder) CoTaskMemFree(folder);
        return false;
    }
    std::string path = plat_win_utf8(folder);
    CoTaskMemFree(folder);
    for (char &c : path)
        if (c == '\\') c = '/';
    int n = snprintf(out, size, "%s", path.c_str());
    return n > 0 && (size_t)n < size;
}

int plat_fd_kind_of(int fd) {
    intptr_t h = _get_osfhandle(fd);
    if (h == -1 || h == -2) return PLAT_FD_CLOSED;
    return _isatty(fd) ? PLAT_FD_TERMINAL : PLAT_FD_OTHER;
}

bool plat_fd_open_null(int fd) {
    int n = _wopen(L"NUL", _O_RDWR | _O_BINARY);
    if (n < 0) return false;
    if (n == fd) return true;
    bool ok = plat_fd_dup2(n, fd) >= 0;
    _close(n);
    return ok;
}

int plat_fd_dup(int fd) { return _dup(fd); }

int plat_fd_dup2(int from, int to) { return _dup2(from, to) == 0 ? to : -1; }
