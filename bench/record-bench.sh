#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What recording costs and that it never holds the program up, printed as a Markdown section:
#   0. record_cost: the recorder alone, per report, on the GUI thread and its writer thread;
#   1. full_load (1 ms sample interval, 1000 reports a second) three times without and three
#      times with --record into a file on this disk, alternated so both meet the same machine;
#      the medians of their CPU and the recording's writer thread;
#   2. SIGKILL 5 s into a recording: how much before the kill the file's last row is;
#   3. a recording into a FIFO whose reader stops for 5 s (record_fifo.py).
#   bench/record-bench.sh BUILD_DIR [OUT_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$1/bench
out=${2:-$(mktemp -d)}
mkdir -p "$out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
say() { echo "record-bench: $*" >&2; }

say "the recorder alone: 200000 reports into /dev/null and into a file on this disk"
"$bin/record_cost" --reports=200000 >"$out/record-cost-null.txt"
"$bin/record_cost" --reports=200000 --file="$out/record-cost.csv" >"$out/record-cost-file.txt"
rm -f "$out/record-cost.csv"
for run in 1 2 3; do
    say "full load without and with a recording: pair $run of 3, 2 x 20 s"
    # Which goes first changes from pair to pair, so that a drift of the machine's load or clock
    # speed over a pair does not always favour the same one.
    for which in $([ $((run % 2)) = 1 ] && echo "off on" || echo "on off"); do
        if [ "$which" = off ]; then
            "$bin/full_load" --seconds=20 >"$out/record-off-$run.txt" 2>/dev/null
        else
            "$bin/full_load" --seconds=20 --record="$out/record-$run.csv" >"$out/record-on-$run.txt" 2>/dev/null
        fi
    done
    rows=$(grep -vc '^#\|^time_s' "$out/record-$run.csv" || true)
    echo "rows=$rows" >>"$out/record-on-$run.txt"
    rm -f "$out/record-$run.csv"
done
say "SIGKILL 5 s into a recording"
"$bin/full_load" --seconds=20 --record="$out/killed.csv" >/dev/null 2>&1 &
victim=$!
sleep 5
killed_at=$(date +%s.%N)
kill -KILL "$victim"
wait "$victim" 2>/dev/null || true
started_at=$(date -d "$(sed -n 's/^# started: //p' "$out/killed.csv")" +%s.%N)
last_row=$(grep -v '^#\|^time_s' "$out/killed.csv" | tail -n 1 | cut -d, -f1)
killed_rows=$(grep -vc '^#\|^time_s' "$out/killed.csv" || true)
tail_whole=$([ "$(tail -c 1 "$out/killed.csv" | od -An -c | tr -d ' ')" = '\n' ] && echo yes || echo no)
rm -f "$out/killed.csv"
say "FIFO whose reader stops for 5 s, 20 s"
python3 "$here/record_fifo.py" "$bin/full_load" --seconds=20 --stall-after=5 --stall=5 >"$out/record-fifo.txt"

# median KEY FILES...: the median of KEY=value over the files' first record.
median() {
    local key=$1
    shift
    for f in "$@"; do grep -o " $key=[0-9.e+-]*" "$f" | head -1 | cut -d= -f2; done |
        sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
off=$(median cpu_pct "$out"/record-off-*.txt)
on=$(median cpu_pct "$out"/record-on-*.txt)
writer=$(median cpu_writer_pct "$out"/record-on-*.txt)
gui_off=$(median cpu_gui_pct "$out"/record-off-*.txt)
gui_on=$(median cpu_gui_pct "$out"/record-on-*.txt)
ratio_on=$(median ticks "$out"/record-on-*.txt)
seconds_on=$(median seconds "$out"/record-on-*.txt)
fifo=$(cat "$out/record-fifo.txt")
field() { echo " $fifo " | grep -o " $1=[^ ]*" | cut -d= -f2; }

echo "| the recorder alone, 200 000 reports into | GUI thread | writer thread | reader's time stamp | all three at 1000 a second |"
echo "|---|---|---|---|---|"
for target in null file; do
    f=$out/record-cost-$target.txt
    value() { grep -o " $1=[^ ]*" "$f" | cut -d= -f2; }
    printf '| %s | %.0f ns | %.0f ns | %.0f ns | %.3f %% of a core |\n' "$([ $target = null ] && echo /dev/null || echo a file on this disk)" \
        "$(value gui_ns_per_report)" "$(value writer_ns_per_report)" "$(value now_ns)" "$(value pct_of_core_at_1000_per_s)"
done
echo
echo "| figure | without recording | with recording | goal |"
echo "|---|---|---|---|"
printf '| process CPU at full load, median of 3 x 20 s | %.2f %% | %.2f %% (%+.2f) | at most +2 %% of a core |\n' \
    "$off" "$on" "$(awk -v a="$on" -v b="$off" 'BEGIN {print a - b}')"
printf '| of it the GUI thread | %.2f %% | %.2f %% | |\n' "$gui_off" "$gui_on"
printf '| of it the writer thread | | %.2f %% | |\n' "$writer"
printf '| sample clock ratio while recording | | %.4f | >= 0.99 |\n' "$(awk -v t="$ratio_on" -v s="$seconds_on" 'BEGIN {print t / (s * 1000)}')"
printf '| SIGKILL 5 s into a recording: last row this long before the kill | | %.3f s (%s rows, last line whole: %s) | at most 1 s |\n' \
    "$(awk -v k="$killed_at" -v s="$started_at" -v r="$last_row" 'BEGIN {print k - s - r}')" "$killed_rows" "$tail_whole"
echo
echo "| FIFO, reader stopped for $(field stall_s) s | figure | goal |"
echo "|---|---|---|"
echo "| sample clock ratio over the run | $(field clock_ratio) | >= 0.99 |"
echo "| rows in the file (first, last sequence) | $(field rows) ($(field first), $(field last)) | every report pushed ($(field pushed_total)) |"
echo "| rows out of order, gaps marked | $(field out_of_order), $(field gaps_marked) | 0, 0 |"
