#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# thread_limit.sh PROGRAM: runs PROGRAM as an unprivileged user of its own under prlimit --nproc=N,
# which bounds the threads of all the user's processes, for a table of N, on the offscreen
# platform, on a private X server and replaying a recording (its reader asks RealtimeKit for a
# priority). Where Qt's threads cannot start, Qt once waited for them for ever, painting or
# connecting to D-Bus, with SIGTERM ignored. Each run must either end by itself within 2 s with a
# status other than 0 and a line saying no thread could be started, or run on and end on SIGTERM
# within 5 s (0, or 1 after such a line). Offscreen nothing of Qt's may block at all: there the
# watchdog's lines ("not taken within", "did not end within") are faults too; on X, Qt's
# accessibility connects to D-Bus while the window is made, which only the watchdog can end.
set -u
set -m  # see quit_signal.sh: background jobs keep SIGTERM's default only with job control
program=$1
. "$(dirname "$0")/../lib/session.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root, to run the program as a user of its own whose threads can be counted"
    exit 77
fi
command -v prlimit >/dev/null && command -v setpriv >/dev/null ||
    fail "prlimit or setpriv not found: install the Debian package util-linux"

start_xvfb
chmod 755 "$tmp"
{
    printf '# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2026-12-22T07:01:02.345+01:00\n'
    printf '# time_s: seconds since the start, monotonic clock, when the report arrived\n'
    printf 'time_s,A,B,C,D,E,F,G,H\n'
    for ((i = 0; i < 2000; i++)); do printf '%d.%03d,1,2,3,4,5,6,7,8\n' $((i / 1000)) $((i % 1000)); done
} >"$tmp/replay.csv"
chmod 644 "$tmp/replay.csv"

# A uid no process runs as, so that RLIMIT_NPROC counts this run's threads alone.
next_uid=$((50000 + $$ % 10000))
fresh_uid() {
    while pgrep -U "$next_uid" >/dev/null 2>&1 || getent passwd "$next_uid" >/dev/null; do
        next_uid=$((next_uid + 1))
    done
    uid=$next_uid
    next_uid=$((next_uid + 1))
}

failures=0
# run PLATFORM N [ARGUMENT...]
run() {
    local platform=$1 n=$2 name="$1 nproc=$2${3:+ $3}" home status i began
    shift 2
    fresh_uid
    home=$tmp/home-$uid
    mkdir -p "$home/runtime"
    chown -R "$uid:$uid" "$home"
    chmod 700 "$home/runtime"
    HOME=$home XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=$platform \
        setpriv --reuid="$uid" --regid="$uid" --clear-groups prlimit --nproc="$n" \
        "$program" "$@" >"$home/out.log" 2>&1 &
    local app=$!
    track "$app"
    for ((i = 0; i < 20; i++)); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    local ended=yes how
    if kill -0 "$app" 2>/dev/null; then
        ended=no
        began=${EPOCHREALTIME/./}
        kill -TERM "$app"
        for ((i = 0; i < 50; i++)); do
            kill -0 "$app" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$app" 2>/dev/null; then
            kill -KILL "$app"
            wait "$app"
            untrack "$app"
            echo "FAIL ($name): still running 5 s after SIGTERM" >&2
            sed 's/^/    /' "$home/out.log" >&2
            failures=$((failures + 1))
            return
        fi
    fi
    wait "$app"
    status=$?
    untrack "$app"
    local log problem=
    log=$(grep -v '^QStandardPaths' "$home/out.log")
    local told='^pelidron: (cannot start a thread|Qt cannot start a thread it needs|cannot replay .*: no thread)'
    if [ "$ended" = yes ]; then
        how="ended by itself with $status"
        [ "$status" -ne 0 ] || problem="ended by itself with 0"
        grep -Eq "$told" <<<"$log" || problem="ended by itself without a line saying why"
    else
        how="SIGTERM ended it with $status in $(((${EPOCHREALTIME/./} - began) / 1000)) ms"
        case $status in
        0) ;;
        1) grep -Eq "$told" <<<"$log" || problem="$how, without a line saying why" ;;
        *) problem=$how ;;
        esac
    fi
    if [ "$platform" = offscreen ] && grep -Eq 'not taken within|did not end within' <<<"$log"; then
        problem="blocked until the watchdog ended it"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL ($name): $problem" >&2
        sed 's/^/    /' <<<"$log" >&2
        failures=$((failures + 1))
    else
        echo "ok ($name): $how"
    fi
}

for n in 1 2 3 4 5 6 7 8 9 10 12; do run offscreen "$n"; done
for n in 1 2 3 4 5 6 7 8 9 10 12; do run xcb "$n"; done
for n in 3 4 5 6 7 8 9 10 11 12; do run offscreen "$n" --replay "$tmp/replay.csv" --loop; done
[ "$failures" -eq 0 ] || fail "$failures of the runs above"
