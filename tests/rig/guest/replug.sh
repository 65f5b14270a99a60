# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program through 200 re-plugs, sourced by scenarios.sh and run by program.sh while
# pelidron reads the board: its open descriptors, threads and memory must be the same after as
# before (descriptors: the same files; threads: the same names; VmRSS within
# 2 MB), and it must have opened the board at every plug-in.

replug_cycles=200
# Under TCG the program opens the node (udev, the library's monitor, the window's "changed")
# some 60 ms after the board is created; 0.3 s leaves room for a slow one. 200 cycles take
# 84 s of the machine's time.
replug_plugged=0.3
replug_unplugged=0.1
replug_rss_limit_kib=2048

# What the program holds, as lines "fd N TARGET", "thread NAME" (sorted) and "rss KIB". The
# board's node may come back under another number; Qt's global thread pool starts and retires
# its "Thread (pooled)" workers by itself (30 s idle, started by the raster engine for large
# paints), so they are counted apart, and so is the eventfd each of them holds for its event
# dispatcher.
replug_snapshot() {  # replug_snapshot PID FILE
    {
        for fd in /proc/"$1"/fd/*; do
            echo "fd ${fd##*/} $(readlink "$fd" | sed 's|^/dev/hidraw[0-9]*$|/dev/hidraw(board)|')"
        done | sort -k2,2n
        for task in /proc/"$1"/task/*; do
            name=$(cat "$task/comm")
            [ "$name" = "Thread (pooled)" ] || echo "thread $name"
        done | sort
        awk '/^VmRSS:/ { print "rss " $2 }' /proc/"$1"/status
    } >"$2"
    grep -lx 'Thread (pooled)' /proc/"$1"/task/*/comm 2>/dev/null | wc -l >"$2.pool"
}

# What a snapshot must keep across the re-plugs: each file held (by what it is, since the pool's
# eventfds shift the numbers), the eventfds less one per pool thread, and the threads' names.
replug_held() {  # replug_held SNAPSHOT
    awk -v pool="$(cat "$1.pool")" '
        $1 == "fd" && $3 == "anon_inode:[eventfd]" { eventfds++; next }
        $1 == "fd" { print "fd " $3; next }
        $1 == "thread" { print }
        END { print "eventfds besides the pool threads " eventfds - pool }' "$1" | sort
}

# Waits until the board's log, from line FROM on, says the node was opened.
replug_wait_opened() {  # replug_wait_opened LOG FROM SECONDS
    for i in $(seq $(($3 * 10))); do
        tail -n +"$2" "$1" | grep -q ': opened at ' && return 0
        sleep 0.1
    done
    return 1
}

# run_replug_scenario PROGRAM_PID: leaves a board plugged in, its pid in $board.
run_replug_scenario() {
    pid=$1
    begin=$(date +%s)
    status=1
    if [ "$(cat /proc/"$pid"/comm 2>/dev/null)" != pelidron ]; then
        echo "rig: process $pid is not the program"
        report program/200-replugs-flat 1 0
        return
    fi
    # The board of the scenario before is being read; a second in, a read is under way.
    sleep 1
    replug_snapshot "$pid" /tmp/replug-before
    kill "$board"; wait "$board"

    pelidron-board --rate 100 --levels "$(echo $levels | tr ' ' ,)" --plugged $replug_plugged \
        --unplugged $replug_unplugged --cycles $replug_cycles >/tmp/replug-board.log 2>&1 &
    cycling=$!
    wait "$cycling"
    board_status=$?
    # Plug-ins during which the program opened the node.
    read_plugins=$(awk '/: plugged in / { opened = 0 } /: opened at / { opened = 1 }
                        /: unplugged at / { n += opened } END { print n + 0 }' /tmp/replug-board.log)
    plugins=$(grep -c ': plugged in ' /tmp/replug-board.log)
    echo "rig: $plugins plug-ins, the program opened the board in $read_plugins of them (board status $board_status)"

    # The same state as before: the board plugged in and being read.
    lines=$(($(wc -l </tmp/board.log) + 1))
    pelidron-board --rate 100 --levels "$(echo $levels | tr ' ' ,)" >>/tmp/board.log 2>&1 &
    board=$!
    replug_wait_opened /tmp/board.log "$lines" 20 && sleep 1
    if kill -0 "$pid" 2>/dev/null; then
        replug_snapshot "$pid" /tmp/replug-after
        echo "rig: the program before the re-plugs (and $(cat /tmp/replug-before.pool) threads in Qt's pool):"
        sed 's/^/rig:   /' /tmp/replug-before
        echo "rig: after $replug_cycles re-plugs (and $(cat /tmp/replug-after.pool) threads in Qt's pool):"
        sed 's/^/rig:   /' /tmp/replug-after
        rss_before=$(awk '$1 == "rss" { print $2 }' /tmp/replug-before)
        rss_after=$(awk '$1 == "rss" { print $2 }' /tmp/replug-after)
        replug_held /tmp/replug-before >/tmp/replug-before.held
        replug_held /tmp/replug-after >/tmp/replug-after.held
        growth=$((rss_after - rss_before))
        echo "rig: VmRSS $rss_before -> $rss_after KiB ($growth KiB)"
        held_same=0
        if ! diff /tmp/replug-before.held /tmp/replug-after.held; then
            held_same=1
            echo "rig: the descriptors or threads above differ (diff: < before, > after)"
        fi
        [ "$board_status" -eq 0 ] && [ "$plugins" -eq $replug_cycles ] &&
            [ "$read_plugins" -eq $replug_cycles ] && [ "$held_same" -eq 0 ] &&
            [ "$growth" -le $replug_rss_limit_kib ] && [ "$growth" -ge -$replug_rss_limit_kib ]
        status=$?
    else
        echo "rig: the program ended during the re-plugs: $(tail -5 /tmp/pelidron.err)"
    fi
    report program/200-replugs-flat "$status" $(($(date +%s) - begin))
}
