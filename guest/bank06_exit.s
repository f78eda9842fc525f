; Bank 6, 43BF-459D: the exit sequence, a list of timed steps that replaces the game's frame loop (slot 0 on
; scripts, the view scrolling on its own, room changes), and its step actions. It ends back in the main loop
; (0:3D2D), in the next level (0:3D32) or in the closing sequence.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"

	.area _BANK06_EXIT (ABS)

	.org 0x643bf
; func_06_43bf (exit_sequence): plays the step list of exit_script_table[level_index][room_index]. Each step
; is {frames (0 = 256), action bits} with the operands of its actions behind it. Entered by a jump from the
; main loop with bank 6 mapped; never returns. The frame handshake reads and writes frame_flags with LD A,(nn)
; and LD (nn),A and fade_control bit 4 is cleared through A: the closing sequence's jump lands at 442F and the
; level start's call at 443A.
exit_sequence::
func_06_43bf::
	ld	a,(view_col_max)
	ld	(view_col_limit),a
	call	exit_actor_scripts
	ldh	a,(fade_control)
	res	FADE_NO_SCROLL_BIT,a			; the view-scroll step may move the view
	ldh	(fade_control),a
	ld	a,(level_index)
	add	a,a
	ld	e,a
	ld	d,#0
	ld	hl,#exit_script_table
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,(room_index)
	add	a,a
	ld	e,a
	ld	d,#0
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a			; HL = P, the step list
	ld	a,#0x01
	ld	(exit_step_frames),a	; the first step is read in the first frame
exit_frame:
	ld	a,(frame_flags)
	or	#0x40
	ld	(frame_flags),a
exit_frame_wait:
	ld	a,(frame_flags)		; busy poll, no HALT
	bit	FRAME_READY_BIT,a
	jr	nz,exit_frame_wait
	push	hl
	call	spawn_step_frame		; the level's spawn step
	call	scene_frame_step
	pop	hl
	ld	a,(exit_step_frames)
	dec	a
	ld	(exit_step_frames),a
	jr	nz,exit_per_frame
	ld	a,(hl+)
	ld	(exit_step_frames),a
	ld	a,(hl+)
	ld	(exit_step_flags),a
	bit	7,a
	jp	nz,exit_sequence_return		; the end: back to the main loop
	bit	0,a
	call	nz,exit_step_speed
	bit	1,a
	call	nz,exit_step_speed
	bit	2,a
	call	nz,exit_step_room
	bit	4,a
	call	nz,exit_step_scripts
	bit	5,a
	jp	nz,closing_sequence
	bit	3,a
	jr	z,exit_per_frame
	ld	hl,#level_index
	inc	(hl)
	call	level_start
	jp	exit_return_actor		; the next level, state_flags_e bit 2 kept
exit_per_frame:
	ld	a,(exit_step_flags)
	bit	0,a
	call	nz,exit_scroll_right
	bit	1,a
	call	nz,exit_scroll_up
	jr	exit_frame

	.org 0x6444f
; func_06_444f (exit_actor_scripts): slot 0 gets script A = 157Ah and script B =
; exit_actor_script_table[level_index][room_index] (0:21E6 with BC = 0). Every register changed.
exit_actor_scripts::
func_06_444f::
	ld	a,(level_index)
	add	a,a
	ld	e,a
	ld	d,#0
	ld	hl,#exit_actor_script_table
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,(room_index)
	add	a,a
	ld	e,a
	ld	d,#0
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	de,#actor_base_script
	ld	bc,#0
	call	start_scripts
	ret

	.org 0x64473
; func_06_4473 (exit_step_scripts): slot 0's script A = the word at HL (low byte first), script B = 410Ch.
; Out: HL past the word; AF preserved; BC = 0, DE changed.
exit_step_scripts::
func_06_4473::
	push	af
	ld	a,(hl+)
	ld	e,a
	ld	a,(hl+)
	ld	d,a
	push	hl
	ld	hl,#exit_walk_script_b
	ld	bc,#0
	call	start_scripts
	pop	hl
	pop	af
	ret

	.org 0x64485
; func_06_4485 (exit_step_room): room change within the sequence: HL -> {room_index, view column, view row}.
; Fades out, loads the room, draws the view at the new origin, gives slot 0 the room's exit scripts, starts
; the room's objects and fades in (tune 12h in level 4, room 0). Out: HL past the three bytes; AF preserved.
exit_step_room::
func_06_4485::
	push	af
	ld	a,(hl+)
	ld	(room_index),a
	push	hl
	call	fade_mode_from_room
	call	fade_with_objects
	ld	a,#0xff
	call	request_sound_effect
	pop	hl
	xor	a
	ld	(scroll_x),a
	ld	(scroll_y),a
	ld	a,(hl+)
	ld	(view_origin),a
	ld	a,(hl+)
	ld	(view_origin+1),a
	push	hl
	call	room_setup
	ld	a,(view_origin+1)	; HL = C100 + (row - 1) x map_width + column - 1
	dec	a
	ld	b,a
	ld	a,(map_width)
	ld	e,a
	call	multiply_b_by_e
	ld	hl,#map_buffer
	add	hl,bc
	ld	a,(view_origin)
	dec	a
	ld	c,a
	ld	b,#0
	add	hl,bc
	call	queue_whole_view
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	exit_actor_scripts
	xor	a
	call	load_level_objects
	call	hide_unused_sprites
	call	update_objects
	ld	a,(level_index)
	cp	#4
	jr	nz,exit_room_show
	ld	a,(room_index)
	and	a
	jr	nz,exit_room_show
	ld	a,#0x12
	call	request_tune
exit_room_show:
	call	lcd_on
	call	fade_start
	pop	hl
	pop	af
	ret

	.org 0x644f4
; func_06_44f4 (exit_step_speed): actor_speed = the two bytes at HL (whole, fraction); the accumulator
; D076/D077 = 0. Out: HL past them; AF preserved.
exit_step_speed::
func_06_44f4::
	push	af
	ld	a,(hl+)
	ld	(actor_speed),a
	ld	a,(hl+)
	ld	(actor_speed+1),a
	xor	a
	ld	(actor_speed_max),a
	ld	(actor_speed_max+1),a
	pop	af
	ret

	.org 0x64506
; func_06_4506 (exit_scroll_right): one frame of rightward view scroll: the fraction accumulates in D077, the
; whole pixels of the frame (D076 + actor_speed + carry) go to view_step_x for the view-scroll step 0:1062.
; AF and HL preserved; B, C, D, E as the scroll step leaves them.
exit_scroll_right::
func_06_4506::
	push	af
	push	hl
	ld	a,(actor_speed_max+1)
	ld	b,a
	ld	a,(actor_speed+1)
	add	a,b
	ld	(actor_speed_max+1),a
	ld	a,(actor_speed_max)
	ld	b,a
	ld	a,(actor_speed)
	adc	a,b
	ld	(view_step_x),a
	xor	a
	ld	(actor_speed_max),a
	call	view_scroll_right
	pop	hl
	pop	af
	ret

	.org 0x64528
; func_06_4528 (exit_scroll_up): one frame of upward view scroll by the same 8.8 accumulation; when the scroll
; enters a new cell row, that row is queued (0:12B4) and the view origin moves up one row; at most one row
; per frame. HL preserved; AF, BC, DE changed.
exit_scroll_up::
func_06_4528::
	push	hl
	ld	a,(actor_speed_max+1)
	ld	b,a
	ld	a,(actor_speed+1)
	add	a,b
	ld	(actor_speed_max+1),a
	ld	a,(actor_speed_max)
	ld	b,a
	ld	a,(actor_speed)
	adc	a,b
	ld	b,a
	ld	(scratch_c),a		; the frame's pixels
	xor	a
	ld	(actor_speed_max),a
	ld	a,b
	and	a
	jr	z,exit_up_move
	ld	a,(scroll_y)
	ld	c,a
exit_up_pixel:
	ld	a,c
	call	low_nibble_test		; no carry: the low nibble is 0, a cell row is entered
	jr	nc,exit_up_row
	dec	c
	dec	b
	jr	nz,exit_up_pixel
	jr	exit_up_move
exit_up_row:
	ld	a,(scroll_y)
	sub	#0x10
	ld	(redraw_pos+1),a
	ld	a,(scroll_x)
	and	#0xf0
	ld	(redraw_pos),a
	ld	a,(view_origin+1)	; E = row - 1, once more when that is not 0
	dec	a
	jr	z,exit_up_row_e
	dec	a
exit_up_row_e:
	ld	e,a
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = map_width x E
	ld	hl,#map_buffer
	add	hl,bc
	ld	a,(view_origin)
	dec	a
	ld	c,a
	ld	b,#0
	add	hl,bc
	call	queue_map_row		; queue the row
	ld	hl,#view_origin+1
	dec	(hl)
	ld	hl,#frame_flags
	set	FRAME_BLOCK_LIST_BIT,(hl)			; block list to be flushed
exit_up_move:
	ld	a,(scratch_c)
	ld	b,a
	ld	a,(scroll_y)
	sub	b
	ld	(scroll_y),a
	pop	hl
	ret
