#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages listed in scripts/packages.txt (needs root).
# On failure it names every package that could not be installed. Lines `bench: NAME` are for
# benchmarks only (a program measured beside ours) and are installed with --bench alone.
#   scripts/install-deps.sh [--bench]
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = --bench ]; then
    mapfile -t packages < <(grep -v -E '^\s*(#|$)' "$here/packages.txt" | sed 's/^bench: *//')
else
    mapfile -t packages < <(grep -v -E '^\s*(#|$)|^bench:' "$here/packages.txt")
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq || echo "install-deps: apt-get update failed; trying with the package lists at hand" >&2
if ! apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/tmp/pelidron-apt.log 2>&1; then
    failed=()
    for p in "${missing[@]}"; do
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$p" >>/tmp/pelidron-apt.log 2>&1 || failed+=("$p")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "install-deps: could not install these Debian packages: ${failed[*]} (log: /tmp/pelidron-apt.log)" >&2
        exit 1
    fi
fi
