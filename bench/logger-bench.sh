#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the headless logger costs, printed as a Markdown section:
#   1. logger_cost at 1000 reports a second, 15 s a run, their order turned each round: five runs
#      of the logger as pelidron-logger runs it (its reports on the library's reader thread),
#      three of the logger on the window's road (--notified) and three of that road's anchor,
#      the same HID library, hook and handlers with nothing recording (--library-only); each
#      with the floor beside it
#      in the same process and span (--floor: one thread woken per report of the same feed,
#      doing nothing), so that every figure has its floor measured on the same machine at the
#      same moment; the medians of their CPU, of their ratios to the floor, the logger's
#      threads, its memory;
#   2. the same with a new file every second (--rotate-every=1), the most rotation asks;
#   3. the window's recording at the same rate, full_load --record (its figure beside);
#   4. pelidron-logger itself with no board for 10 s: the wake-ups of each of its threads
#      (voluntary context switches in /proc) and its memory.
#   bench/logger-bench.sh BUILD_DIR [OUT_DIR]
set -eu
build=$(cd "$1" && pwd)
bin=$build/bench
logger=$build/logger/pelidron-logger
out=${2:-$(mktemp -d)}
mkdir -p "$out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
say() { echo "logger-bench: $*" >&2; }

for run in 1 2 3 4 5; do
    say "the logger, the notified road and its anchor, each beside the floor: round $run of 5"
    case $run in
        1) order="logger notified anchor" ;;
        2) order="notified anchor logger" ;;
        3) order="anchor logger notified" ;;
        *) order="logger" ;;
    esac
    for which in $order; do
        case $which in
            logger) flags= ;;
            notified) flags=--notified=1 ;;
            anchor) flags=--library-only=1 ;;
        esac
        # shellcheck disable=SC2086
        "$bin/logger_cost" --seconds=15 --floor=1 $flags >"$out/$which-$run.txt" 2>/dev/null
    done
done
say "a new file every second, 20 s"
"$bin/logger_cost" --seconds=20 --rotate-every=1 >"$out/logger-rotating.txt" 2>/dev/null
say "the window's recording at the same rate, 20 s"
"$bin/full_load" --seconds=20 --record="$out/window.csv" >"$out/window.txt" 2>/dev/null
rm -f "$out/window.csv"

say "pelidron-logger with no board, 10 s"
(cd "$out" && exec "$logger" --rotate-every 1h) 2>"$out/idle.err" &
idle=$!
sleep 2
switches() {  # per thread: name and voluntary context switches
    for task in /proc/"$idle"/task/*; do
        printf '%s %s\n' "$(cat "$task/comm")" "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")"
    done
}
before=$(switches)
sleep 10
after=$(switches)
rss=$(awk '/^VmRSS/ {print $2}' /proc/$idle/status)
threads=$(ls /proc/$idle/task | wc -l)
kill -TERM "$idle"
wait "$idle" || true
idle_wakeups=$(paste <(echo "$before") <(echo "$after") | awk '{printf "%s%s %d", sep, $1, $4 - $2; sep = ", "}')

# median KEY FILES...: the median of KEY=value over the files' first record.
median() {
    local key=$1
    shift
    for f in "$@"; do grep -o " $key=[0-9.e+-]*" "$f" | head -1 | cut -d= -f2; done |
        sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
value() { grep -o " $1=[^ ]*" "$2" | head -1 | cut -d= -f2; }
anchor=$(median cpu_pct "$out"/anchor-*.txt)
cpu=$(median cpu_pct "$out"/logger-[0-9].txt)
floor=$(median floor_pct "$out"/logger-[0-9].txt)
notified=$(median cpu_pct "$out"/notified-*.txt)
x_floor=$(median x_floor "$out"/logger-[0-9].txt)
x_notified=$(median x_floor "$out"/notified-*.txt)
x_anchor=$(median x_floor "$out"/anchor-*.txt)
# Each run's logger against its floor, lowest first.
round_ratios=$(for run in 1 2 3 4 5; do
    awk -v x="$(value x_floor "$out/logger-$run.txt")" 'BEGIN {printf "%.2f\n", x}'
done | sort -g | tr '\n' ' ')
loop=$(median cpu_loop_pct "$out"/logger-[0-9].txt)
writer=$(median cpu_writer_pct "$out"/logger-[0-9].txt)
other=$(median cpu_other_pct "$out"/logger-[0-9].txt)
peak=$(median peak_rss_kib "$out"/logger-[0-9].txt)
anchor_peak=$(median peak_rss_kib "$out"/anchor-*.txt)
rotating=$out/logger-rotating.txt

echo "| at 1000 reports a second, median of 5 x 15 s (3 for the notified road) | one thread woken per report (floor, beside it) | the logger | goal |"
echo "|---|---|---|---|"
printf '| process CPU, without the feeder and the floor | %.2f %% | %.2f %% (%.2f x its floor; the runs %s) | at most 1.2 x the floor |\n' \
    "$floor" "$cpu" "$x_floor" "$round_ratios"
printf '| of it the event loop thread | | %.2f %% | |\n' "$loop"
printf '| of it the writer thread | | %.2f %% | |\n' "$writer"
printf '| of it the library'"'"'s reader and monitor | | %.2f %% | |\n' "$other"
printf '| on the window'"'"'s road (--notified), and that road'"'"'s anchor, the library alone | | %.2f %% (%.2f x its floor), anchor %.2f %% (%.2f x its floor) | |\n' \
    "$notified" "$x_notified" "$anchor" "$x_anchor"
printf '| peak resident set (VmHWM) | | %.1f MiB (the anchor %.1f MiB) | at most 15 MiB |\n' \
    "$(awk -v k="$peak" 'BEGIN {print k / 1024}')" "$(awk -v k="$anchor_peak" 'BEGIN {print k / 1024}')"
printf '| reports pushed, logged (first round) | | %s, %s | all |\n' \
    "$(value pushed "$out/logger-1.txt")" "$(value logged "$out/logger-1.txt")"
printf '| with a new file every second: CPU, files, logged of pushed | | %.2f %%, %s files, %s of %s | |\n' \
    "$(value cpu_pct "$rotating")" "$(value files "$rotating")" "$(value logged "$rotating")" "$(value pushed "$rotating")"
printf '| the window at full load with --record (full_load) | | %.2f %%, of it its recording'"'"'s writer %.2f %% | |\n' \
    "$(value cpu_pct "$out/window.txt")" "$(value cpu_writer_pct "$out/window.txt")"
echo
echo "| pelidron-logger with no board, 10 s | figure | goal |"
echo "|---|---|---|"
echo "| voluntary context switches per thread | $idle_wakeups | none beyond the udev monitor |"
echo "| threads, resident set | $threads, $(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}') MiB | |"
echo "| said | $(tr '\n' ' ' <"$out/idle.err") | |"
