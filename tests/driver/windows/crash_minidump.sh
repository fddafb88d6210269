#!/usr/bin/env bash
# A crash of a Windows program under Wine leaves its session log's CRASH and
# minidump lines, a text report and a minidump beside the log (no
# ".partial" file), and a debugger reads the minidump: winedbg's backtrace
# names the function that crashed.
#   crash_minidump.sh WINE_RUN CRASH_CHILD WORK_FOLDER
set -uo pipefail
run=$1 child=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail=0
check() {  # what, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

# A stack overflow is left out: Wine 8 does not run the filter for one (the
# process hangs), which Windows does within the stack guarantee.
for mode in segv abort; do
  logs=$work/$mode
  mkdir -p "$logs"
  # Wine's DbgHelp takes many seconds to walk a process (Windows: a blink).
  TOBRIN_DIAGNOSTICS_DIR=$logs TOBRIN_MINIDUMP_WAIT_MS=180000 "$run" "$child" "$mode" > "$logs/out.txt" 2>&1
  status=$?
  log=$(ls "$logs"/*.log 2> /dev/null | head -1)
  dump=${log%.log}.dmp
  check "$mode: the process dies (status $status)" test "$status" -ne 0 -a "$status" -ne 64 -a "$status" -ne 65 -a "$status" -ne 66
  check "$mode: a session log" test -n "$log"
  [ -n "$log" ] || continue
  code=$(case $mode in segv) echo 0xC0000005 ;; abort) echo 0xE0000001 ;; overflow) echo 0xC00000FD ;; esac)
  check "$mode: the CRASH line" grep -q "^\[diagnostics\] CRASH exception=$code address=0x[0-9a-f]* thread=[0-9]* frame=3 cycles=89342 pc=C123$" "$log"
  check "$mode: the report line" grep -q "^\[diagnostics\] crash_report=written errno=0$" "$log"
  check "$mode: the minidump line" grep -q "^\[diagnostics\] minidump=written win32_error=0$" "$log"
  check "$mode: the report" grep -q "^exception=$code (" "${log%.log}.crash"
  check "$mode: the minidump" test "$(head -c 4 "$dump" 2> /dev/null)" = MDMP
  check "$mode: no partial dump" test -z "$(ls "$logs"/*.partial 2> /dev/null)"
  [ "$fail" = 0 ] || { cat "$log" "$logs/out.txt"; }
done

# winedbg opens a minidump by its extension.
dump=$(ls "$work"/segv/*.dmp 2> /dev/null | head -1)
if [ -n "$dump" ]; then
  cp "$dump" "$work/segv.mdmp"
  printf 'bt\nquit\n' | "$run" winedbg "$work/segv.mdmp" > "$work/winedbg.txt" 2>&1
  sed -n '/^Backtrace:/,/^Wine-dbg>/p' "$work/winedbg.txt" | head -8
  check "winedbg reads the dump and names the crashing function" grep -q "crash_by_null_write" "$work/winedbg.txt"
  check "winedbg's first frame is the crash" grep -q "^=>0 .*crash_by_null_write" "$work/winedbg.txt"
fi
[ "$fail" = 0 ] && echo PASSED || echo FAILED
exit $fail
