#!/usr/bin/env python3
"""Turns the levels (text) into the home bank's level tables and the level-data banks' spawn lists.

Source (guest/data/levels.txt), '#' starts a comment. Cells are map cells (column, row) counted from 0; a place
for the actor names the cell its body fills when it stands there (the cell below must carry it).

  level N                          levels 0-4, each once, in any order; the lines below belong to it
    tiles STREAM DEST              level_tile_table record: the stream of the level's tiles, its VRAM address
    tiles-alt STREAM DEST          level_tile_table_alt record (second data set)
    cells NAME                     cell_set_table record: the cell set guest/data/cells/NAME.txt, whose
                                   stream in the layout is cells_NAME (it expands at C600); every room of the
                                   level draws with it (in level 4, the set of the level the room borrows)
    start ROOM COL ROW FADE TUNE   level_table: first room, where the actor starts, fade selector (1: the
                                   fade in starts from black), the level's tune (hex): the level-start
                                   screen requests it, and a loss or a continue brings it back
    room INDEX NAME [fade F] [flags HH] [limit L] [view C R] [restart ROOM COL ROW]
                                   a room: its file guest/data/rooms/NAME.txt (its map is the stream NAME);
                                   fade flag F (room record byte 5, default 0), room_flag_bits HH (hex, default
                                   00), view column limit L (default: width - 10, the view's right edge on the
                                   last column); view C R: the one view of a room whose view is locked (the
                                   view's top-left cell, from 0; * leaves that axis to follow the actor), else
                                   the view is placed around the actor;
                                   where the actor restarts when it is lost in this room (default: the level's
                                   start)
    room-cells S0 .. S9            level 4: the level whose tiles and cells each room 0-9 uses
    room-tunes T0 .. T9            level 4: the tune of each room after a restart (hex)
  door LEVEL ROOM COL ROW DEST COL ROW
                                   a door: standing in cell (COL, ROW) of the room and pressing Up leads to room
                                   DEST of the same level, the actor standing in cell (COL, ROW) there
  objects scene N | objects intro LEVEL
                                   the object lines that follow (as in a room file) are the objects of scene N
                                   (entry number 1-1Bh that the scenes pass to the level loader) or of the
                                   level-start screen of LEVEL; 'end' closes the list

Home bank tables written (bank00_levels.s):
  1BC5 room_cell_set_table   10 bytes, level 4 by room
  1BCF room_tune_table       10 bytes, level 4 by room
  2070 level_tile_table      5 x {bank, source high, source low, destination low, destination high}
  2089 level_tile_table_alt  the same for the second data set
  20A2 cell_set_table        5 x {bank, source high, source low}
  388E level_table           5 x {first room, view column, view row, actor x, actor y, fade selector, tune}
  38B1 room_table            5 words: each level's room records, which follow from 38BB
       room_record           {map bank, map high, map low, width, height, fade flag, flag bits, view limit}
  3A43 restart_table         5 words: each level's restart records (5 x rooms), which follow from 3A4D
       restart record        {room, view column, view row, actor x, actor y}
  3B3D door_table            9-byte records {level, room, column + 1, row + 2 (the probe's cell under the
                             actor's feet), destination room, view column - 1, view row - 1, actor view
                             column, actor view row of the feet}, ended by FFh
Scene bank table written (bank06_level_tunes.s):
  6:4270 level_tune_table    5 bytes: the tune of each level's start record, for current_tune_id
Level-data banks (07h for the first data set, 0Fh for the second; bankNN_spawn.s):
  4000 spawn_list_index      5 words: each level's spawn records by room (from 400A)
  40CE scene records         entries 1-1Bh; 413A: level-start screen records by level
       spawn record          {column list address, row list address}
  4300 on: spawn_index_lists {key, placement address} in ascending key order, after a lead entry (key 00h)
       and up to an end entry (key FFh) that no view reaches; placement records {column, row, x offset,
       y offset, 7-byte descriptor}
Objects' kinds come from guest/data/objects.txt: KIND SCRIPT_B SCRIPT_A DEFINITION ID (labels of the scripts
and the definition record; ID hex or 'none').

usage: levels.py LEVELS OBJECTS ROOMS_DIR CELLS_DIR STREAMS_TXT OUT_DIR
"""
import os
import sys

import cells as cellsets
import maps

LEVELS = 5
LEVEL4_ROOMS = 10
SCENES = 0x1B
LIST_START = 0x4300
TABLE_LIMITS = {"room records": 0x3A43, "restart records": 0x3B3D, "door_table": 0x3D2D}


class LevelError(ValueError):
    pass


class Level:
    def __init__(self, index, where):
        self.index, self.where = index, where
        self.tiles = self.tiles_alt = self.cells = self.start = None
        self.rooms = {}
        self.room_cells = self.room_tunes = None


class RoomEntry:
    def __init__(self, index, name, where):
        self.index, self.name, self.where = index, name, where
        self.fade, self.flags, self.limit, self.restart, self.view = 0, 0, None, None, None
        self.room = None


def parse_levels(path):
    levels, doors, object_lists = {}, [], {}
    level = None
    collecting = None
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            where = "%s:%d" % (path, number)
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            try:
                if collecting is not None:
                    if words == ["end"]:
                        collecting = None
                    elif words[0] == "object":
                        object_lists[collecting].append(maps.parse_object(words[1:], where))
                    else:
                        raise LevelError("%s: an object list holds 'object' lines and ends with 'end'" % where)
                    continue
                key = words[0]
                if key == "level":
                    index = int(words[1])
                    if not 0 <= index < LEVELS or index in levels:
                        raise LevelError("%s: level %d is outside 0-4 or given twice" % (where, index))
                    level = levels[index] = Level(index, where)
                elif key == "door":
                    values = [int(w) for w in words[1:]]
                    if len(values) != 7:
                        raise ValueError
                    doors.append((values, where))
                elif key == "objects":
                    which = (words[1], int(words[2], 0))
                    if which[0] not in ("scene", "intro") or which in object_lists:
                        raise LevelError("%s: 'objects scene N' or 'objects intro LEVEL', once each" % where)
                    object_lists[which] = []
                    collecting = which
                elif level is None:
                    raise LevelError("%s: %s outside a level" % (where, key))
                elif key in ("tiles", "tiles-alt"):
                    record = (words[1], int(words[2], 16))
                    setattr(level, "tiles" if key == "tiles" else "tiles_alt", record)
                elif key == "cells":
                    level.cells = words[1]
                elif key == "start":
                    if len(words) != 6:
                        raise ValueError
                    level.start = tuple(int(w) for w in words[1:5]) + (int(words[5], 16),)
                elif key == "room":
                    entry = RoomEntry(int(words[1]), words[2], where)
                    options = words[3:]
                    while options:
                        option, value = options[0], options[1]
                        if option == "fade":
                            entry.fade = int(value)
                            options = options[2:]
                        elif option == "flags":
                            entry.flags = int(value, 16)
                            options = options[2:]
                        elif option == "limit":
                            entry.limit = int(value)
                            options = options[2:]
                        elif option == "view":
                            entry.view = tuple(None if w == "*" else int(w) for w in options[1:3])
                            options = options[3:]
                        elif option == "restart":
                            entry.restart = tuple(int(w) for w in options[1:4])
                            options = options[4:]
                        else:
                            raise LevelError("%s: unknown room option %s" % (where, option))
                    if entry.index in level.rooms:
                        raise LevelError("%s: room %d given twice" % (where, entry.index))
                    level.rooms[entry.index] = entry
                elif key == "room-cells":
                    level.room_cells = [int(w) for w in words[1:]]
                elif key == "room-tunes":
                    level.room_tunes = [int(w, 16) for w in words[1:]]
                else:
                    raise LevelError("%s: unknown line %r" % (where, " ".join(words)))
            except (IndexError, ValueError) as error:
                if isinstance(error, LevelError):
                    raise
                raise LevelError("%s: cannot read %r" % (where, " ".join(words)))
    if collecting is not None:
        raise LevelError("%s: an object list has no 'end'" % path)
    return levels, doors, object_lists


def parse_kinds(path):
    kinds = {}
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 5 or words[0] in kinds:
                raise LevelError("%s:%d: expected KIND SCRIPT_B SCRIPT_A DEFINITION ID, each kind once"
                                 % (path, number))
            ident = 0xFF if words[4] == "none" else int(words[4], 16)
            kinds[words[0]] = (words[1], words[2], words[3], ident)
    return kinds


def parse_streams(path):
    streams = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            bank, address, length, expanded, name, _ = line.split()
            streams[name] = (int(bank, 16), int(address, 16), int(length), int(expanded))
    return streams


def actor_place(entry, col, row, where, map_start=False):
    """(view column offset, view row offset, actor view column, actor feet row) for the actor standing in cell
    (col, row) of the room, with the view inside the map. With map_start the view is the map's top-left corner:
    the level start draws the first room from the first cell of its map whatever the view says."""
    room = entry.room
    width, height = len(room.rows[0]), len(room.rows)
    if not (0 <= col < width and 0 <= row < height - 1):
        raise LevelError("%s: cell (%d, %d) is outside room %s or in its bottom row" % (where, col, row, room.name))
    limit = width - 10 if entry.limit is None else entry.limit
    view_col = min(max(col - 4, 0), limit)
    view_row = min(max(row - 4, row - 6, 0), height - 8)
    if map_start:
        view_col = view_row = 0
    elif entry.view:
        view_col = view_col if entry.view[0] is None else entry.view[0]
        view_row = view_row if entry.view[1] is None else entry.view[1]
    if not (0 <= view_col <= limit and 0 <= view_row <= height - 8):
        raise LevelError("%s: view (%d, %d) lies partly outside room %s" % (where, view_col, view_row, room.name))
    if not 0 <= col - view_col <= 9:
        raise LevelError("%s: cell (%d, %d) lies outside every view of room %s" % (where, col, row, room.name))
    if not 0 <= row - view_row <= 6:
        raise LevelError("%s: cell (%d, %d) cannot be shown above the status bar" % (where, col, row))
    return view_col, view_row, col - view_col, row - view_row + 1


class Output:
    def __init__(self, title):
        self.lines = ["; Generated by tools/data/levels.py from guest/data/levels.txt: %s." % title]
        self.globals = set()

    def area(self, name):
        self.lines += ["", "\t.area %s (ABS)" % name]

    def org(self, address, comment=""):
        self.lines.append("\t.org 0x%X%s" % (address, ("\t; " + comment) if comment else ""))

    def label(self, name):
        self.lines.append("%s:" % name)

    def db(self, values, comment=""):
        self.lines.append("\t.db " + ", ".join(str(v) if isinstance(v, str) else "0x%02x" % v for v in values)
                          + (("\t; " + comment) if comment else ""))

    def dw(self, values, comment=""):
        self.lines.append("\t.dw " + ", ".join(str(v) if isinstance(v, str) else "0x%04x" % v for v in values)
                          + (("\t; " + comment) if comment else ""))

    def text(self):
        head = [self.lines[0], '\t.include "streams.inc"']
        head += ["\t.globl %s" % name for name in sorted(self.globals)]
        return "\n".join(head + self.lines[1:]) + "\n"


def load_rooms(levels, rooms_dir, cells_dir):
    loaded = {}
    for level in levels.values():
        for entry in level.rooms.values():
            if entry.name not in loaded:
                loaded[entry.name] = maps.parse(os.path.join(rooms_dir, entry.name + ".txt"))
            entry.room = loaded[entry.name]


def check_levels(levels, streams):
    for index in range(LEVELS):
        if index not in levels:
            raise LevelError("level %d is not defined" % index)
        level = levels[index]
        for what in ("tiles", "tiles_alt", "cells", "start"):
            if getattr(level, what) is None:
                raise LevelError("%s: level %d has no %s line" % (level.where, index, what.replace("_", "-")))
        for stream in (level.tiles[0], level.tiles_alt[0], "cells_" + level.cells):
            if stream not in streams:
                raise LevelError("%s: stream %s is not in the layout" % (level.where, stream))
        count = len(level.rooms)
        if sorted(level.rooms) != list(range(count)) or not 1 <= count <= 32:
            raise LevelError("%s: level %d's rooms must be numbered 0 to n - 1 (at most 32)" % (level.where, index))
        if index == 4:
            if count != LEVEL4_ROOMS:
                raise LevelError("%s: level 4 has rooms 0-9" % level.where)
            if level.room_cells is None or len(level.room_cells) != 10 or not all(0 <= s < 5 for s in level.room_cells):
                raise LevelError("%s: level 4 needs 'room-cells' with ten levels 0-4" % level.where)
            if level.room_tunes is None or len(level.room_tunes) != 10:
                raise LevelError("%s: level 4 needs 'room-tunes' with ten tunes" % level.where)
            if len(level.rooms[0].room.rows[0]) != 60:
                raise LevelError("%s: level 4's room 0 must be 60 cells wide (its marks are written at fixed"
                                 " map addresses)" % level.where)
        for entry in level.rooms.values():
            cell_level = levels[level.room_cells[entry.index]] if index == 4 else level
            if entry.room.cells != cell_level.cells:
                raise LevelError("%s: room %s draws with cell set %s, but level %d loads %s for it"
                                 % (entry.where, entry.name, entry.room.cells, index, cell_level.cells))
            if entry.name not in streams:
                raise LevelError("%s: room %s has no map stream in the layout" % (entry.where, entry.name))
            width = len(entry.room.rows[0])
            limit = width - 10 if entry.limit is None else entry.limit
            if not 0 <= limit <= width - 10:
                raise LevelError("%s: view limit %d lets the view pass the map's right edge" % (entry.where, limit))


def write_home_tables(levels, doors, streams, out):
    out.area("_BANK00_LEVEL_TABLES_A")
    level4 = levels[4]
    out.org(0x1BC5, "room_cell_set_table: level 4's rooms borrow the tiles and cells of these levels")
    out.label("room_cell_set_table")
    out.db(level4.room_cells)
    out.org(0x1BCF, "room_tune_table: the tune of a level-4 room after a restart")
    out.label("room_tune_table")
    out.db(level4.room_tunes)
    out.area("_BANK00_LEVEL_TABLES_B")
    for address, attribute, name in ((0x2070, "tiles", "level_tile_table"), (0x2089, "tiles_alt", "level_tile_table_alt")):
        out.org(address, name + ": bank, source (high byte first), VRAM destination (low byte first)")
        out.label(name)
        for index in range(LEVELS):
            stream, dest = getattr(levels[index], attribute)
            out.db([stream + "_bank", ">" + stream + "_addr", "<" + stream + "_addr", dest & 0xFF, dest >> 8],
                   "level %d" % index)
    out.org(0x20A2, "cell_set_table: bank, source (high byte first); expands at C600")
    out.label("cell_set_table")
    for index in range(LEVELS):
        stream = "cells_" + levels[index].cells
        out.db([stream + "_bank", ">" + stream + "_addr", "<" + stream + "_addr"], "level %d" % index)

    out.area("_BANK00_LEVEL_TABLES_C")
    out.org(0x388E, "level_table: first room, view column and row, actor x and y, fade selector, tune")
    out.label("level_table")
    for index in range(LEVELS):
        level = levels[index]
        room_index, col, row, fade, tune = level.start
        if room_index not in level.rooms:
            raise LevelError("%s: level %d starts in room %d, which it does not have" % (level.where, index, room_index))
        entry = level.rooms[room_index]
        vc, vr, k, m = actor_place(entry, col, row, level.where, map_start=True)
        out.db([room_index, vc + 1, vr + 1, 16 * k + 8, 16 * m, fade, tune], "level %d" % index)
    out.org(0x38B1, "room_table: each level's room records")
    out.label("room_table")
    out.dw(["room_records_%d" % i for i in range(LEVELS)])
    address = 0x38BB
    for index in range(LEVELS):
        out.label("room_records_%d" % index)
        for r in range(len(levels[index].rooms)):
            entry = levels[index].rooms[r]
            width, height = len(entry.room.rows[0]), len(entry.room.rows)
            limit = width - 10 if entry.limit is None else entry.limit
            out.db([entry.name + "_bank", ">" + entry.name + "_addr", "<" + entry.name + "_addr", width, height,
                    entry.fade, entry.flags, limit], "level %d room %d: %s" % (index, r, entry.name))
            address += 8
    if address > TABLE_LIMITS["room records"]:
        raise LevelError("the room records run to %04X, into restart_table at 3A43" % (address - 1))
    out.org(0x3A43, "restart_table: each level's restart records by room")
    out.label("restart_table")
    out.dw(["restart_records_%d" % i for i in range(LEVELS)])
    address = 0x3A4D
    for index in range(LEVELS):
        level = levels[index]
        out.label("restart_records_%d" % index)
        for r in range(len(level.rooms)):
            entry = level.rooms[r]
            target_room, col, row = entry.restart if entry.restart else level.start[:3]
            if target_room not in level.rooms:
                raise LevelError("%s: restart in room %d, which level %d does not have" % (entry.where, target_room, index))
            target = level.rooms[target_room]
            vc, vr, k, m = actor_place(target, col, row, entry.where)
            out.db([target_room, vc + 1, vr + 1, 16 * k + 8, 16 * m], "level %d room %d" % (index, r))
            address += 5
    if address > TABLE_LIMITS["restart records"]:
        raise LevelError("the restart records run to %04X, into door_table at 3B3D" % (address - 1))
    out.org(0x3B3D, "door_table: level, room, probe column and row; destination room, view, actor")
    out.label("door_table")
    address = 0x3B3D
    for values, where in doors:
        level_index, room_index, col, row, dest, dcol, drow = values
        level = levels.get(level_index)
        if level is None or room_index not in level.rooms or dest not in level.rooms:
            raise LevelError("%s: a door of a room or to a room that does not exist" % where)
        source = level.rooms[room_index].room
        if not (0 <= col < len(source.rows[0]) and 0 <= row < len(source.rows) - 1):
            raise LevelError("%s: door cell (%d, %d) lies outside room %s" % (where, col, row, source.name))
        target = level.rooms[dest]
        vc, vr, k, m = actor_place(target, dcol, drow, where)
        out.db([level_index, room_index, col + 1, row + 2, dest, vc, vr, k, m],
               "level %d: room %d (%d, %d) -> room %d (%d, %d)" % (level_index, room_index, col, row, dest, dcol, drow))
        address += 9
    out.db([0xFF], "end of the table")
    if address + 1 > TABLE_LIMITS["door_table"]:
        raise LevelError("door_table runs to %04X, into the code at 3D2D" % address)


def write_level_tunes(levels, out):
    # The level start keeps this tune in current_tune_id, which a loss, a continue and the end of a power
    # request again: the same tune the level-start screen starts from the level's record.
    out.area("_BANK06_LEVEL_TUNES")
    out.org(0x64270, "level_tune_table: the tune each level goes back to")
    out.label("level_tune_table")
    out.db([levels[index].start[4] for index in range(LEVELS)], "levels 0-4")


def write_spawn_lists(levels, object_lists, kinds, data_set, bank):
    out = Output("the spawn lists of data set %d (bank %02X)" % (data_set, bank))
    base = bank * 0x10000
    out.area("_BANK%02X_SPAWN_LISTS" % bank)
    prefix = "s%d_" % data_set
    lists = []  # (label, objects)

    def objects_for(objects):
        return [o for o in objects if data_set in o[5]]

    out.org(base + 0x4000, "spawn_list_index: each level's spawn records by room")
    out.dw([prefix + "level_%d" % i for i in range(LEVELS)])
    address = 0x400A
    for index in range(LEVELS):
        out.label(prefix + "level_%d" % index)
        for r in range(len(levels[index].rooms)):
            label = "%sl%dr%d" % (prefix, index, r)
            out.dw([label + "_cols", label + "_rows"], "level %d room %d" % (index, r))
            lists.append((label, objects_for(levels[index].rooms[r].room.objects)))
            address += 4
    if address > 0x40CE:
        raise LevelError("the rooms' spawn records run past 40CD into the scene records")
    out.org(base + 0x40CE, "scene records: object sets 1-1Bh")
    for n in range(1, SCENES + 1):
        label = "%sscene_%02x" % (prefix, n)
        out.dw([label + "_cols", label + "_rows"], "set %02Xh" % n)
        lists.append((label, objects_for(object_lists.get(("scene", n), []))))
    out.org(base + 0x413A, "level-start screen records by level")
    for index in range(LEVELS):
        label = "%sintro_%d" % (prefix, index)
        out.dw([label + "_cols", label + "_rows"], "level %d" % index)
        lists.append((label, objects_for(object_lists.get(("intro", index), []))))

    out.org(base + LIST_START, "spawn index lists and placement records")
    for label, objects in lists:
        records = []
        for k, (col, row, kind, dx, dy, _, where) in enumerate(objects):
            if kind not in kinds:
                raise LevelError("%s: object kind %s is not in objects.txt" % (where, kind))
            records.append(("%s_%d" % (label, k), col, row, kind, dx, dy))
        if len(records) > 84:
            raise LevelError("%s: more than 84 objects in one list (an 8-bit cursor reaches 86 entries)" % label)
        for suffix, key_index in (("_cols", 1), ("_rows", 2)):
            out.label(label + suffix)
            out.db([0x00], "lead entry")
            out.dw([0])
            for record in sorted(records, key=lambda rec: (rec[key_index], rec[0])):
                out.db([record[key_index]])
                out.dw([record[0]])
            out.db([0xFF], "end entry: beyond every view")
            out.dw([0])
        for name, col, row, kind, dx, dy in records:
            script_b, script_a, definition, ident = kinds[kind]
            out.globals.update((script_b, script_a, definition))
            out.label(name)
            out.db([col, row, dx & 0xFF, dy & 0xFF], kind)
            out.dw([script_b, script_a, definition])
            out.db([ident])
    return out


def write_manifest(levels, doors, object_lists, kinds, path):
    lines = ["# Rooms and objects of the data set, as the sources give them.",
             "# room LEVEL ROOM NAME WIDTH HEIGHT CELLS",
             "# object LEVEL ROOM COL ROW DX DY KIND SCRIPT_B SCRIPT_A DEFINITION ID SETS",
             "# door LEVEL ROOM COL ROW DEST COL ROW"]
    for index in range(LEVELS):
        for r in range(len(levels[index].rooms)):
            room = levels[index].rooms[r].room
            lines.append("room %d %d %s %d %d %s" % (index, r, room.name, len(room.rows[0]), len(room.rows), room.cells))
            for col, row, kind, dx, dy, sets, _ in room.objects:
                b, a, d, ident = kinds[kind]
                lines.append("object %d %d %d %d %d %d %s %s %s %s %02X %s"
                             % (index, r, col, row, dx, dy, kind, b, a, d, ident, ",".join(map(str, sets))))
    for values, _ in doors:
        lines.append("door " + " ".join(map(str, values)))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) != 7:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    levels_path, objects_path, rooms_dir, cells_dir, streams_path, out_dir = argv[1:]
    try:
        levels, doors, object_lists = parse_levels(levels_path)
        kinds = parse_kinds(objects_path)
        streams = parse_streams(streams_path)
        load_rooms(levels, rooms_dir, cells_dir)
        check_levels(levels, streams)
        home = Output("the home bank's level, room and door tables")
        write_home_tables(levels, doors, streams, home)
        tunes = Output("the scene bank's level tune table")
        write_level_tunes(levels, tunes)
        spawn = [write_spawn_lists(levels, object_lists, kinds, s, bank) for s, bank in ((0, 0x07), (1, 0x0F))]
    except (LevelError, maps.RoomError, cellsets.CellError, OSError) as error:
        print("[DATA] %s" % error, file=sys.stderr)
        return 1
    with open(os.path.join(out_dir, "bank00_levels.s"), "w") as f:
        f.write(home.text())
    with open(os.path.join(out_dir, "bank06_level_tunes.s"), "w") as f:
        f.write(tunes.text())
    for out, bank in zip(spawn, (0x07, 0x0F)):
        with open(os.path.join(out_dir, "bank%02x_spawn.s" % bank), "w") as f:
            f.write(out.text())
    write_manifest(levels, doors, object_lists, kinds, os.path.join(out_dir, "rooms.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
