#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run_and_close.sh PROGRAM X11_WINDOW TITLE: starts PROGRAM on a private X server, closes its
# window as a user would with the close box, and fails unless the program then exits with 0.
# The offscreen platform has no way to close a window from outside, so this uses Xvfb; without a
# window manager, x11-window sends the WM_DELETE_WINDOW message a window manager would send.
set -u
program=$1 x11_window=$2 title=$3

tmp=$(mktemp -d)
xvfb='' app='' timer=''
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    [ -n "$timer" ] && kill "$timer" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' TERM INT
fail() {
    echo "FAIL: $*" >&2
    for log in "$tmp"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; } >&2; done
    exit 1
}

# -displayfd: the server picks a free display itself, so parallel tests do not race for one.
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
read -r -t 30 number <"$tmp/display" || fail "Xvfb did not start"
export DISPLAY=:$number

mkdir -m 700 "$tmp/runtime"
XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_PLATFORM=xcb "$program" >"$tmp/program.log" 2>&1 &
app=$!
"$x11_window" close "$title" 30 2>"$tmp/close.log" || fail "closing the window of $program"
# With its window gone the program has nothing left to do; 20 s is far more than it needs.
sleep 20 &
timer=$!
wait -n -p ended "$app" "$timer"
status=$?
[ "$ended" = "$app" ] || fail "$program still runs 20 s after its window was closed"
kill "$timer"
timer='' app=''
[ "$status" -eq 0 ] || fail "$program exited with $status after its window was closed"
echo "ok: $program started on $DISPLAY and exited with 0 when its window was closed"
