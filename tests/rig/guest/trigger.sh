# SPDX-License-Identifier: GPL-3.0-or-later
# The trigger on the real board road, sourced by scenarios.sh: the virtual board sends a sine on
# channel A and a square on B (102 ms a period, so that a sweep of 0.5 s waits five periods for
# the next), noise of +-2 counts around 128 on C and noise of the whole range on E (which tells
# one sweep from the next), 1000 reports a second through uhid, hidraw and the HID library into
# three windows, each on an Xvfb of its own and started with --trigger in Normal mode: A rising
# through 2.5 V (127.5 counts), B the same, and C either way through 128 counts (2.5098... V).
# The first two go to 1 ms a sample with the wheel over the slider before the board starts
# sending; rig-trigger-check reads 100
# triggered sweeps of each from the window's pixels, and the crossing's column may vary by one
# at most. The third, at its own 10 ms, must draw nothing at all in 10 s of the noise while its
# level bars move, and its recording holds the reports and no trigger line.

trigger_sweeps=100

# The columns rig-trigger-check saw over its sweeps: prints them, status 0 when they are
# $trigger_sweeps sweeps within one column.
trigger_columns_steady() {  # trigger_columns_steady OUTPUT NAME
    echo "rig: $2: $(tr '\n' ' ' <"$1")"
    awk -v want="$trigger_sweeps" '$1 == "sweeps" {
            split($4, c, "-"); exit !($2 >= want && c[1] >= 0 && c[2] - c[1] <= 1) }
        END { if (NR == 0) exit 1 }' "$1"
}

run_trigger_scenario() {
    begin=$(date +%s)
    if ! command -v pelidron >/dev/null || ! command -v rig-trigger-check >/dev/null; then
        report program/trigger-stands-still 1 0
        return
    fi
    pelidron-board --rate 1000 --channel 1=sine:0.102 --channel 2=square:0.102 \
        --channel 3=noise:128:2 --channel 5=noise --start-on-signal >/tmp/board-trigger.log 2>&1 &
    board=$!
    start_xvfb 5 trigger-sine; xsine=$xvfb
    start_xvfb 6 trigger-square; xsquare=$xvfb
    start_xvfb 7 trigger-noise; xnoise=$xvfb
    sleep 1
    run_triggered() {  # run_triggered DISPLAY NAME ARGUMENTS...: leaves the process id in $program
        local display=$1 name=$2
        shift 2
        mkdir -p -m 700 "/tmp/runtime-trigger-$name"
        DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="/tmp/runtime-trigger-$name" \
            pelidron --trigger-mode normal "$@" >"/tmp/pelidron-trigger-$name.out" \
            2>"/tmp/pelidron-trigger-$name.err" &
        program=$!
    }
    rm -f /tmp/trigger-noise.csv
    run_triggered 5 sine --trigger A,rising,2.5; sine=$program
    run_triggered 6 square --trigger B,rising,2.5; square=$program
    run_triggered 7 noise --trigger C,either,2.5098039215686274 --record /tmp/trigger-noise.csv
    noise=$program
    status=1
    if DISPLAY=:5 x11-window wait "$title" 60 && DISPLAY=:6 x11-window wait "$title" 60 &&
        DISPLAY=:7 x11-window wait "$title" 60; then
        # Five notches back, three steps each: the slider from 10 ms to its 1 ms, before the
        # board sends anything (a sweep keeps the interval it began with, 5 s at 10 ms).
        DISPLAY=:5 x11-desktop wheel "$title" 500,680 -5
        DISPLAY=:6 x11-desktop wheel "$title" 500,680 -5
        for i in $(seq 50); do [ "$(grep -c 'opened at' /tmp/board-trigger.log)" -ge 1 ] && break; sleep 0.1; done
        sleep 1
        kill -USR1 "$board"
        DISPLAY=:5 rig-trigger-check "$title" sweeps 1 "$trigger_sweeps" 100 >/tmp/trigger-sine.txt 2>&1 &
        sine_check=$!
        DISPLAY=:6 rig-trigger-check "$title" sweeps 2 "$trigger_sweeps" 100 >/tmp/trigger-square.txt 2>&1 &
        square_check=$!
        DISPLAY=:7 rig-trigger-check "$title" quiet 3 10 >/tmp/trigger-noise.txt 2>&1
        quiet=$?
        echo "rig: noise around the level: $(cat /tmp/trigger-noise.txt)"
        close_and_wait 7 "$noise"
        # Every report the window read went past its trigger: the rows, and no trigger line.
        awk '/^# [0-9.]+ trigger on / { triggers++ } /^[0-9]/ { rows++ }
            END { printf "rig: the noise window recorded %d rows, %d trigger lines\n", rows, triggers
                  exit !(rows >= 5000 && triggers == 0) }' /tmp/trigger-noise.csv
        recorded=$?
        wait "$sine_check"
        wait "$square_check"
        trigger_columns_steady /tmp/trigger-sine.txt "the sine's sweeps"
        sine_ok=$?
        trigger_columns_steady /tmp/trigger-square.txt "the square's sweeps"
        square_ok=$?
        [ "$quiet" -eq 0 ] && [ "$recorded" -eq 0 ] && [ "$sine_ok" -eq 0 ] && [ "$square_ok" -eq 0 ]
        status=$?
    fi
    for name in sine square noise; do
        echo "rig: the $name window's messages:"; cat "/tmp/pelidron-trigger-$name.err"
    done
    if [ "$status" -ne 0 ]; then
        DISPLAY=:5 x11-window shot "$title" /tmp/trigger-sine.ppm && send_picture /tmp/trigger-sine.ppm
        DISPLAY=:6 x11-window shot "$title" /tmp/trigger-square.ppm && send_picture /tmp/trigger-square.ppm
        echo "rig: the board's log:"; cat /tmp/board-trigger.log
    fi
    report program/trigger-stands-still "$status" $(($(date +%s) - begin))
    DISPLAY=:5 x11-window close "$title" 10
    DISPLAY=:6 x11-window close "$title" 10
    kill -9 "$sine" "$square" "$noise" 2>/dev/null
    end_processes "$sine" "$square" "$noise" "$board" "$xsine" "$xsquare" "$xnoise"
}
