#!/usr/bin/env python3
"""Renders a room as the game draws it (for looking at the data, not part of the image).

The background tiles of a room: the level's sheet from tile 80h on (80h-FFh, then 00h-66h), and the status
sheet from tile 67h on. Objects are marked with a frame at their reference cell.

usage: preview.py ROOM.txt CELLS_DIR LEVEL_SHEET.png STATUS_SHEET.png OUTPUT.png [SCALE]
"""
import os
import sys

from PIL import Image, ImageDraw

import cells as cellsets
import maps
import tiles

GREYS = [(224, 248, 208), (136, 192, 112), (52, 104, 86), (8, 24, 32)]


def tile_images(level_sheet, status_sheet):
    images = {}
    for number, data in enumerate(tiles.sheet_tiles(tiles.load_shades(level_sheet))):
        images[(0x80 + number) & 0xFF] = data
    for number, data in enumerate(tiles.sheet_tiles(tiles.load_shades(status_sheet))):
        images[0x67 + number] = data
    return images


def draw_tile(pixels, data, x0, y0):
    for y in range(8):
        low, high = data[2 * y], data[2 * y + 1]
        for x in range(8):
            shade = ((low >> (7 - x)) & 1) | (((high >> (7 - x)) & 1) << 1)
            pixels[x0 + x, y0 + y] = GREYS[shade]


def render(room_path, cells_dir, level_sheet, status_sheet):
    room = maps.parse(room_path)
    cellset, _ = cellsets.parse(os.path.join(cells_dir, room.cells + ".txt"))
    codes = maps.codes(room, cells_dir)
    width, height = len(room.rows[0]), len(room.rows)
    images = tile_images(level_sheet, status_sheet)
    picture = Image.new("RGB", (16 * width, 16 * height))
    pixels = picture.load()
    missing = bytes(16)
    for r in range(height):
        for c in range(width):
            quarters = cellset[codes[r * width + c]][1]
            for q, tile in enumerate(quarters):
                draw_tile(pixels, images.get(tile, missing), 16 * c + 8 * (q & 1), 16 * r + 8 * (q >> 1))
    draw = ImageDraw.Draw(picture)
    for col, row, kind, dx, dy, _, _ in room.objects:
        x, y = 16 * col + dx, 16 * row + dy
        draw.rectangle([x, y, x + 15, y + 15], outline=(200, 40, 40))
    return picture


def main(argv):
    if len(argv) not in (6, 7):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    picture = render(*argv[1:5])
    scale = int(argv[6]) if len(argv) == 7 else 2
    picture = picture.resize((picture.width * scale, picture.height * scale), Image.NEAREST)
    picture.save(argv[5])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
