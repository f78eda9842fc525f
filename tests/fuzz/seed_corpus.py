#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into OUT/<target>/: a few valid inputs of each format, so that a
short run starts past the first checks. Usage: seed_corpus.py OUT"""
import hashlib
import struct
import sys
from pathlib import Path

# A loop that enables cartridge RAM, counts in it, reads LY and writes VRAM (as the save-state target's ROM does).
CODE = bytes([0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x21, 0x00, 0xA0, 0x34, 0xF0, 0x44, 0xEA, 0x00, 0x80, 0x18, 0xF2])


def rom(cart_type, rom_code, ram_code, cgb_flag=0x00, size=0x200):
    image = bytearray(size)
    image[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])
    image[0x134:0x13C] = b"FUZZSEED"
    image[0x143] = cgb_flag
    image[0x147], image[0x148], image[0x149] = cart_type, rom_code, ram_code
    image[0x150:0x150 + len(CODE)] = CODE
    return bytes(image)


def clock_record(version):
    registers = bytes([59, 59, 23, 0xFF, 0x01, 1, 2, 3, 4, 0, 1])
    record = struct.pack("<IIQQ", 0x47525443, version, 1_700_000_000, 0x3FFFFF) + registers
    return record.ljust(40, b"\0") + struct.pack("<Q", 86_400)  # then the seconds to advance


def data_mod(entries):
    # The target puts the magic, ROM size and ROM hash into a header whose first byte is even.
    rom_bytes = bytes((i ^ (i >> 7)) & 0xFF for i in range(0x1000))
    header = b"GBDMOD1\0" + struct.pack("<IIQ", 1, 92, len(rom_bytes)) + hashlib.sha256(rom_bytes).digest()
    header = b"\0" + header[1:] + bytes(32) + struct.pack("<I", len(entries))
    body = b""
    for offset, replacement in entries:
        body += struct.pack("<II", offset, len(replacement)) + rom_bytes[offset:offset + len(replacement)]
        body += replacement
    return header + body


def main():
    out = Path(sys.argv[1])
    seeds = {
        "fuzz_rom_load": {
            "mbc1_ram": rom(0x03, 0x00, 0x02),
            "mbc3_clock": rom(0x10, 0x01, 0x03, size=0x8000),
            "mbc5_cgb": rom(0x1B, 0x02, 0x04, cgb_flag=0x80),
            "mbc2": rom(0x06, 0x00, 0x00, cgb_flag=0xC0),
        },
        "fuzz_state_loaders": {
            "clock_v2": b"\x00" + clock_record(2),
            "clock_v1": b"\x04" + clock_record(1),
            "raw_header": b"\x01" + b"GBSV" + bytes(60),
            "core_block": b"\x02" + bytes([0x40, 0x00, 0x00]) + bytes(range(32)),
            "cut": b"\x03" + bytes([0x00, 0x10, 0x00]) + b"\xFF" * 16,
        },
        "fuzz_input_script": {
            "frames": b"10:A:1,20:B:2,F30:ST:3",
            "directions": b" 0:UDLR:60 , 100:U:1 ",
            "cycles_periodic": b"C70224:A:4,P35112:R:2",
        },
        "fuzz_script_readers": {
            "frames": b"10:A:1,20:B:2,F30:ST:3",
            "cycles_periodic": b"C70224:A:4,P35112-70224/1000:R:2",
            "recording": b"c1000:A:300,c5000:UR:12\n",
            "blank": b" \n",
        },
        "fuzz_data_mod": {
            "one_entry": data_mod([(0x10, b"\x01\x02")]),
            "two_entries": data_mod([(0x0, b"\xFF"), (0xFF0, b"\x00" * 16)]),
        },
    }
    for target, files in seeds.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
