#!/usr/bin/env python3
"""A run's peak memory: the figure, not a test. Runs the program a few times
for --help and for a headless run of 600 frames, and prints the median and
the spread of each run's peak resident memory (what /usr/bin/time -v calls
its maximum resident set size), and the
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


# GNU time starts the run: a child's maxrss also counts the memory of the
# process it was forked from, before its exec, and this interpreter's own
# (about 10 MB) would hide a small run's figure.
GNU_TIME = "/usr/bin/time"


def peak_kib(argv):
    """Runs argv with its output discarded; its peak resident memory in KiB."""
    r = subprocess.run([GNU_TIME, "-f", "peak %M", "--"] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    lines = [l for l in r.stderr.splitlines() if l.startswith("peak ")]
    if r.returncode != 0 or not lines:
        sys.exit(f"{' '.join(argv)} ended with status {r.returncode}")
    return int(lines[-1].split()[1])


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
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit(f"{GNU_TIME} (GNU time; Debian's package time) is needed")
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
