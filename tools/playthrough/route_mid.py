#!/usr/bin/env python3
"""The play-through's route through level 2 (the cave), steered by state dumps.

    level2(g)   from the actor standing in level 2's first room (as route_late.enter_level(g, 2) leaves it)
                through the cave rooms one after the other (the mouth, the tunnel, the pool, up the drop, the
                crystal room) to the exit item, then route_late.enter_level(g, 3)

`g` is a game.Game; the route returns the game it got on with (the moves are tried on copies). Like the later
levels' routes it reads only the actor's place, the level and room, and the scene the CPU is in. Marks as
route_late's: "room 2 R", "exit 2", "level_start 3", "level 3".

Run as a script, it checks the route from a copy of the image that starts at level 2 (route_late's patch):
    route_mid.py INTERPRETING_PROGRAM ROM
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game import LEVEL, ROOM, Game  # noqa: E402
from route_late import enter_level, note, patched_start, playing, take_exit, through_door, x_of  # noqa: E402
from steer import advance, settle  # noqa: E402

# The drop (room 4): the door to the crystal room stands on a ledge at the top right, over a wall down to the
# floor; the ledges on the left pass the actor from below. A jump is a hop; the actor floats up to a ledge
# instead (Up away from a door starts the float, Up held rises), on the row 9 ledge from the floor and on the top
# ledge from there, drifting right over it.
ROW9_Y, TOP_Y = 144, 64


def level2(g, log=None):
    """The mouth's right door to the tunnel, the tunnel's to the pool, the pool's to the foot of the drop, up the
    drop's ledges to its top door, and in the crystal room the exit item."""
    g = through_door(g, 22, 2, log)
    g = through_door(g, 28, 3, log)
    g = through_door(g, 22, 4, log)
    g = float_onto(g, 6, ROW9_Y, (70, 120), "", log)
    g = float_onto(g, 7, TOP_Y, (100, 80, 120), "R", log)
    g = through_door(g, 12, 5, log)
    # The crystal room's giver stands in the way at column 9, taller than a hop: the actor floats over it.
    g = float_over(g, 9, log)
    return take_exit(g, 16, 3, log)


def float_onto(g, col, y, rises, drift, log=None):
    """Floats up from about column `col` onto the ledge whose top is at `y`: the float held for one of `rises`
    frames, then `drift` held while the actor comes down. Each try starts from a few places about the column, on a
    copy; the first that leaves the actor standing at `y` in the room wins."""
    level, room = g.state(LEVEL), g.state(ROOM)
    for short in (0, -8, 8, -16, 16):
        start = advance(g.copy(), x_of(col) + short, tolerance=4, log=None)
        for rise in rises:
            h = start.copy()
            h.run("U", 4)
            h.run("", 4)
            h.run("U", rise)
            h.run(drift + "U" if drift else "", 30)
            if settle(h, drift) and h.state.actor()[1] == y and playing(h.state, level, room):
                note(log, "  float onto %d from x %d -> %s frame %d" % (y, start.state.actor()[0], h.state.actor(),
                                                                       h.frame))
                return h
    raise RuntimeError("no float from column %d reaches the ledge at y %d (frame %d, actor %s)" % (
        col, y, g.frame, g.state.actor()))


def float_over(g, col, log=None):
    """Floats rightward over the object standing at column `col`: from a few places short of it, a short float
    with Right held on the way down; the first try that leaves the actor standing past it in the room wins."""
    level, room = g.state(LEVEL), g.state(ROOM)
    for short in (40, 32, 48, 24):
        start = advance(g.copy(), x_of(col) - short, tolerance=4, log=None)
        for rise in (15, 20, 30):
            h = start.copy()
            h.run("U", 4)
            h.run("", 4)
            h.run("U", rise)
            h.run("R", 60)
            if settle(h, "R") and h.state.actor()[0] > x_of(col + 1) and playing(h.state, level, room):
                note(log, "  float over column %d from x %d -> %s frame %d" % (col, start.state.actor()[0],
                                                                              h.state.actor(), h.frame))
                return h
    raise RuntimeError("no float gets over column %d (frame %d, actor %s)" % (col, g.frame, g.state.actor()))


def main(argv):
    program, rom = argv[1:3]
    with tempfile.TemporaryDirectory() as work:
        image = patched_start(rom, 2, os.path.join(work, "level2.gb"))
        g = Game(program, image, os.path.join(work, "run2"), log=None)
        g.run("", 60)
        g.run("S", 4)
        g = enter_level(g, 2, print)
        g = level2(g, log=print)
        print("level 2: level 3's start at frame %d" % g.frame)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
