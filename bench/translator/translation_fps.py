#!/usr/bin/env python3
"""Frames per second of a ROM translated against interpreted, with sound (--headless: the sound unit running, no
window, device or pacing) and silent (--headless --no-audio).

The four runs alternate (the order reversed every other round), RUNS times each (default 7), every one pinned to
one core; a run's time is its CPU time (user + system) less the median of one-frame runs of the same program, so
start-up is left out. Prints every run, the medians, the ratios and the load average before and after.
The translated program runs once more untimed with its fallback statistics, for the share of its cycles it ran in
the interpreter. When that is most of them (cpu_instrs runs its tests from RAM, where no translation reaches), its
rows are labelled "through its translation" with the share and the reason, and no translated/interpreted ratio is
printed: it would measure the interpreter against itself.

usage: translation_fps.py TRANSLATED_PROGRAM INTERPRETED_PROGRAM ROM [FRAMES] [--model dmg|cgb] [--runs N] [--cpu N]
"""
import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from measure import (MOSTLY_INTERPRETED, alternating, child_seconds, default_cpu, frame_cycles,  # noqa: E402
                     interpreted_share, load_text, pinned, share_text, through_translation)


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

    def argv(path, sound, frames, save_dir):
        return [path, "--rom", args.rom, "--headless", "--limit-frames", str(frames), "--model", args.model,
                "--save-dir", save_dir] + ([] if sound else ["--no-audio"])

    def seconds(path, sound, frames):
        with tempfile.TemporaryDirectory(prefix="translation_fps-") as save_dir:
            return child_seconds(pinned(args.cpu, argv(path, sound, frames, save_dir)))[0]

    print("%s, model %s, %d frames, %d runs alternating, pinned to core %d; CPU time less a one-frame run"
          % (os.path.basename(args.rom), args.model, args.frames, args.runs, args.cpu))
    print("before: " + load_text())
    with tempfile.TemporaryDirectory(prefix="translation_fps-") as save_dir:
        cycles = frame_cycles(argv(args.translated, False, args.frames, save_dir))
    with tempfile.TemporaryDirectory(prefix="translation_fps-") as save_dir:
        share, reason = interpreted_share(argv(args.translated, False, args.frames, save_dir), cycles)
    mostly_interpreted = share >= MOSTLY_INTERPRETED
    print("the translated program: " + share_text(share, reason))
    shown = {}
    if mostly_interpreted:
        shown = {"translated": "through its translation", "translated silent": "through its translation silent"}
        print("  its rows: " + through_translation(share, reason) + "; no translated/interpreted ratio")
    startup = {label: statistics.median(seconds(path, sound, 1) for _ in range(3))
               for label, path, sound in programs}
    rates = {label: [] for label, _, _ in programs}
    for run, order in alternating(args.runs, programs):
        line = []
        for label, path, sound in order:
            fps = args.frames / max(seconds(path, sound, args.frames) - startup[label], 1e-6)
            rates[label].append(fps)
            line.append("%s %.0f" % (shown.get(label, label), fps))
        print("  run %d: %s" % (run + 1, ", ".join(line)))
    medians = {label: statistics.median(values) for label, values in rates.items()}
    print("  median frames/s: " + ", ".join("%s %.0f" % (shown.get(label, label), value)
                                            for label, value in medians.items()))
    ratios = [] if mostly_interpreted else [
        "translated/interpreted: with sound %.2f, silent %.2f" % (
            medians["translated"] / medians["interpreted"], medians["translated silent"] / medians["interpreted silent"])]
    ratios.append("sound/silent: %s %.2f, interpreted %.2f" % (
        shown.get("translated", "translated"), medians["translated"] / medians["translated silent"],
        medians["interpreted"] / medians["interpreted silent"]))
    print("  " + "; ".join(ratios))
    print("after: " + load_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
