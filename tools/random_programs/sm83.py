"""A small SM83 assembler for generated programs: one instruction a call, in the usual text form, with labels
resolved when the image is finished, and a listing of every byte it placed.

    img = Image(banks=4, title="RANDOM", cartridge_type=0x19, cgb=0x80)
    code = img.section(0, 0x0150)          # bank 0 from 0150
    code.label("start")
    code.op("ld a,$12")
    code.op("jr nz,start")
    img.finish()                           # resolves labels, writes the header
    img.bytes, img.listing()

Operands: registers, (hl) (hl+) (hl-) (bc) (de) (c), conditions nz z nc c, numbers ($12, 0x12, 18), label names and
(label) for an address, with +/- constants (label+2). Every unplaced byte of the image is D3, an unused opcode,
so that no decode runs on into the filler.
"""
import re

FILLER = 0xD3
R8 = {"b": 0, "c": 1, "d": 2, "e": 3, "h": 4, "l": 5, "(hl)": 6, "a": 7}
R16 = {"bc": 0, "de": 1, "hl": 2, "sp": 3}
R16_STACK = {"bc": 0, "de": 1, "hl": 2, "af": 3}
CONDITIONS = {"nz": 0, "z": 1, "nc": 2, "c": 3}
ALU = {"add": 0, "adc": 1, "sub": 2, "sbc": 3, "and": 4, "xor": 5, "or": 6, "cp": 7}
CB_SHIFTS = {"rlc": 0, "rrc": 1, "rl": 2, "rr": 3, "sla": 4, "sra": 5, "swap": 6, "srl": 7}
CB_BITS = {"bit": 1, "res": 2, "set": 3}
PLAIN = {"nop": [0x00], "halt": [0x76], "stop": [0x10, 0x00], "di": [0xF3], "ei": [0xFB], "daa": [0x27],
         "cpl": [0x2F], "scf": [0x37], "ccf": [0x3F], "rlca": [0x07], "rrca": [0x0F], "rla": [0x17],
         "rra": [0x1F], "ret": [0xC9], "reti": [0xD9]}
UNUSED_OPCODES = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}
# The logo every header holds at 0104-0133; an MBC1 multicart repeats it in the header of its second game (bank
# 10h), which is how it is told from a plain MBC1 cartridge.
HEADER_LOGO = [0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
               0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
               0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E]


class AsmError(Exception):
    pass


def parse_number(text):
    text = text.strip()
    if text.startswith("$"):
        return int(text[1:], 16)
    if text.lower().startswith("0x"):
        return int(text, 16)
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    return None


class Expr:
    """A number or label (+/- constant), resolved against the image's labels when it is finished."""

    def __init__(self, text):
        self.text = text.strip()

    def value(self, labels):
        total = 0
        for sign, term in re.findall(r"([+-]?)\s*([^+-]+)", self.text):
            term = term.strip()
            number = parse_number(term)
            if number is None:
                if term not in labels:
                    raise AsmError("unknown label '%s'" % term)
                number = labels[term][1]
            total += -number if sign == "-" else number
        return total


def encode(text):
    """Bytes of one instruction: a list whose entries are ints or (kind, Expr) fixups: 'n8', 'n16', 'e8' (a
    relative jump target), 'sp8' (a signed byte)."""
    line = text.strip().lower()
    mnemonic, _, rest = line.partition(" ")
    ops = [o.strip() for o in rest.split(",")] if rest.strip() else []
    if mnemonic in PLAIN and not ops:
        return list(PLAIN[mnemonic])
    if mnemonic == "ret" and len(ops) == 1:
        return [0xC0 | CONDITIONS[ops[0]] << 3]
    if mnemonic in ("inc", "dec") and len(ops) == 1:
        if ops[0] in R8:
            return [(0x04 if mnemonic == "inc" else 0x05) | R8[ops[0]] << 3]
        return [(0x03 if mnemonic == "inc" else 0x0B) | R16[ops[0]] << 4]
    if mnemonic in ALU:
        operand = ops[-1]
        if mnemonic in ("add", "adc", "sbc") and (len(ops) != 2 or ops[0] != "a"):
            if mnemonic == "add" and len(ops) == 2 and ops[0] == "hl":
                return [0x09 | R16[ops[1]] << 4]
            if mnemonic == "add" and len(ops) == 2 and ops[0] == "sp":
                return [0xE8, ("sp8", Expr(ops[1]))]
            raise AsmError("bad operands: " + text)
        if operand in R8:
            return [0x80 | ALU[mnemonic] << 3 | R8[operand]]
        return [0xC6 | ALU[mnemonic] << 3, ("n8", Expr(operand))]
    if mnemonic in CB_SHIFTS and len(ops) == 1:
        return [0xCB, CB_SHIFTS[mnemonic] << 3 | R8[ops[0]]]
    if mnemonic in CB_BITS and len(ops) == 2:
        return [0xCB, CB_BITS[mnemonic] << 6 | int(ops[0]) << 3 | R8[ops[1]]]
    if mnemonic == "push":
        return [0xC5 | R16_STACK[ops[0]] << 4]
    if mnemonic == "pop":
        return [0xC1 | R16_STACK[ops[0]] << 4]
    if mnemonic == "rst":
        return [0xC7 | Expr(ops[0]).value({})]
    if mnemonic == "jr":
        if len(ops) == 1:
            return [0x18, ("e8", Expr(ops[0]))]
        return [0x20 | CONDITIONS[ops[0]] << 3, ("e8", Expr(ops[1]))]
    if mnemonic == "jp":
        if ops == ["(hl)"] or ops == ["hl"]:
            return [0xE9]
        if len(ops) == 1:
            return [0xC3, ("n16", Expr(ops[0]))]
        return [0xC2 | CONDITIONS[ops[0]] << 3, ("n16", Expr(ops[1]))]
    if mnemonic == "call":
        if len(ops) == 1:
            return [0xCD, ("n16", Expr(ops[0]))]
        return [0xC4 | CONDITIONS[ops[0]] << 3, ("n16", Expr(ops[1]))]
    if mnemonic == "ldh":
        if ops[0] == "a":
            return [0xF0, ("n8", Expr(ops[1].strip("()")))]
        return [0xE0, ("n8", Expr(ops[0].strip("()")))]
    if mnemonic == "ld" and len(ops) == 2:
        dst, src = ops
        if dst in R8 and src in R8:
            if dst == "(hl)" and src == "(hl)":
                raise AsmError("ld (hl),(hl) is halt")
            return [0x40 | R8[dst] << 3 | R8[src]]
        fixed = {("(bc)", "a"): 0x02, ("(de)", "a"): 0x12, ("a", "(bc)"): 0x0A, ("a", "(de)"): 0x1A,
                 ("(hl+)", "a"): 0x22, ("(hl-)", "a"): 0x32, ("a", "(hl+)"): 0x2A, ("a", "(hl-)"): 0x3A,
                 ("(c)", "a"): 0xE2, ("a", "(c)"): 0xF2, ("sp", "hl"): 0xF9}
        if (dst, src) in fixed:
            return [fixed[(dst, src)]]
        if dst == "hl" and src.startswith("sp"):
            return [0xF8, ("sp8", Expr(src[2:] or "0"))]
        if dst == "a" and src.startswith("("):
            return [0xFA, ("n16", Expr(src[1:-1]))]
        if dst in R8:
            return [0x06 | R8[dst] << 3, ("n8", Expr(src))]
        if dst in R16:
            return [0x01 | R16[dst] << 4, ("n16", Expr(src))]
        if dst.startswith("(") and src == "sp":
            return [0x08, ("n16", Expr(dst[1:-1]))]
        if dst.startswith("(") and src == "a":
            return [0xEA, ("n16", Expr(dst[1:-1]))]
    raise AsmError("cannot encode: " + text)


def size_of(encoded):
    return sum(2 if isinstance(b, tuple) and b[0] == "n16" else 1 for b in encoded)


class Section:
    """Code placed from an address of one bank on. Code that the program copies to RAM and runs there is placed in
    ROM but assembled for the address it runs at (`run_address`): its labels and jumps are RAM addresses."""

    def __init__(self, image, bank, address, run_address=None):
        self.image = image
        self.bank = bank
        self.address = address
        self.run_delta = 0 if run_address is None else run_address - address

    @property
    def run_address(self):
        return self.address + self.run_delta

    def label(self, name):
        name = name.lower()
        if name in self.image.labels:
            raise AsmError("label '%s' defined twice" % name)
        self.image.labels[name] = (None if self.run_delta else self.bank, self.run_address)

    def op(self, text):
        encoded = encode(text)
        self.image.place(self.bank, self.address, self.run_address, encoded, text)
        self.address += size_of(encoded)

    def db(self, values, text=None):
        self.image.place(self.bank, self.address, self.run_address, [v & 0xFF for v in values],
                         text or "db " + ",".join("$%02x" % (v & 0xFF) for v in values))
        self.address += len(values)


class Image:
    def __init__(self, banks, title, cartridge_type, cgb, ram_size_code=0):
        if banks < 2 or banks & (banks - 1):
            raise AsmError("%d banks: not a power of two from 2" % banks)
        self.banks = banks
        self.title = title
        self.cartridge_type = cartridge_type
        self.cgb = cgb
        self.ram_size_code = ram_size_code
        self.bytes = bytearray([FILLER]) * (banks * 0x4000)
        self.placed = bytearray(banks * 0x4000)
        self.labels = {}
        self.items = []  # (bank, address, run address, encoded, text)
        self.mirrors = []  # (source bank, bank): the bank's unplaced bytes are the source's

    def mirror(self, source, bank):
        """Bank `bank` holds the bytes of bank `source` wherever nothing is placed in it (copied when the image is
        finished): where a controller maps it in source's place, the same code runs."""
        self.mirrors.append((source, bank))

    def section(self, bank, address, run_address=None):
        return Section(self, bank, address, run_address)

    def offset(self, bank, address):
        if bank == 0:
            if address >= 0x4000:
                raise AsmError("bank 0 code at %04x" % address)
            return address
        if not 0x4000 <= address < 0x8000 or bank >= self.banks:
            raise AsmError("bank %d code at %04x" % (bank, address))
        return bank * 0x4000 + address - 0x4000

    def place(self, bank, address, run_address, encoded, text):
        start = self.offset(bank, address)
        end = self.offset(bank, address + size_of(encoded) - 1)
        for i in range(start, end + 1):
            if self.placed[i]:
                raise AsmError("%d:%04x placed twice (%s)" % (bank, address, text))
            self.placed[i] = 1
        self.items.append((bank, address, run_address, encoded, text))

    def free_from(self, bank, address):
        """Bytes from (bank, address) to the end of its region that nothing has been placed at yet."""
        at = self.offset(bank, address)
        end = self.offset(bank, 0x3FFF if bank == 0 else 0x7FFF) + 1
        n = 0
        while at + n < end and not self.placed[at + n]:
            n += 1
        return n

    def finish(self):
        for bank, address, run_address, encoded, text in self.items:
            out = []
            for b in encoded:
                if not isinstance(b, tuple):
                    out.append(b)
                    continue
                kind, expr = b
                value = expr.value(self.labels)
                if kind == "n16":
                    out += [value & 0xFF, (value >> 8) & 0xFF]
                elif kind == "e8":
                    delta = value - (run_address + size_of(encoded))
                    if not -128 <= delta <= 127:
                        raise AsmError("jump out of reach at %d:%04x (%s)" % (bank, address, text))
                    out.append(delta & 0xFF)
                else:
                    out.append(value & 0xFF)
            at = self.offset(bank, address)
            self.bytes[at:at + len(out)] = bytes(out)
        for source, bank in self.mirrors:
            for i in range(0x4000):
                if not self.placed[bank * 0x4000 + i]:
                    self.bytes[bank * 0x4000 + i] = self.bytes[source * 0x4000 + i]
        self.write_header()

    def write_header(self):
        rom = self.bytes
        rom[0x134:0x150] = bytes(0x150 - 0x134)
        title = self.title.encode("ascii")[:11]
        rom[0x134:0x134 + len(title)] = title
        rom[0x143] = self.cgb
        rom[0x147] = self.cartridge_type
        rom[0x148] = self.banks.bit_length() - 2  # 0 for 32 KiB, one more for each doubling
        rom[0x149] = self.ram_size_code
        check = 0
        for i in range(0x134, 0x14D):
            check = (check - rom[i] - 1) & 0xFF
        rom[0x14D] = check
        total = (sum(rom) - rom[0x14E] - rom[0x14F]) & 0xFFFF
        rom[0x14E], rom[0x14F] = total >> 8, total & 0xFF

    def listing(self):
        """Every placed instruction and data line in address order, with its bytes."""
        names = {}
        for name, location in self.labels.items():
            names.setdefault(location, []).append(name)
        lines = []
        for bank, address, run_address, encoded, text in sorted(self.items, key=lambda item: (item[0], item[1])):
            key = (bank, address) if run_address == address else (None, run_address)
            for name in names.get(key, []):
                lines.append("%s:" % name)
            at = self.offset(bank, address)
            data = self.bytes[at:at + size_of(encoded)]
            where = "%x:%04x" % (bank, address)
            if run_address != address:
                where += " (runs at %04x)" % run_address
            lines.append("  %s  %-12s %s" % (where, " ".join("%02x" % b for b in data), text))
        return "\n".join(lines) + "\n"
