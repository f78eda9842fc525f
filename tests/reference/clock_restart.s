; The MBC3 clock halted, left for a short wait, then run again, over and over across frames: every cycle after a
; restart reaches the clock, however the wait loop and the stretches between are counted. Each round latches the
; clock and keeps the seconds it reads in a ring at C000-C0FF.
	.area _CLOCK_RESTART (ABS)

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	di
	ld	sp,#0xdffe
	ld	a,#0x0a			; clock registers on
	ld	(0x0000),a
	ld	a,#0x08			; seconds 58: the minute turns within the test
	ld	(0x4000),a
	ld	a,#58
	ld	(0xa000),a
	ld	hl,#0xc000
round:
	ld	a,#0x0c			; DH
	ld	(0x4000),a
	ld	a,#0x40			; halt the clock
	ld	(0xa000),a
	ld	b,#50
wait:
	dec	b
	jr	nz,wait
	xor	a			; run it again
	ld	(0xa000),a
	ld	bc,#700			; some 20,000 cycles a round: rounds cross frames
stretch:
	dec	bc
	ld	a,b
	or	c
	jr	nz,stretch
	xor	a			; latch
	ld	(0x6000),a
	inc	a
	ld	(0x6000),a
	ld	a,#0x08
	ld	(0x4000),a
	ld	a,(0xa000)		; latched seconds
	ld	(hl+),a
	ld	a,h			; a ring of 256
	cp	#0xc1
	jr	nz,round
	ld	h,#0xc0
	jr	round
