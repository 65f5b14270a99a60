# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the install tests: check_layout PREFIX SOURCE_DIR VERSION WITH_BOARD checks that the
# files of an installation lie under PREFIX as a desktop and udev expect them, and nothing else.
# Sourced; calls fail (defined by the caller) on the first problem.

check_layout() {
    local prefix=$1 source=$2 version=$3 with_board=$4
    local app_id=org.mirvok.pelidron
    local -a expected=(
        bin/pelidron
        # 70-: before 73-seat-late.rules, which turns the uaccess tag into access.
        lib/udev/rules.d/70-pelidron.rules
        share/applications/$app_id.desktop
        share/metainfo/$app_id.metainfo.xml
        share/icons/hicolor/16x16/apps/pelidron.png
        share/icons/hicolor/32x32/apps/pelidron.png
    )
    [ "$with_board" = 1 ] && expected+=(bin/pelidron-board)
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
    echo "ok: the files under $prefix are where they belong"
}
