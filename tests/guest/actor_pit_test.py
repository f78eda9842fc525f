#!/usr/bin/env python3
"""No timing of the buttons around the first room's pit leaves the controlled actor inside a solid cell.

The program is started from reset with Start on the title and on the level-start screen, then steered into the
pit with the presses a player makes as the level appears: Right held with A pressed at each frame (for 2 frames,
and for 10), Right and A held together from each frame, and Right held, then Left from each frame. Each case's
state dump at the end must show the actor's body (the columns of the feet, x + 3 and x + 12, the rows of the
head and the feet, y - 16 and y - 1) in no cell of a class the horizontal steps treat as a wall. A sideways step
that lets the feet into the top of a ground cell while falling puts the actor a row down inside it: the fall
lands him on the next row's top.

Usage: actor_pit_test.py PROGRAM ROM
"""
import os
import sys

PROGRAM, ROM = sys.argv[1:3]

sys.path.insert(0, os.path.dirname(os.path.abspath(ROM)))  # the build writes the guest's names beside the image
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest_symbols as gs  # noqa: E402
from actor_cells import OPEN_SIDEWAYS, dump, place, solid_cells  # noqa: E402

START, END = "F100:S:3,F250:S:3", 700  # the level shows from frame 280; an actor stuck in the ground stays

CASES = [("Right from 280, A at %d for 2" % t, "F280:R:%d,F%d:A:2" % (END, t)) for t in range(290, 361)]
CASES += [("Right from 280, A at %d for 10" % t, "F280:R:%d,F%d:A:10" % (END, t)) for t in range(290, 361)]
CASES += [("Right and A from %d" % t, "F%d:RA:%d" % (t, END)) for t in range(280, 361)]
CASES += [("Right from 280, Left from %d" % t, "F280:R:%d,F%d:L:%d" % (t - 280, t, END)) for t in range(300, 341)]


def run(script):
    return dump(PROGRAM, ROM, ["--input", ",".join(filter(None, (START, script)))], END)


failures, ends = [], set()
for name, script in CASES:
    m = run(script)
    inside = solid_cells(m)
    ends.add(place(m))
    print(("ok   " if not inside else "FAIL ") + "%-34s x %3d y %3d%s" % (name, *place(m),
                                                                      "  inside %s" % inside if inside else ""))
    if inside:
        failures.append(name)
# The timings must reach the pit: some cases end in it or below the room, some on the ground past it. Without
# input the actor stands at the start place, left of the pit in the ground row under it.
rest = run("")
start_x, start_y = place(rest)
width, row = rest(gs.map_width), start_y // 16


def open_at(column):
    return rest(gs.cell_attr_table + rest(gs.map_buffer + row * width + column)) in OPEN_SIDEWAYS


pit = next(c for c in range(start_x // 16, width) if open_at(c))
far_wall = next(c for c in range(pit, width) if not open_at(c))
fell = any(y > start_y for _, y in ends)
crossed = any(y == start_y and x - 5 >= 16 * far_wall for x, y in ends)
print(("ok   " if fell and crossed else "FAIL ") + "the cases fall into the pit and cross it: %s %s" % (fell, crossed))
print("%d of %d timings end inside a solid cell" % (len(failures), len(CASES)))
sys.exit(1 if failures or not (fell and crossed) else 0)
