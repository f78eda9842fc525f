#!/usr/bin/env python3
"""The built cartridge image holds the data set as its sources give it and as the game's code can read it:
every compressed stream expands, from its bank and address in the image, to what its converter wrote; the level
tables name those streams; every room's spawn lists are ordered and bounded; every descriptor the level data
and the fixed tables hold names scripts and definition records where the code reads them.

usage: image_test.py IMAGE DATA_DIR    (DATA_DIR: build/guest/data)
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "data"))
import compress  # noqa: E402

IMAGE = DATA = None


def rom(bank, address, length=1):
    offset = address if address < 0x4000 else bank * 0x4000 + address - 0x4000
    return IMAGE[offset:offset + length]


def byte(bank, address):
    return rom(bank, address)[0]


def word(bank, address):
    low, high = rom(bank, address, 2)
    return low | high << 8


def read_streams():
    streams = {}
    with open(os.path.join(DATA, "streams.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            bank, address, length, expanded, name, raw = line.split()
            streams[name] = (int(bank, 16), int(address, 16), int(length), int(expanded), raw)
    return streams


def read_rooms():
    rooms, objects, doors = {}, [], []
    with open(os.path.join(DATA, "rooms.txt")) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "room":
                rooms[(int(words[1]), int(words[2]))] = (words[3], int(words[4]), int(words[5]), words[6])
            elif words[0] == "object":
                objects.append(words[1:])
            elif words[0] == "door":
                doors.append([int(w) for w in words[1:]])
    return rooms, objects, doors


class Streams(unittest.TestCase):
    def test_every_stream_expands_in_the_image_to_its_source(self):
        for name, (bank, address, length, expanded, raw) in read_streams().items():
            with self.subTest(name):
                self.assertLessEqual(address + length, 0x8000, "the stream stays in its bank")
                stream = bytes(rom(bank, address, 0x8000 - address))
                output, end = compress.decode(stream)
                self.assertEqual(end + 1, length)
                with open(os.path.join(DATA, "streams", raw), "rb") as f:
                    self.assertEqual(output, f.read())
                self.assertEqual(len(output), expanded)

    def test_some_stream_ends_on_its_bank_boundary(self):
        ends = [name for name, (_, address, length, _, _) in read_streams().items() if address + length == 0x8000]
        self.assertTrue(ends)

    def test_destinations_hold_the_expanded_streams(self):
        streams = read_streams()
        by_place = {(bank, address): (name, expanded) for name, (bank, address, _, expanded, _) in streams.items()}
        for table, size in ((0x2070, 5), (0x2089, 5), (0x20A2, 3)):
            for level in range(5):
                record = rom(0, table + size * level, size)
                with self.subTest(table="%04X" % table, level=level):
                    place = (record[0], record[1] << 8 | record[2])
                    self.assertIn(place, by_place)
                    name, expanded = by_place[place]
                    if size == 5:
                        destination = record[3] | record[4] << 8
                        self.assertGreaterEqual(destination, 0x8000)
                        self.assertLessEqual(destination + expanded, 0x9670, "the level tiles end before the common ones")
                    else:
                        self.assertLessEqual(expanded, 0x500, "a cell set fits C600-CAFF")
                        self.assertGreaterEqual(expanded, 0x400 + 4, "the attributes of codes 00h-03h follow the tiles")
        for bank, address, destination_end in ((2, 0x4000, 0x8800), (2, 0x4855, 0x9800), (0x0A, 0x488D, 0x8800),
                                               (0x0A, 0x50F3, 0x9800)):
            name, expanded = by_place[(bank, address)]
            start = 0x8000 if destination_end == 0x8800 else 0x9670
            self.assertLessEqual(start + expanded, destination_end, name)


class Rooms(unittest.TestCase):
    def test_room_records_name_the_room_maps(self):
        streams = read_streams()
        rooms, _, _ = read_rooms()
        for (level, room), (name, width, height, _) in rooms.items():
            with self.subTest(level=level, room=room):
                record = rom(0, word(0, 0x38B1 + 2 * level) + 8 * room, 8)
                bank, address, _, expanded, _ = streams[name]
                self.assertEqual((record[0], record[1] << 8 | record[2]), (bank, address))
                self.assertEqual((record[3], record[4]), (width, height))
                self.assertEqual(expanded, width * height)
                self.assertLessEqual(width * height, 1280)
                self.assertLessEqual(record[7], width - 10, "the view stays inside the map")

    def test_doors_match_the_sources_and_end_the_table(self):
        _, _, doors = read_rooms()
        address = 0x3B3D
        for door in doors:
            record = rom(0, address, 9)
            self.assertEqual(list(record[:2]), door[:2])
            self.assertEqual((record[2], record[3], record[4]), (door[2] + 1, door[3] + 2, door[4]))
            self.assertLessEqual(record[7], 9, "the actor lands in the view")
            self.assertTrue(1 <= record[8] <= 7, "the actor stands above the status bar")
            address += 9
        self.assertEqual(byte(0, address), 0xFF)


class LevelData(unittest.TestCase):
    def walk_list(self, bank, address):
        """The keys and placement addresses of a spawn index list, lead and end entries checked."""
        self.assertEqual(byte(bank, address), 0x00, "lead entry")
        entries = []
        offset = 3
        while byte(bank, address + offset) != 0xFF:
            self.assertLess(offset, 255, "an 8-bit cursor reaches the end entry")
            entries.append((byte(bank, address + offset), word(bank, address + offset + 1)))
            offset += 3
        keys = [key for key, _ in entries]
        self.assertEqual(keys, sorted(keys))
        return entries

    def check_descriptor(self, bank, address):
        script_b, script_a, definition = word(bank, address), word(bank, address + 2), word(bank, address + 4)
        for script, banks in ((script_b, (8, 9)), (script_a, (4, 0x0C))):
            if script >= 0x4000:
                self.assertNotEqual(byte(banks[0], script), 0xFF, "a script starts at %04X" % script)
                self.assertEqual(rom(banks[0], script, 16), rom(banks[1], script, 16), "both data sets hold it")
            else:
                self.assertTrue(0x157A <= script <= 0x18F0, "bank-0 scripts are the actor's")
        self.assertTrue(0x34CB <= definition <= 0x375C - 8, "definition record %04X in the home bank" % definition)

    def test_spawn_lists_of_both_data_sets(self):
        rooms, objects, _ = read_rooms()
        for data_set, bank in ((0, 0x07), (1, 0x0F)):
            for (level, room) in rooms:
                with self.subTest(data_set=data_set, level=level, room=room):
                    record = word(bank, 0x4000 + 2 * level) + 4 * room
                    columns = self.walk_list(bank, word(bank, record))
                    rows = self.walk_list(bank, word(bank, record + 2))
                    self.assertEqual(sorted(a for _, a in columns), sorted(a for _, a in rows))
                    placed = sorted((col, row) for l, r, col, row, *rest in objects
                                    if (int(l), int(r)) == (level, room) and str(data_set) in rest[-1].split(","))
                    found = []
                    for key, placement in columns:
                        col, row = byte(bank, placement), byte(bank, placement + 1)
                        self.assertEqual(key, col)
                        found.append((str(col), str(row)))
                        self.check_descriptor(bank, placement + 4)
                    self.assertEqual(sorted(found), placed)

    def test_fixed_descriptors(self):
        for bank in (0x07, 0x0F):
            for address in (0x414E, 0x416C, 0x4172, 0x4178, 0x417E, 0x4184, 0x418A, 0x4190, 0x4196, 0x419C, 0x41A2):
                with self.subTest(bank=bank, address="%04X" % address):
                    self.check_descriptor(bank, address)


def main():
    global IMAGE, DATA
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        IMAGE = f.read()
    DATA = sys.argv[2]
    result = unittest.main(argv=sys.argv[:1] + sys.argv[3:], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
