#!/usr/bin/env python3
"""Draws Quondrel's 32 x 32 program icon: a disc with an arrow leaving it (a DVD becoming a file).

Usage: make_icon.py OUT.png   (standard library only; 4 x 4 supersampled for smooth edges)
"""
import math
import struct
import sys
import zlib

SIZE, SS = 32, 4


def disc_colour(x, y):
    """Colour of the disc at (x, y) in icon pixels, or None outside it."""
    cx = cy = 14.0
    r = math.hypot(x - cx, y - cy)
    if r > 13.0 or r < 2.2:
        return None
    if r < 4.5:                                   # clear hub ring
        return (200, 208, 220, 255)
    # A rainbow sheen that turns with the angle, over a silver-blue base.
    a = math.atan2(y - cy, x - cx)
    sheen = 0.5 + 0.5 * math.cos(2 * a + 0.6)
    base = (70, 110, 190)
    tint = (150, 205, 255)
    c = [int(b + (t - b) * sheen) for b, t in zip(base, tint)]
    if r > 12.0:                                  # dark rim
        c = [int(v * 0.55) for v in c]
    return (*c, 255)


def arrow_colour(x, y):
    """An orange arrow pointing down-right in the lower right corner."""
    # Shaft: a band along the diagonal from (18, 18) to (25, 25).
    u = ((x - 18) + (y - 18)) / math.sqrt(2)      # along the diagonal
    v = ((x - 18) - (y - 18)) / math.sqrt(2)      # across it
    inside = (0 <= u <= 9.5 and abs(v) <= 1.9)
    # Head: a triangle whose tip is at (30.5, 30.5).
    tu = ((30.5 - x) + (30.5 - y)) / math.sqrt(2)  # distance back from the tip
    if 0 <= tu <= 8.0 and abs(v) <= tu * 0.7:
        inside = True
    if not inside:
        return None
    return (245, 140, 20, 255)


def pixel(x, y):
    for f in (arrow_colour, disc_colour):
        c = f(x, y)
        if c:
            return c
    return (0, 0, 0, 0)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])                      # PNG filter type 0
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = pixel(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                              round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(data):
    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
            chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(png(render()))
