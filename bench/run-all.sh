#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program with its benchmarks, runs every benchmark and prints the results table
# (Markdown) on stdout; progress goes to stderr. Qt programs run on the offscreen platform, and
# the full load and its floor also on X11 (a private Xvfb), there on a busy machine too.
#
#   bench/run-all.sh [BUILD_DIR]        default: build-bench/ in the source tree
#
# The records each program printed are kept in BUILD_DIR/bench-results/<time>/, with the
# callgrind output files. Takes about twelve minutes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" >&2
bin=$build/bench
out=$build/bench-results/$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
say() { echo "run-all: $*" >&2; }

# 1. Sample clock. Every kind and interval in a process of its own, all at once, so that the
# three kinds meet the same load on the machine. At least 10 s, and at least 22 ticks at the
# long intervals.
say "sample clock: 24 runs in parallel, 22 s"
pids=()
for kind in mainform sampleclock qtimer; do
    for interval in 1 2 5 10 20 50 100 1000; do
        seconds=$(( interval * 22 / 1000 > 10 ? interval * 22 / 1000 : 10 ))
        "$bin/clock_bench" --kind=$kind --interval=$interval --seconds=$seconds \
            >"$out/clock-$kind-$interval.txt" 2>/dev/null &
        pids+=($!)
    done
done
for pid in "${pids[@]}"; do wait "$pid"; done

# 2 and 4. Full load, three runs one after the other; the table takes the medians. Each is
# preceded by a run of the floor (section 7 below), its anchor.
for run in 1 2 3; do
    say "full load: run $run of 3, 20 s (and the floor before it)"
    "$bin/floor" --seconds=20 >"$out/floor-$run.txt" 2>/dev/null
    "$bin/full_load" --seconds=20 >"$out/load-$run.txt" 2>/dev/null
done

# 5. Peak memory: the program at full load and the bare window, side by side for 30 s.
say "peak memory: full load and bare window side by side, 30 s"
"$bin/full_load" --seconds=30 --plain >"$out/rss-program.txt" 2>/dev/null &
program=$!
"$bin/bare_window" --seconds=30 >"$out/rss-bare.txt" 2>/dev/null &
bare=$!
wait $program
wait $bare

# 3. Instructions per tick under callgrind, collected only around the measured work.
for run in baseline:square baseline:round tick: tick+frame:; do
    mode=${run%%:*}
    cap=${run#*:}
    name=$mode${cap:+-$cap}
    say "callgrind: $name"
    file=$out/callgrind.$name.out
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$file" \
        "$bin/tick_cost" --mode=$mode ${cap:+--cap=$cap} --ticks=1000 >"$out/tickcost-$name.txt" 2>/dev/null
    ir=$(awk '/^totals:/ {print $2}' "$file")
    ticks=$(grep -o ' ticks=[0-9]*' "$out/tickcost-$name.txt" | cut -d= -f2)
    frames=$(grep -o ' frame_ticks=[0-9]*' "$out/tickcost-$name.txt" | cut -d= -f2)
    echo "callgrind mode=$name ir=$ir ticks=$ticks frame_ticks=$frames" >>"$out/callgrind.txt"
done

# 6. Recording: its cost at full load and a FIFO whose reader stops (bench/record-bench.sh,
# about three minutes); in a folder of its own, so that its full-load records stay out of the
# table's medians.
say "recording: three pairs without and with, and a FIFO that stops for 5 s"
"$root/bench/record-bench.sh" "$build" "$out/recording" >"$out/recording.md"

# 7. On X11: the floor and the full load interleaved, then the full load on a busy machine.
# A private Xvfb without a window manager; the X server's CPU is measured over each run.
# Busy: stress-ng keeps every core busy (one worker per core) at nice 19, then at nice 0, for
# one full-load run at a time, with the program's thread priority (what the system grants the
# process here; see RESULTS.md) and without it (--priority=0, what a process granted nothing
# gets). stress-ng never outlives a run: it has a timeout and the trap ends it.
x11_pids=()
x11_cleanup() {
    local pid
    for pid in "${x11_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap x11_cleanup EXIT
display=
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
done
[ -n "$display" ] || { echo "run-all: no free X display number for Xvfb" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
x11_pids+=("$xvfb")
for _ in $(seq 50); do DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 || { echo "run-all: Xvfb :$display did not start: $(cat "$out/xvfb.log")" >&2; exit 1; }
x11() { DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" --xserver-pid="$xvfb"; }
for run in 1 2 3; do
    say "X11: floor and full load, run $run of 3, 2 x 20 s"
    x11 "$bin/floor" --seconds=20 >"$out/x11-floor-$run.txt" 2>/dev/null
    x11 "$bin/full_load" --seconds=20 >"$out/x11-load-$run.txt" 2>/dev/null
done
busy_seconds=${PELIDRON_BUSY_SECONDS:-15}
for level in 19 0; do
    for priority in 1 0; do
        label=nice$level$([ $priority = 1 ] || echo -nopriority)
        for run in 1 2; do
            say "X11, busy machine: $label, run $run of 2, $busy_seconds s"
            nice -n $level stress-ng --cpu "$(nproc)" --timeout $((busy_seconds + 5))s >/dev/null 2>&1 &
            stress=$!
            x11_pids+=("$stress")
            sleep 1
            x11 "$bin/full_load" --seconds="$busy_seconds" --busy="$label" --priority=$priority \
                >"$out/x11-busy-$label-$run.txt" 2>/dev/null
            kill "$stress" 2>/dev/null || true
            wait "$stress" 2>/dev/null || true
        done
    done
done
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true

# 8. The look back: the history's share of a report and a held view's frame over 600,000
# reports (bench/lookback_cost.cpp); not a .txt, so the table printer leaves it to the end.
say "look back"
"$bin/lookback_cost" >"$out/lookback.records" 2>/dev/null

say "records in $out"
echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), QT_QPA_PLATFORM=offscreen (section 7: xcb on Xvfb)"
echo
"$bin/bench_table" "$out"/*.txt
echo
echo "Recording (bench/record-bench.sh):"
echo
cat "$out/recording.md"
echo
echo "Look back (bench/lookback_cost):"
echo
sed 's/^/    /' "$out/lookback.records"
