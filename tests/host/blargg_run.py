#!/usr/bin/python3
"""Runs one of the public hardware test ROMs through the program's own command line and judges its verdict.

The ROM's report is read the way the ROM gives it: over the serial port (the program stops on the verdict), else
from cartridge RAM (status at A000, signature DE B0 61 at A001, text from A004) in the JSON state dump, else by
comparing the last frame with the expected screenshot. Prints the report and "Passed" or "Failed: <reason>".
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def ram_report(state_path):
    try:
        with open(state_path) as f:
            ram = json.load(f)["eram_a000_a0ff"]
    except (OSError, ValueError, KeyError):
        return None
    if len(ram) < 5 or ram[1:4] != [0xDE, 0xB0, 0x61] or ram[0] == 0x80:
        return None
    text = bytes(b for b in ram[4:] if b).split(b"\0")[0].decode("latin-1")
    return ram[0], text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--model", required=True, choices=["dmg", "cgb"])
    parser.add_argument("--seconds", type=float, required=True, help="emulated time bound")
    parser.add_argument("--expected", help="expected screenshot for ROMs that report only on screen")
    parser.add_argument("--screen-match", help="path of screen_match.py")
    args = parser.parse_args()

    frames = int(args.seconds * 60 + 0.999)
    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "state.json")
        prefix = os.path.join(tmp, "frame")
        command = [args.exe, "--rom", args.rom, "--model", args.model, "--headless", "--serial-stdout",
                   "--stop-on-serial-verdict", "--save-dir", tmp, "--limit-frames", str(frames),
                   "--dump-state", state, "--dump-frames", str(frames), "--screenshot-prefix", prefix]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=280)
        serial = run.stdout.decode("latin-1")
        sys.stdout.write(serial)
        sys.stdout.write("\n" + run.stderr.decode("latin-1")[-2000:] + "\n")
        if run.returncode != 0:
            print(f"Failed: exit status {run.returncode}")
            return 1
        if "Passed" in serial:
            print("Passed")
            return 0
        if "Failed" in serial:
            print("Failed: the ROM reported a failure over the serial port")
            return 1
        report = ram_report(state)
        if report is not None:
            status, text = report
            print(text)
            if status == 0:
                print("Passed")
                return 0
            print(f"Failed: status {status} in cartridge RAM")
            return 1
        if args.expected and args.screen_match:
            frame = f"{prefix}_{frames:05d}.ppm"
            if not os.path.exists(frame):
                print(f"Failed: no frame {frames} was dumped")
                return 1
            match = subprocess.run(["/usr/bin/python3", args.screen_match, frame, args.expected],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            print(match.stdout.decode().strip())
            if match.returncode == 0:
                print("Passed")
                return 0
            print("Failed: the last frame differs from the expected screen")
            return 1
        print(f"Failed: no verdict within {frames} frames")
        return 1


if __name__ == "__main__":
    sys.exit(main())
