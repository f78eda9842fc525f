#!/usr/bin/env python3
"""Runs one test ROM that reports in cartridge RAM (the sound ROMs, the OAM corruption ROMs) through the
interpreter-only program, headless, and reads the verdict the ROM left there (status at A000, signature DE B0 61
at A001, text from A004) from the machine-state dump.

usage: run_sound_rom.py <zanthor-interp> <rom> <dmg|cgb> <frames> [expected]
expected: "passed" (the default), "failed:N" (finished with status N, a known failure of the model) or
"running" (still running after the frames). Exit status 0 when the verdict is the expected one, so a change in a
known failure shows as well."""
import json
import subprocess
import sys
import tempfile
from pathlib import Path


def main():
    program, rom, model, frames = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    expected = sys.argv[5] if len(sys.argv) > 5 else "passed"
    # A scratch folder per run, so no battery file of an earlier run is loaded back into cartridge RAM.
    with tempfile.TemporaryDirectory(prefix="sound_rom_") as scratch:
        dump = Path(scratch) / "state.json"
        run = subprocess.run(
            [program, "--rom", rom, "--headless", "--model", model, "--limit-frames", frames,
             "--save-dir", scratch, "--dump-state", str(dump)],
            cwd=scratch, capture_output=True, text=True, timeout=600)
        if not dump.exists():
            print(run.stdout + run.stderr)
            print(f"[FAIL] {rom}: no machine-state dump (exit status {run.returncode})")
            return 1
        ram = json.loads(dump.read_text())["eram_a000_a0ff"]
    if len(ram) < 5 or ram[1:4] != [0xDE, 0xB0, 0x61]:
        print(f"[FAIL] {rom}: no report in cartridge RAM")
        return 1
    # The dump holds only the first 256 bytes, so a long report is cut; the status byte is the verdict
    # (0 passed), and a complete text must also say so.
    complete = 0 in ram[4:]
    text = bytes(ram[4:ram.index(0, 4)] if complete else ram[4:]).decode("latin-1")
    print(text if complete else text + " ...")
    if ram[0] == 0x80:
        verdict = "running"
    elif ram[0] == 0 and (not complete or "Passed" in text):
        verdict = "passed"
    else:
        verdict = f"failed:{ram[0]}"
    ok = verdict == expected
    print(f"[{'PASS' if ok else 'FAIL'}] {rom}: {verdict} after {frames} frames (expected {expected})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
