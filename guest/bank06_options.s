; Bank 6, 6386-6726: the options screen, reached from the title with Down+Select+B. Page 1 sets the health
; meter's start length (1-6) and the tries (1-9), opens page 2 or goes back to the title; page 2 is the sound
; test (tunes 0-12h, effects 0-20h). Every change on screen goes through vram_update_list.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"
	.include "streams.inc"

	.area _BANK06_OPTIONS (ABS)

	.org 0x66386
; func_06_6386 (options_page1): page 1, entered by jumps (from the title at 4084 and from page 2 at 6630) with
; the start-up's return address on top of the guest stack; leaves by jumps to page 2 or to the title.
options_page1::
func_06_6386::
	call	fade_with_objects
	call	lcd_off
	call	free_all_slots
	call	window_off
	xor	a
	ld	(scroll_x),a
	ld	(scroll_y),a
	dec	a			; FFh: the byte this saves puts the loop at 63F9
	ld	(oam_prev_fill),a
	call	hide_unused_sprites
	FAR_DECOMPRESS status_bank, status_addr, 0x9670	; digits
	FAR_DECOMPRESS marks_bank, marks_addr, 0x8800	; bar cells, cursor marks, frame
	FAR_DECOMPRESS letters_c_bank, letters_c_addr, 0x8e00	; letters
	FAR_DECOMPRESS options1_map_bank, options1_map_addr, 0x9800	; page 1 map
	xor	a
	ld	(scratch_a),a		; cursor row 0
	dec	a			; FFh, as above
	ld	(joypad_edge_mask),a	; every button only on the frame it goes down
	ld	a,(actor_health_start)	; the bar, straight into VRAM (the LCD is off)
	ld	b,a
	ld	hl,#0x98eb
options_bar_fill:
	ld	(hl),#0xc5
	inc	hl
	dec	b
	jr	nz,options_bar_fill
	call	lcd_on
	call	fade_start
	ld	a,(status_counter_start)
	call	options_counter_digits
	FRAME_WAIT			; the digits flushed before the cursor list is built
	call	options_marks

; The page-1 loop (63F9): the lowest bit of joypad_pressed chooses the handler, which returns to 63F9.
options_page1_loop:
	FRAME_WAIT
	call	scene_frame_step	; 6402
	ld	hl,#options_page1_loop
	push	hl
	ldh	a,(joypad_pressed)
	rrca
	jp	c,options_button_a
	rrca
	jp	c,options_left		; B as Left
	rrca
	jp	c,options_select
	rrca
	jp	c,options_start
	rrca
	jp	c,options_right
	rrca
	jp	c,options_left
	rrca
	jp	c,options_up
	rrca
	jp	c,options_down
	ret

	.org 0x66435
; Start: row 2 opens page 2 (which drops the loop's return address itself) by the jump at 643A, row 3 goes
; back to the title, rows 0 and 1 do nothing.
options_start:
	ld	a,(scratch_a)
	cp	#2
	jp	z,options_page2		; 643A
	cp	#3
	ret	nz
options_title:
	pop	hl			; the loop's return address dropped
	ld	a,#0x0c
	ld	(joypad_edge_mask),a
	jp	title_screen		; 6446

options_select:
	ld	a,(scratch_a)
	inc	a
	cp	#4
	jr	c,options_row_change
	xor	a			; row 3 wraps to 0
	jr	options_row_change
options_up:
	ld	a,(scratch_a)
	and	a
	ret	z
	dec	a
	jr	options_row_change
options_down:
	ld	a,(scratch_a)
	cp	#3
	ret	z
	inc	a
; The row change: the new row, sound 1Ah, then the cursor marks (falls through).
options_row_change:
	ld	(scratch_a),a
	ld	a,#0x1a
	call	request_sound_effect

; func_06_646b (options_marks): the four cursor marks of page 1: tile C7h at 98E4h, 9924h, 9964h, 99C4h, C6h
; at the row in scratch_a; end mark at CB0C; video_request_flags bit 2. D and E preserved.
options_marks::
func_06_646b::
	ld	hl,#vram_update_list
	ld	a,#0x98
	ld	(hl+),a
	ld	a,#0xe4
	ld	(hl+),a
	ld	a,#0xc7
	ld	(hl+),a
	ld	a,#0x99
	ld	(hl+),a
	ld	a,#0x24
	ld	(hl+),a
	ld	a,#0xc7
	ld	(hl+),a
	ld	a,#0x99
	ld	(hl+),a
	ld	a,#0x64
	ld	(hl+),a
	ld	a,#0xc7
	ld	(hl+),a
	ld	a,#0x99
	ld	(hl+),a
	ld	a,#0xc4
	ld	(hl+),a
	ld	a,#0xc7
	ld	(hl+),a
	ld	(hl),#0			; end mark at CB0C
	ld	a,(scratch_a)		; the tile byte of the row's record: CB02 + 3 x row
	ld	b,a
	add	a,a
	add	a,b
	add	a,#0x02
	ld	l,a
	ld	h,#>vram_update_list
	ld	(hl),#0xc6
	ld	hl,#video_request_flags
	set	VIDEO_TILE_LIST_BIT,(hl)
	ret

; Left (and B): row 0 the health meter down to 1, row 1 the counter down to 1, rows 2 and 3 nothing.
options_left:
	ld	a,(scratch_a)
	and	a
	jr	z,options_health_down
	dec	a
	ret	nz
	ld	a,(status_counter_start)	; row 1: the counter down to 1
	dec	a
	ret	z
	ld	(status_counter_start),a
	jp	options_counter_digits

	.org 0x664c3
; A: row 2 opens page 2 by its own jump at 64C8, row 3 goes back to the title, rows 0 and 1 as Right.
options_button_a:
	ld	a,(scratch_a)
	cp	#2
	jp	z,options_page2		; 64C8
	jp	nc,options_title
; Right: row 0 the health meter up to 6, row 1 the counter up to 9, rows 2 and 3 nothing.
options_right:
	ld	a,(scratch_a)
	and	a
	jr	z,options_health_up
	dec	a
	ret	nz
	ld	a,(status_counter_start)	; row 1: the counter up to 9
	cp	#9
	ret	z
	inc	a
	ld	(status_counter_start),a
	jp	options_counter_digits
options_health_up:
	ld	a,(actor_health_start)
	inc	a
	cp	#7
	ret	z
	ld	(actor_health_start),a
	ld	c,a
	ld	a,#0xc5
	jr	options_bar_cell
options_health_down:
	ld	a,(actor_health_start)
	dec	a
	ret	z
	ld	(actor_health_start),a
	inc	a			; the cell just emptied
	ld	c,a
	ld	a,#0xc4
	jr	options_bar_cell

	.org 0x66509
; 6509 (options_bar_cell): one bar cell: record {98EAh + C, A}, end mark at CB03. D and E preserved.
options_bar_cell::
func_06_6509::
	ld	b,a
	ld	hl,#vram_update_list
	ld	a,#0x98
	ld	(hl+),a
	ld	a,#0xea
	add	a,c
	ld	(hl+),a
	ld	a,b
	ld	(hl+),a
	ld	(hl),#0
	ld	hl,#video_request_flags
	set	VIDEO_TILE_LIST_BIT,(hl)
	ret

	.org 0x6652f
; func_06_652f (options_counter_digits): A as two digits, ones at 992Ch, tens at 992Bh (tile 72h + digit);
; end mark at CB06. D and E preserved. The three two-digit writers store every byte of their records by its
; address, which makes each of them 47 bytes long and ends it just before the next routine (655E, 669C, 66CB).
; The flag byte is read and written back: every caller runs just after a frame wait, a frame away from the
; VBlank handler that also writes it.
options_counter_digits::
func_06_652f::
	call	byte_to_decimal		; C = hundreds, B = tens, A = ones
	add	a,#TILE_DIGIT_0
	ld	(vram_update_list+2),a	; {99h, 2Ch, ones}
	ld	a,#0x99
	ld	(vram_update_list+0),a
	ld	a,#0x2c
	ld	(vram_update_list+1),a
	ld	a,b
	add	a,#TILE_DIGIT_0
	ld	(vram_update_list+5),a	; {99h, 2Bh, tens}
	ld	a,#0x99
	ld	(vram_update_list+3),a
	ld	a,#0x2b
	ld	(vram_update_list+4),a
	xor	a
	ld	(vram_update_list+6),a	; end mark
	ld	a,(video_request_flags)
	set	VIDEO_TILE_LIST_BIT,a
	ld	(video_request_flags),a
	ret

	.org 0x6655e
; func_06_655e (options_page2): the sound page, entered by the jump at 643A from page 1 with page 1's loop
; return address still on the stack, which it drops first; leaves by the jump to page 1 at 6630.
options_page2::
func_06_655e::
	pop	hl			; page 1's loop return address
	call	fade_with_objects
	call	lcd_off
	ld	a,#0x02
	call	load_level_objects		; the page's objects (entry 2)
	call	window_off
	FAR_DECOMPRESS options2_map_bank, options2_map_addr, 0x9800
	call	lcd_on
	call	fade_start
	xor	a
	ld	(scratch_a),a
	ld	hl,#scratch_c		; scratch_c and scratch_d (D067-D068) through HL: the byte the drop at
	ld	(hl+),a			; entry takes keeps the loop at 658A
	ld	(hl),a
	call	options_page2_marks

; The page-2 loop (658A): the lowest bit of joypad_pressed chooses the handler, which jumps back here.
options_page2_loop:
	FRAME_WAIT
	call	scene_frame_step	; 6593
	ldh	a,(joypad_pressed)
	rrca
	jp	c,sound_button_a
	rrca
	jp	c,sound_button_b
	rrca
	jp	c,sound_select
	rrca
	jp	c,sound_start
	rrca
	jp	c,sound_right
	rrca
	jp	c,sound_left
	rrca
	jp	c,sound_up
	rrca
	jp	c,sound_down
	jp	options_page2_loop

sound_button_a:
	ld	a,(scratch_a)
	and	a
	jr	nz,sound_play_effect
	ld	a,(scratch_c)
	call	request_tune
	jr	options_page2_loop	; relative jumps here keep page 1's entry jump at 6630
sound_play_effect:
	ld	a,(scratch_d)
	call	request_sound_effect
	jr	options_page2_loop

sound_button_b:
	ld	a,#0xff
	call	request_tune		; music off
	ld	a,#0xff
	call	request_sound_effect		; all effects off
	jp	options_page2_loop

sound_select:
	ld	a,(scratch_a)
	ld	b,a
	ld	a,#1
	sub	b
	jr	sound_row_set
sound_up:
	xor	a
	jr	sound_row_set
sound_down:
	ld	a,#1
sound_row_set:
	ld	(scratch_a),a
	call	options_page2_marks
	ld	a,#0x1a
	call	request_sound_effect
	jp	options_page2_loop

sound_right:
	ld	a,(scratch_a)
	and	a
	jr	nz,sound_effect_up
	ld	a,(scratch_c)
	inc	a
	cp	#0x13
	jp	c,sound_tune_show
	xor	a
	jr	sound_tune_show
sound_effect_up:
	ld	a,(scratch_d)
	inc	a
	cp	#0x21
	jp	c,sound_effect_show
	xor	a
	jr	sound_effect_show

sound_left:
	ld	a,(scratch_a)
	and	a
	jr	nz,sound_effect_down
	ld	a,(scratch_c)
	sub	#1
	jr	nc,sound_tune_show
	ld	a,#0x12
sound_tune_show:
	ld	(scratch_c),a
	call	options_tune_digits
	jp	options_page2_loop

sound_start:
	jp	options_page1		; 6630: page 1 set up again

	.org 0x6665b
; The last handler's loop jump closes the page at 666A; its high byte (65h, LD H,L) at 666C runs into 666D.
sound_effect_down:
	ld	a,(scratch_d)
	sub	#1
	jr	nc,sound_effect_show
	ld	a,#0x20
sound_effect_show:
	ld	(scratch_d),a
	call	options_effect_digits
	jp	options_page2_loop

	.org 0x6666d
; func_06_666d (options_tune_digits): A as two digits at 98EEh (ones) and 98EDh (tens).
options_tune_digits::
func_06_666d::
	call	byte_to_decimal		; C = hundreds, B = tens, A = ones
	add	a,#TILE_DIGIT_0
	ld	(vram_update_list+2),a	; {98h, EEh, ones}
	ld	a,#0x98
	ld	(vram_update_list+0),a
	ld	a,#0xee
	ld	(vram_update_list+1),a
	ld	a,b
	add	a,#TILE_DIGIT_0
	ld	(vram_update_list+5),a	; {98h, EDh, tens}
	ld	a,#0x98
	ld	(vram_update_list+3),a
	ld	a,#0xed
	ld	(vram_update_list+4),a
	xor	a
	ld	(vram_update_list+6),a	; end mark
	ld	a,(video_request_flags)
	set	VIDEO_TILE_LIST_BIT,a
	ld	(video_request_flags),a
	ret

	.org 0x6669c
; func_06_669c (options_effect_digits): A as two digits at 992Eh (ones) and 992Dh (tens).
options_effect_digits::
func_06_669c::
	call	byte_to_decimal		; C = hundreds, B = tens, A = ones
	add	a,#TILE_DIGIT_0
	ld	(vram_update_list+2),a	; {99h, 2Eh, ones}
	ld	a,#0x99
	ld	(vram_update_list+0),a
	ld	a,#0x2e
	ld	(vram_update_list+1),a
	ld	a,b
	add	a,#TILE_DIGIT_0
	ld	(vram_update_list+5),a	; {99h, 2Dh, tens}
	ld	a,#0x99
	ld	(vram_update_list+3),a
	ld	a,#0x2d
	ld	(vram_update_list+4),a
	xor	a
	ld	(vram_update_list+6),a	; end mark
	ld	a,(video_request_flags)
	set	VIDEO_TILE_LIST_BIT,a
	ld	(video_request_flags),a
	ret

	.org 0x666cb
; func_06_66cb (options_page2_marks): the two cursor marks of page 2 at 98E6h and 9926h, C6h at the row in
; scratch_a (0: the upper, any other value: the lower); end mark at CB06. D and E preserved. Each case writes
; its whole list by address, as the digit writers do.
options_page2_marks::
func_06_66cb::
	ld	a,(scratch_a)
	and	a
	jr	nz,sound_marks_lower
	ld	a,#0x98
	ld	(vram_update_list+0),a
	ld	a,#0xe6
	ld	(vram_update_list+1),a
	ld	a,#0xc6
	ld	(vram_update_list+2),a
	ld	a,#0x99
	ld	(vram_update_list+3),a
	ld	a,#0x26
	ld	(vram_update_list+4),a
	ld	a,#0xc7
	ld	(vram_update_list+5),a
	xor	a
	ld	(vram_update_list+6),a	; end mark
	ld	a,(video_request_flags)
	set	VIDEO_TILE_LIST_BIT,a
	ld	(video_request_flags),a
	ret
sound_marks_lower:
	ld	a,#0x98
	ld	(vram_update_list+0),a
	ld	a,#0xe6
	ld	(vram_update_list+1),a
	ld	a,#0xc7
	ld	(vram_update_list+2),a
	ld	a,#0x99
	ld	(vram_update_list+3),a
	ld	a,#0x26
	ld	(vram_update_list+4),a
	ld	a,#0xc6
	ld	(vram_update_list+5),a
	xor	a
	ld	(vram_update_list+6),a	; end mark
	ld	a,(video_request_flags)
	set	VIDEO_TILE_LIST_BIT,a
	ld	(video_request_flags),a
	ret
