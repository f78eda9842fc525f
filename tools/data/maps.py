#!/usr/bin/env python3
"""Turns a room (text) into its map: the cell codes the room set-up expands into map_buffer (C100).

Room source ('#' starts a comment outside the map):
  cells NAME                 the cell set whose keys the map uses (guest/data/cells/NAME.txt)
  map                        the map follows: one line per cell row, top row first, one key per cell;
  ...                        every row as long as the first
  end
  object COL ROW KIND [DX DY] [set N]
                             an object placed in the room: map cell COL, ROW (from 0; the object's reference
                             point is the cell's centre, where its metasprite is drawn around), a kind of
                             guest/data/objects.txt, pixel offsets DX, DY (-128..127) and, with "set N", only
                             in data set N (0 or 1; otherwise in both)

Map (width x height bytes): the cell code of cell (c, r) at offset r x width + c. The room must fit map_buffer
(1,280 cells), be at least 10 cells wide (the view's width) and 8 rows high (the view's height above the status
bar), and no more than 255 cells in either direction (positions are 8-bit cell numbers).

usage: maps.py ROOM.txt CELLS_DIR OUTPUT.bin
"""
import os
import sys

import cells as cellsets

MAP_CELLS = 1280


class RoomError(ValueError):
    pass


class Room:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.cells = None
        self.rows = []
        self.objects = []  # (col, row, kind, dx, dy, sets, line)


def parse(path):
    room = Room(path)
    in_map = False
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            where = "%s:%d" % (path, number)
            line = raw.rstrip("\n")
            if in_map:
                if line.strip() == "end":
                    in_map = False
                else:
                    room.rows.append(line.rstrip())
                continue
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "cells" and len(words) == 2:
                room.cells = words[1]
            elif words[0] == "map" and len(words) == 1:
                in_map = True
            elif words[0] == "object":
                room.objects.append(parse_object(words[1:], where))
            else:
                raise RoomError("%s: unknown line %r" % (where, line.strip()))
    if in_map:
        raise RoomError("%s: the map has no 'end' line" % path)
    if room.cells is None or not room.rows:
        raise RoomError("%s: a room needs a 'cells' line and a map" % path)
    width = len(room.rows[0])
    for r, row in enumerate(room.rows):
        if len(row) != width:
            raise RoomError("%s: map row %d is %d cells wide, the first row %d" % (path, r, len(row), width))
    height = len(room.rows)
    if width < 10 or height < 8 or width > 255 or height > 255:
        raise RoomError("%s: a %d x %d map is outside 10-255 columns and 8-255 rows" % (path, width, height))
    if width * height > MAP_CELLS:
        raise RoomError("%s: %d x %d cells do not fit map_buffer (%d)" % (path, width, height, MAP_CELLS))
    for col, row, kind, _, _, _, where in room.objects:
        if col >= width or row >= height:
            raise RoomError("%s: object %s at (%d, %d) lies outside the map" % (where, kind, col, row))
    return room


def parse_object(words, where):
    try:
        col, row, kind = int(words[0]), int(words[1]), words[2]
        rest = words[3:]
        dx = dy = 0
        sets = (0, 1)
        if len(rest) >= 2 and rest[0] != "set":
            dx, dy = int(rest[0]), int(rest[1])
            rest = rest[2:]
        if rest:
            if len(rest) != 2 or rest[0] != "set" or rest[1] not in ("0", "1"):
                raise ValueError
            sets = (int(rest[1]),)
    except (IndexError, ValueError):
        raise RoomError("%s: expected 'object COL ROW KIND [DX DY] [set N]'" % where)
    if not (-128 <= dx <= 127 and -128 <= dy <= 127):
        raise RoomError("%s: offsets are -128..127 pixels" % where)
    return col, row, kind, dx, dy, sets, where


def codes(room, cells_dir):
    _, keys = cellsets.parse(os.path.join(cells_dir, room.cells + ".txt"))
    out = bytearray()
    for r, row in enumerate(room.rows):
        for c, key in enumerate(row):
            if key not in keys:
                raise RoomError("%s: map cell (%d, %d) is %r, not a key of cell set %s"
                                % (room.path, c, r, key, room.cells))
            out.append(keys[key])
    return bytes(out)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        data = codes(parse(argv[1]), argv[2])
    except (RoomError, cellsets.CellError, OSError) as error:
        print("[DATA] %s" % error, file=sys.stderr)
        return 1
    with open(argv[3], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
