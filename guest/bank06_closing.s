; Bank 6: the closing sequence (486C-5085, second entry 40D4): a fixed series of screens, each built with the
; LCD off and shown for a counted number of frames with its own objects; in the middle the text roll and the
; panorama with the LCD-STAT split scroll their pictures with the LCD on. It ends on a last screen that waits
; for ever (only the soft reset leaves it).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"

; SCREEN_CHANGE: fade out with the objects running, LCD off.
	.macro	SCREEN_CHANGE
	call	func_0648
	call	func_1e74
	.endm

; SCREEN_START: LCD on, fade in with the game stopped.
	.macro	SCREEN_START
	call	func_1e67
	call	func_0670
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
	call	func_21fb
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
	call	func_193b
	call	func_0648
	ld	a,#0xff
	call	func_1e96		; all effects off
	ld	a,#0xff
	call	func_1eb4		; music off
	ld	a,#0x00
	ld	(fade_control),a	; LD A,0 and LD (nn),A: the text roll starts at 49C3
	ld	a,#0x01
	ld	(view_origin),a
	ld	(view_origin+1),a
; The first screen.
	ld	a,#0x03
	call	func_21fb
	call	scene_frame_step
	call	func_1c01
	ld	a,#0x04
	ldh	(status_bar_flags),a
	xor	a
	ld	(scroll_x),a
	ld	(scroll_y),a
	call	func_1e74
	FAR_DECOMPRESS 0x03, 0x41c7, 0x8e00
	FAR_DECOMPRESS 0x03, 0x4fcf, 0x8000
	FAR_DECOMPRESS 0x03, 0x5894, 0x9000
	FAR_DECOMPRESS 0x03, 0x42c8, 0x9800
	SCREEN_START
	WAIT_FRAMES 200
; The second screen: a map drawn from map_buffer with the level graphics.
	xor	a
	ldh	(fade_control),a
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	func_193b
	SCREEN_CHANGE
	FAR_DECOMPRESS 0x02, 0x4000, 0x8000
	FAR_DECOMPRESS 0x02, 0x4855, 0x9670
	FAR_DECOMPRESS 0x02, 0x6c49, 0x8800
	FAR_DECOMPRESS 0x06, 0x777c, cell_tile_table
	FAR_DECOMPRESS 0x06, 0x71e2, map_buffer
	ld	a,#0x04
	call	func_21fb
	call	scene_frame_step
	ld	a,#0x12
	ld	(map_width),a
	ld	a,#0x08
	ld	(map_height),a
	ld	hl,#map_buffer+4
	call	func_1964
	SCREEN_START
	WAIT_FRAMES 432
; The third screen: the first screen's pictures again, the object set before the LCD goes off.
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	func_193b
	call	func_0648
	ld	a,#0x05
	call	func_21fb
	call	scene_frame_step
	call	func_1e74
	FAR_DECOMPRESS 0x03, 0x41c7, 0x8e00
	FAR_DECOMPRESS 0x03, 0x4fcf, 0x8000
	FAR_DECOMPRESS 0x03, 0x5894, 0x9000
	FAR_DECOMPRESS 0x03, 0x42c8, 0x9800
	SCREEN_START
	WAIT_FRAMES 512

	.org 0x649c3
; The text roll (49C3): 19 rows drawn at once, then the picture moves down one pixel a frame and a new row of
; closing_roll_text enters at the top every 8 pixels (map rows 31, 30 .. 0, then 31 again), until the text ends.
; DE = the source, BC = the map address of the next row.
closing_text_roll:
	SCREEN_CHANGE
	ld	a,#0x06
	call	func_21fb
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
	res	2,(hl)
roll_frame:
	ld	hl,#frame_flags
	set	6,(hl)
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
	call	func_1ce0
	ld	b,h
	ld	c,l
	ld	hl,#video_request_flags
	set	2,(hl)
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
	call	func_193b
	SCREEN_CHANGE
	ld	a,#0x07
	call	func_21fb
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
	call	func_1e67
	ld	a,#0x40
	ld	(bgp_shadow),a
	ld	a,#0x40
	ld	(OBP0),a
	ld	a,#5
	call	func_1dc3
	ld	a,#0x90
	ld	(bgp_shadow),a
	ld	a,#0x80
	ld	(OBP0),a
	ld	a,#5
	call	func_1dc3
	ld	a,#0xe1
	ld	(bgp_shadow),a
	ld	a,#0xd0
	ld	(OBP0),a
	ld	a,#5
	call	func_1dc3
	ld	a,#0x0b
	call	func_1eb4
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
	res	2,(hl)

	.org 0x64b48
; The scroll loop (4B48-4B84), once per frame; the frame handshake through A, D054 cleared with LD A,0.
panorama_frame:
	ldh	a,(frame_flags)
	or	#0x40
	ldh	(frame_flags),a
panorama_poll:
	ldh	a,(frame_flags)
	bit	6,a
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
	call	func_1dc3
	ld	a,#0x40
	ld	(bgp_shadow),a
	ld	a,#0x80
	ldh	(OBP0),a
	ld	a,#5
	call	func_1dc3
	ld	a,#0x00
	ld	(bgp_shadow),a
	ld	a,#0x40
	ldh	(OBP0),a
	ld	a,#5
	call	func_1dc3
	call	func_1e74
	xor	a
	ld	(bgp_shadow),a
	ld	a,#0x08
	call	func_21fb
	call	scene_frame_step
	ld	hl,#IE
	res	1,(hl)
; The sixth screen (4C9A).
	ld	a,#0x00
	ld	(scroll_x),a
	ld	(scroll_y),a
	FAR_DECOMPRESS 0x03, 0x437a, 0x9800
	SCREEN_START
	WAIT_FRAMES 324
; The seventh screen: 400 frames, then up to 420 that button A ends.
	SCREEN_CHANGE
	ld	a,#0x09
	call	func_21fb
	call	scene_frame_step
	FAR_DECOMPRESS 0x03, 0x441d, 0x9800
	SCREEN_START
	ld	de,#400
	call	counted_frame_wait
	SKIPPABLE_WAIT 420
	SCREEN_CHANGE
	call	func_231e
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
	call	func_1eb4
	GALLERY_LEVEL 0, level_tiles_load_set0
	GALLERY_SCREEN 0x0c, 0x0d, 0x4000, 0x0d, 0x45c0, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x0d, 0x0d, 0x46fb, 0x0d, 0x4cb4, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x0e, 0x0d, 0x4dc0, 0x0d, 0x535c, 236
	SCREEN_CHANGE
	GALLERY_LEVEL 1, level_tiles_load_set0
	GALLERY_SCREEN 0x0f, 0x0d, 0x543e, 0x0d, 0x5987, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x10, 0x0d, 0x5a89, 0x0d, 0x5fd2, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 2, level_tiles_load_set0
	GALLERY_SCREEN 0x11, 0x0d, 0x6063, 0x0d, 0x6553, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x12, 0x0d, 0x6658, 0x0d, 0x6b80, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 3, level_tiles_load_set0
	GALLERY_SCREEN 0x13, 0x0d, 0x6c7c, 0x0d, 0x717d, 416
	SCREEN_CHANGE
	GALLERY_SCREEN 0x14, 0x0d, 0x729b, 0x0d, 0x779c, 416
	SCREEN_CHANGE
	xor	a			; level 0 (XOR A here: the last screen's loop starts at 504D)
	ld	(level_index),a
	call	level_tiles_load
	GALLERY_SCREEN 0x15, 0x0e, 0x4000, 0x0d, 0x78cc, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 1, level_tiles_load
	GALLERY_SCREEN 0x16, 0x0e, 0x4582, 0x0e, 0x4ac6, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 2, level_tiles_load
	GALLERY_SCREEN 0x17, 0x0e, 0x4bf3, 0x0e, 0x511e, 416
	SCREEN_CHANGE
	GALLERY_LEVEL 3, level_tiles_load
	GALLERY_SCREEN 0x18, 0x0e, 0x5206, 0x0e, 0x5707, 416
	SCREEN_CHANGE
	FAR_DECOMPRESS 0x02, 0x6c49, 0x8800
	GALLERY_SCREEN 0x19, 0x0e, 0x5820, 0x0e, 0x5be1, 416
	SKIPPABLE_WAIT 300
	SCREEN_CHANGE
	ld	a,#0xff
	call	func_1eb4
	ld	a,#0x1a
	call	func_21fb
	call	scene_frame_step
	FAR_DECOMPRESS 0x0e, 0x5cbf, 0x8000
	FAR_DECOMPRESS 0x0e, 0x6cce, 0x9800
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
	call	func_1eb4
	ld	a,#0x1b
	call	func_21fb
	call	scene_frame_step
	FAR_DECOMPRESS 0x0e, 0x6dd9, 0x8000
	FAR_DECOMPRESS 0x0e, 0x7e4a, 0x9800
	SCREEN_START
final_forever:
	ld	de,#0
	call	counted_frame_wait
	jr	final_forever
