#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches Debian's current amd64 kernel package into DIR (kept there between runs) and leaves in
# DIR/out: vmlinux (the ELF image that qemu boots directly, without a BIOS) and the three HID
# modules the rig loads. The machine's own /boot and /lib/modules are not touched.
set -euo pipefail
dir=${1:?usage: fetch-kernel.sh DIR}
mkdir -p "$dir"
cd "$dir"
out=$dir/out
if [ -s "$out/vmlinux" ] && [ -s "$out/hid-generic.ko" ]; then
    exit 0
fi

# linux-image-amd64 only depends on the versioned package that holds the kernel.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}
package=$(kernel_package)
if [ -z "$package" ]; then
    apt-get update -qq >/dev/null
    package=$(kernel_package)
fi
if [ -z "$package" ]; then
    echo "fetch-kernel: apt knows no linux-image-amd64 package" >&2
    exit 1
fi
if ! ls "$package"_*.deb >/dev/null 2>&1; then
    # As root, apt would warn that its download user cannot write here; that is harmless.
    apt-get download -q -o APT::Sandbox::User=root "$package" >/dev/null
fi
deb=$(ls "$package"_*.deb | head -1)

rm -rf unpacked "$out"
mkdir -p unpacked "$out"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C unpacked --wildcards './boot/vmlinuz-*' \
    './lib/modules/*/kernel/drivers/hid/hid.ko*' './lib/modules/*/kernel/drivers/hid/uhid.ko*' \
    './lib/modules/*/kernel/drivers/hid/hid-generic.ko*'
vmlinuz=$(ls unpacked/boot/vmlinuz-* | head -1)

# The vmlinuz is a small loader followed by the compressed ELF kernel; find the compressed
# stream by its magic number and unpack only that stream.
unpack_kernel() {
    local magic=$1 tool=$2 offset
    offset=$(LC_ALL=C grep -aboP -m1 "$magic" "$vmlinuz" | head -1 | cut -d: -f1) || return 1
    [ -n "$offset" ] || return 1
    tail -c +$((offset + 1)) "$vmlinuz" | $tool >"$out/vmlinux" 2>/dev/null || true
    [ "$(head -c 4 "$out/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ]
}
unpack_kernel '\xfd7zXZ\x00' 'xz -dc --single-stream' ||
    unpack_kernel '\x28\xb5\x2f\xfd' 'zstd -dcq' ||
    unpack_kernel '\x1f\x8b\x08' 'gzip -dc' || {
    echo "fetch-kernel: found no ELF kernel inside $vmlinuz" >&2
    exit 1
}

for module in hid uhid hid-generic; do
    file=$(find unpacked/lib/modules -name "$module.ko*" | head -1)
    case "$file" in
        *.ko.xz) xz -dc "$file" >"$out/$module.ko" ;;
        *.ko.zst) zstd -dcq "$file" >"$out/$module.ko" ;;
        *) cp "$file" "$out/$module.ko" ;;
    esac
done
echo "$package" >"$out/package"
rm -rf unpacked
