// A program that opens a session log, runs a few frames of an image, writes
// some ring events, and then ends the way its first argument says: "exit"
// returns from main, the others crash on purpose.
//   diag_child MODE IMAGE FRAMES
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/diagnostics.h"
#include "machine/ring.h"
#include "program/program.h"

// The crashing functions are external and never inlined, so that the
// report's backtrace names them.
__attribute__((noinline, no_sanitize("undefined", "address"))) void crash_by_null_write(int *target) {
    *target = 1;
}

int *volatile nowhere = nullptr;

// Called through pointers the compiler cannot see through, and followed by
// a store, so that the call is neither a tail call nor known not to return:
// the return address then lies inside the crashing function.
void (*volatile abort_fn)() = abort;
int (*volatile raise_fn)(int) = raise;
volatile int after_crash;

__attribute__((noinline)) void crash_by_abort() {
    abort_fn();
    after_crash = 1;
}

__attribute__((noinline)) void crash_by_fpe() {
    raise_fn(SIGFPE);
    after_crash = 2;
}

__attribute__((noinline, no_sanitize("address"))) int crash_by_overflow(int depth) {
    volatile char pad[512];
    pad[depth & 511] = (char)depth;
    if (depth < 0) return 0;
    return crash_by_overflow(depth + 1) + pad[(depth + 1) & 511];
}

int main(int argc, char **argv) {
    if (argc < 4) return 64;
    const char *mode = argv[1];
    if (!diagnostics_start()) return 65;
    std::string frames = argv[3];
    char arg0[] = "tobrin", headless[] = "--headless", frames_opt[] = "--frames";
    char *run[] = {arg0, argv[2], headless, frames_opt, frames.data(), nullptr};
    int status = cyc_main_run(5, run);
    for (int i = 0; i < 70; i++) cyc_ring_event(CYC_EV_STATE, i, 1000u + (uint32_t)i);
    diagnostics_log("child ran status=%d", status);
    if (strcmp(mode, "exit") == 0) {
        diagnostics_exit_line(status);
        return status;
    }
    if (strcmp(mode, "no-exit-line") == 0) return status;
    if (strcmp(mode, "segv") == 0) crash_by_null_write(nowhere);
    if (strcmp(mode, "abort") == 0) crash_by_abort();
    if (strcmp(mode, "fpe") == 0) crash_by_fpe();
    if (strcmp(mode, "overflow") == 0) return crash_by_overflow(0);
    return 66;
}
