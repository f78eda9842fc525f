#!/usr/bin/env python3
"""Writes the bytes of a computed table, for the layout's 'table' streams.

Source (one table, '#' starts a comment):
  halved_squares N     S(i) = floor(i x i / 2) for i = 0 .. N-1: the N low bytes, then the N high bytes

usage: tables.py SOURCE.txt OUTPUT.bin
"""
import sys


def halved_squares(n):
    values = [i * i // 2 for i in range(n)]
    if any(v > 0xFFFF for v in values):
        raise ValueError("halved_squares %d: values pass 16 bits" % n)
    return bytes(v & 0xFF for v in values) + bytes(v >> 8 for v in values)


TABLES = {"halved_squares": halved_squares}


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    source, output = argv[1:]
    words = []
    with open(source) as f:
        for raw in f:
            words += raw.split("#", 1)[0].split()
    try:
        if len(words) != 2 or words[0] not in TABLES:
            raise ValueError("expected one line 'KIND N' with KIND one of %s" % ", ".join(sorted(TABLES)))
        data = TABLES[words[0]](int(words[1], 0))
    except ValueError as error:
        print("[DATA] %s: %s" % (source, error), file=sys.stderr)
        return 1
    with open(output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
