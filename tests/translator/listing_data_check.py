#!/usr/bin/env python3
"""Checks a translation's listing against an independent linear decode of the cartridge image.

Every bank is swept from its start on its own: the listing's code rows are stepped over, and everywhere else
every whole instruction of the decode must be a data row with the image's bytes, while no unused opcode, no
instruction running past the bank's end and no address that the seed list skips may have a row. It prints, per
bank, how many data-only addresses were checked.

usage: listing_data_check.py LISTING IMAGE SEEDS
"""
import sys

UNUSED = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}
# Operand bytes by opcode, from the opcode's encoding (not from the translator's tables).
THREE = {0x01, 0x11, 0x21, 0x31, 0x08, 0xC3, 0xCD, 0xEA, 0xFA} | {0xC2 | c << 3 for c in range(4)} | \
        {0xC4 | c << 3 for c in range(4)}
TWO = {0x06 | r << 3 for r in range(8)} | {0xC6 | a << 3 for a in range(8)} | \
      {0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0xCB, 0xE0, 0xF0, 0xE8, 0xF8}


def length(opcode):
    return 3 if opcode in THREE else 2 if opcode in TWO else 1


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    listing, image_path, seeds = sys.argv[1:4]
    image = open(image_path, "rb").read()
    rows = {}
    for line in open(listing):
        if line.startswith("#"):
            continue
        bank, address, data, block, entry, origin, text = line.rstrip("\n").split("\t", 6)
        rows[(int(bank, 16), int(address, 16))] = (data, origin)
    skips = set()
    for line in open(seeds):
        words = line.split("#", 1)[0].split()
        if len(words) >= 2 and words[0] == "skip":
            bank, _, address = words[1].partition(":")
            skips.add((int(bank, 16), int(address, 16)))
    errors = []
    banks = len(image) // 0x4000
    counts = []
    for bank in range(banks):
        base, first = (0, 0) if bank == 0 else (bank * 0x4000, 0x4000)
        address = first
        checked = 0
        while address <= first + 0x3FFF:
            row = rows.get((bank, address))
            if row and row[1] == "code":
                address += len(row[0]) // 2
                continue
            opcode = image[base + address - first]
            n = length(opcode)
            whole = address + n <= first + 0x4000
            if opcode in UNUSED or not whole or (bank, address) in skips:
                if row:
                    errors.append("%X:%04X has a row, but %s" % (
                        bank, address, "is skipped" if (bank, address) in skips else
                        "holds an unused opcode" if whole else "holds an instruction past the bank's end"))
                address += n if whole and opcode not in UNUSED else 1
                continue
            expected = image[base + address - first:base + address - first + n].hex()
            checked += 1
            if not row:
                errors.append("%X:%04X: no row for the decode's %s" % (bank, address, expected))
            elif row[0] != expected:
                errors.append("%X:%04X: row holds %s, the image %s" % (bank, address, row[0], expected))
            address += n
        counts.append("%X:%d" % (bank, checked))
    for (bank, address) in skips:
        if (bank, address) in rows:
            errors.append("skipped %X:%04X has a row" % (bank, address))
    for e in errors[:50]:
        print("[LISTING] " + e, file=sys.stderr)
    print("[LISTING] %d rows; data-only instruction starts checked per bank: %s; %d errors" % (
        len(rows), " ".join(counts), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
