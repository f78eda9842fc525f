#!/usr/bin/env python3
"""No float or jump under the crystal room's stone ceiling takes the controlled actor into or through a solid cell.

The recorded play-through is replayed from reset to the frame its scene list gives for level 2's room 5, the
crystal room, whose one-row stone ceiling hangs over the floor; that machine is saved, and every case starts from
it. A case walks the actor to a place near the stone (left of it, under it, or right of it after turning back),
lets him come to rest and then floats (Up, then Up or A held to rise) or jumps (A) with Right or Left held. Each
case is run to each of a series of lengths, and each run's state dump must show the actor's body (the columns of
the feet, x + 3 and x + 12 on the screen, the rows of the head and the feet, y - 16 and y - 1) in no cell of a class
the horizontal steps treat as a wall. A head let into the bottom of a stone from the side is inside it, and a float
from there rises on through the ceiling: inside it on the way.

Usage: actor_stone_ceiling_test.py PROGRAM ROM RECORDING SCENES
"""
import os
import re
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PROGRAM, ROM, RECORDING, SCENES = sys.argv[1:5]

sys.path.insert(0, os.path.dirname(os.path.abspath(ROM)))  # the build writes the guest's names beside the image
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest_symbols as gs  # noqa: E402
from actor_cells import OPEN_SIDEWAYS, attribute, dump, place, solid_cells  # noqa: E402

ROOM = "room 2 5"
REST = 40                     # frames to come to rest after the walk
WORKERS = 4                   # the runs are short and independent: four at a time

# The places: Right held for a number of frames from where the room starts the actor, or Right far past the
# stone and then Left back toward it (so that a float moves left). Left of the stone at 0 to 30 pixels from it,
# under it, right of it at 15 to 25 pixels (the room's creatures push the actor about on the way).
PLACES = [("left %d" % k, "F0:R:%d" % k, k) for k in (40, 58, 60, 62, 64, 66, 68)]
PLACES += [("under %d" % k, "F0:R:%d" % k, k) for k in (100, 160)]
PLACES += [("right %d" % k, "F0:R:230,F230:L:%d" % k, 230 + k) for k in (10, 14, 16, 20)]

# The moves from rest: a float starts with Up and rises with Up or A held, the side held with it from the start or
# from a few frames later (so that the head meets the stone's edge at other heights); a jump is A held with the
# side. The lengths cover the frames in which the body can reach the stone's row: a float spends at least 24
# frames on the 31 heights where it overlaps the row, a jump's head is at the row's height for about 9 frames of
# its top; the last float length is past the stone's top.
FLOAT_LENGTHS, JUMP_LENGTHS = range(30, 63, 8), range(20, 29, 4)
MOVES = [("float U%s from %d" % (side, delay), "U:%d,F%%d:U%s:%%d" % (4 + delay, side), 4 + delay, FLOAT_LENGTHS)
         for side in "RL" for delay in (0, 6, 12)]
MOVES += [("float A%s" % side, "U:4,F%%d:A%s:%%d" % side, 4, FLOAT_LENGTHS) for side in "RL"]
MOVES += [("jump A%s" % side, "A%s:%%d" % side, 0, JUMP_LENGTHS) for side in "RL"]


with open(SCENES) as f:
    room_frame = next(int(line.split()[0]) for line in f if line.split()[1:] == ROOM.split())
with open(RECORDING) as f:
    recording = f.read().strip()

with tempfile.TemporaryDirectory(prefix="ceiling-") as work:
    start = os.path.join(work, "room.state")
    rest = dump(PROGRAM, ROM, ["--input", recording, "--save-state-file", start], room_frame)
    if (rest(gs.level_index), rest(gs.room_index)) != (2, 5):
        sys.exit("FAIL the recording's frame %d is not in level 2's room 5" % room_frame)
    # The stone: the row of solid cells above the floor's row that the ceiling test meets first.
    start_x, floor_y = place(rest)
    columns = range(rest(gs.map_width))
    stone_row = next(r for r in range(floor_y // 16 - 2, 0, -1)
                     if any(attribute(rest, c, r) not in OPEN_SIDEWAYS for c in columns))
    stone = [c for c in columns if attribute(rest, c, stone_row) not in OPEN_SIDEWAYS]

    cases = []
    for place_name, walk, walked in PLACES:
        begin = walked + REST
        for move_name, move, delay, lengths in MOVES:
            script = walk + ",F%d:" % begin + (move % (begin + delay, 200) if delay else move % 200)
            for length in lengths:
                cases.append(("%s, %s, %d frames" % (place_name, move_name, length), script, begin + length))

    def run(case):
        name, script, frames = case
        # The script counts the machine's frames, which the state carries: its frames follow the room's.
        script = re.sub(r"F(\d+)", lambda m: "F%d" % (room_frame + int(m.group(1))), script)
        return case, dump(PROGRAM, ROM, ["--load-state-file", start, "--input", script], frames)

    failures, under, over = [], 0, 0
    with ThreadPoolExecutor(WORKERS) as pool:
        for (name, script, frames), m in pool.map(run, cases):
            inside = solid_cells(m)
            x, y = place(m)
            below_stone = any(16 * c <= x + 4 and x - 5 < 16 * c + 16 for c in stone)
            under += below_stone and y == 16 * stone_row + 32  # the head against the stone's underside
            over += below_stone and y <= 16 * stone_row       # above the stone, come round its side
            print(("ok   " if not inside else "FAIL ") + "%-40s x %3d y %3d%s"
                  % (name, x, y, "  inside %s" % inside if inside else ""))
            if inside:
                failures.append(name)
# The table must reach the stone: some cases meet its underside, some come round it onto the room's top.
print(("ok   " if under and over else "FAIL ") + "the cases meet the stone from below and pass it by its side: %d %d"
      % (under, over))
print("%d of %d timings end inside a solid cell" % (len(failures), len(cases)))
sys.exit(1 if failures or not (under and over) else 0)
