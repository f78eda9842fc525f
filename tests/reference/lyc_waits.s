; A STAT interrupt from the coincidence source alone (STAT bit 6, IE bit 1), awaited round after round in four ways:
; HALT with interrupts on (serviced) and off (only woken), and a wait loop running in work RAM that polls a flag the
; handler sets (interrupts on) or IF itself (interrupts off). LYC moves 13 lines a round, so it visits every line
; 0-153. After each wake the program waits k machine cycles (0-3), then reads STAT 32 times, one read every 4 machine
; cycles, into a slot of 32 bytes in a ring of 128 slots at C000-CFFF. A burst spans more than a line, so it meets a
; change of STAT's mode or coincidence bit, and over the four k a wake one machine cycle early or late changes what
; some read finds, whatever the line and the way. Bits 0-1 of the round count are the way, bits 2-3 k; the count
; steps once more where LYC passes line 153, so that each line meets every way and k within 2,464 rounds (some 210
; frames), the four ways first. The timer stays off and nothing else runs beside the PPU, so a halted CPU or a wait
; loop may let the PPU run ahead to the coincidence.
	.area _LYC_WAITS (ABS)

	.org 0x0048
	jp	stat_handler

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	di
	ld	sp,#0xdffe
	ld	hl,#wait_loops		; the wait loops to work RAM
	ld	de,#0xd000
	ld	b,#wait_loops_end - wait_loops
copy:
	ld	a,(hl+)
	ld	(de),a
	inc	de
	dec	b
	jr	nz,copy
	xor	a
	ldh	(0x07),a		; timer off
	ldh	(0x80),a		; rounds: the way and k
	ldh	(0x81),a		; LYC
	ldh	(0x84),a		; ring slot
	ld	a,#0x40			; the coincidence source alone
	ldh	(0x41),a
	ld	a,#0x02			; STAT
	ldh	(0xff),a
round:
	ldh	a,(0x80)
	inc	a
	ld	b,a
	ldh	a,(0x81)		; LYC 13 lines on
	add	a,#13
	cp	#154
	jr	c,lyc
	sub	#154
	inc	b			; past line 153: one step more
lyc:
	ldh	(0x81),a
	ldh	(0x45),a
	ld	a,b
	ldh	(0x80),a
	ldh	a,(0x84)		; HL: the next slot
	inc	a
	and	#0x7f
	ldh	(0x84),a
	ld	l,a
	ld	h,#0
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	a,h
	or	#0xc0
	ld	h,a
	ld	c,#0x41			; STAT, for the reads
	xor	a
	ldh	(0x83),a		; the handler's flag
	ldh	(0x0f),a
	ld	a,b			; the way
	and	#3
	jr	z,halt_on
	dec	a
	jr	z,loop_on
	dec	a
	jr	z,halt_off
	call	0xd000 + poll_if - wait_loops	; interrupts off, polling IF
	jr	woken
halt_on:
	ei
	halt
	di
	jr	woken
loop_on:
	ei
	call	0xd000
	di
	jr	woken
halt_off:
	halt
woken:
	ldh	a,(0x80)		; k machine cycles more
	rra
	rra
	rra				; k bit 0: a jump to the next instruction, taken (12) or not (8)
	jr	c,1$
1$:	rra				; k bit 1: two of them
	jr	c,2$
2$:	jr	c,3$
3$:
	.rept	32
	ldh	a,(c)
	ld	(hl+),a
	.endm
	jp	round

stat_handler:
	push	af
	ld	a,#1
	ldh	(0x83),a
	pop	af
	reti

; Copied to D000. Jumps are relative, so the bytes run there as they are.
wait_loops:
	ldh	a,(0x83)		; until the handler sets its flag
	and	#1
	jr	z,wait_loops
	ret
poll_if:
	ldh	a,(0x0f)		; until IF holds the STAT request
	and	#2
	jr	z,poll_if
	ret
wait_loops_end:
