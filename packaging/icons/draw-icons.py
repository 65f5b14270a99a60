#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's icon as 4-bit indexed PNGs in the 16-colour Windows palette.

pelidron-16.png and pelidron-32.png are drawn pixel by pixel at their own size; pelidron-256.png
is the 32 x 32 picture enlarged 8 times, for desktops that want a large icon. Standard library
only, so it runs anywhere: python3 packaging/icons/draw-icons.py
"""
import math
import os
import struct
import zlib

PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
NAVY, SILVER, GRAY, RED, BLUE, WHITE = 4, 7, 8, 9, 12, 15


def draw(size):
    """The picture: a window with two chart bands split by red lines, a trace in each, and a
    slider strip at the bottom. Coordinates scale with the size."""
    s = size / 32
    px = [[WHITE] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(size, y1)):
            for x in range(max(0, x0), min(size, x1)):
                px[y][x] = colour

    frame = max(1, round(2 * s))
    fill(0, 0, size, size, NAVY)
    fill(frame, frame, size - frame, size - frame, WHITE)
    lines = [round(y * s) for y in (4, 15, 26)]
    for y in lines:
        fill(frame, y, size - frame, y + 1, RED)
    # Traces: two periods in the upper band, a slower wave in the lower one.
    thick = max(1, round(2 * s))
    for band, (top, bottom) in enumerate(zip(lines, lines[1:])):
        mid, amp = (top + bottom) / 2, (bottom - top - 2 * thick) / 2
        prev = None
        for x in range(frame, size - frame):
            t = (x - frame) / (size - 2 * frame)
            v = math.sin(t * 2 * math.pi * 2) if band == 0 else math.sin(t * 2 * math.pi * 1.25 + 1)
            y = round(mid - amp * v)
            lo, hi = (y, y) if prev is None else (min(y, prev), max(y, prev))
            fill(x, lo - thick // 2, x + 1, hi + thick - thick // 2, BLUE)
            prev = y
    # Slider strip: silver track with a navy knob.
    track = lines[-1] + max(1, round(2 * s))
    fill(frame, track, size - frame, size - frame, SILVER)
    groove = (track + size - frame) // 2
    fill(frame + 1, groove, size - frame - 1, groove + 1, GRAY)
    knob = round(20 * s)
    fill(knob, track, knob + max(1, round(3 * s)), size - frame, NAVY)
    return px


def enlarge(px, factor):
    return [[c for c in row for _ in range(factor)] for row in px for _ in range(factor)]


def write_png(path, px):
    h, w = len(px), len(px[0])
    raw = bytearray()
    for row in px:
        raw.append(0)
        padded = row + [0] * (len(row) % 2)
        raw.extend((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(
            ">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", bytes(c for rgb in PALETTE for c in rgb))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "pelidron-16.png"), draw(16))
    icon32 = draw(32)
    write_png(os.path.join(here, "pelidron-32.png"), icon32)
    write_png(os.path.join(here, "pelidron-256.png"), enlarge(icon32, 8))
