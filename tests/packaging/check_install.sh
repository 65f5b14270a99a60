#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_install.sh BUILD_DIR SOURCE_DIR SCRATCH VERSION WITH_BOARD CLOSE_WINDOW PRINT_DIAGNOSTIC PREFIX
# `cmake --install` of the configured PREFIX, staged under a scratch root (DESTDIR, so nothing
# lands on this machine even for an absolute destination): every file where it belongs, the
# permission line of an installed program names the installed rule, and the installed program
# starts and closes cleanly.
set -u
build=$1 source=$2 scratch=$3 version=$4 with_board=$5 x11_window=$6 print_diagnostic=$7
configured_prefix=$8
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$here/layout.sh"

rm -rf "$scratch"
root=$scratch/root
prefix=$root$configured_prefix
DESTDIR=$root cmake --install "$build" >"$scratch.log" 2>&1 || { cat "$scratch.log"; fail "cmake --install"; }
outside=$(find "$root" -type f -not -path "$prefix/*")
[ -z "$outside" ] || fail "installed outside $configured_prefix: $outside"
check_layout "$prefix" "$source" "$version" "$with_board" "$configured_prefix"

# From the build tree the rule is not installed: the line says how to install it from the source.
line=$("$print_diagnostic")
case $line in *"not installed"*"install -m 644 $source/packaging/70-pelidron.rules /etc/udev/rules.d/"*) ;;
    *) fail "from the build tree the permission line does not say how to install the rule: $line" ;;
esac
# Installed, the same binary names the rule that `cmake --install` put beside it.
cp "$print_diagnostic" "$prefix/bin/"
line=$("$prefix/bin/$(basename "$print_diagnostic")")
rm "$prefix/bin/$(basename "$print_diagnostic")"
case $line in *"$prefix/lib/udev/rules.d/70-pelidron.rules"*) ;;
    *) fail "an installed program's permission line does not name $prefix/lib/udev/rules.d/70-pelidron.rules: $line" ;;
esac
echo "ok: the permission line names the installed rule: $line"

"$here/run_and_close.sh" "$prefix/bin/pelidron" "$x11_window" "MIRVOK 18F2550 PELIDRON" || exit 1
rm -rf "$scratch" "$scratch.log"
