"""Steers the real program a chunk of frames at a time and keeps what it pressed as a cycle-anchored recording.

Each chunk is one run of the program from the save state the last chunk left (the first from reset), with one
set of buttons held for the whole chunk; the run leaves a JSON state dump to steer by and a new save state.

The front end applies input at its event polls, the last one of a frame at the frame's end (total_cycles T of
the frame), and the game reads the pad early in the next frame, before that frame's first poll. A run that
starts from a save state has no buttons at its first read, so a chunk of frames [a, b) is seen by the game in
the reads of frames a+2 .. b only, and every chunk starts with the buttons up. The recording token
"c<T(a)+1>:<buttons>:<T(b)-T(a)-1>" is active at exactly the polls after T(a) and before T(b): the polls of the
chunk's own frames but its last, which in the chunk's own run comes after the last read. So the recording
replays from reset, in one run, to the machine the chunks reached, in the format --record-input writes.
"""
import json
import os
import subprocess
import sys

# The guest's names and addresses, as the build writes them from the guest sources (build/guest, or the folder
# ZANTHOR_GUEST_SYMBOLS names).
sys.path.insert(0, os.environ.get("ZANTHOR_GUEST_SYMBOLS", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                        "..", "..", "build", "guest")))
import guest_symbols as gs  # noqa: E402

WRAM0, WRAM1 = 0xC000, 0xD000

LETTERS = "UDLRABST"  # the order a recording writes them


class State:
    """One JSON state dump: memory by address, the CPU's pc and the cycle and frame counts."""

    def __init__(self, dump):
        self.dump = dump
        self.hram = dump["hram_ff80_fffe"]
        self.wram = dump["wram_bank_0_c000_cfff"] + dump["wram_bank_1_d000_dfff"]
        self.cycles = dump["total_cycles"]
        self.pc = dump["pc"]

    def __call__(self, address):
        if 0xFF80 <= address <= 0xFFFE:
            return self.hram[address - 0xFF80]
        if WRAM0 <= address <= 0xDFFF:
            return self.wram[address - WRAM0]
        raise ValueError("no dump of %04X" % address)

    def word(self, address):
        return self(address) | self(address + 1) << 8

    def actor(self):
        """The actor's place in the room in pixels: the view's top-left cell (from 1), the fine scroll and the
        probe point, whose y is the feet's."""
        x = 16 * (self(gs.view_origin) - 1) + (self(gs.scroll_x) & 15) + self(gs.probe_point)
        y = 16 * (self(gs.view_origin + 1) - 1) + (self(gs.scroll_y) & 15) + self(gs.probe_point + 1)
        return x, y

    def cell(self):
        x, y = self.actor()
        return x // 16, (y - 1) // 16


def canonical(buttons):
    return "".join(letter for letter in LETTERS if letter in buttons)


class Game:
    serial = 0  # save states are numbered across copies, so a copy never overwrites its origin's

    def __init__(self, program, rom, workdir, log=None):
        self.program, self.rom, self.workdir = program, rom, workdir
        self.save_dir = os.path.join(workdir, "save")
        os.makedirs(self.save_dir, exist_ok=True)
        self.chunks = []  # (start cycles, end cycles, buttons)
        self.frame = 0
        self.state_file = None
        self.state = None
        self.log = log
        self.marks = []  # (frame, name)

    def run(self, buttons, frames):
        """Holds `buttons` (letters, "" for none) for `frames` frames; returns the state at the end."""
        assert frames > 0
        buttons = canonical(buttons)
        dump = os.path.join(self.workdir, "dump.json")
        Game.serial += 1
        saved = os.path.join(self.workdir, "state%d.st" % Game.serial)
        args = [self.program, "--rom", self.rom, "--headless", "--no-audio", "--save-dir", self.save_dir,
                "--limit-frames", str(frames), "--dump-state", dump, "--save-state-file", saved]
        if buttons:
            args += ["--input", "F0:%s:%d" % (buttons, frames)]
        if self.state_file:
            args += ["--load-state-file", self.state_file]
        proc = subprocess.run(args, capture_output=True, text=True, timeout=600)
        if proc.returncode != 0:
            raise RuntimeError("run failed: " + proc.stderr[-600:])
        with open(dump) as f:
            state = State(json.load(f))
        start = self.state.cycles if self.state else 0
        self.chunks.append((start, state.cycles, buttons))
        self.state_file, self.state = saved, state
        self.frame += frames
        if self.log:
            self.log("%6d %-4s %3d  level %d room %d cell %s" % (self.frame, buttons or "-", frames,
                                                              state(gs.level_index), state(gs.room_index),
                                                              state.cell()))
        return state

    def wait_until(self, condition, limit, step=8, buttons=""):
        """Runs chunks of `step` frames until condition(state) holds; fails after `limit` frames."""
        spent = 0
        while not (self.state and condition(self.state)):
            if spent >= limit:
                raise RuntimeError("condition not met after %d frames (frame %d)" % (limit, self.frame))
            self.run(buttons, step)
            spent += step
        return self.state

    def copy(self):
        """A game that goes on from here without changing this one (for trying a move out)."""
        other = Game.__new__(Game)
        other.__dict__.update(self.__dict__)
        other.chunks, other.marks, other.log = list(self.chunks), list(self.marks), None
        return other

    def mark(self, name):
        self.marks.append((self.frame, name))

    def recording(self):
        """The chunks as --record-input writes them: a token per chunk with buttons."""
        tokens = ["c%d:%s:%d" % (start + 1, buttons, end - start - 1) for start, end, buttons in self.chunks
                  if buttons]
        return ",".join(tokens) + "\n"


def replay(program, rom, workdir, recording, frames, extra=()):
    """One run from reset with the recording as input; returns the state after `frames` frames and the output."""
    save_dir = os.path.join(workdir, "replay-save")
    os.makedirs(save_dir, exist_ok=True)
    dump = os.path.join(workdir, "replay.json")
    args = [program, "--rom", rom, "--headless", "--no-audio", "--save-dir", save_dir, "--limit-frames",
            str(frames), "--dump-state", dump, "--input", recording.strip()] + list(extra)
    proc = subprocess.run(args, capture_output=True, text=True, timeout=900)
    if proc.returncode != 0:
        raise RuntimeError("replay failed: " + proc.stderr[-600:])
    with open(dump) as f:
        return State(json.load(f)), proc.stdout + proc.stderr
