#!/usr/bin/env python3
"""Draws the application icon (app_icon.ico): a blue disc with a white "V" chevron.

Our own drawing, no third-party artwork. Run it again after changing the shape:
    python3 make_icon.py app_icon.ico
"""
import math
import struct
import sys

SIZES = (16, 24, 32, 48, 64)
SAMPLES = 4  # per axis, for smooth edges
BLUE = (0x25, 0x63, 0xEB)
WHITE = (0xFF, 0xFF, 0xFF)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def shade(x, y):
    """Colour and coverage at (x, y) in the unit square, y downwards."""
    if math.hypot(x - 0.5, y - 0.5) > 0.48:
        return None
    stroke = 0.075
    left = segment_distance(x, y, 0.30, 0.32, 0.50, 0.70)
    right = segment_distance(x, y, 0.70, 0.32, 0.50, 0.70)
    return WHITE if min(left, right) <= stroke else BLUE


def image(size):
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shade((column + (sx + 0.5) / SAMPLES) / size,
                                   (row + (sy + 0.5) / SAMPLES) / size)
                    if colour:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            if covered:
                pixels.append(bytes((b // covered, g // covered, r // covered,
                                     255 * covered // SAMPLES ** 2)))
            else:
                pixels.append(bytes(4))
        rows.append(b"".join(pixels))
    # DIBs are stored bottom-up, followed by an all-clear AND mask padded to 32-bit rows.
    colour = b"".join(reversed(rows))
    mask = bytes(((size + 31) // 32) * 4 * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    return header + colour + mask


def main(path):
    images = [image(size) for size in SIZES]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, data in zip(SIZES, images):
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as out:
        out.write(directory + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app_icon.ico")
