; Bank 6, 4639-486B: the actor's loss (a fall or health 0), the restart in the room's restart point, the
; game-over screen and the continue screen. Every exit is a jump: to the main loop (0:01E6) or to the start-up
; from the LCD off (0:0156, a new game).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "scenes.inc"
	.include "streams.inc"

	.area _BANK06_GAME_OVER (ABS)

	.org 0x64639
; func_06_4639 (actor_fell): the actor fell below the view: actor_health = 0, then the loss.
actor_fell::
func_06_4639::
	xor	a
	ld	(actor_health),a

; func_06_463d (actor_lost): the defeat scene (160 frames on slot 0's defeat scripts), one try less, and the
; restart at the room's restart point; with the last try gone, the game over. Entered by jumps from the main
; loop with bank 6 mapped; never returns.
actor_lost::
func_06_463d::
	ld	a,#0x15
	call	request_sound_effect
	ld	a,#0xff
	call	request_tune		; music off
	xor	a
	ld	hl,#actor_timer_a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl),a
	ld	(level_flags),a
	ld	(hit_cooldown),a
	ld	hl,#obj_flags_b
	ld	a,(hl)
	and	#0xcf			; slot 0: bits 4 and 5 cleared
	ld	(hl),a
	ld	a,(level_index)
	cp	#4
	jr	nz,lost_flags
	ld	a,(room_index)		; level 4: the room's area flag cleared
	ld	e,a
	ld	d,#0
	ld	hl,#area_flag_index_table
	add	hl,de
	ld	e,(hl)
	ld	hl,#level4_area_flags
	add	hl,de
	ld	(hl),#0
lost_flags:
	xor	a
	ldh	(frame_flags),a
	ldh	(state_flags_e),a
	ldh	(state_flags_d),a
	ldh	a,(state_flags_f)
	and	#0x81
	ldh	(state_flags_f),a
	call	clear_object_id_set
	ld	a,#0x01
	call	wait_frames_with_objects
	ld	a,#0x3b
	call	wait_frames
	ld	a,#0x07
	call	request_tune		; the defeat tune
	ld	hl,#state_flags_e
	set	STATE_E_FROZEN_BIT,(hl)
	call	free_other_slots
	xor	a
	ld	(despawn_hold),a
	ld	bc,#0
	ld	de,#defeat_script_a
	ld	hl,#defeat_script_b
	call	start_scripts
	ld	b,#0xa0
lost_scene_frame:
	ld	a,(obj_map_y+1)		; slot 0's map y, pixel low byte
	cp	#0xdc
	jr	nc,lost_scene_active
	cp	#0xa0
	jr	nc,lost_scene_wait
lost_scene_active:
	ld	a,#0x01
	ld	(obj_state),a
lost_scene_wait:
	push	bc
	ld	a,#0x01
	call	wait_frames_with_objects
	pop	bc
	dec	b
	jr	nz,lost_scene_frame
	ld	hl,#state_flags_e
	res	STATE_E_FROZEN_BIT,(hl)
	ld	a,(status_counter)
	dec	a
	jp	z,game_over		; the last try: status_counter stays 1
	ld	(status_counter),a
; The restart point: restart_table[level_index] + 5 x room_index.
	ld	a,(level_index)
	add	a,a
	ld	e,a
	ld	d,#0
	ld	hl,#restart_table
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,(room_index)
	ld	e,a
	add	a,a
	add	a,a
	add	a,e
	ld	e,a
	ld	d,#0
	add	hl,de
	ld	a,(hl+)
	ld	(room_index),a
	push	hl
	call	fade_mode_from_room
	call	fade_with_objects
	call	room_setup
	pop	hl
	ld	a,(hl+)
	ld	(view_origin),a
	ld	a,(hl+)
	ld	(view_origin+1),a
	ld	a,(hl+)
	ld	(probe_point),a
	ld	a,(hl)
	ld	(probe_point+1),a
	xor	a
	ldh	(state_flags_a),a
	ldh	(state_flags_b),a
	ldh	(state_flags_c),a
	call	actor_select_appearance
	ld	a,(level_index)
	cp	#4
	jr	z,lost_restart
	ld	a,(current_tune_id)
	call	request_tune
lost_restart:
	ld	hl,#video_request_flags
	res	VIDEO_VIEW_FOLLOW_BIT,(hl)
	call	restart_actor_far	; bank 1's actor restart through 0:3D92
	ld	hl,#status_bar_flags
	set	4,(hl)
	ld	a,(actor_health_max)
	ld	(actor_health),a
	jp	main_loop

	.org 0x6474d
; area_flag_index_table (474D): level 4, per room: the offset from D043 of the area flag a loss there clears.
area_flags:
	.db	0x00, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00

	.org 0x64757
; func_06_4757 (game_over): the game-over screen with its objects and tune 3, up to 280 frames that Start
; ends, then the continue screen.
game_over::
func_06_4757::
	call	fade_with_objects
	call	window_off
	call	lcd_off
	ld	a,#0x0a
	call	load_level_objects
	FAR_DECOMPRESS game_over_map_bank, game_over_map_addr, 0x9800
	FAR_DECOMPRESS letters_c_bank, letters_c_addr, 0x8e00
	ld	a,#0x03
	call	request_tune
	xor	a
	ld	(scroll_x),a
	ld	(scroll_y),a
	call	lcd_on
	call	fade_start
	xor	a
	ld	(oam_fill_offset),a
	call	update_objects
	ld	bc,#0x0118
	ld	hl,#frame_flags
game_over_frame:
	set	6,(hl)
game_over_wait:
	bit	6,(hl)			; busy poll, no object update
	jr	nz,game_over_wait
	ldh	a,(joypad_pressed)
	bit	3,a
	jr	nz,game_over_end
	dec	bc
	ld	a,b
	or	c
	jr	nz,game_over_frame
game_over_end:
	ld	hl,#state_flags_f
	set	0,(hl)

	.org 0x647b0
; func_06_47b0 (continue_screen): the continue screen; its objects write continue_choice and continue_done.
; A continue restarts the level with new tries and half the score; an end restarts the game at 0:0156.
; state_flags_f and video_request_flags are changed through A: the level start's call lands at 4852 and the
; jump of the end at 4869.
continue_screen::
func_06_47b0::
	call	fade_with_objects
	call	window_off
	call	lcd_off
	call	free_all_slots
	ld	a,#0x01
	ld	(view_origin),a
	ld	(view_origin+1),a
	ld	a,#0x0b
	call	load_level_objects
	ld	a,#0xff
	ld	(oam_prev_fill),a
	call	hide_unused_sprites
	FAR_DECOMPRESS letters_bank, letters_addr, 0x8e00
	FAR_DECOMPRESS marks_c_bank, marks_c_addr, 0x8800
	FAR_DECOMPRESS continue_map_bank, continue_map_addr, 0x9800
	xor	a
	ld	(scratch_a),a
	ld	(scroll_x),a
	ld	(scroll_y),a
	ld	a,#0x04
	call	request_tune
	call	lcd_on
	call	fade_start
continue_frame:
	FRAME_WAIT
	call	scene_frame_step
	ld	a,(continue_done_var)
	and	a
	jr	z,continue_frame
	ldh	a,(state_flags_f)
	res	0,a
	ldh	(state_flags_f),a
	ld	a,(continue_choice)
	and	a
	jr	nz,continue_end
	ld	a,(status_counter_start)
	ld	(status_counter),a
	call	actor_health_refill
	ld	a,(level4_areas_pending)
	and	a
	jr	z,continue_score
	xor	a
	ld	(level4_area_flags+4),a
	ld	(level4_area_flags+3),a
	ld	(level4_area_flags+2),a
	ld	(level4_area_flags+1),a
continue_score:
	ld	hl,#score+2		; the 24-bit score halved, from the high byte down
	srl	(hl)
	dec	hl
	rr	(hl)
	dec	hl
	rr	(hl)
	ldh	a,(video_request_flags)
	or	#0x20
	ldh	(video_request_flags),a
	call	level_start		; 4852
	ld	a,(current_tune_id)
	call	request_tune
	jp	main_loop
continue_end:
	ld	a,#0x3c
	call	wait_frames_with_objects
	call	fade_with_objects
	call	lcd_off
	jp	startup		; 4869: a new game
