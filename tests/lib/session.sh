# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the test scripts that run the program beside servers of their own (Xvfb, a window
# manager, weston): a scratch folder $tmp, processes ended when the script ends, a failure that
# shows their logs, and a private X server.
#
#   track PID          ends PID (SIGTERM) when the script ends, the last tracked first
#   untrack PID        it ended by itself
#   fail MESSAGE       prints MESSAGE and the tail of each $tmp/*.log, exits 1
#   start_xvfb         starts Xvfb on a display it picks itself and exports DISPLAY
#
# $fail_prefix, if set, goes before each failure ("FAIL (openbox): ...").
tmp=$(mktemp -d)
tracked=()
track() { tracked+=("$1"); }
untrack() {
    local i
    for i in "${!tracked[@]}"; do [ "${tracked[i]}" = "$1" ] && unset 'tracked[i]'; done
    tracked=("${tracked[@]}")
}
end_session() {
    local i
    for ((i = ${#tracked[@]} - 1; i >= 0; i--)); do kill "${tracked[i]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap end_session EXIT
fail() {
    echo "FAIL${fail_prefix:+ ($fail_prefix)}: $*" >&2
    local log
    for log in "$tmp"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 40 "$log"; } >&2
    done
    exit 1
}
# -displayfd: the server picks a free display itself, so parallel tests do not race for one.
start_xvfb() {
    command -v Xvfb >/dev/null || fail "Xvfb not found: install the Debian package xvfb"
    mkfifo "$tmp/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    track $!
    local number
    read -r -t 30 number <"$tmp/display" || fail "Xvfb did not start"
    export DISPLAY=:$number
}
