// Crashes, stack guarantees and the session log's facts, on Windows.
//
// A crash reaches the unhandled-exception filter on the thread that faulted.
// The filter hands it to the caller's function (the text report) and the
// caller then asks for a minidump: a thread of ours, started with the
// filter, writes it with DbgHelp's MiniDumpWriteDump, which must not run on
// the crashed thread (its stack may be the one that overflowed). The dump is
// written under "<name>.partial" and renamed when complete, so that a dump
// cut short (the process killed meanwhile, the disk full) never passes for a
// whole one. DbgHelp is loaded at run time: without it the dump fails with
// error 127 and everything else still works.
#include "platform/plat_crash.h"
#include "platform/plat_crash_text.h"

#include <windows.h>
#include <dbghelp.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <share.h>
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

// ---- UTF-8 and wide paths, without the heap ---------------------------------

const size_t wide_max = 4200;

bool to_wide(const char *utf8, wchar_t *out, size_t size) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, (int)size);
    return n > 0;
}

bool to_utf8(const wchar_t *wide, char *out, size_t size) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)size, nullptr, nullptr);
    return n > 0;
}

// ---- The filter and the dump thread ------------------------------------------

typedef BOOL(WINAPI *minidump_fn)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                  PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

struct crash_state {
    bool installed;
    LPTOP_LEVEL_EXCEPTION_FILTER previous_filter;
    void (*previous_abort)(int);
    UINT previous_mode;

    HMODULE dbghelp;
    minidump_fn write_dump;
    HANDLE crash_event, done_event, dump_thread;

    // What the filter hands the dump thread.
    EXCEPTION_POINTERS *pointers;
    DWORD thread;
    DWORD wait_ms;
    wchar_t dump_path[wide_max];
    wchar_t partial_path[wide_max + 16];
    DWORD dump_error;
};
crash_state cs;

std::atomic<plat_crash_fn> crash_fn{nullptr};
std::atomic<int> skip_dump{0};
// The faulting thread's context while its filter runs, for the backtrace.
std::atomic<const CONTEXT *> crash_context{nullptr};
std::atomic<DWORD> crash_context_thread{0};

DWORD WINAPI dump_thread_main(void *) {
    WaitForSingleObject(cs.crash_event, INFINITE);
    if (skip_dump.load()) return 0;
    DWORD error = 0;
    HANDLE f = CreateFileW(cs.partial_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        BOOL ok = FALSE;
        if (!cs.write_dump) {
            error = ERROR_PROC_NOT_FOUND;  // 127
        } else {
            MINIDUMP_EXCEPTION_INFORMATION mei;
            mei.ThreadId = cs.thread;
            mei.ExceptionPointers = cs.pointers;
            mei.ClientPointers = FALSE;
            ok = cs.write_dump(GetCurrentProcess(), GetCurrentProcessId(), f, MiniDumpNormal,
                               cs.pointers ? &mei : nullptr, nullptr, nullptr);
            if (!ok) error = GetLastError();
            if (ok && !FlushFileBuffers(f)) {
                ok = FALSE;
                error = GetLastError();
            }
        }
        CloseHandle(f);
        // The whole dump takes its name; no other file is replaced by it.
        if (ok && !MoveFileExW(cs.partial_path, cs.dump_path, MOVEFILE_WRITE_THROUGH)) {
            ok = FALSE;
            error = GetLastError();
        }
        if (!ok) {
            DeleteFileW(cs.partial_path);
            if (!error) error = ERROR_GEN_FAILURE;
        }
    }
    cs.dump_error = error;
    SetEvent(cs.done_event);
    return 0;
}

// The signal a POSIX system would have raised, for callers that speak in
// signals.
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
    plat_crash_fn fn = crash_fn.load();
    if (fn && ep && ep->ExceptionRecord) {
        crash_context_thread.store(GetCurrentThreadId());
        crash_context.store(ep->ContextRecord);
        const EXCEPTION_RECORD *r = ep->ExceptionRecord;
        plat_crash_info info;
        memset(&info, 0, sizeof info);
        info.signal = signal_of(r->ExceptionCode);
        info.exception = (uint32_t)r->ExceptionCode;
        // For an access violation: 0 read, 1 write, 8 execution.
        info.code = r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters > 0
                        ? (int)r->ExceptionInformation[0]
                        : 0;
        info.address = r->ExceptionAddress;
        info.thread = (long)GetCurrentThreadId();
        info.context = ep;
        fn(&info);
        crash_context.store(nullptr);
    }
    // The process ends with the exception's code as its exit status.
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() goes the way of every other crash, as a software exception that
// cannot be continued.
void on_abort(int) {
    RaiseException(PLAT_CRASH_ABORT_EXCEPTION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

void stop_dump_thread() {
    if (cs.dump_thread) {
        skip_dump.store(1);
        SetEvent(cs.crash_event);
        WaitForSingleObject(cs.dump_thread, INFINITE);
        CloseHandle(cs.dump_thread);
        cs.dump_thread = nullptr;
    }
    if (cs.crash_event) CloseHandle(cs.crash_event);
    if (cs.done_event) CloseHandle(cs.done_event);
    cs.crash_event = cs.done_event = nullptr;
    if (cs.dbghelp) FreeLibrary(cs.dbghelp);
    cs.dbghelp = nullptr;
    cs.write_dump = nullptr;
}

char exe_name_cached[256];

// "name+0xoffset" for the module holding `pc`, or the bare address.
void describe_pc(plat_crash_text &t, DWORD64 pc) {
    void *base = nullptr;
    RtlPcToFileHeader((void *)pc, &base);
    if (!base) {
        t.addr(pc);
        return;
    }
    wchar_t wide[MAX_PATH];
    char name[MAX_PATH * 3];
    const char *shown = nullptr;
    if (base == (void *)GetModuleHandleW(nullptr) && exe_name_cached[0]) {
        shown = exe_name_cached;
    } else {
        DWORD n = GetModuleFileNameW((HMODULE)base, wide, MAX_PATH);
        if (n > 0 && n < MAX_PATH && to_utf8(wide, name, sizeof name)) {
            const char *slash = name;
            for (const char *p = name; *p; p++)
                if (*p == '\\' || *p == '/') slash = p + 1;
            shown = slash;
        }
    }
    t.str(shown ? shown : "?");
    t.str("+");
    t.addr(pc - (DWORD64)base);
    t.str(" (");
    t.addr(pc);
    t.str(")");
}

}  // namespace

// ---- Crashes -------------------------------------------------------------------

bool plat_crash_install(plat_crash_fn fn) {
    if (cs.installed) {
        crash_fn.store(fn);
        return true;
    }
    if (!exe_name_cached[0]) {
        plat_system_facts facts;
        plat_system_facts_get(&facts);
        memcpy(exe_name_cached, facts.exe_name, sizeof exe_name_cached);
    }
    // Ten seconds is plenty on Windows; Wine's DbgHelp takes far longer to
    // walk a process, so its tests ask for more.
    long long wait = 10000;
    plat_env_int("TOBRIN_MINIDUMP_WAIT_MS", 1000, 600000, &wait);
    cs.wait_ms = (DWORD)wait;
    cs.dbghelp = LoadLibraryW(L"dbghelp.dll");
    cs.write_dump = cs.dbghelp ? (minidump_fn)(void *)GetProcAddress(cs.dbghelp, "MiniDumpWriteDump") : nullptr;
    cs.crash_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    cs.done_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    skip_dump.store(0);
    if (cs.crash_event && cs.done_event) cs.dump_thread = CreateThread(nullptr, 0, dump_thread_main, nullptr, 0, nullptr);
    if (!cs.dump_thread) {
        stop_dump_thread();
        return false;
    }
    plat_signal_stack_attach();
    cs.previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    crash_fn.store(fn);
    cs.previous_filter = SetUnhandledExceptionFilter(on_exception);
    cs.previous_abort = signal(SIGABRT, on_abort);
    cs.installed = true;
    return true;
}

void plat_crash_uninstall() {
    if (!cs.installed) return;
    SetUnhandledExceptionFilter(cs.previous_filter);
    signal(SIGABRT, cs.previous_abort == SIG_ERR ? SIG_DFL : cs.previous_abort);
    SetErrorMode(cs.previous_mode);
    crash_fn.store(nullptr);
    stop_dump_thread();
    cs.installed = false;
}

bool plat_crash_dump_supported() { return true; }

bool plat_crash_dump_available() { return cs.installed && cs.write_dump != nullptr; }

unsigned long plat_crash_dump_write(const plat_crash_info *info, const char *path) {
    if (!cs.installed || !cs.dump_thread) return ERROR_INVALID_FUNCTION;
    if (!path || !to_wide(path, cs.dump_path, wide_max)) return ERROR_INVALID_NAME;
    size_t n = wcslen(cs.dump_path);
    memcpy(cs.partial_path, cs.dump_path, n * sizeof(wchar_t));
    memcpy(cs.partial_path + n, L".partial", 9 * sizeof(wchar_t));
    cs.pointers = info ? (EXCEPTION_POINTERS *)info->context : nullptr;
    cs.thread = info ? (DWORD)info->thread : GetCurrentThreadId();
    cs.dump_error = 0;
    SetEvent(cs.crash_event);
    if (WaitForSingleObject(cs.done_event, cs.wait_ms) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    return cs.dump_error;
}

bool plat_signal_stack_attach() {
    // Room for the filter when the thread's stack overflowed.
    ULONG size = PLAT_SIGNAL_STACK_SIZE;
    return SetThreadStackGuarantee(&size) != 0;
}

void plat_signal_stack_detach() {}

// ---- Descriptors ------------------------------------------------------------------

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
    // From the faulting instruction when a crash is being reported on this
    // thread, else from here.
    CONTEXT ctx;
    const CONTEXT *crashed = crash_context.load();
    if (crashed && crash_context_thread.load() == GetCurrentThreadId()) ctx = *crashed;
    else RtlCaptureContext(&ctx);
    for (int frame = 0; frame < 64 && ctx.Rip; frame++) {
        plat_crash_text t;
        t.str("  #");
        t.dec((uint64_t)frame);
        t.str(" ");
        describe_pc(t, ctx.Rip);
        t.str("\n");
        plat_fd_write(fd, t.buf, t.n);
        DWORD64 image_base = 0;
        RUNTIME_FUNCTION *entry = RtlLookupFunctionEntry(ctx.Rip, &image_base, nullptr);
        if (!entry) {
            // A leaf function: its return address is on top of the stack.
            if (!ctx.Rsp) break;
            ctx.Rip = *(DWORD64 *)ctx.Rsp;
            ctx.Rsp += 8;
        } else {
            void *handler_data = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, ctx.Rip, entry, &ctx, &handler_data, &establisher,
                             nullptr);
        }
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
