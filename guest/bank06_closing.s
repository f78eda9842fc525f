; Bank 6: the closing sequence (486C-5085, second entry 40D4): a fixed series of screens, each built with the
; LCD off and shown for a counted number of frames with its own objects; in the middle the text roll and the
; panorama with the LCD-STAT split scroll their pictures with the LCD on. It ends on a last screen that waits
; for ever (only the soft reset leaves it).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"
	.include "streams.inc"

; SCREEN_CHANGE: fade out with the objects running, LCD off.
	.macro	SCREEN_CHANGE
	call	fade_with_objects
	call	lcd_off
	.endm

; SCREEN_START: LCD on, fade in with the game stopped.
	.macro	SCREEN_START
	call	lcd_on
	call	fade_start
	.endm

; WAIT_FRAMES n: n frame handshakes, each followed by the object frame step, written out in place.
	.macro	WAIT_FRAMES n, ?frame, ?poll
	ld	de,#n
frame:	ld	hl,#frame_flags
	set	6,(hl)
poll:	bit	6,(hl)
	jr	nz,poll
	call	scene_frame_step
	dec	de
	ld	a,d
	or	e
	jr	nz,frame
	.endm

; SKIPPABLE_WAIT n: as WAIT_FRAMES, ended at once by button A reported after the frame step.
	.macro	SKIPPABLE_WAIT n, ?frame, ?poll, ?done
	ld	de,#n
frame:	ld	hl,#frame_flags
	set	6,(hl)
poll:	bit	6,(hl)
	jr	nz,poll
	call	scene_frame_step
	ldh	a,(joypad_pressed)
	bit	0,a
	jr	nz,done
	dec	de
	ld	a,d
	or	e
	jr	nz,frame
done:
	.endm

; GALLERY_SCREEN set, tiles, map, frames: one gallery screen after what comes before its object set.
	.macro	GALLERY_SCREEN set, tbank, tiles, mbank, map, frames
	ld	a,#set
	call	load_level_objects
	call	scene_frame_step
	FAR_DECOMPRESS tbank, tiles, 0x9000
	FAR_DECOMPRESS mbank, map, 0x9800
	SCREEN_START
	ld	de,#frames
	call	counted_frame_wait
	.endm

; GALLERY_LEVEL level, loader: level_index = level, then the level's tiles (6:4275 or 6:4285).
	.macro	GALLERY_LEVEL level, loader
	ld	a,#level
	ld	(level_index),a
	call	loader
	.endm

	.area _BANK06_CLOSING (ABS)

	.org 0x640d4
; func_06_40d4 (closing_entry): the closing sequence with the second ending: level_data_set = 1, bank 6.
closing_entry::
func_06_40d4::
	ld	a,#0x01
	ld	(level_data_set),a
	ld	a,#0x06
	ld	(rom_bank_shadow),a
	ld	(ROM_BANK_SELECT),a
	jp	closing_sequence	; 40E1

	.org 0x6486c
; func_06_486c (closing_sequence): entered by jumps with bank 6 mapped; never returns.
closing_sequence::
func_06_486c::
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites
	call	fade_with_objects
	ld	a,#0xff
	call	request_sound_effect		; all effects off
	ld	a,#0xff
	call	request_tune		; music off
	ld	a,#0x00
	ld	(fade_control),a	; LD A,0 and LD (nn),A: the text roll starts at 49C3
	ld	a,#0x01
	ld	(view_origin),a
	ld	(view_origin+1),a
; The first screen.
	ld	a,#0x03
	call	load_level_objects
	call	scene_frame_step
	call	window_off
	ld	a,#0x04
	ldh	(status_bar_flags),a
	xor	a
	ld	(scroll_x),a
	ld	(scroll_y),a
	call	lcd_off
	FAR_DECOMPRESS letters_c_bank, letters_c_addr, 0x8e00
	FAR_DECOMPRESS closing_sprites_bank, closing_sprites_addr, 0x8000
	FAR_DECOMPRESS closing_scene_bank, closing_scene_addr, 0x9000
	FAR_DECOMPRESS closing_1_map_bank, closing_1_map_addr, 0x9800
	SCREEN_START
	WAIT_FRAMES 200
; The second screen: a map drawn from map_buffer with the level graphics.
	xor	a
	ldh	(fade_control),a
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites
	SCREEN_CHANGE
	FAR_DECOMPRESS sprites_bank, sprites_addr, 0x8000
	FAR_DECOMPRESS status_bank, status_addr, 0x9670
	FAR_DECOMPRESS closing_level_tiles_bank, closing_level_tiles_addr, 0x8800
	FAR_DECOMPRESS closing_cells_bank, closing_cells_addr, cell_tile_table
	FAR_DECOMPRESS closing_field_bank, closing_field_addr, map_buffer
	ld	a,#0x04
	call	load_level_objects
	call	scene_frame_step
	ld	a,#0x12
	ld	(map_width),a
	ld	a,#0x08
	ld	(map_height),a
	ld	hl,#map_buffer+4
	call	queue_whole_view
	SCREEN_START
	WAIT_FRAMES 432
; The third screen: the first screen's pictures again, the object set before the LCD goes off.
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites
	call	fade_with_objects
	ld	a,#0x05
	call	load_level_objects
	call	scene_frame_step
	call	lcd_off
	FAR_DECOMPRESS letters_c_bank, letters_c_addr, 0x8e00
	FAR_DECOMPRESS closing_sprites_bank, closing_sprites_addr, 0x8000
	FAR_DECOMPRESS closing_scene_bank, closing_scene_addr, 0x9000
	FAR_DECOMPRESS closing_1_map_bank, closing_1_map_addr, 0x9800
	SCREEN_START
	WAIT_FRAMES 512

	.org 0x649c3
; The text roll (49C3): 19 rows drawn at once, then the picture moves down one pixel a frame and a new row of
; closing_roll_text enters at the top every 8 pixels (map rows 31, 30 .. 0, then 31 again), until the text ends.
; DE = the source, BC = the map address of the next row.
closing_text_roll:
	SCREEN_CHANGE
	ld	a,#0x06
	call	load_level_objects
	call	scene_frame_step
	xor	a
	ldh	(status_bar_flags),a
	ld	(scroll_x),a
	ld	a,#0x08
	ld	(scroll_y),a
	ld	de,#closing_roll_text
	ld	hl,#0x9800
	ld	b,#19
roll_draw_row:
	ld	c,#20
roll_draw_cell:
	ld	a,(de)
	inc	de
	ld	(hl+),a
	dec	c
	jr	nz,roll_draw_cell
	push	bc
	ld	bc,#12
	add	hl,bc
	pop	bc
	dec	b
	jr	nz,roll_draw_row
	push	de
	SCREEN_START
	pop	de
	ld	bc,#0x9be0		; map row 31
	ld	hl,#video_request_flags
	res	VIDEO_TILE_LIST_BIT,(hl)
roll_frame:
	ld	hl,#frame_flags
	set	FRAME_READY_BIT,(hl)
roll_poll:
	bit	6,(hl)
	jr	nz,roll_poll
	call	scene_frame_step
	ld	hl,#scroll_y
	dec	(hl)
	ld	a,(hl)
	and	#0x07
	jr	nz,roll_frame
	ld	a,d			; the end of the text?
	cp	#>closing_roll_end
	jr	nz,roll_write
	ld	a,e
	cp	#<closing_roll_end
	jp	z,closing_panorama_start
roll_write:
	ld	hl,#vram_update_list
roll_record:
	ld	a,b
	cp	#0x97			; above row 0 is row 31
	jr	nz,roll_record_store
	ld	bc,#0x9be0
roll_record_store:
	ld	a,b
	ld	(hl+),a
	ld	a,c
	ld	(hl+),a
	ld	a,(de)
	inc	de
	ld	(hl+),a
	inc	bc
	ld	a,l
	cp	#0x3c			; 20 records
	jr	nz,roll_record
	ld	(hl),#0			; end mark at CB3C
	ld	h,b
	ld	l,c
	ld	bc,#0x0034		; back to the start of the row above
	call	subtract_bc_from_hl
	ld	b,h
	ld	c,l
	ld	hl,#video_request_flags
	set	VIDEO_TILE_LIST_BIT,(hl)
	jr	roll_frame

	.org 0x64a65
; func_06_4a65 (closing_panorama_start): the panorama: the upper 112 lines scroll sideways one pixel every
; four frames and take a new column every 8 pixels; the lower 32 lines show the panel of the 9C00 map through
; the LCD-STAT split at line 6Fh. Its objects end it by setting scratch_c; they start each block of panel text
; by setting the block flag D065.
closing_panorama_start::
func_06_4a65::
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites
	SCREEN_CHANGE
	ld	a,#0x07
	call	load_level_objects
	call	scene_frame_step
	ld	a,#0x08
	ld	(scroll_x),a
	xor	a
	ld	(scroll_y),a
	ld	hl,#0x9c00		; rows 0-3 of the 9C00 map blank
	ld	b,#0x80
	ld	a,#0xff
panorama_clear:
	ld	(hl+),a
	dec	b
	jr	nz,panorama_clear
	ld	de,#closing_panorama
	ld	hl,#0x9800
	ld	b,#14
panorama_row:
	ld	c,#21
panorama_cell:
	ld	a,(de)
	inc	de
	ld	(hl+),a
	dec	c
	jr	nz,panorama_cell
	push	bc
	ld	bc,#11
	add	hl,bc
	pop	bc
	dec	b
	jr	nz,panorama_row
	ld	a,d
	ld	(column_stream_ptr),a
	ld	a,e
	ld	(column_stream_ptr+1),a
	ld	de,#closing_panel
	ld	hl,#0x9c00
	ld	b,#4
panel_row:
	ld	c,#20
panel_cell:
	ld	a,(de)
	inc	de
	ld	(hl+),a
	dec	c
	jr	nz,panel_cell
	push	bc
	ld	bc,#12
	add	hl,bc
	pop	bc
	dec	b
	jr	nz,panel_row
	xor	a			; the split on (absolute stores: the loop starts at 4B48)
	ld	(IF),a
	ld	a,#0x6f
	ld	(LYC),a
	ldh	a,(IE)
	or	#IE_LCD_STAT
	ldh	(IE),a
	ld	a,#0x90
	ld	(status_split_scy),a
	call	lcd_on
	ld	a,#0x40
	ld	(bgp_shadow),a
	ld	a,#0x40
	ld	(OBP0),a
	ld	a,#5
	call	wait_frames_with_objects
	ld	a,#0x90
	ld	(bgp_shadow),a
	ld	a,#0x80
	ld	(OBP0),a
	ld	a,#5
	call	wait_frames_with_objects
	ld	a,#0xe1
	ld	(bgp_shadow),a
	ld	a,#0xd0
	ld	(OBP0),a
	ld	a,#5
	call	wait_frames_with_objects
	ld	a,#0x0b
	call	request_tune
	ld	a,#0x98
	ld	(scratch_a),a
	ld	a,#0x1f
	ld	(scratch_b),a
	ld	a,#0x9c
	ld	(row_stream_dest),a
	ld	a,#0x80
	ld	(row_stream_dest+1),a
	ld	a,#>closing_panel_text
	ld	(row_stream_ptr),a
	ld	a,#<closing_panel_text
	ld	(row_stream_ptr+1),a
	xor	a
	ld	(scene_frame_divider),a
	ld	(row_half_toggle),a
	ld	(row_call_count),a
	ld	(scene_frame_divider),a
	ld	(scene_rise_step),a
	ld	(scratch_c),a
	ld	hl,#video_request_flags
	res	VIDEO_TILE_LIST_BIT,(hl)

	.org 0x64b48
; The scroll loop (4B48-4B84), once per frame; the frame handshake through A, D054 cleared with LD A,0.
panorama_frame:
	ldh	a,(frame_flags)
	or	#0x40
	ldh	(frame_flags),a
panorama_poll:
	ldh	a,(frame_flags)
	bit	FRAME_READY_BIT,a
	jr	nz,panorama_poll
	call	scene_frame_step
	ld	a,(scratch_c)
	and	a
	jp	nz,closing_panorama_end
	ld	a,(scene_rise_step)
	and	a
	call	nz,row_stream_write
	ld	a,(scene_frame_divider)
	inc	a
	ld	(scene_frame_divider),a
	cp	#4
	jr	c,panorama_frame
	ld	a,#0x00
	ld	(scene_frame_divider),a
	ld	a,(scroll_x)
	dec	a
	ld	(scroll_x),a
	and	#0x07
	jr	nz,panorama_frame
	call	column_stream_write
	jr	panorama_frame

	.org 0x64c5c
; The panorama's end (4C5C-4C99): three fade steps, LCD off, object set 8, the split off.
closing_panorama_end:
	ld	a,#0x90
	ld	(bgp_shadow),a
	ld	a,#0xd0
	ldh	(OBP0),a
	ld	a,#5
	call	wait_frames_with_objects
	ld	a,#0x40
	ld	(bgp_shadow),a
	ld	a,#0x80
	ldh	(OBP0),a
	ld	a,#5
	call	wait_frames_with_objects
	ld	a,#0x00
	ld	(bgp_shadow),a
	ld	a,#0x40
	ldh	(OBP0),a
	ld	a,#5
	call	wait_frames_with_objects
	call	lcd_off
	xor	a
	ld	(bgp_shadow),a
	ld	a,#0x08
	call	load_level_objects
	call	scene_frame_step
	ld	hl,#IE
	res	1,(hl)
; The sixth screen (4C9A).
	ld	a,#0x00
	ld	(scroll_x),a
	ld	(scroll_y),a
	FAR_DECOMPRESS closing_6_map_bank, closing_6_map_addr, 0x9800
	SCREEN_START
	WAIT_FRAMES 324
; The seventh screen: 400 frames, then up to 420 that button A ends.
	SCREEN_CHANGE
	ld	a,#0x09
	call	load_level_objects
	call	scene_frame_step
	FAR_DECOMPRESS closing_7_map_bank, closing_7_map_addr, 0x9800
	SCREEN_START
	ld	de,#400
	call	counted_frame_wait
	SKIPPABLE_WAIT 420
	SCREEN_CHANGE
	call	free_all_slots
; The choice of ending: the old level_data_set decides; it is 1 from here on.
	ld	a,(level_data_set)
	ld	hl,#level_data_set
	ld	(hl),#0x01
	and	a
	jp	z,closing_final

	.org 0x64d1b
; func_06_4d1b (closing_gallery): the second ending: fourteen screens, eight of them over a level's graphics,
; then its own final screen.
closing_gallery::
func_06_4d1b::
	ld	a,#0x01
	call	request_tune
	GALLERY_LEVEL 0, level_tiles_load_set0
	GALLERY_SCREEN 0x0c, gallery_01_tiles_bank, gallery_01_tiles_addr, gallery_01_map_bank, gallery_01_map_addr, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x0d, gallery_02_tiles_bank, gallery_02_tiles_addr, gallery_02_map_bank, gallery_02_map_addr, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x0e, gallery_03_tiles_bank, gallery_03_tiles_addr, gallery_03_map_bank, gallery_03_map_addr, 236
	SCREEN_CHANGE
	GALLERY_LEVEL 1, level_tiles_load_set0
	GALLERY_SCREEN 0x0f, gallery_04_tiles_bank, gallery_04_tiles_addr, gallery_04_map_bank, gallery_04_map_addr, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x10, gallery_05_tiles_bank, gallery_05_tiles_addr, gallery_05_map_bank, gallery_05_map_addr, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 2, level_tiles_load_set0
	GALLERY_SCREEN 0x11, gallery_06_tiles_bank, gallery_06_tiles_addr, gallery_06_map_bank, gallery_06_map_addr, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x12, gallery_07_tiles_bank, gallery_07_tiles_addr, gallery_07_map_bank, gallery_07_map_addr, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 3, level_tiles_load_set0
	GALLERY_SCREEN 0x13, gallery_08_tiles_bank, gallery_08_tiles_addr, gallery_08_map_bank, gallery_08_map_addr, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x14, gallery_09_tiles_bank, gallery_09_tiles_addr, gallery_09_map_bank, gallery_09_map_addr, 416
	SCREEN_CHANGE
	xor	a			; level 0 (XOR A here: the last screen's loop starts at 504D)
	ld	(level_index),a
	call	level_tiles_load
	GALLERY_SCREEN 0x15, gallery_10_tiles_bank, gallery_10_tiles_addr, gallery_10_map_bank, gallery_10_map_addr, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 1, level_tiles_load
	GALLERY_SCREEN 0x16, gallery_11_tiles_bank, gallery_11_tiles_addr, gallery_11_map_bank, gallery_11_map_addr, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 2, level_tiles_load
	GALLERY_SCREEN 0x17, gallery_12_tiles_bank, gallery_12_tiles_addr, gallery_12_map_bank, gallery_12_map_addr, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 3, level_tiles_load
	GALLERY_SCREEN 0x18, gallery_13_tiles_bank, gallery_13_tiles_addr, gallery_13_map_bank, gallery_13_map_addr, 416
	SCREEN_CHANGE
	FAR_DECOMPRESS closing_level_tiles_bank, closing_level_tiles_addr, 0x8800
	GALLERY_SCREEN 0x19, gallery_14_tiles_bank, gallery_14_tiles_addr, gallery_14_map_bank, gallery_14_map_addr, 416
	SKIPPABLE_WAIT 300
	SCREEN_CHANGE
	ld	a,#0xff
	call	request_tune
	ld	a,#0x1a
	call	load_level_objects
	call	scene_frame_step
	FAR_DECOMPRESS final_2_sprites_bank, final_2_sprites_addr, 0x8000
	FAR_DECOMPRESS final_2_map_bank, final_2_map_addr, 0x9800
	SCREEN_START

	.org 0x6504d
; 504D-5054: the gallery's last screen for ever, 65536 frames a pass.
gallery_forever:
	ld	de,#0
	call	counted_frame_wait
	jr	gallery_forever

; func_06_5055 (closing_final): the final screen of the first ending, then 65536 frames a pass for ever.
closing_final::
func_06_5055::
	ld	a,#0xff
	call	request_tune
	ld	a,#0x1b
	call	load_level_objects
	call	scene_frame_step
	FAR_DECOMPRESS final_1_sprites_bank, final_1_sprites_addr, 0x8000
	FAR_DECOMPRESS final_1_map_bank, final_1_map_addr, 0x9800
	SCREEN_START
final_forever:
	ld	de,#0
	call	counted_frame_wait
	jr	final_forever
