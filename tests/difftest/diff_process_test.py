#!/usr/bin/env python3
"""The differential run's options through the program: exit status and report lines."""
import os
import re
import subprocess
import sys
import tempfile

program, rom = sys.argv[1], sys.argv[2]
failures = []


def run(*args):
    proc = subprocess.run([program, "--rom", rom, *args], capture_output=True, text=True, timeout=240)
    return proc.returncode, proc.stderr


def check(name, condition, output=""):
    if not condition:
        failures.append(name)
        print(f"FAIL {name}\n{output[-3000:]}")
    else:
        print(f"ok   {name}")


# An injected mismatch is reported at its step with the first differing field, and fails the run.
status, err = run("--differential", "500", "--differential-inject-mismatch", "137")
check("inject: exit 1", status == 1, err)
check("inject: announced", "[DIFF] Injected mismatch at step 137" in err, err)
check("inject: step named", re.search(r"\[DIFF\] Mismatch at step 137 before [0-9A-F]{3}:[0-9A-F]{4} opcode=", err), err)
check("inject: field line", re.search(r"^\[DIFF\] a mismatch: \d+ != \d+$", err, re.M), err)
check("inject: both states", "[DIFF] Generated PC=" in err and "[DIFF] Interpreter PC=" in err, err)

# Without a translation every address falls back: the first step fails with fail-on-fallback.
status, err = run("--differential", "500", "--differential-fail-on-fallback")
check("fail-on-fallback: exit 1", status == 1, err)
check("fail-on-fallback: message",
      re.search(r"^\[DIFF\] generated fallback to interpreter at 000:0100$", err, re.M), err)

# Fallback logging lists each new site once and still matches.
status, err = run("--differential", "300", "--differential-log-fallbacks", "--differential-log", "0")
sites = re.findall(r"^\[DIFF\] Generated fallback to interpreter at ([0-9A-F]{3}:[0-9A-F]{4})$", err, re.M)
check("log-fallbacks: exit 0", status == 0, err)
check("log-fallbacks: sites listed", len(sites) > 1 and sites[0] == "000:0100", err)
check("log-fallbacks: no repeats in a row", all(a != b for a, b in zip(sites, sites[1:])), err)

# Progress lines and the matched summary.
status, err = run("--differential", "2000", "--differential-log", "1000")
check("progress: exit 0", status == 0, err)
check("progress: lines", len(re.findall(r"^\[DIFF\] Matched \d+/2000 steps at ", err, re.M)) == 2, err)
check("progress: summary", "[DIFF] Matched generated and interpreter execution for 2000 steps" in err, err)

# A save state loaded into both machines: the run starts from it and matches.
with tempfile.TemporaryDirectory() as tmp:
    state = os.path.join(tmp, "start.state")
    proc = subprocess.run([program, "--rom", rom, "--headless", "--limit-frames", "40", "--save-dir", tmp,
                           "--save-state-file", state], capture_output=True, text=True, timeout=240)
    check("state: written", proc.returncode == 0 and os.path.isfile(state), proc.stdout + proc.stderr)
    status, err = run("--differential", "20000", "--differential-state", state, "--differential-log", "0")
    check("state: loaded", f"[DIFF] Loaded comparison state: {state}" in err, err)
    check("state: matched", status == 0, err)
    status, err = run("--differential", "100", "--differential-state", os.path.join(tmp, "missing.state"))
    check("state: missing file fails", status == 1 and "Failed to load differential state:" in err, err)

# A frame-limited run whose LCD stays off completes no frame: it stops at the stall, short of its frames, and
# fails.
with tempfile.TemporaryDirectory() as tmp:
    dark = bytearray(0x8000)
    dark[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])  # NOP; JP 0150
    dark[0x150:0x155] = bytes([0xAF, 0xE0, 0x40, 0x18, 0xFE])  # XOR A; LDH (40),A; JR -2
    dark_rom = os.path.join(tmp, "dark.gb")
    with open(dark_rom, "wb") as f:
        f.write(dark)
    proc = subprocess.run([program, "--rom", dark_rom, "--differential", "--differential-frames", "3",
                           "--differential-log", "0"], capture_output=True, text=True, timeout=240)
    check("stall: exit 1", proc.returncode == 1, proc.stderr)
    check("stall: reported", re.search(r"^\[DIFF\] frame limit not reached: 0 of 3 frames, none for \d+ cycles$",
                                        proc.stderr, re.M), proc.stderr)
    check("stall: no matched summary", "Matched generated" not in proc.stderr, proc.stderr)

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
