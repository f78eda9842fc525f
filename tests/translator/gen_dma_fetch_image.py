#!/usr/bin/env python3
"""Writes the DMA fetch test image: code in ROM while OAM DMA from the cartridge bus runs. The CPU's fetches from
ROM then see what the bus gives (FF before the first byte, then the byte the transfer read last: here INC C), not
the code. Two cases: the instructions that follow the DMA start in ROM, and an interrupt vector taken during the
transfer. The CPU walks through the conflict bytes until the transfer is over; the FF bytes from 0068 on then lead
it to RST 38, whose handler goes on with the next case. Every other byte is D3, an unused opcode, so that the
translation decodes nothing more.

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
    ldh ($80),a         ; transfers seen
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
    ldh a,($80)
    inc a
    ldh ($80),a
    cp 1
    jr nz,done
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
done:
    halt                ; nothing enabled is pending, nor will be: halted to the end
    jr done
"""


def main():
    image = sm83.Image(banks=2, title="DMAFETCH", cartridge_type=0x00, cgb=0x00)
    image.section(0, 0x0038).op("jp after_transfer")
    image.section(0, 0x0050).op("jp timer_vector")
    landing = image.section(0, 0x0068)
    for _ in range((0x0100 - 0x0068) // 8):
        landing.db([0xFF] * 8)
    entry = image.section(0, 0x0100)
    entry.op("nop")
    entry.op("jp start")
    code = image.section(0, 0x0150)
    for line in PROGRAM.splitlines():
        line = line.split(";")[0].strip()
        if line.endswith(":"):
            code.label(line[:-1])
        elif line:
            code.op(line)
    source = image.section(0, 0x1000)  # the transfer's 160 bytes: INC C
    for _ in range(10):
        source.db([0x0C] * 16)
    image.finish()
    with open(sys.argv[1], "wb") as f:
        f.write(image.bytes)


if __name__ == "__main__":
    main()
