#!/usr/bin/env python3
"""The play-through's routes through the last two levels and the closing sequence, steered by state dumps.

    enter_level(g, level)  from a level's exit (or the title's Start) on: the level-start screen, Start, and
                           the actor standing in `level` once any scripted entry has played
    level3(g)   from the actor standing in level 3's first room (as enter_level(g, 3) leaves it) over the shore,
                the ring and the peak to the exit, then enter_level(g, 4)
    level4(g)   from the actor standing at level 4's start through the hub's four areas and the last area's door
                item to the closing sequence's final screen
    closing(g)  from the exit sequence that leads into the closing sequence to its final screen

`g` is a game.Game; each route returns the game it got on with (the moves are tried on copies). The routes read
only the actor's place, the level and room, and the scene the CPU is in, so the score, tries and health the game
arrives with do not matter. Marks: "room L R", "exit L", "level_start L", "level L", "closing", "closing_final".

Run as a script, it checks the routes from copies of the image whose start-up sets the level before the title
returns (the start-up's call of the title at 0:01C4 goes to a few bytes in bank 6's free end):
    route_late.py INTERPRETING_PROGRAM ROM [3|4]...
level 3 is played on through level 4 to the closing's final screen.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game import Game, gs  # noqa: E402
from steer import advance, grounded  # noqa: E402

CELL = 16

# Code ranges of the scenes (bank 6) and of the main loop (bank 0), as the CPU shows them.
MAIN_LOOP = (0x01E6, 0x0326)
LEVEL_START_SCREEN = (0x42E8, 0x43BF)
EXIT_SEQUENCE = (0x43BF, 0x459E)
CLOSING = (0x486C, 0x5086)
CLOSING_FINAL = (0x504D, 0x5086)  # the last screen of either ending, shown for ever


def note(log, text):
    if log:
        log(text)


def in_scene(s, scene):
    """The CPU in the scene's code or waiting for a frame on behalf of a caller there (the return address is one of
    the top three stack words). The scenes above 4000h are bank 6's: bank 6 is mapped then."""
    low, high = scene
    if low >= 0x4000 and s(gs.rom_bank_shadow) != 6:
        return False
    sp = s.dump["sp"]
    return low <= s.pc < high or any(low <= s.word(sp + 2 * i) < high for i in range(3) if sp + 2 * i < 0xFFFE)


def playing(s, level, room=None):
    return s(gs.level_index) == level and (room is None or s(gs.room_index) == room) and grounded(s) \
        and s(gs.actor_health) > 0 and not s(gs.state_flags_e) & 0x04 and in_scene(s, MAIN_LOOP) and not in_scene(s, EXIT_SEQUENCE)


def x_of(col):
    """The probe's x standing on the middle of column `col`."""
    return col * CELL + 8


def through_door(g, col, room, log=None):
    """Walks to the door at column `col`, takes it with Up and waits until the actor stands in `room`."""
    g = advance(g, x_of(col), tolerance=6, log=log)
    return take_door(g, room, log)


def take_door(g, room, log=None):
    level = g.state(gs.level_index)
    g.run("U", 6)
    g.wait_until(lambda s: playing(s, level, room), 400, step=10)
    g.run("", 40)  # the fade in
    g.mark("room %d %d" % (level, room))
    note(log, "room %d %d at frame %d" % (level, room, g.frame))
    return g


def enter_level(g, level, log=None):
    """From an exit (or the title) on: the level-start screen, Start, and the actor standing in the level."""
    g.wait_until(lambda s: s(gs.level_index) == level and in_scene(s, LEVEL_START_SCREEN), 1500, step=10)
    g.run("", 40)
    g.mark("level_start %d" % level)
    g.run("S", 4)
    g.wait_until(lambda s: playing(s, level), 1200, step=10)
    g.mark("level %d" % level)
    note(log, "level %d at frame %d" % (level, g.frame))
    return g


def reach(g, col, done, log=None):
    """Gets to the object at column `col` until done(state) holds: on to a cell short of it as steer.advance does
    (whose moves may not set off an exit), then the first of a few walks and jumps toward it that does."""
    x = g.state.actor()[0]
    side = -1 if x < x_of(col) else 1
    g = advance(g, x_of(col) + side * 20, tolerance=6, log=log)
    direction = "R" if side < 0 else "L"
    tries = [(direction, k) for k in (8, 16, 30)] + [("A", 30)] + [(direction + "A", k) for k in (10, 20, 30, 45)]
    for buttons, frames in tries:
        h = g.copy()
        h.run(buttons, frames)
        for _ in range(6):
            if done(h.state):
                return h
            h.run("", 10)
    raise RuntimeError("no move reaches the object at column %d (frame %d, actor %s)" % (col, g.frame,
                                                                                          g.state.actor()))


def take_exit(g, col, next_level, log=None):
    """Walks or jumps onto the exit item at column `col` and plays the exit sequence into the next level."""
    level = g.state(gs.level_index)
    g = reach(g, col, lambda s: s(gs.state_flags_e) & 0x04 or in_scene(s, EXIT_SEQUENCE), log)
    g.wait_until(lambda s: in_scene(s, EXIT_SEQUENCE), 120, step=10)
    g.mark("exit %d" % level)
    note(log, "exit of level %d at frame %d" % (level, g.frame))
    return enter_level(g, next_level, log)


def level3(g, log=None):
    """The ice field: the shore's right door to the ring, the ring's door to the peak, up the peak to the exit."""
    g = through_door(g, 22, 2, log)
    g.run("", 20)
    g = take_door(g, 3, log)
    return take_exit(g, 17, 4, log)


def level4(g, log=None):
    """The tower: from the corridor's west end into the hub, each of the four areas entered and left (each sets
    its seal), then the last area and its door item into the closing sequence."""
    for area, col in ((1, 53), (2, 54), (3, 55), (4, 56)):
        g = through_door(g, col, area, log)
        g.run("", 20)
        g = take_door(g, 0, log)
    g = through_door(g, 50, 5, log)
    # The door item lies above the ledge (columns 7-12, three cells over the floor, higher than a jump): the
    # actor floats up to it from the floor.
    done = lambda s: in_scene(s, CLOSING) or s(gs.state_flags_e) & 0x04  # noqa: E731
    g = float_to(g, 10, done, log)
    return closing(g, log)


def float_to(g, col, done, log=None):
    """Floats up to the object at column `col` until done(state) holds: Up away from a door starts the float, Up
    held rises. The float drifts on the way the actor walked, so it is tried from a few places short of the
    object on the actor's side, each on a copy."""
    x = g.state.actor()[0]
    side = -1 if x < x_of(col) else 1
    for short in (26, 20, 32, 14, 38, 8):
        h = advance(g.copy(), x_of(col) + side * short, tolerance=3, log=None)
        h.run("U", 4)
        h.run("", 4)
        h.run("U", 40)
        for _ in range(6):
            if done(h.state):
                note(log, "  float from %d short -> %s frame %d" % (short, h.state.actor(), h.frame))
                return h
            h.run("", 10)
    raise RuntimeError("no float reaches the object at column %d (frame %d, actor %s)" % (col, g.frame,
                                                                                         g.state.actor()))


def closing(g, log=None):
    """From the exit sequence on: the closing sequence's screens, left to run their time, and its final screen."""
    g.wait_until(lambda s: in_scene(s, CLOSING), 600, step=10)
    g.mark("closing")
    note(log, "closing at frame %d" % g.frame)
    g.wait_until(lambda s: in_scene(s, CLOSING_FINAL), 9000, step=60)
    g.run("", 60)  # the fade in
    g.mark("closing_final")
    note(log, "the closing's final screen at frame %d" % g.frame)
    return g


def patched_start(rom, level, path):
    """A copy of the image whose start-up, once the title returns, sets level_index to `level` (a call at 0:01C4 to
    a few bytes in bank 6's free end at 7F00, mapped there)."""
    image = bytearray(open(rom, "rb").read())
    if image[0x1C4:0x1C7] != bytes([0xCD, 0x00, 0x40]):
        raise SystemExit("0:01C4 does not hold the start-up's call of the title")
    free = 6 * 0x4000 + 0x3F00
    if any(b != 0xFF for b in image[free:free + 16]):
        raise SystemExit("6:7F00 is not free")
    image[0x1C4:0x1C7] = bytes([0xCD, 0x00, 0x7F])
    image[free:free + 9] = bytes([0xCD, 0x00, 0x40, 0x3E, level, 0xEA, 0x3B, 0xD0, 0xC9])
    open(path, "wb").write(image)
    return path


def main(argv):
    program, rom = argv[1:3]
    levels = [int(a) for a in argv[3:]] or [3, 4]
    with tempfile.TemporaryDirectory() as work:
        for level in levels:
            image = patched_start(rom, level, os.path.join(work, "level%d.gb" % level))
            g = Game(program, image, os.path.join(work, "run%d" % level), log=None)
            g.run("", 60)
            g.run("S", 4)
            g = enter_level(g, level, print)
            g = (level3 if level == 3 else level4)(g, log=print)
            if level == 3:
                g = level4(g, log=print)
            print("level %d: the closing sequence at frame %d" % (level, g.frame))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
