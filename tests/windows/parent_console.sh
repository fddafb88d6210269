#!/usr/bin/env bash
# The windowed program started from a console writes there: a console
# program on a terminal (`script` gives Wine one) starts it with no standard
# handles, as a console starts a windowed program, and its --help must reach
# that terminal; the same program with its output redirected by the starter
# writes into the file instead.
#   parent_console.sh WINE_RUN CONSOLE_PARENT PROGRAM WORK_FOLDER
set -euo pipefail
run=$1 parent=$2 program=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
TERM=dumb script -qfec "'$run' '$parent' '$program' --help" "$work/terminal.txt" < /dev/null > /dev/null 2>&1 || true
# What reached the terminal, without the console's cursor and colour codes.
sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/terminal.txt" > "$work/terminal-text.txt"
if ! grep -q -- "--headless" "$work/terminal-text.txt"; then
  echo "--help did not reach the console the program was started from:"
  tail -c 2000 "$work/terminal-text.txt"
  exit 1
fi
"$run" "$program" --help > "$work/redirected.txt" 2>&1 || true
if ! grep -q -- "--headless" "$work/redirected.txt"; then
  echo "--help did not reach the file its output was redirected to:"
  tail -c 2000 "$work/redirected.txt"
  exit 1
fi
echo "--help reached the starter's console and a redirected file"
