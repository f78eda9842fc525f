#!/usr/bin/env python3
"""Checks a linked guest image (Intel hex) before makebin turns it into the cartridge file.

Every byte must be placed once: modules place their code at fixed addresses, and two modules that claim the
same address would otherwise overwrite each other silently. Nothing may land in the header (0104-014F), which
makebin writes, or beyond the image's banks.

usage: guest_image_check.py IMAGE.ihx BANKS
"""
import sys


def location(offset):
    bank = offset // 0x4000
    address = offset if bank == 0 else 0x4000 + offset % 0x4000
    return "%X:%04X" % (bank, address)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    path, banks = sys.argv[1], int(sys.argv[2])
    size = banks * 0x4000
    owner = {}
    upper = 0
    errors = 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line:
                continue
            if not line.startswith(":"):
                print("[GUEST] %s:%d: not an Intel hex record" % (path, number), file=sys.stderr)
                return 1
            raw = bytes.fromhex(line[1:])
            count, address, kind = raw[0], (raw[1] << 8) | raw[2], raw[3]
            data = raw[4:4 + count]
            if (sum(raw) & 0xFF) != 0 or len(data) != count:
                print("[GUEST] %s:%d: bad record checksum or length" % (path, number), file=sys.stderr)
                return 1
            if kind == 4:
                upper = (data[0] << 8) | data[1]
                continue
            if kind == 1:
                break
            if kind != 0:
                continue
            for i in range(count):
                offset = (upper << 16) + address + i
                if offset >= size:
                    print("[GUEST] byte at image offset %X is beyond the %d banks" % (offset, banks), file=sys.stderr)
                    errors += 1
                elif 0x104 <= offset < 0x150:
                    print("[GUEST] byte at %s lands in the cartridge header" % location(offset), file=sys.stderr)
                    errors += 1
                elif offset in owner:
                    print("[GUEST] byte at %s is placed twice (records %d and %d)"
                          % (location(offset), owner[offset], number), file=sys.stderr)
                    errors += 1
                owner[offset] = number
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
