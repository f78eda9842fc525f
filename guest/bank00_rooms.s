; Bank 0: the room change through a door (0483-0642) and the fade with the objects running (0648-066F). The
; bank-1 state machine calls the room change when the actor tries a door; door_table (0:3B3D) lists the doors
; as 9-byte records: level, room, column, row (of the cell under the actor, counted from 1 like view_origin),
; destination room, view column and row offsets, and the actor's x and y in cells of the new view; a level
; byte of FFh ends the table.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK00_ROOMS (ABS)

	.org 0x0483
; func_0483: takes the door under the actor, if there is one. The probe cell is probe_point plus the fine
; scroll, in cells, from view_origin: column ((x + (scroll_x AND 0Fh)) >> 4) wrapped once by map_width when it
; is above it, row ((y + (scroll_y AND 0Fh) + 10) >> 4), both computed anew for every record of the level and
; room. In level 4 and above a door into a room whose room_flags byte is 1 is refused: room_index becomes 0
; and nothing else changes. A taken door: sound 7; a shot when the state asks for one (then the actor's frames
; run, at most 19, until actor_action is 1); slot 0's scripts restarted; the fade out with the objects
; running; the destination room loaded and its view drawn from the record; the actor's movement values reset;
; the room's objects; LCD on; the fade in; frame_flags = 08h; the room's pending tune.
; Out: A = 0 after a room change, FFh when no door applies or the door is refused; BC, DE, HL changed.
room_change_through_door::
func_0483::
	ld	hl,#door_table
door_record:
	ld	a,(level_index)
	ld	b,a
	ld	a,(hl+)			; level
	cp	b
	jr	z,door_level
	cp	#0xff
	jr	z,door_none
	ld	bc,#8
	add	hl,bc
	jr	door_record
door_level:
	ld	a,(room_index)
	ld	b,a
	ld	a,(hl+)			; room
	cp	b
	jr	z,door_room
	ld	bc,#7
	add	hl,bc
	jr	door_record
door_room:
	ld	a,(scroll_x)
	and	#0x0f
	ld	b,a
	ld	a,(probe_point)
	add	a,b
	and	#0xf0
	swap	a
	ld	b,a
	ld	a,(view_origin)
	add	a,b
	ld	c,a			; C = the probe column
	ld	a,(map_width)
	cp	c
	jr	nc,door_column
	ld	b,a
	ld	a,c
	sub	a,b
	ld	c,a			; past the map's right edge: once around
door_column:
	ld	a,(hl+)			; column
	cp	c
	jr	z,door_row
	ld	bc,#6
	add	hl,bc
	jr	door_record
door_row:
	ld	a,(scroll_y)
	and	#0x0f
	ld	b,a
	ld	a,(probe_point+1)
	add	a,b
	add	a,#10
	and	#0xf0
	swap	a
	ld	b,a
	ld	a,(view_origin+1)
	add	a,b
	ld	c,a			; C = the probe row
	ld	a,(hl+)			; row
	cp	c
	jr	z,door_found
	ld	bc,#5
	add	hl,bc
	jr	door_record
door_found:
	ld	a,(hl+)			; destination room
	ld	(room_index),a
	ld	c,a
	push	hl			; the view and actor bytes
; Level 4 and above: a marked destination refuses the door.
	ld	a,(level_index)
	cp	#4
	jr	c,door_take
	ld	b,#0
	ld	hl,#room_flags
	add	hl,bc
	ld	a,(hl)
	cp	#1			; marked
	jr	nz,door_take
	xor	a
	ld	(room_index),a
	pop	hl
door_none:
	ld	a,#0xff
	ret
door_take:
	ld	a,#7
	call	request_sound_effect		; the door sound
; A shot, when the state asks for one: not while state_flags_d bit 4 is set, nor in the state of
; state_flags_f bit 5 (which still lets the actor finish), nor without state_flags_b bit 3 or 7, nor with its
; bit 2 already set. The flags of state_flags_b bit 7 are kept on the stack across the first creator.
	ldh	a,(state_flags_d)
	bit	4,a
	jr	nz,door_scripts
	ldh	a,(state_flags_f)
	bit	5,a
	jr	nz,door_actor_frames
	ldh	a,(state_flags_b)
	and	#0x88
	jr	z,door_scripts
	ldh	a,(state_flags_b)
	bit	2,a
	jr	nz,door_scripts
	set	2,a
	ldh	(state_flags_b),a
	ld	a,(level_flags)
	and	#0xf9
	ld	(level_flags),a
	ld	a,#4
	ld	(actor_action),a
	ldh	a,(state_flags_b)
	bit	7,a
	push	af
	call	z,shot_pair		; 0541: the shot
	pop	af
	call	nz,special_shot		; 0545: the shot of the special state
; The actor's frames, at most 19; actor_action reading 1 right after an object update ends them at once.
door_actor_frames:
	call	actor_select_appearance
	ld	b,#19
door_actor_frame:
	push	bc
	call	wait_frame		; one frame
	xor	a
	ld	(oam_fill_offset),a
	call	update_objects		; 0555: object update
	pop	bc
	ld	a,(actor_action)
	cp	#1
	jr	z,door_scripts
	push	bc
	call	hide_unused_sprites		; hide the entries not filled
	pop	bc
	dec	b
	jr	nz,door_actor_frame
door_scripts:
	xor	a
	ld	(actor_table_ref),a
	ld	(actor_table_ref+1),a
	ld	bc,#0			; slot 0
	ld	de,#actor_base_script
	ld	hl,#0x4566		; script B facing right
	ldh	a,(state_flags_c)
	bit	5,a
	jr	z,door_start_scripts
	ld	hl,#0x456c		; facing left
door_start_scripts:
	call	start_scripts
	xor	a
	ldh	(frame_flags),a
	ldh	(state_flags_a),a
	ldh	(state_flags_d),a
	call	fade_mode_from_room		; the fade's direction from the new room's record
	call	fade_with_objects
	call	room_setup		; the LCD is off afterwards
; The new view and the actor's place, from the record.
	pop	hl			; view column offset
	ld	a,(map_width)
	ld	b,a
	inc	hl
	ld	e,(hl)			; view row offset
	dec	hl
	call	multiply_b_by_e		; BC = map_width x row offset
	ld	a,(hl)
	add	a,c
	ld	c,a
	ld	a,b
	adc	a,#0
	ld	b,a			; BC = the view's map offset
	xor	a
	ld	(scroll_x),a
	ld	(scroll_y),a
	ld	a,(hl+)
	inc	a
	ld	(view_origin),a
	ld	a,(hl+)
	inc	a
	ld	(view_origin+1),a
	ld	a,(hl+)			; actor x, in cells of the view
	swap	a
	add	a,#8
	ld	(probe_point),a
	ld	a,(hl)			; actor y
	swap	a
	ld	(probe_point+1),a
	ld	hl,#status_bar_flags	; the status bar redrawn; one instruction per bit of the
	set	0,(hl)			; byte the VBlank handler shares
	set	1,(hl)
	set	4,(hl)
	ldh	a,(state_flags_c)
	and	#0x20			; only the facing stays
	ldh	(state_flags_c),a
	ld	hl,#map_buffer
	add	hl,bc
	call	queue_whole_view		; the whole view
; The actor's movement values, as the actor restart loads them.
	ld	a,#0x16
	ld	(actor_vcurve_index),a
	xor	a
	ldh	(state_flags_b),a
	ld	(actor_speed),a
	ld	(actor_speed+1),a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	(stroke_step),a
	ld	(oam_fill_offset),a
	ld	a,#0x20
	ld	(actor_accel),a
	ld	a,#0x0e
	ld	(actor_decel),a
	ld	a,#0x15
	ld	(actor_accel_y),a
	ld	a,#0x01
	ld	(actor_speed_max),a
	ld	a,#0x33
	ld	(actor_speed_max+1),a
	ld	a,#0x02
	ld	(actor_speed_y_max),a
	ld	a,#0x00
	ld	(actor_speed_y_max+1),a
	xor	a
	call	load_level_objects		; 0619: the room's objects for the new view
	call	actor_select_appearance
	call	update_objects		; 061F: object update
	call	hide_unused_sprites
	call	lcd_on		; LCD on
	call	fade_start		; fade in with the game stopped
	ld	a,#0x08
	ldh	(frame_flags),a
	ld	a,(pending_tune_id)
	cp	#0xff
	jr	z,door_done
	ld	(current_tune_id),a
	call	request_tune
	ld	a,#0xff
	ld	(pending_tune_id),a
door_done:
	xor	a
	ret

	.org 0x0648
; func_0648: the palette fade with the objects running: no tile list pending (video_request_flags bit 2
; cleared), fade_control |= C8h (running, shift mode; the direction bit as chosen before), then frames with
; the object update and the sprite hiding until the VBlank's fade step has cleared fade_control bit 7; at
; least one frame. Out: HL preserved; A, F, BC, DE changed.
fade_with_objects::
func_0648::
	push	hl
	ldh	a,(video_request_flags)
	and	#0xfb
	ldh	(video_request_flags),a
	ldh	a,(fade_control)
	or	#0xc8
	ldh	(fade_control),a
fade_objects_frame:
	xor	a
	ld	(oam_fill_offset),a
	call	update_objects		; 0659: object update
	call	hide_unused_sprites
	ld	hl,#frame_flags
	set	FRAME_READY_BIT,(hl)			; frame ready
fade_objects_wait:
	bit	6,(hl)
	jr	nz,fade_objects_wait
	ldh	a,(fade_control)
	bit	FADE_RUNNING_BIT,a
	jr	nz,fade_objects_frame
	pop	hl
	ret
