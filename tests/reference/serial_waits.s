; A serial transfer on the internal clock, its end awaited in HALT round after round, with interrupts on (the serial
; interrupt serviced) and off (only woken), in turn. After each wake STAT and LY go to a ring of 2,048 pairs at
; C000-CFFF. A transfer takes 4,096 cycles and a round a little more, so the wakes drift through every mode of the
; lines. The timer stays off and nothing else runs beside the PPU and the serial port, so a halted CPU that skipped
; ahead to the PPU's next mode boundary would wake late.
	.area _SERIAL_WAITS (ABS)

	.org 0x0058
	reti

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	di
	ld	sp,#0xdffe
	xor	a
	ldh	(0x07),a		; timer off
	ldh	(0x41),a		; no STAT source
	ld	b,a			; rounds
	ld	hl,#0xc000
	ld	a,#0x08			; serial
	ldh	(0xff),a
round:
	inc	b
	xor	a
	ldh	(0x0f),a
	ldh	(0x01),a		; the byte sent
	ld	a,#0x81			; start, internal clock
	ldh	(0x02),a
	bit	0,b
	jr	z,halt_off
	ei
	halt
	di
	jr	woken
halt_off:
	halt
woken:
	ldh	a,(0x41)
	ld	(hl+),a
	ldh	a,(0x44)
	ld	(hl+),a
	res	4,h			; the ring: C000-CFFF
	jr	round
