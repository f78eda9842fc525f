#!/usr/bin/env python3
"""Turns a screen source (text) into the tile numbers of a tile map or of a tile stream.

Source lines ('#' starts a comment outside a row):
  width N          output bytes per row (default 32, a background-map row); rows are padded with the fill tile
  rows N           output rows (default: as many as the source gives); missing rows are all fill
  fill HH          the tile of every cell a row leaves out (default FFh, the blank letter)
  set C HH         the character C stands for tile HH in the rows (HH hex)
  |....|           a row: the characters between the bars, left to right
  column |....|    a column of the column stream: its characters from the top cell down (after all rows)

Characters of a row: 'A'-'Z' the letters (E0h-F9h), '0'-'9' the status digits (72h-7Bh), ' ' the blank letter
(FFh), '.' FAh, '!' FBh, '-' FCh, ':' FDh, '?' FEh, and any character given by 'set'.

Output: the rows, row after row, each of width bytes, then the columns, each of as many bytes as it has cells.

usage: screens.py SOURCE OUTPUT.bin
"""
import sys

LETTERS = {chr(ord("A") + i): 0xE0 + i for i in range(26)}
LETTERS.update({str(d): 0x72 + d for d in range(10)})
LETTERS.update({" ": 0xFF, ".": 0xFA, "!": 0xFB, "-": 0xFC, ":": 0xFD, "?": 0xFE})


class ScreenError(ValueError):
    pass


def parse(path):
    width, rows_wanted, fill = 32, None, 0xFF
    chars = dict(LETTERS)
    rows, columns = [], []
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            where = "%s:%d" % (path, number)
            stripped = line.strip()
            if stripped.startswith("|") or stripped.startswith("column"):
                is_column = stripped.startswith("column")
                body = stripped[len("column"):].strip() if is_column else stripped
                if not (body.startswith("|") and body.rstrip().endswith("|")) or len(body.rstrip()) < 2:
                    raise ScreenError("%s: a row is written between two bars" % where)
                text = body.rstrip()[1:-1]
                try:
                    cells = [chars[c] for c in text]
                except KeyError as e:
                    raise ScreenError("%s: character %r stands for no tile" % (where, e.args[0]))
                (columns if is_column else rows).append((cells, where))
                continue
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            try:
                if words[0] == "width" and len(words) == 2:
                    width = int(words[1])
                elif words[0] == "rows" and len(words) == 2:
                    rows_wanted = int(words[1])
                elif words[0] == "fill" and len(words) == 2:
                    fill = int(words[1], 16)
                elif words[0] == "set" and len(words) == 3 and len(words[1]) == 1:
                    chars[words[1]] = int(words[2], 16)
                else:
                    raise ScreenError("%s: cannot read %r" % (where, line))
            except ValueError as e:
                raise ScreenError("%s: %s" % (where, e))
    out = bytearray()
    for cells, where in rows:
        if len(cells) > width:
            raise ScreenError("%s: %d cells in a row of width %d" % (where, len(cells), width))
        out += bytes(cells) + bytes([fill]) * (width - len(cells))
    if rows_wanted is not None:
        if len(rows) > rows_wanted:
            raise ScreenError("%s: %d rows where %d are wanted" % (path, len(rows), rows_wanted))
        out += bytes([fill]) * (width * (rows_wanted - len(rows)))
    for cells, where in columns:
        out += bytes(cells)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        data = parse(sys.argv[1])
    except (OSError, ScreenError) as e:
        print("screens.py: %s" % e, file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
