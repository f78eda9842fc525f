#!/usr/bin/env python3
"""Bank switches of one controller, one a frame, with both areas read and run after each: large images whose bank
registers reach every bank bit (MBC1 of 1 and 2 MiB with the upper bits in both modes, the MBC1 multicart, MBC2's
writes anywhere in 0000-3FFF, MBC3's seven bits, MBC5's ninth bit).

    bank_switches.py KIND OUTDIR

writes OUTDIR/bank_switches_KIND.gb and .seeds. Every bank holds its number at offset 3FFE-3FFF and, at offset
3F00, a routine that loads it into BC. After VBlank begins, the program writes the next (address, value) of its
step table to the controller, then reads both numbers of both areas and calls both routines (0:3F00 and 4000:7F00
run in whatever bank is mapped there) and logs the 8 bytes at C000 + 8 x step. A map of the banks left stale by a
write then shows in the frame of that write. The banks that MBC1 maps at 0000-3FFF in mode 1 hold bank 0's code,
so the program runs on there.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "random_programs"))
import generate  # noqa: E402
import sm83  # noqa: E402


# kind: (cartridge type, banks, banks mapped at 0000-3FFF in mode 1, steps as (address, value))
KINDS = {
    # The upper bits before and after the low ones, in mode 0 (4000-7FFF only) and mode 1 (both areas); a low
    # value of 0 (and 20h, whose low five bits are 0) gives bank 1 of its 32; 2 MiB reaches the last upper bit.
    "mbc1": (0x01, 64, [0x20], [
        (0x2000, 0x05), (0x4000, 0x01), (0x6000, 0x01), (0x2000, 0x00), (0x5FFF, 0x00), (0x3FFF, 0x1F),
        (0x4000, 0x01), (0x6000, 0x00), (0x4000, 0x03), (0x7FFF, 0x01), (0x2000, 0x20), (0x4000, 0x00),
        (0x6000, 0x01), (0x2100, 0xE5), (0x4000, 0x01), (0x0000, 0x0A), (0x6000, 0x00), (0x4000, 0x00)]),
    "mbc1_2m": (0x01, 128, [0x20, 0x40, 0x60], [
        (0x4000, 0x02), (0x2000, 0x07), (0x6000, 0x01), (0x4000, 0x03), (0x2000, 0x00), (0x4000, 0x01),
        (0x6001, 0x00), (0x4000, 0x02), (0x2000, 0x40), (0x6000, 0x01), (0x4000, 0x00), (0x6000, 0x00)]),
    # Four games of 16 banks: four low bits wired, the upper bits from bit 4; a low value of 10h keeps its zero
    # low bits (bank 10h with upper bits 1), 20h gives bank 1 of its game.
    "multicart": (0x01, 64, [0x10, 0x20, 0x30], [
        (0x2000, 0x05), (0x4000, 0x01), (0x6000, 0x01), (0x2000, 0x10), (0x2000, 0x00), (0x4000, 0x03),
        (0x2000, 0x1F), (0x2000, 0x20), (0x4000, 0x02), (0x6000, 0x00), (0x4000, 0x00), (0x2000, 0x11)]),
    # Bit 8 of the address picks the bank register anywhere in 0000-3FFF; clear, the RAM enable.
    "mbc2": (0x05, 16, [], [
        (0x0100, 0x05), (0x0000, 0x0A), (0x1F00, 0x03), (0x2100, 0x07), (0x3FFF, 0x1F), (0x0100, 0x00),
        (0x2000, 0x09), (0x1100, 0x0C), (0x3E00, 0x02), (0x01FF, 0x12), (0x3D00, 0x0E), (0x2300, 0x01)]),
    "mbc3": (0x11, 128, [], [
        (0x2000, 0x45), (0x3FFF, 0x7F), (0x2000, 0x80), (0x2000, 0x00), (0x2000, 0xC3), (0x4000, 0x01),
        (0x2000, 0x40)]),
    # The ninth bit before and after the low byte; a low byte of 0 is bank 0 (or 100h).
    "mbc5": (0x19, 512, [], [
        (0x3000, 0x01), (0x2000, 0x23), (0x2000, 0x00), (0x3000, 0x00), (0x2000, 0xFF), (0x3FFF, 0x03),
        (0x2FFF, 0x01), (0x3000, 0x00), (0x2000, 0x00), (0x3000, 0xFE), (0x2000, 0x80), (0x3001, 0x01)]),
}


def program(kind):
    cartridge_type, banks, mode1_banks, steps = KINDS[kind]
    image = sm83.Image(banks, "BANKS", cartridge_type, 0x00)
    code = image.section(0, 0x0100)
    for line in ("nop", "jp start"):
        code.op(line)
    code.db(sm83.HEADER_LOGO)
    main = image.section(0, 0x0150)
    # FF80-FF81: the next step in the table; FF82-FF83: where its 8 bytes go.
    lines = ["start:", "di", "ld sp,$dffe", "ld hl,steps", "ld a,l", "ldh ($80),a", "ld a,h", "ldh ($81),a",
             "xor a", "ldh ($82),a", "ld a,$c0", "ldh ($83),a",
             "next:", "ldh a,($44)", "cp 144", "jr nz,next",
             "ldh a,($80)", "ld l,a", "ldh a,($81)", "ld h,a", "ld a,(hl+)", "ld e,a", "ld a,(hl+)", "ld d,a",
             "cp $ff", "jr z,done", "ld a,(hl+)", "ld (de),a", "ld a,l", "ldh ($80),a", "ld a,h", "ldh ($81),a",
             "ldh a,($82)", "ld l,a", "ldh a,($83)", "ld h,a",
             "ld a,($3ffe)", "ld (hl+),a", "ld a,($3fff)", "ld (hl+),a", "ld a,($7ffe)", "ld (hl+),a",
             "ld a,($7fff)", "ld (hl+),a", "call $3f00", "ld a,c", "ld (hl+),a", "ld a,b", "ld (hl+),a",
             "call $7f00", "ld a,c", "ld (hl+),a", "ld a,b", "ld (hl+),a", "ld a,l", "ldh ($82),a", "ld a,h",
             "ldh ($83),a",
             "line:", "ldh a,($44)", "cp 144", "jr z,line", "jr next",
             "done:", "jr done", "steps:"]
    for line in lines:
        if line.endswith(":"):
            main.label(line[:-1])
        else:
            main.op(line)
    for address, value in steps:
        main.db([address & 0xFF, address >> 8, value])
    main.db([0x00, 0xFF])
    for bank in range(banks):
        base = 0 if bank == 0 else 0x4000
        routine = image.section(bank, base + 0x3F00)
        routine.op("ld bc,$%04x" % bank)
        routine.op("ret")
        image.section(bank, base + 0x3FFE).db([bank & 0xFF, bank >> 8])
    for bank in mode1_banks:
        image.mirror(0, bank)
    image.finish()
    seeds = ["# Seed list of the bank switch program (%s, %d banks)." % (kind, banks),
             "entry  0:0100  gb_main  cartridge entry",
             "entry  0:3f00  func_3f00  called at 3F00"]
    seeds += ["entry  %x:7f00  func_%02x_7f00  called at 7F00" % (bank, bank) for bank in range(1, banks)]
    seeds.append("module home  0:0000-3fff  the fixed bank")
    return bytes(image.bytes), "\n".join(seeds) + "\n"


def main():
    kind, outdir = sys.argv[1], sys.argv[2]
    rom, seeds = program(kind)
    os.makedirs(outdir, exist_ok=True)
    for ext, data in ((".gb", rom), (".seeds", seeds)):
        generate.write_if_changed(os.path.join(outdir, "bank_switches_%s%s" % (kind, ext)), data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
