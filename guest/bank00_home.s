; Bank 0, home: the cartridge entry.
; Placeholder until the home-bank routines are written: the entry at 0100 jumps over the header into a loop.
	.include "hardware.inc"

	.area _BANK00_HOME (ABS)

	.org 0x0100
; gb_main: cartridge entry. In: the machine as the boot ROM leaves it. Never returns.
gb_main:
	nop
	jp	start

	.org 0x0150
; start: waits forever; interrupts stay disabled.
start:
	jr	start
