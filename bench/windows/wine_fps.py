#!/usr/bin/env python3
"""Frames per second of the Windows programs under Wine beside the Linux programs', in --benchmark mode.

Two cases: the game's whole recorded play-through (tests/data/playthrough) on the game's program, and
cpu_instrs (FRAMES frames, default 3000) on the interpreter-only program. Each run is the best of three, less the start-up time of a one-frame run (under
Wine a start costs a fraction of a second); prints both rates and the ratio Windows/Linux.

usage: wine_fps.py NATIVE_BUILD WINDOWS_BUILD [FRAMES]
  (from the source tree: bench/windows/wine_fps.py build build-windows)
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def best_time(args, repeats=3):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def rate(program, rom, frames, extra, save_dir):
    base = [program, "--rom", rom, "--benchmark", "--save-dir", save_dir] + extra
    startup = best_time(base + ["--limit-frames", "1"])
    seconds = max(best_time(base + ["--limit-frames", str(frames)]) - startup, 1e-9)
    return frames / seconds, seconds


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
    print("--benchmark, best of 3, start-up subtracted:")
    for name, program, rom, frames, extra in cases:
        linux, linux_s = rate(os.path.join(native, "bin", program), rom, frames, extra, save_dir)
        wine, wine_s = rate(os.path.join(windows, "launchers", program), rom, frames, extra, save_dir)
        print("  %-11s %6d frames  Linux %8.1f frames/s (%.3f s)   Windows under Wine %8.1f frames/s (%.3f s)   "
              "ratio Windows/Linux %.2f" % (name, frames, linux, linux_s, wine, wine_s, wine / linux))
    return 0


if __name__ == "__main__":
    sys.exit(main())
