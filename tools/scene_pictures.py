#!/usr/bin/env python3
"""Pictures of the game's scenes for the README, made from the program's own frame dumps.

Runs the program headless from reset with an input script (Start on the title and on the level-start screen;
Down, Select and B held on the title for the options screen), dumps chosen frames and writes them as PNG files.

Usage: scene_pictures.py PROGRAM ROM OUT_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

PROGRAM, ROM, OUT = sys.argv[1:4]

# (picture, input script, frame)
SHOTS = [
    ("title", "", 99),
    ("options", "F100:DTB:4", 200),
    ("level_start", "F100:S:3", 200),
    ("level", "F100:S:3,F250:S:3,F330:R:12", 400),
]


def read_ppm(path):
    data = open(path, "rb").read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = (int(v) for v in size.split())
    assert magic == b"P6" and depth == b"255"
    return width, height, pixels


def write_png(path, width, height, pixels, scale=2):
    rows = []
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        wide = b"".join(row[x * 3:x * 3 + 3] * scale for x in range(width))
        rows += [b"\0" + wide] * scale

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width * scale, height * scale, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
                + chunk(b"IEND", b""))


os.makedirs(OUT, exist_ok=True)
for name, script, frame in SHOTS:
    with tempfile.TemporaryDirectory() as tmp:
        args = [PROGRAM, "--rom", ROM, "--headless", "--no-audio", "--save-dir", tmp, "--limit-frames",
                str(frame + 1), "--dump-frames", str(frame), "--screenshot-prefix", os.path.join(tmp, "shot")]
        if script:
            args += ["--input", script]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        width, height, pixels = read_ppm(os.path.join(tmp, "shot_%05d.ppm" % frame))
        write_png(os.path.join(OUT, name + ".png"), width, height, pixels)
        print(name + ".png")
