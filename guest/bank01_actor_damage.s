; Bank 1: contact damage to the controlled actor (4C9B-4D3E) and its restart in a room (4D3F-4DEE). A hit
; halves actor_health, starts the 90-frame protection, marks slot 0 and restarts its scripts with the hurt
; animation, lets one frame run with the objects, and knocks the actor down (from a ceiling) or up (from the
; ground). The restart clears the scroll, redraws the view, loads the walking parameters, spawns the room's
; objects and fades the screen in.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK01_ACTOR_DAMAGE (ABS)

	.org 0x14c9b
; func_01_4c9b: contact damage with a downward knock-back (01.80h), for a hurting ceiling or the middle of the
; actor. Out: refused while hit_cooldown or actor_timer_b runs: carry set, A = the value that refused it, HL =
; D3E2 after the timer test; else carry clear, A = 0, Z set, HL = FF94; BC, DE changed.
contact_damage_down::
func_01_4c9b::
	ld	a,(hit_cooldown)
	and	a
	jp	nz,damage_refused
	ld	hl,#actor_timer_b
	ld	a,(hl+)
	or	(hl)
	jp	nz,damage_refused
	ld	a,(actor_health)
	srl	a
	ld	(actor_health),a
	ld	a,#0x5a
	ld	(hit_cooldown),a
	ld	a,(obj_flags_b)
	set	OBJ_B_BLINK_BIT,a
	ld	(obj_flags_b),a		; slot 0 hit
	ld	a,#0x15
	call	request_sound_effect
	ld	bc,#0
	ld	de,#0x4162
	ld	hl,#0x41dc
	call	start_scripts
damage_down_wait:
	ld	a,#1
	call	wait_frames_with_objects		; one frame with the objects
	ld	hl,#state_flags_e
	bit	5,a
	jr	nz,damage_down_wait
	ld	a,#1
	ld	(actor_table_ref),a
	ld	a,#0x01
	ld	(actor_speed_y),a
	ld	a,#0x80
	ld	(actor_speed_y+1),a
	xor	a
	ret

; func_01_4ced: contact damage with an upward knock-back (FE.80h), for hurting ground. As func_01_4c9b, with
; the sound requested right after the halving and the hurt script A at 4149h; its two refusals are relative
; jumps.
contact_damage_up::
func_01_4ced::
	ld	a,(hit_cooldown)
	and	a
	jr	nz,damage_refused
	ld	hl,#actor_timer_b
	ld	a,(hl+)
	or	(hl)
	jr	nz,damage_refused
	ld	a,(actor_health)
	srl	a
	ld	(actor_health),a
	ld	a,#0x15
	call	request_sound_effect
	ld	a,#0x5a
	ld	(hit_cooldown),a
	ld	a,(obj_flags_b)
	set	OBJ_B_BLINK_BIT,a
	ld	(obj_flags_b),a
	ld	bc,#0
	ld	de,#0x4149
	ld	hl,#0x41dc
	call	start_scripts
damage_up_wait:
	ld	a,#1
	call	wait_frames_with_objects
	ld	hl,#state_flags_e
	bit	5,a
	jr	nz,damage_up_wait
	ld	a,#1
	ld	(actor_table_ref),a
	ld	a,#0xfe
	ld	(actor_speed_y),a
	ld	a,#0x80
	ld	(actor_speed_y+1),a
	xor	a
	ret
damage_refused:				; 4D3D
	scf
	ret

	.org 0x14d3f
; 1:4D3F: the restart of the controlled actor in the current room, called through func_3d92. Its first
; instructions (4D3F-4D45) are left to the interpreter, which runs them and the stores after them up to the
; first call: they clear actor_table_ref, so that the appearance selection gives slot 0 its scripts again.
; The translation decodes from 4D44, inside the second store (ADD A,E; RET NC), and joins at 4D46.
restart_actor::
	xor	a
	ld	(actor_table_ref),a
	ld	(actor_table_ref+1),a	; 4D43; its operand bytes decode from 4D44
restart_actor_stores:
	xor	a
	ld	(scroll_x),a
	ld	(scroll_y),a
	ld	(actor_subpixel),a
	ld	(actor_subpixel_y),a
; The flag bytes in their 3-byte form put the product's call at 4D7F, its return at 4D82.
	ld	a,(status_bar_flags)
	or	#0x13
	ld	(status_bar_flags),a
	ld	a,(state_flags_c)
	and	#0x20
	ld	(state_flags_c),a
	ld	a,(state_flags_b)
	and	#0x98
	ld	(state_flags_b),a
	ld	a,(state_flags_a)
	and	#0x20
	ld	(state_flags_a),a
; The map address of the view's top-left cell: C100 + (row - 1) x map_width + column - 1.
	ld	bc,#0
	ld	a,(map_width)
	ld	b,a
	ld	a,(view_origin+1)
	dec	a
	ld	e,a
	call	multiply_b_by_e		; BC = map_width x (row - 1); returns to 4D82
	ld	a,(view_origin)
	sub	a,#1
	ld	l,a
	ld	a,#0
	ld	h,a
	add	hl,bc
	ld	bc,#map_buffer
	add	hl,bc
	call	queue_whole_view		; the whole view; returns to 4D93
	ld	a,#0x16
	ld	(actor_vcurve_index),a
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
	ld	(actor_speed),a
	ld	(actor_speed+1),a
	ld	(actor_speed_y),a
	ld	(actor_speed_y+1),a
	ld	(stroke_step),a
	ld	(oam_fill_offset),a
	call	load_level_objects	; A = 0; returns to 4DD1
	call	actor_select_appearance	; returns to 4DD4
	call	update_objects		; returns to 4DD7
	call	lcd_on		; returns to 4DDA
	call	fade_start		; returns to 4DDD
	ld	a,(pending_tune_id)
	cp	#0xff
	ret	z
	ld	(current_tune_id),a
	call	request_tune		; returns to 4DE9
	ld	a,#0xff
	ld	(pending_tune_id),a
	ret				; 4DEE
