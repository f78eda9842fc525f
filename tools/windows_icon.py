#!/usr/bin/env python3
"""The Windows programs' icon, drawn from the title screen: the name's first letter in the title's frame.

Runs the program headless from reset, dumps a frame of the title screen and composes a 3 x 3 tile picture from
it (the frame's corners and edges around the letter Z), then writes it at the sizes Windows shows (16, 24, 32,
48 and 256 pixels; whole-pixel enlargements, the two sizes that are no multiple of 24 padded with transparency
or reduced). The result is committed (host/desktop_windows/zanthor.ico); run this again when the title's art
changes.

Usage: windows_icon.py PROGRAM ROM OUT.ico
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

PROGRAM, ROM, OUT = sys.argv[1:4]
FRAME = 99  # the title screen, shown in full (tools/scene_pictures.py takes the same frame)

# The title's frame spans tile columns 2-17 and rows 2-6; the Z is at column 4 of row 4. Each picture tile is
# (column, row) of the screen.
TILES = [
    [(2, 2), (3, 2), (17, 2)],
    [(2, 4), (4, 4), (17, 4)],
    [(2, 6), (3, 6), (17, 6)],
]

with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([PROGRAM, "--rom", ROM, "--headless", "--no-audio", "--save-dir", tmp, "--limit-frames",
                    str(FRAME + 1), "--dump-frames", str(FRAME), "--screenshot-prefix", os.path.join(tmp, "shot")],
                   check=True, stdout=subprocess.DEVNULL)
    screen = Image.open(os.path.join(tmp, "shot_%05d.ppm" % FRAME)).convert("RGBA")

emblem = Image.new("RGBA", (24, 24))
for y, row in enumerate(TILES):
    for x, (column, screen_row) in enumerate(row):
        tile = screen.crop((column * 8, screen_row * 8, column * 8 + 8, screen_row * 8 + 8))
        emblem.paste(tile, (x * 8, y * 8))


def enlarged(scale, size):
    picture = emblem.resize((24 * scale, 24 * scale), Image.NEAREST)
    canvas = Image.new("RGBA", (size, size))
    offset = (size - 24 * scale) // 2
    canvas.paste(picture, (offset, offset))
    return canvas


pictures = [enlarged(10, 256), enlarged(2, 48), enlarged(1, 32), enlarged(1, 24),
            emblem.resize((48, 48), Image.NEAREST).resize((16, 16), Image.LANCZOS)]
pictures[0].save(OUT, format="ICO", sizes=[p.size for p in pictures], append_images=pictures[1:])
print(OUT)
