#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the whole suite through CTest, then the
# HID library's tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")
"$root/scripts/build.sh" "$root/build-sanitize" -DPELIDRON_SANITIZE=ON -DPELIDRON_BUILD_BENCH=OFF
(cd "$root/build-sanitize" && ctest --output-on-failure -L hid -j"$(nproc)")
