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
import resource
import signal
import subprocess
import sys
import tempfile

# A run is bounded by the CPU time it uses itself, not by the clock, which on a loaded machine says little about
# its work: a few milliseconds a frame in the slowest run (interpreted, every shortcut off), and this many is a run
# gone astray.
CPU_SECONDS_BASE = 60
CPU_SECONDS_PER_FRAME = 0.05


def start(command, cpu_seconds=None):
    """Starts a run whose output goes to files, read when it has ended. Not pipes: under Wine the first program of
    a prefix starts its services, which inherit the program's output and keep a pipe open after it ends, so a
    reader waiting for the end of one run's pipe would wait for ever while the other run fills its own. With
    `cpu_seconds`, the system ends the run once it has used that much CPU time."""
    out, err = tempfile.TemporaryFile("w+"), tempfile.TemporaryFile("w+")
    limit = None
    if cpu_seconds:
        def limit():
            resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds + 10))
    return subprocess.Popen(command, stdout=out, stderr=err, text=True, preexec_fn=limit), out, err


def finish(started):
    """The status, standard output and standard error of a run from start()."""
    proc, out, err = started
    proc.wait()
    texts = []
    for file in (out, err):
        file.seek(0)
        texts.append(file.read())
        file.close()
    return proc.returncode, texts[0], texts[1]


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
        # A folder for each run: a save state's write takes its folder's lock, and no run waits for another's.
        folder = os.path.join(self.folder, kind)
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, "state")

    def both(self, frames):
        """Both runs side by side up to `frames`: {kind: {frame: hash}}; their states there stay in the folder."""
        procs = {}
        cpu_seconds = int(CPU_SECONDS_BASE + CPU_SECONDS_PER_FRAME * frames)
        for kind, switch in (("normal", []), ("reference", ["--reference"])):
            command = [self.args.program, "--frames", str(frames), "--sound", "--state-path", self.state(kind),
                       "--max-machine-cycles", str(self.args.max_machine_cycles)]
            procs[kind] = start(command + switch + self.common, cpu_seconds)
        hashes = {}
        for kind, started in procs.items():
            status, out, err = finish(started)
            if status in (-signal.SIGXCPU, -signal.SIGKILL):
                sys.stderr.write(err)
                fail(2, f"the {kind} run of {self.args.program} was ended after {cpu_seconds} s of its own CPU time")
            if status != 0:
                sys.stderr.write(err)
                fail(2, f"the {kind} run of {self.args.program} ended with status {status}")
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
        status, _, err = finish(start(command + self.common))
        text = err.strip()
        if status not in (0, 1):
            fail(2, f"comparing the states failed: {text}")
        if status == 0:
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
