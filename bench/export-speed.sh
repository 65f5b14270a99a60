#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sigrok export's speed on a long recording, in the page cache, beside what reading the same
# file costs anyway, printed as a Markdown section: dd and wc -l of the file (the anchors), the
# seek index's scan (replay/recording_index.h, one reader on one thread), the export on one
# thread and on its default threads (bench/export_speed, one process each, median of three), and
# `pelidron --export-sr` itself with /usr/bin/time (and a program built before, when given, for
# the figure before). Then PulseView's load of the session files of one hour and of HOURS, when
# pulseview and Xvfb are installed (scripts/install-deps.sh --bench): `pulseview -i FILE` on a
# display of its own, the time from its start until the screen last changed (polled every 20 ms
# by bench/x11_watch.py, stable for 4 s after), its peak resident memory (VmHWM) and CPU time;
# PULSEVIEW_PNG_DIR=DIR keeps the last pictures there.
#   bench/export-speed.sh BUILD_DIR [HOURS] [BEFORE_PELIDRON]     default 8 hours
# Needs some 1.4 GB free for 8 hours in ${TMPDIR:-/tmp}; about a minute and a half.
set -eu
build=$1
hours=${2:-8}
before=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bench
program=$build/app/pelidron
work=$(mktemp -d "${TMPDIR:-/tmp}/pelidron-export-speed-XXXXXX")
pv=""
trap 'rm -rf "$work"; [ -n "$pv" ] && kill "$pv" 2>/dev/null || true' EXIT
say() { echo "export-speed: $*" >&2; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
now() { date +%s.%N; }
median() { sort -g | sed -n 2p; }

big=$work/long.csv
say "making $hours hours at 1000 reports a second"
"$bin/replay_bench" --make="$big" --seconds="$(awk -v h="$hours" 'BEGIN {print h * 3600}')"
"$bin/replay_bench" --make="$work/hour.csv" --seconds=3600
size=$(stat -c %s "$big")
mb=$(awk -v s="$size" 'BEGIN {printf "%.1f", s / 1e6}')
cat "$big" "$work/hour.csv" >/dev/null
cat "$big" >/dev/null

timed() {  # COMMAND...: its seconds
    local t0
    t0=$(now)
    "$@" >/dev/null
    awk -v a="$t0" -v b="$(now)" 'BEGIN {printf "%.3f", b - a}'
}
dd_s=$(timed dd if="$big" of=/dev/null bs=1M status=none)
wc_s=$(timed wc -l "$big")
index=$("$bin/export_speed" --index="$big")
index_s=$(field seconds "$index")
one=$("$bin/export_speed" --export="$big" --threads=1)
runs=()
for _ in 1 2 3; do runs+=("$("$bin/export_speed" --export="$big")"); done
many_s=$(for r in "${runs[@]}"; do field seconds "$r"; done | median)
many=$(for r in "${runs[@]}"; do [ "$(field seconds "$r")" = "$many_s" ] && echo "$r"; done | head -1)
hour=$("$bin/export_speed" --export="$work/hour.csv")
command_run() {  # PROGRAM OUT: "seconds peak_kib"
    /usr/bin/time -f "%e %M" -o "$work/time" "$1" --export-sr "$big" "$2" --overwrite 2>/dev/null
    cat "$work/time"
}
now_cmd=$(command_run "$program" "$work/long.sr")
"$program" --export-sr "$work/hour.csv" "$work/hour.sr" 2>/dev/null
before_cmd=""
if [ -n "$before" ]; then before_cmd=$(command_run "$before" "$work/before.sr"); fi

row() {  # WHAT SECONDS PEAK_KIB
    awk -v w="$1" -v s="$2" -v k="$3" -v mb="$mb" -v dd="$dd_s" -v ix="$index_s" 'BEGIN {
        printf "| %s | %.2f s | %.0f MB/s | %.1f | %.1f | %s |\n", w, s, mb / s, s / dd, s / ix,
            k == "" ? "-" : sprintf("%.1f MiB", k / 1024) }'
}
echo "$hours hours at 1000 reports a second: $(awk -v s="$size" 'BEGIN {printf "%.2f GB", s / 1e9}'), $(field rows "$index") rows, in the page cache; $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg) at the end."
echo
echo "| what | seconds | MB/s of the recording | over dd | over the index's scan | peak memory |"
echo "|---|---|---|---|---|---|"
row "dd bs=1M (anchor)" "$dd_s" ""
row "wc -l" "$wc_s" ""
row "the seek index's scan (one reader)" "$index_s" "$(field peak_rss_kib "$index")"
row "export, 1 thread" "$(field seconds "$one")" "$(field peak_rss_kib "$one")"
row "export, $(field threads "$many") threads (median of 3)" "$many_s" "$(field peak_rss_kib "$many")"
row "pelidron --export-sr" "${now_cmd% *}" "${now_cmd#* }"
[ -n "$before_cmd" ] && row "pelidron --export-sr, built before" "${before_cmd% *}" "${before_cmd#* }"
echo
echo "One hour exported the same way: $(field seconds "$hour") s, peak memory $(awk -v k="$(field peak_rss_kib "$hour")" 'BEGIN {printf "%.1f MiB", k / 1024}') ($hours hours: $(awk -v k="$(field peak_rss_kib "$many")" 'BEGIN {printf "%.1f MiB", k / 1024}')). Session files: $(stat -c %s "$work/hour.sr") and $(stat -c %s "$work/long.sr") bytes."

if ! command -v pulseview >/dev/null || ! command -v Xvfb >/dev/null; then
    echo
    echo "PulseView or Xvfb is not installed (scripts/install-deps.sh --bench): its load not measured."
    exit 0
fi
display=:$((80 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'rm -rf "$work"; kill "$xvfb" 2>/dev/null || true; [ -n "$pv" ] && kill "$pv" 2>/dev/null || true' EXIT
sleep 1
load() {  # SESSION_FILE PNG: "seconds vmhwm_kib cpu_s"
    local start watch
    start=$(now)
    # A home of its own each time: PulseView restores the sessions of its last run, which would
    # load the file before again; -c says the same.
    mkdir -p "$work/home-$2"
    HOME=$work/home-$2 XDG_CONFIG_HOME=$work/home-$2 DISPLAY=$display pulseview -c -i "$1" \
        >"$work/pv.log" 2>&1 &
    pv=$!
    watch=$(DISPLAY=$display python3 "$here/x11_watch.py" --start="$start" --stable=4 \
        --timeout=120 --pid="$pv" --png="${PULSEVIEW_PNG_DIR:-$work}/pulseview-$2.png")
    local hwm cpu
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pv/status" 2>/dev/null || echo 0)
    cpu=$(awk -v t="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / t}' "/proc/$pv/stat" 2>/dev/null || echo 0)
    kill "$pv" 2>/dev/null || true
    wait "$pv" 2>/dev/null || true
    pv=""
    echo "$(field last_change_s "$watch") $hwm $cpu $(field ended "$watch")"
}
echo
echo "| PulseView, \`pulseview -i FILE\` | until the screen last changed | peak memory (VmHWM) | CPU time | watch ended |"
echo "|---|---|---|---|---|"
for what in hour long; do
    read -r s k c e <<<"$(load "$work/$what.sr" "$what")"
    label=$([ "$what" = hour ] && echo "1 hour" || echo "$hours hours")
    echo "| $label ($(stat -c %s "$work/$what.sr") bytes) | $s s | $(awk -v k="$k" 'BEGIN {printf "%.0f MiB", k / 1024}') | $c s | $e |"
done
