#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Watches an X display's root window (libX11 through ctypes, no other module) and says when
# its picture last changed: polled every 20 ms, the picture's CRC-32 compared with the one
# before, until it stayed the same for --stable seconds (or --timeout passed, or --pid ended).
# Prints "changes=N last_change_s=T first_change_s=T ended=stable|timeout|exited", the times
# from --start (seconds since the epoch, as `date +%s.%N` gives them), and writes the last
# picture to --png.
#   x11_watch.py --start=T [--stable=S] [--timeout=S] [--pid=PID] [--png=FILE]
import ctypes
import os
import struct
import sys
import time
import zlib

args = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
start = float(args["start"])
stable = float(args.get("stable", "3"))
timeout = float(args.get("timeout", "60"))
pid = int(args.get("pid", "0"))
png = args.get("png", "")

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XDestroyImage = None  # a macro in Xlib.h: the image's own function is called instead
x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.c_void_p)]


display = x.XOpenDisplay(None)
if not display:
    sys.exit("x11_watch: cannot open the display")
root = x.XDefaultRootWindow(display)
width, height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
destroy = None


def grab():
    global destroy
    pointer = x.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    image = XImage.from_address(pointer)
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    stride = image.bytes_per_line
    if destroy is None:
        destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(image.destroy_image)
    destroy(pointer)
    return data, stride


def write_png(path, data, stride):
    rows = b"".join(b"\0" + bytes(v for px in range(width)
                                  for v in (data[y * stride + px * 4 + 2],
                                            data[y * stride + px * 4 + 1],
                                            data[y * stride + px * 4]))
                    for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


last_crc, changes, first, last = None, 0, None, None
ended = "timeout"
data, stride = grab()
while True:
    now = time.time()
    crc = zlib.crc32(data)
    if crc != last_crc:
        if last_crc is not None:
            changes += 1
            last = now - start
            first = first if first is not None else last
        last_crc = crc
        last_seen = now
    if last is not None and now - last_seen >= stable:
        ended = "stable"
        break
    if now - start >= timeout:
        break
    if pid and not os.path.exists(f"/proc/{pid}"):
        ended = "exited"
        break
    time.sleep(0.02)
    data, stride = grab()
if png:
    write_png(png, data, stride)
print(f"changes={changes} first_change_s={first if first is not None else -1:.3f} "
      f"last_change_s={last if last is not None else -1:.3f} ended={ended}")
