#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# atspi_test.sh PROGRAM RECORDING: the program with Qt's accessibility on, under openbox on a
# private Xvfb, with a session bus of its own and the AT-SPI bus on it; atspi_walk.py then reads
# the window's tree as a screen reader does and drives it by keys alone (see there).
set -u
program=$1 recording=$2
fail_prefix=a11y
. "$(dirname "$0")/../lib/session.sh"

python=/usr/bin/python3
"$python" -c 'import pyatspi' 2>/dev/null || fail "pyatspi not found: install the Debian package python3-pyatspi"
command -v xdotool >/dev/null || fail "xdotool not found: install the Debian package xdotool"
command -v openbox >/dev/null || fail "openbox not found: install the Debian package openbox"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "at-spi-bus-launcher not found: install the Debian package at-spi2-core"

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export XDG_DATA_HOME=$tmp/home/.local/share XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME/Documents" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER AT_SPI_BUS_ADDRESS

# The session bus, ended here with what it activated (the AT-SPI registry).
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$tmp/bus" 2>"$tmp/bus.log" &
track $!
for ((i = 0; i < 500; i++)); do [ -s "$tmp/bus" ] && break; sleep 0.01; done
[ -s "$tmp/bus" ] || fail "no session bus (dbus-daemon, Debian package dbus-daemon)"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$tmp/bus")
export DBUS_SESSION_BUS_ADDRESS

start_xvfb
"$launcher" --launch-immediately >"$tmp/atspi.log" 2>&1 &
track $!
openbox --sm-disable >"$tmp/manager.log" 2>&1 &
track $!
# The manager up before the window maps: under load openbox came late, the window went unfocused
# and no key reached it.
for ((i = 0; i < 1000; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.01
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
    fail "openbox did not come up (xprop: Debian package x11-utils)"

# Qt's bridge on without a desktop's setting that asks for it.
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME
timeout 150 "$python" "$(dirname "$0")/atspi_walk.py" "$program" "$recording" "$tmp/work" \
    2>&1 | tee "$tmp/walk.log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || fail "the walk failed (status $status)"
echo "a11y: passed"
