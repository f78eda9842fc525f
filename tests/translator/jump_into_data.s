; Code that jumps into bytes no seed reaches: through JP (HL) into a table of bytes in the home bank and into one
; in bank 1, which happen to be instructions ending in a jump back. The translation decodes both linearly, so the
; program runs translated there; the differential run compares it with the interpreter at every instruction.
	.area _JUMP_INTO_DATA (ABS)

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	ld	sp,#0xdffe
	xor	a
	ld	(0xc000),a
	ld	b,#40			; rounds
round:
	ld	hl,#home_bytes
	jp	(hl)			; to home_bytes, which comes back to after_home
after_home:
	ld	a,#1
	ld	(0x2100),a
	ld	hl,#0x4800
	jp	(hl)			; to the bytes in bank 1, which come back to after_banked
after_banked:
	dec	b
	jr	nz,round
done:
	jr	done

	.org 0x0400
; inc a; inc a; ld ($c000),a; jp after_home
home_bytes:
	.db	0x3c, 0x3c, 0xea, 0x00, 0xc0, 0xc3
	.dw	after_home

	.org 0x14800
; ld a,($c000); add a,$11; ld ($c001),a; jp after_banked
	.db	0xfa, 0x00, 0xc0, 0xc6, 0x11, 0xea, 0x01, 0xc0, 0xc3
	.dw	after_banked
