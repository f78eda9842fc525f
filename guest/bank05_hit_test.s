; Bank 5, 432C-45FF: the hit-test pass the main loop runs once a frame (bank 5 mapped): the controlled
; actor's box against slots 1-12, then the shot in slot 13 and the shot in slot 14 against the same slots,
; with what a touch or a shot hit does to the actor, the object and the shot.
; Box half sizes are added (8-bit, wrapping) and both distance tests are strict.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"


; contact_record from slot BC's definition record: bytes 3 (damage or item kind), 6 (score value), 7 and 8
; (follow-up descriptor) and 5 (flags) to D40B-D40F. HL, A changed.
	.macro	FILL_CONTACT_RECORD
	call	definition_flags_address
	ld	a,(hl)			; byte 5
	ld	(contact_record+4),a
	dec	hl
	dec	hl
	ld	a,(hl+)			; byte 3
	ld	(contact_record),a
	inc	hl
	inc	hl
	ld	a,(hl+)			; byte 6
	ld	(contact_record+1),a
	ld	a,(hl+)			; byte 7
	ld	(contact_record+2),a
	ld	a,(hl)			; byte 8
	ld	(contact_record+3),a
	.endm

; OPEN n: n bytes whose content is not known, after code that does not run into them.
	.macro	OPEN n
	.rept	n
	nop
	.endm
	.endm

	.area _BANK05_HIT_TEST (ABS)

	.org 0x5432c
; func_05_432c (hit_test_pass): the three scans, always all three. Out: every register changed.
hit_test_pass::
func_05_432c::
	call	actor_scan
	call	shot_scan_13
	call	shot_scan_14
	ret

; func_05_4336 (actor_scan): the actor's box (centre x = obj_x, y = obj_y + C) against slots 1-12, the touch
; outcome for each slot it overlaps. The box: floating, capturing or holding a capture (state_flags_b AND 98h)
; 5 x 5 four pixels up; ducking (state_flags_c bit 4) 2 x 1 six pixels down; else 3 x 3.
actor_scan::
func_05_4336::
	ldh	a,(state_flags_b)
	and	#0x98
	jr	z,actor_box_duck
	ld	c,#0xfc
	ld	de,#0x0505
	jr	actor_box
actor_box_duck:
	ldh	a,(state_flags_c)
	bit	4,a
	jr	z,actor_box_stand
	ld	c,#0x06
	ld	de,#0x0201
	jr	actor_box
actor_box_stand:
	ld	c,#0x00
	ld	de,#0x0303
actor_box:
	ld	a,(obj_x)
	ld	(hit_box_centre),a
	ld	a,(obj_y)
	add	a,c
	ld	(hit_box_centre+1),a
	ld	bc,#0x0001
actor_scan_slot:
	push	de			; the half sizes, for every slot
	call	hit_candidate
	jr	c,actor_scan_next
	call	box_overlap
	call	c,touch_outcome
actor_scan_next:
	pop	de
	inc	c
	ld	a,c
	cp	#13
	jr	nz,actor_scan_slot
	ret

; func_05_4379 (shot_scan_13) and func_05_43a4 (shot_scan_14): the shot's own box (its position, the half
; sizes of its definition record) against slots 1-12, the hit outcome for each slot it overlaps. Nothing when
; the shot is free, off screen or does not hit (obj_flags_c bit 2). The scan goes on through all twelve
; slots whatever the hits did to the shot. The shot's bytes by absolute address; bit 7 of obj_flags_b through
; RLA, which keeps the jump into the common loop at 43A2.
shot_scan_13::
func_05_4379::
	ld	a,(obj_state+13)
	and	a
	ret	z
	ld	a,(obj_flags_b+13)
	rla
	ret	nc			; not on screen
	ld	a,(obj_flags_c+13)
	bit	2,a
	ret	nz
	ld	hl,#hit_shot_flags
	ld	(hl+),a
	ld	(hl),#13		; hit_shot_slot
	inc	hl
	ld	a,(obj_x+13)
	ld	(hl+),a			; hit_box_centre
	ld	a,(obj_y+13)
	ld	(hl),a
	ld	hl,#obj_def_ptr+2*13
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	inc	hl
	ld	d,(hl)			; half sizes: record bytes 1 and 2
	inc	hl
	ld	e,(hl)
	jr	shot_scan

shot_scan_14::
func_05_43a4::
	ld	a,(obj_state+14)
	and	a
	ret	z
	ld	a,(obj_flags_b+14)
	rla
	ret	nc
	ld	a,(obj_flags_c+14)
	bit	2,a
	ret	nz
	ld	hl,#hit_shot_flags
	ld	(hl+),a
	ld	(hl),#14
	inc	hl
	ld	a,(obj_x+14)
	ld	(hl+),a
	ld	a,(obj_y+14)
	ld	(hl),a
	ld	hl,#obj_def_ptr+2*14
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	e,(hl)
shot_scan:
	ld	bc,#0x0001
shot_scan_slot:
	push	de
	call	hit_candidate
	jr	c,shot_scan_next
	call	box_overlap
	jr	nc,shot_scan_next
	push	bc
	call	hit_outcome
	pop	bc
shot_scan_next:
	pop	de
	inc	c
	ld	a,c
	cp	#13
	jr	nz,shot_scan_slot
	ret
; Open: bytes whose content is not known.
	OPEN	7

	.org 0x543ef

; func_05_43ef (touch_outcome): slot BC touched by the actor. An item takes its effect (A = 0). Otherwise, when
; neither hit_cooldown nor actor_timer_b protects the actor, it is damaged: 90 frames of protection, its hit
; mark, the side of the object (or, with video_request_flags bit 0, only sound 8), and actor_health less the
; object's damage (not below 0). Then, whether or not the actor was hurt, an object that counts hits (record
; flag bit 0, not sturdy) loses one; worn out it adds twice its score value and, while the actor lives, turns
; into its follow-up (the load's return ends the outcome).
touch_outcome::
func_05_43ef::
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	6,(hl)
	jr	z,touch_object
	push	bc
	xor	a			; touched by the actor
	call	item_effect		; 43F9
	pop	bc
	ret
touch_object:
	FILL_CONTACT_RECORD
	ld	a,(hit_cooldown)
	ld	hl,#actor_timer_b
	or	(hl)
	inc	hl
	or	(hl)
	jr	nz,touch_count
	ld	a,#0x5a
	ld	(hit_cooldown),a
	ld	hl,#obj_flags_b		; slot 0's
	set	OBJ_B_BLINK_BIT,(hl)
	ldh	a,(video_request_flags)
	bit	0,a
	jr	z,touch_hurt
	ld	a,#0x08
	call	request_sound_effect
	jr	touch_health
touch_hurt:
	ld	hl,#state_flags_e
	set	STATE_E_WALK_BIT,(hl)
	res	STATE_E_WALK_LEFT_BIT,(hl)
	ld	hl,#obj_x
	ld	a,(hl)
	add	hl,bc
	cp	(hl)
	jr	nc,touch_side
	ld	hl,#state_flags_e
	set	STATE_E_WALK_LEFT_BIT,(hl)			; the object is to the right
touch_side:
	xor	a
	ld	(walk_step_index),a
	ld	a,#0x06
	call	request_sound_effect
touch_health:
	ld	a,(contact_record)	; damage
	ld	e,a
	ld	hl,#actor_health
	ld	a,(hl)
	sub	e
	jr	nc,touch_health_left
	xor	a
touch_health_left:
	ld	(hl),a
touch_count:
	ld	a,(contact_record+4)	; flags
	bit	3,a
	ret	nz			; sturdy: a touch counts nothing
	bit	0,a
	ret	z
	call	count_hit
	ret	nz
	ld	a,(contact_record+1)
	add	a,a
	call	add_score
	ld	a,(actor_health)
	and	a
	ret	z
	ld	hl,#contact_record+2	; the follow-up descriptor
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	jp	load_descriptor
; Open: bytes whose content is not known.
	OPEN	3

	.org 0x5448a

; func_05_448a (hit_outcome): slot BC hit by the shot in hit_shot_slot. Items and objects that shots pass
; leave the shot alone. A sturdy object takes gauge hits: a shot of flag bit 0 goes, one of bit 3 takes script
; 403Ch, any other counts a gauge hit and a hit; worn out the object adds twice its score, turns into its
; follow-up and the shot goes, else the shot takes 4026h. An object that counts hits loses one (a shot of bit 0
; without bit 1 first resets the actor, facing kept); worn out it adds twice its score and turns into its
; follow-up, and the shot takes 4005h (bit 4) or goes. Any other case ends as for an object not affected: the
; shot goes (bit 0) or takes 403Ch (bit 3), 4017h (bit 4) or 4026h. Restarted shots get script A 4008h.
hit_outcome::
func_05_448a::
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	6,(hl)
	ret	nz			; shots ignore items
	FILL_CONTACT_RECORD
	ld	a,(contact_record+4)
	bit	4,a
	ret	nz			; the shot passes on
	bit	3,a
	jr	z,hit_countable
	ld	a,(hit_shot_flags)	; sturdy
	bit	0,a
	jr	nz,shot_release
	bit	3,a
	ld	hl,#0x403c
	jr	nz,shot_restart
	call	gauge_mark
	call	count_hit
	ld	hl,#0x4026
	jr	nz,shot_restart
	ld	a,(contact_record+1)
	add	a,a
	call	add_score
	ld	hl,#contact_record+2
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	call	load_descriptor
	jr	shot_release
hit_countable:
	bit	0,a
	jr	nz,hit_counting
hit_unaffected:
	ld	a,(hit_shot_flags)
	bit	0,a
	jr	nz,shot_release
	bit	3,a
	ld	hl,#0x403c
	jr	nz,shot_restart
	bit	4,a
	ld	hl,#0x4017
	jr	nz,shot_restart
	ld	hl,#0x4026
shot_restart:
	ld	a,(hit_shot_slot)
	ld	c,a
	ld	b,#0
	ld	de,#0x4008
	jp	start_scripts
shot_release:
	ld	a,(hit_shot_slot)
	ld	c,a
	ld	b,#0
	jp	release_slot
; Open: bytes whose content is not known.
	OPEN	13

	.org 0x5451f
hit_counting:
	ld	a,(hit_shot_flags)
	bit	0,a
	jr	z,hit_count
	bit	1,a
	jr	nz,hit_count
	ldh	a,(state_flags_c)
	and	#0x20			; the facing bit
	push	af
	call	reset_actor_parameters	; 452F
	pop	af
	ldh	(state_flags_c),a
	ld	hl,#fade_control
	set	3,(hl)
hit_count:
	call	count_hit
	jr	nz,hit_unaffected
	ld	a,(contact_record+1)
	add	a,a
	call	add_score
	ld	hl,#contact_record+2
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	call	load_descriptor
	ld	a,(hit_shot_flags)
	bit	4,a
	ld	hl,#0x4005
	jr	nz,shot_restart
	jr	shot_release
; Open: bytes whose content is not known; the last one is the stray entry func_05_456c, which runs into 456D.
	OPEN	18

	.org 0x5456d

; func_05_456d (count_hit): obj_flags_c |= 80h (a hit counted); obj_countdown - 1 (0 wraps to FFh).
; Out: Z set when the countdown reached 0; HL changed; BC, DE and A kept.
count_hit::
func_05_456d::
	ld	hl,#obj_flags_c
	add	hl,bc
	set	7,(hl)
	ld	hl,#obj_countdown
	add	hl,bc
	dec	(hl)
	ret

; func_05_4579 (gauge_mark): a shot hit on a sturdy object. gauge_hit_count + 1 reaching gauge_hit_limit
; restarts the count and takes one cell from status_gauge (redrawn: status_bar_flags bit 0); mark_slot = the
; slot with mark_timer 5 and the slot's mark bit (obj_flags_a bit 4) while video_request_flags bit 1 is set,
; else mark_timer 30. Out: A, E, HL changed.
; The operand of LD A,1Eh at 45AB begins the stray entry func_05_45ab, whose decode (LD E,EAh and CALL NC)
; runs into the candidate test.
gauge_mark::
func_05_4579::
	ld	a,(gauge_hit_limit)
	ld	e,a
	ld	a,(gauge_hit_count)
	inc	a
	cp	e
	jr	nz,gauge_count
	xor	a
	ld	(gauge_hit_count),a
	ld	hl,#status_gauge
	dec	(hl)
	ld	hl,#status_bar_flags
	set	0,(hl)
	jr	gauge_mark_slot
gauge_count:
	ld	(gauge_hit_count),a
gauge_mark_slot:
	ld	a,c
	ld	(mark_slot),a
	ldh	a,(video_request_flags)
	bit	1,a
	jr	z,gauge_shake
	ld	hl,#obj_flags_a
	add	hl,bc
	set	OBJ_A_PALETTE1_BIT,(hl)
	ld	a,#5
	jr	gauge_timer
gauge_shake:
	ld	a,#0x1e
gauge_timer:
	ld	(mark_timer),a
	ret

; func_05_45b0 (hit_candidate): slot BC takes part in a contact test when obj_state is not 0, it is on screen
; (obj_flags_b bit 7), not captured (obj_flags_b bit 0) and not exempt (obj_flags_a bit 2). Out: carry clear
; for a candidate, set otherwise; A, HL changed.
hit_candidate::
func_05_45b0::
	ld	hl,#obj_state
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	z,not_candidate
	ld	hl,#obj_flags_b
	add	hl,bc
	bit	OBJ_B_DRAWN_BIT,(hl)
	jr	z,not_candidate
	bit	0,(hl)
	jr	nz,not_candidate
	ld	hl,#obj_flags_a
	add	hl,bc
	bit	2,(hl)
	jr	nz,not_candidate
	and	a			; carry clear
	ret
not_candidate:
	scf
	ret
; Open: one byte whose content is not known.
	nop

; func_05_45d1 (box_overlap): slot BC's box (its record's half sizes, bytes 1 and 2) against the box of
; half sizes D, E around hit_box_centre. D += record byte 1 always; E += record byte 2 only when the
; horizontal test passes. Distances are exact (the difference negated on a borrow); both tests strict.
; Out: carry set on overlap; A, HL changed; BC kept.
box_overlap::
func_05_45d1::
	ld	hl,#obj_def_ptr
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	inc	hl
	ld	a,(hl+)			; byte 1
	add	a,d
	ld	d,a
	push	hl			; byte 2
	ld	hl,#obj_x
	add	hl,bc
	ld	a,(hit_box_centre)
	sub	(hl)
	jr	nc,overlap_x
	cpl
	inc	a
overlap_x:
	cp	d
	pop	hl
	ret	nc			; apart horizontally: carry clear
	ld	a,(hl)
	add	a,e
	ld	e,a
	ld	hl,#obj_y
	add	hl,bc
	ld	a,(hit_box_centre+1)
	sub	(hl)
	jr	nc,overlap_y
	cpl
	inc	a
overlap_y:
	cp	e
	ret
; Open: two bytes whose content is not known.
	nop
	nop
