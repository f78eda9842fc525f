#!/usr/bin/env python3
"""The program's frame dumps of the scenes against the pictures their sources draw: each scene's tiles and map,
loaded in the scene's order at the addresses it uses, rendered by tools/data/render_screen.py, and compared
palette-free with the frame the program shows once the scene has faded in. Sprites and the cells a scene
writes itself (cursor marks, values) may differ in a few cells; a wrong map, wrong tiles, a shifted map or a
blank screen differ in far more.

usage: scene_frames_test.py PROGRAM ROM STREAMS_TXT TOOLS_DATA_DIR
"""
import os
import subprocess
import sys
import tempfile
from collections import Counter

PROGRAM, ROM, STREAMS, TOOLS = sys.argv[1:5]
sys.path.insert(0, TOOLS)
import render_screen  # noqa: E402

# (scene, input script, frame, map stream, [(tile stream, VRAM address)] in load order, cells that may differ)
SCENES = [
    ("title", "", 99, "03:4000", [("02:4000", 0x8000), ("0A:4000", 0x8800), ("0A:42AC", 0x9000),
                                   ("02:77E9", 0x8E00)], 24),
    ("options page 1", "F100:DTB:4", 200, "03:4541",
     [("02:4855", 0x9670), ("06:7B0D", 0x8800), ("03:41C7", 0x8E00)], 12),
    ("options page 2", "F100:DTB:4,F200:D:1,F210:D:1,F220:A:1", 350, "03:44C9",
     [("02:4855", 0x9670), ("06:7B0D", 0x8800), ("03:41C7", 0x8E00)], 12),
]


def streams():
    found = {}
    base = os.path.join(os.path.dirname(STREAMS), "streams")
    for line in open(STREAMS):
        if line.startswith("#") or not line.strip():
            continue
        bank, address, _, _, _, expanded = line.split()
        found["%s:%s" % (bank.upper(), address.upper())] = open(os.path.join(base, expanded), "rb").read()
    return found


def dump(script, frame, tmp):
    args = [PROGRAM, "--rom", ROM, "--headless", "--no-audio", "--save-dir", tmp, "--limit-frames", str(frame + 1),
            "--dump-frames", str(frame), "--screenshot-prefix", os.path.join(tmp, "shot")]
    if script:
        args += ["--input", script]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    data = open(os.path.join(tmp, "shot_%05d.ppm" % frame), "rb").read()
    _, size, _, pixels = data.split(b"\n", 3)
    width = int(size.split()[0])
    return [[pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] for x in range(160)] for y in range(144)]


def differing_cells(expected, shown):
    """8x8 cells holding a pixel whose colour is not the one the expected shade shows most often."""
    pairs = Counter((expected[y][x], shown[y][x]) for y in range(144) for x in range(160))
    colour = {}
    for (shade, c), n in pairs.most_common():
        colour.setdefault(shade, c)
    return {(x // 8, y // 8) for y in range(144) for x in range(160) if shown[y][x] != colour[expected[y][x]]}


def main():
    data = streams()
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, script, frame, map_stream, loads, allowed in SCENES:
            expected = render_screen.render(data[map_stream], [(a, data[s]) for s, a in loads])
            shown = dump(script, frame, tmp)
            cells = differing_cells(expected, shown)
            shades = len({shown[y][x] for y in range(144) for x in range(160)})
            ok = len(cells) <= allowed and shades > 1
            print("%s: %d of 360 cells differ (at most %d), %d colours shown%s"
                  % (name, len(cells), allowed, shades, "" if ok else "  FAILED " + str(sorted(cells)[:20])))
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
