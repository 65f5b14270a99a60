#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fleet-test.sh BUILD_DIR: a fleet of pelidron-logger processes replaying recordings into one
# real Mosquitto, each in a network namespace of its own with a veth pair to the broker's, and a
# subscriber that checks every report of every logger (tests/fleet/fleet_verify.cpp). One run,
# on one clock, with the faults at their own times (seconds after the loggers start):
#   the broker killed (kill -9) at KILL_AT and started again DOWN seconds later, on its
#   persistence;
#   two loggers cut off from the broker (nftables in their namespaces) from CUT_AT for CUT_LEN
#   seconds: one with the default buffer bound (nothing may be lost), one with a bound of a
#   third of the cut (the rest must be marked as missing, with the right count);
#   the broker replaced at HANG_AT for HANG_LEN seconds by a listener that accepts connections
#   and never answers, then the real broker again.
# Each fault's figures are printed: how far the files lagged, how long the reports waited, how
# many came twice (QoS 1 sends again what was not acknowledged). The test makes all its
# namespaces inside a network and mount namespace of its own (nothing outside sees them, and
# they go when it ends) and talks to nothing else. Without network namespaces (a container
# without CAP_SYS_ADMIN) the loggers run on loopback addresses of their own, the cut is not
# tested and the test ends as skipped (77), after the rest has been checked.
# For a shorter run while working on it, PELIDRON_FLEET_ and the upper-case name of a variable
# below sets it (PELIDRON_FLEET_LOGGERS=3 PELIDRON_FLEET_CUT_LEN=12 ...); PELIDRON_FLEET_KEEP=1 keeps
# the run's files.
set -u
build=$(cd "${1:?usage: fleet-test.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${PELIDRON_FLEET_INSIDE:-}" ]; then
    if [ -z "${PELIDRON_FLEET_NO_NETNS:-}" ] && command -v ip >/dev/null && command -v nft >/dev/null &&
        unshare --net --mount --uts true 2>/dev/null; then
        mkdir -p /run/netns
        PELIDRON_FLEET_INSIDE=netns exec unshare --net --mount --uts --propagation private -- "$0" "$@"
    fi
    echo "fleet: no network namespaces here (unshare --net failed, or ip or nft is missing): the loggers" \
        "each on a loopback address of their own; the cut-off loggers are NOT tested"
    PELIDRON_FLEET_INSIDE=loopback exec "$0" "$@"
fi

mode=$PELIDRON_FLEET_INSIDE
for program in mosquitto mosquitto_sub; do
    command -v "$program" >/dev/null || { echo "fleet: $program not found: install the Debian packages mosquitto and mosquitto-clients"; exit 1; }
done
loggers=${PELIDRON_FLEET_LOGGERS:-20}
seconds=${PELIDRON_FLEET_SECONDS:-75}
cut_at=${PELIDRON_FLEET_CUT_AT:-5}
cut_len=${PELIDRON_FLEET_CUT_LEN:-60}
kill_at=${PELIDRON_FLEET_KILL_AT:-10}
down=${PELIDRON_FLEET_DOWN:-3}
hang_at=${PELIDRON_FLEET_HANG_AT:-25}
hang_len=${PELIDRON_FLEET_HANG_LEN:-10}
prefix=fleet
logger_bin=$build/logger/pelidron-logger
net_bin=$build/tests/fleet_scale/fleet_net
verify_bin=$build/tests/fleet_scale/fleet_verify
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
now_ns() { date +%s%N; }

work=$(mktemp -d /tmp/pelidron-fleet-XXXXXX)
pids=()
broker_pid=
cleanup() {
    local pid
    for pid in "${pids[@]}" $broker_pid; do kill -9 "$pid" 2>/dev/null; done
    wait 2>/dev/null
    if [ "$failures" -eq 0 ] && [ -z "${PELIDRON_FLEET_KEEP:-}" ]; then
        rm -rf "$work"
    else
        echo "fleet: the run's files are in $work"
    fi
}
trap cleanup EXIT

# --- the network ---------------------------------------------------------------------------
# Logger i: namespace fl$i, its end of the pair eth0 with 10.77.i.2, the broker's end fh$i with
# 10.77.i.1. The broker listens on every address of the test's own namespace.
broker_address() { if [ "$mode" = netns ]; then echo "10.77.$1.1"; else echo "127.0.0.$((10 + $1))"; fi; }
if [ "$mode" = netns ]; then
    mount -t tmpfs none /run/netns || { echo "fleet: cannot mount a private /run/netns"; exit 1; }
    ip link set lo up
    for i in $(seq 1 "$loggers"); do
        ip netns add "fl$i" && ip link add "fh$i" type veth peer name eth0 netns "fl$i" &&
            ip addr add "10.77.$i.1/24" dev "fh$i" && ip link set "fh$i" up &&
            ip -n "fl$i" addr add "10.77.$i.2/24" dev eth0 && ip -n "fl$i" link set eth0 up &&
            ip -n "fl$i" link set lo up || { echo "fleet: cannot make the namespace of logger $i"; exit 1; }
    done
    listen_addresses=(0.0.0.0)
    port=1883
else
    listen_addresses=(127.0.0.1)
    for i in $(seq 1 "$loggers"); do listen_addresses+=("$(broker_address "$i")"); done
    port=$("$net_bin" port 127.0.0.1) || exit 1
fi
# In its own namespace too, from the broker's side: the subscriber's address.
sub_address=127.0.0.1

# --- the broker ----------------------------------------------------------------------------
mkdir -p "$work/broker"
{
    for address in "${listen_addresses[@]}"; do echo "listener $port $address"; done
    echo "allow_anonymous true"
    # The subscriber's session and its queue survive a kill -9 from the last save: every second.
    echo "persistence true"
    echo "persistence_location $work/broker/"
    echo "autosave_interval 1"
    # The subscriber may be away while 20 loggers send what they held: no cap on its queue.
    echo "max_queued_messages 0"
    echo "log_dest file $work/broker/mosquitto.log"
    echo "log_type error"
    echo "log_type warning"
    echo "log_type notice"
    echo "user root"
} >"$work/broker/mosquitto.conf"
start_broker() {
    mosquitto -c "$work/broker/mosquitto.conf" &
    broker_pid=$!
    # Listening within 5 s.
    local tries=0
    until mosquitto_sub -h "$sub_address" -p "$port" -t "probe/none" -W 1 -C 1 -i "probe-$tries" \
        >/dev/null 2>&1 || [ $? -eq 27 ]; do
        tries=$((tries + 1))
        if [ "$tries" -ge 50 ]; then echo "fleet: the broker does not listen"; exit 1; fi
        sleep 0.1
    done
}
start_broker

# --- the subscriber ------------------------------------------------------------------------
"$net_bin" listen "$sub_address" "$port" "$prefix/#" fleet-check "$work/capture" "$work/ready" &
pids+=($!)
for _ in $(seq 1 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || { echo "fleet: the subscriber was not granted its subscription"; exit 1; }
# Its session saved in the broker's file before anything can kill the broker.
sleep 1.2

# --- the loggers ---------------------------------------------------------------------------
for i in $(seq 1 "$loggers"); do
    mkdir -p "$work/l$i"
    "$build/tests/fleet_scale/fleet_recording" "$work/l$i/bench-$i.csv" "$seconds" "$i" || exit 1
done
small_bound=$((cut_len / 3))
cut_small=$((loggers - 1)) # the bound of a third of the cut
cut_whole=$loggers         # the default bound
printf '%s %s\n' loggers "$loggers" seconds "$seconds" cut_small "$cut_small" cut_whole "$cut_whole" \
    small_bound "$small_bound" cut_len "$cut_len" mode "$mode" >"$work/params"
start_logger() {
    local i=$1 extra=()
    [ "$mode" = netns ] && [ "$i" -eq "$cut_small" ] && extra=(--publish-buffer "$((small_bound * 1000))")
    local url="mqtt://$(broker_address "$i"):$port/$prefix"
    local command=("$logger_bin" --replay "$work/l$i/bench-$i.csv" --output "$work/l$i/%Y%m%d-%H%M%S.csv"
        --publish "$url" --plain-mqtt "${extra[@]}")
    if [ "$mode" = netns ]; then
        ip netns exec "fl$i" unshare --uts -- sh -c 'hostname "$0" && exec "$@"' "bench-$i" "${command[@]}" \
            >"$work/l$i/stderr" 2>&1 &
    else
        "${command[@]}" >"$work/l$i/stderr" 2>&1 &
    fi
    pids+=($!)
    echo "$i $!" >>"$work/loggers"
}
t0=$(now_ns)
for i in $(seq 1 "$loggers"); do start_logger "$i"; done
echo "start $t0" >"$work/events"
echo "fleet: $loggers loggers ($mode), each replaying $seconds s at 1000 reports a second into mosquitto on port $port"

# at SECONDS: sleeps until that many seconds after the loggers' start.
at() { local due=$((t0 + $1 * 1000000000)) now; now=$(now_ns); [ "$now" -lt "$due" ] && sleep "$(((due - now) / 1000000))e-3"; }
# lag NAME: for each logger, how far its file's last row is behind the time since its start,
# in ms: a file that is not slowed keeps within the writer's 250 ms flush of where it was.
lag() {
    local i file last now
    now=$(now_ns)
    for i in $(seq 1 "$loggers"); do
        file=$(ls "$work/l$i/"*.partial 2>/dev/null | head -1)
        last=$(tail -n 1 "$file" 2>/dev/null | cut -d, -f1)
        echo "lag $1 $i $(awk -v now="$now" -v t0="$t0" -v last="${last:-0}" \
            'BEGIN { printf "%d", (now - t0) / 1e6 - last * 1000 }')"
    done >>"$work/events"
}
cut_off() {
    ip netns exec "fl$1" nft -f - <<EOF
table inet cut {
    chain out { type filter hook output priority 0; policy accept; oifname "eth0" drop; }
    chain in { type filter hook input priority 0; policy accept; iifname "eth0" drop; }
}
EOF
}
reconnect() { ip netns exec "fl$1" nft delete table inet cut; }

timeline=()
if [ "$mode" = netns ]; then
    timeline+=("$cut_at cut" "$((cut_at + cut_len)) uncut")
    timeline+=("$((cut_at + cut_len - 2)) lag-cut")
fi
timeline+=("3 lag-calm" "$kill_at kill" "$((kill_at + down - 1)) lag-killed" "$((kill_at + down)) restart"
    "$hang_at hang" "$((hang_at + hang_len - 1)) lag-hang" "$((hang_at + hang_len)) unhang")
while read -r when what; do
    at "$when"
    echo "$what $(now_ns)" >>"$work/events"
    case $what in
    cut) cut_off "$cut_small" && cut_off "$cut_whole" || fail "cannot cut the loggers off (nft)" ;;
    uncut) reconnect "$cut_small" && reconnect "$cut_whole" || fail "cannot undo the cut (nft)" ;;
    kill) kill -9 "$broker_pid"; wait "$broker_pid" 2>/dev/null; broker_pid= ;;
    restart) start_broker ;;
    hang)
        kill -9 "$broker_pid"; wait "$broker_pid" 2>/dev/null; broker_pid=
        "$net_bin" hang "$port" "${listen_addresses[@]}" >"$work/hang-count" &
        hang_pid=$!
        ;;
    unhang)
        kill "$hang_pid"; wait "$hang_pid"
        echo "hang-count $(cat "$work/hang-count")" >>"$work/events"
        start_broker
        ;;
    lag-*) lag "${what#lag-}" ;;
    esac
done < <(printf '%s\n' "${timeline[@]}" | sort -n)

# --- the end: every report delivered, or a minute past the replays' end ---------------------
at "$seconds"
deadline=$((seconds + 60))
while :; do
    "$verify_bin" --done "$work" >/dev/null 2>&1 && break
    [ "$(($(now_ns) - t0))" -gt "$((deadline * 1000000000))" ] && break
    sleep 1
done
echo "end $(now_ns)" >>"$work/events"
# The loggers finish their files and say offline.
for pid in "${pids[@]:1}"; do kill -TERM "$pid" 2>/dev/null; done
i=0
for pid in "${pids[@]:1}"; do
    i=$((i + 1))
    wait "$pid" || { fail "logger $i ended with status $?:"; head -5 "$work/l$i/stderr"; }
done
sleep 0.5
kill -TERM "${pids[0]}"; wait "${pids[0]}"

"$verify_bin" "$work" || failures=$((failures + 1))
# The check itself must see a batch left out, a time 1 us off, a level changed and a batch sent
# again with a change.
for spoil in drop time level again; do
    if "$verify_bin" --spoil "$spoil" "$work" >"$work/spoilt-$spoil" 2>&1; then
        fail "the check passes a capture spoilt ($spoil)"
    else
        echo "fleet: a capture spoilt ($spoil) fails the check: $(grep -m1 FAILED "$work/spoilt-$spoil")"
    fi
done
if [ "$failures" -ne 0 ]; then
    exit 1
fi
if [ "$mode" != netns ]; then
    echo "fleet: SKIPPED the cut-off loggers (no network namespaces); everything else passed"
    exit 77
fi
exit 0
