#!/usr/bin/env python3
"""Draws the program's icon and writes the PNG and ICO files in icons/.

One description serves every size: a dark rounded square with transparent
corners bearing equaliser bars that rise to the middle and fall again,
shaded pink at the foot to orange at the top. Edges are anti-aliased by
averaging a grid of samples in each pixel.

Usage: tools/make_icons.py [output-dir]   (default: icons/ beside tools/)
Standard library only, so it runs anywhere Python 3 does.
"""

import os
import struct
import sys
import zlib

# The drawing, in units of the icon's side (0..1, y downwards).
CORNER_RADIUS = 0.22
BACKGROUND = (16, 15, 20)  # nearly black, a touch of violet
BAR_HEIGHTS = (0.26, 0.44, 0.60, 0.44, 0.26)
BAR_WIDTH = 0.088
BAR_GAP = 0.052
BAR_FOOT = 0.78  # y of the bars' common foot
BAR_RADIUS = 0.030
PINK = (255, 61, 143)
ORANGE = (255, 159, 46)

ICO_SIZES = (32, 16, 24, 48, 64, 256)  # the first one is the window icon
PNG_FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))


def _bars():
    total = len(BAR_HEIGHTS) * BAR_WIDTH + (len(BAR_HEIGHTS) - 1) * BAR_GAP
    left = (1.0 - total) / 2
    for i, height in enumerate(BAR_HEIGHTS):
        x0 = left + i * (BAR_WIDTH + BAR_GAP)
        yield (x0, BAR_FOOT - height, x0 + BAR_WIDTH, BAR_FOOT)


BARS = tuple(_bars())
BAR_TOP = min(b[1] for b in BARS)


def _in_rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def _bar_colour(y):
    # Shared by every bar, so the tall ones reach further into the orange.
    t = min(max((BAR_FOOT - y) / (BAR_FOOT - BAR_TOP), 0.0), 1.0)
    return tuple(p + (o - p) * t for p, o in zip(PINK, ORANGE))


def _sample(x, y):
    """Colour and opacity of the drawing at one point."""
    if not _in_rounded_rect(x, y, 0.0, 0.0, 1.0, 1.0, CORNER_RADIUS):
        return None
    for bar in BARS:
        if _in_rounded_rect(x, y, *bar, BAR_RADIUS):
            return _bar_colour(y)
    return BACKGROUND


def render(size):
    """RGBA bytes of the icon at size x size, rows top to bottom."""
    grid = max(4, 1024 // size)  # at least 16 samples a pixel, more when small
    grid = min(grid, 16)
    out = bytearray()
    for py in range(size):
        for px in range(size):
            r = g = b = covered = 0.0
            for sy in range(grid):
                y = (py + (sy + 0.5) / grid) / size
                for sx in range(grid):
                    x = (px + (sx + 0.5) / grid) / size
                    c = _sample(x, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered:
                out += bytes((round(r / covered), round(g / covered),
                              round(b / covered),
                              round(255 * covered / (grid * grid))))
            else:
                out += b"\0\0\0\0"
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rgba):
    """An ICO image entry: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    stride = size * 4
    pixels = bytearray()
    for y in reversed(range(size)):
        row = rgba[y * stride:(y + 1) * stride]
        for x in range(0, stride, 4):
            pixels += bytes((row[x + 2], row[x + 1], row[x], row[x + 3]))
    # Old readers ignore alpha and use the mask: set where fully transparent.
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if rgba[(y * size + x) * 4 + 3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """images: (size, bytes) in directory order; sizes of 256 are written as 0."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out_dir, exist_ok=True)
    rendered = {size: render(size) for size in sorted(set(ICO_SIZES) | {s for _, s in PNG_FILES})}
    files = {name: png(size, rendered[size]) for name, size in PNG_FILES}
    # Small sizes as DIBs for every reader; 256 as PNG, which keeps the file small.
    files["icon.ico"] = ico([(s, png(s, rendered[s]) if s >= 256 else dib(s, rendered[s]))
                             for s in ICO_SIZES])
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
