"""Moves the actor through a room by trying moves out on copies of the game and keeping the best safe one."""
from game import gs



def grounded(s):
    # state_flags_a bit 7: the actor is off the ground
    return not s(gs.state_flags_a) & 0x80 and s(gs.actor_speed_y) == 0 and s(gs.actor_speed_y + 1) == 0


class Stuck(RuntimeError):
    pass


def settle(g, buttons="", limit=60):
    """Runs chunks of `buttons` until the actor stands (or the room changes); False if it never does."""
    room, spent = (g.state(gs.level_index), g.state(gs.room_index)), 0
    while not grounded(g.state):
        if spent >= limit or (g.state(gs.level_index), g.state(gs.room_index)) != room:
            return False
        g.run(buttons, 6)
        spent += 6
    return True


OPEN_SIDEWAYS = (0, 1, 6, 9)  # the attributes the horizontal steps pass


def embedded(s):
    """The standing actor's body inside a solid cell, where a side wall that let the feet in would have the ground
    test land it on the next cell row down. The horizontal steps let no feet in now; such a place is still kept
    by no move."""
    x, y = s.actor()
    row = (y - 1) // 16
    width, height = s(gs.map_width), s(gs.map_height)
    if not 0 <= row < height:
        return False
    for foot in (x - 5, x + 4):  # the body's columns (the feet at the reference point + 3 and + 12)
        column = (foot // 16) % width
        if s(gs.cell_attr_table + s(gs.map_buffer + row * width + column)) not in OPEN_SIDEWAYS:
            return True
    return False


def safe(before, after):
    return after(gs.status_counter) == before(gs.status_counter) and after(gs.room_index) == before(gs.room_index) \
        and after(gs.level_index) == before(gs.level_index) and after(gs.actor_health) > 0 and not after(gs.state_flags_e) & 0x04 and not embedded(after)


def moves(direction):
    yield "walk", [(direction, 8)]
    for k in (14, 22, 30, 40, 52):
        yield "jump%d" % k, [(direction + "A", k)]
    yield "hop", [("A", 30)]


def advance(g, target_x, tolerance=4, limit=200, log=print):
    """Walks or jumps toward x = target_x until within `tolerance` pixels; returns the game that got there.
    Every move is tried on a copy; kept are moves that end standing, in the room, with the tries and health the
    actor had (a move that costs health is kept only when no move keeps it)."""
    captured = waited = 0
    for _ in range(limit):
        for _ in range(10):
            # state_flags_c bit 7: the recoil of a hard landing, which ignores A (a jump needs A pressed after it)
            if not g.state(gs.state_flags_c) & 0x80:
                break
            g.run("", 4)  # a move starts once the landing's recoil is over
        x, y = g.state.actor()
        if abs(x - target_x) <= tolerance:
            return g
        direction = "R" if target_x > x else "L"
        best = None
        for name, steps in moves(direction):
            h = g.copy()
            for buttons, frames in steps:
                h.run(buttons, frames)
            if not settle(h, direction if name == "walk" else ""):
                continue
            if not safe(g.state, h.state):
                continue
            nx, ny = h.state.actor()
            gain = abs(x - target_x) - abs(nx - target_x)
            hurt = h.state(gs.actor_health) < g.state(gs.actor_health)
            score = (not hurt, gain > 1, -ny if gain > 1 else 0, gain)
            if best is None or score > best[0]:
                best = (score, name, h)
            if name == "walk" and gain > 1 and not hurt:
                break
        if (best is None or best[0][3] <= 0) and captured < 3:
            # Nothing gets on: a capture breaks a block in the way at the height of the actor's middle, on the
            # ground or at the top of a short jump (the actor faces where it last walked).
            for steps in ([("A", 8), ("B", 30)], [("A", 14), ("B", 30)], [("B", 40)]):
                h = g.copy()
                for buttons, frames in steps:
                    h.run(buttons, frames)
                if settle(h) and safe(g.state, h.state) and h.state.wram[0x100:0x600] != g.state.wram[0x100:0x600]:
                    break
            else:
                h = None
            if h is not None:
                g, captured = h, captured + 1
                if log:
                    log("  capture -> %s frame %d" % (g.state.actor(), g.frame))
                continue
        if (best is None or best[0][3] <= 0) and waited < 4:
            # Something in the way may move on (a creature pacing): step back, stand a while and try again.
            back = "L" if direction == "R" else "R"
            for steps in ([("", 24)], [(back, 6), ("", 24)], [(back, 12), ("", 40)]):
                h = g.copy()
                for buttons, frames in steps:
                    h.run(buttons, frames)
                if settle(h) and safe(g.state, h.state):
                    g, waited = h, waited + 1
                    break
            else:
                waited = 99
            continue
        if best is None or best[0][3] <= 0:
            # A jump from a standing start falls short where the feet must stay above a row of cells all the
            # way over it (the spikes of a wide bed): back off, run at it and jump at full speed.
            back = "L" if direction == "R" else "R"
            for back_frames, run_frames in ((16, 12), (24, 16), (32, 20), (40, 24)):
                h = g.copy()
                for buttons, frames in [(back, back_frames), (direction, run_frames), (direction + "A", 52)]:
                    h.run(buttons, frames)
                if settle(h) and safe(g.state, h.state) and abs(x - target_x) - abs(h.state.actor()[0] - target_x) > 1:
                    g, captured, waited = h, 0, 0
                    if log:
                        log("  run-up  -> %s health %d frame %d" % (g.state.actor(), g.state(gs.actor_health), g.frame))
                    break
            else:
                h = None
            if h is not None:
                continue
            raise Stuck("no move gets from %s toward x %d (frame %d)" % ((x, y), target_x, g.frame))
        g, captured, waited = best[2], 0, 0
        if log:
            log("  %-7s -> %s health %d frame %d" % (best[1], g.state.actor(), g.state(gs.actor_health), g.frame))
    raise Stuck("too many moves toward x %d" % target_x)
