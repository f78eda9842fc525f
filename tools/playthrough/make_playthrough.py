#!/usr/bin/env python3
"""Writes the recorded play-through of the data set: plays the game from reset by steering the real program with
state dumps (game.py, steer.py), then writes what it pressed in the --record-input format and, beside it, the
frames at which each scene of the play-through shows.

Usage: make_playthrough.py PROGRAM ROM OUT_DIR
Writes OUT_DIR/playthrough.txt (the recording) and OUT_DIR/playthrough_scenes.txt ("FRAME SCENE" lines, the
last one "END FRAME").

For working on a route: with PLAYTHROUGH_KEEP=DIR the game is kept in DIR after each level (DIR/after-N.pickle
and its save state), and PLAYTHROUGH_RESUME=DIR/after-N.pickle goes on from there instead of from reset.
"""
import os
import pickle
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game import Game, gs, replay  # noqa: E402
from steer import advance, grounded  # noqa: E402
import route_late  # noqa: E402

ROOM_CELL = 16


def log(text):
    print(text, flush=True)


def press(g, buttons, frames=4, after=0):
    g.run(buttons, frames)
    if after:
        g.run("", after)
    return g


def opening(g):
    """The title, the options screen (the tries down to 2, back to the title) and the level-start screen."""
    g.run("", 60)
    g.mark("title")
    press(g, "DTB", 5, 40)
    g.mark("options")
    for buttons in "DLLLDD":  # row 1 (tries), three steps down, row 3 (back to the title)
        press(g, buttons, 4, 10)
    press(g, "S", 4, 60)
    g.mark("title")
    press(g, "S", 4, 0)
    g.wait_until(lambda s: in_scene(s, 0x42E8, 0x43BF), 300, step=10)
    g.run("", 40)
    g.mark("level_start 0")
    press(g, "S", 4, 0)
    play_again(g, 0)


def pause(g):
    press(g, "S", 4, 40)
    assert in_scene(g.state, 0x459E, 0x4639), "not paused"
    g.mark("pause")
    press(g, "S", 4, 40)
    assert not g.state(gs.state_flags_d) & 0x04, "still paused"


def in_scene(s, low, high):
    """The CPU in [low, high) or waiting for a frame on behalf of a caller there (the return address is one of
    the top three stack words)."""
    sp = s.dump["sp"]
    return low <= s.pc < high or any(low <= s.word(sp + 2 * i) < high for i in range(3) if sp + 2 * i < 0xFFFE)


def lose_by_falling(g, pit_x):
    """Walks right into the pit at pit_x; marks the defeat scene."""
    g = advance(g, pit_x - 20, log=log)
    g.run("R", 40)
    g.wait_until(lambda s: in_scene(s, 0x4639, 0x474D), 600, step=10)
    g.mark("defeat")
    return g


def play_again(g, level):
    """After a defeat or the level-start screen: on until the actor stands in the level."""
    g.wait_until(lambda s: s(gs.level_index) == level and grounded(s) and s(gs.actor_health) > 0
                 and in_scene(s, 0x01E6, 0x0326),
                 1200, step=10)
    g.mark("level %d" % level)


def continue_after_game_over(g):
    g.wait_until(lambda s: in_scene(s, 0x4757, 0x47B0), 900, step=10)
    g.mark("game_over")
    g.wait_until(lambda s: in_scene(s, 0x47B0, 0x486C), 900, step=10)
    g.run("", 30)
    g.mark("continue")
    g.run("", 60)  # the fade in
    press(g, "D", 4, 30)  # the cursor to NO and back to YES, then the choice
    press(g, "U", 4, 30)
    press(g, "S", 4, 0)
    g.wait_until(lambda s: not in_scene(s, 0x47B0, 0x486C), 300, step=10)
    return g


def through_door(g, x, room, tolerance=6):
    """Walks to the door at x, takes it with Up and waits until the actor stands in `room`."""
    g = advance(g, x, tolerance=tolerance, log=log)
    press(g, "U", 6, 0)
    g.wait_until(lambda s: s(gs.room_index) == room and grounded(s) and in_scene(s, 0x01E6, 0x0326), 400, step=10)
    g.run("", 40)  # the fade in
    g.mark("room %d %d" % (g.state(gs.level_index), room))
    return g


def float_to(g, x, y, face, limit=600):
    """Floats to (x, y): Up where there is no door starts the float; Up held rises, nothing held sinks. The float
    moves only the way the actor last moved from rest (its Left and Right stages are skipped then), so the actor
    steps toward `face` from rest first. Ends standing, or in another room when the float took a door on the way (Up held at it)."""
    level, room = g.state(gs.level_index), g.state(gs.room_index)
    g.run("", 30)  # at rest, a direction sets the way the actor moves, which the float keeps
    press(g, face, 6, 30)
    press(g, "U", 4, 0)
    assert g.state(gs.state_flags_b) & 0x80, "no float"
    spent, phase = 0, 0  # up to the height, then across holding it, then down
    while spent < limit:
        if (g.state(gs.level_index), g.state(gs.room_index)) != (level, room):
            return g
        ax, ay = g.state.actor()
        if phase == 0 and ay <= y:
            phase = 1
        if phase == 1 and (ax - x) * (1 if face == "L" else -1) <= 2:
            phase = 2
        if phase == 2 and grounded(g.state):
            return g
        g.run(("U" if phase < 2 and ay > y - 4 else "") + (face if phase == 1 else ""), 6)
        spent += 6
    raise RuntimeError("the float does not reach (%d, %d) (frame %d, actor %s)" % (x, y, g.frame, g.state.actor()))


def take_by_capture(g, x):
    """Walks to x and captures what lies ahead (an item there is taken: a gem adds a try)."""
    g = advance(g, x, tolerance=6, log=log)
    tries = g.state(gs.status_counter)
    press(g, "B", 40, 40)
    assert g.state(gs.status_counter) == tries + 1, "the gem was not taken"
    g.mark("item %d" % g.state(gs.status_counter))
    return g


def take_exit(g, x, tolerance=8, face="R"):
    """Walks to x, takes the exit item ahead (walking on into it, or with a capture) and waits through the exit
    sequence to the next level's start screen, then leaves it with Start and waits until the actor stands in the
    new level."""
    g = advance(g, x, tolerance=tolerance, log=log)
    level = g.state(gs.level_index)
    press(g, face, 10, 0)
    if not in_scene(g.state, 0x43BF, 0x459E):
        press(g, "B", 20, 0)
    g.wait_until(lambda s: in_scene(s, 0x43BF, 0x459E), 120, step=5)
    g.mark("exit")
    g.wait_until(lambda s: s(gs.level_index) == level + 1 and in_scene(s, 0x42E8, 0x43BF), 900, step=10)
    g.run("", 40)
    g.mark("level_start %d" % (level + 1))
    press(g, "S", 4, 0)
    play_again(g, level + 1)
    return g


def level_0(g):
    """From reset to level 0's exit: the opening, a pause, the hut and the pond through doors, two falls, the game
    over and the continue, then over the field to the hill and up its steps to the exit."""
    opening(g)
    g.run("", 30)
    pause(g)
    # The hut through the field's left door, the pond through the hut's back door, the hut again and the
    # field through the hut's front door.
    g = through_door(g, 26, 1)
    g = through_door(g, 40, 3)
    g = through_door(g, 26, 1)
    g = through_door(g, 152, 0)
    # Two falls into the field's pit: a try lost, then the game over and the continue.
    g = lose_by_falling(g, 5 * ROOM_CELL)
    play_again(g, 0)
    g = lose_by_falling(g, 5 * ROOM_CELL)
    g = continue_after_game_over(g)
    play_again(g, 0)
    # Over the field's pits and its crate column to the right door and the hill, then up the hill's steps to
    # the exit on the top step.
    g = through_door(g, 440, 2)
    return take_exit(g, 292, tolerance=12)  # the last step's landing may stop short of the exit's cell


def level_1(g):
    """The castle: the gate over its crates to the great hall, over its spikes to the foot of the shaft, a float up
    the shaft and over its stone block to the top door (Up held over it takes it), the throne room, and a float
    onto its platform to the exit."""
    g = through_door(g, 21 * ROOM_CELL + 8, 5, tolerance=8)  # a walk's step there is 17 pixels
    g = through_door(g, 30 * ROOM_CELL + 8, 2)
    g = advance(g, 110, log=log)  # off the door: Up there would take it
    g = float_to(g, 44, 40, "L")
    g.wait_until(lambda s: s(gs.room_index) == 4 and grounded(s) and in_scene(s, 0x01E6, 0x0326), 400, step=10)
    g.run("", 40)
    g.mark("room 1 4")
    g = advance(g, 60, log=log)
    g = float_to(g, 142, 50, "R")
    return take_exit(g, 156)


def level_2(g):
    """The cave: the mouth over its spikes and its water hole, the tunnel with floats over its rock and over the
    creature by its far door, the pool, a float up the drop onto its ledge door, and a float over the crystal
    cave's creatures to the exit."""
    g = through_door(g, 22 * ROOM_CELL + 8, 2)
    g = advance(g, 12 * ROOM_CELL, log=log)
    g = float_to(g, 17 * ROOM_CELL, 64, "R")
    g = advance(g, 21 * ROOM_CELL, tolerance=ROOM_CELL, log=log)  # a float that carried on past it will do
    g = float_to(g, 27 * ROOM_CELL, 80, "R")
    g = through_door(g, 28 * ROOM_CELL + 8, 3)
    g = through_door(g, 22 * ROOM_CELL + 8, 4)
    g = advance(g, 60, log=log)
    g = float_to(g, 12 * ROOM_CELL - 4, 52, "R")  # the float keeps on a little: it ends on the door
    press(g, "U", 6, 0)
    g.wait_until(lambda s: s(gs.room_index) == 5 and grounded(s) and in_scene(s, 0x01E6, 0x0326), 400, step=10)
    g.run("", 40)
    g.mark("room 2 5")
    g = advance(g, 60, log=log)
    g = float_to(g, 15 * ROOM_CELL, 84, "R")
    return take_exit(g, 15 * ROOM_CELL + 8)


def level_3(g):
    return route_late.level3(g, log=log)


def level_4(g):
    return route_late.level4(g, log=log)


LEVELS = [level_0, level_1, level_2, level_3, level_4]
FIRST_LATE = 3  # the routes of the last levels (route_late.py): where one fails, the recording ends before it


def keep(g, folder, index):
    os.makedirs(folder, exist_ok=True)
    state = os.path.join(folder, "after-%d.st" % index)
    shutil.copy(g.state_file, state)
    with open(os.path.join(folder, "after-%d.pickle" % index), "wb") as f:
        pickle.dump({"game": dict(g.__dict__, state_file=state, log=None), "next": index + 1}, f)


def resume(path, work):
    with open(path, "rb") as f:
        kept = pickle.load(f)
    g = Game.__new__(Game)
    g.__dict__.update(kept["game"])
    g.workdir, g.save_dir = work, os.path.join(work, "save")
    os.makedirs(g.save_dir, exist_ok=True)
    return g, kept["next"]


def main(argv):
    program, rom, out_dir = argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        g, first = Game(program, rom, work, log=None), 0
        if os.environ.get("PLAYTHROUGH_RESUME"):
            g, first = resume(os.environ["PLAYTHROUGH_RESUME"], work)
        for index, level in enumerate(LEVELS[first:], first):
            try:
                g = level(g)
            except (RuntimeError, AssertionError) as e:
                if index < FIRST_LATE:
                    raise
                log("the route of level %d stops: %s; the recording ends before it" % (index, e))
                break
            if os.environ.get("PLAYTHROUGH_KEEP"):
                keep(g, os.environ["PLAYTHROUGH_KEEP"], index)
        g.run("", 60)
        end = g.frame
        recording = g.recording()
        with open(os.path.join(out_dir, "playthrough.txt"), "w") as f:
            f.write(recording)
        with open(os.path.join(out_dir, "playthrough_scenes.txt"), "w") as f:
            for frame, name in g.marks:
                f.write("%d %s\n" % (frame, name))
            f.write("END %d\n" % end)
        state, _ = replay(program, rom, work, recording, end)
        same = state.wram == g.state.wram and state.hram == g.state.hram and state.cycles == g.state.cycles
        log("%d frames, %d tokens; one replay from reset reaches the same machine: %s"
            % (end, recording.count(",") + 1, same))
        return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
