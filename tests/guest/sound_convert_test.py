#!/usr/bin/env python3
"""The sound converter: what it refuses (the driver could not play it), how it encodes notes and commands,
and that the game's data set uses every sequence command.

usage: sound_convert_test.py SOUND_SOURCE_DIR
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = os.path.join(HERE, "..", "..", "tools", "sound", "sound_convert.py")

PRELUDE = """
wave soft 0123456789abcdeffedcba9876543210
startwave 0123456789abcdeffedcba9876543210
noise kick 0x62
instrument plain
  on
    vol 15
    halt
endinstrument
"""


def convert(text):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "a.snd")
        with open(source, "w") as f:
            f.write(PRELUDE + text)
        out, listing = os.path.join(work, "out.s"), os.path.join(work, "out.json")
        run = subprocess.run([sys.executable, CONVERT, out, listing, source], capture_output=True, text=True)
        if run.returncode:
            return None, run.stderr
        data = {}
        address = None
        with open(out) as f:
            for line in f:
                words = line.split()
                if words and words[0] == ".org":
                    address = int(words[1], 16) & 0xFFFF
                elif words and words[0] == ".db":
                    for v in " ".join(words[1:]).split(","):
                        data[address] = int(v, 16)
                        address += 1
        with open(listing) as f:
            return (data, json.load(f)), run.stderr


def tune(body, voice="square1", head="vol 15, pan both"):
    return "tune 1 t\n  tempo 12\n  voice %s\n    %s\n%s\nendtune\n" % (voice, head, body)


def sequence(result, name="tune t.voice0"):
    data, listing = result
    blob = listing["blobs"][name]
    return [data[blob["address"] + i] for i in range(blob["size"])]


REFUSED = [
    ("a wave note above the table", tune("    b8/4 end", voice="wave"), "outside the range"),
    ("a length that is no whole number of updates", tune("    c5/32 end"), "no whole number"),
    ("a note before the voice has a volume", tune("    pan both, c5/4 end", head=""), "silent until"),
    ("a voice that runs off its end", tune("    c5/4"), "must finish"),
    ("loops deeper than the stack", tune("    loop 2\n loop 2\n loop 2\n c5/4\n next\n next\n next\n end"),
     "deeper than"),
    ("a noise on a square voice", tune("    kick/4 end"), "noise voice only"),
    ("a note on the noise voice", tune("    c5/4 end", voice="noise"), "plays noises"),
    ("an unknown word", tune("    c5/4 flute end"), "cannot read"),
    ("five voices", "tune 1 t\n" + "".join("  voice %s\n    wait 0\n" % v for v in
                                           ["square1", "square2", "wave", "noise", "square1"]) + "endtune\n",
     "4 at most"),
    ("a sub that calls itself", tune("    call s end\n  sub s\n    call s"), "calls itself"),
    ("a script wait over 31", "instrument w\n  on\n    vol 5 wait 40\n    halt\nendinstrument\n" +
     tune("    inst w, c5/4 end"), "waits 1-31 or 256"),
    ("a script that does not halt", "instrument w\n  on\n    vol 5\nendinstrument\n" + tune("    inst w, c5/4 end"),
     "must end with halt or goto"),
    ("duty on the wave voice", "instrument w\n  on\n    duty 2\n    halt\nendinstrument\n" +
     tune("    inst w, c4/4 end", voice="wave"), "duty"),
    ("a frequency table that does not exist", tune("    table 1, c5/4 end"), "only frequency table 0"),
]

ENCODED = [
    ("volume, panning, notes from the base note 24h (c5), the end",
     tune("    c5:4 d5:4 bb4:4 r:4 end"), [0xF0, 0x0F, 0xFE, 0x03, 0x00, 0x02, 0x1E, 0x10, 0xFF]),
    ("a note out of reach of the base sets a new one", tune("    c5:4 c7:4 end"),
     [0xF0, 0x0F, 0xFE, 0x03, 0x00, 0xF5, 0x3C, 0x00, 0xFF]),
    ("the wave voice is written at the pitch it sounds", tune("    c4:4 end", voice="wave"),
     [0xF0, 0x0F, 0xFE, 0x03, 0x00, 0xFF]),
    ("noises by name, x keeps the last", tune("    kick:4 x:4 r:4 end", voice="noise"),
     [0xF0, 0x0F, 0xFE, 0x03, 0x00, 0x10, 0x0F, 0xFF]),
    ("the seventh length, the least used, takes an explicit byte",
     tune("    c5:1 c5:2 c5:3 c5:5 c5:6 c5:7 c5:9 c5:9 end"), None),
    ("commands with operands", tune("    marker 7, freq 0x123, bend 16, gate 50%, inst plain now, vol -2, wait 0"),
     [0xF0, 0x0F, 0xFE, 0x03, 0xE1, 0x07, 0xE2, 0x23, 0x01, 0xE3, 0x10, 0xF4, 0x80, 0xF6, 0x80, 0xF1, 0xFE,
      0xF3, 0x00]),
]


def main(argv):
    passed = failed = 0

    def check(ok, what):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL " + what)

    for name, text, message in REFUSED:
        result, err = convert(text)
        check(result is None and message in err, "%s: %s" % (name, err.strip() or "accepted"))
    for name, text, expected in ENCODED:
        result, err = convert(text)
        if result is None:
            check(False, "%s: refused: %s" % (name, err.strip()))
            continue
        got = sequence(result)
        if expected is None:   # seven different lengths: six from the set, one explicit
            check(got.count(0xC0) == 1 and got[got.index(0xC0) + 1] == 7, "%s: %s" % (name, got))
        else:
            check(got == expected, "%s: %s, not %s" % (name, ["%02X" % v for v in got],
                                                        ["%02X" % v for v in expected]))
    # The game's data set: every sequence command the driver knows is used somewhere.
    with tempfile.TemporaryDirectory() as work:
        out, listing = os.path.join(work, "out.s"), os.path.join(work, "out.json")
        sources = sorted(glob.glob(os.path.join(argv[1], "*.snd")))
        subprocess.run([sys.executable, CONVERT, out, listing] + sources, check=True)
        with open(listing) as f:
            used = set(json.load(f)["sequence_commands"])
    every = {"E1", "E2", "E3", "F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "FA", "FB", "FC", "FD",
             "FE", "FF"}
    check(used == every, "the data set's commands: missing %s" % sorted(every - used))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
