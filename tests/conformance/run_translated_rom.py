#!/usr/bin/env python3
"""Runs a test ROM through a host program that carries the ROM's translation and checks the verdict, and that the
ROM's own code ran translated: the interpreter may only have served code outside the cartridge ROM (code the
test copied to RAM).

usage: run_translated_rom.py PROGRAM ROM FRAMES serial
       run_translated_rom.py PROGRAM ROM FRAMES screen EXPECTED.png SCREEN_MATCH
"""
import os
import re
import subprocess
import sys
import tempfile

SITE = re.compile(r"\[INTERP\] Fallback site #\d+ ([0-9A-F]{3}):([0-9A-F]{4}) reason=(\S+) entries=(\d+) "
                  r"instructions=(\d+)")


def main():
    if len(sys.argv) < 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, rom, frames, mode = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as tmp:
        cmd = [program, "--rom", rom, "--headless", "--limit-frames", frames, "--report-interpreter-hotspots",
               "--save-dir", tmp]
        if mode == "serial":
            cmd += ["--serial-stdout", "--stop-on-serial-verdict"]
        else:
            cmd += ["--dump-frames", frames, "--screenshot-prefix", os.path.join(tmp, "frame")]
        run = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        output = run.stdout + run.stderr
        if run.returncode != 0:
            print(output)
            print("FAILED: exit status %d" % run.returncode)
            return 1
        if mode == "serial":
            if "Passed" not in run.stdout or "Failed" in run.stdout:
                print(output)
                print("FAILED: no 'Passed' verdict on the serial port")
                return 1
        else:
            expected, screen_match = sys.argv[5], sys.argv[6]
            frame = os.path.join(tmp, "frame_%05d.ppm" % int(frames))
            match = subprocess.run([screen_match, frame, expected], capture_output=True, text=True)
            if match.returncode != 0:
                print(output)
                print("FAILED: screen %s" % match.stdout.strip())
                return 1

    rom_sites, ram_sites, ram_instructions = [], 0, 0
    for bank, address, reason, entries, instructions in SITE.findall(output):
        if int(address, 16) < 0x8000:
            rom_sites.append("%s:%s %s entries=%s instructions=%s" % (bank, address, reason, entries, instructions))
        else:
            ram_sites += 1
            ram_instructions += int(instructions)
    summary = [line for line in output.splitlines() if line.startswith("[INTERP] Summary")]
    print("\n".join(summary))
    print("fallback sites outside ROM: %d (%d interpreted instructions)" % (ram_sites, ram_instructions))
    if rom_sites:
        print("FAILED: ROM code ran through the interpreter:")
        print("\n".join(rom_sites))
        return 1
    print("Passed, ROM code translated")
    return 0


if __name__ == "__main__":
    sys.exit(main())
