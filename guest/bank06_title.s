; Bank 6, 4000-40D3: the title screen, its notice of the second level-data set and the notice's tiles. The start-up
; calls the title once per start (return address 0:01C7); the options screen comes back by jumping to 4000.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"
	.include "streams.inc"

	.area _BANK06_TITLE (ABS)

	.org 0x64000
; func_06_4000 (title_screen): builds the title with the LCD off, starts tune 5 and the title's objects, fades
; in and waits for Start (return), Down+Select+B (options screen, by a jump) or Up+Select+A (second data set).
; In: bank 6 mapped. Out: A, BC, DE, HL and F changed; joypad_edge_mask = 08h. The zeros are loaded with
; LD A,0 and the HRAM flags stored with LD (nn),A: that puts the notice call at 406A.
title_screen::
func_06_4000::
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites		; all 40 sprite entries hidden
	call	lcd_off		; LCD off
	ld	a,#0x00
	ld	(oam_fill_offset),a
	ld	(scroll_x),a
	ld	(obp_shadow),a
	ld	(bgp_shadow),a
	ld	(scroll_y),a
	FAR_DECOMPRESS sprites_bank, sprites_addr, 0x8000	; sprite tiles
	FAR_DECOMPRESS title_marks_bank, title_marks_addr, 0x8800	; title picture, upper tile block
	FAR_DECOMPRESS title_scene_bank, title_scene_addr, 0x9000	; title picture, background tiles
	FAR_DECOMPRESS letters_bank, letters_addr, 0x8e00	; letters
	FAR_DECOMPRESS title_map_bank, title_map_addr, 0x9800	; title map
	ld	a,#0x05
	call	request_tune		; tune 5
	ld	a,#0x01
	call	load_level_objects		; the title's objects (entry 1)
	call	lcd_on		; LCD on
	ld	a,#0x00
	ld	(fade_control),a
	ld	a,#0x04
	ld	(status_bar_flags),a	; no health meter
	call	title_notice		; 406A: only once the second set was chosen
	ld	a,#0x01
	call	wait_frames_with_objects		; one frame with the objects running
	call	fade_start		; fade in
	ld	a,#0x08
	ld	(joypad_edge_mask),a	; Start only on the frame it goes down

; The title loop (407A), one pass per frame. joypad_pressed is read with LD A,(nn): the jump to the options
; screen lands at 4084, the notice call at 4090 and the return at 409F.
title_loop:
	ld	a,#0x01
	call	wait_frames_with_objects
	ld	a,(joypad_pressed)
	cp	#0x86			; Down, Select and B, nothing else
	jp	z,options_page1		; 4084: the options screen
	cp	#0x45			; Up, Select and A, nothing else
	jr	nz,title_start_test
	ld	a,#0x01
	ld	(level_data_set_next),a
	call	title_notice		; 4090
title_start_test:
	ld	a,(joypad_pressed)
	bit	3,a
	jr	z,title_loop
	ld	a,#0x1b
	call	request_sound_effect		; the start sound
	ret				; 409F

	.org 0x640a0
; func_06_40a0 (title_notice): when level_data_set_next is not 0, ten tile_update_records put the notice tiles
; (40CA-40D3) at 9945h-994Eh, an end mark follows at CB1E and video_request_flags bit 2 is set.
; Out: A = 0 and Z when nothing is drawn; else A = the new video_request_flags, BC = 994Fh, DE = 40D4h,
; HL = CB1Eh. The end mark and the flag use LD A,n / LD (HL),A and LD A,(nn) / LD (nn),A: the RET lands at 40C9,
; just ahead of the tiles.
title_notice::
func_06_40a0::
	ld	a,(level_data_set_next)
	and	a
	ret	z
	ld	bc,#0x9945
	ld	de,#notice_tiles
	ld	hl,#vram_update_list
	ld	a,#10
notice_record:
	push	af			; the record count
	ld	a,b
	ld	(hl+),a
	ld	a,c
	ld	(hl+),a
	ld	a,(de)
	ld	(hl+),a
	inc	de
	inc	bc
	pop	af
	dec	a
	jp	nz,notice_record	; JP, not JR: keeps the tiles at 40CA
	ld	a,#0x00
	ld	(hl),a			; end mark at CB1E
	ld	a,(video_request_flags)
	or	#0x04
	ld	(video_request_flags),a
	ret

; The notice's ten tiles (40CA-40D3), letters of the title's letter set: "SECOND SET" -> E0h + letter.
notice_tiles:
	.db	0xf2, 0xe4, 0xe2, 0xee, 0xed, 0xe3, 0xff, 0xf2, 0xe4, 0xf3
