#!/usr/bin/env python3
"""Seeded random SM83 cartridge images aimed at the translator's fast paths, with their seed lists.

    generate.py SEED OUTDIR [--drop LIST]

writes OUTDIR/random_SEED.gb, .seeds (the translator's seed list) and .lst (a listing of every instruction), and
prints "model M" (the host program's --model for the image: auto, or cgb for a DMG image run in compatibility
mode). The same seed always gives the same image.

A program sets the machine up (LCD, tiles and maps from a guest PRNG, interrupts, timer), then runs a list of
fragments some rounds and ends: halted for good, spinning, or idling in HALT with its interrupts going on. Each
fragment exercises one thing: runs of register operations, RAM and I/O accesses through every register form,
the stack at region edges, wait loops on RAM and I/O, calls, restarts and jumps through HL, interrupts and HALT,
bank switches, code copied to RAM, OAM DMA (through the usual HRAM routine and from ROM), CGB speed, banks and
HDMA, PPU register changes at chosen lines, stacks that run through the bank registers (the pushes of a CALL or
a PUSH map another bank before the next fetch) and, on MBC3, the clock's registers written between waits. A
fragment is a list of units; --drop removes fragments or units
("3" fragment 3, "3.5" unit 5 of fragment 3, "rounds", comma-separated), which the shrinker uses.

Seeds from 1,000,000 on make large images (a plan drawn as for any seed, then given another controller and
size): MBC1 of 1 or 2 MiB, the MBC1 multicart, MBC5 of 8 MiB, MBC3 of 2 MiB or MBC2, whose bank registers are
written bit by bit, in either order and at addresses across their ranges. Every bank then holds its number at
offset 3FFE-3FFF, the routines go to a few banks that differ only in their upper bits, and the banks that MBC1
maps at 0000-3FFF in mode 1 hold bank 0's bytes but for the operands the program reads there in mode 1.

Between fragments the program keeps: SP at MAIN_SP, IME as the program chose, IE, TAC and the STAT interrupt
selects as set up, the LCD on, work RAM bank 1 and video RAM bank 0. Memory:
  C000-C0EF scratch, C0F0-C0FF the handlers' counters, C100-C1FF OAM data, C200-C2FF all FF (a DMA source whose
  conflict bytes are RST 38), C300-C7FF code copied to RAM, C800-C8FF scratch, C900-C9FF the witnesses,
  CA00-CEFF scratch, CF00-CFFF the stack; FF80-FF89 the OAM DMA routine, FF8A-FF9F variables, FFA0-FFAF
  scratch, FFB0-FFEF code copied to HRAM, FFF0-FFFD scratch; 0:3F00-3F9F all FF, 0:3FA0-3FFF the calls made
  with the stack on the bank registers.
After each fragment the program writes DIV, TIMA and STAT to the witness ring: a run that took a shortcut ends
with the same memory only when it kept time, so the end state shows a fast path that lost or gained cycles even
where a later wait would have put the program back in step.
When a transfer holds the bus that ROM code is fetched through, the CPU runs the conflict bytes: RST 38, whose
handler resumes at the address the fragment left in RESUME.
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sm83  # noqa: E402

MAIN_SP = 0xCFF0
VBLANK_COUNT, STAT_COUNT, TIMER_COUNT, SERIAL_COUNT = 0xFF8A, 0xFF8B, 0xFF8C, 0xFF8D
FLAGS = 0xFF8F  # bit 0..3: set by fragments, cleared by the handler of source 0..3
RESUME = 0xFF90  # low, high
ROUND = 0xFF92
PRNG = 0xFF93
WITNESS_INDEX = 0xFF94
WITNESS_PAGE = 0xC9  # a ring of DIV, TIMA and STAT as the program read them after each fragment
WRAM_COUNTERS = 0xC0F0  # one per source
HRAM_CODE = 0xFFB0
WRAM_CODE = 0xC300
FF_PAGE_WRAM = 0xC2
FF_PAGE_ROM = 0x3F
OAM_PAGE = 0xC1
STACK_STUBS = 0x3FA0
MORE_SALT = 197  # the second draw of a plan
LARGE_SEEDS = 1000000  # seeds from here on make large images
LARGE_SALT = 389  # the draw of a large image's controller and banks
BANK_NUMBER = 0x3FFE  # offset in every bank of a large image: its number (low, high)
HRAM_DMA_ROUTINE = [0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9]
VECTORS = [0x40, 0x48, 0x50, 0x58, 0x60]
# Where writes may go without breaking what the program keeps (the counters, the FF page, the stack, the
# variables, the DMA routine are left alone; echo RAM mirrors the ranges below E000).
WRITABLE = [(0x8000, 0xBFFF), (0xC000, 0xC0EF), (0xC100, 0xC1FF), (0xC300, 0xC8FF), (0xCA00, 0xCEFF),
            (0xD000, 0xE0EF), (0xE100, 0xE1FF), (0xE300, 0xE8FF), (0xEA00, 0xEEFF), (0xF000, 0xFEFF),
            (0xFFA0, 0xFFAF), (0xFFF0, 0xFFFD)]
# Edges worth crossing or reading at: region ends, echo RAM, OAM, the unusable area, I/O, IE.
READ_EDGES = [0x7FFF, 0x8000, 0x9FFF, 0xA000, 0xBFFF, 0xC000, 0xCFFF, 0xD000, 0xDFFF, 0xE000, 0xFDFF, 0xFE00,
              0xFE9F, 0xFEA0, 0xFEFF, 0xFF00, 0xFF44, 0xFF7F, 0xFF80, 0xFFFE, 0xFFFF]
R8 = ["b", "c", "d", "e", "h", "l", "a"]


class Rng:
    """splitmix64: the same numbers on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def between(self, low, high):
        return low + self.below(high - low + 1)

    def chance(self, percent):
        return self.below(100) < percent

    def choice(self, seq):
        return seq[self.below(len(seq))]

    def byte(self):
        return self.below(256)

    def weighted(self, table):
        total = sum(w for _, w in table)
        pick = self.below(total)
        for item, w in table:
            if pick < w:
                return item
            pick -= w
        raise AssertionError


def hx(v, digits=2):
    return "$%0*x" % (digits, v)


def writable(address, length=1):
    end = address + length - 1
    return any(lo <= address and end <= hi for lo, hi in WRITABLE)


def writable_address(rng, margin=0):
    """An address with `margin` writable bytes on both sides, sometimes right at a range's edge inside."""
    while True:
        lo, hi = rng.choice(WRITABLE)
        if hi - lo < 2 * margin + 1:
            continue
        if rng.chance(25):
            return rng.choice([lo + margin, hi - margin])
        return rng.between(lo + margin, hi - margin)


class Plan:
    """What one seed makes: the machine set-up and the fragments. `drop` names what the shrinker removed."""

    def __init__(self, seed):
        rng = Rng(seed * 0x2545F4914F6CDD1D + 1)
        self.seed = seed
        self.model = rng.weighted([("dmg", 45), ("cgb", 45), ("compat", 10)])
        self.mapper = rng.weighted([("none", 40), ("mbc1", 30), ("mbc5", 30)])
        self.banks = 2 if self.mapper == "none" else rng.choice([4, 8])
        self.ime = rng.chance(80)
        sources = 0x01
        for bit, percent in ((1, 40), (2, 60), (3, 25)):
            if rng.chance(percent):
                sources |= 1 << bit
        self.ie = sources
        # The timer off (then HALT may skip ahead on DMG), counting every 16 cycles (a fine witness), or slower.
        self.tac = rng.weighted([(rng.below(4), 40), (0x05, 35), (0x04 | rng.choice([0, 2, 3]), 25)])
        if not self.tac & 0x04:
            self.ie &= ~0x04
        self.tma = rng.choice([0x00, 0x80, 0xC0, 0xF0, 0xFC, rng.byte()])
        self.stat_select = rng.choice([0x08, 0x10, 0x20, 0x40, 0x48, 0x28, 0x60]) if self.ie & 0x02 else 0
        self.lyc = rng.between(0, 153)
        self.lcdc = 0x81 | rng.choice([0x00, 0x02, 0x06, 0x10, 0x12, 0x32, 0x52, 0x72, 0x16])
        self.serial = bool(self.ie & 0x08) or rng.chance(20)
        self.hram_dma = rng.chance(70)
        self.ending = rng.weighted([("halt", 25), ("spin", 20), ("idle", 35), ("forever", 20)])
        self.rounds = rng.between(2, 16)
        self.prng = rng.byte() | 1
        self.handler_seed = rng.next()
        kinds = [("registers", 14), ("ram", 16), ("stack", 8), ("io", 10), ("wait", 12), ("call", 10),
                 ("interrupt", 5), ("halt", 5), ("ram_code", 6), ("dma", 8), ("lcd", 5)]
        if self.banks > 2:
            kinds.append(("bank", 10))
        if self.model == "cgb":
            kinds.append(("cgb", 8))
        self.fragments = [(rng.weighted(kinds), rng.next()) for _ in range(rng.between(10, 26))]
        # Drawn apart, so that the plans above stay what they were: MBC3 with its clock in some banked images,
        # and fragments put among the others.
        more = Rng(seed * 0x9E3779B97F4A7C15 + MORE_SALT)
        if self.mapper != "none" and more.chance(30):
            self.mapper = "mbc3"
        later = []
        if self.banks > 2 and more.chance(40):
            later.append(("stack_bank", 10))
        if self.mapper == "mbc3":
            later.append(("clock", 10))
        for _ in range(more.between(1, 3) if later else 0):
            self.fragments.insert(more.below(len(self.fragments) + 1), (more.weighted(later), more.next()))
        self.multicart = False
        self.code_banks = list(range(1, self.banks))  # the banks that hold banked routines
        self.mode1_banks = []  # MBC1: the banks mapped at 0000-3FFF in mode 1, which hold bank 0's bytes
        if seed >= LARGE_SEEDS:
            self.make_large(Rng(seed * 0xD1B54A32D192ED03 + LARGE_SALT))
        self.drop = set()

    def make_large(self, rng):
        """A large image whose bank registers reach every bit: MBC1 of 1 or 2 MiB (the upper bits in both modes),
        the MBC1 multicart, MBC5 of 8 MiB (the ninth bit), MBC3 of 2 MiB (seven bits) and MBC2 (its bank register
        anywhere in 0000-3FFF). Routines go to a few banks that differ only in the upper bits; the other fragments
        stay what they were, their bank switches replaced by switches of every register."""
        self.mapper, self.banks = rng.weighted([(("mbc1", 64), 15), (("mbc1", 128), 15), (("multicart", 64), 15),
                                                (("mbc5", 512), 20), (("mbc3", 128), 15), (("mbc2", 16), 15)])
        if self.mapper == "multicart":
            self.mapper, self.multicart = "mbc1", True
        if self.mapper == "mbc1":
            step = 0x10 if self.multicart else 0x20  # the first bank the upper bits select
            self.mode1_banks = [u * step for u in range(1, 4) if u * step < self.banks]
            lows = [rng.between(1, step - 1) for _ in range(rng.between(2, 3))]
            self.code_banks = [low | u * step for low in lows for u in range(min(4, self.banks // step))]
        elif self.mapper == "mbc5":
            lows = [rng.between(1, 255) for _ in range(rng.between(2, 3))]
            self.code_banks = [low | high for low in lows for high in (0, 0x100)]
        elif self.mapper == "mbc3":
            lows = [rng.between(1, 0x3F) for _ in range(rng.between(2, 3))]
            self.code_banks = [low | high for low in lows for high in (0, 0x40)]
        else:
            self.code_banks = list(range(1, self.banks))
        self.code_banks = sorted(set(self.code_banks))
        replaced = {"bank", "stack_bank"} | (set() if self.mapper == "mbc3" else {"clock"})
        self.fragments = [("bank_bits" if kind in replaced else kind, subseed) for kind, subseed in self.fragments]
        for _ in range(rng.between(2, 4)):
            self.fragments.insert(rng.below(len(self.fragments) + 1), ("bank_bits", rng.next()))

    @property
    def controller(self):
        return "mbc1 multicart" if self.multicart else self.mapper

    @property
    def model_option(self):
        return "cgb" if self.model == "compat" else "auto"


class Gen:
    """Builds the image of a plan."""

    def __init__(self, plan):
        self.plan = plan
        types = {"none": 0x00, "mbc1": 0x02, "mbc2": 0x05, "mbc3": 0x10, "mbc5": 0x1A}
        self.image = sm83.Image(plan.banks, "RANDOM%05d" % (plan.seed % 100000), types[plan.mapper],
                                0x80 if plan.model == "cgb" else 0x00,
                                ram_size_code=0 if plan.mapper in ("none", "mbc2") else 3)
        self.cgb = plan.model == "cgb"
        self.model1 = plan.model != "dmg"  # CGB hardware: its DMA rules
        self.entries = []  # (bank, address label, reason): reached other than by the code's own transfers
        self.routines = []  # (name, lines) placed after the main code
        self.ram_blocks = []  # (name, run address, lines): code copied to RAM, placed as data in ROM
        self.banked = {}  # slots that have their routines
        self.banked_routines = []  # (bank, address, name, lines): slot k at 4000 + 100h k in every bank
        self.routine_count = 0
        self.stub_address = STACK_STUBS  # the next free byte there
        self.mode1_operands = []  # labels of LD r,n in bank 0 run in MBC1 mode 1: other operands in mode1_banks

    # ---- the parts every program has ----

    def emit(self, section, lines):
        for line in lines:
            if line.endswith(":"):
                section.label(line[:-1])
            elif line.startswith("db "):
                section.db([int(v.strip().lstrip("$"), 16) for v in line[3:].split(",")])
            else:
                section.op(line)

    def build(self):
        plan = self.plan
        img = self.image
        handlers = Rng(plan.handler_seed)
        for n in range(7):
            rst = img.section(0, 8 * n)
            rst.op("jp rst_%02x_handler" % (8 * n))
            self.entries.append((0, 8 * n, "rst_%02x" % (8 * n), "restart vector"))
        img.section(0, 0x38).op("jp recover")
        self.entries.append((0, 0x38, "rst_38", "restart vector: conflict bytes FF under a DMA"))
        names = ["int_vblank", "int_lcd_stat", "int_timer", "int_serial", "int_joypad"]
        for bit, vector in enumerate(VECTORS):
            img.section(0, vector).op("jp irq_%d" % bit)
            self.entries.append((0, vector, names[bit], "interrupt vector"))
        entry = img.section(0, 0x0100)
        entry.op("nop")
        entry.op("jp start")

        main = img.section(0, 0x0150)
        self.emit(main, self.init_lines())
        main.label("main_loop")
        for index, (kind, subseed) in enumerate(plan.fragments):
            if str(index) in plan.drop:
                continue
            units = FRAGMENTS[kind](self, Rng(subseed), "f%d_" % index)
            main.label("fragment%d_%s" % (index, kind))
            for u, (droppable, lines) in enumerate(units):
                if droppable and "%d.%d" % (index, u) in plan.drop:
                    continue
                self.emit(main, lines)
            self.emit(main, self.witness_lines())
        rounds = 1 if "rounds" in plan.drop else plan.rounds
        self.emit(main, ["ldh a,(%s)" % hx(ROUND & 0xFF), "inc a", "ldh (%s),a" % hx(ROUND & 0xFF),
                         "cp %d" % rounds, "jp c,main_loop"])
        self.emit(main, self.ending_lines())
        self.emit(main, self.fill_routine())
        self.emit(main, self.recover_lines())
        for n in range(7):
            self.emit(main, ["rst_%02x_handler:" % (8 * n)] + self.rst_body(handlers) + ["ret"])
        for bit in range(5):
            self.emit(main, self.irq_handler(handlers, bit))
        for name, lines in self.routines:
            self.emit(main, [name + ":"] + lines)
        for name, run_address, lines in self.ram_blocks:
            main.label(name + "_rom")
            block = img.section(0, main.address, run_address)
            self.emit(block, lines)
            main.address = block.address
            main.label(name + "_rom_end")
        if main.address > 0x3F00:
            raise sm83.AsmError("bank 0 overflows: %04x" % main.address)
        ff_page = img.section(0, FF_PAGE_ROM << 8)
        ff_page.label("ff_page")
        for _ in range(10):
            ff_page.db([0xFF] * 16)
        for bank, address, name, lines in self.banked_routines:
            self.emit(img.section(bank, address), [name + ":"] + lines)
        if plan.seed >= LARGE_SEEDS:
            self.mark_banks()
        img.finish()
        return img

    def mark_banks(self):
        """A large image's banks told apart: each holds its number, the banks that MBC1 maps at 0000-3FFF in mode 1
        hold bank 0's bytes but for their numbers and the operands that the program reads in mode 1, and a
        multicart repeats the header logo in its second game."""
        img = self.image
        if self.plan.multicart:
            img.section(0, 0x0104).db(sm83.HEADER_LOGO)
        for bank in range(self.plan.banks):
            img.section(bank, BANK_NUMBER + (0x4000 if bank else 0)).db([bank & 0xFF, bank >> 8])
        for bank in self.plan.mode1_banks:
            img.mirror(0, bank)
            for label, value in self.mode1_operands:
                address = img.labels[label][1] + 1
                img.section(bank, 0x4000 + address).db([value ^ bank >> 4])

    def init_lines(self):
        plan = self.plan
        lines = ["start:", "di", "ld sp,%s" % hx(MAIN_SP, 4),
                 "init_wait_vblank:", "ldh a,($44)", "cp 144", "jr nz,init_wait_vblank",
                 "xor a", "ldh ($40),a", "ld a,%s" % hx(plan.prng), "ldh (%s),a" % hx(PRNG & 0xFF)]
        for dest, count in ((0x8000, 0x0800), (0x9800, 0x0400), (0xC000, 0x00F0), (OAM_PAGE << 8, 0x100),
                            (0xC800, 0x0100), (0xD000, 0x0100), (0xFFA0, 0x10)):
            lines += ["ld hl,%s" % hx(dest, 4), "ld bc,%s" % hx(count, 4), "call fill"]
        lines += ["ld hl,%s" % hx(FF_PAGE_WRAM << 8, 4), "ld b,160", "ld a,$ff", "init_ff_page:", "ld (hl+),a",
                  "dec b", "jr nz,init_ff_page", "xor a", "ld hl,%s" % hx(WRAM_COUNTERS, 4), "ld b,16",
                  "init_counters:", "ld (hl+),a", "dec b", "jr nz,init_counters"]
        for address in range(0xFF8A, 0xFF95):
            lines.append("ldh (%s),a" % hx(address & 0xFF))
        if plan.hram_dma:
            for i, byte in enumerate(HRAM_DMA_ROUTINE):
                lines += ["ld a,%s" % hx(byte), "ldh (%s),a" % hx(0x80 + i)]
        lines += self.set_resume("ending")
        if self.cgb:
            # Background and sprite palettes: 64 bytes each, from the PRNG's bytes in scratch.
            for index_reg, data_reg in ((0x68, 0x69), (0x6A, 0x6B)):
                lines += ["ld a,$80", "ldh (%s),a" % hx(index_reg), "ld hl,$c000", "ld b,64",
                          "init_palette_%x:" % index_reg, "ld a,(hl+)", "ldh (%s),a" % hx(data_reg), "dec b",
                          "jr nz,init_palette_%x" % index_reg]
            lines += ["ld a,1", "ldh ($4f),a", "ld hl,$9800", "ld bc,$0400", "call fill", "xor a", "ldh ($4f),a"]
        lines += ["ld a,%s" % hx(Rng(plan.prng).byte()), "ldh ($47),a", "ld a,$e4", "ldh ($48),a",
                  "ld a,$1b", "ldh ($49),a", "ld a,%s" % hx(plan.lyc), "ldh ($45),a",
                  "ld a,%s" % hx(plan.stat_select), "ldh ($41),a", "ld a,%s" % hx(plan.tma), "ldh ($06),a",
                  "ld a,%s" % hx(plan.tac), "ldh ($07),a", "ld a,%s" % hx(plan.lcdc), "ldh ($40),a"]
        # Sprites from the OAM data page, through the usual routine in HRAM (copied to the HRAM code area when the
        # program keeps none at FF80): ROM code would run the transfer's conflict bytes.
        routine = 0xFF80
        if not plan.hram_dma:
            routine = HRAM_CODE
            for i, byte in enumerate(HRAM_DMA_ROUTINE):
                lines += ["ld a,%s" % hx(byte), "ldh (%s),a" % hx((HRAM_CODE + i) & 0xFF)]
        lines += ["ld a,%s" % hx(OAM_PAGE), "call %s" % hx(routine + 2, 4)]
        if plan.serial:
            lines += ["ld a,$81", "ldh ($02),a"]
        lines += ["xor a", "ldh ($0f),a", "ld a,%s" % hx(plan.ie), "ldh ($ff),a"]
        if plan.ime:
            lines.append("ei")
        return lines

    def set_resume(self, label):
        return ["ld hl,%s" % label, "ld a,l", "ldh (%s),a" % hx(RESUME & 0xFF), "ld a,h",
                "ldh (%s),a" % hx((RESUME + 1) & 0xFF)]

    def ending_lines(self):
        plan = self.plan
        lines = ["ending:"]
        ending = plan.ending
        if ending == "idle" and not plan.ime:
            ending = "spin"
        if ending == "halt":
            lines += ["di", "xor a", "ldh ($ff),a", "ending_halt:", "halt", "jr ending_halt"]
        elif ending == "spin":
            lines += ["ending_spin:", "jr ending_spin"]
        elif ending == "idle":
            lines += ["ei", "ending_idle:", "halt", "nop"] + self.witness_lines() + ["jr ending_idle"]
        else:
            lines += ["xor a", "ldh (%s),a" % hx(ROUND & 0xFF), "jp main_loop"]
        return lines

    def witness_lines(self):
        return ["ldh a,(%s)" % hx(WITNESS_INDEX & 0xFF), "ld l,a", "ld h,%s" % hx(WITNESS_PAGE), "ldh a,($04)",
                "ld (hl+),a", "ldh a,($05)", "ld (hl+),a", "ldh a,($41)", "ld (hl+),a", "ld a,l",
                "ldh (%s),a" % hx(WITNESS_INDEX & 0xFF)]

    def fill_routine(self):
        # HL = destination, BC = count: bytes of the LCG a = 5a + 3Bh (period 256) from the PRNG byte in HRAM.
        return ["fill:", "ldh a,(%s)" % hx(PRNG & 0xFF), "fill_next:", "ld d,a", "add a,a", "add a,a", "add a,d",
                "add a,$3b", "ld (hl+),a", "dec bc", "ld e,a", "ld a,b", "or c", "ld a,e", "jr nz,fill_next",
                "ldh (%s),a" % hx(PRNG & 0xFF), "ret"]

    def recover_lines(self):
        # RST 38: the CPU ran FF bytes a transfer put on the bus. Back to the fragment's resume point.
        lines = ["recover:", "ld sp,%s" % hx(MAIN_SP, 4), "ldh a,(%s)" % hx(RESUME & 0xFF), "ld l,a",
                 "ldh a,(%s)" % hx((RESUME + 1) & 0xFF), "ld h,a", "ld a,%s" % hx(self.plan.ie), "ldh ($ff),a"]
        if self.plan.ime:
            lines.append("ei")
        lines.append("jp (hl)")
        return lines

    def rst_body(self, rng):
        return [register_op(rng, keep=("h", "l")) for _ in range(rng.between(1, 3))]

    def irq_handler(self, rng, bit):
        counter = [VBLANK_COUNT, STAT_COUNT, TIMER_COUNT, SERIAL_COUNT, None][bit]
        # Every register it changes is saved: the code it interrupts may be waiting on any of them.
        lines = ["irq_%d:" % bit, "push af", "push bc", "push de", "push hl"]
        if counter is not None:
            lines += ["ldh a,(%s)" % hx(counter & 0xFF), "inc a", "ldh (%s),a" % hx(counter & 0xFF),
                      "ld hl,%s" % hx(FLAGS, 4), "res %d,(hl)" % bit,
                      "ld hl,%s" % hx(WRAM_COUNTERS + bit, 4), "inc (hl)"]
        if bit == 3:
            lines += ["ld a,$81", "ldh ($02),a"]  # the next byte
        for _ in range(rng.below(4)):
            lines.append(register_op(rng, keep=("h", "l")))
        if rng.chance(30):
            lines += ["ld a,%s" % hx(rng.byte()), "ldh (%s),a" % hx(rng.choice([0x42, 0x43, 0x47, 0x4a]))]
        lines += ["pop hl", "pop de", "pop bc", "pop af"]
        lines += ["ei", "ret"] if rng.chance(20) else ["reti"]
        return lines

    # ---- shared parts of fragments ----

    def lcd_off(self, label):
        """The LCD off at the start of VBlank: the frame has ended first, so frames keep coming however often a
        program turns the LCD off and on."""
        return [label + ":", "ldh a,($44)", "cp 144", "jr nz," + label, "xor a", "ldh ($40),a"]

    def routine(self, lines, entry_reason=None):
        """A routine in the fixed bank, placed after the main code; its name."""
        self.routine_count += 1
        name = "sub%d" % self.routine_count
        self.routines.append((name, lines))
        if entry_reason:
            self.entries.append((0, name, None, entry_reason))
        return name

    def restore(self):
        """Lines that put back what a fragment may have changed of what the program keeps."""
        plan = self.plan
        lines = ["ld sp,%s" % hx(MAIN_SP, 4), "ld a,%s" % hx(plan.tac), "ldh ($07),a",
                 "ld a,%s" % hx(plan.stat_select), "ldh ($41),a", "ld a,%s" % hx(plan.lcdc), "ldh ($40),a",
                 "ld a,%s" % hx(plan.ie), "ldh ($ff),a"]
        if self.cgb:
            lines += ["ld a,1", "ldh ($70),a", "xor a", "ldh ($4f),a", "ldh ($4d),a"]
        return lines


def register_op(rng, keep=()):
    """One instruction that only changes registers (never SP), leaving the registers in `keep` alone."""
    free = [r for r in R8 if r not in keep]
    pairs = [p for p in ("bc", "de", "hl") if p[0] not in keep and p[1] not in keep]
    kind = rng.below(11)
    if kind == 0:
        return "ld %s,%s" % (rng.choice(free), rng.choice(R8))
    if kind == 1:
        return "ld %s,%s" % (rng.choice(free), hx(rng.byte()))
    if kind in (2, 3):
        op = rng.choice(["add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "])
        if "a" in keep and not op.startswith("cp"):
            op = "cp "
        return op + (rng.choice(R8) if rng.chance(60) else hx(rng.byte()))
    if kind == 4:
        return "%s %s" % (rng.choice(["inc", "dec"]), rng.choice(free))
    if kind == 5 and "a" not in keep:
        return rng.choice(["cpl", "scf", "ccf", "daa", "rlca", "rrca", "rla", "rra", "nop"])
    if kind == 6:
        return "%s %s" % (rng.choice(["rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl"]), rng.choice(free))
    if kind == 7:
        op = rng.choice(["bit", "res", "set"])
        return "%s %d,%s" % (op, rng.below(8), rng.choice(R8 if op == "bit" else free))
    if kind == 8 and pairs:
        return "%s %s" % (rng.choice(["inc", "dec"]), rng.choice(pairs))
    if kind == 9 and pairs:
        return "ld %s,%s" % (rng.choice(pairs), hx(rng.between(0, 0xFFFF), 4))
    if kind == 10 and "h" not in keep and "l" not in keep:
        return "add hl,%s" % rng.choice(["bc", "de", "hl", "sp"])
    return "scf" if "a" in keep else "nop"


# ---- fragments: each returns units (droppable, lines) ----

def frag_registers(g, rng, p):
    units = [(True, [register_op(rng)]) for _ in range(rng.between(4, 20))]
    if rng.chance(40):
        # A counted loop of register operations: a run that ends in its closing jump.
        body = [register_op(rng, keep=("b",)) for _ in range(rng.between(1, 6))]
        units.append((True, ["ld b,%d" % rng.between(1, 40), p + "loop:"] + body + ["dec b", "jr nz,%sloop" % p]))
    return units


def pointer_setup(rng, for_writes):
    """HL, DE and BC set up: (lines, {pair: writable}). HL moves by (HL+)/(HL-) later, so writes through it keep
    16 bytes of margin, one for each access a fragment makes at most."""
    lines, where = [], {}
    for pair in ("hl", "de", "bc"):
        if for_writes and rng.chance(70):
            address = writable_address(rng, margin=16 if pair == "hl" else 0)
        elif rng.chance(40):
            address = rng.choice(READ_EDGES)
        else:
            address = rng.between(0, 0xFFFF)
        lines.append("ld %s,%s" % (pair, hx(address, 4)))
        where[pair] = address
    return lines, {pair: writable(a - 16, 33) if pair == "hl" else writable(a) for pair, a in where.items()}


def frag_ram(g, rng, p):
    setup, can_write = pointer_setup(rng, for_writes=True)
    units = [(False, setup)]
    shifts = ["rlc", "rrc", "rl", "rr", "sla", "sra", "swap", "srl"]
    alu = ["add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "]
    for _ in range(rng.between(4, 16)):
        write = rng.chance(45)
        form = rng.below(9)
        if write and can_write["hl"] and form < 5:
            line = rng.choice(["ld (hl),%s" % rng.choice(["a", "b", "c", "d", "e"]), "ld (hl),%s" % hx(rng.byte()),
                               "inc (hl)", "dec (hl)", "%s (hl)" % rng.choice(shifts),
                               "%s %d,(hl)" % (rng.choice(["res", "set"]), rng.below(8)),
                               rng.choice(["ld (hl+),a", "ld (hl-),a"])])
        elif write and form in (5, 6) and can_write["de" if form == 5 else "bc"]:
            line = "ld (%s),a" % ("de" if form == 5 else "bc")
        elif write and form == 7:
            line = "ld (%s),a" % hx(writable_address(rng), 4)
        elif write and form == 8:
            line = "ldh (%s),a" % hx(rng.choice([0xA0 + rng.below(16), 0xF0 + rng.below(14)]))
        else:
            # Reads go to A only: the pointers stay where the writes expect them.
            line = rng.choice(["ld a,(hl)", rng.choice(alu) + "(hl)", "bit %d,(hl)" % rng.below(8), "ld a,(hl+)",
                               "ld a,(hl-)", "ld a,(de)", "ld a,(bc)", "ld a,(c)",
                               "ld a,(%s)" % hx(rng.choice(READ_EDGES + [writable_address(rng)]), 4),
                               "ldh a,(%s)" % hx(rng.between(0x80, 0xFE)),
                               register_op(rng, keep=("h", "l", "b", "c", "d", "e"))])
        units.append((True, [line]))
    return units


def frag_stack(g, rng, p):
    plan = g.plan
    pushes = rng.between(1, 6)
    # With interrupts on, a service pushes 10 bytes more below SP: only where that is RAM the program leaves to
    # the stack. The other edges run with interrupts off.
    in_ram = [0xE000 + 2 * pushes + rng.below(3), 0xFFFE, 0xD000 + 2 * pushes]
    odd = [0x0000, 0xC000 + 2 * pushes, 0xFE00 + 2 * pushes, 0xA000 + 2 * pushes, 0x8000 + 2 * pushes, 0xFF06,
           0xFEA2]
    if not plan.hram_dma:
        odd.append(0xFF80 + 2 * pushes)
    edge_in_ram = rng.chance(60)
    sp = rng.choice(in_ram if edge_in_ram else odd)
    units = [(False, ([] if edge_in_ram else ["di"]) + ["ld sp,%s" % hx(sp, 4)])]
    depth = 0
    for _ in range(rng.between(2, 10)):
        choice = rng.below(10)
        if choice < 4 and depth < pushes:
            units.append((True, ["push %s" % rng.choice(["af", "bc", "de", "hl"])]))
            depth += 1
        elif choice < 7 and (depth > 0 or sp != 0xFFFE):  # above FFFF a service would push into ROM
            units.append((True, ["pop %s" % rng.choice(["af", "bc", "de", "hl"])]))
            depth -= 1
        elif choice < 8:
            units.append((True, [register_op(rng)]))
        elif choice < 9:
            units.append((True, ["ld hl,sp%+d" % rng.between(-8, 8)]))
        elif edge_in_ram and depth < pushes - 1 and sp != 0xFFFE:
            name = g.routine([register_op(rng) for _ in range(rng.between(0, 3))] + ["ret"])
            units.append((True, ["call " + name]))
    if rng.chance(30):
        units.append((True, ["add sp,%d" % rng.between(-4, 0 if sp == 0xFFFE else 4)]))
    if rng.chance(30):
        units.append((True, ["ld (%s),sp" % hx(writable_address(rng, margin=1), 4)]))
    units.append((False, g.restore() + ([] if edge_in_ram or not plan.ime else ["ei"])))
    return units


IO_WRITES = {
    0x00: lambda r: r.choice([0x00, 0x10, 0x20, 0x30]), 0x01: lambda r: r.byte(),
    0x02: lambda r: r.choice([0x81, 0x80, 0x00, 0x83]), 0x04: lambda r: r.byte(), 0x05: lambda r: r.byte(),
    0x06: lambda r: r.byte(), 0x07: lambda r: r.below(8), 0x0F: lambda r: r.below(32),
    0x41: lambda r: r.byte() & 0x78, 0x42: lambda r: r.byte(), 0x43: lambda r: r.byte(),
    0x45: lambda r: r.between(0, 153), 0x47: lambda r: r.byte(), 0x48: lambda r: r.byte(),
    0x49: lambda r: r.byte(), 0x4A: lambda r: r.byte(), 0x4B: lambda r: r.byte(),
    0x40: lambda r: r.byte() | 0x80, 0xFF: lambda r: r.below(32),
}
SOUND = list(range(0x10, 0x15)) + list(range(0x16, 0x1A)) + list(range(0x1A, 0x1F)) + list(range(0x20, 0x27)) + \
    list(range(0x30, 0x40))
CGB_IO_WRITES = {
    0x4F: lambda r: r.below(2), 0x68: lambda r: r.byte(), 0x69: lambda r: r.byte(), 0x6A: lambda r: r.byte(),
    0x6B: lambda r: r.byte(), 0x70: lambda r: r.below(8), 0x51: lambda r: r.byte(), 0x52: lambda r: r.byte(),
    0x53: lambda r: r.byte(), 0x54: lambda r: r.byte(), 0x6C: lambda r: r.byte(), 0x72: lambda r: r.byte(),
    0x75: lambda r: r.byte(), 0x4D: lambda r: 0,
}
IO_READS = [0x00, 0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x0F, 0x10, 0x11, 0x16, 0x1A, 0x24, 0x25, 0x26, 0x30, 0x3F,
            0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x4A, 0x4B, 0x4D, 0x4F, 0x55, 0x68, 0x69, 0x70, 0x76,
            0x77, 0x03, 0x08, 0x4C, 0x50, 0x7F, 0xFF]


def io_access(rng, register, write, value=None):
    """One access of FF00 + register through a randomly chosen register form."""
    form = rng.below(5)
    address = 0xFF00 | register
    pre = ["ld a,%s" % hx(value)] if write else []
    if form == 0:
        return pre + ["ldh (%s),a" % hx(register) if write else "ldh a,(%s)" % hx(register)]
    if form == 1:
        return pre + ["ld c,%s" % hx(register), "ld (c),a" if write else "ld a,(c)"]
    if form == 2:
        return pre + ["ld hl,%s" % hx(address, 4), "ld (hl),a" if write else "ld a,(hl)"]
    if form == 3:
        return pre + ["ld (%s),a" % hx(address, 4) if write else "ld a,(%s)" % hx(address, 4)]
    pair = rng.choice(["bc", "de"])
    return pre + ["ld %s,%s" % (pair, hx(address, 4)), "ld (%s),a" % pair if write else "ld a,(%s)" % pair]


def frag_io(g, rng, p):
    writes = dict(IO_WRITES)
    if g.cgb:
        writes.update(CGB_IO_WRITES)
    for register in SOUND:
        writes[register] = lambda r: r.byte()
    if not g.plan.serial:
        del writes[0x02]
    units = []
    for _ in range(rng.between(3, 12)):
        if rng.chance(55):
            register = rng.choice(sorted(writes))
            units.append((True, io_access(rng, register, True, writes[register](rng))))
        else:
            units.append((True, io_access(rng, rng.choice(IO_READS), False) + [register_op(rng, keep=("a",))]))
    if rng.chance(20):
        units.append((True, g.lcd_off(p + "off") + [register_op(rng), "ld a,%s" % hx(g.plan.lcdc), "ldh ($40),a"]))
    units.append((False, g.restore()))
    return units


def frag_wait(g, rng, p):
    plan = g.plan
    forms = ["ly", "stat", "div", "count_b", "count_a"]
    interrupts = plan.ime and plan.ie
    if interrupts:
        forms += ["vblank_hram", "vblank_hram", "flag_hl", "count_de", "mask_c", "two_tests", "exit_middle"]
    if plan.tac & 4:
        forms.append("tima")
    if plan.serial:
        forms.append("serial")
    if not plan.ime:
        forms.append("if_poll")
    form = rng.choice(forms)
    # Sources that keep coming: VBlank, STAT with a select, the running timer (a fragment may stop the serial
    # transfers the serial handler keeps going).
    sources = [bit for bit in range(3) if plan.ie & (1 << bit) and (bit != 2 or plan.tac & 4) and
               (bit != 1 or plan.stat_select)] or [0]
    bit = rng.choice(sources)
    counter = [VBLANK_COUNT, STAT_COUNT, TIMER_COUNT, SERIAL_COUNT][bit]
    w = p + "wait"
    if form == "ly":
        lines = [w + ":", "ldh a,($44)", "cp %d" % rng.between(0, 152), "jr nz," + w]  # 153 is too short to see
    elif form == "stat":
        lines = [w + ":", "ldh a,($41)", "and 3", "cp %d" % rng.below(4), "jr nz," + w]
    elif form == "div":
        lines = ["ldh a,($04)", "ld b,a", w + ":", "ldh a,($04)", "cp b", "jr z," + w]
    elif form == "tima":
        lines = ["ldh a,($05)", "ld b,a", w + ":", "ldh a,($05)", "cp b", "jr z," + w]
    elif form == "count_b":
        lines = ["ld b,%d" % rng.between(1, 255), w + ":", "dec b", "jr nz," + w]
    elif form == "count_a":
        lines = ["ld a,%d" % rng.between(1, 255), w + ":", "dec a", "jr nz," + w]
    elif form == "vblank_hram":
        lines = ["ldh a,(%s)" % hx(counter & 0xFF), "ld b,a", w + ":", "ldh a,(%s)" % hx(counter & 0xFF), "cp b",
                 "jr z," + w]
    elif form == "flag_hl":
        lines = ["ld hl,%s" % hx(FLAGS, 4), "set %d,(hl)" % bit, w + ":", "bit %d,(hl)" % bit, "jr nz," + w]
    elif form == "count_de":
        lines = ["ld de,%s" % hx(WRAM_COUNTERS + bit, 4), "ld a,(de)", "add a,%d" % rng.between(1, 2), "ld b,a",
                 w + ":", "ld a,(de)", "cp b", "jr nz," + w]
    elif form == "mask_c":
        lines = ["ld a,%s" % hx(1 << bit), "ldh (%s),a" % hx(FLAGS & 0xFF), "ld c,%s" % hx(FLAGS & 0xFF),
                 w + ":", "ld a,(c)", "ld b,a", "ld a,%s" % hx(1 << bit), "and b", "jp nz," + w]
    elif form == "two_tests":
        lines = ["ldh a,(%s)" % hx(counter & 0xFF), "ld b,a", w + ":", "ldh a,(%s)" % hx(counter & 0xFF),
                 "cp b", "jr z," + w, "bit 7,b", "jr nz," + w]
        lines = ["ldh a,(%s)" % hx(counter & 0xFF), "and $7f", "ldh (%s),a" % hx(counter & 0xFF)] + lines
    elif form == "exit_middle":
        lines = ["ld hl,%s" % hx(FLAGS, 4), "set %d,(hl)" % bit, w + ":", "bit %d,(hl)" % bit,
                 "jr z,%sdone" % p, "or a", "jr nz," + w, "jr " + w, p + "done:"]
    elif form == "serial":
        lines = ["ld a,$81", "ldh ($02),a", w + ":", "ldh a,($02)", "bit 7,a", "jr nz," + w]
    else:  # if_poll: interrupts off, IF read through the bus every turn
        lines = ["xor a", "ldh ($0f),a", w + ":", "ldh a,($0f)", "and 1", "jr z," + w, "xor a", "ldh ($0f),a"]
    return [(False, lines)]


def frag_call(g, rng, p):
    units = []
    for i in range(rng.between(1, 5)):
        kind = rng.below(7)
        if kind <= 1:
            body = [register_op(rng) for _ in range(rng.between(0, 4))]
            if rng.chance(40):
                body += ["or a", "ret z", register_op(rng)]
            if rng.chance(20) and g.plan.ime:
                body.append("reti")
            else:
                body.append("ret")
            name = g.routine(body)
            units.append((True, ["call " + name]))
        elif kind == 2:
            name = g.routine([register_op(rng), "ret"])
            units.append((True, [rng.choice(["scf", "or a", "xor a", "ccf"]),
                                 "call %s,%s" % (rng.choice(["nz", "z", "nc", "c"]), name)]))
        elif kind == 3:
            units.append((True, ["rst $%02x" % (8 * rng.below(7))]))
        elif kind == 4:
            target = "%sjump%d" % (p, i)
            units.append((True, ["ld hl," + target, "jp (hl)", "nop", target + ":"]))
            g.entries.append((0, target, None, "reached through JP (HL)"))
        elif kind == 5:
            inner = g.routine([register_op(rng), "ret"])
            outer = g.routine([register_op(rng), "call " + inner, register_op(rng), "ret"])
            units.append((True, ["call " + outer]))
        else:
            target = "%sskip%d" % (p, i)
            units.append((True, [rng.choice(["scf", "or a", "xor a"]),
                                 "%s %s,%s" % (rng.choice(["jr", "jp"]), rng.choice(["nz", "z", "nc", "c"]), target),
                                 register_op(rng), target + ":"]))
    return units


def frag_interrupt(g, rng, p):
    plan = g.plan
    units = []
    if not plan.ime:
        return [(True, ["di", register_op(rng)])]
    bits = plan.ie & rng.between(1, 31)
    units.append((True, ["ld a,%s" % hx(bits), "ldh ($0f),a", register_op(rng)]))
    units.append((True, ["di", register_op(rng), "ld a,%s" % hx(bits), "ldh ($0f),a", "ei", register_op(rng)]))
    units.append((True, ["ld a,%s" % hx(bits), "ldh ($0f),a", "ei", "di", register_op(rng), "ei"]))
    if rng.chance(30):
        name = g.routine(["reti"])
        units.append((True, ["di", "call " + name]))
    units.append((False, ["ei"]))
    return units


def frag_halt(g, rng, p):
    plan = g.plan
    if plan.ime and plan.ie:
        form = rng.choice(["wait", "wait", "no_service", "bug"])
    else:
        form = rng.choice(["no_service", "bug"])
    ie = plan.ie or 1
    if form == "wait":
        return [(False, ["halt", register_op(rng)])]
    if form == "no_service":
        # Nothing pending at the HALT (else it is the HALT bug): it ends at the next VBlank, unserved.
        lines = ["di", "ld a,1", "ldh ($ff),a", "xor a", "ldh ($0f),a", "halt", register_op(rng)]
        if not plan.ime:
            lines += ["xor a", "ldh ($0f),a"]
    else:  # HALT with an interrupt pending and IME clear: the next byte is read twice
        lines = ["di", "ld a,%s" % hx(ie), "ldh ($ff),a", "ld a,%s" % hx(ie & -ie), "ldh ($0f),a", "halt",
                 rng.choice(["inc b", "inc a", "dec c", "nop", "rlca"])]
        if not plan.ime:
            lines += ["xor a", "ldh ($0f),a"]
    lines += ["ld a,%s" % hx(plan.ie), "ldh ($ff),a"] + (["ei"] if plan.ime else [])
    return [(False, lines)]


def frag_bank(g, rng, p):
    plan = g.plan
    units = []
    for i in range(rng.between(1, 4)):
        bank = rng.between(1, plan.banks - 1)
        slot = rng.below(3)
        name = banked_routine(g, rng, slot)
        select = bank
        if plan.mapper == "mbc1" and rng.chance(30):
            select = bank | rng.choice([0x20, 0x40, 0x60])  # bits the 5-bit register does not keep
        lines = ["ld a,%s" % hx(select & 0xFF), "ld (%s),a" % hx(rng.choice([0x2000, 0x2100, 0x3FFF]), 4)]
        if plan.mapper == "mbc5":
            lines = ["ld a,%s" % hx(bank), "ld ($2000),a", "xor a", "ld ($3000),a"]
        kind = rng.below(4)
        if kind <= 1:
            lines.append("call " + name % bank)
        elif kind == 2:
            back = "%sback%d" % (p, i)
            lines += ["ld hl,%s" % back, "push hl", "jp " + name % bank, back + ":"]
        else:
            lines += ["ld hl,%s" % (name % bank), "call %sviahl%d" % (p, i), "jr %safter%d" % (p, i),
                      "%sviahl%d:" % (p, i), "jp (hl)", "%safter%d:" % (p, i)]
        units.append((True, lines))
    if rng.chance(40):
        # Cartridge RAM: enable, a bank, accesses, sometimes disable again.
        ram_bank = rng.below(4)
        lines = ["ld a,$0a", "ld ($0000),a"]
        if plan.mapper == "mbc1":
            lines += ["ld a,1", "ld ($6000),a", "ld a,%s" % hx(ram_bank), "ld ($4000),a"]
        else:
            lines += ["ld a,%s" % hx(ram_bank), "ld ($4000),a"]
        lines += ["ld hl,%s" % hx(rng.between(0xA000, 0xBFF0), 4)]
        for _ in range(rng.between(1, 6)):
            lines.append(rng.choice(["ld (hl+),a", "ld a,(hl+)", "inc (hl)", "ld a,(hl)", register_op(rng, ("h", "l"))]))
        if plan.mapper == "mbc1":
            lines += ["xor a", "ld ($6000),a", "ld ($4000),a"]
        if rng.chance(50):
            lines += ["xor a", "ld ($0000),a"]
        units.append((True, lines))
    if plan.mapper == "mbc5" and rng.chance(30):
        units.append((True, ["xor a", "ld ($2000),a", "ld a,($%04x)" % rng.between(0x4000, 0x7FFF), "ld b,a",
                             "ld a,1", "ld ($2000),a"]))
    return units


def select_bank(plan, bank):
    """Lines that map `bank` with a constant the translator can follow."""
    return ["ld a,%s" % hx(bank), "ld ($2000),a"]


def note_bank(bank, slot):
    """Lines of a banked routine in slot 0-4 that note which bank ran it (the ninth bit beside the low byte)."""
    lines = ["ld a,%s" % hx(bank & 0xFF), "ld (%s),a" % hx(0xC0E0 + slot, 4)]
    if bank > 0xFF:
        lines += ["ld a,%s" % hx(bank >> 8), "ld (%s),a" % hx(0xC0E8 + slot, 4)]
    return lines


def stack_routine(g, rng, slot):
    """Slot 3 or 4 in every switchable bank, reached with SP on the bank registers and HL = where to go on: it
    notes its bank, puts SP back and jumps through HL (a RET would pop ROM). Slot 4 first pushes BC, which maps
    another bank under its own next instruction. A name pattern with %d for the bank."""
    if slot not in g.banked:
        g.banked[slot] = True
        for bank in g.plan.code_banks:
            body = ["push bc"] if slot == 4 else []
            body += [register_op(rng, keep=("h", "l")) for _ in range(rng.between(0, 3))]
            body += note_bank(bank, slot) + ["ld sp,%s" % hx(MAIN_SP, 4), "jp (hl)"]
            name = "bank%d_slot%d" % (bank, slot)
            g.banked_routines.append((bank, 0x4000 + 0x100 * slot, name, body))
            g.entries.append((bank, name, None, "banked routine"))
    return "bank%d_slot" + "%d" % slot


def stack_stub(g, bank, conditional):
    """A call at 0:3FA0-3FFF made with SP = 2002h, just after mapping `bank`: its pushes write the high byte of
    the return address to 2001h and the low byte to 2000h, a bank register on each controller, and the low byte
    is chosen to map a bank other than 0 (MBC5 would map bank 0 there). The name, or None when the area is full."""
    n = g.plan.banks
    lines = select_bank(g.plan, bank) + ["ld sp,$2002"] + (["scf"] if conditional else [])
    size = 2 + 3 + 3 + (1 if conditional else 0) + 3
    address = g.stub_address
    while (address + size) % n == 0:
        address += 1
    if address + size + 1 > 0x4000:
        return None
    g.stub_address = address + size + 1  # the return address holds a NOP: the translator decodes there
    name = "stack_stub_%04x" % address
    section = g.image.section(0, address)
    g.emit(section, [name + ":"] + lines + ["call %s$4300" % ("c," if conditional else ""), "nop"])
    return name


def frag_stack_bank(g, rng, p):
    """CALL, CALL cc and PUSH with SP just above the bank registers, interrupts off: the bytes pushed map another
    bank before the next instruction is fetched, and the code that runs is that bank's."""
    plan = g.plan
    units = []
    for i in range(rng.between(1, 3)):
        bank = rng.between(1, plan.banks - 1)
        back = "%sback%d" % (p, i)
        kind = rng.below(3)
        lines = ["di", "ld hl,%s" % back]
        stub = stack_stub(g, bank, rng.chance(30)) if kind == 0 else None
        if stub:
            stack_routine(g, rng, 3)
            lines += ["jp " + stub]
        else:
            low = rng.byte()
            while low % plan.banks == 0:
                low = rng.byte()
            sp = "$3001" if plan.mapper == "mbc5" and rng.chance(30) else "$2002"  # 3000h: MBC5's ninth bank bit
            lines += select_bank(plan, bank) + ["ld sp," + sp, "ld bc,%s" % hx(0x0100 | low, 4)]
            if kind == 2:
                lines += ["jp " + stack_routine(g, rng, 4) % bank]  # the push is the routine's first instruction
            else:
                lines += ["push bc", "jp " + stack_routine(g, rng, 3) % bank]
        lines += [back + ":", "ld a,%s" % hx(plan.ie), "ldh ($ff),a"] + (["ei"] if plan.ime else [])
        units.append((True, lines))
    return units


def bank_register_writes(plan, rng, bank=None):
    """Lines that map `bank` at 4000-7FFF (any bank when None) through every register bit, in either order, at
    addresses across each register's range, with bits the register drops set at random. MBC1 may enter mode 1
    with its upper bits: (lines, whether it did)."""
    def write(low, high, value):
        return ["ld a,%s" % hx(value & 0xFF), "ld (%s),a" % hx(rng.choice([low, high, rng.between(low, high)]), 4)]

    if bank is None:
        bank = rng.below(plan.banks)
    lines, mode1 = [], False
    if plan.mapper == "mbc1":
        step = 0x10 if plan.multicart else 0x20
        upper, low = bank // step, bank % step
        if low == 0 and (plan.multicart or rng.chance(50)):
            low_value = step | rng.choice([0, 0xE0]) if plan.multicart else rng.choice([0x00, 0x20, 0x40])
        else:
            low_value = (low or 1) | rng.choice([0, 0x20, 0x40, 0xE0] + ([0x10, 0x30] if plan.multicart else []))
        parts = [write(0x2000, 0x3FFF, low_value), write(0x4000, 0x5FFF, upper | rng.choice([0, 0x04, 0xFC]))]
        if rng.chance(40):
            mode1 = True
            parts.append(write(0x6000, 0x7FFF, rng.choice([0x01, 0x03, 0xFF])))
    elif plan.mapper == "mbc5":
        parts = [write(0x2000, 0x2FFF, bank & 0xFF), write(0x3000, 0x3FFF, bank >> 8 | rng.choice([0, 0x02, 0xFE]))]
    elif plan.mapper == "mbc3":
        parts = [write(0x2000, 0x3FFF, (bank or rng.choice([0, 1])) | rng.choice([0, 0x80]))]
    else:  # MBC2: address bit 8 selects the bank register anywhere in 0000-3FFF
        value = (0 if bank == 1 and rng.chance(50) else bank) | rng.choice([0, 0x10, 0xF0])
        parts = [["ld a,%s" % hx(value), "ld (%s),a" % hx(rng.between(0, 0x3FFF) | 0x0100, 4)]]
    if rng.chance(50):
        parts.reverse()
    for part in parts:
        lines += part
    return lines, mode1


def frag_bank_bits(g, rng, p):
    """The bank registers of a large image written bit by bit: a routine called in the bank they map, the numbers
    of the banks both areas map read, MBC1 mode 1 entered with upper bits (bank 0's code runs on from another bank,
    which differs in an operand read there), the RAM enable written between. MBC1 ends in mode 0."""
    plan = g.plan
    units = []
    for i in range(rng.between(2, 5)):
        call = rng.chance(60)
        bank = rng.choice(plan.code_banks) if call else None
        lines, mode1 = bank_register_writes(plan, rng, bank)
        if mode1:
            label = "%smode1_%d" % (p, i)
            value = rng.byte()
            g.mode1_operands.append((label, value))
            lines += [label + ":", "ld b,%s" % hx(value), "ld a,b", "ld (%s),a" % hx(0xC800 + rng.byte(), 4)]
        for address in (0x3FFE, 0x7FFE, 0x7FFF) + ((rng.between(0x4000, 0x7FFF),) if rng.chance(30) else ()):
            lines += ["ld a,(%s)" % hx(address, 4), "ld (%s),a" % hx(0xC800 + rng.byte(), 4)]
        if call:
            lines.append("call " + banked_routine(g, rng, rng.below(3)) % bank)
        if rng.chance(20):
            enable = rng.choice([0x0A, 0x00, 0x1A])
            address = rng.between(0, 0x3FFF) & ~0x0100 if plan.mapper == "mbc2" else rng.between(0, 0x1FFF)
            lines += ["ld a,%s" % hx(enable), "ld (%s),a" % hx(address, 4)]
        units.append((True, lines))
    if plan.mapper == "mbc1":
        units.append((False, ["xor a", "ld ($6000),a", "ld ($4000),a"]))
    return units


def frag_clock(g, rng, p):
    """The MBC3 clock: its registers written between wait loops (DH halting and restarting it among them), then
    latched and read back."""
    units = [(False, ["ld a,$0a", "ld ($0000),a"])]
    for i in range(rng.between(2, 6)):
        register = rng.weighted([(0x0C, 40), (0x08, 20), (0x09, 10), (0x0A, 10), (0x0B, 20)])
        value = rng.choice([0x00, 0x40, 0x40, rng.byte()]) if register == 0x0C else rng.choice([59, rng.byte()])
        lines = ["ld a,%s" % hx(register), "ld ($4000),a", "ld a,%s" % hx(value), "ld ($a000),a",
                 "ld b,%d" % rng.between(1, 80), "%swait%d:" % (p, i), "dec b", "jr nz,%swait%d" % (p, i)]
        if rng.chance(50):
            lines += ["xor a", "ld ($6000),a", "inc a", "ld ($6000),a", "ld a,%s" % hx(rng.between(0x08, 0x0C)),
                      "ld ($4000),a", "ld a,($a000)", "ld (%s),a" % hx(writable_address(rng), 4)]
        units.append((True, lines))
    # The clock left running or halted; RAM bank 0 selected again.
    units.append((False, ["ld a,$0c", "ld ($4000),a", "ld a,%s" % hx(rng.choice([0x00, 0x40])), "ld ($a000),a",
                          "xor a", "ld ($4000),a"]))
    return units


def banked_routine(g, rng, slot):
    """The slot's routine in every switchable bank, at the same address in each: a name pattern with %d for the
    bank. Each bank's copy does its own work."""
    if slot not in g.banked:
        g.banked[slot] = True
        for bank in g.plan.code_banks:
            body = [register_op(rng) for _ in range(rng.between(1, 5))]
            body += note_bank(bank, slot)
            if rng.chance(30):
                body.append("call " + g.routine([register_op(rng), "ret"]))
            name = "bank%d_slot%d" % (bank, slot)
            g.banked_routines.append((bank, 0x4000 + 0x100 * slot, name, body + ["ret"]))
            g.entries.append((bank, name, None, "banked routine"))
    return "bank%d_slot" + "%d" % slot


RAM_STUB_OPS = ["nop", "inc b", "dec c", "inc a", "dec e", "ld b,$12", "ld a,$34", "xor a", "and $0f", "xor $5a",
                "or $80", "cp $10", "ld (hl+),a", "ld a,(hl-)", "ld (hl),a", "ld a,(hl)", "ldh a,($44)",
                "ld a,(c)", "ldh ($a5),a", "ld ($c0e8),a", "ld a,($c0e9)"]
RAM_OTHER_OPS = ["push bc", "pop bc", "ld d,e", "add a,b", "swap a", "inc de", "ld e,$77", "rlca", "sub c"]


def frag_ram_code(g, rng, p):
    in_hram = rng.chance(40)
    base = HRAM_CODE if in_hram else WRAM_CODE + 0x40 * rng.below(16)
    name = "%sblock" % p
    body = ["ld hl,%s" % hx(writable_address(rng, margin=16), 4), "ld c,%s" % hx(rng.between(0xA0, 0xAF))]
    for _ in range(rng.between(2, 12)):
        op = rng.choice(RAM_STUB_OPS if rng.chance(70) else RAM_OTHER_OPS)
        if op == "push bc":
            body += ["push bc", rng.choice(RAM_STUB_OPS[:8]), "pop bc"]
        elif op != "pop bc":
            body.append(op)
    if rng.chance(40):
        body += ["ld b,%d" % rng.between(1, 10), name + "_loop:", "dec b", "jr nz,%s_loop" % name]
    if rng.chance(30):
        body.append("call " + g.routine([register_op(rng), "ret"], "called from code in RAM"))
    body.append("ret")
    g.ram_blocks.append((name, base, [name + ":"] + body))
    call = name
    if not in_hram and rng.chance(30):
        call = "%s+$2000" % name  # the same code through echo RAM
    lines = ["ld hl,%s_rom" % name, "ld de,%s" % hx(base, 4), "ld b,%s_rom_end-%s_rom" % (name, name),
             p + "copy:", "ld a,(hl+)", "ld (de),a", "inc de", "dec b", "jr nz,%scopy" % p, "call " + call]
    if rng.chance(30):
        lines += ["call " + call]
    return [(False, lines)]


def frag_dma(g, rng, p):
    plan = g.plan
    kinds = ["rom", "rom", "ram_code"]
    if plan.hram_dma:
        kinds += ["routine", "routine", "routine_wait"]
    kind = rng.choice(kinds)
    # The stack goes to HRAM while the transfer runs: it may hold the bus of work RAM, where an interrupt's pushes
    # would be lost. An interrupt taken while the transfer holds the bus ROM code is fetched through runs RST 38
    # at its vector (pushing up to 80 bytes below FFFE): the handler then resumes at the fragment's end.
    resume = p + "resume"
    before = g.set_resume(resume) + ["ld sp,$fffe"]
    after = [resume + ":"] + g.set_resume("ending") + ["ld sp,%s" % hx(MAIN_SP, 4)]
    if kind == "routine":
        page = rng.choice([OAM_PAGE, 0xC0, 0xC8, 0xD0, 0x80, 0x98, 0x00, 0x40, 0xA0, 0xE1, 0xFE, FF_PAGE_WRAM])
        entry = rng.choice(["$ff82", "$ff80"]) if page == 0xC0 else "$ff82"
        return [(False, before + ["ld a,%s" % hx(page), "call " + entry]),
                (True, ["ld a,($fe%02x)" % rng.below(0xA0)]), (False, after)]
    if kind == "routine_wait":
        return [(False, ["ld a,%d" % rng.between(1, 60), "call $ff86"])]
    if kind == "ram_code":
        # A wait shorter than the transfer returns to ROM under it: then only pages whose conflict bytes are FF.
        count = rng.between(10, 60)
        if count > 40:
            page = rng.choice([OAM_PAGE, 0xC0, 0xD0, 0x80, 0x10, FF_PAGE_ROM])
        else:
            page = rng.choice([FF_PAGE_WRAM, FF_PAGE_ROM, 0x80, 0x90])
        name = "%sdma" % p
        body = [name + ":", "ld a,%s" % hx(page), "ldh ($46),a", "ld a,%d" % count, name + "_wait:", "dec a",
                "jr nz,%s_wait" % name, "ret"]
        g.ram_blocks.append((name, HRAM_CODE, body))
        return [(False, before + ["ld hl,%s_rom" % name, "ld de,%s" % hx(HRAM_CODE, 4),
                                  "ld b,%s_rom_end-%s_rom" % (name, name), p + "copy:", "ld a,(hl+)", "ld (de),a",
                                  "inc de", "dec b", "jr nz,%scopy" % p, "call " + name] + after)]
    # From ROM, with ROM code after the start. Where the transfer holds the bus ROM code is fetched through, the
    # pages are all FF: the CPU runs RST 38 until the transfer is over, and the handler resumes after the delay.
    holds_rom = [FF_PAGE_ROM] if g.model1 else [FF_PAGE_WRAM, FF_PAGE_ROM]
    free = [0x80, 0x88, 0x9C] + ([OAM_PAGE, 0xC0, 0xD0] if g.model1 else [])
    page = rng.choice(holds_rom + free)
    code = [rng.choice(["inc b", "inc c", "ld d,e", "add a,b", "nop"]) for _ in range(rng.between(1, 8))]
    code += ["ld b,%d" % rng.between(50, 70), p + "delay:", "dec b", "jr nz,%sdelay" % p]
    return [(False, before + io_access(rng, 0x46, True, page) + code + after)]


def frag_lcd(g, rng, p):
    units = []
    for i in range(rng.between(1, 3)):
        line = rng.between(0, 152)
        register = rng.choice([0x42, 0x43, 0x47, 0x4A, 0x4B, 0x40, 0x48])
        value = rng.byte() | (0x80 if register == 0x40 else 0)
        wait = "%sline%d" % (p, i)
        units.append((True, [wait + ":", "ldh a,($44)", "cp %d" % line, "jr nz," + wait,
                             "ld a,%s" % hx(value), "ldh (%s),a" % hx(register)]))
        if rng.chance(40):
            mode = "%smode%d" % (p, i)
            units.append((True, [mode + ":", "ldh a,($41)", "and 3", "cp %d" % rng.choice([0, 2, 3]),
                                 "jr nz," + mode, "ld a,%s" % hx(rng.byte()), "ldh ($43),a"]))
    if rng.chance(30):
        units.append((True, g.lcd_off(p + "vblank") + ["ld b,%d" % rng.between(1, 200), p + "off:", "dec b",
                                                        "jr nz,%soff" % p, "ld a,%s" % hx(g.plan.lcdc),
                                                        "ldh ($40),a"]))
    units.append((False, g.restore()))
    return units


def frag_cgb(g, rng, p):
    units = []
    for _ in range(rng.between(1, 4)):
        kind = rng.below(5)
        if kind == 0:
            units.append((True, ["ld a,1", "ldh ($4d),a", "stop"]))
        elif kind == 1:
            bank = rng.below(8)
            address = rng.between(0xD000, 0xDFF0)
            units.append((True, ["ld a,%d" % bank, "ldh ($70),a", "ld hl,%s" % hx(address, 4),
                                 "ld a,%s" % hx(rng.byte()), "ld (hl+),a", "ld a,(hl)", "inc (hl)", "ld a,1",
                                 "ldh ($70),a"]))
        elif kind == 2:
            address = rng.between(0x9800, 0x9BF0)
            lines = ["ld a,1", "ldh ($4f),a", "ld hl,%s" % hx(address, 4)]
            for _ in range(rng.between(1, 8)):
                lines += ["ld a,%s" % hx(rng.byte()), "ld (hl+),a"]
            units.append((True, lines + ["xor a", "ldh ($4f),a"]))
        elif kind == 3:
            index = rng.choice([0x68, 0x6A])
            lines = ["ld a,%s" % hx(0x80 | rng.below(64)), "ldh (%s),a" % hx(index)]
            for _ in range(rng.between(1, 8)):
                lines += ["ld a,%s" % hx(rng.byte()), "ldh (%s),a" % hx(index + 1)]
            units.append((True, lines))
        else:
            source = rng.choice([0xC000, 0xC100, 0xD000, 0x0200, 0x4000])
            dest = rng.between(0x8000, 0x9F00) & 0x1FF0
            length = rng.between(0, 7)
            mode = rng.choice([0x00, 0x80])
            units.append((True, ["ld a,%s" % hx(source >> 8), "ldh ($51),a", "ld a,%s" % hx(source & 0xF0),
                                 "ldh ($52),a", "ld a,%s" % hx(dest >> 8), "ldh ($53),a",
                                 "ld a,%s" % hx(dest & 0xF0), "ldh ($54),a", "ld a,%s" % hx(mode | length),
                                 "ldh ($55),a"]))
    units.append((False, g.restore()))
    return units


FRAGMENTS = {"registers": frag_registers, "ram": frag_ram, "stack": frag_stack, "io": frag_io, "wait": frag_wait,
             "call": frag_call, "interrupt": frag_interrupt, "halt": frag_halt, "bank": frag_bank,
             "ram_code": frag_ram_code, "dma": frag_dma, "lcd": frag_lcd, "cgb": frag_cgb,
             "stack_bank": frag_stack_bank, "clock": frag_clock, "bank_bits": frag_bank_bits}


def seeds_text(gen):
    plan = gen.plan
    labels = gen.image.labels
    lines = ["# Seed list of random program %d (%s, %s, %d banks)." % (plan.seed, plan.model, plan.controller,
                                                                   plan.banks),
             "entry  0:0100  gb_main  cartridge entry"]
    seen = {(0, 0x100)}
    for bank, where, name, reason in gen.entries:
        if not isinstance(where, int) and where.lower() not in labels:
            continue  # in a unit left out
        address = where if isinstance(where, int) else labels[where.lower()][1]
        if (bank, address) in seen:
            continue
        seen.add((bank, address))
        if name is None:
            name = ("func_%04x" % address) if bank == 0 else "func_%02x_%04x" % (bank, address)
        lines.append("entry  %x:%04x  %s  %s" % (bank, address, name, reason))
    lines.append("module bank00  0:0000-3fff  the fixed bank")
    for bank in plan.code_banks:
        lines.append("module bank%02x  %x:4000-7fff  switchable bank %d" % (bank, bank, bank))
    return "\n".join(lines) + "\n"


def build(plan):
    """The image, its seed list and its listing."""
    gen = Gen(plan)
    image = gen.build()
    return bytes(image.bytes), seeds_text(gen), image.listing()


def write_if_changed(path, data):
    mode = "b" if isinstance(data, bytes) else ""
    try:
        with open(path, "r" + mode) as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "w" + mode) as f:
        f.write(data)


def write(plan, outdir, stem=None):
    stem = stem or "random_%d" % plan.seed
    rom, seeds, listing = build(plan)
    os.makedirs(outdir, exist_ok=True)
    paths = [os.path.join(outdir, stem + ext) for ext in (".gb", ".seeds", ".lst")]
    for path, data in zip(paths, (rom, seeds, listing)):
        write_if_changed(path, data)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("seed", type=int)
    parser.add_argument("outdir")
    parser.add_argument("--drop", default="", help="fragments and units to leave out, e.g. 3,5.2,rounds")
    args = parser.parse_args()
    plan = Plan(args.seed)
    plan.drop = {d for d in args.drop.split(",") if d}
    write(plan, args.outdir)
    print("model %s" % plan.model_option)
    return 0


if __name__ == "__main__":
    sys.exit(main())
