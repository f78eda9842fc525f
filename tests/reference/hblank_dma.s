; An HBlank DMA of 128 blocks, armed again every round, from a source in work RAM that the CPU keeps rewriting: each
; block copies the 16 bytes the source holds at its line's HBlank start into the tile data at 8000-87FF. A round
; takes a little more than a frame, so the arming drifts through the lines and some rounds run on across VBlank.
; No STAT source is enabled and the CPU touches nothing of the PPU, so the PPU may run behind as long as nothing
; it does is seen: with an HBlank DMA armed, not past the next HBlank start.
	.area _HBLANK_DMA (ABS)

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
	ldh	(0xff),a
	ld	e,a			; the value stored next
round:
	ld	a,#0xc0			; source C000, destination 8000
	ldh	(0x51),a
	xor	a
	ldh	(0x52),a
	ldh	(0x53),a
	ldh	(0x54),a
	ld	a,#0xff			; HBlank mode, 128 blocks
	ldh	(0x55),a
	ld	hl,#0xc000
	ld	bc,#1400		; 52 cycles each: 72,800 cycles
fill:
	ld	a,e
	ld	(hl+),a
	inc	e
	res	3,h			; the source: C000-C7FF
	dec	bc
	ld	a,b
	or	c
	jr	nz,fill
	jr	round
