#!/usr/bin/python3
"""The game's program given other cartridge images: its translation belongs to the image it was made from, so any
other image runs wholly interpreted (saying so once) and behaves as under the program without a translation; the
game itself, also with a data mod, keeps running translated.

usage: foreign_image_test.py ZANTHOR GUEST_IMAGE BLARGG_DIR COUNT_DIGESTS [unittest arguments]
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

PROGRAM = GUEST_IMAGE = BLARGG = COUNT_DIGESTS = None
FOREIGN_LINE = "[DOVA] The ROM image is not the one this program was translated from: it runs wholly interpreted"
# A fallback site of an address in ROM: code that ran in the interpreter although a translation could list it.
ROM_SITE = re.compile(r"^\[INTERP\] Fallback site #\d+ [0-9A-F]{3}:([0-7][0-9A-F]{3}) ", re.M)
# Any interpreter session at an address in ROM, fallback or not (a linear decode of data run under a data mod).
ROM_HOTSPOT = re.compile(r"^\[INTERP\] Hotspot #\d+ [0-9A-F]{3}:([0-7][0-9A-F]{3}) ", re.M)


def data_mod(rom_bytes, offset, new_bytes):
    """A one-entry data mod for the image (the format the runtime checks against the image's digest)."""
    entry = struct.pack("<II", offset, len(new_bytes)) + rom_bytes[offset:offset + len(new_bytes)] + new_bytes
    header = (b"GBDMOD1\0" + struct.pack("<IIQ", 1, 92, len(rom_bytes)) + hashlib.sha256(rom_bytes).digest()
              + bytes(32) + struct.pack("<I", 1))
    return header + entry


class ForeignImage(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="foreigntest")
        self.env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=os.path.join(self.tmp, "xdg"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_program(self, args):
        run = subprocess.run([PROGRAM, "--save-dir", self.tmp] + args, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=self.env, timeout=120)
        return run.returncode, run.stdout.decode("latin-1"), run.stderr.decode("latin-1")

    def test_other_images_run_interpreted_to_the_frame_limit(self):
        with open(GUEST_IMAGE, "rb") as f:
            game = bytearray(f.read())
        game[-1] ^= 0xFF  # one byte of the last bank changed: no longer the translated image
        images = {
            "test ROM": os.path.join(BLARGG, "cpu_instrs", "individual", "01-special.gb"),
            "zeros": self.write("zeros.gb", bytes(0x8000)),
            "text": self.write("text.gb", b"hello\n"),
            "changed game": self.write("changed.gb", bytes(game)),
        }
        for name, rom in images.items():
            for mode in ("--headless", "--benchmark"):
                with self.subTest(image=name, mode=mode):
                    status, _, err = self.run_program(["--rom", rom, mode, "--limit-frames", "30",
                                                       "--report-interpreter-hotspots"])
                    self.assertEqual(status, 0, err[-3000:])
                    lines = err.splitlines()
                    self.assertEqual(lines.count(FOREIGN_LINE), 1, err[-3000:])
                    self.assertIn("[LIMIT] Reached frame limit 30", lines)
                    # Its code starts in the interpreter, at the reset address.
                    self.assertIn("0100", ROM_SITE.findall(err))
        status, _, err = self.run_program(["--rom", images["zeros"], "--differential", "2000"])
        self.assertEqual(status, 0, err[-3000:])
        self.assertEqual(err.splitlines().count(FOREIGN_LINE), 1)

    def test_a_test_rom_passes(self):
        rom = os.path.join(BLARGG, "instr_timing", "instr_timing.gb")
        status, out, err = self.run_program(["--rom", rom, "--headless", "--serial-stdout",
                                             "--stop-on-serial-verdict", "--limit-frames", "600"])
        self.assertEqual(status, 0, err[-3000:])
        self.assertIn("Passed", out)
        self.assertIn(FOREIGN_LINE, err.splitlines())

    def test_foreign_images_keep_their_own_saves(self):
        # Other cartridges are named after their own titles, as the program without a translation names them: under
        # the program's name one cartridge's battery RAM would be loaded into, and replaced by, another's.
        def cartridge(title):
            rom = bytearray(0x8000)
            rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])  # nop / jp 0150h
            rom[0x134:0x134 + len(title)] = title
            rom[0x147] = 0x13  # MBC3, RAM, battery
            rom[0x149] = 0x02  # 8 KiB
            rom[0x150:0x152] = bytes([0x18, 0xFE])  # jr -2
            return self.write(title.decode() + ".gb", bytes(rom))

        first, other = cartridge(b"FIRSTCART"), cartridge(b"OTHERGAME")
        for mode in ("--headless", "--benchmark"):
            with self.subTest(mode=mode):
                status, out, err = self.run_program(["--rom", first, mode, "--limit-frames", "5"])
                self.assertEqual(status, 0, err[-3000:])
                self.assertIn("[DOVA] Saved battery RAM for 'FIRSTCART'", out.splitlines())
                with open(os.path.join(self.tmp, "FIRSTCART.sav"), "rb") as f:
                    kept = f.read()
                status, out, err = self.run_program(["--rom", other, mode, "--limit-frames", "5"])
                self.assertEqual(status, 0, err[-3000:])
                self.assertNotIn("Loaded battery RAM", out)
                self.assertIn("[DOVA] Saved battery RAM for 'OTHERGAME'", out.splitlines())
                with open(os.path.join(self.tmp, "FIRSTCART.sav"), "rb") as f:
                    self.assertEqual(f.read(), kept)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "zanthor.sav")))
                for name in ("FIRSTCART.sav", "OTHERGAME.sav"):
                    os.remove(os.path.join(self.tmp, name))

    def test_the_game_runs_translated_also_with_a_data_mod(self):
        # A mod of data says nothing more; one of the game's code (the entry jump) says which bytes the translated
        # code keeps as they were.
        with open(GUEST_IMAGE, "rb") as f:
            game = f.read()
        title = self.write("title.mod", data_mod(game, 0x134, b"ZZ"))
        entry = self.write("entry.mod", data_mod(game, 0x101, b"\0\0\0"))
        code_line = ("[DATA-MOD] 3 replaced bytes are translated code, at 000:0101-0103: this program runs the "
                     "instructions the ROM has there; zanthor-interp runs them as modded")
        for extra, said in (([], None), (["--data-mod", title], None), (["--data-mod", entry], code_line)):
            with self.subTest(extra=extra):
                status, _, err = self.run_program(["--rom", GUEST_IMAGE, "--headless", "--limit-frames", "30",
                                                   "--report-interpreter-hotspots"] + extra)
                self.assertEqual(status, 0, err[-3000:])
                lines = err.splitlines()
                self.assertNotIn(FOREIGN_LINE, lines)
                self.assertEqual(ROM_SITE.findall(err) + ROM_HOTSPOT.findall(err), [],
                                 "game code ran in the interpreter")
                if extra:
                    self.assertIn("[DATA-MOD] Active entries=1", lines)
                self.assertEqual([line for line in lines if "translated code" in line], [said] if said else [])

    def test_start_up_hashes_the_image_once(self):
        # Judging the image takes a digest of all of it (up to 8 MiB): start-up makes it once, in either mode.
        size = os.path.getsize(GUEST_IMAGE)
        for mode in ("--headless", "--benchmark"):
            with self.subTest(mode=mode):
                log = os.path.join(self.tmp, "digests" + mode)
                saved_env = dict(self.env)
                # A sanitizer's runtime would otherwise refuse to start behind the preloaded library.
                asan = ":".join(filter(None, [self.env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
                self.env.update(LD_PRELOAD=COUNT_DIGESTS, ZANTHOR_DIGEST_LOG=log, ASAN_OPTIONS=asan)
                status, _, err = self.run_program(["--rom", GUEST_IMAGE, mode, "--limit-frames", "1"])
                self.env = saved_env
                self.assertEqual(status, 0, err[-3000:])
                with open(log) as f:
                    lengths = [int(line) for line in f]
                self.assertEqual(lengths.count(size), 1, lengths)


if __name__ == "__main__":
    PROGRAM, GUEST_IMAGE, BLARGG, COUNT_DIGESTS = (os.path.abspath(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main(verbosity=2)
