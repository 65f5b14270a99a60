#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program with its benchmarks, runs every benchmark and prints the results table
# (Markdown) on stdout; progress goes to stderr. All Qt programs run on the offscreen platform.
#
#   bench/run-all.sh [BUILD_DIR]        default: build-bench/ in the source tree
#
# The records each program printed are kept in BUILD_DIR/bench-results/<time>/, with the
# callgrind output files. Takes about five minutes.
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

# 2 and 4. Full load, three runs one after the other; the table takes the medians.
for run in 1 2 3; do
    say "full load: run $run of 3, 20 s"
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

say "records in $out"
echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), QT_QPA_PLATFORM=offscreen"
echo
"$bin/bench_table" "$out"/*.txt
echo
echo "Recording (bench/record-bench.sh):"
echo
cat "$out/recording.md"
