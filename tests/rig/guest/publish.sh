# SPDX-License-Identifier: GPL-3.0-or-later
# The logger publishing on the real kernel, sourced by scenarios.sh: a Mosquitto in the machine
# (its loopback, persistence in /tmp), mosquitto_sub subscribed at QoS 1 in a persistent
# session before anything is sent, and pelidron-logger --publish reading the virtual board's
# 10 000 pattern reports at 1000 a second. Every sequence number must come once and in order in
# the batches, in the pattern's levels and in the reports' own numbers, with no mark of reports
# missing, and the logger's file beside must hold them all too.

publish_reports=10000

# Checks mosquitto_sub's output (each batch's lines) for pattern reports 0 .. $2 - 1.
check_published() {  # check_published FILE COUNT
    awk -v count="$2" '
        /^pelidron_mark,/ { marks++; if ($0 ~ /kind=missing/) gaps++; next }
        /^pelidron,/ {
            rows++
            n = split($2, fields, ",")
            delete value
            for (k = 1; k <= n; k++) {
                split(fields[k], pair, "=")
                sub(/i$/, "", pair[2])
                value[pair[1]] = pair[2] + 0
            }
            if (value["a"] + value["e"] != 255 || value["b"] + value["f"] != 255 ||
                value["c"] + value["g"] != 255 || value["d"] + value["h"] != 255) malformed++
            seq = value["a"] + value["b"] * 256 + value["c"] * 65536 + value["d"] * 16777216
            if (seq != expected || value["seq"] != expected) {
                if (wrong++ < 5) printf "rig: report %d has the pattern'"'"'s %d and seq %d, expected %d\n", rows, seq, value["seq"], expected
            }
            expected = seq + 1
            if ($3 + 0 < last) back++
            last = $3 + 0
        }
        END {
            printf "rig: %d reports published, sequences up to %d of %d, %d out of order, %d malformed, %d marks (%d of reports missing), %d times back\n", rows, expected - 1, count - 1, wrong, malformed, marks, gaps, back
            exit !(rows == count && expected == count && wrong == 0 && malformed == 0 && gaps == 0 && back == 0)
        }' "$1"
}

run_publish_scenario() {
    begin=$(date +%s)
    if ! command -v pelidron-logger >/dev/null || ! command -v mosquitto >/dev/null; then
        report logger/publish-every-report 1 0
        return
    fi
    ip link set lo up 2>/dev/null || ifconfig lo 127.0.0.1 up
    rm -rf /tmp/broker && mkdir -p /tmp/broker
    printf '%s\n' 'listener 1883 127.0.0.1' 'allow_anonymous true' 'persistence true' \
        'persistence_location /tmp/broker/' 'user root' >/tmp/broker/mosquitto.conf
    mosquitto -c /tmp/broker/mosquitto.conf >/tmp/broker.log 2>&1 &
    broker=$!
    for i in $(seq 50); do
        mosquitto_sub -h 127.0.0.1 -t probe -W 1 -C 1 >/dev/null 2>&1; [ $? -eq 27 ] && break
        sleep 0.1
    done
    mosquitto_sub -h 127.0.0.1 -q 1 -c -i rig-check -t 'rig/+/+/reports' >/tmp/published.txt 2>/tmp/sub.err &
    subscriber=$!
    sleep 1
    # Nothing is sent before SIGUSR1, so the logger's open of the node loses no report.
    pelidron-board --pattern --rate 1000 --count "$publish_reports" --start-on-signal \
        >/tmp/board-publish.log 2>&1 &
    board=$!
    sleep 1
    pelidron-logger --output /tmp/publish.csv --publish mqtt://127.0.0.1/rig \
        >/tmp/logger-publish.out 2>/tmp/logger-publish.err &
    logger=$!
    for i in $(seq 100); do grep -q 'opened at' /tmp/board-publish.log && break; sleep 0.1; done
    sleep 1
    kill -USR1 "$board"
    for i in $(seq 200); do grep -q "sent $publish_reports reports" /tmp/board-publish.log && break; sleep 0.1; done
    sleep 2
    kill -TERM "$logger"
    for i in $(seq 100); do kill -0 "$logger" 2>/dev/null || break; sleep 0.1; done
    logger_status=124
    if ! kill -0 "$logger" 2>/dev/null; then
        wait "$logger"
        logger_status=$?
    fi
    sleep 1
    end_processes "$subscriber"
    echo "rig: pelidron-logger ended with status $logger_status; its messages:"
    cat /tmp/logger-publish.err
    echo "rig: the first batch's first lines:"; head -n 3 /tmp/published.txt
    check_published /tmp/published.txt "$publish_reports"
    status=$?
    check_pattern_recording /tmp/publish.csv "$publish_reports" && [ "$status" -eq 0 ] &&
        [ "$logger_status" -eq 0 ]
    status=$?
    [ "$status" -eq 0 ] || { echo "rig: the broker's log:"; cat /tmp/broker.log; cat /tmp/sub.err; }
    report logger/publish-every-report "$status" $(($(date +%s) - begin))
    end_processes "$board" "$broker"
}
