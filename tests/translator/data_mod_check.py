#!/usr/bin/env python3
"""Data mods over the jump-into-data program's translation, in lock step with the interpreter.

Bytes that the translation decoded from data run as the mod gives them, so the two machines keep matching. Bytes of
the code reached from the seeds are constants of the translated code: the program says how many and where at load,
the machines end apart, and the program without a translation says nothing of it.

usage: data_mod_check.py TRANSLATED_PROGRAM INTERPRETER_PROGRAM IMAGE
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile


def data_mod(image, entries):
    body = b"".join(struct.pack("<II", offset, len(new)) + image[offset:offset + len(new)] + new
                    for offset, new in entries)
    header = (b"GBDMOD1\0" + struct.pack("<IIQ", 1, 92, len(image)) + hashlib.sha256(image).digest() + bytes(32)
              + struct.pack("<I", len(entries)))
    return header + body


def main():
    translated, interpreter, image_path = sys.argv[1:4]
    image = open(image_path, "rb").read()
    code_line = ("[DATA-MOD] 2 replaced bytes are translated code, at 000:0157-0158: this program runs the "
                 "instructions the ROM has there; zanthor-interp runs them as modded")
    cases = [
        # (what, entries, the machines match, the line about translated code)
        ("home-bank data decoded as code: inc a becomes nop", [(0x0400, b"\x00")], True, None),
        ("bank-1 data decoded as code: add a,$11 becomes add a,$22", [(0x4804, b"\x22")], True, None),
        ("the round count of ld b,40 (and the data after it)", [(0x0157, b"\x06\x05"), (0x0400, b"\x00")], False,
         code_line),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=folder)
        for what, entries, match, line in cases:
            mod = os.path.join(folder, "case.mod")
            with open(mod, "wb") as f:
                f.write(data_mod(image, entries))
            for program in (translated, interpreter):
                # Only the translated machine must never fall back: the interpreter's falls back everywhere.
                strict = ["--differential-fail-on-fallback"] if program == translated else []
                run = subprocess.run([program, "--rom", image_path, "--save-dir", folder, "--data-mod", mod,
                                      "--differential", "20000"] + strict,
                                     capture_output=True, text=True, env=env, timeout=300)
                lines = run.stderr.splitlines()
                said = [text for text in lines if text.startswith("[DATA-MOD]") and "translated code" in text]
                wanted_line = [line] if line and program == translated else []
                wanted_status = 0 if match or program == interpreter else 1
                if run.returncode != wanted_status or said != wanted_line or "[DATA-MOD] Active entries=" + \
                        str(len(entries)) not in lines:
                    failures += 1
                    print(f"FAIL {what} ({os.path.basename(program)}): status {run.returncode}, wanted "
                          f"{wanted_status}; said {said}, wanted {wanted_line}\n" + run.stderr[-2000:])
                else:
                    print(f"ok   {what} ({os.path.basename(program)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
