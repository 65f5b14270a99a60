# SPDX-License-Identifier: GPL-3.0-or-later
# The scenarios, sourced by init. Each reports "RESULT PASS|FAIL name seconds" on the results
# port; a scenario that hangs is stopped by its time limit and counts as failed.

report() {  # report NAME STATUS SECONDS
    if [ "$2" -eq 0 ]; then verdict=PASS; else verdict=FAIL; fi
    echo "RESULT $verdict $1 ${3}s" >"$results"
    echo "rig: $verdict $1 (status $2, ${3} s)"
}

run_one() {  # run_one NAME LIMIT COMMAND...
    name=$1 limit=$2
    shift 2
    echo "rig: --- $name"
    begin=$(date +%s)
    timeout "$limit" "$@"
    status=$?
    report "$name" "$status" $(($(date +%s) - begin))
}

# Starts a private Xvfb on display :N (its log in /tmp/xvfb-NAME.log), waits for its socket and
# leaves its process id in $xvfb.
start_xvfb() {  # start_xvfb N NAME
    Xvfb ":$1" -screen 0 1280x1024x24 -nolisten tcp -ac >"/tmp/xvfb-$2.log" 2>&1 &
    xvfb=$!
    for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$1" ] && break; sleep 0.2; done
}

# Closes the window on display :N as its close box does, waits up to 10 s for the program to end
# and leaves its exit status in $?.
close_and_wait() {  # close_and_wait N PID
    DISPLAY=":$1" x11-window close "$title" 10
    for i in $(seq 100); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
    wait "$2"
}

# Ends a scenario's processes: SIGTERM, up to 10 s for them to go, then SIGKILL for any left,
# named on the console, so that one that hangs shows there instead of as the rig's time limit.
end_processes() {  # end_processes PID...
    kill "$@" 2>/dev/null
    for i in $(seq 100); do
        alive=""
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive="$alive $pid"; done
        [ -z "$alive" ] && break
        sleep 0.1
    done
    for pid in $alive; do
        echo "rig: $(cat "/proc/$pid/comm" 2>/dev/null) ($pid) did not end on SIGTERM in 10 s: killed"
        kill -9 "$pid" 2>/dev/null
    done
    wait "$@" 2>/dev/null
}

# Sends a file to the host on the third serial port, compressed and in base64 between two
# marker lines, for a person to look at when a scenario fails.
send_picture() {
    { echo "FILE $(basename "$1").gz"; gzip -c "$1" | base64; echo "END"; } >/dev/ttyS2
}

. /rig/program.sh
. /rig/replug.sh
. /rig/recording.sh
. /rig/periodogram.sh
. /rig/replay.sh
. /rig/lookback.sh
. /rig/trigger.sh
. /rig/logger.sh
. /rig/publish.sh

run_scenarios() {
    # run-rig.sh --only NAME: that scenario alone (the kernel hands rig_only to init).
    if [ -n "${rig_only:-}" ]; then
        "run_${rig_only}_scenario"
        return
    fi
    for scenario in $(rig-library-scenario --list); do
        run_one "library/$scenario" 90 rig-library-scenario "$scenario"
    done
    run_program_scenarios
    run_recording_scenario
    run_spectrum_scenario
    run_replay_scenario
    run_lookback_scenario
    run_trigger_scenario
    run_logger_scenario
    run_publish_scenario
    run_logger_load_scenario
}
