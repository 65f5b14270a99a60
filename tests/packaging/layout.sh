# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the install tests: check_layout PREFIX SOURCE_DIR VERSION WITH_BOARD INSTALLED_PREFIX
# checks that the files of an installation lie under PREFIX (the staged copy of
# INSTALLED_PREFIX) as a desktop, udev and systemd expect them, and nothing else. Sourced; calls
# fail (defined by the caller) on the first problem.

check_layout() {
    local prefix=$1 source=$2 version=$3 with_board=$4 installed_prefix=$5
    local app_id=org.mirvok.pelidron
    local -a expected=(
        bin/pelidron
        bin/pelidron-logger
        share/man/man1/pelidron-logger.1.gz
        lib/systemd/system/pelidron-logger.service
        lib/sysusers.d/pelidron.conf
        # 70-: before 73-seat-late.rules, which turns the uaccess tag into access.
        lib/udev/rules.d/70-pelidron.rules
        share/applications/$app_id.desktop
        share/metainfo/$app_id.metainfo.xml
        share/icons/hicolor/16x16/apps/pelidron.png
        share/icons/hicolor/32x32/apps/pelidron.png
        share/man/man1/pelidron.1.gz
        share/man/tr/man1/pelidron.1.gz
        share/man/tr/man1/pelidron-logger.1.gz
        share/doc/pelidron/copyright
        share/doc/pelidron/changelog.gz
        share/pelidron/recording-example.csv
    )
    [ "$with_board" = 1 ] && expected+=(bin/pelidron-board share/man/man1/pelidron-board.1.gz)
    # The logger's defaults: /etc for a prefix of /usr (outside it, checked by the caller).
    [ "$installed_prefix" = /usr ] || expected+=(etc/default/pelidron-logger)
    if [ -e "$prefix/share/icons/hicolor/scalable/apps/pelidron.svg" ]; then
        expected+=(share/icons/hicolor/scalable/apps/pelidron.svg)
    else
        expected+=(share/icons/hicolor/256x256/apps/pelidron.png)
    fi

    local file
    for file in "${expected[@]}"; do
        [ -f "$prefix/$file" ] || fail "$file is not installed under $prefix"
    done
    local extra
    extra=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort |
        comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
    [ -z "$extra" ] || fail "unexpected files under $prefix: $extra"

    local mode
    for file in "${expected[@]}"; do
        case $file in bin/*) mode=755 ;; *) mode=644 ;; esac
        [ "$(stat -c %a "$prefix/$file")" = "$mode" ] || fail "$file is not mode $mode"
    done

    local rule=$prefix/lib/udev/rules.d/70-pelidron.rules
    cmp -s "$rule" "$source/packaging/70-pelidron.rules" || fail "installed rule differs from the source"
    grep -q 'TAG+="uaccess"' "$rule" || fail "the rule does not tag uaccess"
    [ "$(grep -c 'TAG+="uaccess", GROUP="plugdev", MODE="0660"' "$rule")" = 2 ] ||
        fail "the rule does not give both boards' nodes to the group plugdev beside uaccess"
    check_logger_unit "$prefix" "$installed_prefix"

    local desktop=$prefix/share/applications/$app_id.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$prefix/bin/$exec" ] || fail "Exec=$exec is not an installed program"
    [ "$icon" = pelidron ] || fail "Icon=$icon does not name the installed icon"
    grep -q '^Categories=.*Science;.*Electronics;' "$desktop" || fail "Categories lack Science;Electronics"

    local size
    for size in 16 32 256; do
        file=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
        [ -e "$file" ] || continue
        file -b "$file" | grep -q "^PNG image data, $size x $size," ||
            fail "$file is not a ${size}x$size PNG: $(file -b "$file")"
    done
    file=$prefix/share/icons/hicolor/scalable/apps/$icon.svg
    if [ -e "$file" ]; then
        file -b "$file" | grep -q "SVG" || fail "$file is not SVG: $(file -b "$file")"
    fi

    local metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $app_id.desktop"
    # The newest release comes first and must be the version being built.
    local released
    released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
    [ "$released" = "$version" ] || fail "the metainfo's newest release is $released, the program is $version"
    check_documents "$prefix" "$version" "$with_board"
    echo "ok: the files under $prefix are where they belong"
}

# The logger's unit under PREFIX (staged INSTALLED_PREFIX) names the installed program and
# defaults file, and systemd-analyze verify finds nothing wrong with it: its paths are those of
# the staged copy for that, the manual page its Documentation= names among the staged ones.
check_logger_unit() {
    local prefix=$1 installed_prefix=$2
    local root=${prefix%"$installed_prefix"} etc=$installed_prefix/etc
    [ "$installed_prefix" = /usr ] && etc=/etc
    local unit=$prefix/lib/systemd/system/pelidron-logger.service
    grep -qx "ExecStart=$installed_prefix/bin/pelidron-logger \$PELIDRON_LOGGER_OPTIONS" "$unit" ||
        fail "the unit's ExecStart is not $installed_prefix/bin/pelidron-logger: $(grep ExecStart= "$unit")"
    grep -qx "EnvironmentFile=-$etc/default/pelidron-logger" "$unit" ||
        fail "the unit does not read $etc/default/pelidron-logger: $(grep EnvironmentFile= "$unit")"
    [ -f "$root$etc/default/pelidron-logger" ] || fail "$etc/default/pelidron-logger is not installed"
    grep -q '^PELIDRON_LOGGER_OPTIONS="--rotate-every 1h"$' "$root$etc/default/pelidron-logger" ||
        fail "the defaults file does not rotate every hour"
    grep -qx 'u pelidron - "Pelidron logger" /var/lib/pelidron' "$prefix/lib/sysusers.d/pelidron.conf" ||
        fail "sysusers.d/pelidron.conf does not make the user pelidron"
    local check
    check=$(mktemp -d)
    sed "s|=\(-\?\)$installed_prefix/|=\1$prefix/|; s|=-/etc/|=-$root/etc/|" "$unit" >"$check/pelidron-logger.service"
    local verified
    verified=$(MANPATH=$prefix/share/man systemd-analyze verify "$check/pelidron-logger.service" 2>&1)
    local status=$?
    rm -rf "$check"
    [ "$status" = 0 ] && [ -z "$verified" ] || fail "systemd-analyze verify on the unit: $verified"
    echo "ok: systemd-analyze verify finds nothing in pelidron-logger.service"
    # The reader's priority: SCHED_FIFO 1 by the process's own right, and the one call it takes;
    # the sandbox rated no worse than 1.4 ("OK") for it.
    grep -qx 'LimitRTPRIO=1' "$unit" || fail "the unit does not grant the reader SCHED_FIFO 1"
    ! grep -qx 'RestrictRealtime=yes' "$unit" || fail "the unit refuses the reader real time"
    grep -qx 'SystemCallFilter=sched_setscheduler' "$unit" ||
        fail "the unit's system-call filter takes the reader's priority away"
    local rated
    rated=$(systemd-analyze security --offline=yes --threshold=14 "$unit" 2>&1) ||
        fail "systemd-analyze security rates the unit above 1.4: $(echo "$rated" | tail -1)"
    echo "ok: the unit grants the reader's priority, $(echo "$rated" | tail -1)"
}

# The manual pages, the changelog and the copyright file under PREFIX.
check_documents() {
    local prefix=$1 version=$2 with_board=$3
    local -a pages=(pelidron pelidron-logger)
    [ "$with_board" = 1 ] && pages+=(pelidron-board)
    # Programs whose --help lists their options.
    local -a option_pages=(pelidron pelidron-board pelidron-logger)
    local page file warnings
    for page in "${pages[@]}"; do
        file=$prefix/share/man/man1/$page.1.gz
        gzip -t "$file" || fail "$file is not gzip"
        # As lintian reads a page: groff's warnings and man's own, with the output thrown away.
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man --warnings on $file: $warnings"
        zcat "$file" | grep -q "^\.TH [^ ]* 1 [0-9-]* \"pelidron $version\"" ||
            fail "$file is not the page of pelidron $version: $(zcat "$file" | grep -m1 '^\.TH')"
    done
    # The OPTIONS section of a page and the program's --help name the same options.
    local listed described
    for page in "${option_pages[@]}"; do
        [[ " ${pages[*]} " == *" $page "* ]] || continue
        listed=$(QT_QPA_PLATFORM=offscreen timeout 20 "$prefix/bin/$page" --help 2>&1 |
            grep -oE -- '--[a-z][a-z-]+' | sort -u)
        [ -n "$listed" ] || fail "$page --help names no options"
        described=$(zcat "$prefix/share/man/man1/$page.1.gz" | sed -n '/^\.SH OPTIONS/,/^\.SH /p' |
            grep -oE -- '\\-\\-[a-z][a-z\\-]*' | sed 's/\\//g; s/-$//' | sort -u)
        [ "$listed" = "$described" ] || fail "the options in $page.1 and in $page --help differ:
$(diff <(echo "$described") <(echo "$listed") | grep '^[<>]' | sed 's/^</  only in the page:/; s/^>/  only in --help:/')"
    done
    # The Turkish pages (man/tr/man1), whose SEÇENEKLER are those of --lang tr --help.
    local -a turkish=(pelidron pelidron-logger)
    for page in "${turkish[@]}"; do
        file=$prefix/share/man/tr/man1/$page.1.gz
        gzip -t "$file" || fail "$file is not gzip"
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man --warnings on $file: $warnings"
        zcat "$file" | grep -q "^\.TH [^ ]* 1 [0-9-]* \"pelidron $version\"" ||
            fail "$file is not the page of pelidron $version: $(zcat "$file" | grep -m1 '^\.TH')"
        listed=$(QT_QPA_PLATFORM=offscreen timeout 20 "$prefix/bin/$page" --lang tr --help 2>&1 |
            grep -oE -- '--[a-z][a-z-]+' | sort -u)
        described=$(zcat "$file" | sed -n '/^\.SH SEÇENEKLER/,/^\.SH /p' |
            grep -oE -- '\\-\\-[a-z][a-z\\-]*' | sed 's/\\//g; s/-$//' | sort -u)
        [ "$listed" = "$described" ] || fail "the options in tr/$page.1 and in $page --lang tr --help differ:
$(diff <(echo "$described") <(echo "$listed") | grep '^[<>]' | sed 's/^</  only in the page:/; s/^>/  only in --help:/')"
        LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q 'SEÇENEKLER' ||
            fail "man -l $file shows no SEÇENEKLER"
    done
    echo "ok: man --warnings reports nothing on the pages of ${pages[*]} and the Turkish ${turkish[*]}"

    local changelog=$prefix/share/doc/pelidron/changelog.gz
    gzip -t "$changelog" || fail "$changelog is not gzip"
    zcat "$changelog" | head -n1 | grep -q "^pelidron ($version) " ||
        fail "the changelog's newest entry is not $version: $(zcat "$changelog" | head -n1)"
    local copyright=$prefix/share/doc/pelidron/copyright
    head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$copyright is not in the machine-readable format"
    grep -qx 'License: GPL-3+' "$copyright" || fail "$copyright does not name GPL-3+"
}
