#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# weston_test.sh PROGRAM MODULE: the program on weston's headless backend with Qt's Wayland
# plugin (QT_QPA_PLATFORM=wayland), weston started here with a private XDG_RUNTIME_DIR and
# MODULE (weston-toplevels.so) loaded. As weston sees it, the program's window must be an
# xdg_toplevel with the caption as title and org.mirvok.pelidron as app id; its requests
# (WAYLAND_DEBUG) must set min = max = 1000 x 700, which weston 10 does not tell. When weston
# closes it (xdg_toplevel.close), the program must exit with 0.
set -u
program=$1 module=$2
title="MIRVOK 18F2550 PELIDRON"
. "$(dirname "$0")/../lib/session.sh"
command -v weston >/dev/null || fail "weston not found: install the Debian package weston"
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    fail "Qt's Wayland plugin is missing: install the Debian package qt6-wayland"

export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
socket=pelidron-test

PELIDRON_TOPLEVELS=$tmp/toplevels weston --backend=headless-backend.so --socket=$socket \
    --no-config --idle-time=0 --modules="$module" --log="$tmp/weston.log" >/dev/null 2>&1 &
weston=$!
track "$weston"
for ((i = 0; i < 1000; i++)); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && grep -q "weston-toplevels\|launching" "$tmp/weston.log" 2>/dev/null && break
    kill -0 "$weston" 2>/dev/null || fail "weston did not start"
    sleep 0.01
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston made no socket"

WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 "$program" >"$tmp/program.log" 2>&1 &
app=$!
track "$app"

# What weston knows of the toplevel, asked for every 20 ms until it has the title and a size.
line=''
for ((i = 0; i < 1500; i++)); do
    kill -USR1 "$weston"
    sleep 0.02
    line=$(grep -F "title=$title " "$tmp/toplevels" 2>/dev/null | grep -v "geometry=0x0")
    [ -n "$line" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before its window was shown"
done
[ -n "$line" ] || fail "weston has no toplevel titled '$title'"
echo "weston: $line"
[[ " $line " == *" app_id=org.mirvok.pelidron "* ]] || fail "wrong app id: $line"
toplevel=$(grep -o 'xdg_surface@[0-9]*\.get_toplevel(new id xdg_toplevel@[0-9]*)' "$tmp/program.log" |
    head -n 1 | grep -o 'xdg_toplevel@[0-9]*')
[ -n "$toplevel" ] || fail "the program made no xdg_toplevel"
for request in 'set_min_size(1000, 700)' 'set_max_size(1000, 700)' "set_title(\"$title\")" \
    'set_app_id("org.mirvok.pelidron")'; do
    grep -qF -- "-> $toplevel.$request" "$tmp/program.log" || fail "no $toplevel.$request"
done
# The same size in the requests that came last, should Qt have changed them.
for request in set_min_size set_max_size; do
    last=$(grep -F -- "-> $toplevel.$request(" "$tmp/program.log" | tail -n 1)
    [[ "$last" == *"$request(1000, 700)" ]] || fail "the last $request was $last"
done
echo "client: $toplevel with min = max = 1000 x 700, the caption as title, app id org.mirvok.pelidron"
# Whether weston offers server-side decorations; without, Qt draws the title bar itself.
if grep -q 'global(.*"zxdg_decoration_manager_v1"' "$tmp/program.log"; then
    echo "weston: offers server-side decorations"
else
    echo "weston: no server-side decorations; Qt draws the title bar"
fi

kill -USR2 "$weston"
for ((i = 0; i < 500; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
kill -0 "$app" 2>/dev/null && fail "the program still runs 5 s after weston closed its window"
wait "$app"
status=$?
untrack "$app"
grep -qx "closed 1" "$tmp/toplevels" || fail "weston closed $(cat "$tmp/toplevels") toplevels, not 1"
[ "$status" -eq 0 ] || fail "the program exited with $status when weston closed its window"
grep -q 'xdg_toplevel@[0-9]*\.close()' "$tmp/program.log" || fail "the program got no xdg_toplevel.close"
echo "ok: closed by weston, the program exited with 0"
