#!/usr/bin/env python3
"""Writes the images of the Grafica folder: the two save-button glyphs Verde.bmp and Rosso.bmp
(16 x 16, 24-bit, a green and a red disk on the button face colour) and the window icon
VerdixLanci.ICO (16 x 16 and 32 x 32, 32-bit with alpha: a white V on a green rounded
square). Run once from this folder; the files are kept in the repository."""

import math
import struct

FACE = (240, 240, 240)


def coverage(size, inside, samples=4):
    """Antialiased coverage 0..1 of every pixel for a predicate on (x, y) in pixel units."""
    grid = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                        hits += 1
            row.append(hits / (samples * samples))
        grid.append(row)
    return grid


def mix(a, b, t):
    return tuple(round(a[i] * (1 - t) + b[i] * t) for i in range(3))


def disk_pixels(size, fill, rim):
    c = size / 2
    r = size / 2 - 1
    outer = coverage(size, lambda x, y: math.hypot(x - c, y - c) <= r)
    inner = coverage(size, lambda x, y: math.hypot(x - c, y - c) <= r - 1.5)
    # A highlight towards the top left gives the disk some depth.
    light = coverage(size, lambda x, y: math.hypot(x - c + 2.5, y - c + 2.5) <= r / 2.6)
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = mix(FACE, rim, outer[y][x])
            colour = mix(colour, fill, inner[y][x])
            colour = mix(colour, (255, 255, 255), 0.45 * light[y][x])
            row.append(colour)
        pixels.append(row)
    return pixels


def write_bmp(path, pixels):
    size = len(pixels)
    stride = (size * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        body += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def icon_pixels(size):
    s = size / 32
    radius = 6 * s

    def in_square(x, y):
        m = 1 * s
        cx = min(max(x, m + radius), size - m - radius)
        cy = min(max(y, m + radius), size - m - radius)
        return math.hypot(x - cx, y - cy) <= radius

    def in_v(x, y):
        w = 2.6 * s
        return (segment_distance(x, y, 8 * s, 8 * s, 16 * s, 24 * s) <= w
                or segment_distance(x, y, 24 * s, 8 * s, 16 * s, 24 * s) <= w)

    square = coverage(size, in_square)
    v = coverage(size, in_v)
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            top = (46, 160, 67)
            bottom = (20, 110, 45)
            colour = mix(top, bottom, y / (size - 1))
            colour = mix(colour, (255, 255, 255), v[y][x])
            row.append(colour + (round(255 * square[y][x]),))
        pixels.append(row)
    return pixels


def dib_for_icon(pixels):
    size = len(pixels)
    xor = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0,
                       0, 0)
    return info + xor + mask


def write_ico(path, images):
    dibs = [dib_for_icon(p) for p in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for pixels, dib in zip(images, dibs):
        size = len(pixels)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(dib), offset)
        offset += len(dib)
    for dib in dibs:
        out += dib
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    write_bmp("Verde.bmp", disk_pixels(16, (40, 190, 60), (10, 110, 30)))
    write_bmp("Rosso.bmp", disk_pixels(16, (225, 45, 40), (140, 15, 15)))
    write_ico("VerdixLanci.ICO", [icon_pixels(16), icon_pixels(32)])
