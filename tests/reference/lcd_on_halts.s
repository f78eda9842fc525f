; The LCD switched off at line 144 and on again round after round, then HALT, with interrupts on (serviced) and off
; (only woken): the timer stopped (TAC 02), the STAT interrupt's mode-2 and coincidence sources selected, VBlank
; and STAT enabled. HALT comes k machine cycles (0-87) after the LCD came on, so that the CPU halts in every part
; of the first line, which has no OAM scan, and wakes at line 1, whose OAM source rises at its dot 3 and not one dot
; before the line as on the lines after it. The rounds take the two ways in turn, k one on after both. After each
; wake DIV (written at the start of the round), STAT and LY go to a ring at C000-CFFF. Nothing runs beside the PPU,
; so a halted CPU skips ahead to the PPU's next event, and one that skipped past that rise would wake late.
	.area _LCD_ON_HALTS (ABS)

	.org 0x0048
	reti

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	di
	ld	sp,#0xdffe
	ld	a,#0x02			; timer stopped, its clock select set
	ldh	(0x07),a
	ld	a,#0x43			; LYC on a line no wait reaches
	ldh	(0x45),a
	ld	a,#0x60			; the mode-2 and coincidence sources
	ldh	(0x41),a
	ld	a,#0x03			; VBlank and STAT
	ldh	(0xff),a
	xor	a
	ld	d,a			; bit 0: the way, 1 with interrupts off
	ld	e,a			; k
	ld	hl,#0xc000
round:
	ld	a,e			; B: k / 4 + 1 turns of the delay loop; C: k, for its two low bits
	ld	c,a
	srl	a
	srl	a
	inc	a
	ld	b,a
	ldh	(0x04),a		; DIV from 0
wait_line_144:
	ldh	a,(0x44)
	cp	#144
	jr	nz,wait_line_144
	xor	a
	ldh	(0x40),a		; LCD off
	ldh	(0x0f),a		; no request left from the frame
	bit	0,d
	jr	nz,lcd_on
	ei				; nothing is requested before line 1
lcd_on:
	ld	a,#0x93
	ldh	(0x40),a		; LCD on
	ld	a,c			; k machine cycles: k bit 0 a jump to the next instruction, taken (3) or not (2)
	rra
	jr	c,1$
1$:	rra				; k bit 1: two of them
	jr	c,2$
2$:	jr	c,3$
3$:
delay:
	dec	b			; 4 machine cycles a turn, 3 the last
	jr	nz,delay
	halt
	di
	ldh	a,(0x04)
	ld	(hl+),a
	ldh	a,(0x41)
	ld	(hl+),a
	ldh	a,(0x44)
	ld	(hl+),a
	res	4,h			; the ring: C000-CFFF
	inc	d
	bit	0,d
	jr	nz,round
	inc	e
	ld	a,e
	cp	#88
	jr	c,round
	ld	e,#0
	jr	round
