#!/usr/bin/env python3
"""The controlled actor steered by the program's --input through the first room of the data set.

One script walks the actor right and left, jumps and walks it into the room's pit. State dumps taken at chosen
frames must show the actor where the movement rules put it, computed here from the level sources and the rules'
figures (start place, speed step and decay, wall reach, fall out of the room); the same script under
--differential must match all the way.

Usage: actor_input_test.py PROGRAM ROM LEVELS_TXT ROOMS_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile

PROGRAM, ROM, LEVELS, ROOMS = sys.argv[1:5]

sys.path.insert(0, os.path.dirname(os.path.abspath(ROM)))  # the build writes the guest's names beside the image
import guest_symbols as gs  # noqa: E402


# The rules' figures: the start-up leaves a speed of 01.00h and a stop leaves 0; a step adds 20h to the
# fraction up to 01.33h, a coasting step takes 0Eh until the speed would go below zero; the wall probe looks
# 5 pixels right of x, and a blocked step leaves the fraction at FFh.
START_SPEED, ACCEL, DECEL, SPEED_MAX, WALL_REACH = 0x100, 0x20, 0x0E, 0x133, 5
failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else ": " + detail))
    if not condition:
        failures.append(name)


def level0():
    """The first level's start place and its first room's map rows."""
    text = open(LEVELS).read()
    block = re.search(r"^level 0\b(.*?)(?=^level |\Z)", text, re.S | re.M).group(1)
    room, col, row = (int(v) for v in re.search(r"^\s*start (\d+) (\d+) (\d+)", block, re.M).groups())
    name = re.search(r"^\s*room %d (\S+)" % room, block, re.M).group(1)
    rows = open(os.path.join(ROOMS, name + ".txt")).read().split("\nmap\n", 1)[1].split("\nend", 1)[0].split("\n")
    return col, row, rows


def walk(held, speed):
    """The distance in 1/256 pixel of `held` frames of a direction from `speed`, and of the coast after them."""
    distance = 0
    for _ in range(held):
        speed += ACCEL  # the whole part is cut to the limit's, and only then the fraction to the limit's
        if speed >> 8 >= SPEED_MAX >> 8:
            speed = (SPEED_MAX & 0xFF00) | min(speed & 0xFF, SPEED_MAX & 0xFF)
        distance += speed
    while speed:
        speed = speed - DECEL if speed >= DECEL else 0
        distance += speed
    return distance


def run(frames, differential=False):
    frames += PLAY
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "state.json")
        args = [PROGRAM, "--rom", ROM, "--headless", "--no-audio", "--save-dir", tmp, "--input", SCRIPT]
        if differential:
            args += ["--differential", "--differential-frames", str(frames), "--differential-log", "0"]
        else:
            args += ["--limit-frames", str(frames), "--dump-state", dump]
        proc = subprocess.run(args, capture_output=True, text=True, timeout=600)
        if differential:
            return proc.returncode, proc.stdout + proc.stderr
        wram = json.load(open(dump))["wram_bank_1_d000_dfff"]
    return lambda address: wram[address - 0xD000]


def world(m):
    """The actor's place in the room: the view's top-left cell (counted from 1) and fine scroll, plus
    probe_point, whose y is the feet's."""
    x = 16 * (m(gs.view_origin) - 1) + (m(gs.scroll_x) & 15) + m(gs.probe_point)
    y = 16 * (m(gs.view_origin + 1) - 1) + (m(gs.scroll_y) & 15) + m(gs.probe_point + 1)
    return x, y


col, row, rows = level0()
start_x, start_y = 16 * col + 8, 16 * (row + 1)  # the middle of the cell, standing on the row below
ground = rows[row + 1]
pit = next(c for c in range(col, len(ground)) if ground[c] == ".")
far_wall = next(c for c in range(pit, len(ground)) if ground[c] != ".")

# Start on the title (frame 100) and on the level-start screen (frame 250): the level is on and the actor at
# rest by frame 300 + 100. Each phase ends at rest before the next one starts. Frames below count from 300.
START, PLAY = "F100:S:3,F250:S:3", 300
SCRIPT = START + "," + ",".join("F%d:%s" % (PLAY + int(t[1:].split(":", 1)[0]), t.split(":", 1)[1])
                                for t in "F100:R:6,F170:L:6,F240:A:40,F340:R:45".split(","))
right = (start_x << 8) + walk(6, START_SPEED)
left = right - walk(6, 0)
check("the start place stands on ground, left of the pit", ground[col] != "." and col < pit, ground)

for name, frames, place, fraction in [
    ("walked right, coasted to rest", 160, (right >> 8, start_y), right & 0xFF),
    ("walked left from a stop, coasted to rest", 230, (left >> 8, start_y), left & 0xFF),
    ("jumped in place, back on the ground", 330, (left >> 8, start_y), left & 0xFF),
]:
    m = run(frames)
    check(name + ": place", world(m) == place, "%s, expected %s" % (world(m), place))
    check(name + ": fraction", m(gs.actor_subpixel) == fraction,
          "%02X, expected %02X" % (m(gs.actor_subpixel), fraction))
    speed = (m(gs.actor_speed), m(gs.actor_speed + 1), m(gs.actor_speed_y), m(gs.actor_speed_y + 1))
    check(name + ": at rest", speed == (0, 0, 0, 0), "speed %02X.%02X, vertical %02X.%02X" % speed)

# Held right, the actor walks off the ground into the pit and, falling, is stopped by the pit's far wall.
m = run(388)
x, y = world(m)
check("in the pit: stopped at its far wall", x == 16 * far_wall - WALL_REACH and m(gs.actor_subpixel) == 0xFF,
      "x %d fraction %02X, expected %d FF" % (x, m(gs.actor_subpixel), 16 * far_wall - WALL_REACH))
check("in the pit: below the ground", start_y < y, "y %d" % y)
# It drops out of the room; after the defeat scene the level starts again at its start place, a life fewer,
# with full health.
before, m = run(100), run(900)
check("fallen out of the room: back at the start", world(m) == (start_x, start_y), str(world(m)))
check("fallen out of the room: a life fewer", m(gs.status_counter) == (before(gs.status_counter) - 1) & 0xFF,
      "%d, expected %d" % (m(gs.status_counter), before(gs.status_counter) - 1))
check("fallen out of the room: full health", 0 < m(gs.actor_health) == m(gs.actor_health_max), str(m(gs.actor_health)))

status, output = run(600, differential=True)
check("the whole script in lock step", status == 0 and "[DIFF] Matched" in output, output[-400:])
sys.exit(1 if failures else 0)
