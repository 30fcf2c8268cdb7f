#!/usr/bin/env python3
"""Renders examples/sample.pcx, the picture that `make run` shows.

A 320x200 picture in 256 colours made to show the wave well: a sky of
horizontal colour bands, a checkered floor in perspective, a sun, and a grid
of thin vertical posts. Vertical lines and round shapes make every row's
shift visible. It is written as a ZSoft PCX file, version 5, run-length
encoded, 8 bits per pixel, with the 256-colour palette at the end, using
nothing but the standard library, so the picture can be made again anywhere.
The output is the same byte for byte on every run.
"""

import math
import struct
import sys

W, H = 320, 200


def palette():
    # Index 0 and the unused entries hold the darkest colour, a deep violet
    # that fills the strips the wave uncovers.
    pal = [(8, 4, 24)] * 256
    # 1..96: sky from deep blue through purple to orange near the horizon.
    stops = [(16, 8, 64), (72, 24, 120), (200, 60, 110), (250, 150, 60)]
    for i in range(96):
        t = i / 95 * (len(stops) - 1)
        k = min(int(t), len(stops) - 2)
        f = t - k
        a, b = stops[k], stops[k + 1]
        pal[1 + i] = tuple(round(a[j] + (b[j] - a[j]) * f) for j in range(3))
    # 97..128: sun, yellow to white.
    for i in range(32):
        f = i / 31
        pal[97 + i] = (255, round(200 + 55 * f), round(60 + 190 * f))
    # 129..160: floor, light tiles; 161..192: dark tiles (fading with distance).
    for i in range(32):
        f = i / 31
        pal[129 + i] = (round(40 + 180 * f), round(200 * f + 30), round(200 * f + 40))
        pal[161 + i] = (round(20 + 40 * f), round(10 + 30 * f), round(40 + 70 * f))
    # 193..200: posts.
    for i in range(8):
        pal[193 + i] = (230 - 10 * i, 230 - 10 * i, 240)
    return pal


def render():
    px = bytearray(W * H)
    horizon = 120
    for y in range(H):
        for x in range(W):
            if y < horizon:
                c = 1 + y * 95 // (horizon - 1)
                dx, dy = x - 160, y - 92
                r = math.hypot(dx, dy * 1.1)
                if r < 34:
                    # Bands cut through the lower half of the sun.
                    if not (dy > 4 and (dy // 5) % 2 == 1):
                        c = 97 + min(31, int((34 - r) * 31 / 34))
            else:
                depth = (y - horizon + 1) / (H - horizon)
                z = 1.0 / depth
                u = (x - 160) * z / 40.0
                v = z * 6.0
                light = (math.floor(u) + math.floor(v)) % 2 == 0
                shade = min(31, int(depth * 31))
                c = (129 if light else 161) + shade
            px[y * W + x] = c
    # Thin posts every 32 columns above the horizon: straight lines that the
    # wave bends.
    for x in range(16, W, 32):
        for y in range(20, horizon):
            px[y * W + x] = 193 + (x // 32) % 8
    return px


def encode_line(line):
    out = bytearray()
    i = 0
    n = len(line)
    while i < n:
        v = line[i]
        run = 1
        while i + run < n and line[i + run] == v and run < 63:
            run += 1
        if run > 1 or v >= 0xC0:
            out += bytes((0xC0 | run, v))
        else:
            out.append(v)
        i += run
    return out


def write_pcx(path, px, pal):
    header = struct.pack(
        "<BBBBHHHHHH48sBBHHHH54s",
        10, 5, 1, 8,       # manufacturer, version, encoding, bits per pixel
        0, 0, W - 1, H - 1,
        72, 72,            # dots per inch
        bytes(48),         # 16-colour palette, unused
        0, 1,              # reserved, planes
        W, 1,              # bytes per line (even), palette info: colour
        0, 0,
        bytes(54))
    assert len(header) == 128
    body = bytearray()
    for y in range(H):
        body += encode_line(px[y * W:(y + 1) * W])
    tail = bytes((12,)) + bytes(c for rgb in pal for c in rgb)
    with open(path, "wb") as f:
        f.write(header + body + tail)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "examples/sample.pcx"
    write_pcx(out, render(), palette())
