#!/usr/bin/env python3
"""Draws the application icon (app_icon.ico): a blue disc with a white "V" chevron, and the
notification-area icons, one per tunnel state: the same shape on a disc of the state's colour, at
the small-icon sizes of 100 % to 200 % scaling.

Our own drawing, no third-party artwork. Run it again after changing the shape:
    python3 make_icon.py app_icon.ico
    python3 make_icon.py --tray .     (writes tray_<state>.ico into the folder)
"""
import math
import struct
import sys

SIZES = (16, 24, 32, 48, 64)
TRAY_SIZES = (16, 20, 24, 32)
SAMPLES = 4  # per axis, for smooth edges
BLUE = (0x25, 0x63, 0xEB)
WHITE = (0xFF, 0xFF, 0xFF)
# Grey when off, amber while the tunnel comes up, the app's green when on, red while it is lost.
TRAY_STATES = {
    "disconnected": (0x80, 0x86, 0x8F),
    "connecting": (0xEC, 0xA4, 0x12),
    "connected": (0x5E, 0x9E, 0x2E),
    "reconnecting": (0xE2, 0x5A, 0x5A),
}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def shade(x, y, disc=BLUE, stroke=0.075):
    """Colour at (x, y) in the unit square, y downwards; None outside the disc."""
    if math.hypot(x - 0.5, y - 0.5) > 0.48:
        return None
    left = segment_distance(x, y, 0.30, 0.32, 0.50, 0.70)
    right = segment_distance(x, y, 0.70, 0.32, 0.50, 0.70)
    return WHITE if min(left, right) <= stroke else disc


def image(size, disc=BLUE, stroke=0.075):
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shade((column + (sx + 0.5) / SAMPLES) / size,
                                   (row + (sy + 0.5) / SAMPLES) / size, disc, stroke)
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


def write_icon(path, sizes, disc=BLUE, stroke=0.075):
    images = [image(size, disc, stroke) for size in sizes]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, data in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as out:
        out.write(directory + b"".join(images))


def main(arguments):
    if arguments[:1] == ["--tray"]:
        folder = arguments[1] if len(arguments) > 1 else "."
        for state, colour in TRAY_STATES.items():
            # A bolder chevron: it must read at 16 pixels.
            write_icon(f"{folder}/tray_{state}.ico", TRAY_SIZES, colour, 0.09)
        return
    write_icon(arguments[0] if arguments else "app_icon.ico", SIZES)


if __name__ == "__main__":
    main(sys.argv[1:])
