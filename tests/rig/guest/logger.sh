# SPDX-License-Identifier: GPL-3.0-or-later
# The headless logger as its service runs it, sourced by scenarios.sh: pelidron-logger as the
# ordinary user pelidron, who reaches the board's node only through the group plugdev that the
# udev rule gives it. The virtual board sends pattern reports for 20 s (two plug-ins of 10 s with
# an unplug between), the logger starts a file every 2 s and on a SIGHUP in the middle, then
# SIGTERM ends it: every sequence number of both plug-ins once across the finished files, in
# order, each file whole with its header, no .partial left, exit status 0 within a second.

logger_rate=1000
logger_count=10000

# Checks the finished files in FOLDER against the plug-ins the board's log names ("unplugged at
# ... after N reports"): prints what it found, status 0 when right.
check_logger_files() {  # check_logger_files FOLDER BOARD_LOG
    sent=$(sed -n 's/.*unplugged at .* after \([0-9]*\) reports.*/\1/p' "$2" | tr '\n' ' ')
    # The files in the order they were started (the comment line's wall-clock time, then the
    # name), as one stream, each file's lines marked with its name.
    for file in $(find "$1" -name '*.csv'); do
        printf '%s %s\n' "$(sed -n 's/^# started: //p' "$file")" "$file"
    done | sort | while read -r started file; do
        awk -v file="$file" '{ print file "\t" $0 }' "$file"
    done | awk -F'\t' -v sent="$sent" '
        BEGIN { runs = split(sent, counts, " ") }
        $1 != last_file { files++; last_file = $1; in_rows = 0; headers_here = 0; last = -1 }
        { line = $2 }
        line ~ /^# [0-9.]+ .*missing here/ { gaps++ }
        line ~ /^# [0-9.]+ board unplugged/ { unplugs++ }
        line ~ /^#/ { if (in_rows && line !~ /^# [0-9.]+ /) misplaced++; next }
        line == "time_s,A,B,C,D,E,F,G,H" { headers++; in_rows = 1; next }
        {
            if (!in_rows) { misplaced++; next }
            n = split(line, f, ",")
            if (n != 9) { malformed++; next }
            for (i = 2; i <= 5; i++) if (f[i] + f[i + 4] != 255) malformed++
            seq = f[2] + f[3] * 256 + f[4] * 65536 + f[5] * 16777216
            if (seq == 0 && expected > 0) { run++; expected = 0 }
            if (run == 0) run = 1
            if (seq != expected) {
                if (wrong++ < 5) printf "rig: %s: sequence %d, expected %d in plug-in %d\n", $1, seq, expected, run
            }
            expected = seq + 1
            got[run] = expected
            if (f[1] + 0 < last) back++
            last = f[1] + 0
            rows++
        }
        END {
            ok = runs == 2 && run == 2 && wrong == 0 && malformed == 0 && misplaced == 0 && gaps == 0 &&
                 back == 0 && headers == files && files >= 10 && unplugs >= 1
            for (r = 1; r <= runs; r++) if (got[r] != counts[r]) ok = 0
            printf "rig: %d files, %d headers, %d rows; plug-ins sent %s, logged %d and %d; %d out of order, %d malformed, %d misplaced, %d gaps marked, %d times back, %d unplugs marked\n", files, headers, rows, sent, got[1], got[2], wrong, malformed, misplaced, gaps, back, unplugs
            exit !ok
        }'
}

run_logger_scenario() {
    begin=$(date +%s)
    if ! command -v pelidron-logger >/dev/null; then
        report logger/rotate-replug-hup 1 0
        return
    fi
    folder=/tmp/logger-files
    rm -rf "$folder"
    mkdir -p "$folder"
    chown pelidron:pelidron "$folder"
    # The logger first: it says once that it waits, and makes its first file when the board comes.
    su pelidron -c "cd $folder && exec pelidron-logger --output 'run/%H%M%S.csv' --rotate-every 2s" \
        >/tmp/logger.out 2>/tmp/logger.err &
    logger=$!
    sleep 1
    pelidron-board --pattern --rate "$logger_rate" --count "$logger_count" --plugged 11 \
        --unplugged 1 --cycles 2 >/tmp/board-logger.log 2>&1 &
    board=$!
    sleep 6
    # su runs the shell in its own place and the shell execs the logger: one process, unless a
    # su of another make forks; then the logger is the one of that name.
    pid=$logger
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != pelidron-logger ]; then
        for dir in /proc/[0-9]*; do
            [ "$(cat "$dir/comm" 2>/dev/null)" = pelidron-logger ] && pid=${dir#/proc/}
        done
    fi
    kill -HUP "$pid"
    for i in $(seq 300); do kill -0 "$board" 2>/dev/null || break; sleep 0.1; done
    sleep 1
    # busybox's date has no %N: the uptime's hundredths of a second.
    sent=$(cut -d' ' -f1 /proc/uptime)
    kill -TERM "$pid"
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
    ended=$(cut -d' ' -f1 /proc/uptime)
    took_ms=$(awk -v a="$sent" -v b="$ended" 'BEGIN { printf "%d", (b - a) * 1000 }')
    # Not waited for without a limit: one that does not end counts as failed (end_processes).
    logger_status=124
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$logger"
        logger_status=$?
    fi
    echo "rig: pelidron-logger ended with status $logger_status, $took_ms ms after SIGTERM"
    partial=$(find "$folder" -name '*.partial' | wc -l)
    echo "rig: the logger's files:"; (cd "$folder" && ls -l run)
    check_logger_files "$folder" /tmp/board-logger.log
    status=$?
    waits=$(grep -c '^pelidron-logger: waiting for the board' /tmp/logger.err)
    echo "rig: the logger's messages:"; cat /tmp/logger.err
    echo "rig: the board's log:"; cat /tmp/board-logger.log
    [ "$status" -eq 0 ] && [ "$logger_status" -eq 0 ] && [ "$partial" -eq 0 ] && [ "$waits" -eq 1 ] &&
        [ "$took_ms" -lt 1000 ]
    status=$?
    report logger/rotate-replug-hup "$status" $(($(date +%s) - begin))
    end_processes "$logger" "$board"
}

# The logger under load: a busy loop at nice 19 on every core, as other work on the machine, and
# the logger as its service runs it, the user pelidron with the unit's LimitRTPRIO=1 (here the
# limit set before su). The board sends 60 s of pattern reports at 1000 a second; every sequence
# number must be in the file once, in order, with no gap marked, and the board's reader must run
# at SCHED_FIFO (policy 1) without the line that nothing was granted.
logger_load_reports=60000

# Prints each thread of PID as "name policy" (0 normal, 1 SCHED_FIFO), one a line.
thread_policies() {  # thread_policies PID
    for task in /proc/"$1"/task/*; do
        # After the name in parentheses the fields start at the third: the policy is the 41st.
        policy=$(sed 's/.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f39)
        [ -n "$policy" ] && echo "$(cat "$task/comm") $policy"
    done
}

run_logger_load_scenario() {
    begin=$(date +%s)
    if ! command -v pelidron-logger >/dev/null; then
        report logger/under-load 1 0
        return
    fi
    folder=/tmp/logger-load
    rm -rf "$folder"
    mkdir -p "$folder"
    chown pelidron:pelidron "$folder"
    hogs=""
    for i in $(seq "$(grep -c '^processor' /proc/cpuinfo)"); do
        nice -n 19 sh -c 'while :; do :; done' &
        hogs="$hogs $!"
    done
    # Nothing is sent before SIGUSR1, so the logger's open of the node loses no report.
    pelidron-board --pattern --rate 1000 --count "$logger_load_reports" --start-on-signal \
        >/tmp/board-load.log 2>&1 &
    board=$!
    sleep 1
    (ulimit -r 1 && exec su pelidron -c "cd $folder && exec pelidron-logger --output load.csv") \
        >/tmp/logger-load.out 2>/tmp/logger-load.err &
    logger=$!
    for i in $(seq 100); do grep -q 'opened at' /tmp/board-load.log && break; sleep 0.1; done
    sleep 1
    pid=$logger
    for dir in /proc/[0-9]*; do
        [ "$(cat "$dir/comm" 2>/dev/null)" = pelidron-logger ] && pid=${dir#/proc/}
    done
    policies=$(thread_policies "$pid")
    kill -USR1 "$board"
    # The 60 s of reports, and time for the last to be written.
    sleep 62
    kill -TERM "$pid"
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    logger_status=124
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$logger"
        logger_status=$?
    fi
    end_processes $hogs
    echo "rig: the logger's threads (name, policy) while it read:"
    echo "$policies"
    echo "rig: pelidron-logger ended with status $logger_status; its messages:"
    cat /tmp/logger-load.err
    check_pattern_recording "$folder/load.csv" "$logger_load_reports"
    status=$?
    raised=$(echo "$policies" | awk '$NF == 1' | wc -l)
    [ "$status" -eq 0 ] && [ "$logger_status" -eq 0 ] && [ "$raised" -eq 1 ] &&
        ! grep -q 'no higher priority' /tmp/logger-load.err
    status=$?
    report logger/under-load "$status" $(($(date +%s) - begin))
    end_processes "$board"
}
