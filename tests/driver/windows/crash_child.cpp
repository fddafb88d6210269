// A Windows program that opens a session log, gives it a heartbeat and then
// crashes the way its argument says ("segv" a null write, "abort" abort(),
// "overflow" a runaway recursion), for crash_minidump.sh.
//   crash_child MODE
#include <cstdlib>
#include <cstring>

#include "driver/diagnostics.h"

// External and never inlined, so that a debugger reading the dump names
// them.
__attribute__((noinline)) void crash_by_null_write(int *target) { *target = 1; }

int *volatile nowhere = nullptr;
void (*volatile abort_fn)() = abort;
volatile int after_crash;

__attribute__((noinline)) void crash_by_abort() {
    abort_fn();
    after_crash = 1;
}

__attribute__((noinline)) int crash_by_overflow(int depth) {
    volatile char pad[512];
    pad[depth & 511] = (char)depth;
    if (depth < 0) return 0;
    return crash_by_overflow(depth + 1) + pad[(depth + 1) & 511];
}

int main(int argc, char **argv) {
    if (argc < 2) return 64;
    if (!diagnostics_start()) return 65;
    diagnostics_heartbeat(3, 89342, 0xC123);
    if (strcmp(argv[1], "segv") == 0) crash_by_null_write(nowhere);
    if (strcmp(argv[1], "abort") == 0) crash_by_abort();
    if (strcmp(argv[1], "overflow") == 0) return crash_by_overflow(0);
    return 66;
}
