# SPDX-License-Identifier: GPL-3.0-or-later
# A replay by the whole program, sourced by scenarios.sh: the recording the recording scenario
# made from the virtual board in pattern mode, replayed with --record on Xvfb. The new file must
# hold every sequence number once, in order, with no gap marked, as the first did.

run_replay_scenario() {
    begin=$(date +%s)
    original=/tmp/record.csv
    replayed=/tmp/replayed.csv
    if ! command -v pelidron >/dev/null || [ ! -s "$original" ]; then
        report program/replay-every-report 1 0
        return
    fi
    rm -f "$replayed"
    start_xvfb 3 replay
    mkdir -p -m 700 /tmp/runtime-replay
    DISPLAY=:3 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=/tmp/runtime-replay \
        pelidron --replay "$original" --record "$replayed" \
        >/tmp/pelidron-replay.out 2>/tmp/pelidron-replay.err &
    program=$!
    status=1
    if DISPLAY=:3 x11-window wait "$title" 60; then
        # The end of the replay is an unplug after the last row; the file's own unplug, if it
        # has one, comes before its end too, so wait for the rows first.
        for i in $(seq 600); do
            [ "$(grep -c '^[0-9]' "$replayed" 2>/dev/null)" -ge "$record_reports" ] && break
            sleep 0.1
        done
        sleep 1
        close_and_wait 3 "$program"
        echo "rig: pelidron --replay ended with status $?"
        check_pattern_recording "$replayed" "$record_reports"
        status=$?
    fi
    echo "rig: the replayed recording's marks:"; grep '^#' "$replayed"
    echo "rig: the program's messages:"; cat /tmp/pelidron-replay.err
    report program/replay-every-report "$status" $(($(date +%s) - begin))
    kill -9 "$program" 2>/dev/null
    end_processes "$program" "$xvfb"
}
