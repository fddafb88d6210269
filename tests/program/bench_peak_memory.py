#!/usr/bin/env python3
"""A run's peak memory: the figure, not a test. Runs the program a few times
for --help and for a headless run of 600 frames, and prints the median and
the spread of each run's peak resident memory (the kernel's maxrss of the
child, what /usr/bin/time -v calls its maximum resident set size), and the
shared libraries the program maps at start. Most of a headless run's peak is
those libraries: a new one shows here first.

  bench_peak_memory.py [--program build/release/tobrin]
                       [--rom build/release/game/demo/demo.nes] [--runs 5]
"""
import argparse
import os
import statistics
import subprocess
import sys


def peak_kib(argv):
    """Runs argv with its output discarded; its peak resident memory in KiB."""
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} ended with status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_maxrss


def libraries(program):
    """The shared libraries the dynamic loader maps for the program at start."""
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    out = subprocess.run([program], env=env, capture_output=True, text=True).stdout
    return sorted(line.split()[0] for line in out.splitlines() if line.strip() and "vdso" not in line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default="build/release/tobrin")
    parser.add_argument("--rom", default="build/release/game/demo/demo.nes")
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    program = os.path.abspath(a.program)
    rom = os.path.abspath(a.rom)
    libs = libraries(program)
    print(f"{len(libs)} shared libraries at start: {' '.join(libs)}")
    for label, argv in (("--help", [program, "--help"]),
                        ("headless 600 frames", [program, rom, "--headless", "--frames", "600"])):
        peaks = [peak_kib(argv) for _ in range(a.runs)]
        print(f"{label}: peak {statistics.median(peaks) / 1024:.1f} MB (median of {a.runs}; "
              f"{min(peaks) / 1024:.1f} to {max(peaks) / 1024:.1f})")


if __name__ == "__main__":
    main()
