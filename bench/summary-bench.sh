#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole-file summary's scan against `wc -l` and `dd` of the same file in the same run, with
# the file in the page cache: rows and MB a second, seconds to the first part of the summary and
# to all of it, peak memory (VmHWM) over the process's before the scan, at 1, 2 and 4 threads,
# each in a process of its own. The recording (8 hours at 1000 rows a second, 1.2 GB) is made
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
echo "$rows lines, $mb MB: $file"
