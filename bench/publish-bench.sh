#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What --publish adds to the logger at 1000 reports a second, printed as a Markdown section:
# logger_cost without and with --publish, in turns (five pairs of 15 s, the order turned each
# pair), against a Mosquitto this script starts on a free loopback port; the medians of the
# process's CPU (the feeder, which stands for the board, taken out), of the publisher's thread,
# and their difference in % of one core. The broker's own CPU is its process's, not counted.
#   bench/publish-bench.sh BUILD_DIR [OUT_DIR]
set -eu
build=$(cd "$1" && pwd)
out=${2:-$(mktemp -d)}
mkdir -p "$out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$out/mosquitto.conf"
mosquitto -c "$out/mosquitto.conf" >"$out/mosquitto.log" 2>&1 &
broker=$!
trap 'kill $broker 2>/dev/null || true' EXIT
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
for pair in 1 2 3 4 5; do
    echo "publish-bench: pair $pair of 5" >&2
    order="plain publish"
    [ $((pair % 2)) -eq 0 ] && order="publish plain"
    for which in $order; do
        flags=
        [ "$which" = publish ] && flags=--publish=mqtt://127.0.0.1:$port/bench
        # shellcheck disable=SC2086
        "$build/bench/logger_cost" --seconds=15 $flags >"$out/$which-$pair.txt" 2>/dev/null
    done
done
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" "$out"/$1-*.txt | sort -g | sed -n 3p; }
plain=$(field plain cpu_pct)
publish=$(field publish cpu_pct)
thread=$(field publish cpu_publish_pct)
echo "## Publishing to an MQTT broker: what --publish adds"
echo
echo "| at 1000 reports a second, medians of 5 runs of 15 s | CPU, % of one core |"
echo "|---|---|"
echo "| the logger without --publish | $plain |"
echo "| the logger with --publish (its files too) | $publish |"
echo "| of which the publisher's thread (pel-publish) | $thread |"
echo "| difference | $(python3 -c "print(f'{$publish - $plain:.3f}')") |"
