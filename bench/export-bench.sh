#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sigrok export's memory against the size of the recording, printed as a Markdown section:
# export_memory at 64 MiB (the anchor: already more than one chunk of 1 Mi samples) and at
# 1 GiB (about 7.5 hours at 1000 reports a second), each in a process of its own; the 1 GiB
# run's peak resident memory over the 64 MiB run's says whether memory grows with the file.
# Then the --rate bomb (a 63 KB recording of rows 639 s apart) at 10 Hz to 1 MHz, 1.28e7 to
# 1.28e12 samples, with --allow-large, each cancelled after 5 s if not done: its peak resident
# memory over the 64 MiB run's says whether memory grows with the samples asked for.
# About 50 seconds; needs some 1.1 GiB free in /tmp.
#   bench/export-bench.sh BUILD_DIR [BIG_MIB]
set -eu
bin=$1/bench
big=${2:-1024}
small=$("$bin/export_memory" --mib=64)
large=$("$bin/export_memory" --mib="$big")
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
echo "| recording | rows | files | samples | seconds | MB/s | peak RSS | session files |"
echo "|---|---|---|---|---|---|---|---|"
for run in "$small" "$large"; do
    mib=$(field mib "$run")
    seconds=$(field seconds "$run")
    echo "| $mib MiB | $(field rows "$run") | $(field files "$run") | $(field samples "$run") | $seconds |" \
         "$(awk -v m="$mib" -v s="$seconds" 'BEGIN { printf "%.0f", m * 1.048576 / s }') |" \
         "$(field peak_rss_kib "$run") KiB | $(field out_mib "$run") MiB |"
done
echo
awk -v a="$(field peak_rss_kib "$small")" -v b="$(field peak_rss_kib "$large")" -v m="$big" \
    'BEGIN { printf "Peak memory at %d MiB is %.2f times that at 64 MiB.\n", m, b / a }'
echo
echo "| --rate bomb at | samples asked for | entries a channel | seconds | done | peak RSS | over the 64 MiB run |"
echo "|---|---|---|---|---|---|---|"
for hz in 10 1000 100000 1000000; do
    run=$("$bin/export_memory" --sparse-rate="$hz" --seconds=5)
    samples=$(field samples "$run")
    chunks=$(awk -v n="$samples" 'BEGIN { c = int((n + 1048575) / 1048576); print (c > 1024 ? 1024 : c) }')
    done_=$([ "$(field cancelled "$run")" = no ] && echo yes || echo "no (cancelled)")
    echo "| $hz Hz | $samples | $chunks | $(field seconds "$run") | $done_ |" \
         "$(field peak_rss_kib "$run") KiB |" \
         "$(awk -v a="$(field peak_rss_kib "$small")" -v b="$(field peak_rss_kib "$run")" 'BEGIN { printf "%.2f", b / a }') |"
done
