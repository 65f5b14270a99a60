#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the rig's boot image: an uncompressed initramfs (the kernel unpacks it faster under
# emulation than it could decompress one) with busybox as init, systemd-udevd with the board's
# udev rule, the HID modules, and our programs with the shared libraries ldd lists for them.
# usage: make-image.sh BUILD_DIR KERNEL_OUT_DIR IMAGE_FILE
set -euo pipefail
build=${1:?usage: make-image.sh BUILD_DIR KERNEL_OUT_DIR IMAGE_FILE}
kernel=${2:?}
image=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

tree=$(mktemp -d "${image}.tree.XXXXXX")
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{bin,sbin,etc,dev,proc,sys,run,tmp,root,home/rig,modules,rig,lib/systemd}
mkdir -p "$tree"/usr/{bin,sbin,lib} "$tree/etc/udev/rules.d"
chmod 755 "$tree"
chmod 1777 "$tree/tmp"

# Copies a file to the same path in the image, symlinks resolved.
add_file() {
    local file=$1
    [ -e "$tree$file" ] || install -D -m "$(stat -c %a "$(readlink -f "$file")")" "$(readlink -f "$file")" "$tree$file"
}

# Copies a program or library and every shared library it needs.
add_binary() {
    local file=$1 lib
    add_file "$file"
    for lib in $(ldd "$file" 2>/dev/null | grep -o '/[^ ]*' || true); do
        add_file "$lib"
    done
}

# Copies one of our programs from the build tree to /rig/bin, without its debug information
# (a third of the image otherwise).
add_ours() {
    local file=$1
    install -D -m 755 "$file" "$tree/rig/bin/$(basename "$file")"
    strip --strip-debug "$tree/rig/bin/$(basename "$file")"
    for lib in $(ldd "$file" 2>/dev/null | grep -o '/[^ ]*' || true); do
        add_file "$lib"
    done
}

install -m 755 "$(command -v busybox)" "$tree/bin/busybox"
udevadm=$(readlink -f "$(command -v udevadm)")
add_binary "$udevadm"
# udevadm is systemd-udevd too, told apart by the name it is started under.
[ "$udevadm" = /bin/udevadm ] || ln -sf "$udevadm" "$tree/bin/udevadm"
ln -sf "$udevadm" "$tree/lib/systemd/systemd-udevd"
install -m 644 "$root/packaging/70-pelidron.rules" "$tree/etc/udev/rules.d/70-pelidron.rules"
cp "$kernel"/*.ko "$tree/modules/"

add_ours "$build/tools/board/pelidron-board"
add_ours "$build/tests/x11/x11-window"
add_ours "$build/tests/x11/x11-desktop"
for program in "$build"/tests/rig/rig-*; do
    [ -x "$program" ] && [ -f "$program" ] && add_ours "$program"
done

# The whole program under Xvfb: the X server with its keyboard compiler and data, Qt's xcb
# platform plugin (loaded at run time, so ldd of the program does not list it), fontconfig and
# the two DejaVu faces the window's labels use.
if [ -x "$build/app/pelidron" ]; then
    add_ours "$build/app/pelidron"
    add_binary "$(command -v Xvfb)"
    add_binary "$(command -v xkbcomp)"
    mkdir -p "$tree/usr/share/X11" "$tree/var/lib/xkb"
    cp -a /usr/share/X11/xkb "$tree/usr/share/X11/"
    qt_plugins=$(find /usr/lib -path '*qt6/plugins/platforms/libqxcb.so' | head -1)
    add_binary "$qt_plugins"
    cp -a /etc/fonts "$tree/etc/"
    for face in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
        add_file "/usr/share/fonts/truetype/dejavu/$face"
    done
fi

# The headless logger, run as the user its service runs as: one in the group plugdev, which the
# udev rule gives the board's node (rig is not in it).
[ -x "$build/logger/pelidron-logger" ] && add_ours "$build/logger/pelidron-logger"
# The broker it publishes to in the machine, and the client that checks what came.
for program in mosquitto mosquitto_sub; do
    command -v "$program" >/dev/null && add_binary "$(command -v "$program")"
done

cat >"$tree/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/sh
rig:x:1000:1000:ordinary user:/home/rig:/bin/sh
pelidron:x:1001:1001:Pelidron logger:/home/pelidron:/bin/sh
PASSWD
cat >"$tree/etc/group" <<'GROUP'
root:x:0:
plugdev:x:46:pelidron
rig:x:1000:
pelidron:x:1001:
GROUP
chown 1000:1000 "$tree/home/rig"
mkdir -p "$tree/home/pelidron"
chown 1001:1001 "$tree/home/pelidron"

install -m 755 "$here/guest/init.sh" "$tree/init"
cp "$here"/guest/*.sh "$tree/rig/"

(cd "$tree" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet) >"$image.new"
mv "$image.new" "$image"
