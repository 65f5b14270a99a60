#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds, and runs every test: the whole suite through CTest, then the
# HID library's tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")
# Only the HID tests are built with the sanitizers; the rest of the tree has no use for them.
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DPELIDRON_SANITIZE=ON -DPELIDRON_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$(nproc)" --target hid_library_test device_handlers_test window_hook_test
(cd "$root/build-sanitize" && ctest --output-on-failure -L hid -j"$(nproc)")
