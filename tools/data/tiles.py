#!/usr/bin/env python3
"""Turns a tile sheet (indexed PNG, four shades) into the hardware's 2-bit tile data.

Sheet: an indexed ("P" mode) PNG whose width and height are multiples of 8. A pixel's palette index is its shade
number: 0 lightest to 3 darkest (the palette registers map shade numbers to grey levels); indices above 3 are
refused. Tiles are read left to right, top to bottom, 8 x 8 pixels each; with --tall the sheet is read in 8 x 16
cells (the sprite size the game uses), each giving its top tile, then its bottom tile.

Tile data (16 bytes per tile): for each of the 8 pixel rows, top row first, a byte of the shades' low bits, then
a byte of their high bits; bit 7 is the leftmost pixel.

usage: tiles.py [--tall] [--count N] SHEET.png OUTPUT.bin
  --count N  write only the first N tiles (the rest of the sheet must be blank, shade 0)
"""
import sys

from PIL import Image


class SheetError(ValueError):
    pass


def load_shades(path):
    """The sheet as rows of shade numbers."""
    image = Image.open(path)
    if image.mode != "P":
        raise SheetError("%s: not an indexed PNG (mode %s)" % (path, image.mode))
    width, height = image.size
    if width % 8 or height % 8:
        raise SheetError("%s: %d x %d is not a whole number of 8 x 8 tiles" % (path, width, height))
    pixels = list(image.getdata())
    for i, value in enumerate(pixels):
        if value > 3:
            raise SheetError("%s: pixel (%d, %d) has palette index %d; shades are 0-3"
                             % (path, i % width, i // width, value))
    return [pixels[y * width:(y + 1) * width] for y in range(height)]


def tile_bytes(rows, x0, y0):
    out = bytearray()
    for y in range(y0, y0 + 8):
        low = high = 0
        for x in range(x0, x0 + 8):
            shade = rows[y][x]
            low = (low << 1) | (shade & 1)
            high = (high << 1) | (shade >> 1)
        out += bytes([low, high])
    return bytes(out)


def sheet_tiles(rows, tall=False):
    """The sheet's tiles in stream order, 16 bytes each."""
    height, width = len(rows), len(rows[0]) if rows else 0
    if tall and height % 16:
        raise SheetError("a sprite sheet's height must be a multiple of 16 (8 x 16 cells)")
    tiles = []
    cell_height = 16 if tall else 8
    for y in range(0, height, cell_height):
        for x in range(0, width, 8):
            tiles.append(tile_bytes(rows, x, y))
            if tall:
                tiles.append(tile_bytes(rows, x, y + 8))
    return tiles


def convert(path, tall=False, count=None):
    tiles = sheet_tiles(load_shades(path), tall)
    if count is not None:
        if count > len(tiles):
            raise SheetError("%s: --count %d but the sheet holds %d tiles" % (path, count, len(tiles)))
        for k, tile in enumerate(tiles[count:], count):
            if any(tile):
                raise SheetError("%s: tile %d lies beyond --count %d and is not blank" % (path, k, count))
        tiles = tiles[:count]
    return b"".join(tiles)


def main(argv):
    args = argv[1:]
    tall = False
    count = None
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--tall":
            tall = True
        elif option == "--count" and args:
            count = int(args.pop(0), 0)
        else:
            print("tiles.py: unknown option %s" % option, file=sys.stderr)
            return 2
    if len(args) != 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    try:
        data = convert(args[0], tall, count)
    except (SheetError, OSError) as error:
        print("[DATA] %s" % error, file=sys.stderr)
        return 1
    with open(args[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
