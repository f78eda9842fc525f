#!/usr/bin/env python3
"""Frames per second of the peer emulator, the interpreter and the translated program on the same ROMs.

Builds the peer runner from ../shared/tools/peer/ (Debian's libmgba-dev must be installed; the peer is a ruler for
this benchmark only), then runs the three programs alternately, RUNS times each, on the same ROM and frame count:

  peer          peer_run ROM FRAMES - MODEL
  interpreted   build/bin/zanthor-interp --rom ROM --benchmark --limit-frames FRAMES
  translated    build/bin/zanthor --benchmark ... on the game image; on a test ROM the program that carries that
                ROM's translation (build/tests/zanthor-blargg-NAME), when it was built

The game image replays its recorded play (tests/data/playthrough/playthrough.txt, the --record-input format) in
both of our programs. The benchmark run reads no input, so a replay runs the normal frame loop instead, under
--headless --no-audio (no window, sound device or pacing; the frame is converted to 32-bit pixels as for the
screen). The peer's runner takes no input: it runs the same frame count from reset.
Each of our runs gets a fresh save directory, so no battery RAM of an earlier run changes what a run does.

A program's time for a ROM is its CPU time (user + system, from the child's resource usage) minus the median CPU
time of a one-frame run of the same program, so start-up and ROM loading are left out and other load on a shared
machine counts as little as it can. Prints frames per second per run, the medians and the ratios of the medians.

The peer runner and the test ROMs are looked for in ../shared beside the source tree, or in $ZANTHOR_SHARED.

usage: compare_peer.py [--build DIR] [--runs N] [--frames N] [--game ROM] [--game-input FILE|none]
                       [--game-state FILE] [--only NAME,...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# The shared folder beside the source tree; a tree checked out elsewhere names it in ZANTHOR_SHARED.
SHARED = os.environ.get("ZANTHOR_SHARED") or os.path.normpath(os.path.join(SOURCE, "..", "shared"))


def child_seconds(command):
    """CPU seconds (user + system) of one run of `command`, and its wall seconds."""
    with open(os.devnull, "wb") as null:
        wall_start = os.times().elapsed
        process = subprocess.Popen(command, stdout=null, stderr=null)
        _, status, usage = os.wait4(process.pid, 0)
        wall = os.times().elapsed - wall_start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("failed (%d): %s" % (os.waitstatus_to_exitcode(status), " ".join(command)))
    return usage.ru_utime + usage.ru_stime, wall


def build_peer(build):
    source = os.path.join(SHARED, "tools", "peer", "peer_run.c")
    target = os.path.join(build, "peer_run")
    if os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(source):
        return target
    compiler = shutil.which("cc") or shutil.which("clang")
    result = subprocess.run([compiler, "-O2", "-o", target, source, "-lmgba"], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("cannot build the peer (apt-get install libmgba-dev):\n" + result.stderr)
    return target


class Program:
    def __init__(self, label, command_for):
        self.label = label
        self.command_for = command_for  # (rom, frames, model) -> argv
        self.startup = {}

    def seconds(self, case, frames):
        with tempfile.TemporaryDirectory(prefix="compare_peer-") as save_dir:
            return child_seconds(self.command_for(case, frames, save_dir))


def ours(path, state=None, recording=None):
    def command(case, frames, save_dir):
        replay = recording and case.is_game
        # The benchmark run never applies an input script: a replay needs the normal frame loop.
        mode = ["--headless", "--no-audio"] if replay else ["--benchmark"]
        argv = [path, "--rom", case.rom] + mode + ["--limit-frames", str(frames), "--model", case.model,
                                                   "--save-dir", save_dir]
        if state and case.is_game:
            argv += ["--load-state-file", state]
        if replay:
            argv += ["--input", recording]
        return argv
    return command


def peer(path):
    return lambda case, frames, save_dir: [path, case.rom, str(frames), "-", case.model]


class Case:
    def __init__(self, name, rom, frames, model, translated, is_game=False):
        self.name, self.rom, self.frames, self.model = name, rom, frames, model
        self.translated, self.is_game = translated, is_game


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--game", help="game image (default BUILD/guest/guest.gb)")
    parser.add_argument("--game-input", help="recorded play the game replays (--record-input format; default "
                        "tests/data/playthrough/playthrough.txt, none with --game-state), or 'none'")
    parser.add_argument("--game-state", help="save state the game runs from (its recorded play), else reset")
    parser.add_argument("--only", help="comma-separated case names")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    peer_path = build_peer(build)
    interp = os.path.join(build, "bin", "zanthor-interp")
    game_program = os.path.join(build, "bin", "zanthor")
    game = os.path.abspath(args.game or os.path.join(build, "guest", "guest.gb"))
    blargg = os.path.join(SHARED, "testroms", "blargg")

    def test_rom(name, path, model):
        translated = os.path.join(build, "tests", "zanthor-blargg-" + name.split("-")[0])
        return Case(name, os.path.join(blargg, path), args.frames, model,
                    translated if os.path.exists(translated) else None)

    cases = [
        test_rom("cpu_instrs", "cpu_instrs/cpu_instrs.gb", "dmg"),
        test_rom("cpu_instrs-cgb", "cpu_instrs/cpu_instrs.gb", "cgb"),
        test_rom("instr_timing", "instr_timing/instr_timing.gb", "dmg"),
        Case("game", game, args.frames, "dmg", game_program, is_game=True),
    ]
    if args.only:
        wanted = args.only.split(",")
        cases = [c for c in cases if c.name in wanted]

    print("%d frames per run, %d runs, alternating; fps from CPU time minus a one-frame run" % (args.frames, args.runs))
    recording = None
    if args.game_input is None:
        # The recording counts cycles from reset: it fits no save state.
        args.game_input = "none" if args.game_state else os.path.join(SOURCE, "tests", "data", "playthrough",
                                                                       "playthrough.txt")
    if args.game_input != "none":
        with open(args.game_input) as f:
            recording = f.read().strip()
        print("game: ours replay the recorded play %s under --headless --no-audio (the benchmark run reads no "
              "input); the peer runs the same frames from reset (its runner takes no input)"
              % os.path.relpath(args.game_input))
    else:
        print("game: every program runs from reset without input")
    if args.game_state:
        print("game runs from the save state %s" % args.game_state)
    summary = []
    for case in cases:
        programs = [Program("peer", peer(peer_path)), Program("interpreted", ours(interp, args.game_state, recording))]
        if case.translated:
            programs.append(Program("translated", ours(case.translated, args.game_state, recording)))
        startup = {p.label: [] for p in programs}
        rates = {p.label: [] for p in programs}
        for _ in range(max(1, args.runs // 2)):
            for program in programs:
                startup[program.label].append(program.seconds(case, 1)[0])
        base = {label: statistics.median(values) for label, values in startup.items()}
        print("\n%s (%s, %s):" % (case.name, os.path.basename(case.rom), case.model))
        for run in range(args.runs):
            # Alternate the order as well, so no program always runs right after the same neighbour.
            order = programs if run % 2 == 0 else list(reversed(programs))
            line = []
            for program in order:
                cpu, wall = program.seconds(case, case.frames)
                fps = case.frames / max(cpu - base[program.label], 1e-6)
                rates[program.label].append(fps)
                line.append("%s %.0f (wall %.2fs)" % (program.label, fps, wall))
            print("  run %d: %s" % (run + 1, ", ".join(line)))
        medians = {label: statistics.median(values) for label, values in rates.items()}
        print("  median fps: " + ", ".join("%s %.0f" % (label, medians[label]) for label in medians))
        ratios = ["interpreted/peer %.2f" % (medians["interpreted"] / medians["peer"])]
        if "translated" in medians:
            ratios.append("translated/peer %.2f" % (medians["translated"] / medians["peer"]))
            ratios.append("translated/interpreted %.2f" % (medians["translated"] / medians["interpreted"]))
        print("  ratios: " + ", ".join(ratios))
        summary.append((case.name, medians, ratios))

    print("\nsummary (median fps; ratios):")
    for name, medians, ratios in summary:
        figures = " ".join("%s=%.0f" % (label, value) for label, value in medians.items())
        print("  %-15s %s; %s" % (name, figures, ", ".join(ratios)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
