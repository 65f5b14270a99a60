#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# wm_test.sh WM PROGRAM X11_DESKTOP PICTURE: the program's window under a real window manager (openbox,
# xfwm4, metacity or mutter), on a private Xvfb started here, as a person meets it who starts the
# program from a terminal they have just typed in:
#   - the window maps at 1000 x 700, the manager keeps it at that size when asked for another;
#   - it has the keyboard focus when it opens: an End key, without a click, moves the slider to
#     1000, which the interval read-out shows within 0.5 s;
#   - with the terminal brought back over it, alt-tab from the terminal brings it to the front;
#   - the manager's close request ends the program with status 0.
# Prints what the manager allows (its buttons) and whether a taskbar would list the window, and
# leaves the window with its frame in PICTURE (a PPM), to see the buttons the manager drew.
set -u
wm=$1 program=$2 desktop=$3 picture=$4
title="MIRVOK 18F2550 PELIDRON"
terminal="pelidron test terminal"

fail_prefix=$wm
. "$(dirname "$0")/../lib/session.sh"
note() { echo "$wm: $*"; }

# xfwm4 reads its settings, the alt-tab key among them, from xfconfd on a session bus; metacity
# and mutter want one too.
case $wm in
    openbox) manager=(openbox --sm-disable) ;;
    xfwm4) manager=(xfwm4 --compositor=off --sm-client-disable) ;;
    metacity) manager=(metacity --replace) ;;
    mutter) manager=(mutter --x11 --replace) ;;
    *) fail "unknown window manager (openbox, xfwm4, metacity or mutter)" ;;
esac
command -v "${manager[0]}" >/dev/null || fail "${manager[0]} not found: install the Debian package of the same name"
command -v xterm >/dev/null || fail "xterm not found: install the Debian package xterm"

# Settings of our own, so that the user's do not count and nothing is written to them.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export XDG_DATA_HOME=$tmp/home/.local/share XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER
# No accessibility bus: GTK would start one that outlives the test.
export NO_AT_BRIDGE=1

# The session bus, as dbus-run-session would give it, but ended here with all it activated
# (xfconfd): dbus-run-session leaves its bus running when it is killed itself.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$tmp/bus" 2>"$tmp/bus.log" &
track $!
for ((i = 0; i < 500; i++)); do [ -s "$tmp/bus" ] && break; sleep 0.01; done
[ -s "$tmp/bus" ] || fail "no session bus (dbus-daemon, Debian package dbus)"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$tmp/bus")
export DBUS_SESSION_BUS_ADDRESS

start_xvfb

"${manager[@]}" >"$tmp/manager.log" 2>&1 &
track $!
"$desktop" wm 30 >"$tmp/wm.out" || fail "$wm did not come up"
note "$(tail -n 1 "$tmp/wm.out"), $(head -n 1 "$tmp/wm.out")"

# The terminal: focused by the manager when it maps, then typed in.
xterm -T "$terminal" -geometry 80x24+40+40 -e cat >"$tmp/xterm.log" 2>&1 &
track $!
"$desktop" wait "$terminal" 30 >/dev/null || fail "no terminal window"
# A manager still reading its settings may map the terminal without focusing it; the person at
# the screen would click it then.
if ! "$desktop" focused "$terminal" 3 >/dev/null 2>&1; then
    note "the terminal was not focused when it opened; asking for it"
    "$desktop" activate "$terminal"
    "$desktop" focused "$terminal" 10 >/dev/null || fail "the terminal did not get the focus"
fi
"$desktop" keys text:pelidron Return || fail "typing in the terminal"

QT_QPA_PLATFORM=xcb "$program" >"$tmp/program.log" 2>&1 &
app=$!
track "$app"
"$desktop" wait "$title" 30 >/dev/null || fail "no window of the program"
"$desktop" props "$title" >"$tmp/props.out"
grep -qx "size 1000x700" "$tmp/props.out" || fail "mapped at $(grep size "$tmp/props.out")"
grep -qx "min 1000x700" "$tmp/props.out" && grep -qx "max 1000x700" "$tmp/props.out" ||
    fail "size hints are not 1000x700: $(grep -E 'min|max' "$tmp/props.out" | tr '\n' ' ')"

# Focus at open: End goes to the slider, and the interval read-out shows 1000 on the next control
# tick, within 0.5 s of the key. The read-out is seen on the screen: its text spans 12 columns for "10" and 26 for "1000"
# (DejaVu Sans Bold, 10 pixels); no interval of 1 to 1000 but 1000 has four digits. It starts as
# "1000" and shows the slider's 10 from the first tick on.
readout=754,642,36x15
"$desktop" focused "$title" 2 >"$tmp/focus.out" || fail "the window did not get the focus"
"$desktop" ink "$title" $readout 8-16 5 >"$tmp/ink.out" || fail "the read-out does not show 10"
began=${EPOCHREALTIME/./}
"$desktop" keys End
"$desktop" ink "$title" $readout 24-30 0.5 >"$tmp/ink.out" ||
    fail "End did not reach the slider within 0.5 s ($(tail -n 1 "$tmp/ink.out"))"
note "focus at start: yes ($(cat "$tmp/focus.out"); End to read-out 1000: $(((${EPOCHREALTIME/./} - began) / 1000)) ms)"

"$desktop" frame "$title" "$picture" || fail "no picture of the window's frame"
size=$("$desktop" resize "$title" 800x600)
[ "$size" = "size 1000x700" ] || fail "the manager resized the window: $size"
note "size fixed: yes (a request for 800x600 left it at 1000x700)"
actions=$(sed -n 's/^actions //p' "$tmp/props.out")
note "allowed actions: $actions"
# Qt asks for a close box only (Motif hints), min = max size rules out resizing and maximising.
# Openbox takes from the Motif hints only whether to decorate at all: it keeps minimising (and
# draws its minimise and maximise buttons).
forbidden="RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT"
[ "$wm" = openbox ] || forbidden+=" MINIMIZE"
[[ " $actions " == *" _NET_WM_ACTION_CLOSE "* ]] || fail "$wm does not allow closing"
for action in $forbidden; do
    [[ " $actions " == *" _NET_WM_ACTION_$action "* ]] && fail "$wm allows $action"
done
note "type: $(sed -n 's/^type //p' "$tmp/props.out"); state: $(sed -n 's/^state //p' "$tmp/props.out")"
if grep -q "^state.*_NET_WM_STATE_SKIP_TASKBAR" "$tmp/props.out" ||
    grep -qx "client-list no" "$tmp/props.out"; then
    note "taskbar: not listed"
else
    note "taskbar: listed"
fi

# The terminal back in front, as a click on it would, and typed in; then alt-tab.
"$desktop" activate "$terminal"
"$desktop" front "$terminal" 5 >/dev/null || fail "the terminal did not come to the front"
"$desktop" keys text:ls Return
"$desktop" keys alt+Tab
"$desktop" front "$title" 2 >"$tmp/front.out" || fail "alt-tab did not bring the window back"
note "alt-tab: yes ($(cat "$tmp/front.out"))"

"$desktop" close "$title" || fail "asking $wm to close the window"
for ((i = 0; i < 500; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
kill -0 "$app" 2>/dev/null && fail "the program still runs 5 s after $wm closed its window"
wait "$app"
status=$?
[ "$status" -eq 0 ] || fail "the program exited with $status when $wm closed its window"
note "close: status 0"
