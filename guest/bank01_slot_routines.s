; Bank 1: the slot routines that object scripts call through the commands E8h and E9h (4897-4C9A), and the
; direction and position tests among them. The interpreter calls each with bank 1 mapped, BC = the calling slot
; (B = 0) and A = E = the argument byte (or the routine address's low byte); each returns BC as it found it.
; Results go to WRAM bytes that later script commands and the bank-5 handlers read.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	aim_code_table      = 0x4944
	direction_code_table = 0x499c
	direction_reduce_table = 0x49cc
	score_value_table   = 0x4b92

	.area _BANK01_SLOT_ROUTINES (ABS)

	.org 0x14897
; 1:4897: wakes the slot in ref_slot_a (func_21dc). Its first byte is left to the interpreter (the walk speeds
; before it decode into an instruction that covers it); the translation joins at 4898.
slot_wake_ref_a::
	push	bc
	ld	a,(ref_slot_a)
	ld	c,a
	ld	b,#0
	call	wake_slot
	pop	bc
	ret

; func_01_48a3: ref_slot_a = the calling slot.
func_01_48a3::
	ld	a,c
	ld	(ref_slot_a),a
	ret

; func_01_48a8: saved_actor_x = slot 0's obj_x.
func_01_48a8::
	ld	a,(obj_x)
	ld	(saved_actor_x),a
	ret

; func_01_48af: ref_slot_b = the calling slot.
func_01_48af::
	ld	a,c
	ld	(ref_slot_b),a
	ret

; func_01_48b4: the calling slot takes the position of the slot in ref_slot_b.
func_01_48b4::
	push	bc
	ld	d,b
	ld	e,c
	ld	a,(ref_slot_b)
	ld	c,a
	call	copy_slot_position
	pop	bc
	ret

; func_01_48c0: one hit off the slot in ref_slot_b; at 0 it is loaded with the follow-up descriptor of its
; definition record (bytes 7-8).
func_01_48c0::
	push	bc
	ld	a,(ref_slot_b)
	ld	c,a
	ld	hl,#obj_countdown
	add	hl,bc
	dec	(hl)
	jr	nz,countdown_done
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	add	a,#7
	ld	l,a
	jr	nc,countdown_follow_up
	inc	h
countdown_follow_up:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	call	load_descriptor
countdown_done:
	pop	bc
	ret

; func_01_48e1: obj_flags_b bit 1 set.
func_01_48e1::
	ld	hl,#obj_flags_b
	add	hl,bc
	set	1,(hl)
	ret

; func_01_48e8: obj_flags_b bit 1 cleared, then obj_flags_c bit 5.
func_01_48e8::
	ld	hl,#obj_flags_b
	add	hl,bc
	res	1,(hl)
	ld	hl,#obj_flags_c
	add	hl,bc
	res	5,(hl)
	ret

; func_01_48f5: the aim code toward slot 0: the octant E from the signs of the distances and the larger one,
; the band from their ratio (fraction_divide), slot_direction = aim_code_table[band x 8 + E].
; Out: A = slot_direction; BC kept; DE, HL changed.
func_01_48f5::
	push	bc
	ld	e,#3
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(obj_y)
	sub	a,(hl)			; dy = slot 0 - slot
	bit	7,a
	jr	z,aim_dy
	cpl
	inc	a
	ld	e,#0
aim_dy:
	ld	d,a
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(obj_x)
	sub	a,(hl)			; dx
	bit	7,a
	jr	z,aim_dx
	cpl
	inc	a
	ld	b,a
	ld	a,e
	xor	#7
	ld	e,a
	ld	a,b
aim_dx:
	cp	d
	jr	c,aim_ratio		; dx < dy: A = dx, D = dy
	ld	b,a
	ld	a,e
	xor	#1
	ld	e,a
	ld	a,d
	ld	d,b			; A = dy, D = dx
aim_ratio:
	call	fraction_divide
	cp	#0x33
	jr	c,aim_band		; band 0
	set	3,e			; band 1: + 8
	cp	#0xad
	jr	c,aim_band
	res	3,e
	set	4,e			; band 2: + 10h
aim_band:
	ld	d,#0
	ld	hl,#aim_code_table
	add	hl,de
	ld	a,(hl)
	ld	(slot_direction),a
	pop	bc
	ret

	.org 0x1495c
; func_01_495c: the direction code toward slot 0: a key of four bits (8 the slot left of slot 0, with both x
; shifted by 28h; 4 slot 0 higher; 2 the horizontal distance the larger; 1 the smaller more than half the
; larger), slot_direction = direction_code_table[key]. Out: A = slot_direction; BC kept.
slot_direction_code::
func_01_495c::
	ld	e,#0
	ld	a,(obj_x)
	add	a,#0x28
	ld	d,a
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(hl)
	add	a,#0x28
	sub	a,d
	jr	nc,direction_dx
	set	3,e
	xor	#0xff
	inc	a
direction_dx:
	ld	d,a
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(obj_y)
	sub	a,(hl)
	jr	nc,direction_dy
	set	2,e
	cpl
	inc	a
direction_dy:
	ld	h,a
	cp	d
	jr	nc,direction_half
	set	1,e
	ld	h,d
	ld	d,a			; H = the larger, D = the smaller
direction_half:
	srl	h
	ld	a,h
	cp	d
	jr	nc,direction_code
	inc	e
direction_code:
	ld	a,e
	add	a,#<direction_code_table
	ld	l,a
	ld	h,#>direction_code_table	; the table does not cross a page
	ld	a,(hl)
	ld	(slot_direction),a
	ret

	.org 0x149ac
; 1:49AC: the direction code reduced to a facing: direction_reduce_table[code], or with its bit 7 set 4 when
; slot 0 is at or right of the slot, else 0. Out: A = slot_direction; BC kept.
slot_facing::
	call	slot_direction_code
	ld	e,a
	ld	d,#0
	ld	hl,#direction_reduce_table
	add	hl,de
	ld	a,(hl)
	bit	7,a
	jr	z,facing_store
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(obj_x)
	cp	(hl)
	ld	a,#4
	jr	nc,facing_store
	xor	a
facing_store:
	ld	(slot_direction),a
	ret

	.org 0x149d5
; 1:49D5: the horizontal band of the slot's map x: 1 below 48h (and negative), 0 up to E7h, 2 from E8h on.
; Its first instruction is left to the interpreter (the table before it decodes across it); the translation
; joins at 49DA. Out: A = slot_direction.
slot_map_band::
	ld	e,#1
	ld	hl,#obj_map_x+2
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl-)
	and	a
	jr	nz,band_high
	ld	a,(hl)
	cp	#0x48
	jr	c,band_store
	ld	e,#0
	cp	#0xe8
	jr	c,band_store
	ld	e,#2
	jr	band_store
band_high:
	bit	7,a
	jr	nz,band_store
	ld	e,#2
band_store:
	ld	a,e
	ld	(slot_direction),a
	ret

; func_01_49fb: slot_test_result = 1 when the slot's obj_x is 58h or more, else 0.
func_01_49fb::
	ld	d,#0
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(hl)
	cp	#0x58
	jr	c,test_x_store
	inc	d
test_x_store:
	ld	a,d
	ld	(slot_test_result),a
	ret

; func_01_4a0c: slot_test_result = 1 when the slot's obj_y is E (the argument) or more, else 0.
func_01_4a0c::
	ld	d,#0
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(hl)
	cp	e
	jr	c,test_y_store
	inc	d
test_y_store:
	ld	a,d
	ld	(slot_test_result),a
	ret

; func_01_4a1c: breaks the map block under the slot: a cell of attribute 4 becomes code 00h (tile 7Fh), one of
; attribute 5 code 03h (tile 7Ch), redrawn through func_3076, with 2 points and sound 0Eh; any other cell is
; left alone. BC kept.
func_01_4a1c::
	push	bc
	ld	a,(scroll_x)
	and	#0x0f
	ld	hl,#obj_x
	add	hl,bc
	add	a,(hl)
	sub	a,#8
	ld	l,a
	ld	h,#0
	call	cell_index		; A = the pixels / 16
	ld	e,a
	ld	a,(view_origin)
	dec	a
	add	a,e
	ld	d,a			; D = the map column
	ld	a,(scroll_y)
	and	#0x0f
	ld	hl,#obj_y
	add	hl,bc
	add	a,(hl)
	sub	a,#0x10
	ld	l,a
	ld	h,#0
	call	cell_index
	ld	e,a
	ld	a,(view_origin+1)
	dec	a
	add	a,e
	ld	e,a			; E = the map row
	push	de
	call	map_cell_at		; HL = its map_buffer byte
	pop	bc
	push	bc			; B = column, C = row
	ld	e,(hl)
	ld	d,#>cell_attr_table
	ld	a,(de)			; the cell's attribute
	cp	#4
	jr	z,break_to_empty
	cp	#5
	jr	z,break_to_rubble
	pop	de
	pop	bc
	ret
break_to_empty:
	ld	(hl),#0x00
	ld	c,#0x7f
	jr	break_redraw
break_to_rubble:
	ld	(hl),#0x03
	ld	c,#0x7c
break_redraw:
	pop	de			; D = column, E = row
	call	request_cell_redraw
	pop	bc
	ld	a,#2
	call	add_score
	ld	a,#0x0e
	call	request_sound_effect
	ret

	.org 0x14a82
; func_01_4a82: fade_control bit 4 set (the view locked).
func_01_4a82::
	ld	hl,#fade_control
	set	FADE_NO_SCROLL_BIT,(hl)
	ret

; func_01_4a88: fade_control bit 4 cleared, then video_request_flags bit 6 set (the view follows again).
func_01_4a88::
	ld	hl,#fade_control
	res	FADE_NO_SCROLL_BIT,(hl)
	ld	hl,#video_request_flags
	set	VIDEO_VIEW_FOLLOW_BIT,(hl)
	ret

; func_01_4a93: a random shift of the slot's map x by -40h..3Fh pixels.
func_01_4a93::
	push	bc
	ld	hl,#obj_map_x+1
	add	hl,bc
	add	hl,bc
	add	hl,bc
	call	random_byte		; a random byte
	sra	a
	ld	b,#0
	bit	7,a
	jr	z,random_add
	dec	b
random_add:
	add	a,(hl)
	ld	(hl+),a
	ld	a,b
	adc	a,(hl)
	ld	(hl),a
	pop	bc
	ret

; func_01_4aad: despawn_hold bit 0 set.
func_01_4aad::
	ld	hl,#despawn_hold
	set	0,(hl)
	ret

; func_01_4ab3: obj_flags_a bit 4 cleared.
func_01_4ab3::
	ld	hl,#obj_flags_a
	add	hl,bc
	res	OBJ_A_PALETTE1_BIT,(hl)
	ret

; func_01_4aba: obj_flags_a bit 4 set.
func_01_4aba::
	ld	hl,#obj_flags_a
	add	hl,bc
	set	OBJ_A_PALETTE1_BIT,(hl)
	ret

; func_01_4ac1: probe_point = the slot's screen position less 8 on both axes.
func_01_4ac1::
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(hl)
	sub	a,#8
	ld	(probe_point),a
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(hl)
	sub	a,#8
	ld	(probe_point+1),a
	ret

; func_01_4ad6: obj_flags_a bits 5 and 3 cleared (gravity and the floor test off).
func_01_4ad6::
	ld	hl,#obj_flags_a
	add	hl,bc
	res	OBJ_A_GRAVITY_BIT,(hl)
	res	OBJ_A_FLOOR_TEST_BIT,(hl)
	ret

; func_01_4adf: obj_flags_c bit 4 set.
func_01_4adf::
	ld	hl,#obj_flags_c
	add	hl,bc
	set	4,(hl)
	ret

; func_01_4ae6: obj_flags_c bit 2 set (the slot sweep converts the slot with its alternative script).
func_01_4ae6::
	ld	hl,#obj_flags_c
	add	hl,bc
	set	2,(hl)
	ret

; func_01_4aed: a companion object (descriptor 416Ch) in slot 13 or 14 at the slot's position. Its carry is not
; tested: with both slots taken the copy goes to index 0F0Fh.
func_01_4aed::
	push	bc
	ld	hl,#0x416c
	call	create_shot
	ld	d,b
	ld	e,c
	pop	bc
	call	copy_slot_position
	ret

; func_01_4afb: the capture start: obj_flags_b bit 0, new scripts (A 4000h, B 4003h), state_flags_e bit 7,
; capture_count + 1, and script_command = FFh so that the replaced script is not read on.
func_01_4afb::
	ld	hl,#obj_flags_b
	add	hl,bc
	set	0,(hl)
	ld	de,#0x4000
	ld	hl,#0x4003
	call	start_scripts
	ld	hl,#state_flags_e
	set	7,(hl)
	ld	hl,#capture_count
	inc	(hl)
	ld	a,#0xff
	ld	(script_command),a
	ret

; func_01_4b19: the proximity trigger with slot 0 1-45 pixels to the left of the slot; on into 4B27's tests.
func_01_4b19::
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(obj_x)
	sub	a,(hl)
	ret	nc			; slot 0 not to the left
	xor	#0xff
	inc	a			; the slot's x less slot 0's
	jr	trigger_near

; func_01_4b27: the proximity trigger with slot 0 0-45 pixels to the right of the slot or level with it. Near
; enough vertically and with no hit cooldown: trigger_flag = FFh, trigger_slot = the slot, and slot 0's scripts
; restarted (A 4008h, B 43DEh). BC kept.
func_01_4b27::
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(obj_x)
	sub	a,(hl)
	ret	c
trigger_near:
	cp	#0x2e
	ret	nc
	ld	a,(hit_cooldown)
	and	a
	ret	nz
	set	4,l			; HL = obj_y + slot (obj_x + 10h)
	ld	a,(obj_y)
	sub	a,(hl)
	jr	nc,trigger_dy
	xor	#0xff
	inc	a
trigger_dy:
	cp	#0x14
	ret	nc
	ld	hl,#trigger_flag
	ld	(hl),#0xff
	push	bc
	inc	hl
	ld	(hl),c			; trigger_slot
	ld	c,b			; slot 0
	ld	de,#0x4008
	ld	hl,#0x43de
	call	start_scripts
	pop	bc
	ret				; 4B59
	.db	0x00, 0x00, 0x00, 0x00	; 4B5A-4B5D: left to the interpreter, never executed

; func_01_4b5e: INC BC in front of 4B5F, which scripts call: slot 0's scripts restarted (A 41DFh, B 43F6h).
func_01_4b5e::
	inc	bc
slot0_restart::
	push	bc
	ld	c,#0
	ld	de,#0x41df
	ld	hl,#0x43f6
	call	start_scripts
	pop	bc
	ret

; func_01_4b6d: actor_health - 1, unless it is 0 (A = 0 then).
func_01_4b6d::
	ld	a,(actor_health)
	and	a
	ret	z
	dec	a
	ld	(actor_health),a
	ret

; func_01_4b77: score += score_value_table[E] (E the argument), clamped to 99999; the status bar is not asked
; to redraw it.
func_01_4b77::
	ld	d,#0
	ld	hl,#score_value_table
	add	hl,de
	add	hl,de
	ld	a,(hl+)
	ld	d,(hl)
	ld	e,a
	ld	hl,#score
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl+),a
	ld	a,(hl)
	adc	a,#0
	ld	(hl),a
	jp	clamp_score

	.org 0x14ba6
; 1:4BA6: obj_flags_a bit 2 cleared (the slot takes part in contact tests again).
slot_contacts_on::
	ld	hl,#obj_flags_a
	add	hl,bc
	res	2,(hl)
	ret

; func_01_4bad: obj_flags_a bit 2 set.
func_01_4bad::
	ld	hl,#obj_flags_a
	add	hl,bc
	set	2,(hl)
	ret

	.org 0x14c7b
; func_01_4c7b: scroll_y_drift = the velocity of code A (velocity_of_code): D3F4 the low byte, D3F3 the high.
func_01_4c7b::
	call	velocity_of_code
	ld	a,e
	ld	(scroll_y_drift+1),a
	ld	a,d
	ld	(scroll_y_drift),a
	ret

; func_01_4c87: stops script B of every other slot (obj_script_b_wait = 0); the count from 10h down to 0 takes
; D190 (slot 0's obj_flags_a) in as well.
func_01_4c87::
	ld	e,#0x10
	ld	d,#0
stop_scripts_next:
	ld	a,e
	cp	c
	jr	z,stop_scripts_skip
	ld	hl,#obj_script_b_wait
	add	hl,de
	ld	(hl),#0
stop_scripts_skip:
	ld	a,e
	and	a
	ret	z
	dec	e
	jr	stop_scripts_next
