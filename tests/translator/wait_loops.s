; Wait loops on RAM flags that the timer interrupt's handler changes (one with two tests back to its top, one
; with an exit in the middle), and one on LY, which no RAM flag stands for.
; The translation counts whole turns of the RAM loops at once; the test runs it against the interpreter.
	.area _WAIT_LOOPS (ABS)

	.org 0x0050
	jp	timer_handler

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	di
	ld	sp,#0xdffe
	xor	a
	ldh	(0x8c),a
	ldh	(0x8d),a
	ld	(0xc100),a
	ld	(0xc200),a
	ld	a,#0xf0			; an overflow every 16 counts of 1,024 cycles
	ldh	(0x06),a
	ld	a,#0x04
	ldh	(0x07),a
	ld	a,#0x04			; the timer interrupt only
	ldh	(0xff),a
	xor	a
	ldh	(0x0f),a
	ei
round:
	ld	hl,#0xff8c
	set	6,(hl)
wait_bit:				; bit of an HRAM byte through HL
	bit	6,(hl)
	jr	nz,wait_bit
	xor	a
	ldh	(0x8d),a
wait_high:				; HRAM byte at a constant address
	ldh	a,(0x8d)
	and	a
	jr	z,wait_high
	xor	a
	ld	(0xc100),a
	ld	de,#0xc100
wait_count:				; WRAM through DE, a count to reach
	ld	a,(de)
	cp	#2
	jr	nz,wait_count
	ld	c,#0x8d
	xor	a
	ldh	(0x8d),a
wait_masked:				; through C, the turn's own registers in between
	ldh	a,(c)
	ld	b,a
	ld	a,#1
	and	b
	jp	z,wait_masked
	ld	a,#0x30			; the handler shifts it left: 60, C0, 80
	ldh	(0x8e),a
wait_two:				; two tests back to the top: bit 5, then bit 6 alone
	ldh	a,(0x8e)
	bit	5,a
	jr	nz,wait_two
	bit	6,a
	jr	nz,wait_two
	xor	a
	ldh	(0x8d),a
wait_exit:				; an exit in the middle of the turn
	ldh	a,(0x8d)
	and	a
	jr	nz,wait_exit_done
	or	a
	jr	z,wait_exit
wait_exit_done:
wait_line:				; LY: read through the bus every turn
	ldh	a,(0x44)
	cp	#0x90
	jr	nz,wait_line
	ld	hl,#0xc200
	inc	(hl)
	jr	round

timer_handler:
	push	af
	push	hl
	ld	hl,#0xff8c
	res	6,(hl)
	ld	a,#1
	ldh	(0x8d),a
	ld	hl,#0xc100
	inc	(hl)
	ld	hl,#0xff8e
	sla	(hl)
	pop	hl
	pop	af
	reti
