#!/usr/bin/env python3
"""Turns a cell set (text) into the image the level code expands at C600: the cell tile table and the cell
attribute table.

A room map is a grid of 16 x 16-pixel cells, each a cell code 00h-FFh. The cell set says, for every code, which
four background tiles draw it and what the actor and the objects make of it (its attribute).

Source: one cell a line, '#' starts a comment:
  CODE KEY TL TR BL BR ATTR [name...]
  CODE      cell code, hex (00-FF)
  KEY       one character that stands for the cell in room maps (unique within the set)
  TL..BR    the tiles of the top-left, top-right, bottom-left and bottom-right quarters, hex tile numbers as the
            background addresses them (00h-7Fh at 9000, 80h-FFh at 8800)
  ATTR      attribute, decimal: 0 nothing; 1 platform (stood on from above, passed from below); 4 breakable,
            becomes code 00h; 5 breakable, becomes code 03h; 6 an area the actor can be inside; 7 hurts from
            above and in the middle; 8 hurts from below and in the middle; any other value solid (2 is used)
A line "keys-only KEY CODE" lets a map use KEY for CODE without defining the cell again.

Image (1,024 + n bytes, n = highest code + 1):
  offset 4 x c + 0..3   tiles TL, TR, BL, BR of code c (C600 + 4 x c); codes not defined draw tile 7Fh
  offset 400h + c       attribute of code c (CA00 + c)
A broken block is redrawn by writing one tile to all four quarters (7Fh for code 00h, 7Ch for code 03h), so the
set must give those codes exactly those tiles, or a later redraw of the cell would not match.

usage: cells.py CELLS.txt OUTPUT.bin
"""
import sys

BLANK_TILE = 0x7F
FIXED_CELLS = {0x00: 0x7F, 0x03: 0x7C}  # code: the tile a broken block is redrawn with


class CellError(ValueError):
    pass


def parse(path):
    """{code: (key, tiles, attribute, name)} and {key: code} of a cell set file."""
    cells, keys = {}, {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            where = "%s:%d" % (path, number)
            try:
                if words[0] == "keys-only":
                    key, code = words[1], int(words[2], 16)
                    if code not in cells:
                        raise CellError("%s: code %02X is not defined above" % (where, code))
                else:
                    code, key = int(words[0], 16), words[1]
                    tiles = [int(w, 16) for w in words[2:6]]
                    attribute = int(words[6])
                    name = " ".join(words[7:])
                    if len(tiles) != 4 or not all(0 <= t <= 0xFF for t in tiles):
                        raise CellError("%s: four tile numbers 00-FF are needed" % where)
                    if not 0 <= code <= 0xFF or not 0 <= attribute <= 0xFF:
                        raise CellError("%s: code or attribute out of range" % where)
                    if code in cells:
                        raise CellError("%s: code %02X is defined twice" % (where, code))
                    cells[code] = (key, tiles, attribute, name)
            except (IndexError, ValueError) as error:
                if isinstance(error, CellError):
                    raise
                raise CellError("%s: expected CODE KEY TL TR BL BR ATTR [name]" % where)
            if len(key) != 1:
                raise CellError("%s: a key is one character" % where)
            if key in keys:
                raise CellError("%s: key %r is used twice" % (where, key))
            keys[key] = code
    for code, tile in FIXED_CELLS.items():
        if code not in cells:
            raise CellError("%s: code %02X must be defined (broken blocks become it)" % (path, code))
        if cells[code][1] != [tile] * 4:
            raise CellError("%s: code %02X must draw tile %02X in all four quarters" % (path, code, tile))
    return cells, keys


def image(cells):
    count = max(cells) + 1
    out = bytearray([BLANK_TILE]) * 0x400 + bytes(count)
    for code, (_, tiles, attribute, _) in cells.items():
        out[4 * code:4 * code + 4] = bytes(tiles)
        out[0x400 + code] = attribute
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        cells, _ = parse(argv[1])
    except (CellError, OSError) as error:
        print("[DATA] %s" % error, file=sys.stderr)
        return 1
    with open(argv[2], "wb") as f:
        f.write(image(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
