; Bank 0, merged block: the per-slot motion, despawn and drawing step (2B26-2CE4), the third pass of the object
; update. It moves a slot by its velocities (x, the horizontal wrap, then y), releases it when it has left the
; neighbourhood of the view, applies gravity and the floor test, turns its position into a screen position and
; draws its metasprite through the sprite composer, whose return ends the step.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_MERGED_MOTION (ABS)

	.org 0x2b26
; func_2b26: move_and_draw_slot. In: BC = slot (B = 0); any bank mapped (the composer maps its own and gives
; it back). With state_flags_d bit 2 set (pause) the slot neither moves, nor is released, nor gets gravity,
; and keeps its obj_flags_b bit 7 unless it is drawn. Out: all registers may change.
func_2b26::
	ldh	a,(state_flags_d)
	bit	STATE_D_SCRIPTS_HELD_BIT,a
	jp	nz,motion_screen_position
	ld	hl,#obj_flags_b
	add	hl,bc
	res	OBJ_B_DRAWN_BIT,(hl)			; not drawn yet in this frame
	ld	hl,#obj_flags_c
	add	hl,bc
	bit	OBJ_C_SUSPENDED_BIT,(hl)
	jr	nz,motion_despawn	; suspended: no motion
	call	pause_test
	jr	c,motion_despawn	; paused by the slot sweep
	ld	de,#obj_map_x
	ld	hl,#obj_speed_x
	call	move_axis
; Horizontal wrap, in a wrapping room for a slot in map coordinates: a pixel x at or past the room's width
; comes back by one width; one that went left past 0 (bit 15 set) goes on by one width. Once a frame.
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	z,motion_move_y
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	OBJ_A_MAP_COORDS_BIT,(hl)
	jr	z,motion_move_y
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	e,(hl)
	inc	hl
	ld	d,(hl)			; DE = pixel x
	ld	hl,#map_width_px
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a			; HL = the room's width
	ld	a,e
	sub	l
	ld	a,d
	sbc	a,h
	jr	c,motion_move_y		; inside the room
	bit	7,d
	jr	nz,motion_wrap_left
	ld	a,e
	sub	l
	ld	e,a
	ld	a,d
	sbc	a,h
	ld	d,a			; x - width
	jr	motion_wrap_store
motion_wrap_left:
	add	hl,de
	ld	d,h
	ld	e,l			; x + width
motion_wrap_store:
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
motion_move_y:
	ld	de,#obj_map_y
	ld	hl,#obj_speed_y
	call	move_axis
; Despawn tests on the new position (none while despawn_hold bit 0 is set); a release ends the step undrawn.
motion_despawn:
	ld	a,(despawn_hold)
	bit	0,a
	jr	nz,motion_gravity
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	OBJ_A_MAP_COORDS_BIT,(hl)
	jr	z,motion_despawn_screen
; A slot in map coordinates: its column c against the view's column v (none in a wrapping room): released
; when c > v + 14 or, with v >= 6, c < v - 6; its row r against the view's row w: r > w + 12 or, with
; w >= 6, r < w - 6. Cells are 16 pixels: the column is bits 4-11 of the pixel coordinate.
	ldh	a,(video_request_flags)
	bit	VIDEO_ROOM_WRAPS_BIT,a
	jr	nz,motion_despawn_rows
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	e,h			; the cell
	ld	a,(view_origin)
	ld	d,a
	add	a,#14
	cp	e
	jp	c,release_slot		; beyond the far edge
	ld	a,d
	sub	#6
	jr	c,motion_near_x	; no near limit while the view is within 6 cells of the map's edge
	ld	d,a
	ld	a,e
	cp	d
	jp	c,release_slot
motion_near_x:
motion_despawn_rows:
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	add	hl,hl
	add	hl,hl
	add	hl,hl
	add	hl,hl
	ld	e,h			; the cell
	ld	a,(view_origin+1)
	ld	d,a
	add	a,#12
	cp	e
	jp	c,release_slot		; beyond the far edge
	ld	a,d
	sub	#6
	jr	c,motion_near_y	; no near limit while the view is within 6 cells of the map's edge
	ld	d,a
	ld	a,e
	cp	d
	jp	c,release_slot
motion_near_y:
	jr	motion_gravity
; A slot in screen coordinates: released when its x byte is A8h or more or its y byte reaches 90h (AAh
; after a level load with an entry number).
motion_despawn_screen:
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl)
	cp	#0xa8
	jp	nc,release_slot
	ld	a,(level_entry)
	and	a
	ld	d,#0x90
	jr	z,motion_despawn_y
	ld	d,#0xaa
motion_despawn_y:
	ld	hl,#obj_map_y+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl)
	cp	d
	jp	nc,release_slot
; Gravity and the floor test, from obj_flags_a read once; they run in frames without motion too.
motion_gravity:
	ld	hl,#obj_flags_a
	add	hl,bc
	ld	a,(hl)
	push	af
	bit	5,a
	call	nz,gravity_step
	pop	af
	bit	3,a
	jr	z,motion_screen_position
	call	cell_attr_under_slot		; A = the attribute of the cell under the slot
	and	a
	jr	z,motion_screen_position
	cp	#6
	jr	nz,motion_floor_solid
	ld	de,#0x0066		; sinks on slowly, behind the background
	ld	hl,#obj_speed_y
	call	store_slot_word
	ld	de,#0x0000
	ld	hl,#obj_speed_x
	call	store_slot_word
	ld	hl,#obj_flags_a
	add	hl,bc
	set	OBJ_A_BEHIND_BIT,(hl)
	jr	motion_screen_position
motion_floor_solid:
	ld	de,#0x0000
	ld	hl,#obj_speed_y
	call	store_slot_word
	ld	hl,#obj_flags_c
	add	hl,bc
	set	OBJ_C_ON_FLOOR_BIT,(hl)
; The screen position (B = obj_x, C = obj_y from here on, DE = the slot): a world slot off screen is not
; drawn.
motion_screen_position:
	ld	d,b
	ld	e,c
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	OBJ_A_MAP_COORDS_BIT,(hl)
	jr	z,motion_screen_slot
	call	world_to_screen
	ret	c
	jr	motion_window
motion_screen_slot:
	call	screen_slot_copy
; The drawing window: y below B0h after a level load with an entry number; else in the narrow window y below
; 9Eh and, except in level 4, x in 18h-97h; else y below 90h.
motion_window:
	ld	a,(level_entry)
	and	a
	ld	l,#0xb0
	jr	nz,motion_window_y
	ldh	a,(state_flags_e)
	bit	1,a
	ld	l,#0x90
	jr	z,motion_window_y
	ld	l,#0x9e
	ld	a,(level_index)
	cp	#4
	jr	z,motion_window_y
	ld	a,b
	cp	#0x18
	ret	c
	cp	#0x98
	ret	nc
motion_window_y:
	ld	a,c
	cp	l
	ret	nc
; Shown: obj_flags_b bit 7; the attribute mask = obj_flags_a AND 90h (behind the background, palette 1).
	ld	hl,#obj_flags_b
	add	hl,de
	set	OBJ_B_DRAWN_BIT,(hl)
	ld	hl,#obj_flags_a
	add	hl,de
	ld	a,(hl)
	and	#0x90
	ld	(scratch_a),a
; The blink rule (not while state_flags_e bit 5 is set): a blinking slot is hidden while blink_phase bit 0 is
; clear; a flashing slot turns palette bit 4 over while blink_phase bit 1 is clear.
	ldh	a,(state_flags_e)
	bit	STATE_E_FROZEN_BIT,a
	jr	nz,motion_draw
	ld	hl,#obj_flags_b
	add	hl,de
	ld	a,(blink_phase)
	bit	0,a
	jr	nz,motion_flash
	bit	OBJ_B_BLINK_BIT,(hl)
	ret	nz
motion_flash:
	bit	1,a
	jr	nz,motion_draw
	bit	4,(hl)
	jr	z,motion_draw
	ld	a,(scratch_a)
	xor	#0x10
	ld	(scratch_a),a
motion_draw:
	ld	hl,#obj_aux_word
	add	hl,de
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,(scratch_a)
	jp	compose_metasprite
