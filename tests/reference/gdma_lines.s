; General DMAs of 20 blocks into the tile data that every line draws: each background row holds tiles 0-19 in
; columns 0-19, and each round copies new data for those tiles (the round's value in all 320 bytes) from C000 while
; a line is drawn, the round's line 7 lines on from the last one's. A transfer lasts longer than a line, so the
; lines it spans show the blocks copied before each tile's fetch and the old data after it. No STAT source is
; enabled: between the reads of LY the PPU may run behind as long as nothing it does is seen.
	.area _GDMA_LINES (ABS)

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
lcd_off:
	ldh	a,(0x44)		; the LCD goes off in VBlank only
	cp	#144
	jr	nz,lcd_off
	xor	a
	ldh	(0x40),a
	ld	hl,#0x9800		; the map: tiles 0-19 in the columns 0-19 of every row, 0 beyond
	ld	d,#32			; rows
map_row:
	ld	e,#0			; columns
map_column:
	ld	a,e
	cp	#20
	jr	c,1$
	xor	a
1$:	ld	(hl+),a
	inc	e
	bit	5,e
	jr	z,map_column
	dec	d
	jr	nz,map_row
	ld	a,#0x91			; LCD on: background, tile data at 8000, map at 9800
	ldh	(0x40),a
	ld	b,#0			; the round's value
	ld	c,#0			; the round's line
round:
	ld	a,b			; the new data
	add	a,#0x35
	ld	b,a
	ld	hl,#0xc000
	ld	de,#320
fill:
	ld	a,b
	ld	(hl+),a
	dec	de
	ld	a,d
	or	e
	jr	nz,fill
	ld	a,c			; the line 7 on
	add	a,#7
	cp	#144
	jr	c,2$
	sub	#144
2$:	ld	c,a
	ld	a,#0xc0			; source C000, destination 8000
	ldh	(0x51),a
	xor	a
	ldh	(0x52),a
	ldh	(0x53),a
	ldh	(0x54),a
wait_line:
	ldh	a,(0x44)
	cp	c
	jr	nz,wait_line
	ld	a,#19			; general DMA, 20 blocks
	ldh	(0x55),a
	jr	round
