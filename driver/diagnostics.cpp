// The session log: folders, the log's name, start-up facts, heartbeats, the
// exit line, the catalog's switch and its wrapped table, and the crash path.
#include "driver/diagnostics.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "machine/ring.h"
#include "mods/mod_api.h"
#include "mods/mod_ops.h"
#include "platform/plat.h"
#include "platform/plat_crash.h"
#include "platform/plat_crash_text.h"
#include "platform/plat_version.h"

#ifndef TOBRIN_SOURCE_REVISION
// Used when the build does not define the revision. It must stay a string literal, because
// write_report pastes it between two other literals at compile time.
#define TOBRIN_SOURCE_REVISION "0000000000000000000000000000000000000000"
#endif

namespace {

const char *const line_prefix = "[diagnostics] ";
const size_t path_max = 4096;

struct diagnostics_state {
    FILE *log;                 // unbuffered; null when no log is open
    // −1 marks a stream that was not redirected; diagnostics_stop restores only those with a
    // descriptor here.
    int saved_out = -1, saved_err = -1;  // the standard streams before the redirection
    bool err_in_log;           // stderr goes into the log
    char log_path[path_max + 8];
    char report_path[path_max + 8];
    char dump_path[path_max + 8];   // where the system writes memory dumps (Windows)
    // Goes into the log's name, so two starts in the same millisecond of one process still get
    // different names.
    unsigned starts;           // start attempts in this process
    bool exit_recorded;
    bool at_exit_registered;
    bool handler_ready;
    const kui_mods_provider *catalog;  // the table the copy wraps
    kui_mods_provider wrapped;
};
diagnostics_state st;

// What the crash path reads: plain words it can read without a lock.
std::atomic<int> crash_log_fd{-1};
// 0 is free, 1 is claimed. Both on_crash and diagnostics_stop claim it with an exchange, so
// whichever comes first keeps the other from touching the log; diagnostics_start frees it again.
std::atomic<int> crash_once{0};
std::atomic<uint64_t> last_frame{0}, last_cycles{0};
std::atomic<unsigned> last_pc{0};

// Without an open log the line is dropped, so callers need no check of their own. It uses stdio
// and is therefore not for the crash path, which goes through put_text.
void vlog(const char *format, va_list args) {
    if (!st.log) return;
    fputs(line_prefix, st.log);
    vfprintf(st.log, format, args);
    fputc('\n', st.log);
    fflush(st.log);
}

bool valid_utf8(const char *s) {
    const uint8_t *p = (const uint8_t *)s;
    while (*p) {
        // The number of continuation bytes that the lead byte announces: 0x41 gives 0, 0xC3 gives
        // 1, 0xE2 gives 2, 0xF0 gives 3. A stray continuation byte such as 0x80 gives −1. 0xC0 and
        // 0xC1 are refused as well, since they could only encode ASCII in two bytes.
        int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && *p < 0xC2)) return false;
        p++;
        // A sequence cut off by the end of the string stops here: the terminating zero is not a
        // continuation byte, so the loop returns before reading past it.
        for (int i = 0; i < extra; i++, p++)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}

// Creates the log in `folder` (made when missing, its last level only).
// The descriptor, or −1 with the error number in *err.
int create_in(const char *folder, int *err) {
    *err = plat_make_dir_level(folder);
    if (*err) return -1;
    plat_utc_time t;
    plat_utc_now(&t);
    char stem[path_max];
    int n = snprintf(stem, sizeof stem, "%s/tobrin-%04u%02u%02u-%02u%02u%02u-%03u-%lu-%u", folder, t.year, t.month,
                     t.day, t.hour, t.minute, t.second, t.millisecond, (unsigned long)plat_process_id(), st.starts);
    // The longest suffix, ".crash", needs 6 characters and the terminator 1. A stem of 4089
    // characters still passes (4089 + 7 = 4096), one of 4090 is refused, so none of the three
    // paths below is cut short.
    if (n < 0 || (size_t)n + 7 > sizeof stem) {
        *err = ENAMETOOLONG;
        return -1;
    }
    snprintf(st.log_path, sizeof st.log_path, "%s.log", stem);
    snprintf(st.report_path, sizeof st.report_path, "%s.crash", stem);
    snprintf(st.dump_path, sizeof st.dump_path, "%s.dmp", stem);
    // Exclusive creation refuses a name that already exists, so an earlier log is not overwritten.
    // On failure the three paths are emptied again, because the path getters must return ""
    // without a log.
    int fd = plat_create_exclusive(st.log_path, err);
    if (fd < 0) st.log_path[0] = st.report_path[0] = st.dump_path[0] = 0;
    return fd;
}

// Registered once with atexit. When diagnostics_exit_line has run, only the stop line is added;
// otherwise the log first says that no return code was recorded.
void at_exit() {
    if (!st.log) return;
    if (!st.exit_recorded) diagnostics_log("process exit without recorded return code");
    diagnostics_stop();
}

// ---- The crash path: signal-safe calls only ------------------------------------

// The line goes out and the buffer is empty again.
bool put_text(plat_crash_text &t, int fd) {
    bool ok = plat_fd_write(fd, t.buf, t.n);
    t.n = 0;
    return ok;
}

// A number outside the table gets the plain word "signal"; crash_fields prints the number itself
// in front of the name, so nothing is lost.
const char *signal_name(int sig) {
    switch (sig) {
    case 4: return "SIGILL";
    case 6: return "SIGABRT";
    case 7: return "SIGBUS";
    case 8: return "SIGFPE";
    case 11: return "SIGSEGV";
    default: return "signal";
    }
}

// The three values are loaded one by one and are not a snapshot: a crash in the middle of
// diagnostics_heartbeat can show the new frame beside the previous cycles and pc.
void heartbeat_fields(plat_crash_text &t) {
    t.str(" frame=");
    t.dec(last_frame.load(std::memory_order_relaxed));
    t.str(" cycles=");
    t.dec(last_cycles.load(std::memory_order_relaxed));
    t.str(" pc=");
    t.hex(last_pc.load(std::memory_order_relaxed) & 0xFFFF, 4);
}

const char *exception_name(uint32_t code) {
    switch (code) {
    case 0xC0000005u: return "access violation";
    case 0xC00000FDu: return "stack overflow";
    case 0xC0000094u: return "integer division by zero";
    case 0xC000001Du: return "illegal instruction";
    case 0xC0000096u: return "privileged instruction";
    case 0xC0000409u: return "stack buffer overrun";
    case 0x80000003u: return "breakpoint";
    case PLAT_CRASH_ABORT_EXCEPTION: return "abort";
    default: return "exception";
    }
}

// "signal=%d code=%d address=%p thread=%ld", the signal's name after its
// number when asked; a Windows exception as "exception=0x%08X address=%p
// thread=%ld" and its name.
void crash_fields(plat_crash_text &t, const plat_crash_info *ci, bool named) {
    // A nonzero exception code selects the Windows form; the signal and code fields are left out
    // then.
    if (ci->exception) {
        t.str("exception=0x");
        t.hex(ci->exception, 8);
        if (named) {
            t.str(" (");
            t.str(exception_name(ci->exception));
            t.str(")");
        }
        t.str(" address=");
        t.addr((uintptr_t)ci->address);
        t.str(" thread=");
        t.sdec(ci->thread);
        return;
    }
    t.str("signal=");
    t.sdec(ci->signal);
    if (named) {
        t.str(" (");
        t.str(signal_name(ci->signal));
        t.str(")");
    }
    t.str(" code=");
    t.sdec(ci->code);
    t.str(" address=");
    t.addr((uintptr_t)ci->address);
    t.str(" thread=");
    t.sdec(ci->thread);
}

bool write_report(int fd, const plat_crash_info *ci) {
    plat_crash_text t;
    bool ok = true;
    t.str("Tobrin crash report\n");
    crash_fields(t, ci, true);
    t.str("\nversion=");
    t.str(plat_version());
    t.str(" revision=" TOBRIN_SOURCE_REVISION "\nheartbeat");
    heartbeat_fields(t);
    t.str("\n\nbacktrace:\n");
    // The buffered text must go out before the backtrace, which writes to the descriptor directly
    // and would otherwise land above its own heading.
    ok &= put_text(t, fd);
    plat_backtrace_write(fd);

    const cyc_event_ring_state &ring = cyc_event_ring;
    uint64_t count = ring.entries ? ring.count : 0;
    uint64_t shown = count < 64 ? count : 64;
    t.str("\nring events=");
    t.dec(count);
    t.str(", the last ");
    t.dec(shown);
    t.str(" oldest first:\n");
    ok &= put_text(t, fd);
    // The count runs on past the capacity, and the remainder gives the slot. With 1000 events,
    // shown is 64 and i goes from 936 to 999; with 10 events it goes from 0 to 9; with no ring
    // allocated, count is 0 and the loop does not run.
    for (uint64_t i = count - shown; i < count; i++) {
        const cyc_ring_entry &e = ring.entries[i % CYC_RING_CAPACITY];
        t.str("cycle=");
        t.dec(e.cycle);
        t.str(" frame=");
        t.dec(e.frame);
        t.str(" kind=");
        t.str(e.kind < CYC_RING_KINDS ? cyc_event_kind_names[e.kind] : "?");
        t.str(" a=");
        t.dec(e.a);
        t.str(" b=");
        t.dec(e.b);
        t.str(" last=");
        t.dec(e.last);
        t.str("\n");
        // Each event is written by itself, which empties the buffer for the next one. One failed
        // write makes the whole report count as failed, and on_crash then removes it.
        ok &= put_text(t, fd);
    }
    return ok;
}

void on_crash(const plat_crash_info *ci) {
    // Only the first crash writes; a second one (another thread, or a fault
    // while writing) takes the default action at once.
    if (crash_once.exchange(1) != 0) return;
    int log_fd = crash_log_fd.load();
    if (log_fd < 0) return;
    plat_crash_text t;
    t.str(line_prefix);
    t.str("CRASH ");
    crash_fields(t, ci, false);
    heartbeat_fields(t);
    t.str("\n");
    put_text(t, log_fd);
    // The CRASH line is forced to the disk before the report is tried, so it survives even if
    // writing the report faults.
    plat_fd_sync(log_fd);

    int err = 0;
    int fd = plat_create_exclusive(st.report_path, &err);
    if (fd >= 0) {
        bool ok = write_report(fd, ci);
        int sync_err = plat_fd_sync(fd);
        plat_fd_close(fd);
        if (!ok || sync_err) {
            // No half report: the reader would take it for the whole one.
            err = sync_err ? sync_err : EIO;
            plat_remove_file(st.report_path);
        }
    }
    t.str(line_prefix);
    t.str(err ? "crash_report=failed errno=" : "crash_report=written errno=");
    t.sdec(err);
    t.str("\n");
    put_text(t, log_fd);
    plat_fd_sync(log_fd);

    // Where the system writes memory dumps (Windows): the minidump beside
    // the log, once the text is safe on the disk.
    if (!plat_crash_dump_supported()) return;
    unsigned long dump_error = plat_crash_dump_write(ci, st.dump_path);
    t.str(line_prefix);
    t.str(dump_error ? "minidump=failed win32_error=" : "minidump=written win32_error=");
    t.dec(dump_error);
    t.str("\n");
    put_text(t, log_fd);
    plat_fd_sync(log_fd);
}

// ---- The catalog's wrapped slots ------------------------------------------------

int play_commit(void *user, const char *rom_path) {
    // The switch comes first, so that a log it opens already receives the lines of this commit.
    diagnostics_apply_switch();
    diagnostics_log("PLAY: committing selected mods and verifying ROM");
    diagnostics_log_mods();
    int result = st.catalog->commit(user, rom_path);
    // A result of 0 is the failure case here: only then is the catalog asked for its error text,
    // and only if it offers that function.
    const char *error = result == 0 && st.catalog->last_error ? st.catalog->last_error(user) : nullptr;
    diagnostics_log("PLAY commit result=%d%s%s", result, error ? " error=" : "", error ? error : "");
    return result;
}

int feature_toggle(void *user, const char *package_id, const char *feature_id, int on) {
    // The catalog changes the feature before the switch reads it, so the switch acts on the new
    // state. If that closes the log, the line below is dropped; if it opens one, the line is among
    // its first.
    int result = st.catalog->set_feature_enabled(user, package_id, feature_id, on);
    diagnostics_apply_switch();
    diagnostics_log("launcher feature package=%s feature=%s enabled=%d result=%d", package_id ? package_id : "",
                    feature_id ? feature_id : "", on, result);
    return result;
}

void start_plugin() { diagnostics_start(); }

// Registration happens as a side effect of initialising this constant, during static
// initialisation; its value is not read.
[[maybe_unused]] const int plugin_registered = mod_catalog_register_trusted_plugin("tobrin.diagnostics", start_plugin);

}  // namespace

int diagnostics_open_file() {
    int err = 0;
    const char *env = plat_env("TOBRIN_DIAGNOSTICS_DIR");
    if (env && env[0]) {
        // The user named the folder: no other one is tried.
        if (!valid_utf8(env)) {
            err = EILSEQ;
        } else {
            int fd = create_in(env, &err);
            if (fd >= 0) return fd;
        }
        fprintf(stderr, "[diagnostics] Cannot create a session log (errno=%d)\n", err);
        return -1;
    }
    const char *exe = plat_exe_dir();
    // Leaves room in the 4096-byte buffers for "/diagnostics" and then for the file name that
    // create_in appends; the 3950 limit below does the same for the longer "/Tobrin/diagnostics".
    if (strlen(exe) >= 4000) {
        fprintf(stderr, "[diagnostics] Cannot create a session log (errno=%d)\n", ENAMETOOLONG);
        return -1;
    }
    char folder[path_max];
    snprintf(folder, sizeof folder, "%s/diagnostics", exe);
    int fd = create_in(folder, &err);
    if (fd >= 0) return fd;
    char home[path_max];
    if (plat_state_home(home, sizeof home) && strlen(home) < 3950) {
        if (plat_make_dirs_err(home) == 0) {
            snprintf(folder, sizeof folder, "%s/Tobrin", home);
            // create_in makes only the last level of its folder, so the parent has to exist first.
            // If the state folder cannot be found or made, err still holds the error from the
            // folder beside the executable.
            if ((err = plat_make_dir_level(folder)) == 0) {
                snprintf(folder, sizeof folder, "%s/Tobrin/diagnostics", home);
                fd = create_in(folder, &err);
                if (fd >= 0) return fd;
            }
        }
    }
    fprintf(stderr, "[diagnostics] Cannot create a session log (errno=%d)\n", err);
    return -1;
}

void diagnostics_redirect_stream(FILE *stream, int log_fd, int *saved) {
    *saved = -1;
    int fd = fileno(stream);
    if (fd < 0) return;
    // A file or a pipe keeps its output (a shell's or a test's redirection):
    // only a terminal, or a stream with nothing behind it, goes to the log.
    int kind = plat_fd_kind_of(fd);
    if (kind == PLAT_FD_OTHER) return;
    // A closed stream is first opened on the null device, so that there is a descriptor to
    // duplicate. Restoring it later therefore leaves it on the null device, not closed.
    if (kind == PLAT_FD_CLOSED && !plat_fd_open_null(fd)) return;
    // Text still buffered belongs to the old target and must leave before the descriptor changes.
    fflush(stream);
    *saved = plat_fd_dup(fd);
    if (*saved < 0) return;
    // If the log cannot take the stream's place, the copy is closed and *saved returns to −1,
    // which tells the caller that the stream still writes to its old target.
    if (plat_fd_dup2(log_fd, fd) < 0) {
        plat_fd_close(*saved);
        *saved = -1;
        return;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
}

// Does nothing when a log is open, so the switch and the plug-in may both call it. Nothing in the
// session state marks a log as open until the descriptor has become a stream; a failure before
// that removes the file and empties the paths.
bool diagnostics_start() {
    if (st.log) return true;
    st.starts++;
    int fd = diagnostics_open_file();
    if (fd < 0) return false;
    FILE *f = fdopen(fd, "w");
    if (!f) {
        plat_fd_close(fd);
        plat_remove_file(st.log_path);
        st.log_path[0] = st.report_path[0] = st.dump_path[0] = 0;
        return false;
    }
    // Unbuffered, because the redirected streams and the crash path write to the same file through
    // descriptors of their own; held-back text would appear out of order or be lost in a crash.
    setvbuf(f, nullptr, _IONBF, 0);
    st.log = f;
    last_frame = 0;
    last_cycles = 0;
    last_pc = 0;
    st.exit_recorded = false;
    if (!st.at_exit_registered) {
        atexit(at_exit);
        st.at_exit_registered = true;
    }
    diagnostics_redirect_stream(stdout, fd, &st.saved_out);
    diagnostics_redirect_stream(stderr, fd, &st.saved_err);
    st.err_in_log = st.saved_err >= 0;
    diagnostics_log("session version=%s revision=%s pointer_bits=%u time=UTC backend=cycle", plat_version(),
                    TOBRIN_SOURCE_REVISION, (unsigned)(sizeof(void *) * 8));
    // The descriptor is stored before the claim is freed: in the other order a crash could take
    // the claim, find −1 and write nothing. The handler is installed after both.
    crash_log_fd = fd;
    crash_once = 0;

    // The backtrace loads its unwinder on first use, which a signal
    // handler must not do.
    plat_backtrace_prime();
    st.handler_ready = plat_crash_install(on_crash);

    plat_system_facts facts;
    plat_system_facts_get(&facts);
    // A system without dumps of its own has nothing to miss there.
    bool dumps_ready = !plat_crash_dump_supported() || plat_crash_dump_available();
    diagnostics_log("%s pid=%lu minidump_handler=%s dbghelp=%s processors=%u", facts.system,
                    (unsigned long)plat_process_id(), st.handler_ready ? "ready" : "unavailable",
                    dumps_ready ? "ready" : "unavailable", facts.processors);
    if (facts.cpu[0]) diagnostics_log("CPU=%s SSE2=%d", facts.cpu, facts.sse2);
    diagnostics_log("executable=%s module_base=%p", facts.exe_name, facts.module_base);
    if (facts.release[0]) diagnostics_log("%s version=%s build=%s", facts.system, facts.release, facts.build);
    return true;
}

void diagnostics_stop() {
    if (!st.log) return;
    // Written before the claim below, while the log is certain to be open.
    diagnostics_log("diagnostics stopped frame=%llu cycles=%llu pc=%04X", (unsigned long long)last_frame.load(),
                    (unsigned long long)last_cycles.load(), last_pc.load());
    // A crash on another thread that is writing its report owns the log
    // until the process ends.
    if (crash_once.exchange(1) != 0) return;
    if (st.handler_ready) plat_crash_uninstall();
    st.handler_ready = false;
    // Withdrawn before fclose closes the descriptor, so the crash path cannot write to a number
    // that may since belong to another file.
    crash_log_fd = -1;
    int fds[2] = {1, 2};
    FILE *streams[2] = {stdout, stderr};
    int *saved[2] = {&st.saved_out, &st.saved_err};
    for (int i = 0; i < 2; i++) {
        if (*saved[i] < 0) continue;
        fflush(streams[i]);
        plat_fd_dup2(*saved[i], fds[i]);
        plat_fd_close(*saved[i]);
        *saved[i] = -1;
    }
    st.err_in_log = false;
    fclose(st.log);
    st.log = nullptr;
    st.log_path[0] = st.report_path[0] = st.dump_path[0] = 0;
}

bool diagnostics_is_open() { return st.log != nullptr; }

// Points into the session state, not to a copy: diagnostics_stop empties the same buffer, so a
// caller that needs the path afterwards must copy it first.
const char *diagnostics_log_path() { return st.log_path; }
const char *diagnostics_report_path() { return st.report_path; }

void diagnostics_apply_switch() {
    // Without a catalog there is nothing to switch by: a log opened some
    // other way stays as it is.
    if (!mod_catalog_get_ops()) return;
    // Both calls do nothing when the log is already in the wanted state, so this may run at every
    // PLAY and every feature change.
    if (mod_catalog_feature_enabled("tobrin.developer.diagnostics", "diagnostics")) diagnostics_start();
    else diagnostics_stop();
}

void diagnostics_log(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vlog(format, args);
    va_end(args);
}

void diagnostics_error(const char *format, ...) {
    va_list args;
    // When stderr already goes into the log, the write below reaches it, and writing here too
    // would double the message. The text is logged as given, without the prefix or an added
    // newline.
    if (st.log && !st.err_in_log) {
        va_start(args, format);
        vfprintf(st.log, format, args);
        va_end(args);
        fflush(st.log);
    }
    // The argument list is started anew, because the first vfprintf used it up.
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
}

void diagnostics_heartbeat(uint64_t frame, uint64_t cycles, uint16_t pc) {
    if (!st.log) return;
    // Stored only while a log is open, and set to zero by diagnostics_start, so the stop, exit and
    // crash lines show positions from the current session.
    last_frame.store(frame, std::memory_order_relaxed);
    last_cycles.store(cycles, std::memory_order_relaxed);
    last_pc.store(pc, std::memory_order_relaxed);
    // Frames 1, 300 and 600 write a line; frame 299 only updates the stored position. A frame
    // numbered 0 would pass the test too.
    if (frame == 1 || frame % 300 == 0)
        diagnostics_log("heartbeat frame=%llu cycles=%llu pc=%04X", (unsigned long long)frame,
                        (unsigned long long)cycles, pc);
}

void diagnostics_exit_line(int code) {
    // Set even when no log is open; the next diagnostics_start clears it, so each session needs
    // its own exit line.
    st.exit_recorded = true;
    diagnostics_log("exit code=%d frame=%llu cycles=%llu pc=%04X", code, (unsigned long long)last_frame.load(),
                    (unsigned long long)last_cycles.load(), last_pc.load());
}

const kui_mods_provider *diagnostics_wrap_catalog_ops(const kui_mods_provider *ops) {
    if (!ops) return nullptr;
    // The pointer is kept and used at every later call, so the table must outlive the copy. It
    // must be the catalog's own table: given the returned copy, play_commit would call itself.
    st.catalog = ops;
    st.wrapped = *ops;
    diagnostics_log_mods();
    // An empty slot stays empty in the copy, so a caller that tests for null sees what the catalog
    // really offers. The user pointer is copied unchanged, and the wrappers pass it through.
    if (ops->commit) st.wrapped.commit = play_commit;
    if (ops->set_feature_enabled) st.wrapped.set_feature_enabled = feature_toggle;
    return &st.wrapped;
}

void diagnostics_log_mods() {
    const kui_mods_provider *ops = st.catalog;
    if (!st.log || !ops || !ops->feature_count || !ops->feature_row) return;
    int n = ops->feature_count(ops->user_data);
    for (int i = 0; i < n; i++) {
        mod_feature_row row;
        // Rows that cannot be read and features that are off are skipped without a line.
        if (!ops->feature_row(ops->user_data, i, &row) || !row.enabled) continue;
        diagnostics_log("enabled mod package=%s version=%s feature=%s", row.package_id, row.package_version, row.id);
    }
}
