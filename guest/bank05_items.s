; Bank 5, 4600-47E3: the item effects and their bookkeeping. An object whose obj_flags_a bit 6 is set is an
; item; the actor's touch (hit-test pass) and its arrival after a capture (captured-object handler) both run
; func_05_4600, which takes the item's kind from byte 3 of its definition record, applies the kind's effect,
; records the object as taken where the kind says so, and releases the slot.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

; OPEN n: n bytes whose content is not known, after code that does not run into them.
	.macro	OPEN n
	.rept	n
	nop
	.endm
	.endm

	.area _BANK05_ITEMS (ABS)

	.org 0x54600
; func_05_4600 (item_effect): In: BC = slot (B = 0), A = 0 (touched by the actor) or 1 (arrived after a
; capture), kept in scratch_a for the effect. The kinds are tested in order: 0, then one decrement and a zero
; test each for 1 to 9; 10 and above share the last effect. Out: the slot released on every path; BC kept;
; A, DE, HL and the flags changed. Kinds 6 and 7 hold the game for 10 frames per health cell they add.
; The stray entry at 4601 decodes the operand bytes LD L,E and RET NC into 4603.
item_effect::
func_05_4600::
	ld	(scratch_a),a
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	add	a,#3			; byte 3: the kind
	ld	l,a
	jr	nc,item_kind
	inc	h
item_kind:
	ld	a,(hl)
	and	a
	jp	z,item_kind_0
	dec	a
	jr	z,item_kind_1
	dec	a
	jr	z,item_kind_2
	dec	a
	jp	z,item_kind_3
	dec	a
	jr	z,item_kind_4
	dec	a
	jp	z,item_kind_5
	dec	a
	jr	z,item_kind_6
	dec	a
	jr	z,item_kind_7
	dec	a
	jp	z,item_kind_8
	dec	a
	jp	z,item_kind_9
; 10 and above: the slot sweep (bit 0 starts it, bit 7 keeps slot 0 out of its save).
	call	record_taken
	ld	a,#0x81
	ld	(slot_sweep_flags),a
	ld	a,#0x20
	call	request_sound_effect
	jp	release_slot

; 1 and 2: level_flags bit 2 or bit 1, sound 9, then the touch tail.
item_kind_1:
	call	record_taken
	ld	hl,#level_flags
	set	2,(hl)
	ld	a,#9
	call	request_sound_effect
	jp	item_touch_tail
item_kind_2:
	call	record_taken
	ld	hl,#level_flags
	set	1,(hl)
	ld	a,#9
	call	request_sound_effect
	jp	item_touch_tail

; 4: the actor's special timer: state_flags_f bit 5 on and bit 6 off, slot 0's palette flash, actor_timer_a
; 1020 frames, sound 9 and tune 9.
item_kind_4:
	call	record_taken
	call	note_capture_take
	ld	hl,#state_flags_f
	set	5,(hl)
	res	6,(hl)
	ld	a,#9
	call	request_sound_effect
	ld	hl,#obj_flags_b		; slot 0's
	set	OBJ_B_FLASH_BIT,(hl)
	ld	hl,#actor_timer_a
	ld	(hl),#0xfc
	inc	hl
	ld	(hl),#0x03
	ld	a,#9
	call	request_tune
	jp	release_slot

; 6: sound 9, the slot freed, then health cells up to the full length (88h - actor_health steps, the
; steps at full health returning at once).
item_kind_6:
	call	record_taken
	ld	a,#9
	call	request_sound_effect
	call	note_capture_take
	call	item_release
	ld	hl,#actor_health
	ld	a,#0x88
	sub	(hl)
	ld	e,a			; the step keeps E
item_kind_6_step:
	call	health_step
	dec	e
	jr	nz,item_kind_6_step
	ret

; 7: sound 9, the slot freed, two health cells.
item_kind_7:
	call	record_taken
	ld	a,#9
	call	request_sound_effect
	call	note_capture_take
	call	item_release
	call	health_step
	jp	health_step

; 9: status_counter + 1, at most 99 (63h), redrawn (status_bar_flags bit 4); sound 16h.
item_kind_9:
	call	record_taken
	call	note_capture_take
	ld	hl,#status_bar_flags
	set	4,(hl)
	ld	a,(status_counter)
	inc	a
	cp	#0x63
	jr	c,item_kind_9_store
	ld	a,#0x63
item_kind_9_store:
	ld	(status_counter),a
	ld	a,#0x16
	call	request_sound_effect
	jp	release_slot

	.org 0x546db
; 5: the exit (state_flags_e bit 2, which the main loop turns into the exit sequence) with the actor put on
; the item: slot 0's pixel bytes and probe_point (less 8) take the item's view position. Sound 0Ch. Not
; recorded.
item_kind_5:
	ld	hl,#state_flags_e
	set	STATE_E_EXIT_BIT,(hl)			; 46DE
	ld	a,#0x0c
	call	request_sound_effect
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(hl)
	ld	(obj_map_x+1),a
	sub	#8
	ld	(probe_point),a
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(hl)
	ld	(obj_map_y+1),a
	sub	#8
	ld	(probe_point+1),a
	jr	item_release

; 8: the exit alone, sound 9. Not recorded.
item_kind_8:
	ld	hl,#state_flags_e
	set	STATE_E_EXIT_BIT,(hl)			; 4704
	ld	a,#9
	call	request_sound_effect
	jr	item_release
; Open: one byte whose content is not known.
	OPEN	1

	.org 0x5470e
; 470E (item_release): releases slot BC; called, or jumped to as the effect's last step.
item_release::
func_05_470e::
	jp	release_slot

; 0: actor_timer_b 900 frames (the hit routines leave the actor alone meanwhile), slot 0's palette flash,
; tune 2.
item_kind_0:
	call	record_taken
	call	note_capture_take
	ld	hl,#actor_timer_b
	ld	(hl),#0x84
	inc	hl
	ld	(hl),#0x03
	ld	hl,#obj_flags_b		; slot 0's
	set	OBJ_B_FLASH_BIT,(hl)
	ld	a,#2
	call	request_tune
	jr	item_release

; The touch tail of kinds 1 and 2: after a capture, only the release. Touched: from the special state (state_flags_b
; bit 7) the actor's parameters are reset with the facing bit kept and actor_action cleared; in every touched
; case state_flags_b = 08h.
item_touch_tail:
	ld	a,(scratch_a)
	and	a
	jr	nz,item_release
	ld	hl,#state_flags_b
	bit	7,(hl)
	jr	z,item_touch_held
	ldh	a,(state_flags_c)
	and	#0x20			; the facing bit
	push	af
	call	reset_actor_parameters	; 473D
	pop	af
	ldh	(state_flags_c),a
	xor	a
	ld	(actor_action),a
item_touch_held:
	ld	a,#0x08
	ldh	(state_flags_b),a
	jr	item_release
; Open: bytes whose content is not known.
	OPEN	4

; 3: touched, the special state now; after a capture level_flags = 01h (all other bits cleared), which the
; end of the capture sequence turns into the special state.
item_kind_3:
	call	record_taken
	ld	a,(scratch_a)
	and	a
	jr	z,special_state_tail
	ld	a,#0x01
	ld	(level_flags),a
	jr	item_release

	.org 0x54761
; 4761 (special_state_tail): level_flags bit 0 cleared, actor_timer_a 850 frames (low byte first); in room 7 of
; levels 2 and 4 video_request_flags bit 6 off with bits 0 and 1 on, and fade_control bit 5; the actor's
; special state (0:3768), tune 9, and the slot released (the jump's return ends the effect).
; video_request_flags through absolute loads and stores keeps the call of 3768 at 4791.
special_state_tail::
func_05_4761::
	ld	hl,#level_flags
	res	0,(hl)
	ld	a,#0x52
	ld	(actor_timer_a),a
	ld	a,#0x03
	ld	(actor_timer_a+1),a
	ld	a,(room_index)
	cp	#7
	jr	nz,special_state_on
	ld	a,(level_index)
	cp	#2
	jr	z,special_state_room
	cp	#4
	jr	nz,special_state_on
special_state_room:
	ld	a,(video_request_flags)
	and	#0xbf
	or	#0x03
	ld	(video_request_flags),a
	ld	hl,#fade_control
	set	5,(hl)
special_state_on:
	call	actor_special_state		; 4791
	ld	a,#9
	call	request_tune
	jp	release_slot

; 479C (health_step): one health cell up unless actor_health is actor_health_max, with sound 0Bh (DE kept on
; the stack) and a wait of 10 frames without object updates (which keeps DE).
; The call of the wait and the RET keep the block's end at 47B4; the call's address bytes begin the stray
; entry func_05_47b2 (LDH (1Dh),A into the RET).
health_step::
func_05_479c::
	ld	a,(actor_health)
	ld	hl,#actor_health_max
	cp	(hl)
	ret	z
	inc	a
	ld	(actor_health),a
	push	de
	ld	a,#0x0b
	call	request_sound_effect
	pop	de
	ld	a,#0x0a
	call	wait_frames
	ret

; func_05_47b5 (note_capture_take): level_flags bit 4 when the item arrived after a capture (scratch_a not 0).
; Out: A = scratch_a; HL = level_flags when the bit was set. The stray entry at 47B6 decodes the operand bytes
; LD L,E and RET NC into 47B8.
note_capture_take::
func_05_47b5::
	ld	a,(scratch_a)
	and	a
	ret	z
	ld	hl,#level_flags
	set	4,(hl)
	ret

; func_05_47c0 (record_taken): records slot BC's obj_id in object_id_set (bit id AND 7, by bit_mask_table, of
; byte id >> 3), so that the spawn code releases the object again; id FFh is never recorded, and nothing
; limits the id (40h-FEh set bits beyond the set). BC kept; A, DE, HL changed. The operand of AND 07h at 47CC
; is the stray entry func_05_47cc (RLCA into 47CD).
record_taken::
func_05_47c0::
	push	bc
	ld	hl,#obj_id
	add	hl,bc
	ld	a,(hl)
	cp	#0xff
	jr	z,record_taken_done
	ld	e,a
	and	#0x07
	ld	c,a			; B is 0
	ld	hl,#bit_mask_table
	add	hl,bc
	ld	d,(hl)			; the mask
	ld	a,e
	srl	a
	srl	a
	srl	a
	ld	c,a
	ld	hl,#object_id_set
	add	hl,bc
	ld	a,(hl)
	or	d
	ld	(hl),a
record_taken_done:
	pop	bc
	ret
