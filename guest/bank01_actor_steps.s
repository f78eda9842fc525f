; Bank 1: the controlled actor's horizontal steps with wall collision (4000-42BB). Each step turns actor_speed
; into this frame's whole pixels through the sub-pixel accumulator, looks ahead for a wall in the two cells at
; the actor's head and feet height, stops the actor at a wall (with a bump when it ran into it fast enough),
; and splits the move between probe_point x and the view: past a scroll line the view takes the rest (carry set
; on return, the caller scrolls). Called by the motion step 0:0917 and the scripted walk with bank 1 mapped.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"


	.area _BANK01_ACTOR_STEPS (ABS)

	.org 0x14000
; func_01_4000: the rightward step. Out: carry set when the view scrolls right by view_step_x; A, BC, DE, HL
; changed. probe_point x moves by actor_step_x; at x 98h the actor stops at the screen's right edge.
actor_step_right::
func_01_4000::
	ldh	a,(state_flags_b)
	bit	6,a
	call	z,actor_fall_start	; every step from rest starts as a fall
	ld	a,(probe_point)
	cp	#0x98
	jr	c,right_pixels
	call	actor_stop
	ld	hl,#state_flags_a
	res	4,(hl)
	xor	a
	ld	(view_step_x),a
	ret
right_pixels:
	ld	a,(actor_speed)
	ld	e,a
	ld	a,(actor_speed+1)
	ld	b,a
	ld	a,(actor_subpixel)
	add	a,b
	ld	(actor_subpixel),a
	jr	nc,right_whole
	inc	e
right_whole:
	ld	a,e
	and	a
	ret	z			; no whole pixel this frame
	ld	(actor_step_x),a
	ldh	a,(fade_control)
	bit	5,a
	jp	nz,right_split		; collision off
; The wall probe: the step's pixels and one more are scanned from x + 13 for a cell boundary; D counts the
; pixels up to it.
	inc	e
	ld	a,(probe_point)
	add	a,#0x0d
	ld	(probe_test_point),a
	call	probe_map_x		; HL = the map pixel x ahead
	ld	d,#0
right_scan:
	ld	a,l
	call	low_nibble_test
	jr	z,right_boundary
	inc	hl
	inc	d
	dec	e
	jr	nz,right_scan
	jp	right_split
; Open: 4056-405E, never executed.

	.org 0x1405f
right_boundary:
	call	pixels_to_cells		; BC = HL >> 4
	ld	a,c
	ld	(probe_test_point),a	; the cell column entered
	ld	a,(probe_point+1)
	sub	a,#0x10
	ld	(probe_test_point+1),a
	call	cell_attr_at_column
	cp	#2
	jr	c,right_upper_open	; 0, 1
	cp	#6
	jr	z,right_upper_open
	cp	#9
	jr	z,right_upper_open
	cp	#8
	jr	z,right_wall
	call	probe_head_inside	; head inside the cell: a wall (see func_1248)
	jr	c,right_wall
right_upper_open:
	ld	a,(probe_point+1)
	dec	a
	ld	(probe_test_point+1),a
	call	cell_attr_at_column
	cp	#2
	jr	c,right_split
	cp	#6
	jr	z,right_split
	cp	#9
	jr	z,right_split
	cp	#8
	jr	z,right_wall
	call	probe_below_row_top	; feet inside the cell: a wall (see func_1257)
	jr	nc,right_split
right_wall:
	ldh	a,(state_flags_b)
	bit	6,a
	jr	nz,right_wall_stop	; inside an area: no bump
	call	actor_rebound_clear
	ldh	a,(state_flags_c)
	and	#0x0c
	jr	nz,right_wall_stop
	ld	a,(actor_speed)
	and	a
	jr	nz,right_bump
	ld	a,(actor_speed+1)
	cp	#0x82
	jr	c,right_wall_stop
right_bump:
	ld	hl,#state_flags_a
	res	4,(hl)
	ld	a,(state_flags_c)
	and	#0xf0
	or	#0x82
	ld	(state_flags_c),a
	push	de
	call	bump_effect		; 40D1
	pop	de
right_wall_stop:
	call	actor_stop
	ld	a,#0xff
	ld	(actor_subpixel),a
	ld	a,d
	ld	(actor_step_x),a	; up to the wall
; The split: the scroll line is 4Ch while the view can scroll right, else the screen's edge 98h.
right_split:
	ld	c,#0x98
	ldh	a,(fade_control)
	and	#0x30
	jr	nz,right_line
	ldh	a,(state_flags_e)
	bit	STATE_E_WALK_BIT,a
	jr	nz,right_line
	ldh	a,(video_request_flags)
	bit	VIDEO_VIEW_FOLLOW_BIT,a
	jr	nz,right_line
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	nz,right_line_scroll	; a wrapping room never ends
	ld	a,(view_col_limit)
	inc	a
	ld	b,a
	ld	a,(view_origin)
	cp	b
	jr	z,right_line		; the view at the map's right end
right_line_scroll:
	ld	c,#0x4c
right_line:
	ld	a,(actor_step_x)
	ld	b,a
	ld	a,(probe_point)
	add	a,b
	cp	#0x98
	jr	nc,right_limit
	cp	c
	jr	z,right_free
	jr	nc,right_scroll
right_free:
	call	probe_move_right
	xor	a
	ld	(view_step_x),a
	ret
right_scroll:
	sub	a,c
	ld	(view_step_x),a		; the pixels beyond the line
	ld	c,a
	ld	a,b
	sub	a,c
	ld	(actor_step_x),a
	call	probe_move_right	; onto the line
	scf
	ret
; Open: 4125-414A, never executed.

	.org 0x1414b
right_limit:
	ldh	a,(state_flags_c)
	and	#0x0c
	jr	nz,right_limit_stop
	ld	a,(actor_speed)
	and	a
	jr	nz,right_limit_bump
	ld	a,(actor_speed+1)
	cp	#0x82
	jr	c,right_limit_stop
right_limit_bump:
	ldh	a,(state_flags_c)
	and	#0xf0
	or	#0x82
	ldh	(state_flags_c),a
	call	bump_effect		; 4166
	ldh	a,(state_flags_a)
	res	4,a
	ldh	(state_flags_a),a	; the RMW through A ends the step at 417B
right_limit_stop:
	call	actor_stop
	ld	a,#0x98
	ld	(probe_point),a
	xor	a
	ld	(view_step_x),a
	ret

	.org 0x1417c
; func_01_417c: the leftward step, the mirror of the rightward one: the probe from x + 3 one cell further
; left, the scroll line 44h (08h at the map's left edge), the step's pixels kept in view_step_x. Out: carry
; set when the caller's func_110b scrolls the view left by view_step_x - actor_step_x; A, BC, DE, HL changed.
actor_step_left::
func_01_417c::
	xor	a
	ld	(view_step_x),a
	ldh	a,(state_flags_b)
	bit	6,a
	call	z,actor_fall_start
	ld	a,(probe_point)
	cp	#0x08
	jp	z,actor_stop		; at the screen's left edge
	ld	a,(actor_speed)
	ld	e,a
	ld	a,(actor_speed+1)
	ld	b,a
	ld	a,(actor_subpixel)
	sub	a,b
	ld	(actor_subpixel),a
	jr	nc,left_whole
	inc	e
left_whole:
	ld	a,e
	ld	(view_step_x),a
	and	a
	ret	z
	ldh	a,(fade_control)
	bit	5,a
	jp	nz,left_split
	inc	e
	ld	a,(probe_point)
	add	a,#3
	ld	(probe_test_point),a
	call	probe_map_x
	ld	bc,#0x0010
	call	subtract_bc_from_hl		; HL -= 10h: the cell left of the foot
	ld	d,#0
left_scan:
	ld	a,l
	call	low_nibble_test
	jr	z,left_boundary
	dec	hl
	inc	d
	dec	e
	jr	nz,left_scan
	jp	left_split
; Open: 41CF-41DB, never executed.

	.org 0x141dc
left_boundary:
	call	pixels_to_cells
	ld	a,c
	ld	(probe_test_point),a
	ld	a,(probe_point+1)
	sub	a,#0x10
	ld	(probe_test_point+1),a
	call	cell_attr_at_column
	cp	#2
	jr	c,left_upper_open
	cp	#6
	jr	z,left_upper_open
	cp	#9
	jr	z,left_upper_open
	cp	#7
	jr	z,left_wall
	call	probe_head_inside
	jr	c,left_wall
left_upper_open:
	ld	a,(probe_point+1)
	dec	a
	ld	(probe_test_point+1),a
	call	cell_attr_at_column
	cp	#2
	jr	c,left_split
	cp	#6
	jr	z,left_split
	cp	#9
	jr	z,left_split
	cp	#8
	jr	z,left_wall
; The feet's cell gets the feet test, as on the rightward step: with the head's half test neither probe saw a
; wall while the feet were in the lower half of their cell, and the actor walked into it.
	call	probe_below_row_top
	jr	nc,left_split
left_wall:
	ldh	a,(state_flags_b)
	bit	6,a
	jr	nz,left_wall_stop
	call	actor_rebound_clear
	ldh	a,(state_flags_c)
	and	#0x0c
	jr	nz,left_wall_stop
	ld	a,(actor_speed)
	cp	#1
	jr	nz,left_wall_stop
	ldh	a,(state_flags_c)
	and	#0xf0
	or	#0x83
	ldh	(state_flags_c),a
	push	de
	call	bump_effect		; 4241
	pop	de
left_wall_stop:
	call	actor_stop
	xor	a
	ld	(actor_subpixel),a
	ld	a,d
	ld	(view_step_x),a
left_split:
	ld	a,(view_step_x)
	ld	b,a
	ld	c,#0x08
	ldh	a,(fade_control)
	and	#0x30
	jr	nz,left_line
	ldh	a,(state_flags_e)
	bit	STATE_E_WALK_BIT,a
	jr	nz,left_line
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	nz,left_line_scroll
	ld	a,(view_origin)
	cp	#1
	jr	nz,left_line_scroll
	ld	a,(scroll_x)
	and	#0x0f
	jr	z,left_line		; the map's left edge in view
left_line_scroll:
	ld	c,#0x44
left_line:
	ld	a,(probe_point)
	sub	a,c
	ld	(actor_step_x),a
	cp	b
	jr	nc,left_free
	call	probe_move_left		; onto the line; the view takes the rest
	scf
	ret
left_free:
	ld	a,b
	ld	(actor_step_x),a
	call	probe_move_left
	cp	#0x08
	jr	z,actor_step_left_edge
	and	a
	ret

	.org 0x142a1
; func_01_42a1: the actor at the screen's left edge: a bump when it arrived fast, then the stop. Also entered
; by a jump from func_110b. Out: A = 0, carry clear. The state_flags_c reads in their 3-byte form put the
; bump's call at 42B7, and the stop as a tail jump leaves its operand 08h at 42BC for the state machine's
; block to start on.
actor_step_left_edge::
func_01_42a1::
	ld	a,(state_flags_c)
	and	#0x0c
	jr	nz,left_edge_stop
	ld	a,(actor_speed)
	and	a
	jr	z,left_edge_stop
	ld	a,(state_flags_c)
	and	#0xf0
	or	#0x83
	ldh	(state_flags_c),a
	call	bump_effect		; 42B7
left_edge_stop:
	jp	actor_stop		; 42BA
	.db	0x00, 0x00		; 42BD-42BE: never executed
