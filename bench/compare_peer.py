#!/usr/bin/env python3
"""Speed of the interpreter and the translated program against the peer emulator over the same emulated time, with
our sound on (as players run it) and off.

Builds the peer from ../shared/tools/peer/peer_input.c (Debian's libmgba-dev must be installed; the peer is a ruler
for this benchmark only). For each case one untimed run of our interpreter with --log-slow-frames 0.0000001 gives
the emulated cycles of our FRAMES frames: while the LCD is off we count one long frame where the peer counts a frame
every 70,224 cycles, so the peer runs the frames that cover the same cycles. On the game image that run also gives
the key timeline (make_keys.py) with which the peer plays the very same recording at the same emulated times.

Programs, alternating (the order reversed every other round), RUNS times each, every one pinned to one core:
  peer                 peer_input ROM PEER_FRAMES MODEL (always makes sound and converts every frame)
  interpreted          build/bin/zanthor-interp --headless: the sound unit running, no window, device or pacing
  interpreted silent   the same with --no-audio
  translated           on the game image build/bin/zanthor; on a test ROM the program that carries that ROM's
                       translation (build/tests/zanthor-blargg-NAME), when it was built
  translated silent    the same with --no-audio
A translated program runs once more untimed with its fallback statistics (--report-interpreter-hotspots), which
give the share of the case's cycles it ran in the interpreter. When that is most of them (cpu_instrs runs its
tests from RAM, where no translation reaches) its rows are labelled "through its translation" with the share and
the reason, and no translated/interpreted ratio is printed: it would measure the interpreter against itself.
Our game runs replay the recorded play (tests/data/playthrough/playthrough.txt). Each of our runs gets a fresh save
directory, so no battery RAM of an earlier run changes what a run does.

Speed is emulated cycles per CPU second (user + system of the child), after subtracting the median CPU time of a
one-frame run of the same program; the peer's emulated cycles are those it reports. Prints every run, the medians
(as multiples of the machine's real time), the ratios of the medians, and the load average before and after: the
machine may be shared, and CPU time on one pinned core counts other load as little as it can. The load average
does not show a virtual machine's core that the host shares with another guest's busy work: every program on it
slows down, ours more than the peer (seen: the interpreter's ratio on cpu_instrs fell from 3.8x to 3.2x). Before
quoting a figure, compare a short run (--runs 3 --only cpu_instrs-dmg) on two or three cores with --cpu: the
slow core shows in every program's speed.

usage: compare_peer.py [--build DIR] [--runs N] [--frames N] [--cpu N] [--only NAME,...]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

from measure import (MOSTLY_INTERPRETED, alternating, child_seconds, default_cpu, interpreted_share, load_text, pinned,
                     share_text, through_translation)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# The shared folder beside the source tree; a tree checked out elsewhere names it in ZANTHOR_SHARED.
SHARED = os.environ.get("ZANTHOR_SHARED") or os.path.normpath(os.path.join(SOURCE, "..", "shared"))
PEER = os.path.join(SHARED, "tools", "peer")
RECORDING = os.path.join(SOURCE, "tests", "data", "playthrough", "playthrough.txt")
SCENES = os.path.join(SOURCE, "tests", "data", "playthrough", "playthrough_scenes.txt")
CLOCK = 4194304  # cycles per second
PEER_FRAME = 70224


def build_peer(build):
    source = os.path.join(PEER, "peer_input.c")
    target = os.path.join(build, "peer_input")
    if os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(source):
        return target
    compiler = shutil.which("cc") or shutil.which("clang")
    result = subprocess.run([compiler, "-O2", "-Wall", "-o", target, source, "-lmgba"], capture_output=True,
                            text=True)
    if result.returncode != 0:
        sys.exit("cannot build the peer (apt-get install libmgba-dev):\n" + result.stderr)
    return target


class Case:
    def __init__(self, name, rom, frames, model, translated, recording=None):
        self.name, self.rom, self.frames, self.model = name, rom, frames, model
        self.translated, self.recording = translated, recording
        self.cycles = 0  # our emulated cycles over `frames`
        self.peer_frames = 0
        self.keys = None  # the peer's key timeline for the recording

    def ours(self, program, frames, save_dir, sound):
        argv = [program, "--rom", self.rom, "--headless", "--limit-frames", str(frames), "--model", self.model,
                "--save-dir", save_dir]
        if not sound:
            argv.append("--no-audio")
        if self.recording:
            argv += ["--input", self.recording]
        return argv


def calibrate(case, interp, folder):
    """Our cycles over the case's frames, the peer's frame count for them and, for a recording, its keys."""
    with tempfile.TemporaryDirectory(prefix="compare_peer-") as save_dir:
        argv = case.ours(interp, case.frames, save_dir, False) + ["--log-slow-frames", "0.0000001"]
        log = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True).stderr
    frame_lines = [line for line in log.splitlines() if line.startswith("[FRAME]")]
    if len(frame_lines) != case.frames:
        sys.exit("%s: %d frame lines for %d frames" % (case.name, len(frame_lines), case.frames))
    case.cycles = sum(int(re.search(r"cycles=(\d+)", line).group(1)) for line in frame_lines)
    case.peer_frames = max(1, round(case.cycles / PEER_FRAME))
    if case.recording:
        log_path = os.path.join(folder, case.name + ".frames.log")
        with open(log_path, "w") as f:
            f.write(log)
        case.keys = os.path.join(folder, case.name + ".keys")
        subprocess.run([sys.executable, os.path.join(PEER, "make_keys.py"), log_path, RECORDING, case.keys],
                       stdout=subprocess.DEVNULL, check=True)


def translated_share(case, program):
    """(share of the case's cycles the program ran in the interpreter, the main reason), from one untimed silent
    run."""
    with tempfile.TemporaryDirectory(prefix="compare_peer-") as save_dir:
        return interpreted_share(case.ours(program, case.frames, save_dir, False), case.cycles)


class Program:
    def __init__(self, label, run):
        self.label = label
        self.run = run  # (case, whole) -> (cpu seconds, emulated cycles); whole False: a one-frame run


def peer_program(path, cpu):
    def run(case, whole):
        env = dict(os.environ, QUIET="1")
        if case.keys:
            env["KEYS"] = case.keys
        frames = case.peer_frames if whole else 1
        seconds, out = child_seconds(pinned(cpu, [path, case.rom, str(frames), case.model]), env)
        match = re.search(r"emulated_cycles=(\d+)", out)
        if not match:
            raise RuntimeError("the peer printed no emulated_cycles: " + out)
        return seconds, int(match.group(1))
    return Program("peer", run)


def our_program(label, path, cpu, sound):
    def run(case, whole):
        with tempfile.TemporaryDirectory(prefix="compare_peer-") as save_dir:
            frames = case.frames if whole else 1
            seconds, _ = child_seconds(pinned(cpu, case.ours(path, frames, save_dir, sound)))
        return seconds, case.cycles if whole else 0
    return Program(label, run)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--frames", type=int, default=3000, help="frames of the test ROM cases")
    parser.add_argument("--cpu", type=int, default=default_cpu(), help="the core every run is pinned to")
    parser.add_argument("--only", help="comma-separated case names")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    peer_path = build_peer(build)
    interp = os.path.join(build, "bin", "zanthor-interp")
    blargg = os.path.join(SHARED, "testroms", "blargg")
    with open(RECORDING) as f:
        recording = f.read().strip()
    with open(SCENES) as f:
        recording_frames = next(int(line.split()[1]) for line in f if line.startswith("END "))

    def test_rom(name, path, model):
        translated = os.path.join(build, "tests", "zanthor-blargg-" + name.split("-")[0])
        return Case(name + "-" + model, os.path.join(blargg, path), args.frames, model,
                    translated if os.path.exists(translated) else None)

    cases = [
        test_rom("cpu_instrs", "cpu_instrs/cpu_instrs.gb", "dmg"),
        test_rom("cpu_instrs", "cpu_instrs/cpu_instrs.gb", "cgb"),
        test_rom("oam_bug", "oam_bug/oam_bug.gb", "dmg"),
        Case("game-dmg", os.path.join(build, "guest", "guest.gb"), recording_frames, "dmg",
             os.path.join(build, "bin", "zanthor"), recording),
    ]
    if args.only:
        wanted = args.only.split(",")
        cases = [c for c in cases if c.name in wanted]

    print("%d runs per program, alternating, pinned to core %d; speed = emulated cycles / CPU second, less a "
          "one-frame run" % (args.runs, args.cpu))
    print("ours with sound: --headless (sound unit running); silent: --headless --no-audio; the peer always sounds")
    print("before: " + load_text())
    summary = []
    with tempfile.TemporaryDirectory(prefix="compare_peer-") as folder:
        for case in cases:
            calibrate(case, interp, folder)
            programs = [peer_program(peer_path, args.cpu),
                        our_program("interpreted", interp, args.cpu, True),
                        our_program("interpreted silent", interp, args.cpu, False)]
            shown = {}  # a label as printed, where it differs
            mostly_interpreted = False
            summary_label = "translated"
            if case.translated:
                programs += [our_program("translated", case.translated, args.cpu, True),
                             our_program("translated silent", case.translated, args.cpu, False)]
                share, reason = translated_share(case, case.translated)
                note = share_text(share, reason)
                mostly_interpreted = share >= MOSTLY_INTERPRETED
                if mostly_interpreted:
                    shown = {"translated": "through its translation",
                             "translated silent": "through its translation silent"}
                    summary_label = through_translation(share, reason)
            startup = {p.label: [] for p in programs}
            for _ in range(max(1, args.runs // 2)):
                for program in programs:
                    startup[program.label].append(program.run(case, False)[0])
            base = {label: statistics.median(values) for label, values in startup.items()}
            print("\n%s (%s, model %s): ours %d frames = %d cycles (%.1f s emulated), the peer %d frames%s:"
                  % (case.name, os.path.basename(case.rom), case.model, case.frames, case.cycles,
                     case.cycles / CLOCK, case.peer_frames, ", playing the recording" if case.keys else ""))
            if case.translated:
                print("  the translated program: " + note)
            speeds = {p.label: [] for p in programs}
            for run, order in alternating(args.runs, programs):
                line = []
                for program in order:
                    cpu, cycles = program.run(case, True)
                    speed = cycles / CLOCK / max(cpu - base[program.label], 1e-6)
                    speeds[program.label].append(speed)
                    line.append("%s %.1fx (%.2fs)" % (shown.get(program.label, program.label), speed, cpu))
                print("  run %d: %s" % (run + 1, ", ".join(line)))
            medians = {label: statistics.median(values) for label, values in speeds.items()}
            print("  median speed (x real time): "
                  + ", ".join("%s %.1f" % (shown.get(label, label), value) for label, value in medians.items()))
            peer = medians["peer"]
            ratios = {label: value / peer for label, value in medians.items() if label != "peer"}
            extra = []
            for form in ("interpreted", "translated"):
                if form in medians:
                    extra.append("%s sound/silent %.2f"
                                 % (shown.get(form, form), medians[form] / medians[form + " silent"]))
            if "translated" in medians and not mostly_interpreted:
                extra.append("translated/interpreted with sound %.2f" % (medians["translated"] / medians["interpreted"]))
            print("  against the peer: "
                  + ", ".join("%s %.2fx" % (shown.get(label, label), value) for label, value in ratios.items()))
            print("  " + ", ".join(extra))
            summary.append((case, ratios, extra, summary_label))

    print("\nsummary, ratio to the peer (with sound | silent):")
    for case, ratios, extra, summary_label in summary:
        cells = []
        for form in ("interpreted", "translated"):
            if form in ratios:
                label = summary_label if form == "translated" else form
                cells.append("%s %.2fx | %.2fx" % (label, ratios[form], ratios[form + " silent"]))
        print("  %-15s %s; %s" % (case.name, "; ".join(cells), ", ".join(extra)))
    print("after: " + load_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
