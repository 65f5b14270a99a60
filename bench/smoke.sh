#!/usr/bin/env bash
# Short run of every benchmark program: each must start, finish and print its record with the
# figures the table needs, and the table printer must turn them into rows. Checks that the
# benchmarks still work; the figures of so short a run mean nothing and are not looked at.
#   smoke.sh BENCH_BIN_DIR
set -eu
bin=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

fail() { echo "bench smoke: $*" >&2; exit 1; }
# expect FILE RECORD KEY...: FILE has a line starting with RECORD that carries every KEY=.
expect() {
    local file=$1 record=$2
    shift 2
    local line
    line=$(grep -m1 "^$record " "$file") || fail "no '$record' record in $(basename "$file"): $(cat "$file")"
    for key in "$@"; do
        [[ " $line " == *" $key="* ]] || fail "'$record' record lacks $key: $line"
    done
}

"$bin/clock_bench" --kind=qtimer --interval=5 --seconds=0.5 >"$out/qtimer.txt" 2>/dev/null
"$bin/clock_bench" --kind=sampleclock --interval=5 --seconds=0.5 >"$out/sampleclock.txt" 2>/dev/null
"$bin/clock_bench" --kind=mainform --interval=5 --seconds=0.5 >"$out/mainform.txt" 2>/dev/null
for f in qtimer sampleclock mainform; do
    expect "$out/$f.txt" clock kind interval ticks rate ratio jitter_median_us jitter_p99_us
done
"$bin/full_load" --seconds=1 --warmup=0.2 >"$out/load.txt" 2>/dev/null
expect "$out/load.txt" load cpu_pct repaints_per_s lost delivered latency_median_us latency_p99_us
# Reports must actually have reached the window, or every other figure is hollow.
delivered=$(grep -o ' delivered=[0-9]*' "$out/load.txt" | cut -d= -f2)
[ "${delivered:-0}" -gt 100 ] || fail "only ${delivered:-0} reports reached ChannelLevel in 1 s"
"$bin/full_load" --seconds=0.5 --warmup=0.2 --plain >"$out/plain.txt" 2>/dev/null
expect "$out/plain.txt" load_plain cpu_pct peak_rss_kib
"$bin/bare_window" --seconds=0.3 >"$out/bare.txt" 2>/dev/null
expect "$out/bare.txt" rss program peak_rss_kib
for mode in baseline tick tick+frame; do
    "$bin/tick_cost" --mode=$mode --ticks=50 --warmup=20 >"$out/tick-$mode.txt" 2>/dev/null
    expect "$out/tick-$mode.txt" tickcost mode ticks ns_per_tick
    # Stand-in for callgrind's count, so that the printer's cost rows are exercised too.
    echo "callgrind mode=$mode ir=1000 ticks=50 frame_ticks=16" >>"$out/callgrind.txt"
done

"$bin/bench_table" "$out"/*.txt >"$out/table.md"
grep -qE '^\| 5 \| [0-9]+ \| [0-9]+ \| [0-9.]+ \|' "$out/table.md" ||
    fail "the table has no sample clock row for 5 ms: $(cat "$out/table.md")"
for row in "| 2 | CPU" "| 2 | window repaint" "| 2 | reports whose" "| 3 | instructions" "| 4 | latency" "| 5 | peak RSS"; do
    grep -qF -- "$row" "$out/table.md" || fail "the table has no row '$row': $(cat "$out/table.md")"
done
echo "bench smoke: all benchmark programs ran and printed"
