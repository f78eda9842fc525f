; Transfers whose own stack writes switch the ROM bank. With SP at 2002h the two bytes pushed go to 2001h and
; 2000h, the bank register of MBC1 and the low bank register of MBC5; each case selects bank 2 first, and the bytes
; pushed map bank 3 (of 4) before the fetch at the target. Every bank n holds the same code with A = n x 11h, so
; the case's result, kept in C000-C006, names the bank whose code ran: 33h wherever the push's bank is fetched.
	.area _STACK_BANKS (ABS)

	.org 0x0008
	jp	0x4010
	.org 0x0040
	jp	0x4010

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	ld	sp,#0x2002
	ld	a,#2
	ld	(0x2000),a
	nop
	nop
	nop
	nop
	call	0x4000			; 015Ch: pushes 01h to 2001h, 5Fh to 2000h: bank 1Fh (MBC1) or 5Fh (MBC5), 3 of 4
after_call:				; 015Fh: bank 3's RET pops 5Fh 01h from ROM at 2000h
	ld	(0xc000),a
	ld	sp,#0xdffe
	jp	case_call_cc

	.org 0x0180
case_call_cc:
	ld	a,#2
	ld	(0x2000),a
	ld	hl,#after_call_cc
	ld	sp,#0x2002
	or	a
	jp	call_cc
	.org 0x0190
call_cc:
	call	nz,0x4010		; pushes 01h, 93h: bank 13h or 93h, 3 of 4
after_call_cc:
	ld	(0xc001),a
	ld	sp,#0xdffe
	jp	case_rst

	.org 0x01a0
case_rst:
	ld	a,#2
	ld	(0x2000),a
	ld	hl,#after_rst
	ld	sp,#0x2002
	jp	restart
	.org 0x01b2
restart:
	rst	0x08			; pushes 01h, B3h: bank 13h or B3h
after_rst:
	ld	(0xc002),a
	ld	sp,#0xdffe
	jp	case_banked_call

	.org 0x01c0
case_banked_call:
	ld	a,#2
	ld	(0x2000),a
	ld	hl,#after_banked_call
	ld	sp,#0x2002
	jp	0x4020			; bank 2 calls its own 4030h
after_banked_call:
	ld	(0xc003),a
	ld	sp,#0xdffe
	jp	case_push_jump

	.org 0x01e0
case_push_jump:
	ld	a,#2
	ld	(0x2000),a
	ld	hl,#after_push_jump
	ld	sp,#0x2002
	ld	bc,#0x0103
	push	bc			; 01h, 03h: bank 3
	jp	0x4010
after_push_jump:
	ld	(0xc004),a
	ld	sp,#0xdffe
	jp	case_banked_push

	.org 0x0200
case_banked_push:
	ld	a,#2
	ld	(0x2000),a
	ld	hl,#after_banked_push
	ld	sp,#0x2002
	ld	bc,#0x0103
	jp	0x4040			; bank 2 pushes, then runs on
after_banked_push:
	ld	(0xc005),a
	ld	sp,#0xdffe
	jp	case_interrupt

	.org 0x0220
case_interrupt:
	ld	a,#2
	ld	(0x2000),a
	ld	hl,#after_interrupt
	xor	a
	ldh	(0x0f),a
	inc	a
	ldh	(0xff),a		; VBlank only
	ld	sp,#0x2002
	ei
	jp	wait
	.org 0x0242
wait:
	halt				; the service pushes 02h, 43h: bank 3 or 43h
after_interrupt:
	ld	(0xc006),a
	ld	sp,#0xdffe
	xor	a
	ldh	(0xff),a
done:
	halt
	jr	done

	.org 0x2000
	.db	0x5f, 0x01		; popped by the first case's RET

	.macro	BANK n
	.org	n * 0x10000 + 0x4000
	ld	a,#n * 0x11
	ret
	.org	n * 0x10000 + 0x4010
	ld	a,#n * 0x11
	ld	sp,#0xdffe
	jp	(hl)
	.org	n * 0x10000 + 0x4020
	call	0x4030			; pushes 40h, 23h: bank 3 (MBC1 first maps 1, MBC5 0)
	nop
	.org	n * 0x10000 + 0x4030
	ld	a,#n * 0x11
	ld	sp,#0xdffe
	jp	(hl)
	.org	n * 0x10000 + 0x4040
	push	bc			; 01h, 03h: bank 3, under the code that follows
	ld	a,#n * 0x11
	ld	sp,#0xdffe
	jp	(hl)
	.endm

	BANK	1
	BANK	2
	BANK	3
