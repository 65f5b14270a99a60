#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The replay's figures, printed as a Markdown section (the figures themselves are benchmarks'
# records; nothing here passes or fails on time):
#   1. x1: a 60 s recording at 1000 reports a second replayed by the program with --record, so
#      that the new file's times are the old ones plus how late each report reached the HID
#      library; the replay thread's and the whole program's CPU over the run (from /proc).
#      The window's sample interval stays at its default, 10 ms.
#   2. x16: the same file at x16: rows that reached the window's handlers, and the reports the
#      library's queue dropped (the new file marks them).
#   3. a large file (1 GiB by default, some 7.5 hours at 1000 a second): how long from opening
#      it to the first report and how long the seek index takes (in one process, through the
#      HID library, the file's pages dropped from the page cache first), and the program's
#      memory replaying it next to the program replaying a small file and the program without
#      replay, side by side for 10 s.
# Also the anchor of the CPU figures: what a thread that only wakes once a millisecond costs.
#
#   bench/replay-bench.sh [BUILD_DIR] [LARGE_HOURS]     default: build-bench/, 7.5
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
hours=${2:-7.5}
"$root/scripts/build.sh" "$build" >&2
bin=$build/bench
program=$build/app/pelidron
work=$(mktemp -d /tmp/pelidron-replay-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
say() { echo "replay-bench: $*" >&2; }

# A thread's nanoseconds on a CPU and its time slices (schedstat).
thread_cpu() { awk '{print $1, $3}' "$1/schedstat"; }

"$bin/replay_bench" --make="$work/a.csv" --seconds=60
floor=$("$bin/replay_bench" --floor=1 | sed -n 's/^floor_us_per_wakeup //p')
say "x1: 60 s at 1000 reports a second through the program"
start=$(date +%s.%N)
"$program" --replay "$work/a.csv" --record "$work/b.csv" 2>"$work/x1.err" &
pid=$!
# Before the end, while the board's reader thread is still there.
sleep 58
wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {print e - s}')
replay="0 0" reader="0 0"
for task in /proc/"$pid"/task/*; do
    name=$(cat "$task/comm")
    if [ "$name" = pel-replay ]; then replay=$(thread_cpu "$task"); continue; fi
    # The board's reader (process/thread_name.h): the replayed board's, the only one read.
    [ "$name" = pel-hid-reader ] && reader=$(thread_cpu "$task")
done
process=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep 4
kill -TERM $pid
wait $pid || true
x1=$("$bin/replay_bench" --compare="$work/a.csv,$work/b.csv")
cpu=$(awk -v r="$replay" -v d="$reader" -v p="$process" -v tck="$(getconf CLK_TCK)" -v w="$wall" -v f="$floor" 'BEGIN {
    split(r, rr, " "); split(d, dd, " ")
    printf "replay thread %.2f %% of a core (%.1f us a wake-up), the reader %.2f %% (%.1f us), the floor %.1f us a wake-up (%.2f %% at 1000 a second): the replay thread %.2f times the floor; the whole program %.1f %%",
        100 * rr[1] / 1e9 / w, rr[2] ? rr[1] / rr[2] / 1000 : 0, 100 * dd[1] / 1e9 / w, dd[2] ? dd[1] / dd[2] / 1000 : 0,
        f, f / 10, rr[2] ? (rr[1] / rr[2] / 1000) / f : 0, 100 * p / tck / w }')

say "x16: the same file at x16"
"$program" --replay "$work/a.csv" --speed 16 --record "$work/c.csv" 2>"$work/x16.err" &
pid=$!
sleep 6
kill -TERM $pid
wait $pid || true
x16=$("$bin/replay_bench" --compare="$work/a.csv,$work/c.csv" --speed=16)

say "large: $hours hours at 1000 a second"
"$bin/replay_bench" --make="$work/large.csv" --seconds="$(awk -v h="$hours" 'BEGIN {print h * 3600}')"
size=$(stat -c %s "$work/large.csv")
# From the disk, not the page cache the making left it in: its pages are dropped first (this
# file's only).
sync
python3 -c 'import os, sys; fd = os.open(sys.argv[1], os.O_RDONLY); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$work/large.csv"
large=$("$bin/replay_bench" --open="$work/large.csv")
"$bin/replay_bench" --make="$work/small.csv" --seconds=10
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
"$program" --replay "$work/large.csv" 2>/dev/null &
p1=$!
"$program" --replay "$work/small.csv" --loop 2>/dev/null &
p2=$!
"$program" 2>/dev/null &
p3=$!
sleep 10
r1=$(rss $p1); r2=$(rss $p2); r3=$(rss $p3)
kill -TERM $p1 $p2 $p3
wait $p1 $p2 $p3 || true

cat <<TABLE
### Replay

| what | figure |
|---|---|
| x1, 60 000 reports: late at the HID library | $(echo "$x1" | sed -n 's/^late_us p50 \([^ ]*\) p99 \([^ ]*\) p99.9 \([^ ]*\) max \([^ ]*\) .*/p50 \1 us, p99 \2 us, p99.9 \3 us, worst \4 us/p') |
| x1: the last report late, drift (last 1000 less first 1000) | $(echo "$x1" | sed -n 's/.* last \([^ ]*\) drift \([^ ]*\)/\1 us, \2 us/p') |
| x1: rows in the new file, reports marked missing | $(echo "$x1" | sed -n 's/^rows \([^ ]*\) of \([^,]*\), lacking \([^,]*\), marked missing \(.*\)/\1 of \2 (\3 lacking), \4 marked missing/p') |
| x1: CPU over the first 58 s | $cpu |
| x16, 60 000 reports in 3.75 s: rows that reached the handlers, marked missing | $(echo "$x16" | sed -n 's/^rows \([^ ]*\) of \([^,]*\), lacking \([^,]*\), marked missing \(.*\)/\1 of \2 (\3 lacking), \4 marked missing/p') |
| x16: late at the HID library | $(echo "$x16" | sed -n 's/^late_us p50 \([^ ]*\) p99 \([^ ]*\) p99.9 \([^ ]*\) max \([^ ]*\) .*/p50 \1 us, p99 \2 us, worst \4 us, against due times 16 times closer/p') |
| a file of $((size / 1048576)) MiB, out of the page cache: open to first report, seek index | $(echo "$large" | sed -n 's/^open_ms \([^ ]*\) first_report_ms \([^ ]*\) .* index_s \([^ ]*\) index_rows \([^ ]*\) index_entries \([^ ]*\) rss_before_kb \([^ ]*\) rss_after_kb \([^ ]*\)/\2 ms (\1 ms to open), index \3 s for \4 rows in \5 entries; in one process VmRSS \6 kB before, \7 kB after/p') |
| the program's VmRSS after 10 s: replaying that file, a 10 s file, no replay | $r1 kB, $r2 kB, $r3 kB |
TABLE
