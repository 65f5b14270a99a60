# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program, sourced by scenarios.sh: pelidron on Xvfb as the ordinary user, first
# without a board, then without access to the board's node, then with it, while the board
# holds known levels.

title="MIRVOK 18F2550 PELIDRON"
# Odd levels put exact halves into TraceBaseline - level / 2, where the rounding to the even
# neighbour shows; all rows stay clear of the red lines that bound the bands.
levels="127 129 61 99 200 45 231 17"
seat_rule=/etc/udev/rules.d/99-rig-seat.rules
waiting_line='^pelidron: waiting for the board (USB 1784:07d8)'

run_program_scenarios() {
    if ! command -v pelidron >/dev/null; then
        report program/built 1 0
        return
    fi
    rm -f "$seat_rule"
    udevadm control --reload
    start_xvfb 1 program
    export DISPLAY=:1

    # Started before the board: one line that it waits, "NO BOARD" in the window's corner.
    begin=$(date +%s)
    mkdir -p /tmp/runtime-rig && chown rig:rig /tmp/runtime-rig && chmod 700 /tmp/runtime-rig
    su rig -c "DISPLAY=:1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=/tmp/runtime-rig exec pelidron" >/tmp/pelidron.out 2>/tmp/pelidron.err &
    program=$!
    x11-window wait "$title" 60
    status=$?
    if [ "$status" -eq 0 ]; then
        sleep 1
        [ "$(grep -c "$waiting_line" /tmp/pelidron.err)" -eq 1 ] &&
            x11-window shot "$title" /tmp/window-no-board.ppm &&
            rig-chart-check --notice black /tmp/window-no-board.ppm
        status=$?
    fi
    echo "rig: the program's messages without a board:"; cat /tmp/pelidron.err
    report program/no-board-said-once "$status" $(($(date +%s) - begin))

    begin=$(date +%s)
    pelidron-board --rate 100 --levels "$(echo $levels | tr ' ' ,)" >/tmp/board.log 2>&1 &
    board=$!
    status=1
    for i in $(seq 50); do
        grep -q '^pelidron: cannot open /dev/hidraw.*(HID device 1784:07d8)' /tmp/pelidron.err && { status=0; break; }
        sleep 0.2
    done
    if [ "$status" -eq 0 ]; then
        sleep 1
        grep -c '^pelidron: cannot open /dev/hidraw.*(HID device 1784:07d8)' /tmp/pelidron.err >/tmp/diagnostics
        kill -0 "$program" 2>/dev/null && [ "$(cat /tmp/diagnostics)" -eq 1 ] &&
            x11-window shot "$title" /tmp/window-no-access.ppm &&
            rig-chart-check --notice red /tmp/window-no-access.ppm
        status=$?
    fi
    echo "rig: the program's diagnostics:"; cat /tmp/pelidron.err
    report program/diagnostic-without-access "$status" $(($(date +%s) - begin))

    begin=$(date +%s)
    echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", MODE="0666"' >"$seat_rule"
    udevadm control --reload
    kill "$board"; wait "$board"
    pelidron-board --rate 100 --levels "$(echo $levels | tr ' ' ,)" >>/tmp/board.log 2>&1 &
    board=$!
    # Two seconds at the window's first 10 ms sample interval is a fifth of a sweep or more.
    sleep 3
    status=1
    for attempt in 1 2 3; do
        x11-window shot "$title" /tmp/window.ppm && rig-chart-check /tmp/window.ppm $levels &&
            rig-chart-check --notice none /tmp/window.ppm && { status=0; break; }
        sleep 1
    done
    [ -f /tmp/window.ppm ] && send_picture /tmp/window.ppm
    report program/traces-and-level-bars "$status" $(($(date +%s) - begin))

    run_replug_scenario "$program"

    # The board was there and went 200 times since: still the one line from the start.
    [ "$(grep -c "$waiting_line" /tmp/pelidron.err)" -eq 1 ]
    report program/no-board-not-said-again "$?" 0

    begin=$(date +%s)
    x11-window close "$title" 10
    status=1
    for i in $(seq 100); do
        kill -0 "$program" 2>/dev/null || { wait "$program"; status=$?; break; }
        sleep 0.1
    done
    echo "rig: the program ended with status $status"
    report program/close-ends-with-status-0 "$status" $(($(date +%s) - begin))

    # A program that did not end is killed, so that the wait below cannot hang.
    kill -9 "$program" 2>/dev/null
    end_processes "$program" "$board" "$xvfb"
    rm -f "$seat_rule"
}
