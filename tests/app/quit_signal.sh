#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quit_signal.sh PROGRAM X11_WINDOW TITLE: starts PROGRAM on a private X server once per quit
# signal (INT, TERM, HUP), sends the signal when the window is up and fails unless the program
# exits with 0 within 1 s. Then once more with SIGHUP ignored from the start, as nohup does: the
# program must go on running through a SIGHUP and still end on SIGTERM.
set -u
# A script's background jobs start with SIGINT ignored unless job control is on, and the program
# keeps a signal ignored that it was started with.
set -m
program=$1 x11_window=$2 title=$3
. "$(dirname "$0")/../lib/session.sh"

start_xvfb
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_PLATFORM=xcb

# Whether process $1 is still there after $2 tenths of a second, polled every 10 ms.
still_running_after() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.01
    done
    kill -0 "$1" 2>/dev/null
}

# Starts the program ("$@" goes before it, e.g. a trap) and waits for its window.
start() {
    "$@" "$program" >"$tmp/program.log" 2>&1 &
    app=$!
    track "$app"
    "$x11_window" wait "$title" 30 >/dev/null 2>"$tmp/wait.log" || fail "no window of $program"
}

# Sends signal $1 and expects the exit status 0 within 1 s.
expect_clean_end() {
    local began=${EPOCHREALTIME/./} status
    kill -"$1" "$app"
    still_running_after "$app" 10 && fail "$program still runs 1 s after SIG$1"
    wait "$app"
    status=$?
    untrack "$app"
    [ "$status" -eq 0 ] || fail "$program exited with $status after SIG$1"
    echo "ok: SIG$1 ended $program with 0 in $(((${EPOCHREALTIME/./} - began) / 1000)) ms"
}

for signal in INT TERM HUP; do
    start
    expect_clean_end "$signal"
done

start bash -c 'trap "" HUP; exec "$0"'
kill -HUP "$app"
still_running_after "$app" 5 || fail "$program, started with SIGHUP ignored, ended on SIGHUP"
expect_clean_end TERM
echo "ok: with SIGHUP ignored from the start, $program ran on through it"
