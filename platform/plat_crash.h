// What a session log and its crash report need of the operating system:
// crash signals with alternate signal stacks (on Windows the unhandled-
// exception filter, with a stack guarantee), a memory dump of the crashed
// process where the system has one, descriptors written without the C
// library's streams, a few facts about the machine, the UTC time and the
// per-user state folder. Everything marked "signal-safe" may be called from
// a crash handler.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Crash signals -------------------------------------------------------
struct plat_crash_info {
    int signal;           // on Windows the signal a POSIX system would have raised
    int code;             // si_code; on Windows, for an access violation, 0 read, 1 write, 8 execution
    const void *address;  // the faulting address (si_addr), null for sent signals; on Windows
                          // the address of the faulting instruction
    long thread;          // the kernel's thread id of the crashing thread
    uint32_t exception;   // Windows: the exception code (0 on Linux)
    const void *context;  // Windows: the exception's EXCEPTION_POINTERS (null on Linux)
};
// The exception an abort() raises on Windows, so that it takes the path of
// every other crash.
constexpr uint32_t PLAT_CRASH_ABORT_EXCEPTION = 0xE0000001u;
typedef void (*plat_crash_fn)(const plat_crash_info *info);

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on the alternate stack
// of the crashing thread and calls `fn`; when it returns, the signal's
// default action is restored and the signal raised again, so the process
// still dies by it. The calling thread gets its alternate stack here. False
// (nothing installed) when a signal's action cannot be set.
bool plat_crash_install(plat_crash_fn fn);
// The actions that were in place before plat_crash_install.
void plat_crash_uninstall();

// ---- Memory dumps ---------------------------------------------------------
// Whether this system writes a memory dump of a crashed process itself: on
// Windows a minidump through DbgHelp (loaded when the handler is installed);
// not on Linux, where a core dump is the system's and the user's business.
bool plat_crash_dump_supported();
// The handler is installed and DbgHelp's MiniDumpWriteDump was found.
bool plat_crash_dump_available();
// From the crash function: writes the dump of the crash to `path`, first
// under "<path>.partial" and renamed when complete (no file under `path` is
// replaced), and waits for it at most 10 s (TOBRIN_MINIDUMP_WAIT_MS, 1000 to
// 600000, for slow systems: Wine). 0 when written, else the
// system's error code (127 without DbgHelp); a failed dump leaves no file.
unsigned long plat_crash_dump_write(const plat_crash_info *info, const char *path);

enum { PLAT_SIGNAL_STACK_SIZE = 64 * 1024 };
// A 64 KiB alternate signal stack for the calling thread, so that a stack
// overflow can still be reported; a thread that has one keeps it. Every
// thread the program starts calls this first.
bool plat_signal_stack_attach();
// Gives the calling thread's stack back (before the thread ends).
void plat_signal_stack_detach();

// ---- Signal-safe calls -------------------------------------------------------
// The whole buffer, retrying short writes and interruptions.
bool plat_fd_write(int fd, const void *data, size_t size);
// Flushes the file to the disk; the error number, or 0.
int plat_fd_sync(int fd);
void plat_fd_close(int fd);
// Creates a new file for writing, owner read and write only, failing when
// the name exists. The descriptor, or −1 with the error number in *err.
int plat_create_exclusive(const char *path, int *err);
long plat_thread_id();
// The call chain of the calling thread, one line per frame, onto `fd`.
void plat_backtrace_write(int fd);
// Loads what the backtrace needs, which it must not do inside a handler.
void plat_backtrace_prime();

// ---- Facts -------------------------------------------------------------------
struct plat_system_facts {
    char system[64];     // "Linux"
    char release[128];   // the kernel release
    char build[256];     // the kernel's version text
    char cpu[256];       // the processor's model name ("" when unknown)
    int sse2;            // 1 when the processor has SSE2
    unsigned processors; // online processors
    char exe_name[256];  // the executable's file name, without folder
    const void *module_base;  // where the executable is loaded
};
void plat_system_facts_get(plat_system_facts *out);

struct plat_utc_time {
    unsigned year, month, day, hour, minute, second, millisecond;
};
void plat_utc_now(plat_utc_time *out);

// Creates the folder `path` when missing, but not its parents: 0 when it
// exists as a folder afterwards, else the error number.
int plat_make_dir_level(const char *path);
// The per-user state folder: $XDG_STATE_HOME when set to an absolute path,
// else $HOME/.local/state. False when neither can be named or it does not
// fit `size`.
bool plat_state_home(char *out, size_t size);

// ---- Standard streams --------------------------------------------------------
enum plat_fd_kind { PLAT_FD_CLOSED = 0, PLAT_FD_TERMINAL, PLAT_FD_OTHER };
int plat_fd_kind_of(int fd);
// Opens the null device on `fd` (a closed standard descriptor); false on failure.
bool plat_fd_open_null(int fd);
// dup, and dup2 that retries interruptions; −1 on failure.
int plat_fd_dup(int fd);
int plat_fd_dup2(int from, int to);
