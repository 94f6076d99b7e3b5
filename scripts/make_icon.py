#!/usr/bin/env python3
"""Draws the program icon (a disc with a red Z, as the Qt window draws it) into a Windows .ico
with 16, 32 and 48 pixel images: src/ui/win32/zolt_umd.ico. Run again after changing it."""
import math
import struct
import sys


def pixel(size, x, y):
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.5
    d = math.hypot(x - c, y - c)
    if d > r:
        return (0, 0, 0, 0)
    # The Z in the upper left quarter, drawn as three strokes.
    zs = size * 0.55
    zx, zy = x / zs, y / zs
    w = max(0.09, 1.6 / zs)
    in_z = 0.2 <= zx <= 0.8 and 0.2 <= zy <= 0.8 and (
        abs(zy - 0.25) < w or abs(zy - 0.75) < w or abs((zx - 0.2) - (0.8 - zy)) < w * 1.2)
    if in_z:
        return (200, 30, 40, 255)
    if d > r - max(1.0, size / 32.0):
        return (40, 50, 90, 255)
    if d < size * 0.16:
        return (255, 255, 255, 255)
    t = d / r
    a, b, e = (235, 240, 250), (150, 175, 225), (60, 85, 160)
    if t < 0.55:
        k = t / 0.55
        col = tuple(int(a[i] + (b[i] - a[i]) * k) for i in range(3))
    else:
        k = (t - 0.55) / 0.45
        col = tuple(int(b[i] + (e[i] - b[i]) * k) for i in range(3))
    return col + (255,)


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
        rows.append(row)
    xor = b"".join(rows)
    mask_stride = ((size + 31) // 32) * 4
    andmask = b"\0" * (mask_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return header + xor + andmask


def main(out):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/ui/win32/zolt_umd.ico")
