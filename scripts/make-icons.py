#!/usr/bin/env python3
"""Draws the product logo and icon (a quill over a rounded stone) as PNG files, without outside libraries."""
import math
import struct
import sys
import zlib


def png(path, size, pixel):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x / size, y / size))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def pixel(u, v):
    # Rounded square background with a diagonal gradient.
    r = 0.18
    dx = max(abs(u - 0.5) - (0.5 - r), 0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0)
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    color = mix((47, 111, 222), (32, 60, 140), (u + v) / 2)
    # The stone: an ellipse in the lower part.
    if ((u - 0.5) / 0.30) ** 2 + ((v - 0.68) / 0.16) ** 2 <= 1:
        color = mix((232, 236, 244), (190, 198, 214), v)
    # The quill: a slim leaf shape along the diagonal from the stone upwards.
    t = (u - 0.34) * 0.7071 + (0.72 - v) * 0.7071
    n = (u - 0.34) * 0.7071 - (0.72 - v) * 0.7071
    if 0 <= t <= 0.62:
        width = 0.09 * math.sin(math.pi * min(t / 0.62, 1.0)) ** 0.8
        if abs(n) <= width:
            color = (255, 255, 255) if abs(n) > 0.008 else (200, 210, 235)
    return color + (255,)


out = sys.argv[1]
png(f"{out}/quill-stone-logo.png", 256, pixel)
png(f"{out}/quill-stone-icon.png", 64, pixel)
