; Bank 5, 4000-432B: the per-slot object handlers. The object update calls the handler of every active slot once
; a frame through JP (HL) (0:2F33): BC = slot (B = 0), HL = the handler's address, bank 5 mapped; a handler may
; change every register and returns with RET (a tail jump to a home-bank routine that returns counts as one).
; Most handlers wait for a condition and then hand the slot over to its script B at obj_aux_word_b (the script
; switch at 415E, which also removes the handler). The shake table at 4140-4147 is data (guest/data).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	hold_shake_table = 0x4140	; 4 steps {fraction, signed whole pixels} (guest/data)

	.area _BANK05_HANDLERS (ABS)

	.org 0x54000
; func_05_4000 (view_drift): (scroll_y:actor_subpixel_y) += scroll_y_drift, as one 16-bit sum; the VBlank
; handler copies scroll_y to SCY. Out: BC, HL, A changed.
view_drift::
func_05_4000::
	ld	a,(scroll_y_drift)	; high byte
	ld	h,a
	ld	a,(scroll_y_drift+1)	; low byte
	ld	l,a
	ld	a,(scroll_y)
	ld	b,a
	ld	a,(actor_subpixel_y)
	ld	c,a
	add	hl,bc
	ld	a,l
	ld	(actor_subpixel_y),a
	ld	a,h
	ld	(scroll_y),a
	ret

; func_05_401a (captured_object_handler): pulls a captured object to the controlled actor while it is on
; screen: horizontally by an acceleration of 30/256 pixel per frame per frame, vertically by a speed of
; (actor y - y - 1) x 32, set anew each frame. Within 10 pixels horizontally it has arrived: an item takes
; its effect (A = 1); anything else adds its score value once per object of the capture chain so far; the
; slot is released, and the last arrival (capture_count 0) ends the capture sequence.
; The stray entry at 401B decodes the operand bytes AND B, POP DE into 401D.
captured_object_handler::
func_05_401a::
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	OBJ_B_DRAWN_BIT,(hl)
	ret	z			; not drawn in the last motion step
	ld	hl,#obj_x
	ld	e,(hl)
	add	hl,bc
	ld	a,(hl)
	sub	e			; d = x - actor x
	ld	de,#0xffe2		; -30: at or right of the actor
	jr	nc,captured_distance
	cpl
	inc	a			; actor x - x
	ld	de,#0x001e		; +30
captured_distance:
	cp	#0x0a
	jr	c,captured_arrived
	ld	hl,#obj_speed_x
	add	hl,bc
	add	hl,bc
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl),a
; The actor's y through an absolute load keeps the arrival code at 405D and its item call at 4067.
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(obj_y)
	sub	(hl)
	dec	a			; v = actor y - y - 1
	ld	d,a
	xor	a
	sra	d			; D:A = v x 32: v shifted right by 3, the bits shifted out on top of A
	rra
	sra	d
	rra
	sra	d
	rra
	ld	hl,#obj_speed_y
	add	hl,bc
	add	hl,bc
	ld	(hl+),a
	ld	(hl),d
	ret
captured_arrived:
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	6,(hl)
	jr	z,captured_score
	ld	a,#1			; arrived after a capture
	call	item_effect		; 4067: releases the slot
	jr	captured_landed
; Chain + 1 read back through A keeps the return of the score call at 407B.
captured_score:
	ld	hl,#capture_chain
	ld	a,(hl)
	inc	a
	ld	(hl),a
	ld	e,a			; n = the new chain length
	call	definition_flags_address
	inc	hl			; byte 6: the score value
captured_score_add:
	ld	a,(hl)
	call	add_score		; preserves BC, DE, HL
	dec	e
	jr	nz,captured_score_add
	call	release_slot
captured_landed:
	ld	hl,#state_flags_b
	set	STATE_B_HOLDING_BIT,(hl)
	ldh	a,(state_flags_d)
	bit	5,a
	jr	nz,captured_count
	ld	hl,#state_flags_e
	set	6,(hl)
captured_count:
	ld	hl,#capture_count
	dec	(hl)
	ret	nz
; The last captured object has arrived: the capture sequence ends.
	xor	a
	ld	(capture_chain),a
	ld	hl,#state_flags_e
	res	7,(hl)
	ld	hl,#state_flags_b
	res	STATE_B_CAPTURING_BIT,(hl)
	ld	hl,#state_flags_d
	set	STATE_D_B_EDGE_BIT,(hl)
	ld	a,#2
	call	request_sound_effect		; sound effect 2
	ld	hl,#level_flags
	bit	0,(hl)
	jp	nz,special_state_tail	; a captured item asked for the special state
	bit	4,(hl)
	ret	z
	res	4,(hl)			; an item was taken by capture in this sequence
	ld	hl,#state_flags_d
	set	4,(hl)
	ret
; Open: one byte whose content is not known (the handler's code ends above).
	nop

	.org 0x540c2
; func_05_40c2 (edge_exit_handler): on the first frame of a run of frames in which the capture pass reaches
; the slot, marks a capture sequence running (state_flags_e bit 7) and switches to script B at
; obj_aux_word_b.
edge_exit_handler::
func_05_40c2::
	call	capture_edge
	ret	c
	ld	hl,#state_flags_e
	set	7,(hl)
	jp	script_switch

; func_05_40ce (edge_handler): the same without the mark.
edge_handler::
func_05_40ce::
	call	capture_edge
	ret	c
	jp	script_switch

; func_05_40d5 (capture_edge): edge detector on obj_flags_b bit 0 (reached by the capture pass this frame),
; with its latch in bit 3; sets obj_flags_c bit 5, so that the capture pass starts no capture scripts for the
; slot. In: BC = slot. Out: carry clear (A = 0) only on the first call with bit 0 set after one with it clear;
; bit 0 is cleared. HL changed; DE kept.
capture_edge::
func_05_40d5::
	ld	hl,#obj_flags_c
	add	hl,bc
	set	5,(hl)
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	0,(hl)
	jr	nz,capture_edge_reached
	res	3,(hl)
	scf
	ret
capture_edge_reached:
	res	0,(hl)
	bit	3,(hl)
	scf
	ret	nz			; reached in the frame before too
	set	3,(hl)
	xor	a			; carry clear
	ret

; func_05_40f1 (falling_edge_handler): switches to script B at obj_aux_word_b on the first frame in which the
; capture pass does not reach the slot after frames in which it did. Does not touch obj_flags_c.
falling_edge_handler::
func_05_40f1::
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	0,(hl)
	jr	z,falling_edge_clear
	res	0,(hl)
	set	3,(hl)
	ret
falling_edge_clear:
	bit	3,(hl)
	ret	z
	res	3,(hl)
	jr	script_switch		; its offset byte at 4104 is the stray entry func_05_4104 (LD E,C)

; 4105 (shake_handler, entered through func_05_4104's block): while the capture pass reaches the slot, holds
; it (obj_flags_c bit 1: its scripts and motion wait) and shakes it by the step of hold_shake_table that the
; frame counter picks (bits 1-2: a new step every second frame); the hold ends on the first frame in which the
; pass does not reach the slot.
shake_handler::
	ld	hl,#obj_flags_c
	add	hl,bc
	res	OBJ_C_SUSPENDED_BIT,(hl)
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	0,(hl)
	ret	z
	res	0,(hl)
	ld	hl,#obj_flags_c
	add	hl,bc
	set	OBJ_C_SUSPENDED_BIT,(hl)
	ld	a,(vblank_counter)
	and	#0x06
	ld	e,a
	ld	d,#0
	ld	hl,#hold_shake_table
	add	hl,de
	ld	e,(hl)			; fraction
	inc	hl
	ld	d,(hl)			; whole pixels, signed
	ld	hl,#obj_map_x
	add	hl,bc
	add	hl,bc
	add	hl,bc
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl+),a
	ld	e,#0			; the step's sign byte (LD, BIT and DEC keep the carry)
	bit	7,d
	jr	z,shake_high
	dec	e
shake_high:
	ld	a,(hl)
	adc	a,e
	ld	(hl),a
	ret

	.org 0x54148
; func_05_4148 (actor_above_handler): switches to script B at obj_aux_word_b when the actor is within 2 pixels
; horizontally and above the slot (a smaller obj_y).
actor_above_handler::
func_05_4148::
	ld	hl,#obj_x
	ld	a,(hl)
	add	hl,bc
	sub	(hl)
	bit	7,a
	jr	z,actor_above_distance
	cpl
	inc	a
actor_above_distance:
	cp	#3
	ret	nc
	ld	hl,#obj_y
	ld	a,(hl)
	add	hl,bc
	cp	(hl)
	ret	nc
	; runs into the script switch

; func_05_415e (script_switch): script B of slot BC = obj_aux_word_b (low byte, then high byte), then on in
; 0:241F, which lets script B run from there in the next frame's script step, clears the slot's script call
; and loop words and removes its handler. Out: A = 0.
script_switch::
func_05_415e::
	ld	hl,#obj_aux_word_b
	add	hl,bc
	add	hl,bc
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	ld	hl,#obj_script_b
	add	hl,bc
	add	hl,bc
	ld	(hl),e
	inc	hl
	ld	(hl),d
	jp	restart_script_b
; Open: one byte whose content is not known.
	nop

; func_05_4172 (child_on_hit_handler): when a hit was counted on the slot (obj_flags_c bit 7, cleared here)
; and hit_spawn_enable is set, makes a child of the descriptor at obj_aux_word_b beside it and holds the slot
; named in ref_slot_a (scripts only).
child_on_hit_handler::
func_05_4172::
	ld	hl,#obj_flags_c
	add	hl,bc
	bit	7,(hl)
	ret	z
	res	7,(hl)
	ld	a,(hit_spawn_enable)
	and	a
	ret	z
child_spawn:
	ld	hl,#obj_aux_word_b
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	call	create_child		; carry: no free slot
	ret	c
	push	bc
	ld	a,(ref_slot_a)
	ld	c,a			; B is 0
	call	hold_slot
	pop	bc
	ret
; Open: one byte whose content is not known.
	nop

; func_05_4197 (child_on_edge_handler): the edge detector's logic inline (it sets obj_flags_c bit 5 too); on
; the edge, the child of func_05_4172 without the hit_spawn_enable test.
child_on_edge_handler::
func_05_4197::
	ld	hl,#obj_flags_c
	add	hl,bc
	set	5,(hl)
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	0,(hl)
	jr	nz,child_edge_reached
	res	3,(hl)
	ret
child_edge_reached:
	res	0,(hl)
	bit	3,(hl)
	ret	nz
	set	3,(hl)
	jr	child_spawn

; func_05_41b1 (floor_handler): switches to script B at obj_aux_word_b once obj_flags_c bit 6 is set.
floor_handler::
func_05_41b1::
	ld	hl,#obj_flags_c
	add	hl,bc
	bit	OBJ_C_ON_FLOOR_BIT,(hl)
	ret	z
	jp	script_switch		; its high address byte at 41BA is the stray entry func_05_41ba (LD B,C)

; 41BB (saved_x_handler): switches to script B when obj_x is within 23 pixels of saved_actor_x; both are
; taken + 28h, so that x positions D8h-FFh count as left of 0.
saved_x_handler::
	ld	a,(saved_actor_x)
	add	a,#0x28
	ld	e,a			; q
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(hl)
	add	a,#0x28
	sub	e			; p - q
; The distance by negation: the same value as q - p, and the compare below sets every flag.
	jr	nc,saved_x_distance
	cpl
	inc	a
saved_x_distance:
	cp	#0x18
	ret	nc
	jp	script_switch		; its high address byte at 41D2 is the stray entry func_05_41d2 (LD B,C)

; 41D3 (choice_handler): a choice between two entries on this frame's buttons, first match winning: Select
; toggles continue_choice, Down sets it to 1, Up to 0, each followed by the script switch; Start or A set
; slot_test_result to 1 and switch; no button returns. joypad_pressed is read up to four times.
choice_handler::
	ld	a,(continue_choice)
	ld	hl,#joypad_pressed
	bit	2,(hl)			; Select
	jr	z,choice_down
	xor	#1
	jr	choice_store
choice_down:
	bit	7,(hl)			; Down
	jr	z,choice_up
	ld	a,#1
	jr	choice_store
choice_up:
	bit	6,(hl)			; Up
	jr	z,choice_confirm
	xor	a
choice_store:
	ld	(continue_choice),a
	jp	script_switch
choice_confirm:
	ld	a,(hl)
	and	#0x09			; Start or A
	ret	z
	ld	a,#1
	ld	(slot_test_result),a	; 41FA
	jp	script_switch		; its address bytes at 41FE-41FF are the stray entry func_05_41fe

; func_05_4200 (test_result_handler): switches to script B once slot_test_result is not 0.
test_result_handler::
func_05_4200::
	ld	a,(slot_test_result)
	and	a
	ret	z
	jp	script_switch

; 4208 (steer_handler): while the slot is on screen, accelerates it by 20/256 pixel per frame per frame toward
; the actor on both axes, its speeds clamped to +-2 pixels (func_05_4234 on obj_speed_x, then falling into it
; for obj_speed_y).
steer_handler::
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	OBJ_B_DRAWN_BIT,(hl)
	ret	z
	ld	hl,#obj_x
	ld	a,(hl)
	add	hl,bc
	ld	de,#0x0014
	cp	(hl)
	jr	nc,steer_x
	ld	de,#0xffec
steer_x:
	ld	hl,#obj_speed_x
	call	speed_add_clamped
	ld	hl,#obj_y
	ld	a,(hl)
	add	hl,bc
	ld	de,#0x0014
	cp	(hl)
	jr	nc,steer_y
	ld	de,#0xffec
steer_y:
	ld	hl,#obj_speed_y
	; runs into the speed add

; func_05_4234 (speed_add_clamped): the word at HL + 2 x BC += DE (low byte first); a new high byte of 02h-7Fh
; makes the word 0200h, one of 80h-FDh FE00h (high byte written first, then the low byte 00h); 00h, 01h, FEh
; and FFh keep it. Out: A, HL changed; BC, DE kept.
speed_add_clamped::
func_05_4234::
	add	hl,bc
	add	hl,bc
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl),a
	cp	#0x02
	ret	c			; 00h, 01h
	cp	#0xfe
; FEh and FFh return through the RET NC of 4252's horizontal test: the jump joins the steer handler to the
; handlers of the script switch (one block), as the spare bytes after this routine leave room for.
	jr	nc,near_both_far	; FEh, FFh
	bit	7,a
	ld	a,#0x02
	jr	z,speed_clamp
	ld	a,#0xfe
speed_clamp:
	ld	(hl-),a
	ld	(hl),#0x00
	ret
; Open: three bytes whose content is not known.
	nop
	nop
	nop

; func_05_4252 (near_both_handler): while the slot is on screen, switches to script B when it is within 23
; pixels of the actor on both axes.
near_both_handler::
func_05_4252::
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	OBJ_B_DRAWN_BIT,(hl)
	ret	z
	ld	hl,#obj_x
	ld	a,(hl)
	add	hl,bc
	sub	(hl)
	jr	nc,near_both_x
	cpl
	inc	a
near_both_x:
	cp	#0x18
near_both_far:
	ret	nc
	ld	hl,#obj_y
	ld	a,(hl)
	add	hl,bc
	sub	(hl)
	jr	nc,near_both_y
	cpl
	inc	a
near_both_y:
	cp	#0x18
	ret	nc
	jp	script_switch

; func_05_4276 (near_x_handler): as 41BB with the actor's obj_x as the reference.
near_x_handler::
func_05_4276::
	ld	hl,#obj_x
	ld	a,(hl)
	add	a,#0x28
	ld	e,a			; q
	add	hl,bc
	ld	a,(hl)
	add	a,#0x28
	sub	e			; p - q
	jr	nc,near_x_distance
	cpl
	inc	a
near_x_distance:
	cp	#0x18
	ret	nc
	jp	script_switch

; func_05_428c (scroll_from_slot_handler): scroll_x = obj_x and scroll_y = obj_y of the slot in ref_slot_a.
; BC kept on the guest stack (B is 0 in the handler frame).
scroll_from_slot_handler::
func_05_428c::
	push	bc
	ld	a,(ref_slot_a)
	ld	c,a
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(hl)
	ld	(scroll_x),a
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(hl)
	ld	(scroll_y),a
	pop	bc
	ret

; func_05_42a3 (stick_to_actor_handler): puts the slot's position bytes 1 on the actor's obj_x, obj_y; releases
; the slot once state_flags_c bit 3 is clear.
stick_to_actor_handler::
func_05_42a3::
	ld	hl,#obj_map_x
	add	hl,bc
	add	hl,bc
	add	hl,bc
	inc	hl
	ld	a,(obj_x)
	ld	(hl),a
	ld	hl,#obj_map_y
	add	hl,bc
	add	hl,bc
	add	hl,bc
	inc	hl
	ld	a,(obj_y)
	ld	(hl),a
	ld	hl,#state_flags_c
	bit	3,(hl)
	ret	nz
	jp	release_slot

; func_05_42c2 (countdown_handler): counts obj_aux_word_b down (stored high byte first); when it reaches 0,
; restarts the slot's scripts at 4008h (A) and 43B6h (B). A word of 0 stays 0.
countdown_handler::
func_05_42c2::
	ld	hl,#obj_aux_word_b
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	d,(hl)
	ld	e,a
	or	d
	ret	z
	dec	de
	ld	(hl),d
	dec	hl
	ld	(hl),e
	ld	a,d
	or	e
	ret	nz
	ld	de,#0x4008
	ld	hl,#0x43b6
	jp	start_scripts

; func_05_42dc (pull_actor_handler): pulls the actor toward the slot in trigger_slot like the captured-object
; handler (the vertical speed from trigger y + 1 - actor y); within 10 pixels horizontally it sets
; trigger_flag = FFh, restarts slot 0's scripts at 4008h (A) and 4000h (B), and hands its own slot back to
; script B (0:241F, which also removes this handler). Its own BC is kept on the guest stack.
pull_actor_handler::
func_05_42dc::
	push	bc
	ld	a,(trigger_slot)
	ld	c,a			; B is 0
	ld	hl,#obj_x
	ld	e,(hl)
	add	hl,bc
	ld	a,(hl)
	sub	e			; trigger x - actor x
	ld	de,#0x001e
	jr	nc,pull_distance
	cpl
	inc	a
	ld	de,#0xffe2
pull_distance:
	cp	#0x0a
	jr	c,pull_arrived
	ld	hl,#obj_speed_x		; slot 0's
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl),a
	ld	hl,#obj_y
	ld	e,(hl)
	add	hl,bc
	ld	a,(hl)
	inc	a
	sub	e			; v = trigger y + 1 - actor y
	ld	d,a
	xor	a
	sra	d
	rra
	sra	d
	rra
	sra	d
	rra
	ld	hl,#obj_speed_y
	ld	(hl+),a
	ld	(hl),d
	pop	bc
	ret
pull_arrived:
	ld	a,#0xff
	ld	(trigger_flag),a
; B is still 0: LD C,B makes BC slot 0 and keeps the jump to 241F at 4329.
	ld	c,b
	ld	de,#0x4008
	ld	hl,#0x4000
	call	start_scripts
	pop	bc
	jp	restart_script_b
