; Bank 1: the controlled actor's state machine (42BF-481F). Once a frame the main loop jumps to 42BF with bank 1
; mapped: the button stages (Down, the skip tests, A, B, Up, Left, Right) turn joypad_pressed and the flag bytes
; into state changes, parameter sets, sound requests and shots; the vertical-mode selection (4590) picks this
; frame's vertical treatment and jumps to the home bank's vertical step (0:0426 or 0:03B3), which comes back to
; the frame tail (4783): the hold count, the mode changes, the motion step 0:0917, the appearance, the view
; recentring and the power sparkle, then back into the main loop at 0:0246. Nothing here returns; the stack is
; as the main loop left it at every jump.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	stroke_speed_table  = 0x4820	; bank 1: 32 vertical speeds of the stroke, whole then fraction
	rise_speed_table    = 0x4860	; bank 1: 21 vertical speeds of a jump's rise

	.area _BANK01_ACTOR_CONTROL (ABS)

	.org 0x142bf
; ---- Down stage: standing, Down pressed and no state in the way: the low posture for this frame. ----
; The three first tests read with the 3-byte loads, which puts the fall set-up's call at 42EE.
actor_state_machine::
func_01_42bf::
	ld	a,(joypad_pressed)
	bit	7,a
	jr	z,skip_tests
	ld	a,(state_flags_a)
	bit	6,a
	jr	z,skip_tests
	ld	a,(state_flags_b)
	bit	7,a
	jr	nz,skip_tests
	ldh	a,(state_flags_f)
	and	#0x60
	jr	nz,skip_tests
	ldh	a,(state_flags_b)
	bit	2,a
	jr	nz,skip_tests
	bit	STATE_B_CAPTURING_BIT,a
	jr	nz,skip_tests
	ldh	a,(state_flags_c)
	bit	2,a
	jr	nz,skip_tests
	set	4,a
	ldh	(state_flags_c),a
	call	actor_fall_start	; 42EE
	ld	hl,#state_flags_a
	res	STATE_A_AIRBORNE_BIT,(hl)
	res	0,(hl)
	ldh	a,(frame_flags)
	set	3,a
	ldh	(frame_flags),a
	jp	actor_frame_tail

; ---- Skip tests (4301) ----
skip_tests:
	ld	hl,#state_flags_c
	res	4,(hl)			; upright again
	ldh	a,(state_flags_b)
	bit	1,a
	jp	nz,state_machine_skip		; one frame skipped with the saved request
	bit	0,a
	jp	nz,actor_frame_tail

; ---- A stage (4312): the jump start from the ground, the early release of A. ----
a_stage:
	ldh	a,(state_flags_b)
	and	#0xf0
	jr	nz,b_stage
	ldh	a,(state_flags_c)
	bit	STATE_C_RECOIL_BIT,a
	jr	nz,b_stage
	bit	2,a
	jr	nz,b_stage
	ldh	a,(joypad_pressed)
	bit	0,a
	jr	z,a_released
	ldh	a,(state_flags_a)
	bit	STATE_A_AIRBORNE_BIT,a
	jr	nz,b_stage
	bit	6,a
	jr	z,b_stage
	bit	3,a
	jr	nz,b_stage
	ld	hl,#fade_control
	res	3,(hl)
	ld	hl,#state_flags_c
	res	6,(hl)
	ldh	a,(state_flags_a)
	or	#0x80
	and	#0xbf
	or	#0x08
	ldh	(state_flags_a),a	; airborne, not standing, rise held
	xor	a
	ld	(effect_suppress_flag),a ; 434B
	ld	(actor_vcurve_index),a
	ld	(stroke_step),a
	ldh	a,(state_flags_c)
	and	#0xf3
	ldh	(state_flags_c),a
	ld	a,#0x04
	call	request_sound_effect
	jr	b_stage
a_released:
	ldh	a,(state_flags_a)
	bit	STATE_A_AIRBORNE_BIT,a
	jr	z,a_hold_off
	bit	3,a
	jr	z,a_hold_off
	ld	a,(actor_vcurve_index)
	cp	#0x11
	jr	nc,a_hold_off
	ld	a,#0x11			; the rise's tail records
	ld	(actor_vcurve_index),a
a_hold_off:
	ld	hl,#state_flags_a
	res	3,(hl)

; ---- B stage (437C): the float release, shots, the capture start. C keeps the buttons. ----
b_stage:
	ldh	a,(joypad_pressed)
	ld	c,a
	bit	1,a
	jp	z,up_stage
	ld	a,(state_flags_b)
	and	#0x84
	cp	#0x80
	jr	nz,b_not_float		; not floating, or releasing
	ld	a,(actor_action)
	cp	#2
	jp	nz,up_stage
	ldh	a,(state_flags_f)
	bit	6,a
	jr	nz,b_shot
	ldh	a,(state_flags_b)
	bit	6,a
	jr	z,b_walking_set
	call	actor_state_change
	jr	b_release_mark
; The walking set (43A6), in the order its bytes are listed; the zero for D07B from a cleared A.
b_walking_set:
	ld	a,#0x20
	ld	(actor_accel),a
	ld	a,#0x0e
	ld	(actor_decel),a
	ld	a,#0x01
	ld	(actor_speed_max),a
	ld	a,#0x33
	ld	(actor_speed_max+1),a
	ld	a,#0x02
	ld	(actor_speed_y_max),a
	xor	a
	ld	(actor_speed_y_max+1),a
	ld	a,#0x00
	ld	(actor_speed_y+1),a
	ld	a,#0x15
	ld	(actor_accel_y),a
; The release mark (43CD).
b_release_mark:
	ld	hl,#state_flags_b
	set	2,(hl)
	ld	a,#0x16
	ld	(actor_vcurve_index),a
	ldh	a,(state_flags_c)
	and	#0xb3
	ldh	(state_flags_c),a
	xor	a
	ld	(stroke_step),a
	ldh	a,(state_flags_f)
	bit	5,a
	jp	nz,b_alt_clear
; The shot part (43E8).
b_shot:
	ld	hl,#state_flags_f
	bit	STATE_F_HOLD_COUNT_BIT,(hl)
	jp	nz,up_stage		; fire cooldown
	set	STATE_F_HOLD_COUNT_BIT,(hl)
	set	2,(hl)
	xor	a
	ld	(fire_cooldown_count),a
	call	special_shot		; HL kept
	jp	nc,up_stage
	res	2,(hl)			; no free slot
	jp	up_stage
b_not_float:
	ldh	a,(state_flags_f)
	bit	5,a
	jr	z,b_holding
	bit	STATE_F_HOLD_COUNT_BIT,a
	jp	nz,up_stage
	or	#0x18
	ldh	(state_flags_f),a
	ld	hl,#state_flags_d
	res	STATE_D_B_EDGE_BIT,(hl)
	xor	a
	ld	(joypad_held),a
	jr	b_alt_fire
b_holding:
	ldh	a,(state_flags_b)
	bit	STATE_B_HOLDING_BIT,a
	jr	z,b_up_test
	ld	a,(actor_action)
	cp	#4
	jp	nz,up_stage
	ldh	a,(state_flags_d)
	bit	4,a
	jp	nz,up_stage
	ld	hl,#state_flags_b
	bit	2,(hl)
	jp	nz,up_stage
	set	2,(hl)
	call	shot_pair
	jp	up_stage
b_up_test:
	bit	6,c
	jp	nz,up_stage		; B with Up: the door check comes first
	ld	hl,#state_flags_d
	res	STATE_D_B_EDGE_BIT,(hl)
	ldh	a,(state_flags_b)
	and	#0xf7
	jp	nz,up_stage
	ldh	a,(state_flags_c)
	and	#0x94
	jp	nz,up_stage
	ld	hl,#state_flags_b
	set	STATE_B_CAPTURING_BIT,(hl)			; capturing
	ldh	a,(state_flags_c)
	and	#0xf3
	ldh	(state_flags_c),a
	xor	a
	ld	(stroke_step),a
	ld	a,#0x01
	call	request_sound_effect
	xor	a
	ld	(capture_hold_count),a
	call	clear_capture_effects
	jp	vertical_mode_select
b_alt_clear:
	ld	hl,#state_flags_d
	res	STATE_D_B_EDGE_BIT,(hl)
; The alternate fire (447D).
b_alt_fire:
	xor	a
	ld	(fire_cooldown_count),a
	call	actor_rebound_clear
	call	actor_shot
	jp	nc,up_stage
	ldh	a,(state_flags_f)
	res	2,a
	res	4,a
	ldh	(state_flags_f),a

; ---- Up stage (4492): stop the capture sound, the capture release, the door, the float start. ----
up_stage:
	ldh	a,(joypad_pressed)
	ld	b,a
	bit	6,a
	jp	z,left_stage
	ld	a,(sound_request_a_id)
	cp	#1
	jr	nz,up_flags
	ld	a,#0xff
	call	request_sound_effect		; all effects stop
up_flags:
	ldh	a,(state_flags_b)
	and	#0x03
	jp	nz,left_stage
	ldh	a,(state_flags_b)
	bit	STATE_B_CAPTURING_BIT,a
	jr	z,up_door
	ldh	a,(state_flags_e)
	and	#0xc0
	jp	nz,left_stage
	ld	hl,#state_flags_b
	set	2,(hl)
	ld	hl,#state_flags_d
	set	STATE_D_B_EDGE_BIT,(hl)
	jr	left_stage
up_door:
	push	bc
	push	hl
	push	de
	call	room_change_through_door
	pop	de
	pop	hl
	pop	bc
	and	a
	jp	z,left_stage		; a room change was made
	bit	1,b
	jr	nz,left_stage
	ldh	a,(state_flags_b)
	and	#0x7b
	jr	nz,left_stage
	ldh	a,(state_flags_c)
	and	#0xf3
	ldh	(state_flags_c),a
	ldh	a,(state_flags_b)
	and	#0xc0
	jp	nz,left_stage
	ldh	a,(state_flags_b)
	or	#0x80
	and	#0x98
	ldh	(state_flags_b),a	; floating
	ld	hl,#state_flags_d
	set	STATE_D_B_EDGE_BIT,(hl)
	ld	hl,#state_flags_f
	res	2,(hl)
	ldh	a,(state_flags_a)
	and	#0x37
	ldh	(state_flags_a),a
; The float set (44EE).
	xor	a
	ld	(actor_speed_y_max),a
	ld	a,#0xcc
	ld	(actor_speed_y_max+1),a
	xor	a
	ld	(actor_speed_max),a
	ld	a,#0xc0
	ld	(actor_speed_max+1),a
	ld	a,#0x16
	ld	(actor_accel),a
	ld	a,#0x09
	ld	(actor_decel),a
	ld	a,#0xff
	call	request_sound_effect
	xor	a
	ld	(actor_action),a
	ld	(stroke_step),a

; ---- Left stage (452A) and Right stage (4560): facing and the direction of the motion. ----
left_stage:
	ldh	a,(joypad_pressed)
	bit	5,a
	jr	z,right_stage
	ldh	a,(state_flags_d)
	bit	4,a
	jr	nz,right_stage
	ldh	a,(state_flags_b)
	bit	STATE_B_CAPTURING_BIT,a
	jr	nz,right_stage
	bit	2,a
	jr	nz,left_motion
	bit	7,a
	jr	z,left_facing
	ld	a,(actor_action)
	cp	#2
	jr	nz,right_stage
	ldh	a,(video_request_flags)
	bit	1,a
	jr	nz,left_motion
left_facing:
	ld	hl,#state_flags_c
	set	5,(hl)
left_motion:
	ldh	a,(state_flags_a)
	bit	4,a
	jr	nz,right_stage		; a moving actor keeps its direction
	set	5,a
	ldh	(state_flags_a),a
right_stage:
	ldh	a,(joypad_pressed)
	bit	4,a
	jr	z,vertical_mode_select
	ldh	a,(state_flags_d)
	bit	4,a
	jr	nz,vertical_mode_select
	ldh	a,(state_flags_b)
	bit	STATE_B_CAPTURING_BIT,a
	jr	nz,vertical_mode_select
	bit	2,a
	jr	nz,right_motion
	bit	7,a
	jr	z,right_facing
	ld	a,(actor_action)
	cp	#2
	jr	nz,vertical_mode_select
right_facing:
	ld	hl,#state_flags_c
	res	5,(hl)
right_motion:
	ldh	a,(state_flags_a)
	bit	4,a
	jr	nz,vertical_mode_select
	res	5,a
	ldh	(state_flags_a),a

; ---- Vertical-mode selection (4590): the stroke, free, float, rebound, ground and air branches. The
; swapped buttons have A in bit 4, Up in bit 2, Left and Right in bits 1 and 0. ----
vertical_mode_select::
func_01_4590::
	ldh	a,(state_flags_b)
	bit	6,a
	jp	z,select_free
; The stroke branch (4597).
	ldh	a,(joypad_pressed)
	swap	a
	ld	c,a
	and	#0x03
	ld	(actor_move_dir),a
	ldh	(frame_flags),a
	ldh	a,(state_flags_b)
	bit	5,a
	jr	nz,stroke_entry
	bit	7,a
	jr	nz,stroke_float
	ld	hl,#state_flags_a
	set	STATE_A_AIRBORNE_BIT,(hl)
	bit	4,c
	jr	nz,stroke_sequence
	bit	2,c
	jr	nz,stroke_sequence
	ld	a,(stroke_step)
	and	a
	jr	nz,stroke_sequence
; The sink (45C0).
stroke_sink:
	ld	hl,#obj_flags_a
	set	OBJ_A_BEHIND_BIT,(hl)
	ldh	a,(state_flags_b)
	bit	STATE_B_HOLDING_BIT,a
	jr	nz,stroke_sink_fast
	ld	a,#0x15
	ld	(actor_accel_y),a
	ld	hl,#actor_speed_y
	ld	(hl),#0x00
	inc	hl
	ld	(hl),#0xcc
select_vertical_move:
	jp	actor_vertical_move
stroke_sink_fast:
	ld	a,#0x30
	ld	(actor_accel_y),a
	ld	hl,#actor_speed_y
	ld	(hl),#0x01
	inc	hl
	ld	(hl),#0x54
	jp	actor_vertical_move
; The entry phase (45EB): sinking slowly for ten frames.
stroke_entry:
	xor	a
	ld	(actor_speed_y),a
	ld	a,#0xb3
	ld	(actor_speed_y+1),a
	ld	a,(actor_frame_timer)
	cp	#0x0a
	jp	c,actor_vertical_move
	ldh	a,(state_flags_b)
	res	5,a
	ldh	(state_flags_b),a
	xor	a
	ld	(actor_frame_timer),a
	ld	(stroke_step),a
	jp	actor_vertical_move
; The stroke while floating (460C).
stroke_float:
	ldh	a,(state_flags_b)
	bit	2,a
	jr	nz,stroke_sink
	ld	hl,#actor_speed_y
	ld	(hl),#0xff
	inc	hl
	ld	(hl),#0xc0
	ld	a,(actor_frame_timer)
	cp	#0x0a
	jp	c,actor_vertical_move
	xor	a
	ld	(actor_frame_timer),a
	jp	actor_vertical_move
; The stroke sequence (4629): one record of stroke_speed_table a frame, 32 in all.
stroke_sequence:
	ld	a,(stroke_step)
	and	a
	jr	nz,stroke_record
	push	af
	push	bc
	ld	a,#0x1f
	call	request_sound_effect
	pop	bc
	pop	af
stroke_record:				; A = stroke_step on both ways in
	ld	e,a
	inc	a
	ld	(stroke_step),a
	cp	#0x21
	jr	nc,stroke_over
	ld	d,#0
	ld	hl,#stroke_speed_table
	add	hl,de
	add	hl,de
	ld	a,(hl+)
	ld	(actor_speed_y),a
	ld	a,(hl)
	ld	(actor_speed_y+1),a
	jp	actor_vertical_move
stroke_over:
	xor	a
	ld	(stroke_step),a
	ldh	a,(state_flags_c)
	and	#0xf3
	ldh	(state_flags_c),a
	ld	a,c
	and	#0x14			; A or Up held on: a new sequence in this frame
	jr	nz,stroke_sequence
	jp	stroke_sink
; Open: 4665-4666, never executed.

; The float's test, from the free mode's: floating and not releasing; C = the swapped buttons.
	.org 0x14667
select_float:
	ldh	a,(state_flags_b)
	and	#0x84
	cp	#0x80
	jp	nz,select_rebound
	ldh	a,(joypad_pressed)
	swap	a
	ld	c,a
	and	#0x03
	ld	(actor_move_dir),a
	ldh	(frame_flags),a
; The float (467C): A or Up lifts (the vertical step then subtracts the acceleration).
	.org 0x1467c
select_float_move:
	ld	hl,#state_flags_c
	bit	4,c
	jp	nz,float_lift
	bit	2,c
	jp	nz,float_lift
	res	6,(hl)
	ld	a,#0x14
	jr	float_accel
float_lift:
	set	6,(hl)
	ld	a,#0x50
float_accel:
	ld	(actor_accel_y),a
	jp	actor_vertical_step
; The free vertical mode (4699): Up and Down move the actor by fixed speeds.
select_free:
	ldh	a,(state_flags_f)
	bit	6,a
	jp	z,select_float
	ldh	a,(video_request_flags)
	bit	0,a
	jp	z,select_float
	ldh	a,(joypad_pressed)
	swap	a
	and	#0x03
	ldh	(frame_flags),a
	ld	a,#0xff
	ld	(actor_decel),a
	ld	(actor_accel),a
	xor	a
	ld	(actor_speed+1),a
	inc	a
	ld	(actor_speed),a
	ldh	a,(joypad_pressed)
	bit	6,a
	jr	z,free_down
	ld	hl,#actor_speed_y
	ld	(hl),#0xfe
	inc	hl
	ld	(hl),#0x00
	xor	a
	ld	(actor_accel_y),a
	ld	hl,#state_flags_c
	set	6,(hl)
	jp	actor_vertical_move
free_down:
	bit	7,a
	jr	z,free_still
	ld	hl,#actor_speed_y
	ld	(hl),#0x01
	inc	hl
	ld	(hl),#0x00
	xor	a
	ld	(actor_accel_y),a
	ld	hl,#state_flags_c
	res	6,(hl)
	jp	actor_vertical_move
free_still:
	xor	a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	(actor_accel_y),a
	jr	select_rebound
; Open: never executed.

; The rebound (4709). The store to frame_flags in its 3-byte form keeps the ground branch at 4726.
	.org 0x14709
select_rebound:
	ldh	a,(state_flags_c)
	bit	2,a
	jr	z,select_standing
	ld	hl,#state_flags_a
	set	3,(hl)
	res	6,a
	ldh	(state_flags_c),a
	ld	a,#0x40
	ld	(actor_accel_y),a
	ld	a,(actor_move_dir)
	ld	(frame_flags),a		; the previous frame's request
	jp	actor_vertical_step
; On the ground (4726), A = this frame's request: no vertical step this frame.
select_ground:
	ld	(actor_move_dir),a
	ldh	(frame_flags),a
	jr	actor_frame_tail
; In the air (472D), A = this frame's request: the rise profile while it lasts, then the fall.
select_air:
	ld	hl,#state_flags_c
	res	6,(hl)
	ld	(actor_move_dir),a
	ldh	(frame_flags),a
	ld	a,(actor_vcurve_index)
	cp	#0x16
	jp	nc,actor_vertical_step
	ld	e,a
	inc	a
	ld	(actor_vcurve_index),a
	cp	#0x16
	jr	nc,air_rise_over
	ld	d,#0
	ld	hl,#rise_speed_table
	add	hl,de
	add	hl,de
	ld	a,(hl+)
	ld	(actor_speed_y),a
	ld	a,(hl)
	ld	(actor_speed_y+1),a
	jp	actor_vertical_move
air_rise_over:
	call	actor_jump_start	; the rise ends: FF.D8h and the gravity
	jp	actor_vertical_step
; No rebound: this frame's request, then standing or in the air.
select_standing:
	ldh	a,(joypad_pressed)
	swap	a
	and	#0x03
	ld	b,a
	ldh	a,(state_flags_a)
	bit	STATE_A_AIRBORNE_BIT,a
	ld	a,b
	jr	z,select_ground
	jr	select_air
; Open: never executed.

	.org 0x14778
; func_01_4778: the skip with a saved request: frame_flags = actor_move_dir, state_flags_b bit 1 cleared.
state_machine_skip::
func_01_4778::
	ld	a,(actor_move_dir)
	ldh	(frame_flags),a
	ldh	a,(state_flags_b)
	res	1,a
	ldh	(state_flags_b),a

; ---- Frame tail (4783) ----
; The hold count's reads in their 3-byte form put the fall set-up's call at 47B2, and the FF91 read the jump
; back into the main loop at 481D.
actor_frame_tail::
func_01_4783::
	ld	a,(state_flags_b)
	bit	STATE_B_CAPTURING_BIT,a
	jr	z,tail_mode_1
	ld	hl,#capture_hold_count
	inc	(hl)
	ld	a,(hl)
	cp	#0x1f
	jr	c,tail_mode_1
	ld	a,(state_flags_e)
	bit	7,a
	jr	nz,tail_mode_1
	ld	a,(joypad_pressed)
	bit	1,a
	jr	nz,tail_mode_1
	ld	hl,#state_flags_b
	set	2,(hl)			; the capture released
	ld	a,#0xff
	call	request_sound_effect
tail_mode_1:
	ld	a,(actor_action)
	cp	#1
	jr	nz,tail_mode_6
	call	actor_fall_start	; 47B2
	ld	hl,#state_flags_c
	res	STATE_C_RECOIL_BIT,(hl)
	xor	a
	ld	(actor_action),a
tail_mode_6:
	ld	a,(actor_action)
	cp	#6
	jr	nz,tail_control
	ldh	a,(state_flags_b)
	bit	6,a
	jr	nz,tail_control
	or	#0x80
	and	#0x98
	ldh	(state_flags_b),a
	ldh	a,(state_flags_d)
	or	#0x02
	ldh	(state_flags_d),a
	ldh	a,(state_flags_a)
	and	#0x37
	ldh	(state_flags_a),a
	xor	a
	ld	(actor_speed_y_max),a
	ld	a,#0xcc
	ld	(actor_speed_y_max+1),a
	xor	a
	ld	(actor_speed_max),a
	ld	a,#0xc0
	ld	(actor_speed_max+1),a
	ld	a,#0x16
	ld	(actor_accel),a
	ld	a,#0x09
	ld	(actor_decel),a
	ld	a,#0x02
	ld	(actor_action),a
tail_control:
	call	actor_motion_step	; 47FE
	call	actor_select_appearance
	ld	a,(video_request_flags)
	bit	VIDEO_VIEW_FOLLOW_BIT,a
	call	nz,view_follow		; the view recentres
	ld	a,(actor_timer_b)
	ld	hl,#actor_timer_b+1
	or	(hl)
	jr	z,tail_done
	ld	a,(vblank_counter)
	and	#0x07
	call	z,effect_at_actor	; the power sparkle every eighth frame
tail_done:
	jp	main_loop_second_half		; 481D
