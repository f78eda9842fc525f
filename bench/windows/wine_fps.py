#!/usr/bin/env python3
"""Speed of the Windows programs under Wine beside the Linux programs' on the same work, as players run it.

Two cases, each with sound (--headless: the sound unit running, no window, device or pacing) and silent
(--headless --no-audio): the game's whole recorded play-through (tests/data/playthrough), played as recorded, on the
game's program, and cpu_instrs (FRAMES frames, default 3000) on the interpreter-only program; both on DMG. The Linux
and Windows runs alternate (the order reversed every other round), RUNS times each (default 7), every one pinned to
one core. A run's time is its wall time (the Windows program's work is split between its process and Wine's server,
so no one child's CPU time covers it) less the median of one-frame runs of the same program (under Wine a start
costs a fraction of a second). Prints every run, the medians, the ratio Windows/Linux and the load average before
and after: on a shared machine read the ratio with the load beside it.

usage: wine_fps.py NATIVE_BUILD WINDOWS_BUILD [FRAMES] [--runs N] [--cpu N]
  (from the source tree: bench/windows/wine_fps.py build build-windows)
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from measure import alternating, default_cpu, load_text, pinned  # noqa: E402


def wall_seconds(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("native")
    parser.add_argument("windows")
    parser.add_argument("frames", type=int, nargs="?", default=3000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=default_cpu())
    args = parser.parse_args()
    native, windows = os.path.abspath(args.native), os.path.abspath(args.windows)
    data = os.path.join(SOURCE, "tests", "data", "playthrough")
    with open(os.path.join(data, "playthrough.txt")) as f:
        recording = f.read().strip()
    with open(os.path.join(data, "playthrough_scenes.txt")) as f:
        recording_frames = next(int(line.split()[1]) for line in f if line.startswith("END "))
    testroms = os.environ.get("ZANTHOR_TESTROMS", os.path.join(SOURCE, "..", "shared", "testroms"))
    save_dir = os.path.join(windows, "bench_saves")
    os.makedirs(save_dir, exist_ok=True)
    cases = [
        ("recording", "zanthor", os.path.join(native, "guest", "guest.gb"), recording_frames, ["--input", recording]),
        ("cpu_instrs", "zanthor-interp", os.path.join(testroms, "blargg", "cpu_instrs", "cpu_instrs.gb"),
         args.frames, []),
    ]
    print("model dmg, %d runs alternating, pinned to core %d; wall time less a one-frame run" % (args.runs, args.cpu))
    print("before: " + load_text())
    for name, program, rom, frames, extra in cases:
        for sound in (True, False):
            systems = [("Linux", os.path.join(native, "bin", program)),
                       ("Windows", os.path.join(windows, "launchers", program))]

            def argv(path, count):
                return pinned(args.cpu, [path, "--rom", rom, "--headless", "--model", "dmg", "--save-dir", save_dir,
                                         "--limit-frames", str(count)] + ([] if sound else ["--no-audio"]) + extra)

            startup = {label: statistics.median(wall_seconds(argv(path, 1)) for _ in range(3))
                       for label, path in systems}
            rates = {label: [] for label, _ in systems}
            for _, order in alternating(args.runs, systems):
                for label, path in order:
                    rates[label].append(frames / max(wall_seconds(argv(path, frames)) - startup[label], 1e-6))
            linux, wine = (statistics.median(rates[label]) for label in ("Linux", "Windows"))
            print("  %-10s %-6s %6d frames  Linux %8.1f frames/s   Windows under Wine %8.1f frames/s   "
                  "ratio Windows/Linux %.2f" % (name, "sound" if sound else "silent", frames, linux, wine,
                                                 wine / linux))
    print("after: " + load_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
