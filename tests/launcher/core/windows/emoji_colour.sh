#!/usr/bin/env bash
# The DirectWrite back end draws a colour emoji where the system has a colour
# "Segoe UI Emoji". Wine has none, so this test makes a tiny COLR font of
# that name (make_colr_font.py), installs it into a Wine prefix of its own
# (the build's prefix stays without it, as the other tests expect) and runs
# the test under Xvfb: Wine's Direct2D draws through OpenGL.
#   emoji_colour.sh WINE_RUN TEST_PROGRAM PYTHON WORK_FOLDER
set -euo pipefail
run=$1 program=$2 python=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix
"$python" "$here/make_colr_font.py" "$work/seguiemj.ttf"
# The font file is in place before it is registered, and the prefix's Wine
# server has ended before the test starts: a program that starts while the
# server that saw the font registered still runs does not find the font.
"$run" wineboot -u > /dev/null 2>&1
wineserver -w 2> /dev/null || true
cp "$work/seguiemj.ttf" "$WINEPREFIX/drive_c/windows/Fonts/seguiemj.ttf"
"$run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Segoe UI Emoji (TrueType)' \
  /t REG_SZ /d seguiemj.ttf /f > /dev/null 2>&1
wineserver -w 2> /dev/null || true
status=0
xvfb-run -a -s '-screen 0 640x480x24' "$run" "$program" colour || status=$?
wineserver -k 2> /dev/null || true
rm -rf "$WINEPREFIX"
exit $status
