#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program with its benchmarks, runs every benchmark and prints the results table
# (Markdown) on stdout; progress goes to stderr. Qt programs run on the offscreen platform, and
# the full load, the idle window and their floors also on X11 (a private Xvfb), the full load
# there on a busy machine too.
#
#   bench/run-all.sh [BUILD_DIR]        default: build-bench/ in the source tree
#
# The records each program printed are kept in BUILD_DIR/bench-results/<time>/, with the
# callgrind output files. Takes about 28 minutes. Settings, from the environment:
#   PELIDRON_BENCH_SECTIONS  the sections to run, e.g. "7 9" (default: all, 1 to 12)
#   PELIDRON_BENCH_ROUNDS    interleaved rounds of sections 7 and 9 on X11 (default 5; section
#                            9 offscreen runs at most 3)
#   PELIDRON_BENCH_CPUS      run sections 7 and 9 (Xvfb, the programs and stress-ng, one
#                            worker per CPU of the set) on these CPUs only, as taskset -c takes
#                            them (e.g. 12-14): on a shared machine, away from other work
#   PELIDRON_BUSY_SECONDS    length of a busy-machine run (default 15)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
"$root/scripts/install-deps.sh" --bench
"$root/scripts/build.sh" "$build" >&2
bin=$build/bench
out=$build/bench-results/$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
started=$(date +%s)
say() { echo "run-all: [$(( ($(date +%s) - started) / 60 )) min] $*" >&2; }
sections=${PELIDRON_BENCH_SECTIONS:-1 2 3 4 5 6 7 8 9 10 11 12}
want() { [[ " $sections " == *" $1 "* ]]; }
rounds=${PELIDRON_BENCH_ROUNDS:-5}
pin=()
[ -z "${PELIDRON_BENCH_CPUS:-}" ] || pin=(taskset -c "$PELIDRON_BENCH_CPUS")
cpus=$("${pin[@]}" nproc)

# 1. Sample clock. Every kind and interval in a process of its own, all at once, so that the
# three kinds meet the same load on the machine. At least 10 s, and at least 22 ticks at the
# long intervals.
if want 1; then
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
fi

# 2 and 4. Full load, three runs one after the other; the table takes the medians. Each is
# preceded by a run of the floor (section 7 below), its anchor.
if want 2 || want 4; then
    for run in 1 2 3; do
        say "full load: run $run of 3, 20 s (and the floor before it)"
        "$bin/floor" --seconds=20 --round=$run >"$out/floor-$run.txt" 2>/dev/null
        "$bin/full_load" --seconds=20 --round=$run >"$out/load-$run.txt" 2>/dev/null
    done
fi

# 5. Peak memory: the program at full load and the bare window, side by side for 30 s.
if want 5; then
    say "peak memory: full load and bare window side by side, 30 s"
    "$bin/full_load" --seconds=30 --plain >"$out/rss-program.txt" 2>/dev/null &
    program=$!
    "$bin/bare_window" --seconds=30 >"$out/rss-bare.txt" 2>/dev/null &
    bare=$!
    wait $program
    wait $bare
fi

# 3. Instructions per tick under callgrind, collected only around the measured work; "idle"
# is the window with no board at 10 ms, a frame every second tick.
for run in baseline:square baseline:round tick: tick+frame: idle:; do
    want 3 || break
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
if want 6; then
    say "recording: three pairs without and with, and a FIFO that stops for 5 s"
    "$root/bench/record-bench.sh" "$build" "$out/recording" >"$out/recording.md"
fi

# 9 (run before 7's busy machine, on the same Xvfb, and offscreen after it). The window open at
# its default 10 ms with no board (the real program, measured from outside) and with 100
# reports a second (full_load), each round beside a bare floor and a repainting floor at the
# same tick and posts (bench/floor.cpp), one after the other.
idle_seconds=10
idle_rounds() {  # LABEL RUNNER ROUNDS: RUNNER runs a program on the platform LABEL names
    local label=$1 runner=$2 count=$3 run
    for run in $(seq "$count"); do
        say "$label, 10 ms: no board and 100 reports a second, round $run of $count, 6 x $idle_seconds s"
        local common=(--seconds=$idle_seconds --round=$run)
        $runner "$bin/floor" "${common[@]}" --case=idle --tick-ms=10 --post-ms=0 \
            >"$out/$label-idle-floor-$run.txt" 2>/dev/null
        $runner "$bin/floor" "${common[@]}" --case=idle --tick-ms=10 --post-ms=0 --repaint=1 \
            >"$out/$label-idle-repaint-$run.txt" 2>/dev/null
        $runner "$bin/program_cpu" "${common[@]}" --case=idle -- "$build/app/pelidron" \
            >"$out/$label-idle-program-$run.txt" 2>/dev/null
        $runner "$bin/floor" "${common[@]}" --case=stream --tick-ms=10 --post-ms=10 \
            >"$out/$label-stream-floor-$run.txt" 2>/dev/null
        $runner "$bin/floor" "${common[@]}" --case=stream --tick-ms=10 --post-ms=10 --repaint=1 \
            >"$out/$label-stream-repaint-$run.txt" 2>/dev/null
        $runner "$bin/full_load" "${common[@]}" --case=stream --interval=10 --rate=100 \
            >"$out/$label-stream-load-$run.txt" 2>/dev/null
    done
}
offscreen() { QT_QPA_PLATFORM=offscreen "${pin[@]}" "$@"; }

# 7. On X11: the floor and the full load interleaved, then the full load on a busy machine.
# A private Xvfb without a window manager; the X server's CPU is measured over each run.
# Busy: stress-ng keeps every core busy (one worker per core) at nice 19, then at nice 0, for
# one full-load run at a time, with the program's thread priority (what the system grants the
# process here; see RESULTS.md) and without it (--priority=0, what a process granted nothing
# gets); five runs at nice 19 with the priority (the case with a goal), two of the others.
# stress-ng never outlives a run: it has a timeout and the trap ends it.
x11_pids=()
x11_cleanup() {
    local pid
    for pid in "${x11_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap x11_cleanup EXIT
start_xvfb() {
    display=
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=$n; break; }
    done
    [ -n "$display" ] || { echo "run-all: no free X display number for Xvfb" >&2; exit 1; }
    "${pin[@]}" Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    xvfb=$!
    x11_pids+=("$xvfb")
    for _ in $(seq 50); do DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
    DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 ||
        { echo "run-all: Xvfb :$display did not start: $(cat "$out/xvfb.log")" >&2; exit 1; }
}
if want 7 || want 9; then start_xvfb; fi
# The X server's process id goes in after the program's name: program_cpu hands whatever follows
# "--" to the program it starts.
x11() {
    local program=$1
    shift
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb "${pin[@]}" "$program" --xserver-pid="$xvfb" "$@"
}
if want 7; then
    for run in $(seq "$rounds"); do
        say "X11: floor and full load, pair $run of $rounds, 2 x 20 s"
        x11 "$bin/floor" --seconds=20 --round=$run >"$out/x11-floor-$run.txt" 2>/dev/null
        x11 "$bin/full_load" --seconds=20 --round=$run >"$out/x11-load-$run.txt" 2>/dev/null
    done
    # What reaches the X server (damage_count.h), in runs of their own: the counter's read-backs
    # cost the runs they are in.
    for interval in 1 10; do
        say "X11: the X server's damage and the pixels that changed, $interval ms, 10 s"
        rate=$((1000 / interval))
        x11 "$bin/full_load" --seconds=10 --interval=$interval --rate=$rate --pixels=1 \
            --case=pixels-$interval >"$out/x11-pixels-$interval.txt" 2>/dev/null
    done
fi
want 9 && idle_rounds x11 x11 "$rounds"
if want 7; then
    busy_seconds=${PELIDRON_BUSY_SECONDS:-15}
    for level in 19 0; do
        for priority in 1 0; do
            label=nice$level$([ $priority = 1 ] || echo -nopriority)
            runs=$([ "$label" = nice19 ] && echo 5 || echo 2)
            for run in $(seq $runs); do
                say "X11, busy machine: $label, run $run of $runs, $busy_seconds s"
                nice -n $level "${pin[@]}" stress-ng --cpu "$cpus" --timeout $((busy_seconds + 5))s \
                    >/dev/null 2>&1 &
                stress=$!
                x11_pids+=("$stress")
                sleep 1
                x11 "$bin/full_load" --seconds="$busy_seconds" --busy="$label" --priority=$priority \
                    --round=$run >"$out/x11-busy-$label-$run.txt" 2>/dev/null
                kill "$stress" 2>/dev/null || true
                wait "$stress" 2>/dev/null || true
            done
        done
    done
fi
if want 7 || want 9; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
fi
# Offscreen, no X server: fewer rounds (the figure that matters to a user is X11's).
want 9 && idle_rounds offscreen offscreen "$(( rounds < 3 ? rounds : 3 ))"

# 8. The look back: the history's share of a report and a held view's frame over 600,000
# reports (bench/lookback_cost.cpp); not a .txt, so the table printer leaves it to the end.
if want 8; then
    say "look back"
    "$bin/lookback_cost" >"$out/lookback.records" 2>/dev/null
fi

# 12. The measurements: each channel's statistics over the whole history and the last minute,
# 10 s and 1 s, beside one plain pass over the history (bench/measure_cost.cpp), with a channel
# of full-scale noise and without.
if want 12; then
    say "measurements"
    { "$bin/measure_cost"; "$bin/measure_cost" --noise=0 | sed 's/^measure/measure_quiet/'; } \
        >"$out/measure.records" 2>/dev/null
fi

# 10. The sigrok export: its memory at 64 MiB and at 1 GiB of recording (bench/export-bench.sh),
# its speed on 8 hours and PulseView's load of the files (bench/export-speed.sh, 1.5 minutes).
if want 10; then
    say "sigrok export: 64 MiB and 1 GiB recordings"
    "$root/bench/export-bench.sh" "$build" >"$out/export.md"
    say "sigrok export: an 8-hour recording beside dd, wc -l and the seek index; PulseView's load"
    "$root/bench/export-speed.sh" "$build" >"$out/export-speed.md"
fi

# 11. The headless logger next to its floor and the notified road's anchor, and idle with no
# board (bench/logger-bench.sh, about four minutes), in a folder of its own.
if want 11; then
    say "logger: three rounds with its floor and the notified road, a file a second, idle"
    "$root/bench/logger-bench.sh" "$build" "$out/logger" >"$out/logger.md"
fi

say "records in $out"
echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores${PELIDRON_BENCH_CPUS:+ (sections 7 and 9 on CPUs $PELIDRON_BENCH_CPUS)}, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), load average at the end $(cut -d' ' -f1-3 /proc/loadavg), QT_QPA_PLATFORM=offscreen (sections 7 and 9: also xcb on Xvfb)"
echo
"$bin/bench_check" "$out"/*.txt >&2 || say "some records do not add up (above)"
"$bin/bench_table" "$out"/*.txt
if want 6; then
    echo
    echo "Recording (bench/record-bench.sh):"
    echo
    cat "$out/recording.md"
fi
if want 8; then
    echo
    echo "Look back (bench/lookback_cost):"
    echo
    sed 's/^/    /' "$out/lookback.records"
fi
if want 12; then
    echo
    echo "Measurements (bench/measure_cost; measure_quiet: without the noise channel):"
    echo
    sed 's/^/    /' "$out/measure.records"
fi
if want 10; then
    echo
    echo "Sigrok export (bench/export-bench.sh):"
    echo
    cat "$out/export.md"
    echo
    echo "Sigrok export's speed, and PulseView's load (bench/export-speed.sh):"
    echo
    cat "$out/export-speed.md"
fi
if want 11; then
    echo
    echo "Logger (bench/logger-bench.sh):"
    echo
    cat "$out/logger.md"
fi
