; Runs of instructions that the translation counts at once where the fast-tick room holds them: register
; operations, work and high RAM at constant addresses, through registers and as the stack, 16-bit steps, jumps
; within the block and a closing conditional jump. The timer interrupt changes the RAM they read. An I/O read
; (LY) ends a run, so the next one starts with registers set before it: addresses outside RAM (video RAM, echo
; RAM, I/O, FE00, a stack outside high RAM) and an OAM DMA every eighth round send it instruction by
; instruction. The DMA runs on CGB only, where it leaves the cartridge bus (and so the code's fetches) alone and
; takes work RAM.
	.area _RUNS (ABS)

	.org 0x0050
	jp	timer_handler

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	di
	cp	#0x11			; A from the boot ROM: 11 on CGB
	ld	a,#0
	jr	nz,model_known
	inc	a
model_known:
	ldh	(0x90),a
	ld	sp,#0xfffe		; HRAM: the stack stays usable through OAM DMA
wait_vblank:				; OAM filled with the LCD off, for the DMG corruption to show
	ldh	a,(0x44)
	cp	#0x90
	jr	nz,wait_vblank
	xor	a
	ldh	(0x40),a
	ld	hl,#0xfe00
	ld	b,#0xa0
fill_oam:
	ld	a,l
	ld	(hl+),a
	dec	b
	jr	nz,fill_oam
	ld	a,#0x91
	ldh	(0x40),a
	xor	a
	ldh	(0x8c),a
	ldh	(0x8d),a
	ld	(0xc200),a
	ld	a,#0xfc			; an overflow every 4 counts of 1,024 cycles (the fast-tick room
	ldh	(0x06),a		; ends at the next count)
	ld	a,#0x04
	ldh	(0x07),a
	ld	a,#0x04			; the timer interrupt only
	ldh	(0xff),a
	xor	a
	ldh	(0x0f),a
	ei
round:
	ld	hl,#0xc000
	ld	de,#0xc080
	ld	bc,#0x0010
copy:					; WRAM through HL and DE, a count in BC, the stack in HRAM
	ld	a,(hl+)
	ld	(de),a
	inc	de
	push	bc
	push	de
	ld	c,a
	pop	bc
	ld	a,c
	pop	bc
	dec	bc
	ld	a,b
	or	c
	jr	nz,copy
	ldh	a,(0x8c)		; HRAM and banked WRAM at constant addresses
	inc	a
	ldh	(0x8c),a
	ld	(0xd123),a
	ld	hl,#0xff8d
	inc	(hl)			; read-modify-writes and a bit test of HRAM
	sla	(hl)
	bit	1,(hl)
	jr	z,skip
	ld	c,#0x8e
	ldh	(c),a
	ldh	a,(c)
	ldh	a,(0x44)
	or	#0xc0
	ld	b,a
	ldh	a,(0x44)
	ld	a,(bc)			; BC: C0xx-DFxx work RAM, E0xx-FDxx echo RAM, FExx, FFxx
	jr	join
skip:
	ld	c,#0x44
	ldh	a,(0x44)
	ldh	a,(c)			; LY through C
	ld	(hl-),a
	ld	a,(hl+)
join:
	ld	hl,#0x9800		; video RAM through HL, set in the run
	ld	(hl),a
	ldh	a,(0x44)
	ld	a,(hl)			; and set before it
	ld	de,#0xfe00
	ldh	a,(0x44)
	inc	de			; 16-bit steps in FE00-FEFF
	dec	de
	di				; the stack in video RAM for a moment
	ld	sp,#0x9810
	ldh	a,(0x44)
	push	de
	pop	bc
	ld	sp,#0xff82		; and where its second word leaves high RAM
	ldh	a,(0x44)
	push	de
	push	bc
	pop	bc
	pop	de
	ld	sp,#0xfffe
	ei
	ld	hl,#0xc200
	inc	(hl)
	ld	a,(hl)
	and	#0x07
	jr	nz,round
	ldh	a,(0x90)
	and	a
	jr	z,round
	ld	a,#0xc0			; an OAM DMA from C000 while the copy reads it
	ldh	(0x46),a
	jr	round

timer_handler:
	push	af
	push	hl
	ld	hl,#0xc000
	inc	(hl)
	ld	hl,#0xc00f
	dec	(hl)
	pop	hl
	pop	af
	reti
