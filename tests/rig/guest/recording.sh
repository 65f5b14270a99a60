# SPDX-License-Identifier: GPL-3.0-or-later
# A recording by the whole program, sourced by scenarios.sh: pelidron --record on Xvfb while the
# virtual board sends 10 s of pattern reports, then the window is closed. The file must hold
# every sequence number once, in order, with no gap marked and time stamps that never go back.

record_reports=10000
record_rate=1000

# Checks a recording of pattern reports 0 .. $2 - 1: prints what it found, status 0 when right.
check_pattern_recording() {  # check_pattern_recording FILE COUNT
    awk -F, -v count="$2" '
        /^# [0-9.]+ .*missing here/ { gaps++ }
        # A silence in the stream: no loss by itself (the sequence numbers tell), only shown.
        /^# [0-9.]+ .*a possible loss$/ { silences++; print "rig: " $0 }
        /^#/ { next }
        /^time_s,A,B,C,D,E,F,G,H$/ { header++; next }
        {
            rows++
            if (NF != 9) { malformed++; next }
            for (i = 2; i <= 5; i++) if ($i + $(i + 4) != 255) malformed++
            seq = $2 + $3 * 256 + $4 * 65536 + $5 * 16777216
            if (seq != expected) {
                if (wrong++ < 5) printf "rig: row %d has sequence %d, expected %d\n", rows, seq, expected
            }
            expected = seq + 1
            if ($1 + 0 < last) back++
            last = $1 + 0
        }
        END {
            printf "rig: %d rows, sequences up to %d of %d, %d out of order, %d malformed, %d gaps marked, %d silences, %d times back, header %d, last at %s s\n", rows, expected - 1, count - 1, wrong, malformed, gaps, silences, back, header, last
            exit !(header == 1 && rows == count && expected == count && wrong == 0 && malformed == 0 && gaps == 0 && back == 0)
        }' "$1"
}

run_recording_scenario() {
    begin=$(date +%s)
    if ! command -v pelidron >/dev/null; then
        report program/record-every-report 1 0
        return
    fi
    recording=/tmp/record.csv
    rm -f "$recording"
    start_xvfb 2 record

    # Nothing is sent before SIGUSR1, so the program's own opens of the node lose no report.
    pelidron-board --pattern --rate "$record_rate" --count "$record_reports" --start-on-signal \
        >/tmp/board-record.log 2>&1 &
    board=$!
    sleep 1
    mkdir -p -m 700 /tmp/runtime-record
    DISPLAY=:2 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=/tmp/runtime-record pelidron --record "$recording" \
        >/tmp/pelidron-record.out 2>/tmp/pelidron-record.err &
    program=$!
    status=1
    if DISPLAY=:2 x11-window wait "$title" 60; then
        # The board is opened once the window has handled the library's first notifications.
        for i in $(seq 50); do grep -q 'opened at' /tmp/board-record.log && break; sleep 0.1; done
        sleep 1
        kill -USR1 "$board"
        # 10 s of reports, and time for the last to arrive.
        for i in $(seq 200); do grep -q "sent $record_reports reports" /tmp/board-record.log && break; sleep 0.1; done
        sleep 2
        close_and_wait 2 "$program"
        echo "rig: pelidron --record ended with status $?"
        check_pattern_recording "$recording" "$record_reports"
        status=$?
    fi
    echo "rig: the recording's first lines:"; head -n 7 "$recording"
    echo "rig: the program's messages:"; cat /tmp/pelidron-record.err
    echo "rig: the board's log:"; cat /tmp/board-record.log
    [ "$status" -eq 0 ] || send_picture "$recording"
    report program/record-every-report "$status" $(($(date +%s) - begin))
    kill -9 "$program" 2>/dev/null
    end_processes "$program" "$board" "$xvfb"
}
