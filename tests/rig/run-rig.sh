#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real-kernel test rig: boots Debian's kernel in qemu with the virtual board and our HID
# stack inside, runs the scenarios there and reports them. Needs root on a Debian 12 machine
# (it installs what it needs, fetches the kernel package and builds the boot image).
#
# usage: run-rig.sh [--build-dir DIR] [--no-build] [--timeout SECONDS] [--only NAME]
#   --build-dir DIR  where our programs are built and the rig keeps its files (default build-rig/)
#   --no-build       use the programs already built in DIR (as CTest does)
#   --only NAME      run only the scenario run_NAME_scenario of tests/rig/guest (trigger,
#                    lookback, ...), while working on it
# Ends with "N passed, M failed"; exits non-zero when any scenario failed or the machine did
# not come back with its end marker in time.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-rig
do_build=1
limit=600
only=
while [ $# -gt 0 ]; do
    case $1 in
        --build-dir) build=$2; shift 2 ;;
        --no-build) do_build=0; shift ;;
        --timeout) limit=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        *) echo "usage: run-rig.sh [--build-dir DIR] [--no-build] [--timeout SECONDS] [--only NAME]" >&2; exit 2 ;;
    esac
done
case $only in *[!a-z_]*) echo "run-rig.sh: --only takes a scenario's name, such as trigger" >&2; exit 2 ;; esac
build=$(mkdir -p "$build" && cd "$build" && pwd)
work=$build/rig
mkdir -p "$work"

fail_setup() {
    echo "rig: $1" >&2
    echo "0 passed, 1 failed"
    exit 1
}

"$root/scripts/install-deps.sh" || fail_setup "the packages the rig needs are not installed"
if [ "$do_build" -eq 1 ]; then
    "$root/scripts/build.sh" "$build" -DPELIDRON_BUILD_BENCH=OFF >"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log" >&2; fail_setup "build failed (log: $work/build.log)"; }
fi
[ -x "$build/tools/board/pelidron-board" ] || fail_setup "no pelidron-board in $build; build first"

start=$(date +%s%N)
"$here/fetch-kernel.sh" "$work/kernel" || fail_setup "could not fetch and unpack the kernel"
"$here/make-image.sh" "$build" "$work/kernel/out" "$work/initrd.cpio" || fail_setup "could not build the boot image"
prepared=$(date +%s%N)

rm -f "$work/results.txt" "$work/console.log" "$work/files.txt"
# TCG because KVM is not usable on the machines this runs on; the ELF kernel boots through
# its PVH entry point, which skips the BIOS and the kernel's own decompression.
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu max -smp 2 -m 512 \
    -kernel "$work/kernel/out/vmlinux" -initrd "$work/initrd.cpio" \
    -append "console=ttyS0 rdinit=/init panic=-1 quiet loglevel=4${only:+ rig_only=$only}" \
    -nodefaults -display none -no-reboot \
    -serial "file:$work/console.log" -serial "file:$work/results.txt" -serial "file:$work/files.txt" \
    >"$work/qemu.log" 2>&1
qemu_status=$?
finished=$(date +%s%N)

# Files the machine sent for a person to look at (the program's window, say).
if [ -s "$work/files.txt" ]; then
    tr -d '\r' <"$work/files.txt" | awk -v dir="$work" '
        $1 == "FILE" { name = dir "/" $2; command = "base64 -d > \"" name "\""; next }
        $1 == "END" { close(command); print "rig: the machine sent " name; command = ""; next }
        command != "" { print | command }'
fi

passed=0
failed=0
if [ -f "$work/results.txt" ]; then
    while read -r tag status name rest; do
        [ "$tag" = RESULT ] || continue
        echo "rig: $status $name${rest:+ $rest}"
        if [ "$status" = PASS ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    done < <(tr -d '\r' <"$work/results.txt")
fi
if ! tr -d '\r' <"$work/results.txt" 2>/dev/null | grep -qx RIG-END; then
    if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
        echo "rig: FAIL the machine did not finish within $limit s"
    else
        echo "rig: FAIL the machine stopped without its end marker (qemu status $qemu_status)"
    fi
    failed=$((failed + 1))
fi
if [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ]; then
    # What the console says of each failed scenario (from the end of the one before), so that a
    # log cut to its last lines still shows why; then the console's last lines.
    tr -d '\r' <"$work/console.log" 2>/dev/null | awk '
        /^rig: (PASS|FAIL) / {
            if ($2 == "FAIL") {
                print "rig: the console of " $3 ":"
                from = count > 80 ? count - 80 : 0
                for (i = from; i < count; i++) print "  " kept[i]
            }
            count = 0
            next
        }
        { kept[count++] = $0 }'
    echo "rig: last lines of the machine's console ($work/console.log):"
    tail -40 "$work/console.log" || true
fi
echo "rig: image ready in $(((prepared - start) / 1000000)) ms, machine ran $(((finished - prepared) / 1000000)) ms"
[ "$passed" -gt 0 ] || { [ "$failed" -gt 0 ] || failed=1; }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
