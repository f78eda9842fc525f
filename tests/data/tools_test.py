#!/usr/bin/env python3
"""The data converters refuse what the game's code cannot read, with the file and line, and accept the
boundary cases the code can."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "data"))
import cells  # noqa: E402
import levels  # noqa: E402
import maps  # noqa: E402
import pack  # noqa: E402
import tiles  # noqa: E402
from PIL import Image  # noqa: E402

CELLS = """00 .  7F 7F 7F 7F  0
01 =  80 81 82 83  2
03 ,  7C 7C 7C 7C  0
"""


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def sheet(self, size, pixels, mode="P"):
        image = Image.new(mode, size)
        if mode == "P":
            # A full palette, so that the PNG keeps every index as written.
            image.putpalette([255 - (i % 256) for i in range(256) for _ in range(3)])
        image.putdata(pixels)
        path = os.path.join(self.dir.name, "sheet.png")
        image.save(path)
        return path


class Tiles(Files):
    def test_a_tile_becomes_its_bit_planes(self):
        pixels = [0, 1, 2, 3, 0, 0, 0, 3] + [0] * 56
        data = tiles.convert(self.sheet((8, 8), pixels))
        self.assertEqual(data[:2], bytes([0b01010001, 0b00110001]))
        self.assertEqual(len(data), 16)

    def test_tall_sheets_give_top_then_bottom(self):
        pixels = [1] * 64 + [2] * 64 + [0] * 128
        data = tiles.convert(self.sheet((16, 16), [pixels[(y // 8) * 64 + (y % 8) * 8 + x] if x < 8 else 0
                                                   for y in range(16) for x in range(16)]), tall=True)
        self.assertEqual(data[0:2], bytes([0xFF, 0x00]))
        self.assertEqual(data[16:18], bytes([0x00, 0xFF]))

    def test_refused_sheets(self):
        cases = [
            ("not indexed", lambda: self.sheet((8, 8), [(0, 0, 0)] * 64, "RGB"), "not an indexed PNG"),
            ("fifth shade", lambda: self.sheet((8, 8), [4] + [0] * 63), "shades are 0-3"),
            ("partial tile", lambda: self.sheet((12, 8), [0] * 96), "whole number"),
        ]
        for name, make, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(tiles.SheetError, message):
                    tiles.convert(make())

    def test_count_refuses_drawn_tiles_beyond_it(self):
        path = self.sheet((16, 8), [0 if x < 8 else 1 for y in range(8) for x in range(16)])
        with self.assertRaisesRegex(tiles.SheetError, "not blank"):
            tiles.convert(path, count=1)
        self.assertEqual(len(tiles.convert(path, count=2)), 32)


class Cells(Files):
    def test_the_image_holds_tiles_then_attributes(self):
        cellset, keys = cells.parse(self.write("c.txt", CELLS))
        data = cells.image(cellset)
        self.assertEqual(len(data), 0x400 + 4)
        self.assertEqual(data[4:8], bytes([0x80, 0x81, 0x82, 0x83]))
        self.assertEqual(data[8:12], bytes([0x7F] * 4), "undefined codes draw blank")
        self.assertEqual(data[0x401], 2)
        self.assertEqual(keys["="], 1)

    def test_refused_cell_sets(self):
        cases = [
            ("code 00h drawn otherwise", CELLS.replace("00 .  7F 7F 7F 7F", "00 .  7F 7F 7F 7E"), "tile 7F"),
            ("no rubble code", CELLS.replace("03 ,  7C 7C 7C 7C  0\n", ""), "code 03 must be defined"),
            ("a key twice", CELLS + "04 =  80 80 80 80 2\n", "used twice"),
            ("a code twice", CELLS + "01 x  80 80 80 80 2\n", "defined twice"),
            ("three tiles", CELLS + "05 y  80 80 80 2\n", "expected|four tile"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(cells.CellError, message):
                    cells.parse(self.write("c.txt", text))


class Maps(Files):
    def room(self, rows, extra=""):
        self.write("cells/set.txt", CELLS)
        return self.write("r.txt", "cells set\nmap\n" + "\n".join(rows) + "\nend\n" + extra)

    def test_cells_become_codes_row_by_row(self):
        path = self.room(["." * 10] * 7 + ["=" * 10])
        codes = maps.codes(maps.parse(path), os.path.join(self.dir.name, "cells"))
        self.assertEqual(codes, bytes(70) + bytes([1] * 10))

    def test_refused_rooms(self):
        cases = [
            ("ragged", ["." * 10] * 7 + ["." * 11], maps.RoomError, "wide"),
            ("narrower than the view", ["." * 9] * 8, maps.RoomError, "outside"),
            ("lower than the view", ["." * 10] * 7, maps.RoomError, "outside"),
            ("larger than map_buffer", ["." * 100] * 13, maps.RoomError, "do not fit"),
            ("unknown key", ["." * 10] * 7 + ["?" * 10], maps.RoomError, "not a key"),
        ]
        for name, rows, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    maps.codes(maps.parse(self.room(rows)), os.path.join(self.dir.name, "cells"))

    def test_objects_must_lie_in_the_map(self):
        with self.assertRaisesRegex(maps.RoomError, "outside the map"):
            maps.parse(self.room(["." * 10] * 8, "object 10 0 walker\n"))
        with self.assertRaisesRegex(maps.RoomError, "offsets"):
            maps.parse(self.room(["." * 10] * 8, "object 1 1 walker 128 0\n"))
        room = maps.parse(self.room(["." * 10] * 8, "object 9 7 walker -128 127 set 1\n"))
        self.assertEqual(room.objects[0][:6], (9, 7, "walker", -128, 127, (1,)))


class Packing(Files):
    def place(self, layout, sizes):
        streams, reserved = pack.parse_layout(self.write("layout.txt", layout))
        for stream in streams:
            stream.data = bytes(sizes[stream.name])
        pack.place(streams, reserved)
        return {s.name: s.address for s in streams}

    def test_placement(self):
        layout = "03:4000 a tiles x.png\n03:* b tiles x.png\n03:end c tiles x.png\nreserve 03:4100-41FF scenes\n"
        self.assertEqual(self.place(layout, {"a": 0x80, "b": 0x90, "c": 0x10}), {"a": 0x4000, "b": 0x4200, "c": 0x7FF0})
        self.assertEqual(self.place(layout, {"a": 0x80, "b": 0x80, "c": 0x10})["b"], 0x4080)

    def test_refused_layouts(self):
        cases = [
            ("past the bank", "03:7FF0 a tiles x.png\n", {"a": 0x11}, "past the bank"),
            ("overlap", "03:4000 a tiles x.png\n03:4010 b tiles x.png\n", {"a": 0x11, "b": 1}, "overlaps"),
            ("into a reserved range", "03:4000 a tiles x.png\nreserve 03:4005-4006 x\n", {"a": 6}, "overlaps"),
            ("no gap", "03:4000 a tiles x.png\n03:* b tiles x.png\n", {"a": 0x3FF0, "b": 0x20}, "no gap"),
            ("outside the window", "03:3FF0 a tiles x.png\n", {"a": 1}, "outside"),
        ]
        for name, layout, sizes, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(pack.LayoutError, message):
                    self.place(layout, sizes)


class Levels(Files):
    def entry(self, width, height, **options):
        room = maps.Room("r.txt")
        room.rows = ["." * width] * height
        entry = levels.RoomEntry(0, "r", "levels.txt:1")
        entry.room = room
        for key, value in options.items():
            setattr(entry, key, value)
        return entry

    def test_the_view_follows_the_actor_inside_the_map(self):
        cases = [
            # width, height, cell, options, (view column, view row, actor column, feet row)
            (30, 9, (3, 5), {}, (0, 1, 3, 5)),
            (30, 9, (27, 5), {}, (20, 1, 7, 5)),
            (20, 16, (1, 13), {}, (0, 8, 1, 6)),
            (60, 9, (54, 6), {"view": (50, 0)}, (50, 0, 4, 7)),
            (30, 9, (12, 3), {"limit": 5}, (5, 0, 7, 4)),
        ]
        for width, height, (col, row), options, expected in cases:
            with self.subTest(cell=(col, row), **{k: str(v) for k, v in options.items()}):
                self.assertEqual(levels.actor_place(self.entry(width, height, **options), col, row, "x"), expected)

    def test_places_the_view_cannot_show(self):
        cases = [
            ((30, 9), (3, 8), {}, "bottom row"),
            ((60, 9), (20, 6), {"view": (50, 0)}, "outside every view"),
            ((20, 9), (3, 3), {"view": (11, 0)}, "partly outside"),
            ((20, 12), (3, 1), {"view": (0, 4)}, "status bar"),
        ]
        for size, (col, row), options, message in cases:
            with self.subTest(message):
                with self.assertRaisesRegex(levels.LevelError, message):
                    levels.actor_place(self.entry(*size, **options), col, row, "x")


if __name__ == "__main__":
    unittest.main()
