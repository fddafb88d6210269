#!/usr/bin/env python3
"""Compiles the C and C++ sources changed since a commit each by itself, as a
build with the unity build off does: the unity builds put eight sources in
one unit, where a source that lacks an include or uses a file-local name of
its neighbour still compiles. The commands are those of a build folder
configured with the unity build off (compile_commands.json); each is run for
its syntax and types only (-fsyntax-only), in a built folder of the same
configuration but the unity build, whose generated files it reads. Changed
sources without an entry (the Windows build's, removed ones) are left out.

usage: compile_alone.py <source folder> <compile_commands.json> <built folder> <commit> <jobs>
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

SOURCE_ENDINGS = ('.c', '.cc', '.cpp')


def changed_sources(top, commit):
    out = subprocess.run(['git', '-C', top, 'diff', '--name-only', '--diff-filter=d', commit, '--'],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return sorted(os.path.normpath(os.path.join(top, line)) for line in out.splitlines()
                  if line.endswith(SOURCE_ENDINGS))


def syntax_only(command, entry_folder, built_folder):
    """The entry's command with its output, dependency file and object left
    out, reading the built folder's generated files in place of its own."""
    args = shlex.split(command)
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
            continue
        if a in ('-c', '-MD', '-MMD'):
            continue
        out.append(a.replace(entry_folder, built_folder))
    return out + ['-fsyntax-only']


def main():
    if len(sys.argv) != 6:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    top = os.path.realpath(sys.argv[1])
    built = os.path.realpath(sys.argv[3])
    commit = sys.argv[4]
    jobs = max(1, int(sys.argv[5]))
    with open(sys.argv[2], encoding='utf-8') as f:
        entries = {os.path.realpath(e['file']): e for e in json.load(f)}
    wanted = [s for s in changed_sources(top, commit) if os.path.realpath(s) in entries]

    def run(source):
        e = entries[os.path.realpath(source)]
        args = syntax_only(e['command'], os.path.realpath(e['directory']), built)
        r = subprocess.run(args, cwd=built, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return source, r.returncode, r.stdout

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, output in pool.map(run, wanted):
            if code != 0:
                failed += 1
                print('%s does not compile by itself:' % os.path.relpath(source, top))
                print(output, end='')
    print('%d of %d sources changed since %s compile by themselves' % (len(wanted) - failed, len(wanted), commit))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
