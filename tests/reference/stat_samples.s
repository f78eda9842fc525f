; STAT and LY read at many dots of the lines, each read after a stretch in which nothing looked at the PPU (the
; CPU halted or busy in ROM): the PPU's catch-up at the read then takes the whole stretch, with the steps that take
; several events at once where they apply, and what the read finds is kept. No STAT source is enabled, so the PPU
; may run behind until VBlank. Lines 0-23 and 32-63 hold nothing but background (the quiet plain lines), lines
; 24-31 ten sprites, lines 64-143 a window start and lines 100-107 two sprites over it; SCX steps through 0-7, one
; value a frame, which moves the transfer's end. The timer interrupt reads: its period steps through 17-128 counts
; of 16 cycles, and every other read comes one machine cycle later. The reads go to a ring of 256: STAT in
; C000-C0FF, LY in C100-C1FF. On CGB hardware the program first switches to double speed, where a machine cycle
; is two dots.
	.area _STAT_SAMPLES (ABS)

	.org 0x0040
	jp	vblank_handler
	.org 0x0050
	jp	timer_handler

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	di
	ld	sp,#0xdffe
	cp	#0x11			; A at start-up: 11h on CGB hardware
	jr	nz,lcd_off
	ld	a,#0x30
	ldh	(0x00),a
	ld	a,#0x01			; the speed switch, armed; STOP makes it
	ldh	(0x4d),a
	stop
lcd_off:
	ldh	a,(0x44)		; the LCD goes off in VBlank only
	cp	#144
	jr	nz,lcd_off
	xor	a
	ldh	(0x40),a
	ld	hl,#0xfe00		; OAM: every sprite off the screen
	ld	b,#160
clear_oam:
	ld	(hl+),a
	dec	b
	jr	nz,clear_oam
	ld	hl,#0xfe00		; ten sprites on lines 24-31
	ld	b,#10
	ld	c,#12
ten_sprites:
	ld	a,#40
	ld	(hl+),a
	ld	a,c
	ld	(hl+),a
	add	a,#15
	ld	c,a
	xor	a
	ld	(hl+),a
	ld	(hl+),a
	dec	b
	jr	nz,ten_sprites
	ld	a,#116			; two on lines 100-107
	ld	(hl+),a
	ld	a,#30
	ld	(hl+),a
	xor	a
	ld	(hl+),a
	ld	(hl+),a
	ld	a,#116
	ld	(hl+),a
	ld	a,#130
	ld	(hl+),a
	xor	a
	ld	(hl+),a
	ld	(hl+),a
	ld	hl,#0x8000		; tile data: rows of every colour
	ld	b,#0
tiles:
	ld	a,l
	ld	(hl+),a
	dec	b
	jr	nz,tiles
	ld	a,#64			; the window from line 64, column 80
	ldh	(0x4a),a
	ld	a,#87
	ldh	(0x4b),a
	xor	a
	ldh	(0x41),a		; no STAT source
	ldh	(0x43),a
	ldh	(0x80),a		; ring index
	ldh	(0x81),a		; reads so far (bit 0: the later read; bit 1: busy, not halted)
	ld	a,#0x80
	ldh	(0x06),a		; TMA
	ldh	(0x05),a
	ld	a,#0x05			; the timer at 16 cycles a count
	ldh	(0x07),a
	ld	a,#0x05			; VBlank and timer
	ldh	(0xff),a
	xor	a
	ldh	(0x0f),a
	ld	a,#0xb3			; LCD, window, sprites and background on; tiles at 8000
	ldh	(0x40),a
	ei
main:
	halt
	nop
	ldh	a,(0x81)
	and	#0x02
	jr	z,main
	ld	b,#24			; busy in registers for a while
busy:
	dec	b
	jr	nz,busy
	jr	main

timer_handler:
	push	af
	push	hl
	ldh	a,(0x81)
	inc	a
	ldh	(0x81),a
	rra
	jr	nc,read
	nop				; the later read
read:
	ldh	a,(0x80)
	ld	l,a
	ld	h,#0xc0
	ldh	a,(0x41)
	ld	(hl),a
	inc	h
	ldh	a,(0x44)
	ld	(hl),a
	inc	l
	ld	a,l
	ldh	(0x80),a
	ldh	a,(0x06)		; the next period: TMA 80h-EFh in steps of 11
	add	a,#11
	cp	#0xf0
	jr	c,period
	sub	#0x70
period:
	ldh	(0x06),a
	pop	hl
	pop	af
	reti

vblank_handler:
	push	af
	ldh	a,(0x43)
	inc	a
	and	#7
	ldh	(0x43),a
	pop	af
	reti
