#!/usr/bin/env python3
"""The program's frame dumps of the scenes against the pictures their sources draw: each scene's tiles and map,
loaded in the order the scenes since the title loaded them, at the addresses they use, rendered by
tools/data/render_screen.py, and compared palette-free with the frame the program shows once the scene has
faded in. Sprites and the cells a scene
writes itself (cursor marks, values) may differ in a few cells; a wrong map, wrong tiles, a shifted map or a
blank screen differ in far more.

The closing sequence is reached by the interpreting program on a copy of the image whose start-up jumps
straight into it (0:01C4, the title's call, becomes a jump to 6:486C, or to the second entry 6:40D4 for the
gallery ending).

Scenes drawn from map cells (a room, the closing's meadow) are built from the room source and its cell set, as
the view draws them from a cell; the credits roll from its screen source at one row position of the roll. A
scene shown above the status bar is compared above it only.

usage: scene_frames_test.py PROGRAM INTERPRETING_PROGRAM ROM STREAMS_TXT TOOLS_DATA_DIR
"""
import os
import subprocess
import sys
import tempfile
from collections import Counter

PROGRAM, INTERP, ROM, STREAMS, TOOLS = sys.argv[1:6]
sys.path.insert(0, TOOLS)
import cells as cell_sets  # noqa: E402
import maps  # noqa: E402
import render_screen  # noqa: E402
import screens  # noqa: E402

GUEST_DATA = os.path.join(TOOLS, "..", "..", "guest", "data")

TITLE = [("02:4000", 0x8000), ("0A:4000", 0x8800), ("0A:42AC", 0x9000), ("02:77E9", 0x8E00)]
OPTIONS = [("02:4855", 0x9670), ("06:7B0D", 0x8800), ("03:41C7", 0x8E00)]
# The level-start screen of level 0 and the level's own tiles (0:2070) after it; the map from 6:50BB.
INTRO = [("02:4000", 0x8000), ("02:4855", 0x9670), "level tiles", ("02:77E9", 0x8E00), ("03:5CDD", 0x8800)]
LEVEL = [("02:4000", 0x8000), ("02:4855", 0x9670), "level tiles"]
GAME_OVER = [("03:41C7", 0x8E00)]
CONTINUE = [("02:77E9", 0x8E00), ("03:5CDD", 0x8800)]
# One try from the options screen, back to the title, into level 0 and right into the pit: the game over
# follows the loss, then the continue screen.
LAST_TRY = ("F100:DTB:4,F220:D:1,F230:L:1,F240:L:1,F250:L:1,F260:L:1,F270:D:1,F280:D:1,F290:A:1,"
            "F420:S:3,F570:S:3,F670:R:60")

CLOSING_TILES = [("03:41C7", 0x8E00), ("03:4FCF", 0x8000), ("03:5894", 0x9000)]
MEADOW = [("02:4000", 0x8000), ("02:4855", 0x9670), ("02:6C49", 0x8800)]
CLOSING = ("closing", 0x486C)   # (patched image, entry the start-up jumps to)
GALLERY = ("gallery", 0x40D4)

# (scene, input script or patched image, frames (any one may match: the scene is still while it is up), map stream, tile loads
# in the order VRAM received them since the title, cells that may differ (sprites, cells the scene writes))
SCENES = [
    ("title", "", [99], "03:4000", TITLE, 24),
    ("options page 1", "F100:DTB:4", [200], "03:4541", TITLE + OPTIONS, 12),
    ("options page 2", "F100:DTB:4,F200:D:1,F210:D:1,F220:A:1", [350], "03:44C9", TITLE + OPTIONS, 12),
    ("level-start screen", "F100:S:3", [200], "intro map", TITLE + INTRO, 24),
    ("game over", LAST_TRY, range(900, 1400, 10), "03:4665", TITLE + OPTIONS + TITLE + INTRO + LEVEL + GAME_OVER,
     12),
    ("continue", LAST_TRY, range(1100, 1800, 20), "03:46B5",
     TITLE + OPTIONS + TITLE + INTRO + LEVEL + GAME_OVER + CONTINUE, 12),
    ("level 0, first room", "F100:S:3,F250:S:3", range(290, 340, 5), ("cells", "l0_field", 0, 0, 128),
     TITLE + INTRO + LEVEL, 24),
    ("closing, first screen", CLOSING, range(40, 240, 20), "03:42C8", CLOSING_TILES, 24),
    ("closing, meadow", CLOSING, range(300, 700, 20), ("cells", "closing_field", 4, 0, 144),
     CLOSING_TILES + MEADOW, 24),
    ("closing, third screen", CLOSING, range(700, 1300, 10), "03:42C8", CLOSING_TILES, 24),
    ("closing, credits roll", CLOSING, range(1400, 1600, 2), ("roll", 20), CLOSING_TILES, 12),
    ("closing, sixth screen", CLOSING, range(1800, 4200, 40), "03:437A", CLOSING_TILES, 24),
    ("closing, seventh screen", CLOSING, range(1800, 4200, 40), "03:441D", CLOSING_TILES, 24),
    ("closing, final screen", CLOSING, range(3000, 6000, 100), "0E:7E4A", CLOSING_TILES + [("0E:6DD9", 0x8000)],
     24),
    ("closing, first gallery screen", GALLERY, range(3000, 6000, 50), "0D:45C0",
     CLOSING_TILES + LEVEL + [("0D:4000", 0x9000)], 24),
]


def drawn(source):
    """(tile map, height in pixels compared) of a scene drawn from map cells or of the credits roll.

    ("cells", ROOM, COLUMN, ROW, HEIGHT): the room source's view from that cell, two tiles a cell side;
    ("roll", K): the roll's picture from row 42 - K on, as the screen shows it after K rows have come in."""
    tile_map = bytearray([0x7F]) * (32 * 18)
    if source[0] == "cells":
        _, name, column, row, height = source
        room = maps.parse(os.path.join(GUEST_DATA, "rooms", name + ".txt"))
        cells, keys = cell_sets.parse(os.path.join(GUEST_DATA, "cells", room.cells + ".txt"))
        for r in range((height + 15) // 16):
            for c in range(10):
                quarters = cells[keys[room.rows[row + r][column + c]]][1]
                for i, tile in enumerate(quarters):
                    tile_map[(2 * r + i // 2) * 32 + 2 * c + i % 2] = tile
        return bytes(tile_map), height
    roll = screens.parse(os.path.join(GUEST_DATA, "screens", "closing_roll.txt"))
    first = 42 - source[1]
    for r in range(18):
        tile_map[r * 32:r * 32 + 20] = roll[(first + r) * 20:(first + r + 1) * 20]
    return bytes(tile_map), 144


def rom_bytes(rom, bank, address, count):
    offset = address if address < 0x4000 else bank * 0x4000 + address - 0x4000
    return rom[offset:offset + count]


def resolve(rom, data, item):
    """A stream name of SCENES as (bytes, VRAM address); the level-0 records are read from the image."""
    if item == "level tiles":
        bank, high, low, dest_low, dest_high = rom_bytes(rom, 0, 0x2070, 5)
        return data["%02X:%02X%02X" % (bank, high, low)], dest_high << 8 | dest_low
    if item == "intro map":
        bank, high, low = rom_bytes(rom, 6, 0x50BB, 3)
        return data["%02X:%02X%02X" % (bank, high, low)], 0x9800
    stream, address = item
    return data[stream], address


def streams():
    found = {}
    base = os.path.join(os.path.dirname(STREAMS), "streams")
    for line in open(STREAMS):
        if line.startswith("#") or not line.strip():
            continue
        bank, address, _, _, _, expanded = line.split()
        found["%s:%s" % (bank.upper(), address.upper())] = open(os.path.join(base, expanded), "rb").read()
    return found


def patched(rom, name, entry, tmp):
    """A copy of the image whose start-up jumps to `entry` instead of calling the title."""
    image = bytearray(rom)
    if image[0x1C4:0x1C7] != bytes([0xCD, 0x00, 0x40]):
        raise SystemExit("0:01C4 does not hold the start-up's call of the title")
    image[0x1C4:0x1C7] = bytes([0xC3, entry & 0xFF, entry >> 8])
    path = os.path.join(tmp, name + ".gb")
    open(path, "wb").write(image)
    return path


def dump(script, frames, tmp, rom=None):
    program, image = (PROGRAM, ROM) if not isinstance(script, tuple) else (INTERP, patched(rom, *script, tmp))
    args = [program, "--rom", image, "--headless", "--no-audio", "--save-dir", tmp, "--limit-frames",
            str(max(frames) + 1), "--dump-frames", ",".join(str(f) for f in frames), "--screenshot-prefix",
            os.path.join(tmp, "shot")]
    if script and not isinstance(script, tuple):
        args += ["--input", script]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shots = {}
    for frame in frames:
        path = os.path.join(tmp, "shot_%05d.ppm" % frame)
        if not os.path.exists(path):  # no picture for a frame the LCD was off in
            continue
        data = open(path, "rb").read()
        _, size, _, pixels = data.split(b"\n", 3)
        width = int(size.split()[0])
        shots[frame] = [[pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] for x in range(160)] for y in range(144)]
    return shots


def differing_cells(expected, shown, height=144):
    """8x8 cells holding a pixel whose colour is not the one the expected shade shows most often (the top
    `height` pixel rows)."""
    pairs = Counter((expected[y][x], shown[y][x]) for y in range(height) for x in range(160))
    colour = {}
    for (shade, c), n in pairs.most_common():
        colour.setdefault(shade, c)
    return {(x // 8, y // 8) for y in range(height) for x in range(160) if shown[y][x] != colour[expected[y][x]]}


def main():
    data = streams()
    rom = open(ROM, "rb").read()
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, script, frames, map_stream, loads, allowed in SCENES:
            height = 144
            if isinstance(map_stream, tuple):
                map_bytes, height = drawn(map_stream)
            else:
                map_bytes = resolve(rom, data, map_stream)[0] if map_stream in ("intro map",) else data[map_stream]
            tiles = [resolve(rom, data, item)[::-1] for item in loads]
            expected = render_screen.render(map_bytes, tiles, rows=height)
            best = None
            for frame, shown in sorted(dump(script, list(frames), tmp, rom).items()):
                cells = differing_cells(expected, shown, height)
                shades = len({shown[y][x] for y in range(144) for x in range(160)})
                if shades > 1 and (best is None or len(cells) < len(best[1])):
                    best = (frame, cells)
            ok = best is not None and len(best[1]) <= allowed
            if best is None:
                print("%s: every frame blank  FAILED" % name)
            else:
                print("%s: frame %d, %d of 360 cells differ (at most %d)%s" % (
                    name, best[0], len(best[1]), allowed, "" if ok else "  FAILED " + str(sorted(best[1])[:20])))
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
