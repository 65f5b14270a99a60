#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The thread priority's figures, printed as Markdown tables (about two minutes, needs the right
# to use SCHED_FIFO, e.g. root, and the package dbus):
#   1. priority_flood: 4 floods of 3 s on one core, twice, for each real-time order of the
#      reader and the GUI thread (reader above, equal, GUI above) and without priority;
#   2. the same orders at the board's own 1000 reports a second while stress-ng keeps that
#      core busy at nice 0;
#   3. realtimekit_wait: how long the GUI thread is held by RealtimeKit requests that are
#      answered after 50 ms or never, asked as the program does and as it did (blocking).
#   bench/priority-bench.sh BUILD_DIR [OUT_DIR]
set -eu
bin=$1/bench
out=${2:-$(mktemp -d)}
mkdir -p "$out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
say() { echo "priority-bench: $*" >&2; }
orders="2:1 1:1 1:2 0:0"
name() { case $1 in 2:1) echo "reader above GUI" ;; 1:1) echo "equal" ;; 1:2) echo "GUI above reader" ;; *) echo "no priority" ;; esac; }

for round in 1 2; do
    for order in $orders; do
        say "floods, round $round, reader:GUI $order"
        "$bin/priority_flood" --reader-priority=${order%:*} --gui-priority=${order#*:} \
            --floods=4 --flood-seconds=3 >"$out/flood-$order-$round.txt" 2>/dev/null
    done
done
core=$(($(nproc) - 1))
stress-ng --cpu 1 --taskset "$core" --timeout 60 >/dev/null 2>&1 &
stress=$!
for order in $orders; do
    say "1000 reports a second beside stress-ng on core $core, reader:GUI $order"
    "$bin/priority_flood" --reader-priority=${order%:*} --gui-priority=${order#*:} \
        --floods=2 --flood-seconds=5 --rate=1000 >"$out/paced-$order.txt" 2>/dev/null
done
kill "$stress" 2>/dev/null || true
wait "$stress" 2>/dev/null || true
for way in 0 1; do
    for answer in 50 -1; do
        say "RealtimeKit answering after $answer ms, blocking=$way"
        "$bin/realtimekit_wait" --answer-ms=$answer --blocking=$way --seconds=9 \
            >"$out/rtkit-$way-$answer.txt" 2>/dev/null
    done
done

# each KEY FORMAT FILES...: the KEY of every record, comma-separated.
each() {
    local key=$1 format=$2
    shift 2
    cat "$@" | grep -o " $key=[^ ]*" | cut -d= -f2 | xargs printf "$format, " | sed 's/, $//'
}
echo "| on one core, 8 floods | window's first report, ms after the flood began | window's sample ticks a second | bystander's worst lateness, ms | first of ours demoted, ms | ours real-time at each flood's end |"
echo "|---|---|---|---|---|---|"
for order in $orders; do
    files=$(ls "$out"/flood-$order-*.txt)
    echo "| $(name $order) | $(each first_read_ms %.1f $files) | $(each ticks_per_s %.0f $files) | $(each bystander_late_max_ms %.0f $files) | $(each demoted_ms %.0f $files) | $(each realtime_at_end %s $files) |"
done
echo
echo "| 1000 reports a second beside stress-ng on the same core | p99 from report to window, us | bystander's worst lateness, ms |"
echo "|---|---|---|"
for order in $orders; do
    echo "| $(name $order) | $(each latency_p99_us %.0f "$out/paced-$order.txt") | $(each bystander_late_max_ms %.1f "$out/paced-$order.txt") |"
done
echo
echo "| RealtimeKit's answer after | asked | GUI thread's longest gap, ms | last answer, ms |"
echo "|---|---|---|---|"
for way in 0 1; do
    for answer in 50 -1; do
        f=$out/rtkit-$way-$answer.txt
        echo "| $([ "$answer" = -1 ] && echo never || echo "$answer ms") | $([ $way = 1 ] && echo "blocking (before)" || echo asynchronous) | $(each gui_longest_gap_ms %.1f "$f") | $(each last_answer_ms %.0f "$f") |"
    done
done
