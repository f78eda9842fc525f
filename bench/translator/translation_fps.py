#!/usr/bin/env python3
"""Frames per second of a ROM in the host program's --benchmark mode, translated against interpreted.

Runs each program FRAMES frames (best of three), subtracts the start-up time of a one-frame run, and prints both
rates and their ratio.

usage: translation_fps.py TRANSLATED_PROGRAM INTERPRETED_PROGRAM ROM [FRAMES]
"""
import subprocess
import sys
import time


def best_time(program, rom, frames):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run([program, "--rom", rom, "--benchmark", "--limit-frames", str(frames)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    translated, interpreted, rom = sys.argv[1:4]
    frames = int(sys.argv[4]) if len(sys.argv) > 4 else 3000
    rates = {}
    print("%s, --benchmark, %d frames, best of 3:" % (rom.rsplit("/", 1)[-1], frames))
    for label, program in (("translated", translated), ("interpreted", interpreted)):
        startup = best_time(program, rom, 1)
        seconds = max(best_time(program, rom, frames) - startup, 1e-9)
        rates[label] = frames / seconds
        print("  %-12s %7.3f s  %8.1f frames/s" % (label, seconds, rates[label]))
    print("  ratio translated/interpreted: %.2f" % (rates["translated"] / rates["interpreted"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
