#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# logger_links.sh PROGRAM LINKS FORBIDDEN: fails when PROGRAM (pelidron-logger) needs Qt's Gui or
# Widgets library, or when LINKS (the targets it links, one a line) holds one of FORBIDDEN.
set -u
program=$1 links=$2 forbidden=$3
status=0
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
    echo "FAIL: readelf shows no library $program needs" >&2
    exit 1
fi
for library in $needed; do
    case $library in
    libQt6Gui.so* | libQt6Widgets.so* | libQt6OpenGL.so*)
        echo "FAIL: $program needs $library" >&2
        status=1
        ;;
    esac
done
# The closure must hold the program itself and the logger's own library, or it read nothing.
for expected in pelidron-logger pelidron_logger; do
    grep -qx "$expected" "$links" || { echo "FAIL: $links does not list $expected" >&2; status=1; }
done
while read -r target; do
    [ -n "$target" ] || continue
    if grep -qxF "$target" "$links"; then
        echo "FAIL: $program links $target, one the logger must not link" >&2
        status=1
    fi
done <"$forbidden"
[ "$status" -eq 0 ] && echo "$program: needs $(echo $needed | tr ' ' ','); links $(wc -l <"$links") targets, none of the window's $(wc -l <"$forbidden")"
exit "$status"
