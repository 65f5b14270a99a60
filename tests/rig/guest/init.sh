#!/bin/busybox sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The rig's init (PID 1 in the virtual machine): brings up the kernel's HID stack and udev,
# runs the scenarios, writes their results to the second serial port and powers off.
/bin/busybox --install -s /bin
export PATH=/rig/bin:/bin:/sbin:/usr/bin:/usr/sbin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs run /run
mount -t tmpfs tmp /tmp
chmod 1777 /tmp

results=/dev/ttyS1
stty -F "$results" raw -echo 2>/dev/null
stty -F /dev/ttyS2 raw -echo 2>/dev/null

# hidraw is built into Debian's kernel; hid-generic is what binds the board and makes the node.
for module in hid uhid hid-generic; do
    insmod "/modules/$module.ko" || echo "rig: insmod $module failed"
done
mkdir -p /run/udev
/lib/systemd/systemd-udevd --daemon
udevadm settle --timeout=10

. /rig/scenarios.sh
run_scenarios

echo "RIG-END" >"$results"
sync
poweroff -f
