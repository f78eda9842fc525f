#!/usr/bin/env python3
"""Tests of the compressed-stream encoder: the format's edge cases expand as the format says, and the encoder's
streams expand back to their input, using each command where it is the cheapest."""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "data"))
import compress  # noqa: E402


def parse(stream):
    """The commands of a stream, in order: (code, N, long form)."""
    found = []
    pos = 0
    while stream[pos] != 0xFF:
        control = stream[pos]
        long_form = control & 0xE0 == 0xE0
        if long_form:
            code, n, pos = (control << 3) & 0xE0, (((control & 3) << 8) | stream[pos + 1]) + 1, pos + 2
        else:
            code, n, pos = control & 0xE0, (control & 0x1F) + 1, pos + 1
        found.append((code, n, long_form))
        pos += {0x00: n, 0x20: 1, 0x40: 2, 0x60: 1}.get(code, 2)
    return found


def commands(stream):
    return [(code, n) for code, n, _ in parse(stream)]


class EdgeCases(unittest.TestCase):
    def test_each_stream_expands_to_its_output(self):
        for name, stream, output in compress.EDGE_CASES:
            with self.subTest(name):
                expanded, end = compress.decode(stream)
                self.assertEqual(expanded, output)
                self.assertEqual(end, len(stream) - 1, "the end byte is the stream's last byte")

    def test_every_command_code_and_form_is_in_the_table(self):
        seen = {(code, long_form) for _, stream, _ in compress.EDGE_CASES for code, _, long_form in parse(stream)}
        short = {(code, False) for code in range(0x00, 0xE0, 0x20)}
        long = {(code, True) for code in range(0x00, 0x100, 0x20)}
        self.assertEqual(seen, short | long)

    def test_offsets_count_from_the_destination(self):
        stream = bytes([0x02, 7, 8, 9, 0x81, 0x00, 0x01, 0xFF])
        memory = bytearray(0x10000)
        at_c100, _ = compress.decode(stream, memory=memory, base=0xC100)
        at_8000, _ = compress.decode(stream, memory=memory, base=0x8000)
        self.assertEqual(at_c100, bytes([7, 8, 9, 8, 9]))
        self.assertEqual(at_8000, at_c100)

    def test_a_copy_beyond_the_output_reads_what_memory_held(self):
        memory = bytearray(0x10000)
        memory[0xC105] = 0x5E
        output, _ = compress.decode(bytes([0x80, 0x00, 0x05, 0xFF]), memory=memory, base=0xC100)
        self.assertEqual(output, bytes([0x5E]))

    def test_a_stream_without_its_end_byte_is_refused(self):
        for stream in (b"", bytes([0x03, 1, 2]), bytes([0xE4])):
            with self.subTest(stream=stream.hex()):
                with self.assertRaises(compress.StreamError):
                    compress.decode(stream)

    def test_command_lengths_outside_the_format_are_refused(self):
        for n in (0, 1025):
            with self.assertRaises(compress.StreamError):
                compress.command(compress.RUN, n, b"\x00")


class Encoder(unittest.TestCase):
    def round_trip(self, data):
        stream = compress.encode(data)
        self.assertEqual(compress.decode(stream), (bytes(data), len(stream) - 1))
        return stream

    def test_inputs_that_call_for_each_command(self):
        rng = random.Random(7)
        pattern = bytes(rng.randrange(256) for _ in range(40))
        noise = bytes(rng.randrange(256) for _ in range(1024))
        cases = [
            # name, input, a command (code, long form) the stream must use, the largest stream size
            ("empty", b"", None, 1),
            ("one byte", b"\x42", (0x00, 1), 3),
            ("run of 32", b"\x11" * 32, (0x20, 32), 3),
            ("maximal run", b"\x00" * 1024, (0x20, 1024), 4),
            ("run past the maximum", b"\x00" * 1025, (0x20, 1024), 7),
            ("pair run", b"\x12\x34" * 300, (0x40, 300), 5),
            ("maximal pair run", b"\x01\x02" * 1024, (0x40, 1024), 5),
            ("counting run through FFh", bytes((0xF0 + k) & 0xFF for k in range(40)), (0x60, 40), 4),
            ("maximal counting run", bytes(k & 0xFF for k in range(1024)), (0x60, 1024), 4),
            ("copy", pattern + b"\x55" + pattern, (0x80, 40), 48),
            ("mirrored copy", pattern + pattern.translate(compress.REVERSED), (0xA0, 40), 47),
            ("backward copy", pattern + pattern[::-1], (0xC0, 40), 47),
            ("long literal", noise, (0x00, 1024), 1027),
        ]
        for name, data, wanted, largest in cases:
            with self.subTest(name):
                stream = self.round_trip(data)
                self.assertLessEqual(len(stream), largest)
                if wanted:
                    self.assertIn(wanted, commands(stream))

    def test_random_inputs_round_trip(self):
        rng = random.Random(13)
        for _ in range(200):
            alphabet = rng.randrange(1, 7)
            data = bytes(rng.randrange(alphabet) for _ in range(rng.randrange(1, 300)))
            self.round_trip(data)

    def test_tile_like_input_round_trips_and_shrinks(self):
        rng = random.Random(5)
        tiles = bytearray()
        for _ in range(64):
            row = [rng.choice((0x00, 0xFF, 0x3C, 0x81)) for _ in range(8)]
            for r in row:
                tiles += bytes([r, r ^ rng.choice((0, 0, 0xFF))])
        stream = self.round_trip(bytes(tiles))
        self.assertLess(len(stream), len(tiles))

    def test_the_encoding_is_deterministic(self):
        rng = random.Random(9)
        data = bytes(rng.randrange(3) for _ in range(500))
        self.assertEqual(compress.encode(data), compress.encode(data))


if __name__ == "__main__":
    unittest.main()
