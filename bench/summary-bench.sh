#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole-file summary's scan against `wc -l` and `dd` of the same file in the same run, with
# the file in the page cache: rows and MB a second, seconds to the first part of the summary and
# to all of it, peak memory (VmHWM) over the process's before the scan, at 1, 2 and 4 threads,
# each in a process of its own; then the held view over the file (bench/file_view_bench.cpp):
# the first picture, the whole file drawn, zoom and scroll steps; then, with the file put out of
# the page cache (dd iflag=nocache, this file only), `dd` and the 4-thread scan again. The recording (8 hours at 1000 rows a second, 1.2 GB) is made
# once at FILE if it is not there; it is never part of the repository.
#   bench/summary-bench.sh BUILD_DIR FILE
set -eu
bin=$1/bench/summary_scan_bench
file=$2
[ -s "$file" ] || "$bin" --make="$file"
cat "$file" >/dev/null  # into the page cache
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
wc_s=$(seconds wc -l "$file")
dd_s=$(seconds dd if="$file" of=/dev/null bs=1M status=none)
mb=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')
rows=$(wc -l <"$file")
echo "| reader | threads | seconds to the first part | seconds in all | M rows/s | MB/s | peak over before | summary | spikes of 16 |"
echo "|---|---|---|---|---|---|---|---|---|"
for tool in "wc -l:$wc_s" "dd bs=1M:$dd_s"; do
    s=${tool##*:}
    echo "| ${tool%%:*} | 1 | | $s | $(awk -v r="$rows" -v s="$s" 'BEGIN { printf "%.1f", r / s / 1e6 }') |" \
         "$(awk -v m="$mb" -v s="$s" 'BEGIN { printf "%.0f", m / s }') | | | |"
done
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }
for threads in 1 2 4; do
    run=$("$bin" --scan="$file" --threads="$threads")
    echo "| summary | $threads | $(field first_s "$run") | $(field all_s "$run") |" \
         "$(awk -v r="$(field rows_per_s "$run")" 'BEGIN { printf "%.1f", r / 1e6 }') |" \
         "$(field mb_per_s "$run") |" \
         "$(awk -v a="$(field rss_before_kib "$run")" -v b="$(field hwm_kib "$run")" 'BEGIN { printf "%.1f MiB", (b - a) / 1024 }') |" \
         "$(awk -v k="$(field summary_kib "$run")" 'BEGIN { printf "%.1f MiB", k / 1024 }') |" \
         "$(field spikes "$run") |"
done
echo
view=$("$1/bench/file_view_bench" --file="$file" --threads=4)
echo "| held view, 4 threads | first picture | whole file drawn | zoom steps: median / p90 / worst | scroll steps: median / p90 / worst | spikes of 16, all on view | peak over before |"
echo "|---|---|---|---|---|---|---|"
echo "| $(field rows "$view") rows | $(field first_picture_s "$view") s ($(field first_rows "$view") rows) |" \
     "$(field whole_picture_s "$view") s | $(field zoom_median_ms "$view") / $(field zoom_p90_ms "$view") / $(field zoom_worst_ms "$view") ms ($(field zoom_steps "$view")) |" \
     "$(field scroll_median_ms "$view") / $(field scroll_p90_ms "$view") / $(field scroll_worst_ms "$view") ms ($(field scroll_steps "$view")) |" \
     "$(field spikes "$view") |" \
     "$(awk -v a="$(field rss_before_kib "$view")" -v b="$(field hwm_kib "$view")" 'BEGIN { printf "%.1f MiB", (b - a) / 1024 }') |"
echo
evict() { dd if="$file" iflag=nocache count=0 status=none; }
evict
cold_dd=$(seconds dd if="$file" of=/dev/null bs=1M status=none)
evict
cold=$("$bin" --scan="$file" --threads=4)
echo "Out of the page cache: dd bs=1M $cold_dd s ($(awk -v m="$mb" -v s="$cold_dd" 'BEGIN { printf "%.0f", m / s }') MB/s)," \
     "the 4-thread scan $(field all_s "$cold") s ($(field mb_per_s "$cold") MB/s), its first part after $(field first_s "$cold") s."
echo
echo "$rows lines, $mb MB: $file"
