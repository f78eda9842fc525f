#!/usr/bin/env python3
"""Checks a host program that carries a cartridge image's translation against the interpreter, two ways:

  lock step   the program's differential tester (--differential) for FRAMES frames: every instruction
              translated against interpreted, the whole machine compared after each;
  end state   the program and the interpreter-only program (zanthor-interp) each run FRAMES frames normally, with
              every shortcut the runtime takes; their JSON dumps and save states must be the same but for the
              fallback and interpreter statistics, which differ by nature (STATE_HASHES, a state-hashes program,
              compares the states without them). A program that keeps the LCD off completes no frame: both runs
              end after 70,224 machine cycles for each frame (four frames' time), where they are compared.

usage: check.py PROGRAM INTERP STATE_HASHES ROM FRAMES [--model M]

Prints one line per check and exits 0 when both matched, 1 otherwise.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

STATISTICS = {"dispatch_fallbacks"}  # JSON members that count interpretation
MACHINE_CYCLES_PER_FRAME = 70224  # the end state's bound, as the state-hashes programs reckon theirs


def run(cmd, timeout):
    try:
        result = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        output = expired.stdout or b""
        text = output.decode(errors="replace") if isinstance(output, bytes) else output
        return None, "timed out after %d s: %s\n%s" % (timeout, " ".join(cmd), text[-1000:])
    return result.returncode, result.stdout + result.stderr


def lock_step(program, rom, frames, model, timeout=120):
    """(ok, text): the differential tester's verdict over the frames."""
    status, output = run([program, "--rom", rom, "--model", model, "--differential", "0", "--differential-frames",
                          str(frames)], timeout)
    verdict = [line for line in output.splitlines() if line.startswith("[DIFF] Matched generated")]
    if status == 0 and verdict:
        return True, verdict[-1][len("[DIFF] "):]
    report = [line for line in output.splitlines() if line.startswith("[DIFF]") and " steps at " not in line]
    return False, "\n".join(report[:12]) or output[-2000:]


def end_state(program, rom, frames, model, directory, name, timeout=120):
    """Runs the program headless for the frames; returns (json path, state path) or raises with its output."""
    saves = os.path.join(directory, name + "-saves")
    os.makedirs(saves, exist_ok=True)
    dump, state = os.path.join(directory, name + ".json"), os.path.join(directory, name + ".state")
    status, output = run([program, "--rom", rom, "--model", model, "--headless", "--limit-frames", str(frames),
                          "--limit-machine-cycles", str(MACHINE_CYCLES_PER_FRAME * frames), "--save-dir", saves,
                          "--dump-state", dump, "--save-state-file", state], timeout)
    if status != 0 or not os.path.exists(dump) or not os.path.exists(state):
        raise RuntimeError("%s exited with %s:\n%s" % (os.path.basename(program), status, output[-2000:]))
    return dump, state


def first_json_difference(a, b, path=""):
    if isinstance(a, dict) and isinstance(b, dict):
        for key in list(a) + [k for k in b if k not in a]:
            if key in STATISTICS and not path:
                continue
            if key not in a or key not in b:
                return "%s%s present in one dump only" % (path, key)
            found = first_json_difference(a[key], b[key], path + key + ".")
            if found:
                return found
        return None
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return "%s length %d != %d" % (path.rstrip("."), len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            if x != y:
                return "%s[%d] (offset 0x%x): %r != %r" % (path.rstrip("."), i, i, x, y)
        return None
    return None if a == b else "%s: %r != %r" % (path.rstrip("."), a, b)


def compare_end_states(program, interp, state_hashes, rom, frames, model):
    """(ok, text): the translated program's end state against the interpreter's."""
    with tempfile.TemporaryDirectory() as directory:
        try:
            translated = end_state(program, rom, frames, model, directory, "translated")
            interpreted = end_state(interp, rom, frames, model, directory, "interpreted")
        except RuntimeError as error:
            return False, str(error)
        with open(translated[0]) as f, open(interpreted[0]) as g:
            difference = first_json_difference(json.load(f), json.load(g))
        if difference:
            return False, "JSON dump: " + difference + " (translated != interpreted)"
        status, output = run([state_hashes, "--rom", rom, "--model", model, "--compare-states", translated[1],
                              interpreted[1], "--without-statistics"], 60)
        if status != 0:
            return False, "save state: " + output.strip().replace("first difference: ", "")
    return True, "JSON dump and save state equal after %d frames" % frames


def check(program, interp, state_hashes, rom, frames, model="auto"):
    """[(check name, ok, text)] for the lock step and the end state."""
    results = [("lock step",) + lock_step(program, rom, frames, model)]
    results.append(("end state",) + compare_end_states(program, interp, state_hashes, rom, frames, model))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("program")
    parser.add_argument("interp")
    parser.add_argument("state_hashes")
    parser.add_argument("rom")
    parser.add_argument("frames", type=int)
    parser.add_argument("--model", default="auto")
    args = parser.parse_args()
    ok = True
    for name, passed, text in check(args.program, args.interp, args.state_hashes, args.rom, args.frames, args.model):
        print("%s: %s: %s" % (name, "matched" if passed else "FAILED", text))
        ok = ok and passed
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
