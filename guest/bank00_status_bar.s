; Bank 0: the status bar in the bottom 16 lines (the first two rows of the window map at 9C00, window at
; WX 7, WY 128): its update in the VBlank frame work (1FB2), the score digits (1BD9), the window moved off
; (1C01) and the window set-up (1C0A).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_STATUS_BAR (ABS)

	.org 0x1bd9
; func_1bd9: score to score_tiles (leading zeros blank), then status_bar_flags bit 0 (draw it). The score is
; read through HL and the flag set with one SET on the shared byte; 1 byte before 1C01 stays open.
; Out: A, F, BC, DE, HL changed.
score_to_tiles::
func_1bd9::
	ld	hl,#score
	ld	c,(hl)			; low
	inc	hl
	ld	b,(hl)			; middle
	inc	hl
	ld	a,(hl)			; high
	call	value_to_digits
	ld	e,#TILE_BLANK		; becomes the digit base at the first digit that is not 0
	ld	hl,#digit_buffer
	ld	bc,#score_tiles
	ld	d,#5
score_digit:
	ld	a,(hl+)
	and	a
	jr	z,score_tile
	ld	e,#TILE_DIGIT_0
score_tile:
	add	a,e
	ld	(bc),a
	inc	bc
	dec	d
	jr	nz,score_digit
	ld	hl,#status_bar_flags
	set	0,(hl)
	ret
; Open: 1 byte (1C00) whose content is not known; never executed.
	.db	0xff

; func_1c01: the window off the screen (WX = A0h, WY = 90h). Out: A = 90h.
window_off::
func_1c01::
	ld	a,#0xa0
	ldh	(WX),a
	ld	a,#0x90
	ldh	(WY),a
	ret

; func_1c0a: LCD off, window map rows 0-1 blank, the fixed tiles drawn, window at WX 7, WY 80h, LCD on (the
; jump into func_1e67 returns to the caller). Out: A, F, C, HL changed.
status_bar_setup::
func_1c0a::
	call	lcd_off
	ld	hl,#0x9c00
	ld	c,#0x40
	ld	a,#TILE_BLANK
window_blank:
	ld	(hl+),a
	dec	c
	jr	nz,window_blank
	ld	a,#0x07
	ldh	(WX),a
	ld	a,#0x80
	ldh	(WY),a
	ld	hl,#0x9c2e
	ld	(hl),#0x67
	inc	hl
	ld	(hl),#0x6b
	ld	hl,#0x9c22
	ld	(hl),#0x6f
	inc	hl
	ld	(hl),#0x70
	inc	hl
	ld	(hl),#0x71
	ld	hl,#0x9c06
	ld	a,#TILE_BLANK
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
	ld	hl,#0x9c30
	ld	(hl+),a
	ld	(hl),a
	jp	lcd_on

	.org 0x1fb2
; func_1fb2: the status-bar update of the VBlank frame work; nothing while a block list is applied in this
; VBlank (frame_flags bit 5) or in the shift mode of the fade. Serves the requests of status_bar_flags bits 0
; (score or gauge), 1 (first label) and 4 (counter), clearing each (a read, AND and write of the byte), and
; redraws the health meter while bit 2 is clear. Each test reads the flag byte again.
; Out: A, F, BC, D, HL changed.
status_bar_update::
func_1fb2::
	ldh	a,(frame_flags)
	bit	FRAME_BLOCK_LIST_BIT,a
	ret	nz
	ldh	a,(fade_control)
	bit	FADE_SHIFT_MODE_BIT,a
	ret	nz
	ldh	a,(status_bar_flags)
	bit	0,a
	jr	z,status_label
	ld	hl,#0x9c06		; row 0, columns 6-17 blank
	ld	a,#TILE_BLANK
	ld	b,#12
status_clear_score:
	ld	(hl+),a
	dec	b
	jr	nz,status_clear_score
	ldh	a,(status_bar_flags)
	bit	STATUS_GAUGE_BIT,a
	jr	nz,status_gauge_cells
	ld	bc,#score_tiles		; the five score tiles and a fixed trailing 0
	ld	hl,#0x9c06
	ld	d,#5
status_score_tile:
	ld	a,(bc)
	inc	bc
	ld	(hl+),a
	dec	d
	jr	nz,status_score_tile
	ld	(hl),#TILE_DIGIT_0
	jr	status_score_done
status_gauge_cells:
	ld	hl,#0x9c06
	ld	a,(status_gauge)
	and	a
	jr	z,status_score_done
	ld	b,a
	ld	a,#TILE_GAUGE
status_gauge_cell:
	ld	(hl+),a
	dec	b
	jr	nz,status_gauge_cell
status_score_done:
	ldh	a,(status_bar_flags)
	and	#0xfe
	ldh	(status_bar_flags),a
status_label:
	ldh	a,(status_bar_flags)
	bit	1,a
	jr	z,status_health
	ldh	a,(status_bar_flags)
	and	#0xfd
	ldh	(status_bar_flags),a
	ld	hl,#0x9c02
	ldh	a,(status_bar_flags)
	bit	STATUS_GAUGE_BIT,a
	jr	nz,status_label_gauge
	ld	(hl),#TILE_BLANK
	inc	hl
	ld	(hl),#0x6c
	inc	hl
	ld	(hl),#0x6d
	jr	status_health
status_label_gauge:
	ld	(hl),#TILE_BLANK
	inc	hl
	ld	(hl),#0x6a
	inc	hl
	ld	(hl),#TILE_BLANK
status_health:
	ldh	a,(status_bar_flags)
	bit	STATUS_HEALTH_OFF_BIT,a
	jr	nz,status_counter_digits
	ld	hl,#0x9c26		; health cells, then the empty ones (counted in 8 bits), then a blank
	ld	a,(actor_health)
	ld	c,a
	and	a
	jr	z,status_health_empty
	ld	b,a
	ld	a,#TILE_HEALTH_FULL
status_health_full:
	ld	(hl+),a
	dec	b
	jr	nz,status_health_full
status_health_empty:
	ld	a,(actor_health_max)
	sub	a,c
	jr	z,status_health_end
	ld	b,a
	ld	a,#TILE_HEALTH_EMPTY
status_health_cell:
	ld	(hl+),a
	dec	b
	jr	nz,status_health_cell
status_health_end:
	ld	(hl),#TILE_BLANK
status_counter_digits:
	ldh	a,(status_bar_flags)
	bit	4,a
	ret	z
	ldh	a,(status_bar_flags)
	and	#0xef
	ldh	(status_bar_flags),a
	ld	a,(status_counter)	; shown as status_counter - 1, tens and ones
	dec	a
	call	byte_to_decimal
	add	a,#TILE_DIGIT_0
	ld	(0x9c31),a
	ld	a,b
	add	a,#TILE_DIGIT_0
	ld	(0x9c30),a
	ret
