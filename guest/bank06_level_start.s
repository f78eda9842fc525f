; Bank 6, 40E4-43BE: the level start (into the first room of level_index), the level tile loader with its
; set-0 wrapper, the level-start screen, and their tables (level tunes at 4270, screen waits at 43B5).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"
	.include "streams.inc"

	.area _BANK06_LEVEL_START (ABS)

	.org 0x640e4
; func_06_40e4 (level_start): fades out, silences the sound, shows the level-start screen unless state_flags_f
; bit 7 is set, loads the level's graphics and cell set, resets the actor's play variables, builds the first
; room and its view, starts the level's objects and fades in. In: level_index, level_data_set, state_flags_f.
; Out: every register changed; LCD on, state_flags_f bit 7 clear, the actor in the vertical-motion state.
level_start::
func_06_40e4::
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites
	xor	a
	ldh	(fade_control),a
	ld	(scene_d3f1),a
	ld	hl,#actor_timer_a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl),a
	ld	(level_flags),a
	call	level_record		; HL = the level's level_table record R
	ld	de,#5
	add	hl,de
	ld	a,(hl+)			; R+5: the fade selector; HL = R+6
	cp	#0x01
	ld	a,#0xc8
	jr	nz,level_start_fade
	ld	a,#0xcc			; direction bit 2 set only for 1
level_start_fade:
	ldh	(fade_control),a
	push	hl			; R+6 for the level-start screen
	xor	a
	ldh	(frame_flags),a
	ldh	(state_flags_a),a
	call	fade_with_objects		; fade out with the objects running
	ld	a,#0xff
	call	request_sound_effect		; all sound effects off
	ld	a,#0xff
	call	request_tune		; music off
	ldh	a,(state_flags_f)
	bit	7,a
	jr	nz,level_start_no_screen
	call	window_off		; window off the screen
	pop	hl
	push	hl
	call	level_start_screen
level_start_no_screen:
	pop	hl
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	free_all_slots		; all slots free
	call	fade_with_objects
	call	status_bar_setup		; the status window
	call	lcd_off		; LCD off
	call	level_tiles_load
	ld	a,(level_index)		; the cell set: cell_set_table + 3 x level
	ld	e,a
	add	a,a
	add	a,e
	ld	e,a
	ld	d,#0
	ld	hl,#cell_set_table
	add	hl,de
	ld	c,(hl)
	inc	hl
	ld	a,(hl+)
	ld	l,(hl)
	ld	h,a			; source stored high byte first
	ld	de,#cell_tile_table
	call	far_decompress
; The actor's play variables.
	ld	a,#0x32
	ldh	(status_bar_flags),a
	ld	a,#0x15
	ld	(actor_accel_y),a
	ld	a,#0x16
	ld	(scene_rise_step),a
	xor	a
	ld	(actor_table_ref),a
	ld	(actor_table_ref+1),a
	ldh	(state_flags_a),a
	ldh	(state_flags_b),a
	ldh	(state_flags_c),a
	ldh	(state_flags_d),a
	ld	(stroke_step),a
	ld	(scroll_x),a
	ld	(scroll_y),a
	ld	(scene_frame_divider),a
	ld	(actor_subpixel_y),a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	a,#0x20
	ld	(actor_accel),a
	ld	a,#0x0e
	ld	(actor_decel),a
	ld	a,#0x01
	ld	(actor_speed_max),a
	ld	a,#0x33
	ld	(actor_speed_max+1),a
	ld	a,(actor_health_max)
	ld	(actor_health),a
	xor	a
	ld	(oam_fill_offset),a
	call	hide_unused_sprites
; The first room.
	call	level_record
	ld	a,(hl+)			; R+0
	ld	(room_index),a
	push	hl
	call	lcd_on		; LCD on
	call	fade_mode_from_room		; the room's fade direction
	call	room_setup		; room load
	pop	hl
	ld	a,(hl+)
	ld	(view_origin),a
	ld	a,(hl+)
	ld	(view_origin+1),a
	ld	a,(hl+)
	ld	(probe_point),a
	ld	a,(hl)
	ld	(probe_point+1),a
	ld	a,(level_index)
	ld	e,a
	ld	d,#0
	ld	hl,#level_tune_table
	add	hl,de
	ld	a,(hl)
	ld	(current_tune_id),a	; requested by the callers, not here
	ld	bc,#0
	ld	a,(level_index)
	cp	#4
	jr	nz,level_start_view
	ldh	a,(state_flags_f)
	bit	7,a
	jr	z,level_start_view
	ld	a,#0x33			; level 4's second start point
	ld	(view_origin),a
	ld	a,#0x01
	ld	(view_origin+1),a
	ld	a,#0x48
	ld	(probe_point),a
	ld	a,#0x70
	ld	(probe_point+1),a
	ld	bc,#0x0032
level_start_view:
	ld	hl,#map_buffer
	add	hl,bc
	call	queue_whole_view		; the whole view
	xor	a
	ld	(oam_fill_offset),a
	call	load_level_objects		; the level's objects (entry 0)
	call	actor_select_appearance		; the actor's appearance
	call	clear_object_id_set
	call	hide_unused_sprites
	ld	a,(level_index)
	cp	#4
	jr	nz,level_start_flags
	ld	hl,#state_flags_e	; level 4: the scripted entry unless bit 7 of state_flags_f
	res	STATE_E_EXIT_BIT,(hl)
	ldh	a,(state_flags_f)
	bit	7,a
	jr	nz,level_start_flags
	set	STATE_E_EXIT_BIT,(hl)
level_start_flags:
	ld	hl,#state_flags_f
	res	7,(hl)
	bit	7,(hl)
	jr	z,level_start_end	; always taken: the tune request below is never run

	.org 0x64256
; 4256-4262: the level's tune request, jumped over.
	ld	a,(level_index)
	cp	#4
	jr	z,level_start_end
	ld	a,(current_tune_id)
	call	request_tune
level_start_end:
	call	actor_health_refill		; health to its starting length
	call	lcd_on		; LCD on
	call	fade_start		; fade in
	call	actor_fall_start
	ret

; 4270-4274: level_tune_table, written from the levels' data (tools/data/levels.py).

	.org 0x64275
; func_06_4275 (level_tiles_load_set0): the level tile loader with level_data_set 0 for the call; D039 kept.
level_tiles_load_set0::
func_06_4275::
	ld	a,(level_data_set)
	push	af
	xor	a
	ld	(level_data_set),a
	call	level_tiles_load
	pop	af
	ld	(level_data_set),a
	ret

	.org 0x64285
; func_06_4285 (level_tiles_load): the sprite and status tiles of the data set (bank 2 or 0Ah), then the
; level's own tiles from level_tile_table (set 0) or level_tile_table_alt. In: level_index, level_data_set;
; the LCD off. Out: scratch_a = the record's bank; every register changed.
level_tiles_load::
func_06_4285::
	ld	a,(level_data_set)
	and	a
	jr	nz,level_tiles_set1
	FAR_DECOMPRESS sprites_bank, sprites_addr, 0x8000
	FAR_DECOMPRESS status_bank, status_addr, 0x9670
	ld	hl,#level_tile_table
	jr	level_tiles_record
level_tiles_set1:
	FAR_DECOMPRESS sprites_b_bank, sprites_b_addr, 0x8000
	FAR_DECOMPRESS status_b_bank, status_b_addr, 0x9670
	ld	hl,#level_tile_table_alt
level_tiles_record:
	ld	a,(level_index)		; HL + 5 x level
	ld	e,a
	add	a,a
	add	a,a
	add	a,e
	ld	e,a
	ld	d,#0
	add	hl,de
; level_tiles_far: the record at HL {bank, source high, source low, destination low, destination high}.
level_tiles_far:
	ld	a,(hl+)
	ld	(scratch_a),a
	ld	b,(hl)
	inc	hl
	ld	c,(hl)
	inc	hl
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	ld	h,b
	ld	l,c
	ld	a,(scratch_a)
	ld	c,a
	call	far_decompress
	ret

	.org 0x642e8
; func_06_42e8 (level_start_screen): the screen before a level's first room: the picture of intro_map_table,
; the screen's objects (level loader entry 0 with state_flags_e bit 1 set), the tune at HL and a wait of
; intro_wait_table frames (0 = 65536) that Start ends. In: HL = the level's level_table record + 6, level_index;
; the LCD on. Out: every register changed; state_flags_e bit 1 clear; the LCD on.
level_start_screen::
func_06_42e8::
	push	hl
	xor	a
	ld	(oam_fill_offset),a
	ld	(scroll_x),a
	ld	(scroll_y),a
	ld	a,#0x01
	ld	(view_origin),a
	ld	(view_origin+1),a
	ld	hl,#state_flags_e
	set	1,(hl)
	call	hide_unused_sprites
	call	lcd_off
	FAR_DECOMPRESS sprites_bank, sprites_addr, 0x8000
	FAR_DECOMPRESS status_bank, status_addr, 0x9670
	ld	a,(level_index)		; the level's tiles, always from level_tile_table
	ld	e,a
	add	a,a
	add	a,a
	add	a,e
	ld	e,a
	ld	d,#0
	ld	hl,#level_tile_table
	add	hl,de
	call	level_tiles_far
	ld	a,(level_index)
	cp	#4
	jr	z,level_screen_map
	FAR_DECOMPRESS letters_bank, letters_addr, 0x8e00	; letters
	FAR_DECOMPRESS marks_c_bank, marks_c_addr, 0x8800	; frame tiles
level_screen_map:
	ld	a,(level_index)		; intro_map_table + 3 x level
	ld	e,a
	add	a,a
	add	a,e
	ld	e,a
	ld	d,#0
	ld	hl,#intro_map_table
	add	hl,de
	ld	c,(hl)
	inc	hl
	ld	a,(hl+)
	ld	l,(hl)
	ld	h,a
	ld	de,#0x9800
	call	far_decompress
	xor	a
	call	load_level_objects		; the screen's objects
	call	lcd_on
	call	fade_start
	pop	hl
	ld	a,(hl)
	ld	(current_tune_id),a
	call	request_tune
	ld	a,(level_index)
	add	a,a
	ld	e,a
	ld	d,#0
	ld	hl,#intro_wait_table
	add	hl,de
	ld	a,(hl+)
	ld	e,a
	ld	d,(hl)
level_screen_frame:
	ld	hl,#frame_flags
	set	FRAME_READY_BIT,(hl)
level_screen_halt:
	halt
	bit	6,(hl)
	jr	nz,level_screen_halt
	call	scene_frame_step
	ldh	a,(joypad_pressed)
	bit	3,a
	jr	nz,level_screen_end
	dec	de
	ld	a,d
	or	e
	jr	nz,level_screen_frame
level_screen_end:
	ld	hl,#state_flags_e
	res	1,(hl)
	ret

; level_record: HL = level_table + 7 x level_index, 7 x n as 8 x n - n in 8 bits. DE, A changed.
level_record:
	ld	a,(level_index)
	ld	e,a
	add	a,a
	add	a,a
	add	a,a
	sub	e
	ld	e,a
	ld	d,#0
	ld	hl,#level_table
	add	hl,de
	ret

	.org 0x643b5
; intro_wait_table (43B5): frames each level's start screen stays up, low byte first.
intro_wait_table:
	.dw	180, 180, 180, 180, 240
