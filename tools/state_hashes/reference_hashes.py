#!/usr/bin/env python3
"""A normal run against the reference run (every shortcut off), frame by frame.

  reference_hashes.py PROGRAM --rom ROM --frames N [--model auto|dmg|cgb] [--input-file FILE]
                      [--max-machine-cycles M] [-- ARGS...]

PROGRAM is a state-hashes program (tools/state_hashes/state_hashes.cpp linked with some translation); ARGS go to
every run of it. Both runs hash the whole machine and every sample the sound unit has made (--sound) after every
frame: the reference run makes its samples one by one, the normal run in batches. When a hash differs, both runs
are made again up to that frame, and their save states there are compared field by field (PROGRAM
--compare-states), so the report names the first frame and the first field that differ. Both runs end at M machine
cycles at the latest (70,224 for each frame asked for: a program that keeps the LCD off completes no frame), where
their states are compared as the frame they were in. Status 0 when every frame agrees, 1 when one differs, 2 when a
run fails.
"""
import argparse
import os
import subprocess
import sys
import tempfile


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--rom", required=True)
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--model", default="auto")
    parser.add_argument("--input-file")
    parser.add_argument("--max-machine-cycles", type=int)
    argv = sys.argv[1:]
    cut = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:cut])
    args.extra = argv[cut + 1:]  # for every run of PROGRAM
    if args.max_machine_cycles is None:
        args.max_machine_cycles = 70224 * args.frames
    return args


def scratch_dir():
    # Every frame's save is synced to its disk: a memory-backed folder keeps that cheap where there is one.
    shm = "/dev/shm"
    base = shm if os.path.isdir(shm) and os.access(shm, os.W_OK) else None
    return tempfile.TemporaryDirectory(prefix="reference-hashes.", dir=base)


class Runs:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.common = ["--rom", args.rom, "--model", args.model]
        if args.input_file:
            with open(args.input_file) as f:
                self.common += ["--input", f.read().strip()]
        self.common += args.extra
        self.bounded = None  # the frame the bound ended both runs in, when it did

    def state(self, kind):
        return os.path.join(self.folder, kind + ".state")

    def start(self, command, kind):
        # Output to files, and the end is the process's own, not that of its output: something it leaves running
        # (Wine's services, under Wine) may keep that open, and a full pipe would stop the other run.
        files = [open(os.path.join(self.folder, f"{kind}.{stream}"), "w+") for stream in ("out", "err")]
        return subprocess.Popen(command + self.common, stdout=files[0], stderr=files[1], text=True), files

    def wait(self, started):
        proc, files = started
        proc.wait()
        texts = []
        for f in files:
            f.seek(0)
            texts.append(f.read())
            f.close()
        return proc, texts[0], texts[1]

    def both(self, frames):
        """Both runs side by side up to `frames`: {kind: {frame: hash}}; their states there stay in the folder."""
        started = {}
        for kind, switch in (("normal", []), ("reference", ["--reference"])):
            command = [self.args.program, "--frames", str(frames), "--sound", "--state-path", self.state(kind),
                       "--max-machine-cycles", str(self.args.max_machine_cycles)]
            started[kind] = self.start(command + switch, kind)
        hashes = {}
        for kind in started:
            proc, out, err = self.wait(started[kind])
            if proc.returncode != 0:
                sys.stderr.write(err)
                fail(2, f"the {kind} run of {self.args.program} ended with status {proc.returncode}")
            lines = [line.split() for line in out.splitlines() if line.startswith(("frame ", "bound "))]
            hashes[kind] = {int(f): h for word, f, h in lines}
            bound = [int(f) for word, f, h in lines if word == "bound"]
            last = bound[0] if bound else frames
            if sorted(hashes[kind]) != list(range(1, last + 1)):
                fail(2, f"the {kind} run printed {len(hashes[kind])} of {last} frame hashes")
            hashes[kind]["bound"] = last if bound else None
        if hashes["normal"]["bound"] != hashes["reference"]["bound"]:
            fail(1, f"the machine-cycle bound ended the normal run in frame {hashes['normal']['bound']}, the "
                    f"reference run in frame {hashes['reference']['bound']}")
        self.bounded = hashes["normal"].pop("bound")
        hashes["reference"].pop("bound")
        return hashes

    def field(self):
        """The first field in which the two states in the folder differ."""
        command = [self.args.program, "--compare-states", self.state("normal"), self.state("reference")]
        proc, out, err = self.wait(self.start(command, "compare"))
        text = err.strip()
        if proc.returncode not in (0, 1):
            fail(2, f"comparing the states failed: {text}")
        if proc.returncode == 0:
            return "the machines are equal, the samples made up to there are not"
        return text.removeprefix("first difference: ")


def first_difference(hashes):
    normal, reference = hashes["normal"], hashes["reference"]
    return next((frame for frame in sorted(normal) if normal[frame] != reference[frame]), None)


def fail(status, message):
    print("reference_hashes: " + message)
    sys.exit(status)


def main():
    args = parse_args()
    with scratch_dir() as folder:
        runs = Runs(args, folder)
        hashes = runs.both(args.frames)
        frame = first_difference(hashes)
        if frame is None:
            if runs.bounded is not None:
                print(f"{runs.bounded - 1} frames of {os.path.basename(args.rom)} and {args.max_machine_cycles} "
                      f"machine cycles in all, where both runs ended in frame {runs.bounded}: every state the same "
                      f"in the normal and the reference run")
                return 0
            print(f"{args.frames} frames of {os.path.basename(args.rom)}: every frame's state the same in the "
                  f"normal and the reference run")
            return 0
        if frame != max(hashes["normal"]):
            runs.both(frame)  # the states of that frame
        fail(1, f"frame {frame} of {os.path.basename(args.rom)} differs between the normal and the reference run "
                f"(normal against reference): {runs.field()}")


if __name__ == "__main__":
    sys.exit(main())
