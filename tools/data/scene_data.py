#!/usr/bin/env python3
"""Writes the closing sequence's tile data of bank 6 (bank06_scene_data.s) from screen sources (screens.py's
format), in the layouts the scene code reads:

  52D6 closing_roll_text    60 rows of 20 tiles. The roll moves its picture down and draws the rows after the
                            first 19 above it, so the source gives the picture top to bottom and the data
                            holds its bottom 19 rows first (rows 0-18), then the rows above them, upward.
  5786 closing_panorama     14 rows of 21 tiles: the right end of the panorama's source (the first view),
  58AC                      then the column stream: the columns to the left of it, right to left, 14 tiles
                            each, top first (at most 107 columns, to 5E85).
  5E86 closing_panel        4 rows of 20 tiles.
  5ED6 closing_panel_text   the row-stream writer's tiles: the source's rows of 20, in order.
  50BB intro_map_table      per level {bank, address high, address low} of the streams intro0_map ..
                            intro4_map, read from the packer's manifest (streams.txt).

usage: scene_data.py ROLL PANORAMA PANEL PANEL_TEXT STREAMS_TXT OUTPUT.s
"""
import sys

import screens


def rows_of(path, width):
    data = screens.parse(path)
    return [list(data[i:i + width]) for i in range(0, len(data), width)]


def db_lines(data, out):
    for i in range(0, len(data), 16):
        out.append("\t.db\t" + ", ".join("0x%02x" % b for b in data[i:i + 16]))


def intro_maps(streams_path):
    found = {}
    with open(streams_path) as f:
        for line in f:
            words = line.split()
            if len(words) >= 5 and not line.startswith("#"):
                found[words[4]] = (int(words[0], 16), int(words[1], 16))
    records = []
    for level in range(5):
        name = "intro%d_map" % level
        if name not in found:
            raise screens.ScreenError("%s: no stream %s" % (streams_path, name))
        bank, address = found[name]
        records += [bank, address >> 8, address & 0xFF]
    return records


def build(roll_path, panorama_path, panel_path, panel_text_path, streams_path):
    roll = rows_of(roll_path, 20)
    if len(roll) != 60:
        raise screens.ScreenError("%s: the roll has 60 rows, not %d" % (roll_path, len(roll)))
    roll_data = [b for row in roll[41:] + roll[40::-1] for b in row]
    pano_source = screens.parse(panorama_path)
    if len(pano_source) % 14:
        raise screens.ScreenError("%s: the panorama has 14 rows" % panorama_path)
    width = len(pano_source) // 14
    pano = [pano_source[r * width:(r + 1) * width] for r in range(14)]
    columns = width - 21
    if not 0 <= columns <= 107:
        raise screens.ScreenError("%s: %d stream columns (0-107)" % (panorama_path, columns))
    pano_data = [b for row in pano for b in row[columns:]]
    for c in range(columns - 1, -1, -1):
        pano_data += [pano[r][c] for r in range(14)]
    panel = rows_of(panel_path, 20)
    if len(panel) != 4:
        raise screens.ScreenError("%s: the panel has 4 rows" % panel_path)
    panel_text = screens.parse(panel_text_path)
    out = ["; Bank 6, 52D6 on: the closing sequence's tile data, written by tools/data/scene_data.py from",
           "; guest/data/screens. Do not edit: edit the sources.",
           "\t.area _BANK06_SCENE_DATA (ABS)", "", "\t.org 0x650bb", "intro_map_table_data:"]
    db_lines(intro_maps(streams_path), out)
    out += ["", "\t.org 0x652d6", "closing_roll_text_data:"]
    db_lines(roll_data, out)
    out += ["", "\t.org 0x65786", "closing_panorama_data:"]
    db_lines(pano_data, out)
    out += ["", "\t.org 0x65e86", "closing_panel_data:"]
    db_lines([b for row in panel for b in row], out)
    out += ["", "closing_panel_text_data:"]
    db_lines(list(panel_text), out)
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 7:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        text = build(*sys.argv[1:6])
    except (OSError, screens.ScreenError) as e:
        print("scene_data.py: %s" % e, file=sys.stderr)
        return 1
    with open(sys.argv[6], "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
