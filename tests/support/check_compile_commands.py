#!/usr/bin/env python3
"""Checks that every C and C++ source outside the tests has an entry of its
own in a build's compile_commands.json: clangd and clang-tidy take a source's
flags from there (a source missing guesses them), and the build compiled each
such source by itself. Sources in a windows/ folder belong to the Windows
build and are left out; so are the build folders inside the tree.

usage: check_compile_commands.py <source folder> <compile_commands.json>
"""
import json
import os
import sys


def sources(top):
    found = []
    for folder, subfolders, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        # Not the tests, the Windows build's sources, hidden folders or a
        # build folder (one holding a CMake cache).
        subfolders[:] = [
            s for s in subfolders
            if not s.startswith('.') and s != 'windows' and not (rel == '.' and s == 'tests')
            and not os.path.exists(os.path.join(folder, s, 'CMakeCache.txt'))
        ]
        for f in files:
            if f.endswith(('.c', '.cc', '.cpp')):
                found.append(os.path.normpath(os.path.join(rel, f)))
    return sorted(found)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    top = os.path.realpath(sys.argv[1])
    with open(sys.argv[2], encoding='utf-8') as f:
        entries = json.load(f)
    compiled = set()
    for e in entries:
        path = e['file'] if os.path.isabs(e['file']) else os.path.join(e['directory'], e['file'])
        compiled.add(os.path.relpath(os.path.realpath(path), top))
    wanted = sources(top)
    missing = [s for s in wanted if s not in compiled]
    for s in missing:
        print(f'{s}: no entry of its own in {sys.argv[2]}')
    if missing:
        print(f'{len(missing)} of {len(wanted)} sources have no entry: is the build configured with '
              '-DTOBRIN_UNITY_BUILD=ON, or does no target compile them?')
        return 1
    print(f'{len(wanted)} sources, each with an entry of its own')
    return 0


if __name__ == '__main__':
    sys.exit(main())
