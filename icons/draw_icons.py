#!/usr/bin/env python3
"""Draws the program's icons: a white shield with a check mark cut out, on transparent.

Writes window-32.png and window-32.rgba (the 32x32 window icon the build embeds) and
icon-<N>.png for the Windows icon group. Deterministic; rerun after changing the shape.
"""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SAMPLES = 8  # per axis, for anti-aliasing


def in_shield(x, y):
    top, shoulder, tip, half = 0.10, 0.48, 0.92, 0.34
    if y < top or y > tip:
        return False
    if y <= shoulder:
        return abs(x - 0.5) <= half
    t = (y - shoulder) / (tip - shoulder)
    return abs(x - 0.5) <= half * (1.0 - t ** 1.6) ** 0.75


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2


def in_check(x, y):
    p, q, r = (0.32, 0.50), (0.45, 0.64), (0.69, 0.36)
    return near_segment(x, y, p, q, 0.10) or near_segment(x, y, q, r, 0.10)


def render(size):
    rgba = bytearray()
    for py in range(size):
        for px in range(size):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if in_shield(x, y) and not in_check(x, y):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            rgba += bytes((255, 255, 255, alpha)) if alpha else bytes(4)
    return bytes(rgba)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def main():
    window = render(32)
    (HERE / "window-32.rgba").write_bytes(window)
    (HERE / "window-32.png").write_bytes(png(32, window))
    for size in (32, 16, 24, 48, 64, 256):  # the icon group's order
        (HERE / f"icon-{size}.png").write_bytes(png(size, window if size == 32 else render(size)))


if __name__ == "__main__":
    main()
