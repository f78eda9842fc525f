#!/usr/bin/env python3
"""Frames per second of a ROM translated against interpreted, with sound (--headless: the sound unit running, no
window, device or pacing) and silent (--headless --no-audio).

The four runs alternate (the order reversed every other round), RUNS times each (default 7), every one pinned to
one core; a run's time is its CPU time (user + system) less the median of one-frame runs of the same program, so
start-up is left out. Prints every run, the medians, the ratios and the load average before and after.

usage: translation_fps.py TRANSLATED_PROGRAM INTERPRETED_PROGRAM ROM [FRAMES] [--model dmg|cgb] [--runs N] [--cpu N]
"""
import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from measure import alternating, child_seconds, default_cpu, load_text, pinned  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("translated")
    parser.add_argument("interpreted")
    parser.add_argument("rom")
    parser.add_argument("frames", type=int, nargs="?", default=3000)
    parser.add_argument("--model", default="dmg", choices=("dmg", "cgb"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=default_cpu())
    args = parser.parse_args()

    programs = [(form + ("" if sound else " silent"), path, sound)
                for form, path in (("translated", args.translated), ("interpreted", args.interpreted))
                for sound in (True, False)]

    def seconds(path, sound, frames):
        with tempfile.TemporaryDirectory(prefix="translation_fps-") as save_dir:
            argv = [path, "--rom", args.rom, "--headless", "--limit-frames", str(frames), "--model", args.model,
                    "--save-dir", save_dir] + ([] if sound else ["--no-audio"])
            return child_seconds(pinned(args.cpu, argv))[0]

    print("%s, model %s, %d frames, %d runs alternating, pinned to core %d; CPU time less a one-frame run"
          % (os.path.basename(args.rom), args.model, args.frames, args.runs, args.cpu))
    print("before: " + load_text())
    startup = {label: statistics.median(seconds(path, sound, 1) for _ in range(3))
               for label, path, sound in programs}
    rates = {label: [] for label, _, _ in programs}
    for run, order in alternating(args.runs, programs):
        line = []
        for label, path, sound in order:
            fps = args.frames / max(seconds(path, sound, args.frames) - startup[label], 1e-6)
            rates[label].append(fps)
            line.append("%s %.0f" % (label, fps))
        print("  run %d: %s" % (run + 1, ", ".join(line)))
    medians = {label: statistics.median(values) for label, values in rates.items()}
    print("  median frames/s: " + ", ".join("%s %.0f" % kv for kv in medians.items()))
    print("  translated/interpreted: with sound %.2f, silent %.2f; sound/silent: translated %.2f, interpreted %.2f"
          % (medians["translated"] / medians["interpreted"],
             medians["translated silent"] / medians["interpreted silent"],
             medians["translated"] / medians["translated silent"],
             medians["interpreted"] / medians["interpreted silent"]))
    print("after: " + load_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
