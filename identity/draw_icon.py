#!/usr/bin/env python3
"""Draws the plug-in's icon and writes it as a Windows .ico file.

    python3 identity/draw_icon.py [OUT.ico]      (default: identity/wirevoice.ico)

One 32x32 image in 16 colours (4 bits per pixel, the classic Windows
palette): a dark panel with a band-limited, coarsely stepped wave, the sound
the effect makes. Only the standard library is used, and the output is the
same bytes on every run.
"""

import math
import os
import struct
import sys

SIZE = 32

# The 16-colour Windows palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREEN, DARK_CYAN, GREY, DARK_GREY, GREEN, YELLOW, WHITE = 0, 2, 6, 7, 8, 10, 11, 15


def draw():
    """The image as rows of palette indices, top row first, and its
    transparency mask (True: transparent) in the same layout."""
    pixels = [[BLACK] * SIZE for _ in range(SIZE)]
    transparent = [[False] * SIZE for _ in range(SIZE)]

    # A panel with cut corners and a bevelled frame.
    for y in range(SIZE):
        for x in range(SIZE):
            edge = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
            corner = min(x, SIZE - 1 - x) + min(y, SIZE - 1 - y)
            if corner < 3:
                transparent[y][x] = True
            elif edge == 0 or corner == 3:
                pixels[y][x] = DARK_GREY
            elif edge == 1:
                pixels[y][x] = GREY if x < SIZE // 2 and y < SIZE // 2 else DARK_GREY

    # A faint grid, as on a scope.
    for y in range(4, SIZE - 4):
        for x in range(4, SIZE - 4):
            if (x - 4) % 6 == 0 or (y - 4) % 6 == 0:
                pixels[y][x] = DARK_GREEN

    # The wave: two tones, quantised to a few levels, drawn as steps.
    centre = SIZE // 2
    previous = None
    for x in range(3, SIZE - 3):
        t = (x - 3) / (SIZE - 7)
        value = 0.75 * math.sin(2 * math.pi * 2 * t) + 0.25 * math.sin(2 * math.pi * 5 * t)
        level = round(value * 4)  # nine steps across the panel
        y = centre - level * 2
        if previous is not None and previous != y:
            for step in range(min(previous, y), max(previous, y) + 1):
                pixels[step][x] = GREEN
        pixels[y][x] = YELLOW if level in (-4, 4) else GREEN
        previous = y

    # The band's edges, left and right.
    for y in range(6, SIZE - 6):
        pixels[y][3] = DARK_CYAN
        pixels[y][SIZE - 4] = DARK_CYAN
    pixels[3][3] = WHITE
    return pixels, transparent


def ico_bytes(pixels, transparent):
    """One 4-bit image in the .ico layout: directory, entry, bitmap header,
    palette, colour rows and mask rows (both bottom-up)."""
    xor_rows = []
    and_rows = []
    for y in reversed(range(SIZE)):
        row = pixels[y]
        xor_rows.append(bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2)))
        mask = 0
        for x in range(SIZE):
            mask = (mask << 1) | (1 if transparent[y][x] else 0)
        and_rows.append(mask.to_bytes(SIZE // 8, "big"))
    xor_data = b"".join(xor_rows)
    and_data = b"".join(and_rows)  # 4 bytes a row: already aligned to 32 bits
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(xor_data) + len(and_data), 0, 0, len(PALETTE), 0)
    image = header + palette + xor_data + and_data
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, len(PALETTE), 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "wirevoice.ico")
    with open(out, "wb") as f:
        f.write(ico_bytes(*draw()))


if __name__ == "__main__":
    main()
