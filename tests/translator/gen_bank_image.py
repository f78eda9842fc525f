#!/usr/bin/env python3
"""Writes a bank-switching test image and its seed list: home code that maps banks through the controller's
registers (writes to constant addresses, through a register, and by LD (nn),SP, both of whose bytes count), then
calls code at 4000 (which returns its bank in A and B), at 4010 (which calls the home area's 3900, which returns
the bank mapped there) or at 4020 (which writes a bank register itself, then returns the bank it runs in), and
stores A and B from C000 on. The cases are picked where the bank the controller maps differs from what the written
low bank register alone would say: the upper bits of a large MBC1 (and the bank they map at 0000-3FFF in mode 1,
whose copy of the home bank holds another 3900), a multicart's four wired bits (on 512 KiB too), MBC5's ninth bit;
and images where those bits wrap away, whose calls take the bank the translation knows unasked, so that a store
it missed as mapping another bank runs the wrong one. Every other byte is D3, an unused opcode, so that the
translation decodes nothing more.

usage: gen_bank_image.py KIND IMAGE SEEDS
"""
import os
import re
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "random_programs"))
import sm83  # noqa: E402

# The multicart's cases, on both its sizes.
MULTICART_CASES = [
    ("low register: five bits tested, four wired", [(0x2000, 0x15)], 0x4000, [0x05, 0x15]),
    ("upper bits set", [(0x4000, 0x01), (0x2000, 0x05)], 0x4000, []),
    ("mode 1 maps bank 10 at home", [(0x6000, 0x01)], 0x3900, []),
    ("banked code calls home in mode 1", [(0x2000, 0x02)], 0x4010, [0x02, 0x12]),
    ("mode 0, upper bits clear", [(0x6000, 0x00), (0x4000, 0x00), (0x2000, 0x02)], 0x4010, []),
    ("LD (7FFF),SP: the first byte sets mode 1", [(0x4000, 0x01), (0x7FFF, 0x0001, "sp")], 0x3900, []),
]
# Per kind: banks, cartridge type, the bank that mode 1 maps at 0000-3FFF (a copy of bank 0 but for 3900), and the
# cases: (what, writes, call target, banks holding the code at 4000 and 4010, and at 4020 for a banked write). A
# write is (address, value) for LD (nn),A, with "bc" for LD (BC),A (the address in a register), with "sp" for
# LD (nn),SP, whose word's second byte goes to the next address, or with "banked" for LD (nn),A made by the called
# code at 4020 (the case's last write). A case's banks are the one the controller maps and, where they differ, the
# one the low register alone names, the one the translation knew before a store that maps another, or the one
# mapped after the banked write.
KINDS = {
    "mbc1_2m": (128, 0x01, 0x60, [
        ("low register alone", [(0x2000, 0x05)], 0x4000, [0x05]),
        ("upper bits set", [(0x4000, 0x03), (0x2000, 0x05)], 0x4000, [0x65]),
        ("mode 1 maps bank 60 at home", [(0x6000, 0x01)], 0x3900, []),
        ("banked code calls home in mode 1", [(0x2000, 0x01)], 0x4010, [0x01, 0x61]),
        ("mode 0, upper bits clear", [(0x6000, 0x00), (0x4000, 0x00), (0x2000, 0x01)], 0x4010, []),
        ("LD (3FFF),SP: the second byte maps bank 60 at home", [(0x6000, 0x01), (0x3FFF, 0x0361, "sp")], 0x3900, []),
        ("LD (BC),A maps bank 60 at home", [(0x4000, 0x00), (0x4000, 0x03, "bc")], 0x3900, []),
    ]),
    "mbc1_multicart": (64, 0x01, 0x10, MULTICART_CASES),
    # Of 512 KiB, where a plain MBC1's upper bits would wrap away so that only the multicart rule says they count;
    # and of another MBC1 type.
    "mbc1_multicart_512k": (32, 0x03, 0x10, MULTICART_CASES),
    "mbc5_8m": (512, 0x19, None, [
        ("ninth bit before the low byte", [(0x3000, 0x01), (0x2000, 0x05)], 0x4000, [0x05, 0x105]),
        ("ninth bit after the low byte", [(0x2000, 0x06), (0x3000, 0x01)], 0x4000, [0x06, 0x106]),
        ("ninth bit and low byte 0", [(0x2000, 0x00)], 0x4000, [0x100]),
        ("ninth bit clear", [(0x3000, 0x00), (0x2000, 0x05)], 0x4000, []),
        ("banked code calls home", [(0x3000, 0x01), (0x2000, 0x07)], 0x4010, [0x07, 0x107]),
        ("banked code sets the ninth bit", [(0x3000, 0x00), (0x2000, 0x08), (0x3000, 0x01, "banked")], 0x4020,
         [0x08, 0x108]),
    ]),
    "mbc1_512k": (32, 0x01, None, [
        ("upper bits wrap away", [(0x4000, 0x01), (0x2000, 0x05)], 0x4000, [0x05]),
        ("mode 1 keeps bank 0 at home", [(0x6000, 0x01)], 0x3900, []),
        ("banked code calls home in mode 1", [(0x2000, 0x03)], 0x4010, [0x03]),
        ("LD (1FFF),SP: the second byte names the bank", [(0x2000, 0x05), (0x1FFF, 0x0300, "sp")], 0x4000,
         [0x03, 0x05]),
    ]),
    "mbc2": (16, 0x05, None, [
        ("bank register at 2100", [(0x2100, 0x05)], 0x4000, [0x05]),
        ("RAM enable leaves the bank", [(0x2100, 0x07), (0x0000, 0x0A)], 0x4000, [0x07]),
        ("bank register at 3F00", [(0x3F00, 0x0F)], 0x4010, [0x0F]),
        ("bank 0 written maps bank 1", [(0x2100, 0x00)], 0x4000, [0x01]),
        ("LD (2100),SP: the second byte names the bank", [(0x2100, 0x05), (0x2100, 0x0705, "sp")], 0x4000,
         [0x07, 0x05]),
    ]),
}


def header_logo():
    """The logo a multicart repeats in bank 10h, as the runtime's rule looks for it."""
    with open(os.path.join(HERE, "..", "..", "runtime", "core", "multicart.h")) as f:
        body = re.search(r"kGbHeaderLogo\[48\] = \{([^}]*)\}", f.read()).group(1)
    return bytes(int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", body))


class Image(sm83.Image):
    """Any power-of-two bank count, up to 512 (the header's size codes 0-8)."""

    def write_header(self):
        rom = self.bytes
        rom[0x104:0x134] = header_logo()
        rom[0x134:0x150] = bytes(0x150 - 0x134)
        rom[0x134:0x13C] = b"BANKTEST"
        rom[0x147] = self.cartridge_type
        rom[0x148] = self.banks.bit_length() - 2
        check = 0
        for i in range(0x134, 0x14D):
            check = (check - rom[i] - 1) & 0xFF
        rom[0x14D] = check


def main():
    kind, image_path, seeds_path = sys.argv[1:4]
    banks, cartridge_type, home_copy, cases = KINDS[kind]
    image = Image(banks=banks, title="", cartridge_type=cartridge_type, cgb=0x00)
    entry = image.section(0, 0x0100)
    entry.op("nop")
    entry.op("jp $0150")
    code = image.section(0, 0x0150)
    for op in ("di", "ld sp,$dffe", "ld hl,$c000"):
        code.op(op)
    seeds = ["# Seeds of the %s bank test: the cartridge entry and the banks' code." % kind,
             "entry  0:0100  gb_main  cartridge entry"]
    coded = set()
    for what, writes, target, code_banks in cases:
        for address, value, *how in writes:
            if how == ["banked"]:
                code.op("ld a,$%02x" % value)
                for bank in code_banks:
                    here = image.section(bank, 0x4020)
                    for op in ("ld ($%04x),a" % address, "ld a,$%02x" % (bank & 0xFF), "ld b,$%02x" % (bank >> 8),
                               "ret"):
                        here.op(op)
                    seeds.append("entry  %x:4020  func_%02x_4020  writes %04x itself" % (bank, bank, address))
                    seeds.append("entry  %x:4023  func_%02x_4023  after that write" % (bank, bank))
                continue
            if how == ["sp"]:
                code.op("ld sp,$%04x" % value)
                code.op("ld ($%04x),sp" % address)
                code.op("ld sp,$dffe")
                continue
            code.op("ld a,$%02x" % value)
            if how == ["bc"]:
                code.op("ld bc,$%04x" % address)
                code.op("ld (bc),a")
            else:
                code.op("ld ($%04x),a" % address)
        code.op("call $%04x" % target)
        code.op("ld (hl+),a")
        code.op("ld a,b")
        code.op("ld (hl+),a")
        for bank in code_banks:
            if bank in coded:
                continue
            coded.add(bank)
            here = image.section(bank, 0x4000)
            for op in ("ld a,$%02x" % (bank & 0xFF), "ld b,$%02x" % (bank >> 8), "ret"):
                here.op(op)
            image.section(bank, 0x4010).op("call $3900")
            image.section(bank, 0x4013).op("ret")
            seeds.append("entry  %x:4000  func_%02x_4000  %s" % (bank, bank, what))
            seeds.append("entry  %x:4010  func_%02x_4010  calls the home area" % (bank, bank))
    code.label("done")
    code.op("halt")
    code.op("jr done")
    home = image.section(0, 0x3900)
    for op in ("ld a,$00", "ld b,$00", "ret"):
        home.op(op)
    image.finish()
    if home_copy is not None:
        at = home_copy * 0x4000
        image.bytes[at:at + 0x4000] = image.bytes[:0x4000]
        image.bytes[at + 0x3901] = home_copy  # its 3900 says which bank runs
    with open(image_path, "wb") as f:
        f.write(image.bytes)
    with open(seeds_path, "w") as f:
        f.write("\n".join(seeds) + "\n")


if __name__ == "__main__":
    main()
