#!/usr/bin/env python3
"""Writes the instruction-form test image: every opcode in a slot of its own, followed by an unused opcode so
that its block holds just that instruction (and whatever its jump reaches).

Layout (kept in step with form_test.cpp):
  0150             a call of every slot, so the translation discovers each slot as an entry
  1000 + v*800 + 8*op   unprefixed opcode op with operand variant v (0-2)
  2800 + 4*cb           CB cb
The rest of the image is the unused opcode D3.

usage: gen_form_image.py IMAGE
"""
import sys

VARIANTS = [(0x85, 0xC1), (0x44, 0xFF), (0xFE, 0x3F)]  # operand bytes: imm8, and imm16 = second << 8 | first
UNUSED = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}


def main():
    rom = bytearray([0xD3]) * 0x8000
    slots = []
    for v, (lo, hi) in enumerate(VARIANTS):
        for op in range(256):
            at = 0x1000 + v * 0x800 + 8 * op
            rom[at:at + 3] = bytes([op, lo, hi])
            slots.append(at)
    for cb in range(256):
        at = 0x2800 + 4 * cb
        rom[at:at + 2] = bytes([0xCB, cb])
        slots.append(at)
    at = 0x0150
    for slot in slots:
        rom[at:at + 3] = bytes([0xCD, slot & 0xFF, slot >> 8])
        at += 3
    assert at <= 0x1000
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])  # nop; jp $0150
    rom[0x134:0x150] = bytes(0x150 - 0x134)
    rom[0x134:0x13F] = b"FORMTEST"[:11].ljust(11, b"\0")
    rom[0x147] = 0x01  # MBC1
    rom[0x148] = 0x00  # 32 KiB
    check = 0
    for i in range(0x134, 0x14D):
        check = (check - rom[i] - 1) & 0xFF
    rom[0x14D] = check
    total = (sum(rom) - rom[0x14E] - rom[0x14F]) & 0xFFFF
    rom[0x14E], rom[0x14F] = total >> 8, total & 0xFF
    with open(sys.argv[1], "wb") as f:
        f.write(rom)


if __name__ == "__main__":
    main()
