#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's frames on a private Xvfb at full load, counted by the X server's damage
# (full_load --pixels): what reaches the screen must be what the window painted, every
# rectangle as itself and not their bounding box, and the screen at the end the backing store's
# picture. Counts, not times: the 1.2 is the bound of the pieces a frame is flushed in.
#   x11_frames.sh FULL_LOAD
set -eu
full_load=$1
# shellcheck source=../tests/lib/session.sh
. "$(dirname "$0")/../tests/lib/session.sh"
start_xvfb
for interval in 1 10; do
    QT_QPA_PLATFORM=xcb "$full_load" --seconds=2 --warmup=0.6 --interval=$interval --pixels=1 \
        >"$tmp/load-$interval.txt" 2>"$tmp/load-$interval.log" ||
        fail "full_load --interval=$interval failed"
    line=$(grep -m1 '^load ' "$tmp/load-$interval.txt") || fail "no load record"
    field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
    damage=$(field damage_px_per_s)
    painted=$(field painted_px_per_s)
    differing=$(field screen_differing_px)
    echo "interval $interval ms: damage $damage, painted $painted pixels a second; screen differs by $differing"
    [ "$differing" = 0 ] || fail "the screen differs from the backing store in $differing pixels ($line)"
    awk -v d="$damage" -v p="$painted" 'BEGIN { exit !(p > 0 && d <= 1.2 * p) }' ||
        fail "damage $damage pixels a second for $painted painted, more than 1.2 times"
done
