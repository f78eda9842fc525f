; Bank 0, merged block: the controlled actor's motion step (088D-08B0, 08DC-1045) and its special state
; (3768-37A6). Once a frame the bank-1 state machine calls the step (func_0917) with bank 1 mapped: it moves the
; actor horizontally through the bank-1 steps and the view scrolls, then runs the rising phase (a ceiling test
; over the cells above the head, the split between the actor's own rise and the view's upward scroll) or the
; falling phase (the ground test under the feet, touchdown, bounce, drop through a platform) and its downward
; step with the vertical scroll. The step works on probe_point (the actor's feet in view pixels) and the view;
; the animation step that follows copies probe_point into slot 0. The phases return to the state machine
; themselves, or through the contact damage of bank 1, which the rising and falling phases enter by jumps.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_MERGED_ACTOR (ABS)

	.org 0x088d
; func_088d: coasting, entered by jumps from func_0917 with no direction to accelerate in: one decay step,
; then the step in the direction of the motion by the speed that is left (0 after a stop) and the view's share
; of it. Rightward it goes on with the automatic scroll test of func_0917, leftward with the hand-over to the
; vertical phase. The step's carry skips the scroll by a JP NC over the call (the calls of the steps at 0898
; and 08A7 and of the scrolls at 089E and 08AD keep these places).
actor_coast::
func_088d::
	ld	hl,#state_flags_a
	bit	5,(hl)
	jp	nz,coast_left
	call	actor_speed_decay
	call	actor_step_right		; 0898
	jp	nc,coast_right_done
	call	view_scroll_right		; 089E
coast_right_done:
	jp	motion_right_done
coast_left:
	call	actor_speed_decay
	call	actor_step_left		; 08A7
	jp	nc,coast_left_done
	call	view_scroll_left		; 08AD
coast_left_done:
	jp	motion_left_done	; 08B0

	.org 0x08dc
; func_08dc: puts a resting actor into the falling state: nothing while state_flags_b bit 7 (special state),
; state_flags_c bit 2 or state_flags_a bit 7 (airborne) is set; otherwise state_flags_a |= 81h (airborne, one
; pixel), state_flags_c &= B3h, D065 = 16h (no powered rise), D064 = 0, vertical speed 00.00h, maximum falling
; speed 02.00h, frame_flags |= 18h (falling, moved). Out: A, F changed; BC, DE, HL preserved. The three
; tests read with the 3-byte loads, which keeps the routine at 08DC-0916.
actor_fall_start::
func_08dc::
	ld	a,(state_flags_b)
	bit	7,a
	ret	nz
	ld	a,(state_flags_c)
	bit	2,a
	ret	nz
	ld	a,(state_flags_a)
	bit	STATE_A_AIRBORNE_BIT,a
	ret	nz
	or	#0x81
	ldh	(state_flags_a),a
	ldh	a,(state_flags_c)
	and	#0xb3
	ldh	(state_flags_c),a
	ld	a,#0x16
	ld	(actor_vcurve_index),a
	xor	a
	ld	(stroke_step),a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	a,#0x02
	ld	(actor_speed_y_max),a
	xor	a
	ld	(actor_speed_y_max+1),a
	ldh	a,(frame_flags)
	or	#0x18
	ldh	(frame_flags),a
	ret				; 0916

; func_0917: the actor's motion step. In: bank 1 mapped; frame_flags bits 0-1 this frame's Right and Left
; requests, state_flags_a bits 0-2 and frame_flags bits 2-3 this frame's vertical pixels and direction. With
; map collision on and the actor moving, no request coasts and a request against the motion alone reverses
; (the request dropped, a speed of 01.00h or more cut to 00.80h, then coasting); otherwise each request still
; set accelerates and steps, right first. Then the rising phase (frame_flags bit 2) or the falling phase.
; Out: whatever the phase that returns leaves; all registers may change.
actor_motion_step::
func_0917::
	ldh	a,(fade_control)
	bit	5,a
	jr	nz,motion_accelerate	; collision off: requests only
	ldh	a,(state_flags_a)
	bit	4,a
	jr	z,motion_accelerate	; at rest
	ldh	a,(frame_flags)
	and	#0x03
	jp	z,actor_coast		; nothing held
	ld	b,a
	ldh	a,(state_flags_a)
	bit	5,a
	jr	z,motion_moving_right
	bit	1,b
	jr	nz,motion_accelerate	; Left held while moving left
	ld	hl,#frame_flags
	res	0,(hl)			; Right alone: reversal
	jr	motion_reverse
motion_moving_right:
	bit	0,b
	jr	nz,motion_accelerate	; Right held while moving right
	ld	hl,#frame_flags
	res	1,(hl)			; Left alone: reversal
motion_reverse:
	ld	a,(actor_speed)
	and	a
	jp	z,actor_coast
	xor	a
	ld	(actor_speed),a
	ld	a,#0x80
	ld	(actor_speed+1),a
	jp	actor_coast
; Open: 094B-0979, never executed.

	.org 0x097a
motion_accelerate:
	ldh	a,(frame_flags)
	bit	0,a
	jp	z,motion_auto_scroll
	call	actor_speed_step
	ldh	a,(state_flags_a)
	set	4,a
	ldh	(state_flags_a),a
	call	actor_step_right		; 098A
	call	c,view_scroll_right		; 098D
motion_right_done:
	ldh	a,(frame_flags)
	set	4,a
	res	0,a
	ldh	(frame_flags),a
; The automatic scroll (0998-09BF): in the special state with map collision off, rooms 7 of levels 2 and 4
; scroll one pixel right every frame.
motion_auto_scroll:
	ldh	a,(state_flags_f)
	bit	6,a
	jr	z,motion_left
	ldh	a,(fade_control)
	bit	5,a
	jr	z,motion_left
	ld	a,(level_index)
	cp	#2
	jr	z,motion_auto_room
	cp	#4
	jr	nz,motion_left
motion_auto_room:
	ld	a,(room_index)
	cp	#7
	jr	nz,motion_left
	ld	a,(state_flags_c)
	and	#0xf3
	ldh	(state_flags_c),a
	call	view_scroll_right_pixel	; 09BD, the last byte at 09BF
motion_left:
	ldh	a,(frame_flags)
	bit	1,a
	jp	z,motion_vertical
	call	actor_speed_step
	ldh	a,(state_flags_a)
	set	4,a
	ldh	(state_flags_a),a
	call	actor_step_left		; 09D0
	call	c,view_scroll_left		; 09D3
motion_left_done:
	ldh	a,(frame_flags)
	set	4,a
	res	1,a
	ldh	(frame_flags),a
motion_vertical:			; 09DE
	ldh	a,(frame_flags)
	bit	2,a
	jp	z,actor_fall_phase

; ---- Rising phase (09E5-0C84) ----
; Registers: D = pixels the feet can rise before they reach the top of their cell row; B, C = the attributes
; at the left and right head points (x + 3, x + 12, two cell rows above that row top).
rise_phase:
	ld	hl,#state_flags_d
	res	7,(hl)
	ldh	a,(fade_control)
	bit	5,a
	jp	nz,rise_free		; collision off
	ld	a,(probe_point+1)
	ld	(probe_test_point+1),a
	call	probe_map_y		; HL = the feet's map pixel row
	ld	d,#0
	ldh	a,(state_flags_a)
	and	#0x07
	jp	z,rise_free
	ld	e,a
rise_row_top:
	ld	a,l
	call	low_nibble_test
	jr	z,rise_ceiling_test	; on a cell-row top after D pixels
	dec	hl
	inc	d
	dec	e
	jr	nz,rise_row_top
	jp	rise_free		; the rise stays inside the cell row
rise_ceiling_test:
	call	pixels_to_cells		; BC = HL >> 4
	ld	a,c
	sub	a,#2
	ld	(probe_test_point+1),a
	ld	a,(probe_point)
	add	a,#3
	ld	(probe_test_point),a
	call	cell_attr_at_row
	ld	b,a
	ld	c,#0
	cp	#2
	jr	c,rise_right_head	; 0, 1
	cp	#6
	jr	z,rise_right_head
	cp	#7
	jr	nz,rise_resolve
	ld	hl,#state_flags_d
	set	6,(hl)
rise_right_head:
	ld	a,(probe_point)
	add	a,#0x0c
	ld	(probe_test_point),a
	call	cell_attr_at_row
	ld	c,a
	cp	#2
	jp	c,rise_free		; 0, 1
	cp	#6
	jp	z,rise_free
	cp	#7
	jr	nz,rise_resolve
	ld	hl,#state_flags_d
	set	6,(hl)
; The resolution of a blocked head: near the screen top a ceiling, while the actor cannot be hurt a bump,
; else by the two attributes.
rise_resolve:
	ld	a,(probe_point+1)
	cp	#0x11
	jr	c,rise_ceiling
	ld	a,(hit_cooldown)
	ld	hl,#actor_timer_b
	or	(hl)
	inc	hl
	or	(hl)
	jr	nz,rise_head_bump
	ld	a,b
	and	a
	jr	z,rise_by_right
	cp	#7
	jr	z,rise_by_right
	cp	#8
	jr	z,rise_hurt
	jr	rise_ceiling
rise_by_right:
	ld	a,c
	cp	#7
	jp	z,rise_free
	cp	#8
	jr	z,rise_hurt
rise_ceiling:
	ldh	a,(state_flags_b)
	bit	6,a
	jr	nz,rise_stop		; inside an area: no bump
rise_head_bump:
	push	de
	call	actor_head_bump
	pop	de
	jr	rise_stop
; Open: 0A8D-0A92, never executed.

	.org 0x0a93
; A hurting ceiling: the contact damage knocks the actor down from the next frame on; this frame's rise
; still runs. Refused (carry), it is an ordinary stop.
rise_hurt:
	push	bc
	push	de
	call	contact_damage_down		; 0A95
	pop	de
	pop	bc
	jr	nc,rise_free
rise_stop:
	ld	a,#0x16
	ld	(actor_vcurve_index),a
	xor	a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	a,d			; up to the cell-row top
	jr	rise_amount
rise_free:
	ldh	a,(state_flags_a)
	and	#0x07			; the whole rise
rise_amount:
	ld	(view_step_y),a
; The threshold line: 10h with the view locked or showing the map's top, else 4Ch. Above it the actor rises
; by itself; crossing it the view takes the rest.
	ld	c,#0x10
	ldh	a,(fade_control)
	bit	FADE_NO_SCROLL_BIT,a
	jr	nz,rise_split
	ld	a,(view_origin+1)
	cp	#1
	jr	nz,rise_line_low
	ld	a,(scroll_y)
	and	#0x0f
	jr	z,rise_split
rise_line_low:
	ld	c,#0x4c
rise_split:
	ld	a,(view_step_y)
	ld	b,a
	ld	a,(probe_point+1)
	sub	a,c
	cp	b
	jr	c,rise_to_line
	ld	a,b
	ld	(actor_step_y),a
	call	probe_move_up
	cp	#0x08
	jp	nz,rise_moved
	call	actor_head_bump		; at the screen's top line
	jp	c,rise_moved
	jr	rise_bump_stop
rise_to_line:
	ld	(actor_step_y),a
	call	probe_move_up		; probe y = the line
	ldh	a,(fade_control)
	bit	FADE_NO_SCROLL_BIT,a
	jp	nz,rise_moved		; view locked: the rest is dropped
	ld	a,(actor_step_y)
	ld	b,a
	ld	a,(view_step_y)
	sub	a,b
	jp	z,rise_moved
	ld	(view_step_y),a
	ld	e,a			; E = r, the view's pixels
	ld	a,(scroll_y)
	and	#0x0f			; k: pixels up to the view's cell-row top
	cp	e
	jp	nc,rise_scroll
	ld	d,a
	ld	a,e
	sub	a,d
	ld	d,a			; D = r - k, the pixels beyond that top
	ld	a,(view_origin+1)
	cp	#1
	jr	nz,rise_new_row
; The map's top row is in view: the view scrolls only up to it and the actor rises by the rest.
	ld	a,(probe_point+1)
	cp	#0x10
	jr	nz,rise_map_top
	call	actor_head_bump
	jp	c,rise_moved
rise_bump_stop:
	ld	a,#0x16
	ld	(actor_vcurve_index),a
	xor	a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	jp	rise_moved
rise_map_top:
	ld	a,e
	sub	a,d
	ld	(view_step_y),a
	ld	a,d
	ld	(actor_step_y),a
	call	probe_move_up
	jp	rise_scroll
; Open: 0B27-0B72, never executed.

	.org 0x0b73
; A new map row comes into view above: queued at the view's left column unless a list still waits for the
; VBlank flush, which leaves the phase for this frame.
rise_new_row:
	ldh	a,(frame_flags)
	bit	FRAME_BLOCK_LIST_BIT,a
	jp	nz,actor_fall_phase
	ld	a,(scroll_y)
	sub	a,#0x10
	ld	(redraw_pos+1),a
	ld	a,(scroll_x)
	and	#0xf0
	ld	(redraw_pos),a
	ld	a,(view_origin+1)
	sub	a,#2
	ld	e,a
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = map_width x (view row - 2)
	ld	hl,#map_buffer
	add	hl,bc
	ld	a,(view_origin)
	dec	a
	ld	c,a
	ld	b,#0
	add	hl,bc
	call	queue_map_row
	ld	hl,#view_origin+1
	dec	(hl)
	ld	hl,#frame_flags
	set	FRAME_BLOCK_LIST_BIT,(hl)			; block list ready
rise_scroll:
	ld	a,(view_step_y)
	ld	b,a
	ld	a,(scroll_y)
	sub	a,b
	ld	(scroll_y),a
rise_moved:
	ldh	a,(frame_flags)
	or	#0x10
	and	#0xfb
	ldh	(frame_flags),a
; The middle test: after an attribute-7 cell above the head, the cell at (x + 8, y - 8) hurts with 7.
	ldh	a,(state_flags_d)
	bit	6,a
	jr	z,rise_area_test
	ld	a,(hit_cooldown)
	ld	hl,#actor_timer_b
	or	(hl)
	inc	hl
	or	(hl)
	jr	nz,rise_area_test
	ld	a,(probe_point+1)
	add	a,#0x18
	call	probe_attr_above
	cp	#7
	jp	z,contact_damage_down		; 0BDD
; The area test: inside an attribute-6 area, the cell just above the feet no longer of attribute 6 means the
; actor has risen out of it.
rise_area_test:
	ld	a,(state_flags_b)
	bit	6,a
	jp	z,actor_fall_phase
	ld	a,(probe_point+1)
	cp	#0x71
	jp	nc,actor_fall_phase
	dec	a
	call	probe_attr_at
	cp	#6
	jp	z,actor_fall_phase
	ld	a,(state_flags_c)
	and	#0x3c
	ldh	(state_flags_c),a
	ld	hl,#obj_flags_a
	res	OBJ_A_BEHIND_BIT,(hl)
	ld	a,(state_flags_b)
	and	#0x9c
	ldh	(state_flags_b),a
	ldh	a,(state_flags_f)
	bit	6,a
	jp	nz,rise_special_state	; 0C10
	ldh	a,(state_flags_b)
	bit	7,a
	jr	z,rise_normal_set
	bit	2,a
	jr	z,rise_slow_set
rise_normal_set:
	ld	a,#0x02
	ld	(actor_speed_y_max),a
	xor	a
	ld	(actor_speed_y_max+1),a
	ld	a,#0x01
	ld	(actor_speed_max),a
	ld	a,#0x33
	ld	(actor_speed_max+1),a
	ld	hl,#fade_control
	res	3,(hl)
	ld	hl,#state_flags_c
	res	6,(hl)
	ldh	a,(state_flags_a)
	or	#0x80
	and	#0xbf
	or	#0x08
	ldh	(state_flags_a),a
	xor	a
	ld	(actor_vcurve_index),a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ldh	a,(state_flags_b)
	bit	7,a
	jr	z,rise_set_done
	ld	a,#0x16
	ld	(actor_vcurve_index),a
rise_set_done:
	jp	0x193a			; the composer's RET: the return joins the actor to the object routines
rise_slow_set:
	ld	hl,#state_flags_a
	res	6,(hl)
	xor	a
	ld	(actor_speed_y_max),a
	ld	a,#0xcc
	ld	(actor_speed_y_max+1),a
	xor	a
	ld	(actor_speed_max),a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	(actor_vcurve_index),a
	jp	0x0916			; the fall set-up's RET: the return joins the fall set-up to the block
; Open: up to 0C81, never executed.

	.org 0x0c82
rise_special_state:
	jp	actor_special_state		; 0C82

; ---- Falling phase (0CAF-0F18) ----
; Registers: D = pixels from the feet down to the cell-row top that is tested; B, C = the attributes under the
; left and right foot (x + 3, x + 12).
	.org 0x0caf
actor_fall_phase::
func_0caf::
	ldh	a,(fade_control)
	bit	3,a
	jr	nz,fall_admitted	; a ground test was asked for
	ldh	a,(frame_flags)
	bit	3,a
	ret	z			; not falling this frame
fall_admitted:
	ld	hl,#state_flags_d
	res	6,(hl)
	ld	hl,#fade_control
	res	3,(hl)
	bit	5,(hl)
	jp	nz,fall_no_ground	; collision off
	ld	a,(probe_point+1)
	cp	#0x71
	jp	nc,fall_no_ground
	ld	(probe_test_point+1),a
	call	probe_map_y		; HL = the feet's map pixel row
	ld	d,#0
	ldh	a,(state_flags_a)
	and	#0x07
	jr	z,fall_feet		; no step: the row the feet are in
	inc	a
	ld	e,a			; the step's rows and the one it ends on
fall_row_top:
	ld	a,l
	call	low_nibble_test
	jr	z,fall_feet
	inc	hl
	inc	d
	dec	e
	jr	nz,fall_row_top
	jp	fall_no_ground		; no cell-row top within the step
fall_feet:
	call	pixels_to_cells		; BC = HL >> 4
	ld	a,c
	ld	(probe_test_point+1),a
	ld	a,(probe_point)
	add	a,#3
	ld	(probe_test_point),a
	call	cell_attr_at_row
	ld	b,a
	cp	#2
	jr	c,fall_right_foot	; 0, 1
	cp	#8
	jr	nz,fall_left_area
	ld	hl,#state_flags_d
	set	7,(hl)
	jr	fall_right_foot
fall_left_area:
	cp	#6
	jr	nz,fall_ground
	call	actor_state_change	; B, C kept; D, E as a sound request leaves them
fall_right_foot:
	ld	a,(probe_point)
	add	a,#0x0c
	ld	(probe_test_point),a
	call	cell_attr_at_row
	ld	c,a
	and	a
	jr	nz,fall_right_solid
	ld	a,b
	cp	#1
	jr	z,fall_ground		; a platform's edge under the left foot
	jp	fall_no_ground
fall_right_solid:
	cp	#1
	jr	z,fall_ground
	cp	#8
	jr	nz,fall_right_area
	ld	hl,#state_flags_d
	set	7,(hl)
	jp	fall_no_ground
fall_right_area:
	cp	#6
	jr	nz,fall_ground
	call	actor_state_change
	jp	fall_no_ground
; Ground: attribute 7 under the foot that counts (the left one unless it is 0) hurts from below.
fall_ground:
	ld	a,(hit_cooldown)
	ld	hl,#actor_timer_b
	or	(hl)
	inc	hl
	or	(hl)
	jr	nz,fall_touchdown_kind
	ld	a,b
	and	a
	jr	nz,fall_hurt_test
	ld	a,c
fall_hurt_test:
	cp	#7
	jr	nz,fall_touchdown_kind
	jr	fall_hurt
; Open: 0D6B-0D71, never executed.

	.org 0x0d72
fall_hurt:
	push	bc
	push	de
	call	contact_damage_up		; 0D74
	pop	de
	pop	bc
	jp	c,fall_touch_b		; refused: an ordinary touchdown
	jp	fall_no_ground		; knocked up: no touchdown
; Open: 0D7F-0D9E, never executed.

	.org 0x0d9f
; The touchdown variants, by the rebound, the long-fall mark and the state bits.
fall_touchdown_kind:
	ldh	a,(state_flags_c)
	bit	2,a
	jr	z,fall_after_rebound
	ldh	a,(state_flags_b)
	and	#0x18
	jp	nz,fall_touch_a
	ld	hl,#state_flags_b
	set	2,(hl)
	jp	fall_touch_b
fall_after_rebound:
	bit	3,a
	jp	nz,fall_long
	ldh	a,(state_flags_d)
	bit	4,a
	jr	nz,fall_state_variant
	ldh	a,(joypad_pressed)
	bit	7,a
	jp	z,fall_ordinary		; Down not newly pressed
	ld	a,b
	cp	#2
	jr	c,fall_drop_right
	cp	#6
	jr	nz,fall_state_variant
fall_drop_right:
	ld	a,c
	cp	#2
	jr	c,fall_drop
	cp	#6
	jr	nz,fall_state_variant
; Down on open cells and platforms under both feet: the actor drops through, one pixel past the row top.
fall_drop:
	xor	a
	ld	(stroke_step),a
	ld	hl,#state_flags_d
	res	4,(hl)
	ldh	a,(state_flags_c)
	and	#0xe0
	or	#0x80
	ldh	(state_flags_c),a
	ld	hl,#state_flags_b
	res	1,(hl)
	ldh	a,(state_flags_a)
	set	STATE_A_AIRBORNE_BIT,a
	res	6,a
	ldh	(state_flags_a),a
	ld	a,d
	inc	a
	jp	fall_move
fall_state_variant:
	ldh	a,(state_flags_b)
	bit	STATE_B_HOLDING_BIT,a
	jr	nz,fall_state_holding
	and	#0x98
	jp	nz,fall_touch_b
	ldh	a,(state_flags_b)
	and	#0xf8
	ldh	(state_flags_b),a
	ldh	a,(state_flags_c)
	bit	3,a
	jp	nz,fall_touch_b
	ldh	a,(state_flags_f)
	and	#0x7e
	jp	nz,fall_touch_b
	ldh	a,(state_flags_c)
	and	#0x70
	or	#0x10
	ldh	(state_flags_c),a
	ldh	a,(state_flags_a)
	and	#0x70
	or	#0x40
	ldh	(state_flags_a),a
	xor	a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	jp	fall_touch_b
fall_state_holding:
	bit	7,a
	jr	z,fall_state_first
	ld	hl,#state_flags_c
	res	4,(hl)
	jp	fall_touch_b
fall_state_first:
	ldh	a,(state_flags_d)
	bit	4,a
	jp	nz,fall_touch_b
	set	4,a
	ldh	(state_flags_d),a
	xor	a
	ld	(level_flags),a
	push	de
	ld	a,#0x03
	call	request_sound_effect
	pop	de
	jp	fall_touch_b
; The ordinary touchdown: the A button counts as held at the next read; at a pixel or more per frame an
; impact with sound 5 and the puff.
fall_ordinary:
	ld	hl,#joypad_held
	set	0,(hl)
	ld	a,(actor_speed_y)
	and	a
	jp	z,fall_touch_b
	ldh	a,(state_flags_b)
	and	#0x70
	jp	nz,fall_touch_b
	xor	a
	ld	(actor_vcurve_index),a
	ldh	a,(state_flags_c)
	and	#0xe0
	or	#0x80
	ldh	(state_flags_c),a
	push	de
	call	bump_effect		; 0E79
	pop	de
	jp	fall_touch_b
; Open: 0E80-0E88, never executed.

	.org 0x0e89
; After the long-fall mark: a bounce at FD.00h, unless a state forbids it.
fall_long:
	res	3,a
	ldh	(state_flags_c),a
	ldh	a,(state_flags_b)
	and	#0xf8
	jr	nz,fall_touch_a
	ldh	a,(state_flags_f)
	bit	6,a
	jr	nz,fall_touch_a
	ldh	a,(state_flags_c)
	set	2,a
	res	6,a
	ldh	(state_flags_c),a
	ld	a,#0x02
	ld	(actor_speed_y_max),a
	xor	a
	ld	(actor_speed_y_max+1),a
	ld	a,#0xfd
	ld	(actor_speed_y),a
	xor	a
	ld	(actor_speed_y+1),a
	push	de
	ld	a,#0x1e
	call	request_sound_effect
	call	touchdown_effect	; 0EB9
	pop	de
	ldh	a,(state_flags_a)
	and	#0x3f
	ldh	(state_flags_a),a
	ld	a,d
	jr	fall_move
; Open: 0EC5-0EC8, never executed.

	.org 0x0ec9
fall_touch_a:
	ldh	a,(state_flags_c)
	and	#0x60
	ldh	(state_flags_c),a
fall_touch_b:
	ldh	a,(state_flags_a)
	res	STATE_A_AIRBORNE_BIT,a
	set	6,a
	ldh	(state_flags_a),a
	xor	a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	a,d			; onto the cell-row top
	jr	fall_move
; No ground: falling on by the whole step; the long-fall count runs unless a state stops it.
fall_no_ground:
	ld	hl,#state_flags_a
	set	3,(hl)
	ldh	a,(state_flags_b)
	and	#0xe0
	jr	nz,fall_on
	ldh	a,(state_flags_f)
	bit	6,a
	jr	nz,fall_on
	ldh	a,(state_flags_c)
	and	#0x0c
	jr	nz,fall_on
	ld	hl,#stroke_step
	inc	(hl)
	ld	a,(hl)
	cp	#0x1a
	jr	c,fall_on
	ldh	a,(state_flags_b)
	bit	STATE_B_HOLDING_BIT,a
	jr	nz,fall_on
	ld	hl,#state_flags_c
	set	3,(hl)
	call	fall_shot		; 0F0C
fall_on:
	ldh	a,(state_flags_a)
	set	STATE_A_AIRBORNE_BIT,a
	res	6,a
	ldh	(state_flags_a),a
	and	#0x07

; ---- Downward step and vertical view scroll (0F19-1045) ----
; In: A = s, the pixels to move down. Below the scroll line L the view takes the rest; at the map's bottom the
; line is the bottom line and the actor stands on it.
fall_move:				; 0F19
	ld	(actor_step_y),a
	ld	e,a
	ldh	a,(fade_control)
	bit	FADE_NO_SCROLL_BIT,a
	jr	nz,down_line_bottom
	ld	a,(map_height)
	sub	a,#7
	ld	b,a
	ld	a,(view_origin+1)
	cp	b
	jr	z,down_line_bottom
	ld	c,#0x54
	jr	down_line
down_line_bottom:
	ld	c,#0x90
	ldh	a,(state_flags_f)
	bit	6,a
	jr	z,down_line
	ld	c,#0x80
down_line:
	ld	a,(probe_point+1)
	add	a,e
	cp	c
	jr	z,down_own
	jr	nc,down_beyond
down_own:
	call	probe_move_down
	ld	a,(map_height)
	cp	#8
	jp	nz,down_finish
	ld	a,(probe_point+1)
	cp	#0x90
	jp	nc,down_bottom_stop
	jp	down_finish
down_beyond:
	sub	a,c
	ld	(view_step_y),a		; e = y' - L
	ld	d,a
	ld	a,e
	sub	a,d
	ld	(actor_step_y),a
	and	a
	call	nz,probe_move_down	; onto the line
	ld	a,(view_origin+1)
	ld	b,a
	ld	a,(map_height)
	sub	a,b
	cp	#8
	jp	c,down_bottom_stop	; the view cannot scroll further
; The view's new positions scroll_y + 1 .. scroll_y + e: the first on a cell-row boundary crosses into a new
; map row (E = k).
	ld	a,(scroll_y)
	ld	b,a
	ld	e,#0
down_try:
	inc	e
	ld	a,b
	add	a,e
	call	low_nibble_test
	jr	z,down_cross
	ld	a,e
	cp	d
	jr	nz,down_try
	ld	a,(probe_point+1)
	cp	#0x90
	jr	z,down_bottom_stop
	jr	down_scroll
down_cross:
	ld	a,(map_height)
	sub	a,#8
	ld	b,a
	ld	a,(view_origin+1)
	cp	b
	jr	c,down_queue
	jr	nz,down_bottom_stop
; The last crossing: the view scrolls up to the boundary and the actor takes the rest.
	ld	a,e
	ld	(view_step_y),a
	ld	a,d
	sub	a,e
	ld	(actor_step_y),a
	call	probe_move_down
	ld	hl,#view_origin+1
	inc	(hl)
	jr	down_scroll
down_queue:
	ldh	a,(frame_flags)
	bit	FRAME_BLOCK_LIST_BIT,a
	ret	nz			; a list still waits: this frame ends here
	ld	a,(scroll_y)
	and	#0x0f
	ld	b,a
	ld	a,#0x10
	sub	a,b
	and	#0x0f
	ld	b,a			; p, the pixels up to the boundary
	ld	a,(scroll_y)
	add	a,#0x80
	add	a,b
	ld	(redraw_pos+1),a
	ld	a,(scroll_x)
	and	#0xf0
	ld	(redraw_pos),a
	ld	a,(view_origin+1)
	add	a,#8
	ld	e,a
	ld	a,(map_width)
	ld	b,a
	call	multiply_b_by_e		; BC = map_width x (view row + 8)
	ld	hl,#map_buffer
	add	hl,bc
	ld	a,(view_origin)
	dec	a
	ld	c,a
	ld	b,#0
	add	hl,bc
	call	queue_map_row
	ld	hl,#frame_flags
	set	FRAME_BLOCK_LIST_BIT,(hl)			; block list ready
	ld	hl,#view_origin+1
	inc	(hl)
down_scroll:
	ld	a,(view_step_y)
	ld	b,a
	ld	a,(scroll_y)
	add	a,b
	ld	(scroll_y),a
	jr	down_finish
; Open: 0FFB-100C, never executed.

	.org 0x100d
down_bottom_stop:
	ldh	a,(state_flags_a)
	res	STATE_A_AIRBORNE_BIT,a
	set	6,a
	ldh	(state_flags_a),a
	ldh	a,(state_flags_c)
	and	#0x33
	ldh	(state_flags_c),a
	ldh	a,(frame_flags)
	and	#0xfc
	ldh	(frame_flags),a
down_finish:
	ldh	a,(frame_flags)
	set	4,a
	res	3,a
	ldh	(frame_flags),a
; After an attribute-8 cell under a foot, the cell at the actor's middle (y - 8) hurts with 8.
	ldh	a,(state_flags_d)
	bit	7,a
	ret	z
	ld	a,(hit_cooldown)
	ld	hl,#actor_timer_b
	or	(hl)
	inc	hl
	or	(hl)
	ret	nz
	ld	a,(probe_point+1)
	sub	a,#8
	call	probe_attr_at
	cp	#8
	ret	nz
	jp	contact_damage_up		; 1043

	.org 0x3768
; func_3768: the special state of the controlled actor: slot 0's palette flash (obj_flags_b bit 4), state_flags_f
; = 40h, state_flags_a bit 7 cleared, state_flags_c &= 63h, state_flags_b = 80h, state_flags_d = 0, and the
; special parameters (maximum falling and horizontal speed 01.33h, acceleration 16h, deceleration 09h).
; Out: A = 09h, HL = FF8D, Z set, carry clear; BC, DE preserved. The HRAM stores in their 3-byte form keep the
; routine at 3768-37A6.
actor_special_state::
func_3768::
	ld	hl,#obj_flags_b
	set	OBJ_B_FLASH_BIT,(hl)
	ld	a,#0x40
	ld	(state_flags_f),a
	ld	hl,#state_flags_a
	res	STATE_A_AIRBORNE_BIT,(hl)
	ld	a,(state_flags_c)
	and	#0x63
	ld	(state_flags_c),a
	ld	a,#0x80
	ld	(state_flags_b),a
	xor	a
	ld	(state_flags_d),a
	ld	a,#0x01
	ld	(actor_speed_y_max),a
	ld	a,#0x33
	ld	(actor_speed_y_max+1),a
	ld	a,#0x01
	ld	(actor_speed_max),a
	ld	a,#0x33
	ld	(actor_speed_max+1),a
	ld	a,#0x16
	ld	(actor_accel),a
	ld	a,#0x09
	ld	(actor_decel),a
	ret				; 37A6
