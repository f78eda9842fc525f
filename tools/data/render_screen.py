#!/usr/bin/env python3
"""Draws the picture a screen's sources give: tile data placed in VRAM as the scene loads it, a background map,
the palette, as the LCD shows them with the scenes' LCD settings (background tiles from 8800-97FF, map at 9800,
no scrolling, no sprites). The tests compare the game's frame dumps with these pictures.

usage: render_screen.py [--bgp HH] [--rows N] OUTPUT.(png|ppm) MAP.bin ADDRESS=TILES.bin...
  ADDRESS   VRAM address (hex) where the tile data goes, in load order (later loads overwrite earlier ones)
  --rows N  only the top N pixel rows come from the map (the rest stays white)
"""
import sys

SHADES = [(0xFF, 0xFF, 0xFF), (0xAA, 0xAA, 0xAA), (0x55, 0x55, 0x55), (0x00, 0x00, 0x00)]


def render(map_bytes, loads, bgp=0xE4, rows=144):
    vram = bytearray(0x2000)
    for address, data in loads:
        start = address - 0x8000
        vram[start:start + len(data)] = data[:0x2000 - start]
    pixels = []
    for y in range(144):
        line = []
        for x in range(160):
            if y >= rows:
                line.append(0)
                continue
            tile = map_bytes[(y // 8) * 32 + x // 8] if (y // 8) * 32 + x // 8 < len(map_bytes) else 0
            base = 0x1000 + (tile - 256 if tile >= 128 else tile) * 16
            lo, hi = vram[base + (y % 8) * 2], vram[base + (y % 8) * 2 + 1]
            bit = 7 - x % 8
            shade = ((lo >> bit) & 1) | (((hi >> bit) & 1) << 1)
            line.append((bgp >> (2 * shade)) & 3)
        pixels.append(line)
    return pixels


def save(pixels, path):
    data = bytes(c for line in pixels for s in line for c in SHADES[s])
    if path.endswith(".ppm"):
        with open(path, "wb") as f:
            f.write(b"P6\n160 144\n255\n" + data)
    else:
        from PIL import Image
        Image.frombytes("RGB", (160, 144), data).save(path)


def main(argv):
    bgp, rows = 0xE4, 144
    args = list(argv)
    while args and args[0].startswith("--"):
        if args[0] == "--bgp":
            bgp = int(args[1], 16)
        elif args[0] == "--rows":
            rows = int(args[1])
        else:
            break
        args = args[2:]
    if len(args) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    with open(args[1], "rb") as f:
        map_bytes = f.read()
    loads = []
    for item in args[2:]:
        address, _, path = item.partition("=")
        with open(path, "rb") as f:
            loads.append((int(address, 16), f.read()))
    save(render(map_bytes, loads, bgp, rows), args[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
