#!/usr/bin/env python3
"""Draws the window icon: a face terminal (a device with a camera and a screen
showing a face) on a stand. Writes lib/resources/brinmoor.png as 183x169 8-bit
RGBA with an sRGB chunk, and lib/resources/brinmoor.ico, the program's icon in
Windows Explorer (the drawing centred on squares of 256, 48, 32 and 16 pixels,
each stored as PNG), using only zlib and struct so the output is the same on
every machine. Usage: python3 scripts/make_icon.py [output.png [output.ico]]"""

import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 183, 169
SUPERSAMPLE = 4  # samples per pixel along each axis, for smooth edges

BODY = (55, 71, 79)
SCREEN = (79, 195, 247)
FACE = (255, 255, 255)
FEATURES = (38, 50, 56)
LED = (102, 187, 106)
STAND = (96, 125, 139)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def colour_at(x, y):
    """The colour of the topmost shape at (x, y), or None where it is empty."""
    screen = in_rounded_rect(x, y, 48, 34, 135, 124, 6)
    if screen:
        # Eyes and mouth over the head, the head and shoulders over the screen.
        if in_ellipse(x, y, 82, 70, 3.2, 4.2) or in_ellipse(x, y, 100, 70, 3.2, 4.2):
            return FEATURES
        if in_ellipse(x, y, 91, 82, 8, 4) and not in_ellipse(x, y, 91, 79.5, 8.5, 3.8):
            return FEATURES
        if in_ellipse(x, y, 91, 72, 21, 24) or in_ellipse(x, y, 91, 128, 38, 26):
            return FACE
        return SCREEN
    if in_ellipse(x, y, 91, 20, 5.5, 5.5):
        return FEATURES if not in_ellipse(x, y, 89.5, 18.5, 1.8, 1.8) else SCREEN
    if in_ellipse(x, y, 91, 138, 4, 4):
        return LED
    if in_rounded_rect(x, y, 36, 5, 147, 151, 16):
        return BODY
    if 83 <= x <= 99 and 150 <= y <= 162:
        return STAND
    if in_rounded_rect(x, y, 58, 160, 124, 168, 4):
        return STAND
    return None


def render(width=WIDTH, height=HEIGHT, scale=1.0, dx=0.0, dy=0.0):
    """Pixels of width x height showing the drawing scaled by scale and moved
    by (dx, dy) pixels."""
    rows = []
    n = SUPERSAMPLE * SUPERSAMPLE
    for py in range(height):
        row = bytearray([0])  # filter type None
        for px in range(width):
            r = g = b = covered = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = px + (sx + 0.5) / SUPERSAMPLE
                    y = py + (sy + 0.5) / SUPERSAMPLE
                    if scale != 1.0:
                        x, y = (x - dx) / scale, (y - dy) / scale
                    c = colour_at(x, y)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered:
                row += bytes((r // covered, g // covered, b // covered, 255 * covered // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(pixels, width=WIDTH, height=HEIGHT):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    srgb = bytes([0])  # perceptual rendering intent
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"sRGB", srgb)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


ICON_SIZES = (256, 48, 32, 16)


def ico():
    images = []
    for size in ICON_SIZES:
        scale = size / max(WIDTH, HEIGHT)
        dx, dy = (size - WIDTH * scale) / 2, (size - HEIGHT * scale) / 2
        images.append(png(render(size, size, scale, dx, dy), size, size))
    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type icon, count
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, image in zip(ICON_SIZES, images):
        side = size % 256  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


def main():
    resources = Path(__file__).resolve().parent.parent / "lib" / "resources"
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else resources / "brinmoor.png"
    out_ico = Path(sys.argv[2]) if len(sys.argv) > 2 else resources / "brinmoor.ico"
    out.write_bytes(png(render()))
    out_ico.write_bytes(ico())


if __name__ == "__main__":
    main()
