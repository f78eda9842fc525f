#!/usr/bin/env python3
"""Frames per second of the Windows programs under Wine beside the Linux programs', in --benchmark mode.

Two cases: the game's whole recorded play-through (tests/data/playthrough) on the game's program, and
cpu_instrs (FRAMES frames, default 3000) on the interpreter-only program. Each time is the best of nine
(WINE_FPS_REPEATS), the Linux and Windows runs alternating, less the start-up time of a one-frame run (under Wine a
start costs a fraction of a second); prints both rates and the ratio Windows/Linux. Runs of half a second move by
tens of percent on a shared machine; pinned to one core the ratios hold to about 0.02.

usage: wine_fps.py NATIVE_BUILD WINDOWS_BUILD [FRAMES]
  (from the source tree: taskset -c 3 bench/windows/wine_fps.py build build-windows)
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
REPEATS = int(os.environ.get("WINE_FPS_REPEATS", "9"))


def timed(args):
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def rates(programs, rom, frames, extra, save_dir, repeats=REPEATS):
    """Frames per second of each program; the programs' runs alternate, so a slow spell of the machine falls on
    all of them alike, and each time is the best of its repeats."""
    bases = [[p, "--rom", rom, "--benchmark", "--save-dir", save_dir] + extra for p in programs]
    startup = [None] * len(bases)
    whole = [None] * len(bases)
    for _ in range(repeats):
        for i, base in enumerate(bases):
            short = timed(base + ["--limit-frames", "1"])
            long = timed(base + ["--limit-frames", str(frames)])
            startup[i] = short if startup[i] is None else min(startup[i], short)
            whole[i] = long if whole[i] is None else min(whole[i], long)
    seconds = [max(w - s, 1e-9) for w, s in zip(whole, startup)]
    return [(frames / t, t) for t in seconds]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    native, windows = (os.path.abspath(p) for p in sys.argv[1:3])
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    data = os.path.join(SOURCE, "tests", "data", "playthrough")
    recording = open(os.path.join(data, "playthrough.txt")).read().strip()
    recording_frames = next(int(line.split()[1]) for line in open(os.path.join(data, "playthrough_scenes.txt"))
                            if line.startswith("END"))
    testroms = os.environ.get("ZANTHOR_TESTROMS", os.path.join(SOURCE, "..", "shared", "testroms"))
    save_dir = os.path.join(windows, "bench_saves")
    os.makedirs(save_dir, exist_ok=True)
    cases = [
        ("recording", "zanthor", os.path.join(native, "guest", "guest.gb"), recording_frames, ["--input", recording]),
        ("cpu_instrs", "zanthor-interp", os.path.join(testroms, "blargg", "cpu_instrs", "cpu_instrs.gb"), frames, []),
    ]
    print("--benchmark, best of %d (the two programs alternating), start-up subtracted:" % REPEATS)
    for name, program, rom, frames, extra in cases:
        (linux, linux_s), (wine, wine_s) = rates(
            [os.path.join(native, "bin", program), os.path.join(windows, "launchers", program)],
            rom, frames, extra, save_dir)
        print("  %-11s %6d frames  Linux %8.1f frames/s (%.3f s)   Windows under Wine %8.1f frames/s (%.3f s)   "
              "ratio Windows/Linux %.2f" % (name, frames, linux, linux_s, wine, wine_s, wine / linux))
    return 0


if __name__ == "__main__":
    sys.exit(main())
