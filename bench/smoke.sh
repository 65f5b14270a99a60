#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Short run of every benchmark program: each must start, finish and print its record with the
# figures the table needs, and the table printer must turn them into rows. Checks that the
# benchmarks still work; the figures of so short a run mean nothing and are not looked at,
# but the parts of every record must add up to its whole (bench_check).
#   smoke.sh BENCH_BIN_DIR PELIDRON
set -eu
bin=$1
program=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

fail() { echo "bench smoke: $*" >&2; exit 1; }
# run NAME PROGRAM ARGS...: runs it with stdout to NAME.txt; a failure shows what it said.
run() {
    local name=$1
    shift
    "$@" >"$out/$name.txt" 2>"$out/$name.err" ||
        fail "$(basename "$1") $* failed: $(tail -5 "$out/$name.err")"
}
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

run qtimer "$bin/clock_bench" --kind=qtimer --interval=5 --seconds=0.5
run sampleclock "$bin/clock_bench" --kind=sampleclock --interval=5 --seconds=0.5
run mainform "$bin/clock_bench" --kind=mainform --interval=5 --seconds=0.5
for f in qtimer sampleclock mainform; do
    expect "$out/$f.txt" clock kind interval ticks rate ratio jitter_median_us jitter_p99_us
done
run load "$bin/full_load" --seconds=1 --warmup=0.2 --round=1
expect "$out/load.txt" load cpu_pct repaints_per_s lost delivered latency_median_us latency_p99_us platform gui_sched wakeups_per_s
# Reports must actually have reached the window, or every other figure is hollow.
delivered=$(grep -o ' delivered=[0-9]*' "$out/load.txt" | cut -d= -f2)
[ "${delivered:-0}" -gt 100 ] || fail "only ${delivered:-0} reports reached ChannelLevel in 1 s"
# The floor, full_load's anchor (bench/run-all.sh section 7).
run floor "$bin/floor" --seconds=0.5 --warmup=0.2 --round=1
expect "$out/floor.txt" floor platform cpu_pct cpu_gui_pct cpu_poster_pct ticks events
# The window at 10 ms (run-all.sh section 9): the real program from outside, with no board, and
# full_load at 100 reports a second, each beside a bare and a repainting floor.
for c in idle:0 stream:10; do
    name=${c%%:*}
    post=${c#*:}
    run "$name-floor" "$bin/floor" --seconds=0.5 --warmup=0.2 --case=$name --round=1 --tick-ms=10 --post-ms=$post
    run "$name-repaint" "$bin/floor" --seconds=0.5 --warmup=0.2 --case=$name --round=1 --tick-ms=10 --post-ms=$post --repaint=1
    expect "$out/$name-repaint.txt" floor case repaint tick_ms post_ms paints wakeups_per_s
    paints=$(grep -o ' paints=[0-9]*' "$out/$name-repaint.txt" | cut -d= -f2)
    [ "${paints:-0}" -gt 10 ] || fail "the repainting floor painted ${paints:-0} times in 0.5 s at 10 ms"
done
run idle-program "$bin/program_cpu" --seconds=0.5 --warmup=1 --case=idle --round=1 -- "$program"
expect "$out/idle-program.txt" program case name cpu_pct cpu_gui_pct wakeups_per_s exit
grep -q ' exit=0' "$out/idle-program.txt" || fail "pelidron did not end with 0 on SIGTERM: $(cat "$out/idle-program.txt")"
run stream-load "$bin/full_load" --seconds=0.5 --warmup=0.2 --case=stream --round=1 --interval=10 --rate=100
expect "$out/stream-load.txt" load case interval_ms rate ticks delivered
run plain "$bin/full_load" --seconds=0.5 --warmup=0.2 --plain
expect "$out/plain.txt" load_plain cpu_pct peak_rss_kib
run bare "$bin/bare_window" --seconds=0.3
expect "$out/bare.txt" rss program peak_rss_kib
for run in baseline:square baseline:round tick: tick+frame:; do
    mode=${run%%:*}
    cap=${run#*:}
    name=$mode${cap:+-$cap}
    run "tick-$name" "$bin/tick_cost" --mode=$mode ${cap:+--cap=$cap} --ticks=50 --warmup=20
    expect "$out/tick-$name.txt" tickcost mode ticks ns_per_tick
    grep -q " mode=$name " "$out/tick-$name.txt" || fail "tick_cost --mode=$mode printed another mode"
    # Stand-in for callgrind's count, so that the printer's cost rows are exercised too.
    echo "callgrind mode=$name ir=1000 ticks=50 frame_ticks=16" >>"$out/callgrind.txt"
done

run lookback "$bin/lookback_cost" --reports=20000 --frames=3 --tick_blocks=2
expect "$out/lookback.txt" lookback_history ns_per_report now_ns ratio pct_of_core_at_1000_per_s
expect "$out/lookback.txt" lookback_tick ns_with ns_without ratio
for span in whole minute per_pixel; do
    grep -q "^lookback_frame span=$span .*ms_median=.* ratio=" "$out/lookback.txt" ||
        fail "no lookback_frame record for span=$span: $(cat "$out/lookback.txt")"
done
mv "$out/lookback.txt" "$out/lookback.records"  # not for the table printer

# The logger and its anchor (bench/logger-bench.sh); not for the table printer either.
run logger "$bin/logger_cost" --seconds=0.5 --warmup=0.2
expect "$out/logger.txt" logger_load cpu_pct cpu_loop_pct cpu_writer_pct cpu_other_pct peak_rss_kib pushed logged files
logged=$(grep -o ' logged=[0-9]*' "$out/logger.txt" | cut -d= -f2)
[ "${logged:-0}" -gt 100 ] || fail "the logger logged only ${logged:-0} reports in 0.5 s"
run anchor "$bin/logger_cost" --seconds=0.5 --warmup=0.2 --library-only=1
expect "$out/anchor.txt" library_load cpu_pct cpu_loop_pct peak_rss_kib
mv "$out/logger.txt" "$out/logger.records"
mv "$out/anchor.txt" "$out/anchor.records"

# Stand-ins for the X11 and busy-machine records (run-all.sh section 6), so that the printer's
# section 6 is exercised too: the same records as if they came from Xvfb.
for f in floor load idle-floor idle-repaint idle-program stream-floor stream-repaint stream-load; do
    sed 's/platform=offscreen/platform=xcb/' "$out/$f.txt" >"$out/x11-$f.txt"
done
sed 's/platform=offscreen/platform=xcb busy=nice19/' "$out/load.txt" >"$out/x11-busy.txt"

# Every record's parts add up to its whole; and the check itself catches records that do not:
# each line below is one such record and must be refused.
"$bin/bench_check" "$out"/*.txt >"$out/check.txt" || fail "records that do not add up: $(cat "$out/check.txt")"
while IFS= read -r bad; do
    echo "$bad" >"$out/bad.rec"
    if "$bin/bench_check" "$out/bad.rec" >/dev/null; then fail "bench_check let through: $bad"; fi
done <<'EOF'
load ticks=20001 ticks_with_0_new=38 ticks_with_1_new=20026 ticks_with_2_new=38 ticks_with_3plus_new=0
load ticks=1000 probe_ticks=1100
load reports=1000 delivered=990 dropped_reports=0
load cpu_pct=5 cpu_gui_pct=6 cpu_qt_pool_pct=0 cpu_library_pct=-1
floor cpu_pct=1 cpu_gui_pct=0.8 cpu_poster_pct=0.1
program cpu_pct=1 cpu_gui_pct=0.9 cpu_threads_pct=0.2 cpu_ended_pct=-0.1
EOF

"$bin/bench_table" "$out"/*.txt >"$out/table.md"
grep -qE '^\| 5 \| [0-9]+ \| [0-9]+ \| [0-9.]+ \|' "$out/table.md" ||
    fail "the table has no sample clock row for 5 ms: $(cat "$out/table.md")"
for row in "| full load / floor: median of the pairs' ratios" "| no board | X11" "| no board | offscreen" "| 100 reports a second | X11" "| X server CPU" "| nice19 | asked" "| 2 | CPU" "| 2 | window repaint" "| 2 | reports whose" "| 3 | instructions" "| 4 | latency" "| 5 | peak RSS"; do
    grep -qF -- "$row" "$out/table.md" || fail "the table has no row '$row': $(cat "$out/table.md")"
done
# The priority's benchmarks (bench/priority-bench.sh): a flood on one core, RealtimeKit's wait.
# Without real time here: a flood at SCHED_FIFO would hold a core the other tests share.
run flood "$bin/priority_flood" --floods=1 --flood-seconds=0.3 --reader-priority=0 --gui-priority=0
expect "$out/flood.txt" flood first_read_ms reads_per_s ticks_per_s bystander_late_max_ms demoted_ms realtime_at_end
run rtkit "$bin/realtimekit_wait" --answer-ms=10 --seconds=0.5
expect "$out/rtkit.txt" realtimekit_wait gui_longest_gap_ms answers last_answer_ms
echo "bench smoke: all benchmark programs ran and printed"
