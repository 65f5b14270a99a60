#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_deb.sh BUILD_DIR SOURCE_DIR SCRATCH VERSION WITH_BOARD CLOSE_WINDOW PRINT_DIAGNOSTIC
# Builds the .deb with CPack and checks it: lintian finds no error or warning, its maintainer is
# the configured one, its dependencies come from the linked libraries, it unpacks into a fresh
# root with every file where it belongs (manual pages, changelog and copyright among them) and
# nothing outside /usr, its postinst is harmless without udev, and the unpacked program starts
# and closes cleanly.
set -u
build=$1 source=$2 scratch=$3 version=$4 with_board=$5 x11_window=$6 print_diagnostic=$7
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$here/layout.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$scratch/out/pelidron_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$scratch/out")"

# Debian's package checker: any error or warning fails; the informational tags are printed too.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
status=$?
report=$(grep -v 'running with root privileges' "$scratch/lintian.log")
[ "$status" = 0 ] || { echo "$report"; fail "lintian rejects $(basename "$deb") (status $status)"; }
echo "ok: lintian reports no error and no warning${report:+; its notes:}"
[ -z "$report" ] || echo "$report"
contact=$(sed -n 's/^PELIDRON_PACKAGE_CONTACT:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$contact" ] ||
    fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', PELIDRON_PACKAGE_CONTACT is '$contact'"

[ "$(dpkg-deb -f "$deb" Package)" = pelidron ] || fail "Package is not pelidron"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
# Names only: the version bounds are dpkg-shlibdeps' business.
names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libhidapi-hidraw0 libudev1 \
    fonts-dejavu-core; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
echo "ok: Depends: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] ||
    fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not qt6-wayland"
echo "ok: Recommends: qt6-wayland"

# Only the logger's defaults file lies outside /usr, and it is a conffile.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' |
    grep -Ev '^\./((usr/.*)?|etc/|etc/default/|etc/default/pelidron-logger)$')
[ -z "$outside" ] || fail "files outside /usr: $outside"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
check_layout "$root/usr" "$source" "$version" "$with_board" /usr
file -b "$root/usr/bin/pelidron" | grep -q ', stripped' || fail "the packaged program is not stripped"

dpkg-deb -e "$deb" "$scratch/control"
[ "$(cat "$scratch/control/conffiles" 2>/dev/null)" = /etc/default/pelidron-logger ] ||
    fail "conffiles is not /etc/default/pelidron-logger: $(cat "$scratch/control/conffiles" 2>&1)"
for script in postinst postrm; do
    [ "$(stat -c %a "$scratch/control/$script")" = 755 ] || fail "$script is not mode 755"
done
# A udevadm and a systemd-sysusers on PATH that only record their calls, so the scripts never
# touch this machine's udev or users.
mkdir -p "$scratch/fake"
for tool in udevadm systemd-sysusers; do
    printf '#!/bin/sh\necho "$*" >>"%s/%s.calls"\n' "$scratch" "$tool" >"$scratch/fake/$tool"
    chmod 755 "$scratch/fake/$tool"
done
PATH=$scratch/fake:$PATH sh "$scratch/control/postinst" configure || fail "postinst configure failed"
PATH=$scratch/fake:$PATH sh "$scratch/control/postrm" remove || fail "postrm remove failed"
if [ -S /run/udev/control ]; then
    grep -qx 'control --reload-rules' "$scratch/udevadm.calls" && grep -q '^trigger' "$scratch/udevadm.calls" ||
        fail "with udev running, postinst did not reload and trigger: $(cat "$scratch/udevadm.calls" 2>/dev/null)"
    echo "ok: with udev running the scripts called: $(tr '\n' ';' <"$scratch/udevadm.calls")"
else
    [ ! -e "$scratch/udevadm.calls" ] || fail "without udev the scripts still called udevadm: $(cat "$scratch/udevadm.calls")"
    echo "ok: without udev the scripts do nothing and succeed"
fi
[ "$(cat "$scratch/systemd-sysusers.calls" 2>/dev/null)" = pelidron.conf ] ||
    fail "postinst did not make the logger's user with systemd-sysusers pelidron.conf"
echo "ok: postinst makes the logger's user (systemd-sysusers pelidron.conf) and enables nothing"

# The package installs under /usr whatever prefix the build was configured with; the program
# must still name the rule it was packaged with.
cp "$print_diagnostic" "$root/usr/bin/"
line=$("$root/usr/bin/$(basename "$print_diagnostic")")
rm "$root/usr/bin/$(basename "$print_diagnostic")"
case $line in *"$root/usr/lib/udev/rules.d/70-pelidron.rules"*) ;;
    *) fail "the packaged program's permission line does not name its rule: $line" ;;
esac

"$here/run_and_close.sh" "$root/usr/bin/pelidron" "$x11_window" "MIRVOK 18F2550 PELIDRON" || exit 1
rm -rf "$scratch"
