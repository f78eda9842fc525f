#!/usr/bin/env python3
"""Writes the DMA fetch test image: code in ROM while OAM DMA from the cartridge bus runs. The CPU's fetches from
ROM then see what the bus gives (FF before the first byte, then the byte the transfer read last: here INC C), not
the code. The cases, one after the other:

  1. the instructions that follow a DMA start in ROM;
  2. an interrupt vector taken during the transfer;
  3. a JP right after the write that starts the transfer: its opcode comes before the transfer takes the bus, its
     address after (on DMG FF and INC C: 0CFF);
  4, 5. an RST and a CALL whose push writes the return address's high byte to FF46 (SP FF47): the transfer takes
     the bus before the instruction ends, and the vector or the called code is fetched from the bus;
  6, 7. an RST and a CALL whose push writes the low byte to FF46 last (SP FF48), as an ordinary write does: the
     JP at the vector or the called address reads its address from the bus;
  8. case 3 in the switchable bank: banked code leaves its translation at the request as home code does.

The CPU walks through the conflict bytes until the transfer is over; the FF bytes from 0068 and from 0CFF on then
lead it to RST 38, whose handler goes on with the next case. On CGB the restarts that the FF bytes make while the
transfer runs push their return addresses over the I/O registers below SP, the LCD's among them: the handler
turns it on again. Every other byte is D3, an unused opcode, so that the translation decodes nothing more.

usage: gen_dma_fetch_image.py IMAGE
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "random_programs"))
import sm83  # noqa: E402

PROGRAM = """
start:
    di
    ld sp,$dffe
    xor a
    ldh ($80),a         ; cases done
    ld a,$10
    ldh ($46),a         ; from ROM: the cartridge bus is the transfer's
    inc b
    inc b
    inc b
    inc b
    inc b
    inc b
    inc b
    inc b
    jr after_transfer   ; (the code as written: only if nothing takes the bus)
after_transfer:
    ld sp,$dffe         ; the restarts run on the conflict bytes pushed nothing that stayed
    ld a,$91
    ldh ($40),a
    ldh a,($80)
    inc a
    ldh ($80),a
    cp 1
    jr z,timer_case
    cp 2
    jr z,write_jp_case
    cp 3
    jp z,rst_high_case
    cp 4
    jp z,call_high_case
    cp 5
    jp z,rst_low_case
    cp 6
    jp z,call_low_case
    cp 7
    jp z,banked_write_jp_case
done:
    halt                ; nothing enabled is pending, nor will be: halted to the end
    jr done
timer_case:
    ld a,$04            ; the timer interrupt, pending and enabled
    ldh ($ff),a
    ldh ($0f),a
    ld a,$10
    ei                  ; taken after the DMA start: its vector is fetched from the taken bus
    ldh ($46),a
    inc b
    jr after_transfer
timer_vector:
    inc d               ; (the code as written: only if nothing takes the bus)
    jr after_transfer
write_jp_case:
    ld a,$10
    ldh ($46),a
    jp as_written       ; the address from the bus
as_written:
    inc d               ; (the code as written: only if nothing takes the bus)
    jp after_transfer
call_jp:
    jp as_written       ; the address from the bus
"""


def assemble(section, text):
    for line in text.splitlines():
        line = line.split(";")[0].strip()
        if line.endswith(":"):
            section.label(line[:-1])
        elif line:
            section.op(line)


def main():
    image = sm83.Image(banks=2, title="DMAFETCH", cartridge_type=0x00, cgb=0x00)
    assemble(image.section(0, 0x0008), "inc d\njp after_transfer")  # fetched from the bus
    assemble(image.section(0, 0x0010), "jp as_written")  # its address from the bus
    image.section(0, 0x0038).op("jp after_transfer")
    image.section(0, 0x0050).op("jp timer_vector")
    for start, end in ((0x0068, 0x0100), (0x0CFF, 0x0E00)):  # landings: RST 38
        image.section(0, start).db([0xFF] * (end - start))
    entry = image.section(0, 0x0100)
    entry.op("nop")
    entry.op("jp start")
    assemble(image.section(0, 0x0150), PROGRAM)
    source = image.section(0, 0x1000)  # the transfer's 160 bytes: INC C
    for _ in range(10):
        source.db([0x0C] * 16)
    # The pushes: return addresses 10A4 and 10AA (high byte 10 to FF46), 120F + 1 and 110D + 3 (low byte 10).
    assemble(image.section(0, 0x10A0), "rst_high_case:\nld sp,$ff47\nrst $08\n"
                                       "call_high_case:\nld sp,$ff47\ncall as_written")
    assemble(image.section(0, 0x110A), "call_low_case:\nld sp,$ff48\ncall call_jp")
    assemble(image.section(0, 0x120C), "rst_low_case:\nld sp,$ff48\nrst $10")
    assemble(image.section(1, 0x4000), "banked_write_jp_case:\nld a,$10\nldh ($46),a\njp as_written")
    image.finish()
    with open(sys.argv[1], "wb") as f:
        f.write(image.bytes)


if __name__ == "__main__":
    main()
