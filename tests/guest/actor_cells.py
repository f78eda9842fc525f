"""The controlled actor's place and the map cells his body is in, read from a state dump of the game.

The guest's names (guest_symbols, which the build writes beside the image) must be on the import path first.
"""
import json
import os
import subprocess
import tempfile

import guest_symbols as gs

OPEN_SIDEWAYS = (0, 1, 6, 9)  # the classes the horizontal steps walk through


def dump(program, rom, args, frames):
    """Runs the game headless for `frames` frames with `args`; gives a reader of its work RAM at the end."""
    with tempfile.TemporaryDirectory(prefix="actor-") as tmp:
        path = os.path.join(tmp, "state.json")
        subprocess.run([program, "--rom", rom, "--headless", "--no-audio", "--save-dir", tmp, "--limit-frames",
                        str(frames), "--dump-state", path] + list(args), capture_output=True, check=True, timeout=300)
        with open(path) as f:
            state = json.load(f)
    wram = state["wram_bank_0_c000_cfff"] + state["wram_bank_1_d000_dfff"]
    return lambda address: wram[address - 0xC000]


def place(m):
    """The actor's place in the room's pixels (x with the sprite offset of 8, y the row below the feet)."""
    x = 16 * (m(gs.view_origin) - 1) + (m(gs.scroll_x) & 15) + m(gs.probe_point)
    y = 16 * (m(gs.view_origin + 1) - 1) + (m(gs.scroll_y) & 15) + m(gs.probe_point + 1)
    return x, y


def attribute(m, column, row):
    width = m(gs.map_width)
    return m(gs.cell_attr_table + m(gs.map_buffer + row * width + column))


def solid_cells(m):
    """The cells of the map the actor's body is in that the steps would stop him at: (column, row, class)."""
    x, y = place(m)
    cells = set()
    for row in {(y - 16) // 16, (y - 1) // 16}:
        for column in {(x - 5) // 16, (x + 4) // 16}:
            if 0 <= row < m(gs.map_height) and 0 <= column < m(gs.map_width):
                kind = attribute(m, column, row)
                if kind not in OPEN_SIDEWAYS:
                    cells.add((column, row, kind))
    return sorted(cells)
