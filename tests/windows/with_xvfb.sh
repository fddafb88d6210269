#!/usr/bin/env bash
# Runs a command with an X server of its own: Xvfb on the first free display
# from TOBRIN_TEST_DISPLAYS (a range, 980-989 unless set), stopped by its
# process id afterwards. The command's status is the script's.
#   with_xvfb.sh COMMAND...
set -uo pipefail
range=${TOBRIN_TEST_DISPLAYS:-980-989}
for n in $(seq "${range%-*}" "${range#*-}"); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  # -noreset: a server that resets when its last client leaves refuses a
  # program that connects meanwhile.
  Xvfb ":$n" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset > /dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2> /dev/null; then
    status=0
    DISPLAY=":$n" "$@" || status=$?
    kill "$pid"
    wait "$pid" 2> /dev/null
    exit $status
  fi
done
echo "no free X display in $range"
exit 1
