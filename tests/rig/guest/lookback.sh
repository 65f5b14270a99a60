# SPDX-License-Identifier: GPL-3.0-or-later
# The look back, sourced by scenarios.sh: the virtual board sends pattern reports (channel B is
# the sequence number's second byte, F its complement), the window is held after 20 s of them and
# scrolled back 15 s with the wheel; channel B at the view's right edge must then show the
# reports of 5 s after the hold's moment minus 15 s (B about 20), not those at the hold (about 80).

lookback_rate=1000

uptime_s() { awk '{ print $1 }' /proc/uptime; }

run_lookback_scenario() {
    begin=$(date +%s)
    if ! command -v pelidron >/dev/null || ! command -v x11-desktop >/dev/null; then
        report program/look-back 1 0
        return
    fi
    start_xvfb 3 lookback
    pelidron-board --pattern --rate "$lookback_rate" --start-on-signal >/tmp/board-lookback.log 2>&1 &
    board=$!
    sleep 1
    mkdir -p -m 700 /tmp/runtime-lookback
    DISPLAY=:3 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=/tmp/runtime-lookback pelidron \
        >/tmp/pelidron-lookback.out 2>/tmp/pelidron-lookback.err &
    program=$!
    status=1
    if DISPLAY=:3 x11-window wait "$title" 60; then
        for i in $(seq 50); do grep -q 'opened at' /tmp/board-lookback.log && break; sleep 0.1; done
        sleep 1
        signalled=$(uptime_s)
        kill -USR1 "$board"
        sleep 20
        # No window manager: the window is given the focus, then Space holds it. Thirty notches
        # of the wheel forward at the sweep's 5 s across (10 ms interval) go 15 s back.
        DISPLAY=:3 x11-desktop focus "$title"
        sleep 0.5
        before=$(uptime_s)
        DISPLAY=:3 x11-desktop keys space
        after=$(uptime_s)
        sleep 1
        DISPLAY=:3 x11-desktop wheel "$title" 300,400 30
        sleep 2
        DISPLAY=:3 x11-window shot "$title" /tmp/lookback.ppm
        b=$(rig-chart-check --levels-at /tmp/lookback.ppm 2 990)
        f=$(rig-chart-check --levels-at /tmp/lookback.ppm 6 990)
        echo "rig: at the held view's right edge channel B $b, channel F $f"
        # The right edge is 15 s before the hold, which came while Space was being sent: the
        # sequence numbers then, at 1000 a second from the signal, give B (a quarter of a second
        # of slack either side for the machine's scheduling, one level for the pen's rows);
        # F = 255 - B.
        range=$(awk -v s="$signalled" -v b="$before" -v a="$after" -v r="$lookback_rate" 'BEGIN {
            lo = int(((b - s - 15 - 0.25) * r) / 256) - 1
            hi = int(((a - s - 15 + 0.25) * r) / 256) + 2
            print lo, hi }')
        echo "rig: signalled at $signalled s, Space sent from $before s to $after s: B from ${range% *} to ${range#* }"
        lo=${b#levels }; hi=${lo#*-}; lo=${lo%-*}
        flo=${f#levels }; fhi=${flo#*-}; flo=${flo%-*}
        [ "$lo" -ge "${range% *}" ] 2>/dev/null && [ "$hi" -le "${range#* }" ] &&
            [ $((255 - fhi)) -ge "${range% *}" ] && [ $((255 - flo)) -le "${range#* }" ]
        status=$?
    fi
    echo "rig: the program's messages:"; cat /tmp/pelidron-lookback.err
    [ -f /tmp/lookback.ppm ] && [ "$status" -ne 0 ] && send_picture /tmp/lookback.ppm
    report program/look-back "$status" $(($(date +%s) - begin))
    DISPLAY=:3 x11-window close "$title" 10
    kill -9 "$program" 2>/dev/null
    end_processes "$program" "$board" "$xvfb"
}
