# SPDX-License-Identifier: GPL-3.0-or-later
# The spectrum on the real board road, sourced by scenarios.sh: the virtual board sends a 50 Hz
# sine on channel A and a 100 Hz square on B at 1000 reports a second through uhid, hidraw and
# the HID library into pelidron --record on Xvfb; pelidron --measure --spectrum 4096 then finds
# A's peak within one bin (and the two clocks' difference) of 50 Hz, and B's odd harmonics (100, 300 Hz) with no peak at 200 Hz.
spectrum_reports=8192

run_spectrum_scenario() {
    begin=$(date +%s)
    if ! command -v pelidron >/dev/null; then
        report program/spectrum-of-the-board 1 0
        return
    fi
    recording=/tmp/spectrum.csv
    rm -f "$recording"
    start_xvfb 4 spectrum
    pelidron-board --rate 1000 --channel 1=sine:0.02 --channel 2=square:0.01 \
        --count "$spectrum_reports" --start-on-signal >/tmp/board-spectrum.log 2>&1 &
    board=$!
    sleep 1
    mkdir -p -m 700 /tmp/runtime-spectrum
    DISPLAY=:4 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=/tmp/runtime-spectrum pelidron --record "$recording" \
        >/tmp/pelidron-spectrum.out 2>/tmp/pelidron-spectrum.err &
    program=$!
    status=1
    if DISPLAY=:4 x11-window wait "$title" 60; then
        for i in $(seq 50); do grep -q 'opened at' /tmp/board-spectrum.log && break; sleep 0.1; done
        sleep 1
        kill -USR1 "$board"
        for i in $(seq 200); do grep -q "sent $spectrum_reports reports" /tmp/board-spectrum.log && break; sleep 0.1; done
        sleep 2
        close_and_wait 4 "$program"
        pelidron --measure "$recording" --spectrum 4096 >/tmp/spectrum-peaks.csv 2>/tmp/spectrum-peaks.err
        echo "rig: pelidron --measure --spectrum 4096 ended with status $?"
        cat /tmp/spectrum-peaks.csv /tmp/spectrum-peaks.err
        # The statistics' 18 columns, then the spectrum's: points, rate, bin width, rate unit,
        # grid, the five peaks' frequency and magnitude. The board makes its waves by its own
        # timer and the rate comes from the guest's clock, which may differ from it by a part in a
        # thousand on a loaded host (1000.73 reports a second measured once): a peak is where it
        # should be within a bin and 0.2 % of its frequency.
        awk -F, '
            function near(f, want, bin) { d = f - want; if (d < 0) d = -d; return d <= bin + want * 0.002 }
            NR == 2 { sine = near($24, 50, $21) }
            NR == 3 { for (i = 24; i <= 32; i += 2) {
                          if (near($i, 100, $21)) first = 1
                          if (near($i, 300, $21)) third = 1
                          if (near($i, 200, $21)) even = 1 } }
            END { printf "rig: sine at 50 Hz %d, square at 100 Hz %d, 300 Hz %d, 200 Hz %d\n", sine, first, third, even
                  exit !(sine && first && third && !even) }' /tmp/spectrum-peaks.csv
        status=$?
    fi
    echo "rig: the program's messages:"; cat /tmp/pelidron-spectrum.err
    echo "rig: the board's log:"; cat /tmp/board-spectrum.log
    report program/spectrum-of-the-board "$status" $(($(date +%s) - begin))
    kill -9 "$program" 2>/dev/null
    end_processes "$program" "$board" "$xvfb"
}
