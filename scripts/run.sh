#!/usr/bin/env bash
# Installs what is needed, builds and starts the program.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/build/app/pelidron"
