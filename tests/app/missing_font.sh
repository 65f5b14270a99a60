#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# missing_font.sh PROGRAM X11_WINDOW TITLE: starts PROGRAM on a private X server under font
# setups of its own (FONTCONFIG_FILE) and checks the line it prints about the window's font,
# DejaVu Sans Bold: none when the font is there (or only its regular face, which Qt emboldens),
# one line naming the font, fonts-dejavu-core and the font used instead when it is not. In every
# case the window must come up and the program end with 0 on SIGTERM.
set -u
set -m  # see quit_signal.sh: background jobs keep SIGTERM's default only with job control
program=$1 x11_window=$2 title=$3
dejavu=/usr/share/fonts/truetype/dejavu
. "$(dirname "$0")/../lib/session.sh"
[ -f "$dejavu/DejaVuSans-Bold.ttf" ] || fail "DejaVu Sans Bold is missing here: install fonts-dejavu-core"

start_xvfb
export XDG_RUNTIME_DIR=$tmp/runtime QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A font configuration that knows only the font files $2...; none for no font at all.
font_setup() {
    local name=$1 file
    shift
    mkdir -p "$tmp/$name/fonts"
    for file in "$@"; do ln -s "$dejavu/$file" "$tmp/$name/fonts/"; done
    cat >"$tmp/$name/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><dir>$tmp/$name/fonts</dir><cachedir>$tmp/$name/cache</cachedir></fontconfig>
CONF
}

# setup | font files | the line expected ("" for none)
cases=(
    "all|DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSerif-Bold.ttf|"
    "regular only|DejaVuSans.ttf|"
    "another family|DejaVuSerif-Bold.ttf|pelidron: the font \"DejaVu Sans Bold\" is missing (Debian package fonts-dejavu-core); using DejaVu Serif instead"
    "no font||pelidron: the font \"DejaVu Sans Bold\" is missing (Debian package fonts-dejavu-core); no font is installed at all"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name files expected <<<"$entry"
    # shellcheck disable=SC2086
    font_setup "$name" $files
    FONTCONFIG_FILE=$tmp/$name/fonts.conf "$program" >"$tmp/program.log" 2>&1 &
    app=$!
    track "$app"
    "$x11_window" wait "$title" 30 >/dev/null || fail "$name: no window"
    kill -TERM "$app"
    wait "$app"
    status=$?
    untrack "$app"
    [ "$status" -eq 0 ] || fail "$name: the program exited with $status"
    got=$(grep -F "font" "$tmp/program.log" | grep -v "^QFontDatabase:")
    [ "$got" = "$expected" ] || fail "$name: printed '$got', expected '$expected'"
    echo "ok: $name: ${expected:-no line}"
done
